// Damaged and crafted FAT volumes: the fixture images, each case corrupted
// in a few places as a failing disk or a hostile image would be (boot-sector
// fields, FAT entries that loop, cross, end early or point out of range,
// folder slots with random bytes, broken long names, start clusters at the
// root, an ancestor, the FAT or beyond the volume, sizes of 4 GiB - 1,
// zeroed sectors, a whole FAT copy zeroed, a disk whose end cannot be
// read), then every read path: mount, the recursive listing and a
// one-child-at-a-time walk, every file and folder read through its handle,
// the drive scan with its lost-folder search, GetSameLocationPath and a
// recovery of the root into a scratch folder. Nothing may crash, hang, read
// out of bounds, write to the disk, place a run outside the data area or a
// recovered name outside the target.
//
// A watchdog, as the kernel's events sink, cancels any walk that reads more
// folders or polls more often than the volume allows, and fails the case.
// KV_FUZZ_CASES and KV_FUZZ_SEED run more or other cases by hand (the write
// campaign a fifth as many), KV_FAT_FUZZ_ONLY=N only the Nth,
// KV_FAT_FUZZ_TIMES=1 prints each case.
#include "FatTestSupport.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/CKEntryFAT.h"
#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/CKHandleFAT.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/FuzzEnv.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>

namespace {

using namespace fattest;

// ---- the images and what a clean mount tells about them ---------------------

// One 32-byte short slot of a folder, with the start clusters of the folder
// holding it and of every folder above (the root's first).
struct sSlot {
    uint64_t offset = 0;
    std::vector<uint32_t> ancestors;
    bool folder = false;
    uint32_t start = 0;
};

struct sBase {
    std::string name;
    uint8_t code = 0;
    std::string bytes;   // the image as the fixture made it
    std::string scratch; // the copy the cases patch and put back
    sFatGeometry g;
    std::vector<uint64_t> folderSectors; // every sector of every folder
    std::vector<sSlot> shortSlots;       // short entries (live and deleted)
    std::vector<uint64_t> dotSlots;      // the "." slots of folders
    std::vector<uint64_t> longSlots;     // long-name pieces
    std::vector<std::vector<uint32_t>> chains; // clusters of every file and folder
};

uint64_t FatOffset(const sBase& b, uint32_t copy, uint32_t cluster)
{
    const uint64_t fat = (b.g.reservedSectors + static_cast<uint64_t>(copy) * b.g.sectorsPerFat) * 512ull;
    switch (b.g.code) {
    case FsCode::Fat12: return fat + cluster * 3ull / 2;
    case FsCode::Fat16: return fat + cluster * 2ull;
    default: return fat + cluster * 4ull;
    }
}

// The slots of one folder (its sectors from the handle's runs), and below.
void CollectFolder(sBase& b, CKEntry* folder, std::vector<uint32_t> ancestors)
{
    std::unique_ptr<CKHandle> handle(folder->OpenHandle(0));
    if (!handle)
        return;
    const sFatRuns& runs = static_cast<CKHandleFAT*>(handle.get())->Runs();
    ancestors.push_back(static_cast<uint32_t>(folder->startLocation));
    for (size_t r = 0; r < runs.firstSector.size(); ++r)
        for (uint64_t s = runs.firstSector[r]; s < runs.firstSector[r] + runs.sectorCount[r]; ++s) {
            b.folderSectors.push_back(s);
            for (uint32_t k = 0; k < 16; ++k) {
                const uint64_t at = s * 512 + k * 32;
                const uint8_t first = static_cast<uint8_t>(b.bytes[at]);
                const uint8_t attributes = static_cast<uint8_t>(b.bytes[at + 11]);
                if (first == 0)
                    continue;
                if (first == '.' && b.bytes[at + 1] == ' ')
                    b.dotSlots.push_back(at);
                else if (attributes == fat::kAttrLongName)
                    b.longSlots.push_back(at);
                else if (first != '.')
                    b.shortSlots.push_back({at, ancestors, (attributes & fat::kAttrFolder) != 0,
                                            static_cast<uint32_t>(le::Load16(b.bytes.data() + at + 26) |
                                                                  le::Load16(b.bytes.data() + at + 20) << 16)});
            }
        }
    for (uint32_t i = 0;; ++i) {
        CKEntry* child = folder->GetChild(true, i);
        if (child == nullptr)
            break;
        if (!child->RepeatsAncestor())
            CollectFolder(b, child, ancestors);
    }
}

sBase LoadBase(const std::string& name, uint8_t code)
{
    sBase b;
    b.name = name;
    b.code = code;
    b.bytes = Bytes(Fixture(name));
    b.scratch = ScratchCopy(name);
    MountedFat m(b.scratch, code);
    CKDriveFAT* d = m.Drive();
    EXPECT_NE(d, nullptr) << name;
    if (d == nullptr)
        return b;
    d->Scan(1); // deleted entries too
    b.g = d->Geometry();
    CollectFolder(b, d->GetEntry(0), {});
    CKFatTable& t = d->Table();
    tVECTOR<CKEntry*>& table = d->GetEntryTable();
    for (uint32_t i = 0; i < table.GetCount(); ++i) {
        std::vector<uint32_t> chain;
        uint64_t c = (*table.GetAt(i))->startLocation;
        while (c >= 2 && c <= b.g.lastCluster && chain.size() < 100000) {
            chain.push_back(static_cast<uint32_t>(c));
            c = t.Get(static_cast<uint32_t>(c));
        }
        if (!chain.empty())
            b.chains.push_back(chain);
    }
    EXPECT_FALSE(b.shortSlots.empty()) << name;
    return b;
}

// ---- corruption ---------------------------------------------------------------

struct sPatch {
    uint64_t offset;
    std::string bytes;
};

class Corruptor {
public:
    Corruptor(const sBase& b, std::mt19937& rng) : m_b(b), m_rng(rng) {}

