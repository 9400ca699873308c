// The placement arithmetic of a partition restore: typed sector numbers,
// ranges inside free areas, the container around the partition and its
// size in whole tracks, at the ends of the 64-bit range.
#include "nodes/NodeDetectedDrive.h"
#include "nodes/RestoreChecks.h"

#include <gtest/gtest.h>

#include <limits>

using namespace restorecheck;

namespace {
// 9223372036854775807, the largest sector number that fits. Adding anything positive to it
// overflows, so the checks have to compare by subtraction.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
}

TEST(RestoreChecks, TypedSectorNumbers)
{
    const struct {
        std::u16string text;
        // No value means the text is refused. Blanks around a number are accepted, while blanks
        // inside it, signs and other characters are not.
        std::optional<int64_t> value;
    } cases[] = {
        {u"0", 0},
        {u" 2048 ", 2048},
        {u"9223372036854775807", kMax},
        {u"9223372036854775808", std::nullopt}, // 19 digits past the range
        {u"18446744073709551617", std::nullopt}, // 20 digits
        {u"99999999999999999999", std::nullopt},
        {u"-1", std::nullopt},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"12a", std::nullopt},
        {u"1 2", std::nullopt},
        {u"C:", std::nullopt},
        {u"\uFF11", std::nullopt}, // a full-width digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSectors(c.text), c.value) << std::string(c.text.begin(), c.text.end());
}

TEST(RestoreChecks, RangesAndContainers)
{
    // Partition at 2048 of 81920 sectors, 63 sectors a track.
    const struct {
        const char* what;
        int64_t first, count;
        // To hold the partition, a container has to start at 2048 - 63 = 1985 or earlier and reach
        // its end at 2048 + 81920 = 83968. From 1985 that takes 81983 sectors; with 81982 it falls
        // one short.
        bool holds;
    } containers[] = {
        {"one track before, to the end", 2048 - 63, 81920 + 63, true},
        {"at the partition's first sector", 2048, 81920, false},
        {"less than a track before", 2000, 81920 + 48, false},
        {"ending one sector short", 2048 - 63, 81920 + 62, false},
        {"well before and past it", 0, 200000, true},
        {"after the partition", 90000, 1000, false},
        {"a count of 0", 1985, 0, false},
        {"a negative count", 1985, -5, false},
        {"a negative first", -63, 100000, false},
        // Compared without adding: a count whose end wraps still holds the
        // partition (no free area holds it, RangeInside below).
        {"an end past the 64-bit range", 1985, kMax, true},
        {"a first near the top", kMax - 10, kMax, false},
    };
    // The container comes first in the arguments, then the partition's start and count, then the
    // sectors of a track.
    for (const auto& c : containers)
        EXPECT_EQ(ContainerHolds(c.first, c.count, 2048, 81920, 63), c.holds) << c.what;
    // A partition inside its first track has no room for a container.
    EXPECT_FALSE(ContainerHolds(0, 100000, 32, 1000, 63));

    // The range comes first, then the area, which covers sectors 2048 to 83967. A range equal to
    // the area still counts as inside.
    EXPECT_TRUE(RangeInside(2048, 81920, 2048, 81920));
    EXPECT_TRUE(RangeInside(4096, 100, 2048, 81920));
    EXPECT_FALSE(RangeInside(2047, 10, 2048, 81920));
    EXPECT_FALSE(RangeInside(2048, 81921, 2048, 81920));
    // Sector 83968 is the first one behind the area, so even a single sector there is outside.
    EXPECT_FALSE(RangeInside(2048 + 81920, 1, 2048, 81920));
    // Adding 100 to this count would wrap to a negative end that looks smaller than the area's.
    // The range has to be refused all the same.
    EXPECT_FALSE(RangeInside(100, kMax, 0, 1000));
    EXPECT_FALSE(RangeInside(kMax, kMax, 0, kMax));
    // An empty range is inside no area, even when its start is.
    EXPECT_FALSE(RangeInside(0, 0, 0, 10));
}

