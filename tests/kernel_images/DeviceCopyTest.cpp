// Clones of a mapped disk onto another and restores of images, judged by
// cmp against the source; bad sectors, locks, refresh and the refusals.
#include "tests/kernel_images/ImagesTestSupport.h"

#include "kernel/base/Events.h"

using namespace imgtest;

namespace {

// This and the next constant are compared with the code recorded for a DeviceIoControl call, so
// they must equal the values the kernel passes to Windows.
constexpr uint32_t kLockVolume = 0x90018;
constexpr uint32_t kUpdateProperties = 0x70140;

// A call counts only when function, target and code all match; the comparison gives 0 or 1, which
// is added to n. The target is compared as a whole string, so "C:" and "disk1" are counted apart.
size_t CountIoctl(const std::string& target, uint32_t code)
{
    size_t n = 0;
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        n += c.function == "DeviceIoControl" && c.target == target && c.code == code;
    return n;
}

class DeviceCopy : public ImageTest {};

} // namespace

TEST_F(DeviceCopy, CloneEqualsTheSource)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> source = DeviceAt(0);
    std::unique_ptr<Device> target = DeviceAt(1);
    // The target starts without volumes, so the two counted at the end can only come from the
    // table the copy wrote.
    EXPECT_EQ(target->GetDriveCount(), 0u);
    // Loading and opening may record calls and events of their own; clearing both logs here leaves
    // just those of the copy.
    DeviceMap::ClearCalls();
    events.ClearCalls();
    EXPECT_EQ(target->CopyFrom(0, 0, source.get(), 0, false, true, true), 0);
    // cmp prints nothing for equal files, so "same" appears only when it succeeds. The fixture's
    // target is a file path and is hidden by the local Device of that name, hence this->target.
    EXPECT_EQ(Shell("cmp " + Quote(Fixture("disk.img")) + " " + Quote(this->target) + " && echo same"), "same\n");
    EXPECT_GE(CountIoctl("C:", kLockVolume), 1u) << "the source volume is locked";
    EXPECT_GE(CountIoctl("disk1", kUpdateProperties), 1u) << "the system re-reads the new table";
    EXPECT_EQ(events.Lines("BeginTask"), std::vector<std::string>{"BeginTask(10)"});
    EXPECT_EQ(events.Lines("SetTaskTitle").back(), "SetTaskTitle(\"Clone device completed\")");
    // The kernel reads the new layout: the clone's two volumes.
    EXPECT_EQ(target->GetDriveCount(), 2u);
}

// A bad source sector: Ignore All copies the rest, reports one run and
// leaves zeros there (never what the failed read left in the buffer).
TEST_F(DeviceCopy, BadSectorIgnoredAll)
{
    Load("bad disk0 1500 23\n");
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> source = DeviceAt(0);
    std::unique_ptr<Device> target = DeviceAt(1);
    // Marks byte 768000, the start of sector 1500, before the copy. Without the mark, a sector the
    // copy skipped could pass for one it zeroed. conv=notrunc keeps the rest of the file and its
    // length.
    Shell("printf 'FILL' | dd of=" + Quote(this->target) + " bs=1 seek=" + std::to_string(1500 * 512) +
          " conv=notrunc status=none");
    // One answer is queued and one Error event is expected below: Ignore All must settle the
    // matter without a second question.
    events.QueueError(ErrorAnswer::IgnoreAll);
    EXPECT_EQ(target->CopyFrom(0, 0, source.get(), 0, false, false, false), 0x04);
    EXPECT_EQ(events.Count("Error"), 1u);
    std::vector<std::string> reports;
    // Only messages that begin with "Message(3," are gathered; rfind from position 0 tests the
    // prefix alone.
    for (const std::string& line : events.Lines("Message"))
        if (line.rfind("Message(3,", 0) == 0)
            reports.push_back(line);
    EXPECT_EQ(reports, std::vector<std::string>{"Message(3, \"Bad (unreadable) sector 1500 detected on Hard Disk 0.\")"});
    const std::string copied = Dd(this->target, 0, kDiskSectors);
    const std::string original = Dd(Fixture("disk.img"), 0, kDiskSectors);
    EXPECT_TRUE(copied.substr(1500 * 512, 512) == std::string(512, '\0'));
    EXPECT_TRUE(copied.substr(0, 1500 * 512) == original.substr(0, 1500 * 512));
    EXPECT_TRUE(copied.substr(1501 * 512) == original.substr(1501 * 512));
}