    std::vector<sPatch> patches;
    std::string what; // for the failure message

    uint32_t Pick(uint32_t n) { return n ? m_rng() % n : 0; }

    void Put(uint64_t offset, const void* data, size_t n)
    {
        if (offset + n > m_b.bytes.size())
            return;
        patches.push_back({offset, std::string(static_cast<const char*>(data), n)});
    }
    void Put16(uint64_t offset, uint32_t v)
    {
        uint8_t x[2];
        le::Store16(x, static_cast<uint16_t>(v));
        Put(offset, x, 2);
    }
    void Put32(uint64_t offset, uint32_t v)
    {
        uint8_t x[4];
        le::Store32(x, v);
        Put(offset, x, 4);
    }
    // The byte as the patches so far leave it.
    uint8_t At(uint64_t offset) const
    {
        uint8_t v = static_cast<uint8_t>(m_b.bytes[offset]);
        for (const sPatch& p : patches)
            if (offset >= p.offset && offset < p.offset + p.bytes.size())
                v = static_cast<uint8_t>(p.bytes[offset - p.offset]);
        return v;
    }

    // A value of interest for a cluster number.
    uint32_t OddCluster()
    {
        const uint32_t last = m_b.g.lastCluster;
        const uint32_t values[] = {0, 1, 2, last, last + 1, last + 2, 0xFFF, 0xFFF7, 0xFFFF, 0x0FFFFFF7,
                                   0x0FFFFFFF, 0xFFFFFFFF, 0x10000 + Pick(last), static_cast<uint32_t>(m_rng())};
        return values[Pick(sizeof(values) / sizeof(values[0]))];
    }

    void SetFatEntry(uint32_t cluster, uint32_t value)
    {
        // All copies, or one: copies that disagree.
        const uint32_t which = Pick(4);
        for (uint32_t copy = 0; copy < m_b.g.fatCount; ++copy) {
            if ((which == 1 && copy != 0) || (which == 2 && copy != 1))
                continue;
            const uint64_t at = FatOffset(m_b, copy, cluster);
            switch (m_b.g.code) {
            case FsCode::Fat12: {
                uint32_t word = At(at) | (At(at + 1) << 8);
                word = (cluster & 1) ? (word & 0x000F) | ((value & 0xFFF) << 4) : (word & 0xF000) | (value & 0xFFF);
                Put16(at, word);
                break;
            }
            case FsCode::Fat16: Put16(at, value); break;
            default: Put32(at, value); break;
            }
        }
    }

    void BootField()
    {
        const bool fat32 = m_b.g.code == FsCode::Fat32;
        struct sField {
            uint32_t offset, size;
        };
        static const sField common[] = {{11, 2}, {13, 1}, {14, 2}, {16, 1}, {17, 2}, {19, 2}, {21, 1}, {22, 2}, {32, 4}};
        static const sField fat32Only[] = {{36, 4}, {44, 4}, {48, 2}, {50, 2}, {512 + 488, 4}, {512 + 492, 4}};
        const sField f = fat32 && Pick(2) ? fat32Only[Pick(6)] : common[Pick(9)];
        uint32_t old = 0;
        for (uint32_t i = 0; i < f.size; ++i)
            old |= static_cast<uint32_t>(At(f.offset + i)) << (8 * i);
        uint32_t v = 0;
        switch (Pick(5)) {
        case 0: v = old + 1; break;
        case 1: v = old - 1; break;
        case 2: v = old + Pick(64) - 32; break;
        case 3: v = (Pick(2) ? 0u : 0xFFFFFFFFu); break;
        default: v = OddCluster(); break;
        }
        what += " boot@" + std::to_string(f.offset) + "=" + std::to_string(v);
        uint8_t x[4];
        le::Store32(x, v);
        Put(f.offset, x, f.size);
        // FAT32's copy mostly agrees, so the question of which to use does
        // not decide the case.
        if (fat32 && f.offset < 512 && Pick(4) != 0)
            Put(6 * 512 + f.offset, x, f.size);
    }

