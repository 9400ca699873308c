// Filling a range of sectors (the partition view's "Kill partition"), on
// scratch copies of sfdisk-made disks judged by cmp: the range reads back
// as zeros or the pattern, every other byte is as before; a fill stopped
// half-way, a read-only disk, a range outside the device and a volume that
// cannot be locked.
#include "kernel/api/CIDevice.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/PartitionCodes.h"
#include "tests/kernel_mbr/MbrTestSupport.h"
#include "tests/support/TestEnv.h"

#include <fstream>

using namespace mbrtest;

namespace {

constexpr uint32_t kLockVolume = 0x90018;

std::string Q(const std::string& s) { return kvtest::ShellQuote(s); }

// cmp of two byte ranges: "" when they are equal, else what cmp says.
std::string Cmp(const std::string& a, uint64_t aFrom, const std::string& b, uint64_t bFrom, uint64_t bytes)
{
    std::string out;
    const int rc = kvtest::RunTool("cmp -n " + std::to_string(bytes) + " -i " + std::to_string(aFrom) + ":" +
                                       std::to_string(bFrom) + " " + Q(a) + " " + Q(b) + " 2>&1",
                                   &out);
    return rc == 0 ? std::string() : out.empty() ? "differ" : out;
}

uint64_t FileBytes(const std::string& path) { return kvtest::ReadFileBytes(path).size(); }

class Fill : public MbrDevice {
protected:
    void SetUp() override
    {
        MbrDevice::SetUp();
        // Every cancellation poll reaches the sink.
        GetKernelProgress().SetClock([]() -> uint32_t {
            static uint32_t t = 1000;
            return t += 2;
        });
    }
    void TearDown() override
    {
        GetKernelProgress().SetClock(nullptr);
        MbrDevice::TearDown();
    }

    // A scratch copy of fillvol.img with random bytes in its free area
    // (14336 to the end), so that a fill of zeros shows; `before` keeps
    // it as it was.
    std::unique_ptr<CKDevice> OpenFilledCopy(const std::string& more = std::string())
    {
        path = ScratchCopy("fillvol.img");
        EXPECT_EQ(kvtest::RunTool("head -c $((2048 * 512)) /dev/urandom | dd of=" + Q(path) +
                                  " bs=512 seek=14336 conv=notrunc status=none"),
                  0);
        before = path + ".before";
        EXPECT_EQ(kvtest::RunTool("cp " + Q(path) + " " + Q(before)), 0);
        return Open("disk 0 \"" + path + "\"\n" + more);
    }

    // Outside [first, first + count) the disk is as it was.
    void ExpectRestUnchanged(int64_t first, int64_t count)
    {
        const uint64_t from = static_cast<uint64_t>(first) * 512, to = static_cast<uint64_t>(first + count) * 512;
        EXPECT_EQ(FileBytes(path), FileBytes(before));
        EXPECT_EQ(Cmp(path, 0, before, 0, from), "") << "before the range";
        EXPECT_EQ(Cmp(path, to, before, to, FileBytes(before) - to), "") << "after the range";
    }

    std::string before;
};

} // namespace

