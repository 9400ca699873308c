// The questions of the writer, the check and the copy, answered in turn:
// unreadable sectors, volumes that cannot be locked, files that exist, a
// cancelled check.
#include "tests/kernel_images/ImagesTestSupport.h"

#include "kernel/base/Events.h"

using namespace imgtest;

namespace {

class ImageQuestions : public ImageTest {};

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

} // namespace

// Ignore All on an unreadable sector: flag 4, one question, one report,
// zeros there and the rest of the block kept, compressed and raw (whose
// long reads fail over the sector and are read again block by block).
TEST_F(ImageQuestions, UnreadableSectorsInAnImage)
{
    Load("bad disk0 1500 23\n");
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    for (const uint8_t level : {1, 0}) {
        SCOPED_TRACE("level " + std::to_string(level));
        events.ClearCalls();
        events.QueueError(ErrorAnswer::IgnoreAll);
        const std::string base = PathIn("bad" + std::to_string(level));
        EXPECT_EQ(disk->CreateImage(ProgramPath(base), 0, level, 1400, 2000, u"", 0, 0, 1, false), 4);
        EXPECT_EQ(Starting(events.Lines("Error"), "Error(0, \"Error (").size(), 1u);
        EXPECT_EQ(Starting(events.Lines("Message"), "Message(3,"),
                  std::vector<std::string>{"Message(3, \"Bad (unreadable) sector 1500 detected on Hard Disk 0.\")"});
        std::unique_ptr<Image> image = OpenImage(ProgramPath(base));
        std::unique_ptr<Device> device(image->GetDevice(0));
        std::string expected = Dd(Fixture("disk.img"), 1400, 2000);
        expected.replace(100 * 512, 512, std::string(512, '\0'));
        EXPECT_TRUE(ReadAll(Kernel(device.get()), 0, 2000) == expected);
        EXPECT_EQ(image->Verify(), 0) << "the image holds what was read, zeros included";
    }

    // Abort stops with 1 and 4.
    events.QueueError(ErrorAnswer::Abort);
    EXPECT_EQ(disk->CreateImage(ProgramIn("aborted"), 0, 0, 1400, 200, u"", 0, 0, 1, false), 5);
}

// A volume that cannot be locked: Ignore goes on with flag 32, Abort stops
// with 0x21 and writes nothing.
TEST_F(ImageQuestions, VolumesThatCannotBeLocked)
{
    const std::string disk0 = kvtest::ScratchCopyOf(Fixture("disk.img"), "images-locks");
    Load("ioctl C: FSCTL_LOCK_VOLUME 5 5 5 5\n", disk0);
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    std::unique_ptr<Part> part(disk->GetPartition(0, 4));
    events.QueueError(ErrorAnswer::Ignore);
    EXPECT_EQ(part->CreateImage(ProgramIn("ignored"), 0, 1, 0, 100, u"", 0, 1, 1, false), 32);
    ASSERT_EQ(events.Count("Error"), 1u);
    EXPECT_NE(events.Lines("Error")[0].find("Error locking drive"), std::string::npos) << events.Lines("Error")[0];
    events.QueueError(ErrorAnswer::Abort);
    EXPECT_EQ(part->CreateImage(ProgramIn("aborted"), 0, 1, 0, 100, u"", 0, 1, 1, false), 0x21);
    EXPECT_TRUE(kvtest::ReadFileBytes(PathIn("aborted.001")).empty());

    // The clone's target volume: Abort ends the task with 0x41, nothing copied.
    events.ClearCalls();
    std::unique_ptr<Device> target = DeviceAt(1);
    events.QueueError(ErrorAnswer::Abort);
    EXPECT_EQ(disk->CopyFrom(0, 0, target.get(), 0, false, false, false), 0x41);
    EXPECT_EQ(Shell("cmp " + Quote(Fixture("disk.img")) + " " + Quote(disk0) + " && echo same"), "same\n");
}

// A chunk that exists: Cancel stops before writing, Yes replaces it.
TEST_F(ImageQuestions, ExistingChunks)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    const std::string base = PathIn("again");
    WriteFile(base + ".001", "old");
    events.QueueConfirm(ConfirmAnswer::Cancel);
    EXPECT_EQ(disk->CreateImage(ProgramPath(base), 0, 0, 0, 100, u"", 0, 0, 1, false), 1);
    EXPECT_EQ(kvtest::ReadFileBytes(base + ".001"), "old");
    EXPECT_TRUE(kvtest::ReadFileBytes(base).empty()) << "no descriptor for an image never begun";
    events.QueueConfirm(ConfirmAnswer::Yes);
    EXPECT_EQ(disk->CreateImage(ProgramPath(base), 0, 0, 0, 100, u"", 0, 0, 1, false), 0);
    EXPECT_TRUE(kvtest::ReadFileBytes(base + ".001") == Dd(Fixture("disk.img"), 0, 100));
}

// A cancelled check ends "stopped" with bit 0; a CHECK that differs is 0x10.
TEST_F(ImageQuestions, CheckStoppedAndChecksumDiffering)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    const std::string base = PathIn("checked");
    ASSERT_EQ(disk->CreateImage(ProgramPath(base), 0, 0, 0, 2000, u"", 0, 0, 1, false), 0);
    {
        std::unique_ptr<Image> image = OpenImage(ProgramPath(base));
        events.ClearCalls();
        events.QueueCancelled(false);
        events.QueueCancelled(true);
        EXPECT_EQ(image->Verify() & 1, 1);
        EXPECT_EQ(events.Lines("SetTaskTitle").back(), "SetTaskTitle(\"Image checking stopped\")");
    }
    std::string descriptor = kvtest::ReadFileBytes(base);
    const size_t at = descriptor.find("[CHECK]\r\n") + 9;
    descriptor.replace(at, 9, descriptor[at] == '1' ? "2222-2222" : "1111-1111");
    WriteFile(base, descriptor);
    std::unique_ptr<Image> image = OpenImage(ProgramPath(base));
    events.ClearCalls();
    EXPECT_EQ(image->Verify(), 0x10);
    EXPECT_EQ(Starting(events.Lines("SetTaskText"), "SetTaskText(\"- invalid check sum\")").size(), 1u);
}
