// Mutation campaign over the dynamic-disk databases: the fixture's three
// dynamic disks, read from memory with damaged private headers, VMDB
// headers and record slots (slot lengths and counts, database sizes and
// places, stripe sizes 0, 24 and 2^32, member counts 0 and 1, a disk whose
// header lost its mark, random bytes), then every array built is read and
// its volume listed. No case may crash, hang (a watchdog ends the run) or
// divide by 0 (UBSan), and an array never reads past its end.
#include "tests/kernel_arrays/ArraysTestSupport.h"

#include "kernel/devices/CKDevices.h"
#include "kernel/devices/CKDynamicDatabase.h"
#include "kernel/devices/CKPartition.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/support/FuzzEnv.h"
#include "tests/support/Utf8Text.h"

#include <chrono>
#include <cstring>
#include <map>
#include <random>

using namespace arrtest;

namespace {

constexpr int64_t kDiskSectors = 32768;

// A disk read from a shared image with some sectors replaced.
class MemoryDisk : public CKDevice {
public:
    MemoryDisk(const std::string& image, std::map<int64_t, std::string> changed, uint8_t number)
        : m_image(image), m_changed(std::move(changed))
    {
        m_id = static_cast<uint8_t>(128 + number);
        m_kind = kKindFixedDisk;
        m_lbaMode = 1;
        m_totalSectors = static_cast<int64_t>(image.size() / 512);
        m_systemName = u"80h";
    }