    void FatEntry()
    {
        const uint32_t last = m_b.g.lastCluster;
        uint32_t cluster = 2 + Pick(last - 1);
        uint32_t value = 0;
        const std::vector<uint32_t>* chain = m_b.chains.empty() ? nullptr : &m_b.chains[Pick(m_b.chains.size())];
        size_t k = 0;
        if (chain != nullptr && Pick(4) != 0) {
            k = Pick(static_cast<uint32_t>(chain->size()));
            cluster = (*chain)[k];
        }
        switch (Pick(9)) {
        case 0: value = 0; break;                       // ends early, claims free
        case 1: value = 0xFFFFFFF; break;               // ends early
        case 2: value = cluster; break;                 // points at itself
        case 3: value = chain ? (*chain)[Pick(static_cast<uint32_t>(k + 1))] : 2; break; // loops back
        case 4: {                                       // crosses into another chain
            const std::vector<uint32_t>& other = m_b.chains[Pick(m_b.chains.size())];
            value = other[Pick(static_cast<uint32_t>(other.size()))];
            break;
        }
        case 5: value = 0xFFFFFF7 - Pick(8); break;     // bad and reserved values
        case 6: value = 1; break;
        case 7: value = last + 1 + Pick(16); break;     // beyond the volume
        default: value = OddCluster(); break;
        }
        if (m_b.g.code == FsCode::Fat12)
            value = value >= 0xFF0 && value <= 0xFFFFFFF ? 0xF00 | (value & 0xFF) : value;
        else if (m_b.g.code == FsCode::Fat16)
            value = value >= 0xFFF0 && value <= 0xFFFFFFF ? 0xFF00 | (value & 0xFF) : value;
        what += " fat[" + std::to_string(cluster) + "]=" + std::to_string(value);
        SetFatEntry(cluster, value);
    }

    void ShortSlot()
    {
        const sSlot& s = m_b.shortSlots[Pick(static_cast<uint32_t>(m_b.shortSlots.size()))];
        const uint64_t at = s.offset;
        const bool fat32 = m_b.g.code == FsCode::Fat32;
        auto setStart = [&](uint32_t c) {
            Put16(at + 26, c);
            if (fat32 || Pick(8) == 0)
                Put16(at + 20, c >> 16);
        };
        const uint32_t kind = Pick(9);
        what += " slot@" + std::to_string(at) + "#" + std::to_string(kind);
        switch (kind) {
        case 0: setStart(s.ancestors.front()); break;               // the root
        case 1: setStart(s.ancestors[Pick(static_cast<uint32_t>(s.ancestors.size()))]); break; // an ancestor
        case 2: setStart(OddCluster()); break;                      // 0, 1, beyond, FAT values
        case 3: Put32(at + 28, Pick(2) ? 0xFFFFFFFFu : static_cast<uint32_t>(m_b.bytes.size()) + 1 + Pick(1u << 20)); break;
        case 4: {                                                   // attributes
            static const uint8_t attrs[] = {0x10, 0x20, 0x08, 0x0F, 0xFF, 0x18, 0x50, 0x00};
            uint8_t a = attrs[Pick(sizeof(attrs))];
            if (Pick(2))
                a = At(at + 11) ^ fat::kAttrFolder;
            Put(at + 11, &a, 1);
            break;
        }
        case 5: {                                                   // first byte
            static const uint8_t firsts[] = {0xE5, 0x00, '.', 0x05, 0x20, 0x01};
            Put(at, &firsts[Pick(sizeof(firsts))], 1);
            break;
        }
        case 6: {                                                   // another folder's slot, copied here
            const sSlot& other = m_b.shortSlots[Pick(static_cast<uint32_t>(m_b.shortSlots.size()))];
            Put(at + 11, m_b.bytes.data() + other.offset + 11, 21);
            break;
        }
        case 7: {                                                   // a crafted folder: dots, a root or ancestor start
            const uint8_t dir = fat::kAttrFolder;
            Put(at + 11, &dir, 1);
            setStart(Pick(2) ? s.ancestors.back() : OddCluster());
            break;
        }
        default: RandomBytes(at, 32); break;
        }
    }

    // The "." slot of a folder names another cluster than the folder's:
    // its children's starts shift by the difference.
    void DotSlot()
    {
        if (m_b.dotSlots.empty())
            return ShortSlot();
        const uint64_t at = m_b.dotSlots[Pick(static_cast<uint32_t>(m_b.dotSlots.size()))];
        const uint32_t start = Pick(2) ? OddCluster() : 2 + Pick(m_b.g.lastCluster - 1);
        what += " dot@" + std::to_string(at) + "=" + std::to_string(start);
        Put16(at + 26, start);
        Put16(at + 20, start >> 16);
    }

    // A folder whose entry is gone and whose clusters are free: the drive
    // scan finds it as a lost folder (with whatever else is corrupted).
    void Orphan()
    {
        std::vector<const sSlot*> folders;
        for (const sSlot& s : m_b.shortSlots)
            if (s.folder && s.start >= 2 && s.start <= m_b.g.lastCluster)
                folders.push_back(&s);
        if (folders.empty())
            return ShortSlot();
        const sSlot& s = *folders[Pick(static_cast<uint32_t>(folders.size()))];
        what += " orphan@" + std::to_string(s.offset);
        const uint8_t gone = Pick(2) ? fat::kSlotDeleted : static_cast<uint8_t>(m_rng());
        Put(s.offset, &gone, 1);
        for (const std::vector<uint32_t>& chain : m_b.chains)
            if (chain.front() == s.start)
                for (size_t k = 0; k < chain.size(); ++k)
                    if (k == 0 || Pick(2))
                        SetFatEntry(chain[k], 0);
    }

