// Volumes without a letter in texts made elsewhere: the kernel's names of
// them (their volume numbers) replaced by the names the program shows, in
// the texts the events monitor passes on and in every log line.
#include "app/ApplicationLog.h"
#include "app/EventsMonitor.h"
#include "app/ShownVolumeNames.h"
#include "app/TextConvert.h"
#include "tests/app_core/CoreTestEnv.h"
#include "tests/support/FakeEvents.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class ShownVolumeNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        shownvolume::ForgetAll();
        shownvolume::Remember(u"11:", u"FAT4K #0");
        shownvolume::Remember(u"8:", u"RECOVFAT32 #1");
    }
    void TearDown() override { shownvolume::ForgetAll(); }

    static std::string Shown(const std::string& text)
    {
        return Utf8FromU16(shownvolume::InText(U16FromUtf8(text)));
    }
};

TEST_F(ShownVolumeNames, NumbersWhereALetterWouldStandBecomeNames)
{
    const std::pair<const char*, const char*> cases[] = {
        // A display name of the kernel: the number in parentheses goes.
        {"Drive scan started on FAT4K #0 (11:)", "Drive scan started on FAT4K #0"},
        {"Error (data error) reading sector 5 on RECOVFAT32 #1 (8:).",
         "Error (data error) reading sector 5 on RECOVFAT32 #1."},
        // Paths and names of their own: the volume's name.
        {"Recovering from '11:\\docs\\sub\\'", "Recovering from 'FAT4K #0\\docs\\sub\\'"},
        {"Recovering from '8:\\'", "Recovering from 'RECOVFAT32 #1\\'"},
        {"Drive scan started on 11:", "Drive scan started on FAT4K #0"},
        {"Drive '11:'. Low Level Scan initiated.", "Drive 'FAT4K #0'. Low Level Scan initiated."},
        {"File 11:\\a.txt recovery unknown error", "File FAT4K #0\\a.txt recovery unknown error"},
        {"Copy 8:\\a to 11:\\b [(11:)]", "Copy RECOVFAT32 #1\\a to FAT4K #0\\b [(FAT4K #0)]"},
        // A number no name was given for: dropped after a name and before
        // a path; kept where it may be something else.
        {"Drive scan started on NEWVOL (15:)", "Drive scan started on NEWVOL"},
        {"Recovering from '15:\\docs\\'", "Recovering from '\\docs\\'"},
        {"Drive '15:'", "Drive '15:'"},
        // No volume: letters, times, counts, numbers inside words.
        {"C:\\out\\a.txt (C:) E:", "C:\\out\\a.txt (C:) E:"},
        {"Elapsed 00:01:05, at 11:30", "Elapsed 00:01:05, at 11:30"},
        {"Error 8: no room", "Error 8: no room"},
        {"x11:\\y #11: 12345:\\z", "x11:\\y #11: 12345:\\z"},
        {"Stage #8 ", "Stage #8 "},
        {"", ""},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(Shown(text), shown) << text;

    // Letters are no numbers; the name given last is the one shown.
    shownvolume::Remember(u"E:", u"DATA");
    shownvolume::Remember(u"11:", u"NEWNAME");
    shownvolume::Remember(u"9:", u"");
    EXPECT_EQ(Shown("E:\\x 11:\\y '9:'"), "E:\\x NEWNAME\\y '9:'");
}

// A volume a scan found is shown with its number as the trees show it
// ("NEWVOL 0"); the kernel's own display name of it ("NEWVOL #0") before
// its number goes with the number.
TEST_F(ShownVolumeNames, TheKernelsDisplayNameBecomesTheNameShown)
{
    shownvolume::Remember(u"27:", u"NEWVOL 0", u"NEWVOL #0");
    const std::pair<const char*, const char*> cases[] = {
        {"Drive scan started on NEWVOL #0 (27:)", "Drive scan started on NEWVOL 0"},
        {"Recovering from '27:\\docs\\'", "Recovering from 'NEWVOL 0\\docs\\'"},
        {"Drive '27:'. Low Level Scan initiated.", "Drive 'NEWVOL 0'. Low Level Scan initiated."},
        // Another name before the number stays; the number goes.
        {"Copy to OTHER (27:)", "Copy to OTHER"},
        {"(27:)", "(NEWVOL 0)"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(Shown(text), shown) << text;
    EXPECT_EQ(Utf8FromU16(shownvolume::InPath(u"27:\\a")), "NEWVOL 0\\a");
}

// A volume a scan found, with a letter or without: the kernel's mark of its
// number ("NEWVOL #0 (Q:)") as the trees show it ("NEWVOL 0 (Q)": the
// letter without its colon, which would name the volume Q: itself), whether
// or not the trees have shown it yet. A '#' that is the label's own stays.
TEST_F(ShownVolumeNames, AFoundVolumesNumberIsShownWithoutItsMark)
{
    shownvolume::Remember(u"E:", u"NO #1 (E:)", u"NO #1 (E:)");
    shownvolume::Remember(u"9:", u"ODD #4");
    const std::pair<const char*, const char*> cases[] = {
        {"Verifying drive NEWVOL #0 (Q:)", "Verifying drive NEWVOL 0 (Q)"},
        {"Analyzing volume FAT4K #0 (D:)", "Analyzing volume FAT4K 0 (D)"},
        {"Drive scan started on FAT4K #12 (d:)", "Drive scan started on FAT4K 12 (d)"},
        {"Drive scan started on Local Disk #3 (15:)", "Drive scan started on Local Disk 3"},
        {"Copy A #1 (Q:) to B #2 (27:).", "Copy A 1 (Q) to B 2."},
        // Labels of their own: as shown, and a found one of them numbered.
        {"Copy to NO #1 (E:)", "Copy to NO #1 (E:)"},
        {"Copy to NO #1 #2 (E:)", "Copy to NO #1 2 (E)"},
        {"Drive scan started on ODD #4 (9:)", "Drive scan started on ODD #4"},
        // No volume after the number: as it stands.
        {"Stage #8 ", "Stage #8 "},
        {"- error reading sector #5", "- error reading sector #5"},
        {"#0 (E:)", "#0 (E:)"},
        {"A#0 (E:)", "A#0 (E:)"},
        {"A #0 (EE:)", "A #0 (EE:)"},
        {"A #0 (12345:)", "A #0 (12345:)"},
        {"A #0 (E:", "A #0 (E:"},
        {"A # (E:)", "A # (E:)"},
        {"Dynamic Span #3", "Dynamic Span #3"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(Shown(text), shown) << text;
}

// A path the kernel gives, as the windows show it: only a volume number
// at its start is a volume.
TEST_F(ShownVolumeNames, PathsBeginWithTheVolumesName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"11:\\docs\\sub\\", "FAT4K #0\\docs\\sub\\"},
        {"8:\\", "RECOVFAT32 #1\\"},
        {"8:\\a (11:) b\\", "RECOVFAT32 #1\\a (11:) b\\"},
        {"11:", "FAT4K #0"},
        // A number no name was given for: dropped before the path, kept
        // alone (nothing else would be left).
        {"15:\\docs\\", "\\docs\\"},
        {"15:", "15:"},
        // No volume number at the start.
        {"C:\\11:\\x", "C:\\11:\\x"},
        {"E:", "E:"},
        {"\\docs\\", "\\docs\\"},
        {"12345:\\x", "12345:\\x"},
        {":\\x", ":\\x"},
        {"11:x\\", "11:x\\"},
        {"", ""},
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(Utf8FromU16(shownvolume::InPath(U16FromUtf8(path))), shown) << path;
}

// A thread that works on one volume names it in the texts it makes as its
// node is named: a found volume at the place of the lettered volume Q: (the
// kernel gives it that letter) or a volume of a disk image. Only that
// thread, only while the scope lasts, and not where the kernel name stands
// in parentheses after a volume's own name (that volume is Q: itself).
TEST_F(ShownVolumeNames, AScopeNamesItsVolumeInTheTextsOfItsThread)
{
    const std::pair<const char*, const char*> outside[] = {
        {"Search started on Q:\\docs", "Search started on Q:\\docs"},
        {"Search started on 16:\\", "Search started on \\"},
    };
    for (const auto& [text, shown] : outside)
        EXPECT_EQ(Shown(text), shown) << text;
    {
        const shownvolume::CNameScope found(u"Q:", u"NEWVOL 0 (Q)");
        const shownvolume::CNameScope image(u"16:", u"DATA on Image DATA (QKV Image Disk)");
        const std::pair<const char*, const char*> cases[] = {
            {"Search started on Q:\\docs", "Search started on NEWVOL 0 (Q)\\docs"},
            {"Searching on 'Q:' ...", "Searching on 'NEWVOL 0 (Q)' ..."},
            {"Search started on 16:\\", "Search started on DATA on Image DATA (QKV Image Disk)\\"},
            // The volume Q: itself, and no volume.
            {"Copy to DATA (Q:)", "Copy to DATA (Q:)"},
            {"AQ:\\x Q:y", "AQ:\\x Q:y"},
        };
        for (const auto& [text, shown] : cases)
            EXPECT_EQ(Shown(text), shown) << text;
        EXPECT_EQ(Utf8FromU16(shownvolume::InPath(u"Q:\\alpha\\")), "NEWVOL 0 (Q)\\alpha\\");
        EXPECT_EQ(Utf8FromU16(shownvolume::InPath(u"E:\\alpha\\")), "E:\\alpha\\");
        {
            // The innermost scope counts.
            const shownvolume::CNameScope inner(u"Q:", u"OLDVOL 1 (Q)");
            EXPECT_EQ(Shown("Search started on Q:\\"), "Search started on OLDVOL 1 (Q)\\");
        }
        EXPECT_EQ(Shown("Search started on Q:\\"), "Search started on NEWVOL 0 (Q)\\");
        {
            // With its kernel display name: that names it so too, where it
            // stands whole; the scope's end takes both names away.
            const shownvolume::CNameScope scanned(u"17:", u"LOST on Image LOST", u"LOST (17:)");
            EXPECT_EQ(Shown("Drive scan started on LOST (17:)"), "Drive scan started on LOST on Image LOST");
            EXPECT_EQ(Shown("Copy 17:\\a"), "Copy LOST on Image LOST\\a");
        }
        EXPECT_EQ(Shown("Drive scan started on LOST (17:)"), "Drive scan started on LOST");
        // Another thread names Q: as it stands.
        std::string there;
        std::thread([&] { there = Shown("Search started on Q:\\"); }).join();
        EXPECT_EQ(there, "Search started on Q:\\");
    }
    for (const auto& [text, shown] : outside)
        EXPECT_EQ(Shown(text), shown) << text;
}

// What the kernel says reaches the windows with the names shown, and every
// log line, whoever writes it, names the volume so.
TEST_F(ShownVolumeNames, TheMonitorsTextsAndTheLogNameTheVolume)
{
    coretest::MemoryLog log;
    CEventsMonitor monitor;
    kvtest::FakeEvents listener;
    monitor.AddListener(&listener);
    monitor.SetTaskTitle(u"Drive scan started on FAT4K #0 (11:)");
    monitor.SetTaskText(u"Analyzing 8:\\docs");
    monitor.Message(MessageClass::SkippedFailure, u"File 11:\\a recovery unknown error");
    GetAppLog().Write(kLogDebug, u"Recovering from '8:\\docs\\'");
    EXPECT_EQ(listener.Lines(),
              (std::vector<std::string>{"SetTaskTitle(\"Drive scan started on FAT4K #0\")",
                                        "SetTaskText(\"Analyzing RECOVFAT32 #1\\docs\")",
                                        "Message(6, \"File FAT4K #0\\a recovery unknown error\")"}));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"2|File FAT4K #0\\a recovery unknown error",
                                                     "1|Recovering from 'RECOVFAT32 #1\\docs\\'"}));
}

} // namespace
