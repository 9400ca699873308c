// The TIFF family (TIF, DNG and the camera raw formats built on TIFF): the
// IFDs are walked, every data range they name is collected, and the file
// ends where the furthest range or IFD ends.
#include "kernel/base/LittleEndian.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/signatures/CScanFile.h"

#include <cstring>
#include <deque>
#include <map>
#include <set>

namespace {

uint64_t Bit(int b) { return uint64_t{1} << b; }

// Each IFD is walked once; these bound the work a crafted file can ask for.
constexpr uint32_t kMaxIfds = 256;
constexpr uint32_t kMaxEntriesPerIfd = 4096;
constexpr uint32_t kMaxStrips = 65536; // offsets read per strip or tile list

// The size of one element as a power of two: 0 for a single byte, 3 for the eight bytes of a
// rational or double. Shifting a count by it gives a value's length in bytes; -1 marks a type of
// unknown size, whose entry is skipped.
int TypeShift(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 0;
    case 3: case 8: return 1;
    case 4: case 9: case 11: case 13: return 2;
    case 5: case 10: case 12: return 3;
    default: return -1;
    }
}

// Half-open ranges [start, end) that never overlap, though they may touch. With [100, 200) held,
// [200, 250) goes in, while [150, 160) is refused through its predecessor and [100, 150) through
// the range found at the same start.
struct sRanges {
    std::map<uint64_t, uint64_t> byStart; // start -> end, as recorded
    uint64_t furthest = 0;
    bool any = false;
    // False when the range partly overlaps one already recorded.
    bool Add(uint64_t start, uint64_t end)
    {
        if (end <= start)
            return true;
        auto next = byStart.lower_bound(start);
        if (next != byStart.end() && next->first == start && next->second == end)
            return true; // the same range again
        if (next != byStart.end() && next->first < end)
            return false;
        if (next != byStart.begin()) {
            auto prev = std::prev(next);
            if (prev->second > start)
                return false;
        }
        byStart[start] = end;
        furthest = end > furthest ? end : furthest;
        any = true;
        return true;
    }
};

} // namespace