    void LongSlot()
    {
        if (m_b.longSlots.empty())
            return ShortSlot();
        const uint64_t at = m_b.longSlots[Pick(static_cast<uint32_t>(m_b.longSlots.size()))];
        const uint32_t kind = Pick(5);
        what += " long@" + std::to_string(at) + "#" + std::to_string(kind);
        uint8_t v = static_cast<uint8_t>(m_rng());
        switch (kind) {
        case 0: {                                                   // ordinals
            static const uint8_t ordinals[] = {0x00, 0x01, 0x14, 0x15, 0x3F, 0x40, 0x41, 0x54, 0x55, 0x7F, 0xFF, 0xE5};
            v = Pick(2) ? ordinals[Pick(sizeof(ordinals))] : v;
            Put(at, &v, 1);
            break;
        }
        case 1: Put(at + 13, &v, 1); break;                         // checksum
        case 2: {                                                   // characters: no terminator, surrogates
            static const uint16_t units[] = {0xD800, 0xDFFF, 0xFFFF, 0x0000, 0x002F, 0x005C, 0x002E};
            Put16(at + 1 + 2 * Pick(5), units[Pick(7)]);
            break;
        }
        case 3: {                                                   // a run of pieces, all first pieces
            for (uint64_t p = at; p < at + 32 * 4 && p + 32 <= m_b.bytes.size(); p += 32) {
                const uint8_t first = 0x41, attr = fat::kAttrLongName;
                Put(p, &first, 1);
                Put(p + 11, &attr, 1);
            }
            break;
        }
        default: RandomBytes(at, 32); break;
        }
    }

    // One to maxChanges corruptions of any kind; without the boot sector
    // and whole sectors unless wholeVolume (the geometry stays the clean
    // image's).
    void Damage(uint32_t maxChanges, bool wholeVolume)
    {
        const uint32_t changes = 1 + Pick(maxChanges);
        for (uint32_t k = 0; k < changes; ++k) {
            switch (Pick(wholeVolume ? 13 : 10)) {
            case 0:
            case 1:
            case 2: FatEntry(); break;
            case 3:
            case 4:
            case 5: ShortSlot(); break;
            case 6: LongSlot(); break;
            case 7: DotSlot(); break;
            case 8: Orphan(); break;
            case 10: BootField(); break;
            case 11: ZeroSector(); break;
            default: Flips(); break;
            }
        }
    }

    void RandomBytes(uint64_t at, uint32_t span)
    {
        const uint32_t n = 1 + Pick(6);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t v = static_cast<uint8_t>(m_rng());
            if (Pick(3) == 0)
                v = At(at + i) ^ static_cast<uint8_t>(1u << Pick(8));
            Put(at + Pick(span), &v, 1);
        }
    }

    void ZeroSector()
    {
        uint64_t sector = 0;
        switch (Pick(4)) {
        case 0: sector = Pick(m_b.g.reservedSectors); break; // boot, FSInfo, backup
        case 1: sector = m_b.g.reservedSectors + Pick(m_b.g.fatCount * m_b.g.sectorsPerFat); break;
        default: sector = m_b.folderSectors[Pick(static_cast<uint32_t>(m_b.folderSectors.size()))]; break;
        }
        what += " zero#" + std::to_string(sector);
        const std::string zeros(512, Pick(4) == 0 ? '\xFF' : '\0');
        Put(sector * 512, zeros.data(), zeros.size());
    }

    // One FAT copy wholly zeroed (or all ones), the other left: the mount
    // weighs the first against the folders the second chains. Chosen by
    // the case number, so the random damage of every case stays as it was.
    void ZeroTable(uint32_t copy, bool ones)
    {
        if (copy >= m_b.g.fatCount)
            copy = 0;
        what += " table" + std::to_string(copy + 1) + (ones ? "=1" : "=0");
        const std::string fill(m_b.g.sectorsPerFat * 512ull, ones ? '\xFF' : '\0');
        Put((m_b.g.reservedSectors + static_cast<uint64_t>(copy) * m_b.g.sectorsPerFat) * 512ull, fill.data(),
            fill.size());
    }

    void Flips()
    {
        // Random bytes in the FAT or in folder sectors.
        uint64_t at = 0;
        if (Pick(2)) {
            at = m_b.g.reservedSectors * 512ull + Pick(m_b.g.sectorsPerFat * 512u);
            // Most of a large FAT is free: aim at the used start.
            if (Pick(2))
                at = m_b.g.reservedSectors * 512ull + Pick(1024);
        } else {
            at = m_b.folderSectors[Pick(static_cast<uint32_t>(m_b.folderSectors.size()))] * 512;
        }
        what += " flips@" + std::to_string(at);
        RandomBytes(at, 512);
    }

private:
    const sBase& m_b;
    std::mt19937& m_rng;
};