    uint16_t ReadSectors(int64_t lba, uint8_t count, void* buffer) override
    {
        if (lba < 0 || lba > m_totalSectors - count)
            return 27;
        for (uint8_t i = 0; i < count; ++i) {
            auto c = m_changed.find(lba + i);
            const char* from = c != m_changed.end() ? c->second.data() : &m_image[(lba + i) * 512];
            std::memcpy(static_cast<uint8_t*>(buffer) + i * 512, from, 512);
        }
        return 0;
    }
    uint16_t WriteSectors(int64_t, uint8_t, const void*) override { return 19; }

private:
    const std::string& m_image;
    std::map<int64_t, std::string> m_changed;
};

uint64_t LoadBe(const std::string& s, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

void StoreBe(std::string& s, size_t at, int bytes, uint64_t v)
{
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        s[at + i] = static_cast<char>(v & 0xFF);
}

struct sDiskFacts {
    int64_t header = 0; // private header sector
    int64_t database = 0;
    int64_t vmdb = 0;
    uint32_t slots = 0;
};

class Campaign {
public:
    Campaign()
    {
        for (int d = 0; d < 3; ++d) {
            m_images[d] = kvtest::ReadFileBytes(Fixture("ldm/disk" + std::to_string(d + 1) + ".img"));
            sDiskFacts& f = m_facts[d];
            f.header = d < 2 ? 6 : 2081;
            const std::string& img = m_images[d];
            f.database = static_cast<int64_t>(LoadBe(img, f.header * 512 + 0x12B, 8));
            f.vmdb = f.database + 17;
            f.slots = static_cast<uint32_t>(LoadBe(img, f.vmdb * 512 + 4, 4));
        }
    }

    bool Ready() const { return m_images[0].size() == kDiskSectors * 512; }

    // One damaged set of disks, read and used.
    // forcedKind/forcedPick: one mutation on every disk, no disk absent;
    // built: the names of the volumes built.
    std::string RunCase(uint32_t seed, int forcedKind = -1, int forcedPick = -1, std::vector<std::string>* built = nullptr)
    {
        std::mt19937 rng(seed);
        std::map<int64_t, std::string> changed[3];
        auto sector = [&](int d, int64_t lba) -> std::string& {
            auto it = changed[d].find(lba);
            if (it == changed[d].end())
                it = changed[d].emplace(lba, m_images[d].substr(static_cast<size_t>(lba) * 512, 512)).first;
            return it->second;
        };
        // Every disk carries the same database; damage one or all alike.
        const int target = forcedKind >= 0 ? 3 : static_cast<int>(rng() % 4); // 3: all disks
        const uint32_t kind = forcedKind >= 0 ? static_cast<uint32_t>(forcedKind) : rng() % 10;
        std::string what = "kind " + std::to_string(kind);
        for (int d = 0; d < 3; ++d) {
            if (target != 3 && d != target)
                continue;
            std::mt19937 same(seed * 7 + 1);
            const sDiskFacts& f = m_facts[d];
            const int64_t slot0 = f.vmdb + 1;
            auto slotAt = [&](uint32_t k) -> char* { return &sector(d, slot0 + k / 4)[(k % 4) * 128]; };
            switch (kind) {
            case 0: { // slot count
                const uint64_t counts[] = {0, 1, 0xFFFFFFFFull, f.slots + 1000, same() & 0xFFFFFFFF};
                StoreBe(sector(d, f.vmdb), 4, 4, counts[same() % 5]);
                break;
            }
            case 1: { // first slot offset
                const uint64_t offsets[] = {0, 0xFFFFFFFFull, 512 * 3000, same() % 4096};
                StoreBe(sector(d, f.vmdb), 12, 4, offsets[same() % 4]);
                break;
            }
            case 2: { // database start and size
                const uint64_t values[] = {0, 1, UINT64_MAX, INT64_MAX, 1ull << 40, kDiskSectors - 1};
                StoreBe(sector(d, f.header), 0x12B + 8 * (same() % 2), 8, values[same() % 6]);
                break;
            }
            case 3: { // logical disk start
                const uint64_t values[] = {UINT64_MAX, INT64_MAX, kDiskSectors, kDiskSectors - 10};
                StoreBe(sector(d, f.header), 0x11B, 8, values[same() % 4]);
                break;
            }
            case 4:   // stripe sizes
            case 5: { // member counts
                for (uint32_t k = 0; k < f.slots; ++k) {
                    char* s = slotAt(k);
                    if (std::memcmp(s, "VBLK", 4) != 0 || static_cast<uint8_t>(s[0x13]) != 0x32)
                        continue;
                    size_t at = 0x18;
                    at += 1 + static_cast<uint8_t>(s[at]);    // id
                    at += 1 + static_cast<uint8_t>(s[at]);    // name
                    at += 1 + static_cast<uint8_t>(s[at]);    // state
                    const uint8_t type = static_cast<uint8_t>(s[at]);
                    at += 1 + 4;
                    if (kind == 5) {
                        s[at + 1] = static_cast<char>(forcedPick >= 0 ? forcedPick : same() % 2); // 0 or 1 member
                        continue;
                    }
                    at += 1 + static_cast<uint8_t>(s[at]) + 16; // children, 16 bytes
                    at += 1 + static_cast<uint8_t>(s[at]) + 1;  // parent, 1 byte
                    if (type != 1 && type != 3)
                        continue;
                    // The stripe size, then the columns; 2^32 takes 5 bytes.
                    const uint8_t sizes[][6] = {{0}, {5, 1, 0, 0, 0, 0}, {1, 24}, {9, 1, 1, 1, 1, 1}};
                    const uint32_t pick = forcedPick >= 0 ? static_cast<uint32_t>(forcedPick) : same() % 4;
                    const size_t length = pick == 0 ? 1 : pick == 1 ? 6 : pick == 2 ? 2 : 6;
                    const char columns[2] = {1, 3};
                    std::memcpy(s + at, sizes[pick], length);
                    std::memcpy(s + at + length, columns, 2);
                }
                break;
            }
            case 6: { // a length byte of some slot runs past the slot
                const uint32_t k = same() % (f.slots ? f.slots : 1);
                char* s = slotAt(k);
                s[0x18 + same() % 40] = static_cast<char>(0xF0 | (same() & 0x0F));
                break;
            }
            case 7: // a second disk whose header lost its mark
                if (d == 1)
                    sector(d, f.header).assign(512, '\0');
                break;
            case 8: { // random bytes in the header, VMDB and slots
                const uint32_t flips = 1 + same() % 24;
                for (uint32_t i = 0; i < flips; ++i) {
                    const int64_t lba = same() % 3 == 0 ? f.header : f.vmdb + same() % (2 + f.slots / 4);
                    sector(d, lba)[same() % 512] = static_cast<char>(same());
                }
                break;
            }
            default: { // a slot's header fields
                const uint32_t k = same() % (f.slots ? f.slots : 1);
                char* s = slotAt(k);
                s[8 + same() % 12] = static_cast<char>(same());
                break;
            }
            }
        }
        // Now and then a disk is absent.
        const int absent = forcedKind < 0 && rng() % 4 == 0 ? static_cast<int>(rng() % 3) : -1;
        what += " target " + std::to_string(target) + " absent " + std::to_string(absent);

        GetDynamicDatabase().Reset();
        std::string failure;
        {
            CKDevices devices(1, 1, 1);
            for (int d = 0; d < 3; ++d) {
                if (d == absent)
                    continue;
                MemoryDisk* disk = new MemoryDisk(m_images[d], changed[d], static_cast<uint8_t>(d));
                disk->ReadPartitionTable(0, 0);
                devices.AddDevice(disk);
            }
            const uint32_t disks = devices.GetCount();
            GetDynamicDatabase().BuildDynamicVolumes(devices);
            for (uint32_t i = disks; i < devices.GetCount(); ++i) {
                failure += UseArray(devices.GetAt(i), rng);
                if (built)
                    built->push_back(kvtest::Utf8(devices.GetAt(i)->GetBiosInfo(1)));
            }
        }
        return failure.empty() ? std::string() : what + ":" + failure;
    }

private:
    static std::string UseArray(CKDevice* array, std::mt19937& rng)
    {
        std::string failure;
        const int64_t total = array->GetTotalSectors();
        std::string buffer(255 * 512, '\0');
        const int64_t first = total < 8192 ? total : 8192;
        for (int64_t at = 0; at < first; at += 255) {
            const uint8_t n = static_cast<uint8_t>(first - at < 255 ? first - at : 255);
            array->ReadSectors(at, n, &buffer[0]);
        }
        for (int i = 0; i < 8 && total > 0; ++i)
            array->ReadSectors(static_cast<int64_t>(rng() % static_cast<uint64_t>(total)), 1, &buffer[0]);
        if (array->ReadSectors(total, 1, &buffer[0]) == 0)
            failure += " read past the end";
        if (array->WriteSectors(0, 1, &buffer[0]) == 0)
            failure += " wrote";
        if (CKPartition* p = array->GetPartition(0, PartFilter::All))
            VolumeList(p->GetVolume());
        return failure;
    }

    std::string m_images[3];
    sDiskFacts m_facts[3];
};

} // namespace

TEST(LdmFuzz, DamagedDatabasesEndCleanly)
{
    Campaign campaign;
    ASSERT_TRUE(campaign.Ready());
    const uint32_t cases = kvtest::FuzzCases(80);
    const uint32_t seed = kvtest::FuzzSeed(2700);
    kvtest::CaseWatchdog dog(std::chrono::seconds(30));
    uint32_t failures = 0;
    for (uint32_t i = 0; i < cases; ++i) {
        dog.Start("ldm case " + std::to_string(seed + i));
        const std::string failure = campaign.RunCase(seed + i);
        if (!failure.empty() && ++failures <= 10)
            ADD_FAILURE() << "case " << seed + i << " " << failure;
    }
    EXPECT_EQ(failures, 0u);
    GetDynamicDatabase().Reset();
}

TEST(LdmFuzz, VolumesWithUnusableStripesOrMemberCountsAreLeftOut)
{
    Campaign campaign;
    ASSERT_TRUE(campaign.Ready());
    using Names = std::vector<std::string>;
    struct sRow {
        const char* what;
        int kind, pick;
        Names built;
    };
    // Volume3 is the stripe, Volume5 the RAID 5 (three columns each);
    // Volume2 the span and Volume4 the mirror (one or two components).
    const sRow rows[] = {
        {"stripe size 0", 4, 0, {"Volume1", "Volume2", "Volume4"}},
        {"stripe size 2^32", 4, 1, {"Volume1", "Volume2", "Volume4"}},
        {"stripe size 24: a stripe reads it, RAID 5 not", 4, 2, {"Volume1", "Volume2", "Volume3", "Volume4"}},
        {"a 9-byte stripe size", 4, 3, {"Volume1", "Volume2", "Volume4"}},
        {"no members", 5, 0, {"Volume4"}},
        {"one member: RAID 5 wants three", 5, 1, {"Volume1", "Volume2", "Volume3", "Volume4"}},
    };
    for (const sRow& r : rows) {
        Names built;
        EXPECT_EQ(campaign.RunCase(1, r.kind, r.pick, &built), "") << r.what;
        EXPECT_EQ(built, r.built) << r.what;
    }
    // The second disk's header without its mark: that disk is absent, the
    // group the first disk loaded stays (RAID 5 degraded, the mirror on one
    // copy, the span and the stripe out).
    Names kept;
    EXPECT_EQ(campaign.RunCase(1, 7, 0, &kept), "");
    EXPECT_EQ(kept, (Names{"Volume1", "Volume4", "Volume5"})) << "second disk without PRIVHEAD";
    GetDynamicDatabase().Reset();
}

namespace {

// One record slot: header, then the fields as given.
std::string Slot(uint8_t type, uint8_t flags, const std::string& fields, uint32_t recordId)
{
    std::string s = "VBLK";
    s += std::string(4, '\0');
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((recordId >> shift) & 0xFF);
    s += std::string("\0\0\0\x01\0\0", 6);
    s += static_cast<char>(flags);
    s += static_cast<char>(type);
    s += std::string(4, '\0');
    s += fields;
    s.resize(128, '\0');
    return s;
}

std::string Num(uint64_t v)
{
    std::string b;
    for (; v; v >>= 8)
        b.insert(b.begin(), static_cast<char>(v & 0xFF));
    return static_cast<char>(b.size()) + b;
}

std::string Text(const std::string& t) { return static_cast<char>(t.size()) + t; }

} // namespace

TEST(LdmFuzz, ManyLinkedRecordsBuildInLinearTime)
{
    // 400 spanned volumes of 255 one-sector partitions each on one disk: a
    // database of 102801 records that a search of every partition for every
    // child of every volume would take minutes over.
    const std::string image = kvtest::ReadFileBytes(Fixture("ldm/disk1.img"));
    ASSERT_EQ(image.size(), static_cast<size_t>(kDiskSectors) * 512);
    std::string header = image.substr(6 * 512, 512);
    StoreBe(header, 0x12B, 8, 100);   // database start
    StoreBe(header, 0x133, 8, 30000); // database size
    std::vector<std::string> slots;
    uint32_t id = 0x10000;
    slots.push_back(Slot(0x34, 0, Num(3) + Text("Disk1") + Text("0e4f6b1e-63a3-4d21-9a49-2a1d5b6a0001"), 1));
    for (int v = 0; v < 400; ++v) {
        const uint32_t volume = ++id, component = ++id;
        slots.push_back(Slot(0x51, 0,
                             Num(volume) + Text("V" + std::to_string(v)) + Text("gen") + Text("") +
                                 std::string("ACTIVE\0\0\0\0\0\0\0\0\x03\0\x01\0\0\0\0", 21) + Num(1) +
                                 std::string(16, '\0') + Num(255) + std::string(4, '\0') + "\x06" +
                                 std::string(16, '\0'),
                             volume));
        slots.push_back(Slot(0x32, 0,
                             Num(component) + Text("c") + Text("ACTIVE") + "\x02" + std::string(4, '\0') + Num(255) +
                                 std::string(16, '\0') + Num(volume) + std::string(1, '\0'),
                             component));
        for (uint32_t k = 0; k < 255; ++k) {
            const uint32_t part = ++id;
            std::string fields = Num(part) + Text("p") + std::string(12, '\0');
            std::string be(16, '\0');
            StoreBe(be, 0, 8, 200 + k);
            StoreBe(be, 8, 8, k);
            fields += be + Num(1) + Num(component) + Num(3);
            slots.push_back(Slot(0x33, 0, fields, part));
        }
    }
    std::map<int64_t, std::string> changed;
    changed[6] = header;
    std::string vmdb = "VMDB" + std::string(508, '\0');
    StoreBe(vmdb, 4, 4, slots.size());
    StoreBe(vmdb, 8, 4, 128);
    StoreBe(vmdb, 12, 4, 512);
    changed[100] = vmdb;
    for (size_t k = 0; k < slots.size(); k += 4) {
        std::string sector;
        for (size_t j = k; j < k + 4; ++j)
            sector += j < slots.size() ? slots[j] : std::string(128, '\0');
        changed[101 + static_cast<int64_t>(k / 4)] = sector;
    }

    kvtest::CaseWatchdog dog(std::chrono::seconds(60));
    dog.Start("many linked records");
    GetDynamicDatabase().Reset();
    CKDevices devices(1, 1, 1);
    MemoryDisk* disk = new MemoryDisk(image, changed, 0);
    disk->ReadPartitionTable(0, 0);
    devices.AddDevice(disk);
    EXPECT_EQ(GetDynamicDatabase().GetPartitionCount(), 400u * 255u);
    GetDynamicDatabase().BuildDynamicVolumes(devices);
    EXPECT_EQ(disk->GetPartitionCount(PartFilter::Dynamic), 400u * 255u);
    // As many spans as there are virtual-device ids; the rest are left out.
    EXPECT_EQ(devices.GetCount(), 1u + 63u);
    std::string expected(255 * 512, '\0');
    ASSERT_EQ(disk->ReadSectors(63 + 200, 255, &expected[0]), 0);
    for (uint32_t i = 1; i < devices.GetCount(); ++i) {
        CKDevice* span = devices.GetAt(i);
        EXPECT_EQ(span->GetTotalSectors(), 255);
        std::string bytes(255 * 512, '\0');
        EXPECT_EQ(span->ReadSectors(0, 255, &bytes[0]), 0);
        EXPECT_TRUE(bytes == expected);
    }
}
