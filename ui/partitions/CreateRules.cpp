/*
 * Turns what is typed in the partition dialogs into sector places, choice lists and drive-letter
 * indexes. Number texts go through ParseNumber, then into CheckCreateFields, which judges them and
 * reports the limits to show, or into PlaceFromFields, which only converts them to sectors.
 * PlacementOf decides whether such a place needs the alignment question, and AlignmentQuestion
 * words it. Megabyte figures are truncated, so PlaceFromFields and ConvertUnits replace one that
 * equals the area's own truncated figure with the exact sector count.
 */
#include "ui/partitions/CreateRules.h"

#include "kernel/base/ClusterSizeTable.h"
#include "kernel/base/FileSystemCodes.h"
#include "nodes/DriveNames.h"
#include "nodes/NodeKernel.h"

namespace partrules {

namespace {
constexpr int64_t kMb = 1048576;

std::u16string Text(int64_t value)
{
    // Decimal digits and the minus sign are ASCII, so widening char by char gives the right UTF-16
    // text.
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
} // namespace

std::optional<int64_t> ParseNumber(const std::u16string& text)
{
    size_t at = 0, end = text.size();
    while (at < end && IsBlank(text[at]))
        ++at;
    while (end > at && IsBlank(text[end - 1]))
        --end;
    // Eighteen nines stay below 2^63, so this limit is what lets the loop below go without an
    // overflow test. Leading zeros count towards it.
    if (at == end || end - at > 18)
        return std::nullopt;
    int64_t value = 0;
    for (size_t i = at; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
        value = value * 10 + (text[i] - u'0');
    }
    return value;
}

int64_t SectorsToMb(int64_t sectors, uint32_t bytesPerSector)
{
    const uint32_t bps = bytesPerSector ? bytesPerSector : 512;
    // sectors / 2^20 * bps + the rest: no overflow for any sector count.
    return sectors / kMb * bps + sectors % kMb * bps / kMb;
}

int64_t MbToSectors(int64_t megabytes, uint32_t bytesPerSector)
{
    // A sector size of 0 counts as 512, which also keeps 0 out of the divisions below.
    const uint32_t bps = bytesPerSector ? bytesPerSector : 512;
    // Whole multiples of bps convert exactly and the remainder is scaled before it is divided: 100
    // MB at 512 bytes gives 0 + 100 * 1048576 / 512 = 204800 sectors.
    return megabytes / bps * kMb + megabytes % bps * kMb / bps;
}

int64_t SmallestMb(uint32_t bytesPerSector) { return SectorsToMb(kSmallestSectors, bytesPerSector); }

// Judges only the fields of the active mode. The flags of the other modes keep their default of
// true, so AllValid depends on the fields in use alone.
sCreateCheck CheckCreateFields(const sCreateArea& area, const sCreateFields& fields)
{
    sCreateCheck c;
    const uint32_t bps = area.bytesPerSector;
    if (fields.exact && fields.sectors) {
        const std::optional<int64_t> offset = ParseNumber(fields.offset);
        const std::optional<int64_t> size = ParseNumber(fields.size);
        // The offset lies inside the area: before it are other records.
        c.offsetValid = offset && *offset > 0 && *offset >= area.firstSector &&
                        *offset - area.firstSector < area.totalSectors;
        // An unusable offset counts as no shift, so the size is still judged, against the whole
        // area. With 100000 sectors from sector 2048, offset 4096 shifts by 2048 and leaves 97952.
        const int64_t shift = c.offsetValid ? *offset - area.firstSector : 0;
        const int64_t available = area.totalSectors - shift;
        c.exactSizeValid = size && *size > 0 && *size <= available;
        c.shownMin = area.firstSector;
        c.shownAvailable = available;
        // Filled in even when the size fails its check; a text that does not parse gives 0.
        c.newSize = size ? *size : 0;
    } else if (fields.exact) {
        const std::optional<int64_t> offMb = ParseNumber(fields.offset);
        const std::optional<int64_t> sizeMb = ParseNumber(fields.size);
        const int64_t firstMb = SectorsToMb(area.firstSector, bps);
        const int64_t totalMb = SectorsToMb(area.totalSectors, bps);
        // The area's own truncated megabyte is accepted by equality, because converting it back
        // can land before the area: a start at sector 63 shows as 0 MB, and 0 MB is sector 0.
        c.offsetValid = offMb && (*offMb == firstMb || MbToSectors(*offMb, bps) >= area.firstSector) &&
                        *offMb - firstMb < totalMb;
        const int64_t shift = c.offsetValid && *offMb > firstMb ? *offMb - firstMb : 0;
        const int64_t availableMb = totalMb - shift;
        c.exactSizeValid = sizeMb && *sizeMb > 0 && *sizeMb >= SmallestMb(bps) && *sizeMb <= availableMb;
        c.shownMin = firstMb;
        c.shownAvailable = availableMb;
        c.newSize = sizeMb ? MbToSectors(*sizeMb, bps) : 0;
    } else {
        const std::optional<int64_t> sizeMb = ParseNumber(fields.sizeMb);
        c.defaultSizeValid = sizeMb && *sizeMb > 0 && *sizeMb >= SmallestMb(bps) &&
                             *sizeMb <= SectorsToMb(area.totalSectors, bps);
        c.newSize = sizeMb ? MbToSectors(*sizeMb, bps) : 0;
    }
    return c;
}

// Fails only on a text that does not parse. Whether the place lies inside the area is not tested
// here; that is for CheckCreateFields or FitsArea.
std::optional<sPlace> PlaceFromFields(const sCreateArea& area, const sCreateFields& fields)
{
    const uint32_t bps = area.bytesPerSector;
    sPlace p;
    if (fields.exact && fields.sectors) {
        const std::optional<int64_t> offset = ParseNumber(fields.offset);
        const std::optional<int64_t> size = ParseNumber(fields.size);
        if (!offset || !size)
            return std::nullopt;
        p.first = *offset;
        p.total = *size;
    } else if (fields.exact) {
        const std::optional<int64_t> offMb = ParseNumber(fields.offset);
        const std::optional<int64_t> sizeMb = ParseNumber(fields.size);
        if (!offMb || !sizeMb)
            return std::nullopt;
        p.first = *offMb == SectorsToMb(area.firstSector, bps) ? area.firstSector : MbToSectors(*offMb, bps);
        // Keeps the sectors that truncation hides: an area of 204900 sectors shows as 100 MB, and
        // typing 100 yields all 204900, not 204800.
        p.total = *sizeMb == SectorsToMb(area.totalSectors, bps) ? area.totalSectors : MbToSectors(*sizeMb, bps);
    } else {
        const std::optional<int64_t> sizeMb = ParseNumber(fields.sizeMb);
        if (!sizeMb)
            return std::nullopt;
        p.first = area.firstSector;
        p.total = *sizeMb == SectorsToMb(area.totalSectors, bps) ? area.totalSectors : MbToSectors(*sizeMb, bps);
    }
    return p;
}

bool IsAligned(const sCreateArea& area, const sPlace& place)
{
    const int64_t spt = area.sectorsPerTrack;
    const int64_t cyl = spt * area.tracksPerCylinder;
    // Without a track or cylinder size there is no border to miss, so the place counts as aligned
    // and PlacementOf asks nothing.
    if (spt == 0 || cyl == 0)
        return true;
    return place.first % spt == 0 && (place.first + place.total) % cyl == 0;
}

std::optional<sPlace> AlignPlace(const sCreateArea& area, const sPlace& place)
{
    const int64_t spt = area.sectorsPerTrack;
    const int64_t cyl = spt * area.tracksPerCylinder;
    if (spt == 0 || cyl == 0 || place.first < 0 || place.total <= 0)
        return std::nullopt;
    const int64_t end = place.first + place.total;
    sPlace p;
    // The start only moves up and the end only down, so the result never leaves the place asked
    // for. With 63 sectors per track and 255 tracks, first 100 and total 40000 become first 126
    // and end 32130, a total of 32004.
    p.first = place.first % spt == 0 ? place.first : (place.first / spt + 1) * spt;
    const int64_t alignedEnd = end / cyl * cyl;
    if (alignedEnd <= p.first)
        return std::nullopt;
    p.total = alignedEnd - p.first;
    return p;
}

bool FitsArea(const sCreateArea& area, const sPlace& place, int64_t minimum)
{
    // The order matters: once the start is known to lie inside the area, the subtraction in the
    // last term leaves a positive remainder to compare the size with.
    return place.first >= area.firstSector && place.total >= minimum && place.total > 0 &&
           place.first - area.firstSector < area.totalSectors &&
           place.total <= area.totalSectors - (place.first - area.firstSector);
}

sPlacement PlacementOf(const sCreateArea& area, const sPlace& place, int64_t minimum, bool gpt)
{
    sPlacement p;
    p.asked = place;
    if (gpt || IsAligned(area, place))
        return p;
    // Set before the whole-area return, so a place that fills its area off the borders is still
    // reported as unaligned although no question is asked.
    p.unaligned = true;
    if (place.first == area.firstSector && place.total == area.totalSectors)
        return p;
    p.ask = true;
    const std::optional<sPlace> aligned = AlignPlace(area, place);
    // Left empty when too little remains after aligning; AlignmentQuestion words its Yes answer by
    // that.
    if (aligned && FitsArea(area, *aligned, minimum))
        p.aligned = aligned;
    return p;
}

std::u16string AlignmentQuestion(const sPlacement& placement, uint32_t bytesPerSector)
{
    const uint32_t bps = bytesPerSector ? bytesPerSector : 512;
    const auto made = [&](const sPlace& place) {
        return nodetext::Size(place.total * bps) + u" (" + Text(place.total) + u" sectors from sector " +
               Text(place.first) + u")";
    };
    std::u16string text =
        u"Partition geometry is not aligned with disk track borders.\nAlign partition boundaries on track borders?\n\n";
    text += placement.aligned ? u"Yes makes the partition " + made(*placement.aligned) + u"."
                              : std::u16string(u"Yes leaves too little of it for a partition.");
    text += u"\nNo makes it as asked: " + made(placement.asked) + u".";
    return text;
}

int64_t MinimumOf(const sCreateFields& fields) { return fields.exact && fields.sectors ? 1 : kSmallestSectors; }

std::optional<sUnitTexts> ConvertUnits(const sCreateArea& area, const sCreateFields& fields, bool toSectors)
{
    const uint32_t bps = area.bytesPerSector;
    const std::optional<int64_t> offset = ParseNumber(fields.offset);
    const std::optional<int64_t> size = ParseNumber(fields.size);
    if (!offset || !size)
        return std::nullopt;
    sUnitTexts t;
    if (toSectors) {
        // The typed texts are still in the old unit here, megabytes, and the area's own figures go
        // back to exact sectors as in PlaceFromFields.
        t.offset = Text(*offset == SectorsToMb(area.firstSector, bps) ? area.firstSector : MbToSectors(*offset, bps));
        t.size = Text(*size == SectorsToMb(area.totalSectors, bps) ? area.totalSectors : MbToSectors(*size, bps));
    } else {
        // Truncation loses the rest of other values: 5000 sectors of 512 bytes become 2 MB, which
        // converts back to 4096.
        t.offset = Text(SectorsToMb(*offset, bps));
        t.size = Text(SectorsToMb(*size, bps));
    }
    return t;
}

sKinds AllowedKinds(const sKindFacts& f)
{
    sKinds k;
    // Tested before GPT, so for this media type neither the partition style nor a full table
    // matters, only free space.
    if (f.mediaType == 3) {
        k.primary = f.hasFree;
    } else if (f.gpt) {
        k.primary = f.hasFree && !f.areaLogical;
    } else {
        k.primary = !f.primaryFull && f.hasFree && !f.areaLogical;
        // One existing logical record is enough to rule out another extended partition.
        k.extended = !f.primaryFull && !f.hasLogical && f.hasFree && !f.areaLogical;
        k.logical = f.areaLogical;
    }
    return k;
}

uint8_t DefaultFileSystem(uint8_t mediaType)
{
    if (mediaType == 3)
        return FsCode::Fat32;
    if (mediaType == 1)
        return FsCode::Fat12;
    return FsCode::Ntfs;
}

std::vector<sFileSystemChoice> FileSystemChoices(int64_t sectors)
{
    std::vector<sFileSystemChoice> list;
    // FAT12 and FAT16 exclude each other and share one display name, so only the code tells them
    // apart. 100000 sectors list FAT16, FAT32 and NTFS.
    if (sectors < 8400)
        list.push_back({FsCode::Fat12, u"FAT"});
    else if (sectors < 0x400000)
        list.push_back({FsCode::Fat16, u"FAT"});
    if (sectors >= 66594 && sectors < (int64_t(1) << 32))
        list.push_back({FsCode::Fat32, GetFileSystemName(FsCode::Fat32)});
    list.push_back({FsCode::Ntfs, GetFileSystemName(FsCode::Ntfs)});
    return list;
}

size_t ChoiceIndex(const std::vector<sFileSystemChoice>& list, uint8_t code)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].code == code)
            return i;
    // The fallback for a code the size rules out; in a list from FileSystemChoices the last entry
    // is NTFS. An empty list also gives 0, so the caller must check for that before indexing.
    return list.empty() ? 0 : list.size() - 1;
}