uint8_t CScanFile::DetectTiff(const uint8_t* s)
{
    const bool little = s[0] == 'I' && s[1] == 'I';
    if (!little && !(s[0] == 'M' && s[1] == 'M'))
        return 0;
    // The byte order mark decides how the numbers of the file are read, so its fields go through
    // u16 and u32, not through le:: directly.
    auto u16 = [little](const uint8_t* p) {
        return little ? le::Load16(p) : static_cast<uint16_t>(p[0] << 8 | p[1]);
    };
    auto u32 = [little](const uint8_t* p) {
        return little ? le::Load32(p)
                      : (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
    };
    const uint16_t magic = u16(s + 2);
    const uint32_t firstIfd = u32(s + 4);
    // A provisional type: bit 7 can still be refined from the tags at the end, while bit 11 is
    // settled by the magic and stays.
    int bit;
    if (magic == 42 || magic == 85)
        bit = 7;
    else if (magic == 0x4F52 || magic == 0x5352)
        bit = 11;
    else
        return 0;
    if (firstIfd == 0)
        return 0;

    sRanges ranges;
    uint64_t ifdEnd = 8;
    std::deque<uint32_t> queue{firstIfd};
    std::set<uint32_t> walked;
    bool dng = false, subfile = false, width = false, length = false, hasStripCounts = false;
    char make[9] = {};
    // The value of an entry's element i (offsets and counts of strips).
    auto element = [&](uint16_t type, uint32_t count, const uint8_t* entry, uint32_t i, uint64_t& out) {
        const int shift = TypeShift(type);
        if (shift != 1 && shift != 2)
            return false;
        const uint64_t bytes = uint64_t{count} << shift;
        const uint8_t* p;
        // Up to four bytes sit in the entry itself, from its byte 8: of two shorts, the second is
        // at entry + 10. A longer list is stored elsewhere and the field holds its offset.
        if (bytes <= 4) {
            p = entry + 8 + (uint64_t{i} << shift);
        } else {
            p = GetWindow(uint64_t{u32(entry + 8)} + (uint64_t{i} << shift), 4);
            if (!p)
                return false;
        }
        out = shift == 1 ? u16(p) : u32(p);
        return true;
    };
    while (!queue.empty() && walked.size() < kMaxIfds) {
        const uint32_t ifd = queue.front();
        queue.pop_front();
        // A zero link means no further IFD, and an offset seen before is dropped, so IFDs that
        // point at each other cannot keep the loop going.
        if (ifd == 0 || !walked.insert(ifd).second)
            continue;
        const uint8_t* h = GetWindow(ifd, 2);
        if (!h)
            break;
        const uint32_t count = u16(h);
        if (count == 0 || count > kMaxEntriesPerIfd)
            continue;
        // Two bytes of count, 12 per entry and a 4-byte link: an IFD at 8 with 10 entries ends at
        // 8 + 2 + 120 + 4 = 134.
        const uint64_t end = uint64_t{ifd} + 2 + 12 * uint64_t{count} + 4;
        ifdEnd = end > ifdEnd ? end : ifdEnd;
        // Strip and tile lists: offsets tag -> (type, count, entry copy).
        struct sList {
            uint16_t type = 0;
            uint32_t count = 0;
            uint8_t entry[12] = {};
            bool set = false;
        } lists[6];
        static const uint16_t kListTags[6] = {273, 279, 324, 325, 513, 514};
        for (uint32_t e = 0; e < count; ++e) {
            const uint8_t* w = GetWindow(uint64_t{ifd} + 2 + 12 * uint64_t{e}, 12);
            if (!w)
                break;
            uint8_t entry[12];
            std::memcpy(entry, w, 12);
            const uint16_t tag = u16(entry), type = u16(entry + 2);
            const uint32_t n = u32(entry + 4), value = u32(entry + 8);
            const int shift = TypeShift(type);
            if (shift < 0)
                continue;
            const uint64_t bytes = uint64_t{n} << shift;
            // A value over four bytes lies at the offset in the last field. An overlap with an
            // earlier range rejects the whole candidate, not just this entry.
            if (bytes > 4 && !ranges.Add(value, uint64_t{value} + bytes))
                return 0;
            for (int k = 0; k < 6; ++k)
                if (tag == kListTags[k]) {
                    lists[k].type = type;
                    lists[k].count = n;
                    std::memcpy(lists[k].entry, entry, 12);
                    lists[k].set = true;
                }
            if (tag == 279)
                hasStripCounts = true;
            if (tag == 330) {
                for (uint32_t i = 0; i < n && i < kMaxIfds; ++i) {
                    uint64_t v = 0;
                    // A single offset is stored in the entry, several as a list of 4-byte offsets.
                    // One that cannot be read stays 0 and is dropped when it leaves the queue.
                    if (n == 1)
                        v = value;
                    else if (const uint8_t* p = GetWindow(uint64_t{value} + 4 * uint64_t{i}, 4))
                        v = u32(p);
                    queue.push_back(static_cast<uint32_t>(v));
                }
            } else if (tag == 34665 || tag == 40965) {
                queue.push_back(value);
            } else if (tag == 50706) {
                dng = true;
            } else if (tag == 254) {
                // A short takes the first two bytes of the value field. In a big-endian file a
                // short 1 reads as 0x00010000 through u32, hence the second test.
                subfile = subfile || value == 1 || (type == 3 && u16(entry + 8) == 1);
            } else if (tag == 256) {
                width = true;
            } else if (tag == 257) {
                length = true;
            } else if (tag == 271 && make[0] == 0) {
                const uint8_t* t = bytes <= 4 ? entry + 8 : GetWindow(value, bytes < 8 ? static_cast<uint32_t>(bytes) : 8);
                if (t) {
                    // Keeps the first word in capitals, at most 8 characters: "Abc Corp" becomes
                    // "ABC". The ninth byte of make stays 0 and ends the string.
                    for (uint32_t i = 0; i < 8 && i < bytes && t[i] && t[i] != ' '; ++i)
                        make[i] = static_cast<char>(t[i] >= 'a' && t[i] <= 'z' ? t[i] - 32 : t[i]);
                }
            }
        }
        // Strip (273, 279), tile (324, 325) and JPEG (513, 514) data.
        for (int k = 0; k < 6; k += 2) {
            if (!lists[k].set || !lists[k + 1].set)
                continue;
            // Offsets and lengths are paired by index, so the shorter list sets the limit.
            const uint32_t n = lists[k].count < lists[k + 1].count ? lists[k].count : lists[k + 1].count;
            for (uint32_t i = 0; i < n && i < kMaxStrips; ++i) {
                uint64_t offset = 0, bytes = 0;
                // These two tags hold one offset and one length, taken straight from the entries,
                // hence the single pass.
                if (k == 4) {
                    offset = u32(lists[k].entry + 8);
                    bytes = u32(lists[k + 1].entry + 8);
                } else if (!element(lists[k].type, lists[k].count, lists[k].entry, i, offset) ||
                           !element(lists[k + 1].type, lists[k + 1].count, lists[k + 1].entry, i, bytes)) {
                    break;
                }
                if (!ranges.Add(offset, offset + bytes))
                    return 0;
                if (k == 4)
                    break;
            }
        }
        const uint8_t* next = GetWindow(uint64_t{ifd} + 2 + 12 * uint64_t{count}, 4);
        if (next)
            queue.push_back(u32(next));
    }
    // Non-zero flags go back to the caller before anything is added, so no file is recorded from
    // this walk.
    if (m_windowFlags)
        return m_windowFlags;
    if (dng && bit != 11) {
        bit = 8;
    } else if (bit != 11) {
        // The stored word must match in full; an unknown maker keeps bit 7. The last name splits
        // three ways by the tags met in any of the walked IFDs.
        if (std::strcmp(make, "CANON") == 0)
            bit = 9;
        else if (std::strcmp(make, "NIKON") == 0)
            bit = 10;
        else if (std::strcmp(make, "LEICA") == 0)
            bit = 12;
        else if (std::strcmp(make, "PENTAX") == 0)
            bit = 13;
        else if (std::strcmp(make, "SONY") == 0)
            bit = subfile && width && length ? 14 : (hasStripCounts ? 15 : 16);
    }
    uint64_t size = ranges.furthest > ifdEnd ? ranges.furthest : ifdEnd;
    // Without a single data range the end of the last IFD is rounded up to a multiple of four: 134
    // becomes 137 / 4 * 4 = 136.
    if (!ranges.any)
        size = (size + 3) / 4 * 4;
    if (m_mask & Bit(bit))
        AddFoundFile(Bit(bit), static_cast<uint64_t>(m_current), size, std::string());
    return 0;
}