void Apply(const std::string& image, const std::vector<sPatch>& patches, const std::string* original)
{
    FILE* f = std::fopen(kvtest::NativePath(image).c_str(), "r+b");
    ASSERT_NE(f, nullptr) << image;
    for (const sPatch& p : patches) {
        std::fseek(f, static_cast<long>(p.offset), SEEK_SET);
        if (original != nullptr)
            std::fwrite(original->data() + p.offset, 1, p.bytes.size(), f);
        else
            std::fwrite(p.bytes.data(), 1, p.bytes.size(), f);
    }
    std::fclose(f);
}

// ---- the watchdog -------------------------------------------------------------

class Watchdog : public kvtest::FakeEvents {
public:
    Watchdog(uint64_t folderReads, uint64_t polls) : m_maxReads(folderReads), m_maxPolls(polls)
    {
        // A clock that moves on at every look, so that each check for a
        // cancel request reaches the sink.
        GetKernelProgress().SetClock([]() -> uint32_t {
            static uint32_t t = 1000;
            return t += 2;
        });
    }
    ~Watchdog() override { GetKernelProgress().SetClock(nullptr); }
    void BeginFolderRead(const CKString&) override { ++reads; }
    void EndFolderRead() override {}
    void SetProgress(uint32_t, uint32_t) override {}
    void SetTimes(uint32_t, uint32_t, const CKString&) override {}
    // Read errors are ignored, all of them (a disk cut short has thousands).
    void Message(uint8_t, const CKString&) override {}
    uint8_t Error(uint8_t, const CKString&, uint8_t) override { return 8; }
    bool IsCancelled() override
    {
        ++polls;
        if (reads > m_maxReads || polls > m_maxPolls)
            tripped = true;
        return tripped;
    }
    void SetPollBudget(uint64_t polls) { m_maxPolls = this->polls + polls; }

    uint64_t reads = 0;
    uint64_t polls = 0;
    bool tripped = false;

private:
    uint64_t m_maxReads;
    uint64_t m_maxPolls;
};

// ---- the read paths -------------------------------------------------------------

struct sCaseState {
    CKDriveFAT* d = nullptr;
    uint64_t firstData = 0; // sectors of the data area
    uint64_t endData = 0;
    uint64_t hugeFiles = 0; // files larger than the volume
    bool cut = false;       // reads past the image's end fail (with 38, as the end of a file does)
    std::string failure;
};

// Each run of a handle lies in the data area (or, for FAT12/16's root,
// in the root area).
void CheckRuns(sCaseState& c, CKEntry* e, CKHandle* h)
{
    const sFatRuns& runs = static_cast<CKHandleFAT*>(h)->Runs();
    const sFatGeometry& g = c.d->Geometry();
    for (size_t i = 0; i < runs.firstSector.size(); ++i) {
        const uint64_t first = runs.firstSector[i], end = first + runs.sectorCount[i];
        const bool fixedRoot = e->GetOwnIndex() == 0 && g.code != FsCode::Fat32;
        const bool ok = fixedRoot ? first == g.rootStart && end == g.dataStart
                                  : first >= c.firstData && end <= c.endData && end > first;
        if (!ok)
            c.failure += " run " + std::to_string(first) + "+" + std::to_string(runs.sectorCount[i]) + " of " +
                         kvtest::Utf8(e->GetPath());
    }
}

// Reads an entry's data through its handle in chunks (at most the first
// 8 MiB and the last chunk of a file larger than that).
void ReadEntry(sCaseState& c, CKEntry* e)
{
    std::unique_ptr<CKHandle> h(e->OpenHandle(0));
    if (!h) {
        c.failure += " no handle for " + kvtest::Utf8(e->GetPath());
        return;
    }
    CheckRuns(c, e, h.get());
    std::vector<uint8_t> buffer(65536);
    const uint64_t length = h->GetLength();
    if (!e->IsFolder() && length > c.d->GetTotalSectors() * 512)
        ++c.hugeFiles;
    for (uint64_t at = 0; at < length;) {
        const uint32_t n = static_cast<uint32_t>(length - at < buffer.size() ? length - at : buffer.size());
        const uint16_t error = h->Read(at, n, buffer.data());
        if (error == 38 && !c.cut)
            c.failure += " read within the length refused: " + kvtest::Utf8(e->GetPath());
        at += n;
        if (at >= (8u << 20) && length - at > buffer.size())
            at = length - buffer.size();
    }
    // Reads past the end are refused.
    uint8_t one = 0;
    if (h->Read(length, 1, &one) != 38)
        c.failure += " read past the end of " + kvtest::Utf8(e->GetPath());
    tVECTOR<uint64_t> firsts, counts;
    e->GetExtents(0, firsts, counts);
}

// Every entry of the table read through its handle.
void ReadAllEntries(sCaseState& c)
{
    tVECTOR<CKEntry*>& table = c.d->GetEntryTable();
    for (uint32_t i = 0; i < table.GetCount(); ++i) {
        CKEntry* e = *table.GetAt(i);
        e->GetPath();
        if (!static_cast<CKEntryFAT*>(e)->IsLostItemsFolder())
            ReadEntry(c, e);
    }
}