const std::vector<sClusterSize>& ClusterSizeTable()
{
    // Each nonzero sector count is a single bit, which lets ClusterSizeChoices test it directly
    // against the mask.
    static const std::vector<sClusterSize> table = {
        {u"Default", 0, 0},      {u"512", 512, 1},     {u"1024", 1024, 2},   {u"2048", 2048, 4},   {u"4096", 4096, 8},
        {u"8192", 8192, 16},     {u"16K", 16384, 32},  {u"32K", 32768, 64},  {u"64K", 65536, 128},
    };
    return table;
}

std::vector<sClusterSize> ClusterSizeChoices(uint8_t fsCode, int64_t sectors)
{
    uint8_t mask = 0;
    GetDefaultClusterSize(fsCode, sectors, mask);
    std::vector<sClusterSize> list;
    // The 0 entry, "Default", passes whatever the mask holds. A mask of 0x18 adds 4096 and 8192,
    // the entries with 8 and 16 sectors.
    for (const sClusterSize& e : ClusterSizeTable())
        if (e.sectorsPerCluster == 0 || (mask & e.sectorsPerCluster) != 0)
            list.push_back(e);
    return list;
}

std::optional<uint8_t> ParseLetter(const std::u16string& text)
{
    size_t at = 0, end = text.size();
    while (at < end && IsBlank(text[at]))
        ++at;
    while (end > at && IsBlank(text[end - 1]))
        --end;
    // Runs before the length tests, which would refuse a longer word for no letter. kNoLetter is a
    // valid answer, unlike the empty optional for refused text.
    if (at == end || drivename::IsNoLetterText(text.substr(at, end - at)))
        return kNoLetter;
    if (end - at == 2 && text[at + 1] != u':')
        return std::nullopt;
    if (end - at > 2)
        return std::nullopt;
    char16_t c = text[at];
    if (c >= u'a' && c <= u'z')
        c = static_cast<char16_t>(c - u'a' + u'A');
    // A, B and Z are refused here, though DriveTextToLetter accepts them.
    if (c < u'C' || c > u'Y')
        return std::nullopt;
    // The index counts from A, so "e:" gives 4.
    return static_cast<uint8_t>(c - u'A');
}

uint8_t DriveTextToLetter(const std::u16string& text)
{
    if (text.empty() || drivename::IsNoLetterText(text))
        return kNoLetter;
    // Only the first character decides, so "E:" gives 4 and a volume number such as "3:" falls
    // through to kNoLetter.
    char16_t c = text[0];
    if (c >= u'a' && c <= u'z')
        c = static_cast<char16_t>(c - u'a' + u'A');
    return c >= u'A' && c <= u'Z' ? static_cast<uint8_t>(c - u'A') : kNoLetter;
}

std::vector<std::u16string> FreeLetters(uint32_t usedMask)
{
    std::vector<std::u16string> list;
    // Bit 0 stands for A, so the first letter tested, C, is bit 2.
    for (char16_t c = u'C'; c <= u'Y'; ++c)
        if ((usedMask & (1u << (c - u'A'))) == 0)
            list.push_back(std::u16string(1, c) + u":");
    return list;
}

} // namespace partrules