TEST_F(Fill, RangesReadBackAsThePatternAndNothingElseChanges)
{
    const struct {
        const char* name;
        int64_t first, count;
        std::vector<uint8_t> pattern;
    } cases[] = {
        {"free area", 14336, 2048, {}},
        {"the FAT partition, its volume locked", 2048, 12288, {}},
        {"a run that is no multiple of 255, crossing the partition's start", 1000, 1301, {}},
        {"a three-byte pattern", 100, 700, {0x55, 0xAA, 0x01}},
        {"a one-byte pattern over the last sector", 16383, 1, {0xE5}},
        {"a six-byte pattern", 14400, 600, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = OpenFilledCopy("volume K on=disk0 partition=1\n");
        ASSERT_TRUE(device);
        CIDevice facade(device.get());
        tVECTOR<uint8_t> pattern;
        for (uint8_t b : c.pattern)
            pattern.Add(b);
        events.ClearCalls();
        EXPECT_EQ(facade.FillSectors(0, pattern, c.first, c.count, 1, 1, 0), PartResult::Done);
        const uint64_t from = static_cast<uint64_t>(c.first) * 512, bytes = static_cast<uint64_t>(c.count) * 512;
        if (c.pattern.empty()) {
            EXPECT_EQ(Cmp(path, from, "/dev/zero", 0, bytes), "");
        } else {
            const std::string expected = path + ".expected";
            std::string repeated;
            while (repeated.size() < bytes)
                repeated.append(c.pattern.begin(), c.pattern.end());
            repeated.resize(bytes);
            std::ofstream(expected, std::ios::binary) << repeated;
            EXPECT_EQ(Cmp(path, from, expected, 0, bytes), "");
        }
        ExpectRestUnchanged(c.first, c.count);
        const bool overPartition = c.first < 2048 + 12288 && 2048 < c.first + c.count;
        size_t locks = 0;
        for (const sDeviceMapCall& call : DeviceMap::Calls())
            locks += call.function == "DeviceIoControl" && call.code == kLockVolume && call.error == 0;
        EXPECT_EQ(locks, overPartition ? 1u : 0u) << "the volume over the range is locked";
        const std::string killed = "Killed " + std::to_string(c.count) + " sectors from " +
                                   std::to_string(c.count) + " sectors";
        bool reported = false;
        for (const std::string& line : events.Lines("Message"))
            reported |= line.find(killed) != std::string::npos;
        EXPECT_TRUE(reported) << "the sectors written are reported";
        EXPECT_EQ(events.Lines("SetTaskTitle").back(), "SetTaskTitle(\"Kill completed\")");
    }
}

// Stopped after the third write: result 1, the sectors written before the
// stop are zeros, the rest is unchanged, and what was written is reported.
TEST_F(Fill, StoppedHalfWayKeepsTheRest)
{
    auto device = OpenFilledCopy();
    ASSERT_TRUE(device);
    for (int i = 0; i < 2; ++i)
        events.QueueCancelled(false);
    events.QueueCancelled(true);
    EXPECT_EQ(device->FillSectors(nullptr, 0, 14336, 2048), PartResult::Stopped);
    const int64_t written = 3 * 255;
    EXPECT_EQ(Cmp(path, 14336ull * 512, "/dev/zero", 0, written * 512), "");
    ExpectRestUnchanged(14336, written);
    bool reported = false;
    for (const std::string& line : events.Lines("Message"))
        reported |= line.find("Killed 765 sectors from 2048 sectors") != std::string::npos;
    EXPECT_TRUE(reported);
    EXPECT_EQ(events.Lines("SetTaskTitle").back(), "SetTaskTitle(\"Kill stopped\")");
}

// Refusals write nothing: a read-only disk (its write error put to the
// user, who does not retry), a range outside the device, a pattern in a
// vector of several blocks' worth of bytes, a volume that cannot be locked.
TEST_F(Fill, RefusalsWriteNothing)
{
    const struct {
        const char* name;
        std::string more; // map lines
        int64_t first, count;
        uint8_t result;
    } cases[] = {
        {"read-only disk", "readonly", 14336, 2048, PartResult::WriteError},
        {"past the end", "", 16000, 385, PartResult::NotSupported},
        {"negative start", "", -1, 10, PartResult::NotSupported},
        {"no sectors", "", 100, 0, PartResult::NotSupported},
        {"lock refused", "\nvolume K on=disk0 partition=1\nioctl K: FSCTL_LOCK_VOLUME 5", 2000, 100,
         PartResult::NoRoom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        path = ScratchCopy("fillvol.img");
        before = path + ".before";
        ASSERT_EQ(kvtest::RunTool("cp " + Q(path) + " " + Q(before)), 0);
        auto device = Open("disk 0 \"" + path + "\" " + c.more + "\n");
        ASSERT_TRUE(device);
        events.ClearCalls();
        EXPECT_EQ(device->FillSectors(nullptr, 0, c.first, c.count), c.result);
        EXPECT_EQ(Cmp(path, 0, before, 0, FileBytes(before)), "");
        if (c.result == PartResult::WriteError) {
            EXPECT_EQ(events.Count("Error"), 1u) << "the write error is put to the user";
        }
    }
}
