/*
 * Makes damaged disks from two intact fixture images and runs a check on each. RunCases keeps one
 * work disk, and each Case refills it from the origin, damages it by its seed and hands it to the
 * check, whose outcome text is then counted. TableRead turns a disk in memory into sorted records;
 * Origin uses it to learn where the EBRs lie that the mutator may damage.
 */
#include "tests/kernel_ptables/FuzzCases.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/GptRecords.h"
#include "kernel/devices/GptTable.h"
#include "tests/support/CaseWatchdog.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace pttest {
namespace {
constexpr int64_t kTrack = 63;
}

TableRead::TableRead(MemoryDisk& disk)
{
    sMbrProbes probes;
    probes.tryGpt = [this, &disk](int64_t lba) {
        auto table = std::make_unique<sGptTable>();
        // A failed read returns before records, gptLba or header are touched, so gptLba stays -1.
        if (!ReadGptTable(disk, lba, *table))
            return false;
        sGptLdmInfo ldm;
        BuildGptRecords(*table, records, ldm, disk.GetSystemName());
        SortPartInfo(records);
        gptLba = lba;
        header = table->header;
        return true;
    };
    // The result is negated: false from the MBR walk marks the disk as GPT, and no MBR gaps are
    // added.
    gpt = !ReadMbrRecords(disk, records, facts, probes);
    if (!gpt && !facts.dynamic)
        AddMbrGaps(records, kTrack, disk.GetTotalSectors());
    SortPartInfo(records);
}

std::vector<_part_info> TableRead::List() const
{
    std::vector<_part_info> out;
    for (uint32_t i = 0; i < records.GetCount(); ++i)
        out.push_back(*records.GetAt(i));
    return out;
}

sLayoutBounds TableRead::Bounds(int64_t total) const
{
    sLayoutBounds b;
    b.totalSectors = total;
    b.gpt = gpt;
    // Without GPT the header is still as constructed, so these two count only where gpt is true.
    b.firstUsable = header.firstUsableLba;
    b.lastUsable = header.lastUsableLba;
    return b;
}

Origin::Origin(const std::string& name) : image(name), disk(Fixture(name))
{
    TableRead r(disk);
    for (const _part_info& p : r.List())
        if (p.segment != 0 && p.fileSystem != FsCode::Unallocated)
            ebrs.push_back(p.segment);
    layout = RecordTexts(r.records);
}

Origin& MbrOrigin()
{
    // Read at the first call and shared by all later cases, which copy its bytes and must not
    // change them.
    static Origin origin("fuzz-mbr.img");
    return origin;
}

Origin& GptOrigin()
{
    static Origin origin("fuzz-gpt.img");
    return origin;
}

Case::Case(Origin& origin, MemoryDisk& work, bool isGpt, uint32_t seed) : disk(work), mutator(seed), gpt(isGpt)
{
    // work becomes the origin disk again in the memory it already has: a
    // fresh copy per case would cost more than the case.
    disk.Bytes().assign(origin.disk.Bytes());
    disk.writes = 0;
    if (gpt)
        mutator.DamageGpt(disk);
    else
        mutator.DamageMbr(disk, origin.ebrs);
    name = origin.image + " seed " + std::to_string(seed) + ": " + mutator.Steps();
}

bool Case::OnlyPrimary() const
{
    // With both copies damaged, or damage elsewhere, neither this nor OnlyBackup holds, and Answer
    // gives No.
    const sGptDamage& d = mutator.GptDamage();
    return gpt && d.primary && !d.backup && !d.other;
}

bool Case::OnlyBackup() const
{
    const sGptDamage& d = mutator.GptDamage();
    return gpt && d.backup && !d.primary && !d.other;
}

std::map<std::string, int> RunCases(bool gpt, uint32_t seed, int count, const std::function<std::string(Case&)>& check)
{
    kvtest::CaseWatchdog watchdog(std::chrono::seconds(120));
    Origin& origin = gpt ? GptOrigin() : MbrOrigin();
    MemoryDisk work(origin.disk);
    std::map<std::string, int> outcomes;
    int faults = 0;
    // Case i uses seed + i, so a fault can be repeated from the seed in its name. The loop ends
    // once five faults are counted.
    for (int i = 0; i < count && faults < 5; ++i) {
        Case c(origin, work, gpt, seed + static_cast<uint32_t>(i));
        watchdog.Start(c.name);
        const std::string fault = check(c);
        if (!fault.empty()) {
            ADD_FAILURE() << c.name << "\n  " << fault;
            ++faults;
        }
        // Failing cases are counted too.
        ++outcomes[c.outcome];
    }
    return outcomes;
}

void ExpectOutcomes(const std::map<std::string, int>& outcomes, int count, int share,
                    std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const auto it = outcomes.find(name);
        // A name that never came out counts as 0 and fails. With share 30, a count of 40 asks for
        // 1 case and a count of 400 for 13.
        EXPECT_GE(it == outcomes.end() ? 0 : it->second, std::max(1, count / share)) << name;
    }
}

} // namespace pttest
