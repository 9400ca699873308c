#pragma once
// The rules of the partition dialogs, without a window: megabyte and sector
// arithmetic, the checks of typed places and sizes, track and cylinder
// alignment, the kinds a free area may become, the file systems and
// cluster sizes a size allows, and drive-letter texts. Typed numbers are
// parsed without overflow and compared without adding them to anything.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace partrules {

// A decimal number of at most 18 digits (blanks around it allowed); none
// for an empty text, a sign, any other character or more digits.
std::optional<int64_t> ParseNumber(const std::u16string& text);

// MB(x) = x * bps / 2^20, truncated; sectors(m) = m * 2^20 / bps.
int64_t SectorsToMb(int64_t sectors, uint32_t bytesPerSector);
int64_t MbToSectors(int64_t megabytes, uint32_t bytesPerSector);
// The smallest size a megabyte field accepts: 16,384 sectors in MB.
int64_t SmallestMb(uint32_t bytesPerSector);
constexpr int64_t kSmallestSectors = 16384;

// The free area the dialog fills, with its device's geometry.
struct sCreateArea {
    int64_t firstSector = 0;
    int64_t totalSectors = 0;
    uint32_t bytesPerSector = 512;
    uint32_t sectorsPerTrack = 63;
    uint32_t tracksPerCylinder = 255;
};

// The place and size fields as typed.
struct sCreateFields {
    bool exact = false;      // "Exact partition geometry"
    bool sectors = true;     // offset and size in sectors (else MB)
    std::u16string offset;   // 1296
    std::u16string size;     // 1295
    std::u16string sizeMb;   // 1304, the default geometry's size
};

struct sCreateCheck {
    bool offsetValid = true;
    bool exactSizeValid = true;
    bool defaultSizeValid = true;
    int64_t shownMin = 0;       // "Min offset:" in the unit of the fields
    int64_t shownAvailable = 0; // "space available:" in that unit
    int64_t newSize = 0;        // the size in sectors (for the file systems)
    bool AllValid() const { return offsetValid && exactSizeValid && defaultSizeValid; }
};
sCreateCheck CheckCreateFields(const sCreateArea& area, const sCreateFields& fields);

struct sPlace {
    int64_t first = 0;
    int64_t total = 0;
    bool operator==(const sPlace& o) const { return first == o.first && total == o.total; }
};
// The place the fields ask for; none when a field does not parse.
std::optional<sPlace> PlaceFromFields(const sCreateArea& area, const sCreateFields& fields);
// Whether the place starts on a track and ends on a cylinder border.
bool IsAligned(const sCreateArea& area, const sPlace& place);
// The place moved to the next track border and its end down to a cylinder
// border; none when a border is 0 or nothing of the place is left.
std::optional<sPlace> AlignPlace(const sCreateArea& area, const sPlace& place);
// Whether a place lies inside the area and is at least minimum sectors.
bool FitsArea(const sCreateArea& area, const sPlace& place, int64_t minimum);

// How a place is made. One that starts on a track and ends on a cylinder
// border, fills its whole free area (aligning could only shrink it, and
// the maximum offered is what is made) or lies on a GPT disk (no cylinders
// there) is made as it is; any other only after the alignment question,
// whose No makes the place as asked and Yes the aligned place (none when
// aligning leaves less than minimum sectors: the size is refused then).
struct sPlacement {
    sPlace asked;
    bool ask = false;
    std::optional<sPlace> aligned;
    // Made as asked though off the borders: the kernel is told so.
    bool unaligned = false;
};
sPlacement PlacementOf(const sCreateArea& area, const sPlace& place, int64_t minimum, bool gpt);
// The alignment question, with what each answer makes.
std::u16string AlignmentQuestion(const sPlacement& placement, uint32_t bytesPerSector);
// The least size the fields' unit accepts: 16,384 sectors in MB units and
// in the default geometry, one sector in sector units.
int64_t MinimumOf(const sCreateFields& fields);

// The text the fields show after a unit change.
struct sUnitTexts {
    std::u16string offset;
    std::u16string size;
};
std::optional<sUnitTexts> ConvertUnits(const sCreateArea& area, const sCreateFields& fields, bool toSectors);

// What a free area may become. GPT disks make a data partition whatever
// is asked, with no four-entry limit: there only "Primary" is offered.
struct sKindFacts {
    uint8_t mediaType = 0;   // 3: removable disk
    bool gpt = false;
    bool hasLogical = false; // a record inside a container exists
    bool hasFree = false;
    bool primaryFull = false;
    bool areaLogical = false; // the area lies inside the container
};
struct sKinds {
    bool primary = false;
    bool extended = false;
    bool logical = false;
    bool Any() const { return primary || extended || logical; }
};
sKinds AllowedKinds(const sKindFacts& facts);

// The file system a new partition starts with on a media type.
uint8_t DefaultFileSystem(uint8_t mediaType);

struct sFileSystemChoice {
    uint8_t code = 0;
    std::u16string name;
};
// "FAT" (FAT12 below 8,400 sectors, else FAT16 below 4,194,304), "FAT32"
// from 66,594 sectors below 2^32, "NTFS" always.
std::vector<sFileSystemChoice> FileSystemChoices(int64_t sectors);
// The index of the code in the list, or the last entry's.
size_t ChoiceIndex(const std::vector<sFileSystemChoice>& list, uint8_t code);

struct sClusterSize {
    const char16_t* text;
    uint32_t bytes;
    uint8_t sectorsPerCluster;
};
const std::vector<sClusterSize>& ClusterSizeTable();
// "Default" and the sizes the file system allows for the size.
std::vector<sClusterSize> ClusterSizeChoices(uint8_t fsCode, int64_t sectors);

// The letter a typed drive text names: empty or "none" is none (255); C to Y in
// either case, the colon optional; anything else is refused (none).
constexpr uint8_t kNoLetter = 255;
std::optional<uint8_t> ParseLetter(const std::u16string& text);
// The letter a drive name ("E:") keeps: A to Z in either case; empty or a
// volume number ("3:") or "none" is none.
uint8_t DriveTextToLetter(const std::u16string& text);
// "%c:" for each letter from C to Y that is free in the mask (bit 0: A).
std::vector<std::u16string> FreeLetters(uint32_t usedMask);

} // namespace partrules
