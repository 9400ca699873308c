// OLE compound documents: the type from the directory's stream names, the
// size from the highest sector the FAT marks used.
#include "kernel/base/LittleEndian.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/signatures/CScanFile.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Recognises an OLE compound document at the current sector and works out its type and size.
// DetectOle checks the header, gathers the numbers of the FAT's sectors, takes the type from the
// first known name along the directory chain, then searches the FAT backwards for the last used
// sector. A find goes out through AddFoundFile; the return value carries window flags or 0, never
// the find itself.
uint64_t Bit(int b) { return uint64_t{1} << b; }

constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kMaxFatSectors = 16256;
constexpr uint32_t kMaxDirectorySteps = 999;

int TypeOfStream(const std::string& name)
{
    // Kept in lower case because DetectOle folds names before asking; the comparison is exact, so
    // an entry with capitals would never match.
    static const struct {
        const char* name;
        int bit;
    } kNames[] = {{"pictures", 28},     {"power", 28},          {"pp40", 28},
                  {"powerpoint document", 28},                  {"book", 29},
                  {"workbook", 29},     {"worksheet", 29},      {"worddocument", 30},
                  {"visio", 31},        {"visiodocument", 31},  {"visioinformation", 31},
                  {"crystalreportdesignerstream", 32},          {"reportinfo", 32}};
    for (const auto& n : kNames)
        if (name == n.name)
            return n.bit;
    return -1;
}

} // namespace

uint8_t CScanFile::DetectOle(const uint8_t* s)
{
    static const uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (std::memcmp(s, kMagic, 8) != 0 || le::Load16(s + 28) != 0xFFFE)
        return 0;
    const uint16_t shift = le::Load16(s + 30);
    const uint32_t fatCount = le::Load32(s + 44);
    if (shift < 1 || shift > 15 || fatCount < 1 || fatCount > kMaxFatSectors)
        return 0;
    const uint64_t sectorSize = uint64_t{1} << shift;
    const uint32_t perSector = static_cast<uint32_t>(sectorSize / 4);
    // Sector 0 follows the header, hence the + 1: with 512-byte sectors, sector 3 starts at byte
    // 2048.
    auto sectorOffset = [&](uint32_t n) { return (uint64_t{n} + 1) * sectorSize; };
    // u32 at a byte offset of the file; false when it cannot be read.
    auto read32 = [&](uint64_t at, uint32_t& v) {
        const uint8_t* w = GetWindow(at, 4);
        if (!w)
            return false;
        v = le::Load32(w);
        return true;
    };

    // The FAT's sectors: 109 in the header, the rest in the DIFAT chain
    // (each DIFAT sector read once).
    std::vector<uint32_t> fat;
    // The 109 numbers start at byte 76 and end at 76 + 436 = 512, so s must hold 512 bytes when
    // the list is full.
    for (uint32_t i = 0; i < 109 && fat.size() < fatCount; ++i)
        fat.push_back(le::Load32(s + 76 + 4 * i));
    uint32_t difat = le::Load32(s + 68);
    std::set<uint32_t> seen;
    // Numbers from 0xFFFFFFFA up are marks, not sectors, and end the chain. The last u32 of a
    // DIFAT sector links to the next one: 512-byte sectors give 127 FAT numbers and the link at
    // byte 508.
    while (fat.size() < fatCount && difat < 0xFFFFFFFA && perSector > 1 && seen.insert(difat).second) {
        for (uint32_t i = 0; i + 1 < perSector && fat.size() < fatCount; ++i) {
            uint32_t v = 0;
            if (!read32(sectorOffset(difat) + 4 * uint64_t{i}, v))
                return m_windowFlags;
            fat.push_back(v);
        }
        if (!read32(sectorOffset(difat) + 4 * uint64_t{perSector - 1}, difat))
            return m_windowFlags;
    }
    // With 128 entries a sector, n = 300 is entry 44 of the third FAT sector. False covers both an
    // unlisted sector and a failed read; m_windowFlags tells the caller which failures must be
    // passed on.
    auto fatEntry = [&](uint32_t n, uint32_t& v) {
        const uint32_t index = n / perSector;
        if (index >= fat.size() || fat[index] >= 0xFFFFFFFA)
            return false;
        return read32(sectorOffset(fat[index]) + 4 * uint64_t{n % perSector}, v);
    };

    // The directory: its chain through the FAT, each sector once.
    int bit = -1;
    uint32_t dir = le::Load32(s + 48);
    seen.clear();
    for (uint32_t step = 0; step < kMaxDirectorySteps && dir < 0xFFFFFFFA && seen.insert(dir).second; ++step) {
        for (uint64_t e = 0; e + 128 <= sectorSize && bit < 0; e += 128) {
            const uint8_t* w = GetWindow(sectorOffset(dir) + e, 128);
            if (!w)
                return m_windowFlags;
            const uint16_t bytes = le::Load16(w + 64);
            std::string name;
            // The length comes from the disk, so k is also held to the 64 bytes of the name field.
            for (uint32_t k = 0; k + 2 <= bytes && k < 64; k += 2) {
                const uint16_t c = le::Load16(w + k);
                if (c == 0)
                    break;
                // A character outside ASCII becomes '?', which no known name contains, so it
                // cannot match by losing its high byte.
                name += static_cast<char>(c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : '?');
            }
            if (w[66] == 2 || w[66] == 1)
                bit = TypeOfStream(name) >= 0 ? TypeOfStream(name) : bit;
        }
        uint32_t next = kEndOfChain;
        if (!fatEntry(dir, next)) {
            if (m_windowFlags)
                return m_windowFlags;
            break;
        }
        dir = next;
    }
    if (m_windowFlags)
        return m_windowFlags;
    // Tested before the FAT search, so a type that is not wanted costs no further reads.
    if (bit < 0 || !(m_mask & Bit(bit)))
        return 0;

    // The highest sector the FAT marks used: searched from the FAT's end,
    // each FAT sector read at most once.
    int64_t highest = -1;
    for (size_t f = fat.size(); f-- > 0 && highest < 0;) {
        if (fat[f] >= 0xFFFFFFFA)
            continue;
        const uint64_t base = sectorOffset(fat[f]);
        for (uint32_t i = perSector; i-- > 0;) {
            uint32_t v = 0;
            if (!read32(base + 4 * uint64_t{i}, v))
                return m_windowFlags;
            // Ends of chain and the FAT's own marks count as used too, not just links.
            if (v != kFree) {
                // With 128 entries a sector, entry 5 of FAT sector 1 is sector 133, giving a size
                // of 135 sectors.
                highest = static_cast<int64_t>(f) * perSector + i;
                break;
            }
        }
    }
    if (highest < 0)
        return 0;
    // The header counts as one sector.
    AddFoundFile(Bit(bit), static_cast<uint64_t>(m_current), (static_cast<uint64_t>(highest) + 2) * sectorSize,
                 std::string());
    return 0;
}
