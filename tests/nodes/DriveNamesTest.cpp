// A volume's name as the user sees it: the kernel's number-name of a
// volume without a letter never shows.
#include "nodes/DriveNames.h"

#include "app/ApplicationLog.h"
#include "app/ShownDeviceNames.h"
#include "app/ShownVolumeNames.h"
#include "kernel/base/DeviceKindName.h"
#include "nodes/NodeDrive.h"
#include "tests/nodes/ScriptedDevice.h"
#include "tests/nodes/ScriptedDrive.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string U8(const std::u16string& s) { return std::string(s.begin(), s.end()); }
} // namespace

TEST(DriveNames, NumbersNeverStandForLetters)
{
    const struct {
        std::u16string display, name, shown;
        bool letter;
    } cases[] = {
        {u"DATA (E:)", u"E:", u"DATA (E:)", true},
        {u"Local Disk (3:)", u"3:", u"Local Disk", false},
        {u"LOSTFAT16 (14:)", u"14:", u"LOSTFAT16", false},
        {u"Local Disk #2 (16:)", u"16:", u"Local Disk #2", false},
        {u"Odd (3:) name", u"3:", u"Odd (3:) name", false}, // only the name's own tail goes
        {u"Backup (Q:)", u"0:", u"Backup (Q:)", false},
        {u"Local Disk", u"", u"Local Disk", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(U8(drivename::DisplayName(c.display, c.name)), U8(c.shown)) << U8(c.display);
        EXPECT_EQ(drivename::IsLetterName(c.name), c.letter) << U8(c.name);
    }
    EXPECT_FALSE(drivename::IsLetterName(u"E"));
    EXPECT_FALSE(drivename::IsLetterName(u"E:\\"));
    EXPECT_TRUE(drivename::IsLetterName(u"e:"));

    const std::pair<std::u16string, std::u16string> paths[] = {
        {u"E:\\docs\\a.txt", u"\\docs\\a.txt"}, {u"14:\\docs\\a.txt", u"\\docs\\a.txt"}, {u"3:", u""},
        {u"\\docs\\a.txt", u"\\docs\\a.txt"},  {u"docs\\a.txt", u"docs\\a.txt"},         {u"", u""},
    };
    for (const auto& [path, rest] : paths)
        EXPECT_EQ(U8(drivename::PathWithoutVolume(path)), U8(rest)) << U8(path);

    // A found volume's number as the trees show it, only after its label.
    const struct {
        std::u16string display, label, shown;
    } found[] = {
        {u"FAT4K #0", u"FAT4K", u"FAT4K 0"},
        {u"NTFS4K #12 (E:)", u"NTFS4K", u"NTFS4K 12 (E:)"},
        {u"Local Disk #3", u"", u"Local Disk 3"},
        {u"FAT4K", u"FAT4K", u"FAT4K"},
        {u"NO #1 HERE", u"NO #1 HERE", u"NO #1 HERE"}, // the label's own '#'
        {u"FAT4K #", u"FAT4K", u"FAT4K #"},
        {u"FAT4K #2x", u"FAT4K", u"FAT4K #2x"},
    };
    for (const auto& c : found)
        EXPECT_EQ(U8(drivename::WithoutFoundMark(c.display, c.label)), U8(c.shown)) << U8(c.display);

    EXPECT_TRUE(drivename::IsNoLetterText(u"none"));
    EXPECT_TRUE(drivename::IsNoLetterText(u"NONE"));
    EXPECT_FALSE(drivename::IsNoLetterText(u"N:"));
    EXPECT_FALSE(drivename::IsNoLetterText(u""));
}

// A drive node's own name in the texts the program writes, and the name
// the log gives a volume without a letter once the program has shown it.
TEST(DriveNames, OwnNamesInTextsAndTheLog)
{
    shownvolume::ForgetAll();
    auto* lettered = new nodetest::ScriptedDrive;
    CNodeDrive withLetter(lettered, nullptr);
    EXPECT_EQ(U8(drivename::OwnName(&withLetter)), "X:");
    EXPECT_EQ(U8(drivename::FileNameBase(&withLetter)), "X");

    // A volume a scan found, without a letter: named as the trees name it,
    // in the program's names and in the kernel's texts alike.
    auto* numbered = new nodetest::ScriptedDrive;
    numbered->name = u"11:";
    numbered->label = u"FAT4K";
    numbered->displayName = u"FAT4K #0 (11:)";
    CNodeDrive withoutLetter(numbered, nullptr);
    CApplicationLog log(u"");
    log.SetWriteToFile(false);
    log.Write(kLogDebug, u"Recovering from '11:\\docs\\'");
    EXPECT_EQ(U8(drivename::OwnName(&withoutLetter)), "FAT4K 0");
    EXPECT_EQ(U8(drivename::FileNameBase(&withoutLetter)), "FAT4K 0");
    log.Write(kLogDebug, u"Recovering from '11:\\docs\\'");
    log.Write(kLogDebug, u"Drive scan started on FAT4K #0 (11:).");
    // Before the volume's name was shown its number is only dropped.
    EXPECT_EQ(U8(log.GetCache().GetEntry(0, false)->text), "Recovering from '\\docs\\'");
    EXPECT_EQ(U8(log.GetCache().GetEntry(1, false)->text), "Recovering from 'FAT4K 0\\docs\\'");
    EXPECT_EQ(U8(log.GetCache().GetEntry(2, false)->text), "Drive scan started on FAT4K 0.");

    // A found volume with a letter: the log names it as the trees do, before
    // and after they showed it; a label's own '#' stays once it was shown.
    log.Write(kLogDebug, u"Verifying drive NEWVOL #0 (Q:)");
    auto* found = new nodetest::ScriptedDrive;
    found->name = u"Q:";
    found->label = u"NEWVOL";
    found->displayName = u"NEWVOL #0 (Q:)";
    CNodeDrive foundNode(found, nullptr);
    EXPECT_EQ(U8(drivename::DisplayName(*found)), "NEWVOL 0 (Q:)");
    EXPECT_EQ(U8(drivename::FoundName(*found)), "NEWVOL 0 (Q)");
    EXPECT_EQ(U8(drivename::FoundName(*numbered)), "FAT4K 0");
    log.Write(kLogDebug, u"Drive scan started on NEWVOL #0 (Q:)");
    auto* hashed = new nodetest::ScriptedDrive;
    hashed->name = u"E:";
    hashed->label = u"NO #1";
    hashed->displayName = u"NO #1 (E:)";
    CNodeDrive hashedNode(hashed, nullptr);
    EXPECT_EQ(U8(drivename::DisplayName(*hashed)), "NO #1 (E:)");
    log.Write(kLogDebug, u"Analyzing volume NO #1 (E:)");
    EXPECT_EQ(U8(log.GetCache().GetEntry(3, false)->text), "Verifying drive NEWVOL 0 (Q)");
    EXPECT_EQ(U8(log.GetCache().GetEntry(4, false)->text), "Drive scan started on NEWVOL 0 (Q)");
    EXPECT_EQ(U8(log.GetCache().GetEntry(5, false)->text), "Analyzing volume NO #1 (E:)");

    CNodeDrive none(nullptr, nullptr);
    EXPECT_EQ(U8(drivename::OwnName(&none)), "");
    EXPECT_EQ(U8(drivename::OwnName(nullptr)), "");
    shownvolume::ForgetAll();
}

// The search's texts and the log name the volume a node stands for: a
// found volume as the trees do, even where it bears the letter of the
// volume at its place; a volume of a disk image with its image, as the
// views name the image; paths of other volumes as the trees show them.
TEST(DriveNames, TextsNameTheVolumeOfTheNodeAndAnImagesVolumeWithItsImage)
{
    shownvolume::ForgetAll();
    showndevice::ForgetAll();
    showndevice::Remember(u"Image DATA", u"Image DATA (QKV Image Disk)");
    const auto on = [](uint8_t media, const char16_t* name) {
        return [media, name]() -> Device* {
            auto* device = new nodetest::ScriptedDevice(media, 0);
            device->displayName = name;
            return device;
        };
    };
    struct sCase {
        const char16_t* name;
        const char16_t* label;
        const char16_t* display;
        uint8_t media; // 255: on no device
        const char* text;
        const char* path; // of "<name>\docs\" below it
    };
    const sCase cases[] = {
        {u"X:", u"DATA", u"DATA (X:)", kKindFixedDisk, "X:", "X:\\docs\\"},
        {u"11:", u"DATA", u"DATA (11:)", kKindFixedDisk, "DATA", "DATA\\docs\\"},
        {u"11:", u"DATA", u"DATA (11:)", 255, "DATA", "DATA\\docs\\"},
        {u"16:", u"DATA", u"DATA (16:)", kKindImage, "DATA on Image DATA (QKV Image Disk)",
         "DATA on Image DATA (QKV Image Disk)\\docs\\"},
        // A lettered volume of an image (a map may give one): its letter.
        {u"Y:", u"DATA", u"DATA (Y:)", kKindImage, "Y:", "Y:\\docs\\"},
    };
    for (const sCase& c : cases) {
        auto* kernel = new nodetest::ScriptedDrive;
        kernel->name = c.name;
        kernel->label = c.label;
        kernel->displayName = c.display;
        if (c.media != 255)
            kernel->device = on(c.media, c.media == kKindImage ? u"Image DATA" : u"Hard Disk 0");
        CNodeDrive drive(kernel, nullptr);
        SCOPED_TRACE(U8(c.display));
        EXPECT_EQ(drivename::DriveNodeOf(&drive), &drive);
        EXPECT_EQ(U8(drivename::TextName(&drive)), c.text);
        EXPECT_EQ(U8(drivename::TextPath(&drive, std::u16string(c.name) + u"\\docs\\")), c.path);
        // Another volume's path: as the trees show it.
        EXPECT_EQ(U8(drivename::TextPath(&drive, u"E:\\other\\")), "E:\\other\\");
        EXPECT_EQ(U8(drivename::TextPath(&drive, u"27:\\other\\")), "\\other\\");
    }
    EXPECT_EQ(U8(drivename::TextName(nullptr)), "");
    EXPECT_EQ(U8(drivename::TextPath(nullptr, u"E:\\docs\\")), "E:\\docs\\");
    EXPECT_EQ(drivename::DriveNodeOf(nullptr), nullptr);
    shownvolume::ForgetAll();
    showndevice::ForgetAll();
}