void Walks(sCaseState& c, Watchdog& dog)
{
    CKEntry* root = c.d->GetEntry(0);
    bool stop = false;
    uint32_t entries = 0;
    uint64_t total = 0, existing = 0, allocated = 0;
    bool hasExisting = false, hasDeleted = false;
    root->ExpandChildren(&stop, true, &entries, &total, &existing, &allocated, &hasExisting, &hasDeleted);
    if (stop && !dog.tripped)
        c.failure += " recursive listing stopped";
    uint32_t count = 0;
    const uint64_t budget = c.d->GetEntryBudget();
    const uint32_t cap = budget < UINT32_MAX ? static_cast<uint32_t>(budget) : UINT32_MAX - 1;
    CountByChildAccess(root, cap, count);
    if (count > cap)
        c.failure += " child walk passed the entry budget";
}

struct sOutcome {
    bool mounted = false;
    uint64_t entries = 0;
    std::string failure;
};

sOutcome RunCase(const sBase& b, const std::string& image, uint64_t diskBytes, const std::string& target)
{
    sOutcome out;
    MountedFat m(image, b.code, "readonly", diskBytes);
    CKDriveFAT* d = m.Drive();
    if (d == nullptr)
        return out;
    out.mounted = true;
    sCaseState c;
    c.d = d;
    c.cut = diskBytes != 0;
    const sFatGeometry& g = d->Geometry();
    c.firstData = g.dataStart;
    c.endData = g.dataStart + (g.lastCluster >= 2 ? static_cast<uint64_t>(g.lastCluster - 1) * g.sectorsPerCluster : 0);
    // Listing reads each folder once at most; a walk that needs more (or
    // polls without end) is cancelled and fails.
    const uint64_t budget = d->GetEntryBudget();
    Watchdog dog(budget + 16, 4 * budget + 100000);
    kvtest::ScopedKernelEvents scoped(&dog);

    Walks(c, dog);
    ReadAllEntries(c);

    // The drive scan lists deleted entries and searches free clusters.
    const uint8_t scan = d->Scan(2);
    if (scan > 3 || ((scan & 1) != 0 && !dog.tripped))
        c.failure += " scan result " + std::to_string(scan);
    Walks(c, dog);
    ReadAllEntries(c);
    out.entries = d->GetEntryCount();

    // The same location of the first entries (each call walks the whole
    // tree and the whole table).
    tVECTOR<CKEntry*>& table = d->GetEntryTable();
    for (uint32_t i = 0; i < table.GetCount() && i < 64; ++i)
        (*table.GetAt(i))->GetSameLocationPath();

    // The recovery of everything; files larger than the volume could copy
    // gigabytes of zeros, so the copy gets a bound of its own there.
    CKEntry* root = d->GetEntry(0);
    const uint64_t total = root->GetTotalSize(true);
    const uint64_t limit = 64ull << 20;
    // The copy lists each folder's subtree before it copies it: polls grow
    // with entries times depth.
    uint64_t depth = 0;
    for (uint32_t i = 0; i < table.GetCount(); ++i) {
        uint64_t k = 0;
        for (const CKEntry* up = *table.GetAt(i); up != nullptr && k <= kMaxFolderDepth; up = up->GetParent())
            ++k;
        depth = k > depth ? k : depth;
    }
    dog.SetPollBudget((total < limit ? total : limit) / 0xFE00 + (depth + 2) * table.GetCount() + 1000);
    const uint8_t recovered = root->Recover(-1, KernelFilePath(target), false, false);
    if ((recovered & RecoverResult::Stopped) && total < limit)
        c.failure += " recovery stopped";
    if (dog.tripped && total < limit)
        c.failure += " watchdog (reads " + std::to_string(dog.reads) + ", polls " + std::to_string(dog.polls) + ")";

    // Reading never writes.
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        if (call.function == "WriteFile")
            c.failure += " a write at " + std::to_string(call.offset);
    out.failure = c.failure;
    return out;
}

// The folder the recovery writes to is the only thing in its parent; it is
// removed for the next case.
std::string CheckRecoveryPlace(const std::string& parent, uint32_t& recovered)
{
    namespace fs = std::filesystem;
    std::string strays;
    std::error_code error;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(kvtest::NativePath(parent)), error))
        if (e.path().filename() == "out")
            ++recovered;
        else
            strays += " " + e.path().filename().string();
    // Recovered files keep their attributes: read-only ones are made
    // writable, so that Windows lets them go.
    const fs::path out(kvtest::NativePath(parent + "/out"));
    for (fs::recursive_directory_iterator it(out, error), end; !error && it != end; it.increment(error))
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, error);
    fs::remove_all(out, error);
    // Paths longer than Windows' old limit: from the Linux side.
    if (fs::exists(out, error))
        kvtest::RunTool("rm -rf " + Quote(parent + "/out"));
    if (fs::exists(out, error))
        strays += " (out cannot be removed)";
    return strays.empty() ? std::string() : " recovered outside the target:" + strays;
}