TEST(RestoreChecks, UseAllFreeSpaceProposesOnlyAnAreaWithATrackBeforeThePartition)
{
    const struct {
        const char* name;
        int64_t first, count;
        std::vector<std::pair<int64_t, int64_t>> areas;
        // The proposal is the whole free area as first sector and count, neither trimmed nor
        // rounded. No value means that no area both holds the partition and leaves a track before
        // it.
        std::optional<std::pair<int64_t, int64_t>> proposal;
    } cases[] = {
        {"the area starts a track before", 2048, 4096, {{1985, 8000}}, std::pair<int64_t, int64_t>{1985, 8000}},
        {"the area starts well before", 2048, 4096, {{63, 10000}}, std::pair<int64_t, int64_t>{63, 10000}},
        {"the partition starts its area", 2048, 4096, {{2048, 8000}}, std::nullopt},
        {"less than a track before", 2048, 4096, {{2000, 8000}}, std::nullopt},
        {"no area holds the partition", 2048, 4096, {{63, 1000}, {9000, 100}}, std::nullopt},
        {"the second area holds it", 20000, 100, {{63, 1000}, {10000, 20000}}, std::pair<int64_t, int64_t>{10000, 20000}},
        {"the partition at the device's start", 0, 100, {{0, 1000}}, std::nullopt},
    };
    for (const auto& c : cases) {
        sRestorePlace place;
        place.first = c.first;
        place.count = c.count;
        // With 63 sectors a track, a partition at 2048 needs an area that starts at 1985 or
        // earlier. An area from 2000 leaves 48 sectors, which is too few.
        place.sectorsPerTrack = 63;
        place.freeAreas = c.areas;
        EXPECT_EQ(ContainerProposal(place), c.proposal) << c.name;
        // What it proposes the restore's checks accept.
        if (c.proposal) {
            // The dialog passes sector numbers as typed text, so the proposal is turned into text
            // as well. Decimal digits are plain ASCII and can be widened one by one.
            const auto text = [](int64_t v) {
                const std::string s = std::to_string(v);
                return std::u16string(s.begin(), s.end());
            };
            sRestoreChoice choice;
            choice.createExtended = true;
            choice.extendedFirst = text(c.proposal->first);
            choice.extendedTotal = text(c.proposal->second);
            sRestorePartOptions o;
            std::u16string folder;
            // An empty text means accepted. Proposal and checks have to agree, or the dialog would
            // refuse values it filled in itself.
            EXPECT_EQ(ApplyRestoreChoice(choice, place, o, folder), u"") << c.name;
        }
    }
}

TEST(RestoreChecks, ContainerSizeInWholeTracks)
{
    // A free area of 262081 sectors from 63 (a 128 MiB disk on 255/63).
    const struct {
        int64_t first, count;
        uint32_t track;
        // Rounding goes up to a whole track if the area has room for it, and down otherwise. A
        // count of 0 or less gives 0, and a track of 0 leaves the count as it is.
        int64_t rounded;
    } cases[] = {
        {63, 63, 63, 63},
        {63, 64, 63, 126},            // up to the next track
        {63, 262081, 63, 262080},     // up would pass the area's end: down
        {63, 262080 - 1, 63, 262080}, // up ends at the area's last whole track
        {63, 100, 32, 128},           // another geometry
        {63, 0, 63, 0},
        {63, -4, 63, 0},
        {63, 100, 0, 100},
        {63, kMax, 63, kMax / 63 * 63}, // no room above: down
    };
    // The area is the same in each case. Its 262081 sectors hold 4160 whole tracks, or 262080
    // sectors; one more track would need 262143 and pass the end, so a count of 262081 goes down.
    for (const auto& c : cases)
        EXPECT_EQ(RoundToTracks(c.first, c.count, c.track, 63, 262081), c.rounded)
            << c.first << " " << c.count << " " << c.track;
}