TEST_F(DeviceCopy, Refusals)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> source = DeviceAt(0);
    std::unique_ptr<Device> target = DeviceAt(1);
    // Sectors count from 0, so kDiskSectors is the first number past the end, for the target here
    // and for the source in the next call.
    EXPECT_EQ(target->CopyFrom(kDiskSectors, 0, source.get(), 0, false, false, false), 0x02) << "first at the end";
    EXPECT_EQ(target->CopyFrom(0, 0, source.get(), kDiskSectors, false, false, false), 0x02) << "source first at the end";
    EXPECT_EQ(target->CopyFrom(0, 10, source.get(), 0, true, false, false), 0x20) << "option";
    // Sectors 0-999 would go to 100-1099 of the same disk, so 100-999 would be both source and
    // target.
    EXPECT_EQ(source->CopyFrom(100, 1000, source.get(), 0, false, false, false), 0x02) << "onto itself, overlapping";
    // Each refusal has to come before a task is begun and before the target is touched.
    EXPECT_EQ(events.Count("BeginTask"), 0u);
    EXPECT_EQ(Shell("cmp -s /dev/zero " + Quote(this->target) + " -n 16777216 && echo zeros"), "zeros\n");
}

// A restore equals the imaged disk; one from an image with a damaged block
// answered Abort leaves the target from that block on as it was.
TEST_F(DeviceCopy, RestoreOfImages)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    std::unique_ptr<Device> target = DeviceAt(1);
    const std::string base = PathIn("whole");
    ASSERT_EQ(disk->CreateImage(ProgramPath(base), 0, 1, 0, 0, u"", 0, 0, 1, false), 0);
    {
        std::unique_ptr<Image> image = OpenImage(ProgramPath(base));
        std::unique_ptr<Device> device(image->GetDevice(0));
        // The device comes from the image, so the image is declared first and destroyed last. Both
        // are gone at the end of this block, before the chunk file is changed.
        events.ClearCalls();
        EXPECT_EQ(target->CopyFrom(0, 0, device.get(), 0, false, true, false), 0);
        EXPECT_EQ(events.Lines("BeginTask"), std::vector<std::string>{"BeginTask(4)"});
        EXPECT_EQ(events.Lines("SetTaskTitle").back(), "SetTaskTitle(\"Image restoring completed\")");
    }
    EXPECT_EQ(Shell("cmp " + Quote(Fixture("disk.img")) + " " + Quote(this->target) + " && echo same"), "same\n");

    // Damage the zlib data of block 40 (sectors 2520-2582).
    std::string chunk = kvtest::ReadFileBytes(base + ".001");
    // The two bytes at 10 give, low byte first, where the block index starts. The casts keep bytes
    // above 0x7F from being sign-extended.
    const uint32_t dataOffset = static_cast<uint8_t>(chunk[10]) | static_cast<uint8_t>(chunk[11]) << 8;
    // Index entries take 8 bytes, so that of block 40 lies 320 bytes into the index. Its low bytes
    // hold the block's position in units of 256 bytes.
    const size_t entry = dataOffset + 8 * 40;
    const uint32_t position = static_cast<uint8_t>(chunk[entry]) | static_cast<uint8_t>(chunk[entry + 1]) << 8 |
                              static_cast<uint8_t>(chunk[entry + 2]) << 16;
    // XOR with a nonzero value is certain to change the byte, whatever it was. Offset 20 lies
    // beyond the two-byte zlib header, in the compressed data.
    chunk[static_cast<size_t>(position) * 256 + 20] ^= 0x5A;
    chunk[static_cast<size_t>(position) * 256 + 21] ^= 0x33;
    WriteFile(base + ".001", chunk);
    // Octal 245 is 0xA5. The earlier restore left the right sectors on the target, so it is
    // overwritten to tell sectors written now from those left alone.
    Shell("head -c 16777216 /dev/zero | tr '\\0' '\\245' > " + Quote(this->target));
    std::unique_ptr<Image> image = OpenImage(ProgramPath(base));
    std::unique_ptr<Device> device(image->GetDevice(0));
    events.QueueError(ErrorAnswer::Abort);
    EXPECT_EQ(target->CopyFrom(0, 0, device.get(), 0, false, false, false), 0x05);
    const std::string restored = Dd(this->target, 0, kDiskSectors);
    const std::string original = Dd(Fixture("disk.img"), 0, kDiskSectors);
    // Blocks of 255 sectors: the one holding sector 2520 was never written.
    const size_t from = 2520 / 255 * 255 * 512;
    EXPECT_TRUE(restored.substr(0, from) == original.substr(0, from));
    EXPECT_TRUE(restored.substr(from) == std::string(restored.size() - from, '\xA5'));
}