TEST(FatFuzz, CorruptedVolumesAreReadSafely)
{
    const uint32_t cases = kvtest::FuzzCases(150);
    const uint32_t seed = kvtest::FuzzSeed(0xFA7F022u);
    // One case of the sequence alone (its number + 1), to look at it.
    const uint32_t only = kvtest::FuzzNumber("KV_FAT_FUZZ_ONLY", 0);
    // Each case's time and corruption.
    const bool times = kvtest::FuzzNumber("KV_FAT_FUZZ_TIMES", 0) != 0;
    std::vector<sBase> bases;
    bases.push_back(LoadBase("fat12.img", FsCode::Fat12));
    bases.push_back(LoadBase("dag.img", FsCode::Fat12));
    bases.push_back(LoadBase("root100.img", FsCode::Fat12));
    bases.push_back(LoadBase("fat16.img", FsCode::Fat16));
    bases.push_back(LoadBase("fat32.img", FsCode::Fat32));
    for (const sBase& b : bases)
        ASSERT_FALSE(b.shortSlots.empty()) << b.name;
    const std::string parent = kvtest::ScratchDir("fat-fuzz");
    const std::string target = parent + "/out";
    const std::string truncated = kvtest::ScratchDir("fat-fuzz-cut") + "/truncated.img";

    std::mt19937 rng(seed);
    uint32_t mounted = 0, recovered = 0;
    std::vector<double> perImage(bases.size());
    const auto started = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < cases; ++i) {
        const sBase& b = bases[i % bases.size()];
        Corruptor c(b, rng);
        c.Damage(4, true);
        if (i % 8 == 5)
            c.ZeroTable(i / 8 % 2, i / 16 % 4 == 3);
        // Now and then the disk's end cannot be read: in the FAT, in the
        // root, or anywhere in the data (rarer on the larger images: each of
        // their free clusters that cannot be read costs the scan a read).
        const bool cut = c.Pick(b.bytes.size() > (8u << 20) ? 40 : 12) == 0;
        uint64_t keep = 0;
        if (cut) {
            const sFatGeometry& g = b.g;
            switch (c.Pick(3)) {
            case 0: keep = (g.reservedSectors + c.Pick(g.sectorsPerFat * g.fatCount)) * 512ull; break;
            case 1: keep = g.rootStart * 512 + c.Pick(g.rootSectors * 512 + 4096); break;
            default: keep = g.dataStart * 512 + c.Pick(static_cast<uint32_t>(b.bytes.size() - g.dataStart * 512)); break;
            }
            keep = keep / 512 * 512;
            c.what += " cut@" + std::to_string(keep);
        }
        if (only != 0 && i + 1 != only)
            continue;
        std::string image = b.scratch;
        if (cut) {
            std::string data = b.bytes.substr(0, keep);
            for (const sPatch& p : c.patches)
                if (p.offset + p.bytes.size() <= keep)
                    data.replace(p.offset, p.bytes.size(), p.bytes);
            FILE* f = std::fopen(kvtest::NativePath(truncated).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
            image = truncated;
        } else {
            Apply(image, c.patches, nullptr);
        }
        const auto t0 = std::chrono::steady_clock::now();
        const sOutcome o = RunCase(b, image, cut ? b.bytes.size() : 0, target);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!cut)
            Apply(image, c.patches, &b.bytes);
        mounted += o.mounted ? 1 : 0;
        const std::string place = CheckRecoveryPlace(parent, recovered);
        ASSERT_TRUE(o.failure.empty() && place.empty())
            << "case " << i << " (seed " << seed << ") " << b.name << ":" << c.what << " ->" << o.failure << place;
        EXPECT_LT(seconds, 20.0) << "case " << i << " " << b.name << ":" << c.what;
        perImage[i % bases.size()] += seconds;
        if (times)
            std::printf("%u %s %.2f s:%s\n", i, b.name.c_str(), seconds, c.what.c_str());
    }
    const double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%u cases, %u mounted, %u recovered, %.1f s (", cases, mounted, recovered, all);
    for (size_t k = 0; k < bases.size(); ++k)
        std::printf("%s%s %.1f s", k ? ", " : "", bases[k].name.c_str(), perImage[k]);
    std::printf(")\n");
    // Most corruptions leave the volume mountable, so the deep paths ran.
    if (only == 0) {
        EXPECT_GT(mounted, cases / 2);
        EXPECT_GT(recovered, mounted / 2);
    }
}

// ---- writes on damaged volumes ---------------------------------------------------

// The FAT entry of cluster in the first copy of an image's bytes.
uint32_t RawFatEntry(const sBase& b, const std::string& bytes, uint32_t cluster)
{
    const uint64_t at = FatOffset(b, 0, cluster);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    switch (b.g.code) {
    case FsCode::Fat12: return (cluster & 1) ? le::Load16(p) >> 4 : le::Load16(p) & 0xFFF;
    case FsCode::Fat16: return le::Load16(p);
    default: return le::Load32(p) & fat::kEntryMask;
    }
}