TEST(RestoreChecks, LettersOfferedAndChosen)
{
    // A, B and Z never; C, E and the map's letters taken.
    const uint32_t used = (1u << 2) | (1u << 4) | (1u << 11);
    const auto free = FreeLetters(used);
    ASSERT_FALSE(free.empty());
    EXPECT_EQ(free.front(), u"D:");
    EXPECT_EQ(free.back(), u"Y:");
    // C to Y are 23 letters, and three of them are taken, which leaves 20.
    EXPECT_EQ(free.size(), 23u - 3u);
    for (const auto& l : free)
        EXPECT_TRUE(l != u"E:" && l != u"L:" && l != u"Z:" && l != u"A:");
    // With each bit set there is no letter to offer, and the list is empty rather than falling
    // back to some default.
    EXPECT_TRUE(FreeLetters(0xFFFFFFFFu).empty());

    const struct {
        std::u16string text;
        // Counts from 0 for A, so "C:" is 2 and "y:" is 24. The case doesn't matter and the colon
        // may be missing. 255 stands for no letter, chosen by an empty text or "none"; no value
        // means the text is refused.
        std::optional<uint8_t> index;
    } cases[] = {
        {u"", 255},        {u"C:", 2},         {u"e", 4},          {u"y:", 24},
        {u"Z:", std::nullopt}, {u"A", std::nullopt}, {u"e:\\", std::nullopt}, {u"ee", std::nullopt},
        {u"1:", std::nullopt}, {u" ", std::nullopt}, {u"none", 255}, {u"nonE", 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LetterIndex(c.text), c.index) << std::string(c.text.begin(), c.text.end());
}

// The restore dialog's checks over a partition at 2048 of 81920 sectors on a
// disk whose free area runs from 63 to 262143 (255/63 geometry).
TEST(RestoreChecks, ChoicesAcceptedAndRefused)
{
    sRestorePlace place;
    place.first = 2048;
    place.count = 81920;
    place.sectorsPerTrack = 63;
    // 63 + 262081 = 262144, so the last free sector is 262143. The partition ends at 83967, well
    // inside, and each refusal below comes from the choice and not from the place.
    place.freeAreas = {{63, 262081}};
    const std::u16string longPath = u"C:\\" + std::u16string(258, u'x'); // 261 characters
    const struct {
        const char* what;
        std::u16string letter, path, first, total;
        bool backup, container;
        // The text shown to the user, empty when the choice is accepted.
        std::u16string refusal;
        // The container expected in the options, with its size after rounding to whole tracks. The
        // 81983 sectors typed are 1301 tracks and a part of one, which gives 1302 tracks or 82026
        // sectors.
        int64_t start, size;
    } cases[] = {
        {"plain, no backup", u"F:", u"", u"", u"", false, false, u"", 0, 0},
        {"a backup beside", u"", u"C:\\b\\d.mbr", u"", u"", true, false, u"", 0, 0},
        {"a path of 261 characters", u"", longPath, u"", u"", true, false,
         u"Path is too long. Valid path should not exeed 256 charecters.", 0, 0},
        {"no backup file name", u"", u"", u"", u"", true, false, u"Invalid Device MBR backup file name!", 0, 0},
        {"a container one track before", u"", u"", u"1985", u"81983", false, true, u"", 1985, 81983 / 63 * 63 + 63},
        {"the whole free area", u"", u"", u"63", u"262081", false, true, u"", 63, 262080},
        {"a container at the partition's start", u"", u"", u"2048", u"81920", false, true,
         u"Specified Extended Partition is not big enough to fit selected Partition", 0, 0},
        {"a container less than a track before", u"", u"", u"2000", u"90000", false, true,
         u"Specified Extended Partition is not big enough to fit selected Partition", 0, 0},
        {"a total of 0", u"", u"", u"1985", u"0", false, true, u"Invalid extended partition geometry!", 0, 0},
        {"a 20-digit total", u"", u"", u"1985", u"18446744073709551617", false, true,
         u"Invalid extended partition geometry!", 0, 0},
        {"a 19-digit total wrapping first + total", u"", u"", u"1985", u"9223372036854775807", false, true,
         u"Not enough space to create Extended Partition.", 0, 0},
        {"letters in the first sector", u"", u"", u"19x5", u"90000", false, true,
         u"Invalid extended partition geometry!", 0, 0},
        {"past the free area", u"", u"", u"1985", u"300000", false, true,
         u"Not enough space to create Extended Partition.", 0, 0},
        {"a pasted letter", u"Q:\\", u"", u"", u"", false, false, u"Invalid drive letter!", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sRestorePartOptions o;
        // A value no accepted choice produces, so any write to the options can be told from none.
        o.extendedStart = -7;
        std::u16string folder = u"D:\\old";
        sRestoreChoice choice;
        choice.letter = c.letter;
        choice.backup = c.backup;
        choice.backupPath = c.path;
        choice.createExtended = c.container;
        choice.extendedFirst = c.first;
        choice.extendedTotal = c.total;
        const std::u16string refusal = ApplyRestoreChoice(choice, place, o, folder);
        // Both texts are narrowed to std::string so that a failure prints them readably. The
        // messages are plain ASCII, so nothing is lost.
        EXPECT_EQ(std::string(refusal.begin(), refusal.end()), std::string(c.refusal.begin(), c.refusal.end()));
        if (!refusal.empty()) {
            // A refusal has to leave the options and the remembered folder as they were, so the
            // dialog can stay open and the user can correct the input.
            EXPECT_EQ(o.extendedStart, -7); // nothing written
            EXPECT_EQ(folder, u"D:\\old");
            continue;
        }
        EXPECT_EQ(o.createExtended, c.container);
        // Without a container the expected start is 0, so an accepted choice also overwrites the
        // -7 and leaves no old value behind.
        EXPECT_EQ(o.extendedStart, c.start);
        EXPECT_EQ(o.extendedSize, c.size);
        EXPECT_EQ(o.backup, c.backup);
        if (c.backup) {
            EXPECT_EQ(o.backupFile, c.path);
            // The folder of the accepted backup file is handed back without its file name and last
            // separator: "C:\b\d.mbr" gives "C:\b".
            EXPECT_EQ(folder, u"C:\\b");
        }
        // The options hold the letter as its distance from A, so "F:" becomes 5, and an empty
        // choice becomes 255.
        EXPECT_EQ(o.letter, c.letter.empty() ? 255 : c.letter[0] - u'A');
    }
    // A partition over used space cannot be restored.
    place.freeAreas = {{63, 2000}};
    sRestorePartOptions o;
    std::u16string folder;
    // The area now ends at sector 2062, inside the partition that starts at 2048. Even a choice
    // with nothing filled in is refused, so the place is checked whether or not a container is
    // asked for.
    EXPECT_EQ(ApplyRestoreChoice(sRestoreChoice{}, place, o, folder), u"Not enough space to restore selected partition.");
}
