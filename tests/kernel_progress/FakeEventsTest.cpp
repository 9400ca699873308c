// The shared fake sink: scripted answers, defaults and the record.
#include "kernel/base/Events.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

using Lines = std::vector<std::string>;

TEST(FakeEvents, QueuesThenDefaults)
{
    kvtest::FakeEvents fake;
    fake.QueueError(ErrorAnswer::Retry);
    fake.QueueError(ErrorAnswer::Abort);
    // Setting the default after queueing leaves the queue alone: answers leave it in order, Retry
    // then Abort, and the third call falls back to Ignore.
    fake.defaultError = ErrorAnswer::Ignore;
    EXPECT_EQ(fake.Error(0, u"a", 6), ErrorAnswer::Retry);
    EXPECT_EQ(fake.Error(0, u"b", 6), ErrorAnswer::Abort);
    EXPECT_EQ(fake.Error(0, u"c", 6), ErrorAnswer::Ignore);

    EXPECT_EQ(fake.Confirm(1, u"q", 5), 0);
    fake.QueueConfirm(ConfirmAnswer::No);
    EXPECT_EQ(fake.Confirm(1, u"q", 5), ConfirmAnswer::No);

    // A queued cancel is used up by one poll, so the second poll is false again.
    fake.QueueCancelled(true);
    EXPECT_TRUE(fake.IsCancelled());
    EXPECT_FALSE(fake.IsCancelled());

    fake.QueueFolder(u"E:\\out");
    EXPECT_EQ(kvtest::Utf8(fake.AskFolder(u"p", u"D:\\")), "E:\\out");
    // With no folder queued, the proposed path comes back as the answer.
    EXPECT_EQ(kvtest::Utf8(fake.AskFolder(u"p", u"D:\\")), "D:\\");

    EXPECT_EQ(fake.Count("Error"), 3u);
    EXPECT_EQ(fake.Lines("Confirm"), (Lines{"Confirm(1, \"q\", 5)", "Confirm(1, \"q\", 5)"}));
    fake.ClearCalls();
    EXPECT_TRUE(fake.Calls().empty());
}

TEST(FakeEvents, ChooseBootSectorScriptsAndRecordsSizes)
{
    kvtest::FakeEvents fake;
    tVECTOR<unsigned char> primary, copy, templ;
    primary.SetSize(512);
    copy.SetSize(512);
    *primary.GetAt(0) = 0xEB;

    EXPECT_FALSE(fake.ChooseBootSector(0, primary, copy, templ)); // default: cancel
    // The script gets the vectors by reference, so what it copies into templ is still there after
    // the call; its return value is the answer.
    fake.QueueChooseBootSector([](tVECTOR<unsigned char>& p, tVECTOR<unsigned char>&, tVECTOR<unsigned char>& t) {
        return t.Copy(p) == 1;
    });
    EXPECT_TRUE(fake.ChooseBootSector(0, primary, copy, templ));
    EXPECT_EQ(templ.GetCount(), 512u);
    EXPECT_EQ(*templ.GetAt(0), 0xEB);
    fake.QueueChooseBootSectorAnswer(true);
    EXPECT_TRUE(fake.ChooseBootSector(0, primary, copy, templ));
    // Sizes are recorded on entry: the second line shows templ as 0 although the script then
    // filled it to 512, and the third call sees 512.
    EXPECT_EQ(fake.Lines(), (Lines{"ChooseBootSector(0, 512, 512, 0)", "ChooseBootSector(0, 512, 512, 0)",
                                   "ChooseBootSector(0, 512, 512, 512)"}));
}

TEST(FakeEvents, AnnouncementsRecordEveryArgument)
{
    kvtest::FakeEvents fake;
    Events& sink = fake;
    // Shifts past bit 31 show that 64-bit arguments are recorded whole: 1 << 33 is 8589934592.
    sink.OnPartitionFound(3, 1, 2048, uint64_t{1} << 33, 16, u"DATA", 7);
    sink.OnSignatureFileFound(uint64_t{1} << 35, 99, 4096, u"MOV 1");
    // The null first argument does not appear in the recorded line, but the call still adds an
    // entry to FoundFiles.
    sink.OnFileFound(nullptr, u"a.txt", u"\\docs");
    sink.OnSmartValue(0x100000001, 194, 40);
    EXPECT_EQ(fake.Lines(), (Lines{"OnPartitionFound(3, 1, 2048, 8589934592, 16, \"DATA\", 7)",
                                   "OnSignatureFileFound(34359738368, 99, 4096, \"MOV 1\")",
                                   "OnFileFound(\"a.txt\", \"\\docs\")", "OnSmartValue(4294967297, 194, 40)"}));
    EXPECT_EQ(fake.FoundFiles().size(), 1u);
}