// Where a write on the damaged volume changed something the first FAT did
// not call free: its FAT entries, its clusters, or folder slots that were
// neither deleted nor past the end of their folder. (The other FAT copies
// are mirrors of the first.) Empty when everything changed was free.
std::string ChangesOutsideFreeSpace(const sBase& b, const std::string& before, const std::string& after)
{
    const sFatGeometry& g = b.g;
    std::vector<bool> free(g.lastCluster + 1, false);
    for (uint32_t c = 2; c <= g.lastCluster; ++c)
        free[c] = RawFatEntry(b, before, c) == 0;
    std::string out;
    const uint64_t fatStart = g.reservedSectors * 512ull;
    const uint64_t fatBytes = g.sectorsPerFat * 512ull;
    uint64_t lastReported = UINT64_MAX;
    for (uint64_t at = 0; at < before.size() && at < after.size(); ++at) {
        if (before[at] == after[at])
            continue;
        const uint64_t sector = at / 512;
        bool ok = false;
        if (at >= fatStart && at < fatStart + g.fatCount * fatBytes) {
            // A byte of a FAT entry of a free cluster (FAT12 entries share
            // bytes: either one).
            // The other copies are written sector by sector from the
            // first: they may become equal to it.
            const uint64_t within = (at - fatStart) % fatBytes;
            const uint32_t width = fat::FatEntryBits(g.code);
            const uint64_t first = within * 8 / width, last = (within * 8 + 7) / width;
            for (uint64_t c = first; c <= last && !ok; ++c)
                ok = c >= 2 && c <= g.lastCluster && free[c];
            ok = ok || (at >= fatStart + fatBytes && after[at] == after[fatStart + within]);
        } else if (sector >= g.dataStart && (sector - g.dataStart) / g.sectorsPerCluster + 2 <= g.lastCluster &&
                   free[(sector - g.dataStart) / g.sectorsPerCluster + 2]) {
            ok = true;
        } else if (sector >= g.rootStart) {
            // A deleted folder slot, or one at or after an end-of-folder
            // slot in its sector or the sector before.
            ok = static_cast<uint8_t>(before[at / 32 * 32]) == fat::kSlotDeleted;
            for (uint64_t slot = (sector > 0 ? sector - 1 : 0) * 512; slot <= at / 32 * 32 && !ok; slot += 32)
                ok = before[slot] == 0;
        }
        if (!ok && sector != lastReported) {
            out += " sector " + std::to_string(sector);
            lastReported = sector;
        }
    }
    if (after.size() != before.size())
        out += " size";
    return out;
}

TEST(FatFuzz, WritesOnDamagedVolumesKeepToFreeSpace)
{
    const uint32_t cases = kvtest::FuzzCases(150) / 5;
    const uint32_t seed = kvtest::FuzzSeed(0xFA7F023u);
    std::vector<sBase> bases;
    bases.push_back(LoadBase("fat12.img", FsCode::Fat12));
    bases.push_back(LoadBase("dag.img", FsCode::Fat12));
    bases.push_back(LoadBase("root100.img", FsCode::Fat12));
    const std::string image = kvtest::ScratchDir("fat-fuzz-write") + "/write.img";
    const CKDateTime when;
    std::mt19937 rng(seed);
    uint32_t written = 0;
    for (uint32_t i = 0; i < cases; ++i) {
        const sBase& b = bases[i % bases.size()];
        Corruptor c(b, rng);
        c.Damage(3, false);
        std::string before = b.bytes;
        for (const sPatch& p : c.patches)
            before.replace(p.offset, p.bytes.size(), p.bytes);
        FILE* f = std::fopen(kvtest::NativePath(image).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(before.data(), 1, before.size(), f);
        std::fclose(f);
        {
            MountedFat m(image, b.code);
            CKDriveFAT* d = m.Drive();
            if (d == nullptr)
                continue;
            Watchdog dog(d->GetEntryBudget() + 16, 4 * d->GetEntryBudget() + 100000);
            kvtest::ScopedKernelEvents scoped(&dog);
            d->BeginWrite();
            const std::string data(9000, 'w');
            for (const char16_t* path : {u"X:\\NEW FILE.BIN", u"X:\\Dir1\\Sub2\\a new one.txt", u"X:\\L01\\L02\\N.TXT"}) {
                if (d->CreateFile(CKString(path), 0, 0x20, when, when, when) != 0)
                    continue;
                KDriveFileHandle h = nullptr;
                if (d->OpenFile(CKString(path), h) != 0)
                    continue;
                written += d->WriteFile(h, static_cast<uint32_t>(data.size()), data.data()) == 0 ? 1 : 0;
                d->CloseFile(h);
            }
            d->CreateFile(CKString(u"X:\\New Folder"), 0, 0x10, when, when, when);
            d->EndWrite();
        }
        const std::string outside = ChangesOutsideFreeSpace(b, before, Bytes(image));
        ASSERT_TRUE(outside.empty()) << "case " << i << " (seed " << seed << ") " << b.name << ":" << c.what
                                     << " -> changed:" << outside;
    }
    // Most damage leaves room to write.
    EXPECT_GT(written, cases / 2);
}

} // namespace
