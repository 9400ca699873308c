#pragma once
// Fixed-seed damage to the fixture volumes for the FAT campaigns: what a
// clean mount tells about an image (its folders' sectors, slots and
// chains), a corruptor that patches boot-sector fields, FAT entries,
// folder slots, long-name pieces and whole sectors the way a failing disk
// or a hostile image would, and a watchdog, as the kernel's events sink,
// that cancels a walk reading more folders or polling more often than the
// volume allows.
#include "FatTestSupport.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "tests/support/WalkWatchdog.h"

#include <random>
#include <string>
#include <vector>

namespace fattest {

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

// Byte offset of a cluster's entry in a FAT copy of the image.
uint64_t FatOffset(const sBase& b, uint32_t copy, uint32_t cluster);
// The fixture image (name with ".img"), its scratch copy and what a mount
// with deleted entries lists of it.
sBase LoadBase(const std::string& name, uint8_t code);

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
        SetFatEntryIn(which == 1 ? 0 : (which == 2 ? 1 : -1), cluster, value);
    }

    // The entry in FAT copy `only` (-1: every copy).
    void SetFatEntryIn(int only, uint32_t cluster, uint32_t value)
    {
        for (uint32_t copy = 0; copy < m_b.g.fatCount; ++copy) {
            if (only >= 0 && copy != static_cast<uint32_t>(only))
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

    // One entry of a live chain, in both FATs or the first only: bent into
    // another chain (a cross-link, which a delete of the first would free
    // under the second) or, without one, made free (the next file would
    // get that cluster). Chosen by the case number with an rng of its own,
    // so the random damage of every case stays as it was.
    void ChainEntry(const std::vector<uint32_t>& chain, const std::vector<uint32_t>* into, std::mt19937& rng)
    {
        if (chain.empty() || (into != nullptr && into->empty()))
            return;
        const uint32_t cluster = chain[rng() % chain.size()];
        const uint32_t value = into != nullptr ? (*into)[rng() % into->size()] : 0;
        const int copy = rng() % 2 == 0 ? -1 : 0;
        what += " chain[" + std::to_string(cluster) + "]=" + std::to_string(value) + (copy < 0 ? "" : " in fat1");
        SetFatEntryIn(copy, cluster, value);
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

// The bytes with the patches applied.
std::string Patched(std::string bytes, const std::vector<sPatch>& patches);
// The bytes as the whole image file; false when it cannot be written.
bool WriteImage(const std::string& image, const std::string& bytes);
// Writes the patches into the image, or (original given) puts back what
// they covered.
void Apply(const std::string& image, const std::vector<sPatch>& patches, const std::string* original);

// The campaigns' watchdog.
using FuzzWatchdog = kvtest::WalkWatchdog;

} // namespace fattest
