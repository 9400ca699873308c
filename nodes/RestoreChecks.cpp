/*
 * Checks and converts what the user enters for a partition restore: sector numbers, drive letter,
 * backup path and the extended partition's geometry. ApplyRestoreChoice ties the helpers together,
 * testing the whole choice against the free areas before it changes the options. Ranges are a
 * first sector and a count, and are compared by subtraction so that large values cannot overflow.
 */
#include "nodes/RestoreChecks.h"

#include "nodes/DriveNames.h"
#include "nodes/NodeDetectedDrive.h"

#include <limits>

namespace restorecheck {

// Spaces around the number are dropped; a sign, an inner space or any other character makes the
// text invalid, as does an empty one.
std::optional<int64_t> ParseSectors(const std::u16string& text)
{
    size_t at = 0, end = text.size();
    while (at < end && text[at] == u' ')
        ++at;
    while (end > at && text[end - 1] == u' ')
        --end;
    if (at == end)
        return std::nullopt;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; at < end; ++at) {
        const char16_t c = text[at];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int64_t digit = c - u'0';
        // Tested before multiplying, as signed overflow is undefined. After 922337203685477580 a
        // digit 7 still fits and gives the largest value, while an 8 is refused.
        if (value > (kMax - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool RangeInside(int64_t first, int64_t count, int64_t areaFirst, int64_t areaCount)
{
    if (first < 0 || count <= 0 || areaFirst < 0 || areaCount <= 0 || first < areaFirst)
        return false;
    const int64_t offset = first - areaFirst;
    // In an area of 100 sectors from 100, a range at 150 has offset 50 and may hold 50 sectors,
    // not 51.
    return offset < areaCount && count <= areaCount - offset;
}

bool ContainerHolds(int64_t first, int64_t count, int64_t partFirst, int64_t partCount, uint32_t sectorsPerTrack)
{
    if (first < 0 || count <= 0 || partFirst < 0 || partCount <= 0)
        return false;
    const int64_t track = sectorsPerTrack == 0 ? 1 : sectorsPerTrack;
    // At least one track must lie between the container's start and the partition. With 63 sectors
    // per track and a partition at 2111, the container may start at 2048 but not at 2049.
    if (partFirst < track || first > partFirst - track)
        return false;
    const int64_t lead = partFirst - first;
    return lead < count && partCount <= count - lead;
}

// With 63 sectors per track a count of 100 becomes 126, or 63 when the area holds 100 sectors but
// not 126. A count below one track can thus come back as 0, which ContainerHolds refuses.
int64_t RoundToTracks(int64_t first, int64_t count, uint32_t sectorsPerTrack, int64_t areaFirst, int64_t areaCount)
{
    if (count <= 0)
        return 0;
    if (sectorsPerTrack == 0)
        return count;
    const int64_t track = sectorsPerTrack;
    const int64_t down = count / track * track;
    if (down == count)
        return count;
    if (down > std::numeric_limits<int64_t>::max() - track)
        return down;
    const int64_t up = down + track;
    // Rounded up past the free area it lies in: rounded down instead.
    if (RangeInside(first, count, areaFirst, areaCount) && !RangeInside(first, up, areaFirst, areaCount))
        return down;
    return up;
}

std::vector<std::u16string> FreeLetters(uint32_t usedMask)
{
    std::vector<std::u16string> out;
    // Bit 0 of the mask is A, so the list runs from C to Y, the same range LetterIndex accepts.
    for (int letter = 2; letter <= 24; ++letter)
        if (!(usedMask & (uint32_t{1} << letter)))
            out.push_back(std::u16string{static_cast<char16_t>(u'A' + letter), u':'});
    return out;
}

// 255 means that no letter is wanted, while an empty optional means the text is invalid. "d" and
// "D:" both give 3.
std::optional<uint8_t> LetterIndex(const std::u16string& text)
{
    if (text.empty() || drivename::IsNoLetterText(text))
        return uint8_t{255};
    if (text.size() > 2 || (text.size() == 2 && text[1] != u':'))
        return std::nullopt;
    char16_t c = text[0];
    if (c >= u'a' && c <= u'z')
        c = static_cast<char16_t>(c - u'a' + u'A');
    if (c < u'C' || c > u'Y')
        return std::nullopt;
    return static_cast<uint8_t>(c - u'A');
}

// The range must fit into a single area; neighbouring areas are not joined. The first match in
// list order wins.
std::optional<std::pair<int64_t, int64_t>> AreaHolding(const sRestorePlace& place, int64_t first, int64_t count)
{
    for (const auto& area : place.freeAreas)
        if (RangeInside(first, count, area.first, area.second))
            return area;
    return std::nullopt;
}

// Proposes the whole free area around the partition as its container, provided a track is free
// ahead of the partition.
std::optional<std::pair<int64_t, int64_t>> ContainerProposal(const sRestorePlace& place)
{
    const auto area = AreaHolding(place, place.first, place.count);
    if (!area || !ContainerHolds(area->first, area->second, place.first, place.count, place.sectorsPerTrack))
        return std::nullopt;
    return area;
}

std::u16string ApplyRestoreChoice(const sRestoreChoice& choice, const sRestorePlace& place,
                                  sRestorePartOptions& options, std::u16string& backupFolder)
{
    const auto letter = LetterIndex(choice.letter);
    if (!letter)
        return u"Invalid drive letter!";
    // Worked on as a copy, so a later refusal leaves the caller's folder unchanged.
    std::u16string folder = backupFolder;
    if (choice.backup) {
        if (choice.backupPath.size() > 260)
            return u"Path is too long. Valid path should not exeed 256 charecters.";
        if (choice.backupPath.empty())
            return u"Invalid Device MBR backup file name!";
        const size_t slash = choice.backupPath.find_last_of(u"\\/");
        if (slash == std::u16string::npos || slash + 1 == choice.backupPath.size())
            return u"Invalid Device MBR backup file name!";
        folder = choice.backupPath.substr(0, slash);
        // "C:\x.mbr" keeps the root's separator.
        if (folder.size() == 2 && folder[1] == u':')
            folder += u'\\';
    }
    int64_t first = 0, total = 0;
    if (choice.createExtended) {
        const auto typedFirst = ParseSectors(choice.extendedFirst);
        const auto typedTotal = ParseSectors(choice.extendedTotal);
        if (!typedFirst || !typedTotal || *typedTotal <= 0)
            return u"Invalid extended partition geometry!";
        first = *typedFirst;
        const auto area = AreaHolding(place, first, *typedTotal);
        // Without an area holding the typed range, the empty area 0, 0 makes the rounding go up
        // unhindered, and the checks below decide.
        total = area ? RoundToTracks(first, *typedTotal, place.sectorsPerTrack, area->first, area->second)
                     : RoundToTracks(first, *typedTotal, place.sectorsPerTrack, 0, 0);
        if (!ContainerHolds(first, total, place.first, place.count, place.sectorsPerTrack))
            return u"Specified Extended Partition is not big enough to fit selected Partition";
        // Rounding does not push a range out of the area that held it, so this refuses ranges that
        // no area held as typed.
        if (!AreaHolding(place, first, total))
            return u"Not enough space to create Extended Partition.";
    }
    if (!AreaHolding(place, place.first, place.count))
        return u"Not enough space to restore selected partition.";
    // Nothing is stored before this point, so every error text above leaves the options as they
    // were.
    options.letter = *letter;
    options.setActive = choice.setActive;
    options.backup = choice.backup;
    if (choice.backup)
        options.backupFile = choice.backupPath;
    options.backupReplace = choice.backup && choice.replaceBackup;
    backupFolder = folder;
    options.createExtended = choice.createExtended;
    // Zeros replace any geometry left in the options from an earlier choice.
    options.extendedStart = choice.createExtended ? first : 0;
    options.extendedSize = choice.createExtended ? total : 0;
    return u"";
}

} // namespace restorecheck
