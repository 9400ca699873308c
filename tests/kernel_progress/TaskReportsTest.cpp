// Task result lines, bad-sector reports, the message tables and the trace hook.
#include "ProgressFixture.h"

#include "kernel/base/KernelMessages.h"
#include "kernel/base/KernelTrace.h"
#include "kernel/base/TaskReports.h"

#include <algorithm>
#include <iterator>

using kvtest::Utf8;

TEST(GetTaskResultText, CompletedStoppedAndOddIndexes)
{
    // The flag picks the ending of one table line: false gives completed, true gives stopped.
    // Placeholders such as %d and %s stay in the text for the caller.
    EXPECT_EQ(Utf8(GetTaskResultText(50, false)), "Image creating completed");
    EXPECT_EQ(Utf8(GetTaskResultText(92, true)), "Find data stopped [found %d points]");
    EXPECT_EQ(Utf8(GetTaskResultText(86, false)), "Format completed");
    EXPECT_EQ(Utf8(GetTaskResultText(40, true)), "Recovery stopped for %s");
    EXPECT_EQ(Utf8(GetTaskResultText(0, false)), "Error (%s) reading sector %d on %s."); // no "~"
    // The count is the first index past the table, and such an index yields an empty text.
    EXPECT_EQ(Utf8(GetTaskResultText(kKernelMessageCount, false)), "");

    // The caller fills the count afterwards.
    CKString line = GetTaskResultText(69, false);
    // Each FormatDec fills the first placeholder still open, so the calls must follow the order in
    // the text: partitions, then files.
    line.FormatDec(2);
    line.FormatDec(15);
    EXPECT_EQ(Utf8(line), "Device scan completed [found 2 partitions and 15 files]");
}

TEST_F(ProgressTest, ReportBadSectorsSingleAndRun)
{
    // Passed by reference as the length of the run and set to 0 by the report, so the next run
    // starts fresh.
    int64_t run = 1;
    ReportBadSectors(false, 100, run, u"Disk 1");
    EXPECT_EQ(run, 0);
    // The last sector is first + run - 1, here 100 + 3 - 1 = 102; a run of 1 names a single sector
    // instead.
    run = 3;
    ReportBadSectors(true, 100, run, u"Disk 1");
    EXPECT_EQ(run, 0);
    // An empty run sends no message, so the record below has no line for it.
    run = 0;
    ReportBadSectors(false, 100, run, u"Disk 1");
    EXPECT_EQ(run, 0);
    run = 2;
    ReportBadSectors(false, 4294967296, run, u"E:");
    EXPECT_EQ(events.Lines(), (Lines{"Message(3, \"Bad (unreadable) sector 100 detected on Disk 1.\")",
                                     "Message(4, \"Bad (unwritable) sectors detected from 100 to 102 on Disk 1.\")",
                                     "Message(3, \"Bad (unreadable) sectors detected from 4294967296 to "
                                     "4294967297 on E:.\")"}));

    // Without a sink the run is still cleared.
    kvtest::ScopedKernelEvents none(nullptr);
    run = 5;
    ReportBadSectors(false, 1, run, u"Disk 1");
    EXPECT_EQ(run, 0);
}

TEST(KernelMessages, TablesAndIndexes)
{
    EXPECT_EQ(Utf8(GetKernelMessage(0)), "Error (%s) reading sector %d on %s.");
    EXPECT_EQ(Utf8(GetKernelMessage(14)), "Enter new file name.");
    EXPECT_EQ(Utf8(GetKernelMessage(53)), "Saving %s of %s ... (compression ratio: %d%)");
    EXPECT_EQ(Utf8(GetKernelMessage(96)), "Analiz Raid: %d from %d ...");
    EXPECT_EQ(Utf8(GetKernelMessage(97)), "");
    EXPECT_EQ(Utf8(GetNtfsMessage(0)), "NTFS volume initialization failure");
    EXPECT_EQ(Utf8(GetNtfsMessage(15)), "File <%s> reading error. Code error %x, offset %x");
    EXPECT_EQ(Utf8(GetNtfsMessage(32)), "Stage #%d ");
    EXPECT_EQ(Utf8(GetNtfsMessage(33)), "");

    // Every task-result line holds exactly one "~"; no other text has one.
    const uint32_t results[] = {36, 40, 43, 50, 56, 62, 69, 70, 75, 78, 82, 86, 92, 95};
    for (uint32_t i = 0; i < kKernelMessageCount; ++i) {
        const std::string text = Utf8(GetKernelMessage(i));
        // An index past the end also gives an empty text, so an empty entry could not be told from
        // a missing one.
        EXPECT_FALSE(text.empty()) << i;
        const bool isResult = std::find(std::begin(results), std::end(results), i) != std::end(results);
        EXPECT_EQ(std::count(text.begin(), text.end(), '~'), isResult ? 1 : 0) << i << ": " << text;
    }
    for (uint32_t i = 0; i < kNtfsMessageCount; ++i)
        EXPECT_FALSE(Utf8(GetNtfsMessage(i)).empty()) << i;

    // The "%d%" of message 53 prints the number and a percent sign.
    CKString saving(GetKernelMessage(53));
    saving.FormatStr(u"1.000 GB");
    saving.FormatStr(u"2.000 GB");
    // The number replaces only the %d; the percent sign after it stays, which gives 47%.
    saving.FormatDec(47);
    EXPECT_EQ(Utf8(saving), "Saving 1.000 GB of 2.000 GB ... (compression ratio: 47%)");
}

TEST(KernelTrace, AlwaysZero)
{
    EXPECT_EQ(KernelTrace(1, u"line", 2, 3), 0u);
    // A null text is accepted and gives the same 0.
    EXPECT_EQ(KernelTrace(0, nullptr, 0, 0), 0u);
}
