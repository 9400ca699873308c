// The raw sector transfer over mapped images: what reaches the device,
// retry rounds with single sectors, the time limit, refusals, writes and
// positioned I/O on a shared handle.
#include "tests/kernel_platform/PlatformTestSupport.h"

#include <cstring>
#include <thread>

using namespace pltest;

namespace {

constexpr uint8_t kDisk0 = 128;

uint16_t Read(uint8_t id, uint64_t lba, uint8_t count, std::string& out, uint32_t volumeRecord = 0)
{
    out.assign(static_cast<size_t>(count) * 512, '\x55');
    return TransferSectors(0, id, lba, count, &out[0], static_cast<uint32_t>(out.size()), 512, 1, 255, 63,
                           volumeRecord);
}

size_t WholeReads(uint32_t length)
{
    size_t n = 0;
    for (const sDeviceMapCall& c : CallsOf("ReadFile", "disk0"))
        n += c.length == length;
    return n;
}

class Transfer : public MapTest {};

} // namespace

TEST_F(Transfer, BadSectorFailsTheReadButTheRestArrives)
{
    // Sector 5 of the range is bad.
    Load("disk 0 disk0.img\nbad disk0 2053 23\n");
    std::string data;
    EXPECT_EQ(Read(kDisk0, 2048, 8, data), 23);
    const std::string expected = Dd(Fixture("disk0.img"), 2048, 8);
    ASSERT_EQ(expected.size(), data.size());
    for (int s = 0; s < 8; ++s) {
        const std::string got = data.substr(s * 512, 512);
        if (s == 5)
            EXPECT_EQ(got, std::string(512, '\0')) << "the bad sector stays zero";
        else
            EXPECT_EQ(got, expected.substr(s * 512, 512)) << "sector " << s;
    }
    // Two rounds (the default): the range twice, then each sector once per round.
    EXPECT_EQ(WholeReads(8 * 512), 2u);
    EXPECT_EQ(WholeReads(512), 16u);
    // Positioned transfers only: nobody moves a shared file position.
    EXPECT_TRUE(CallsOf("SetFilePointerEx").empty());
    for (const sDeviceMapCall& c : CallsOf("ReadFile", "disk0"))
        EXPECT_EQ(c.offset % 512, 0u);
}

TEST_F(Transfer, RetrySettingGivesTheRounds)
{
    Load("disk 0 disk0.img\nbad disk0 3 23\n");
    std::string data;
    const struct {
        uint8_t setting;
        size_t rounds;
    } cases[] = {{3, 3}, {1, 1}, {0, 1}};
    for (const auto& c : cases) {
        SetRetrySetting(c.setting);
        DeviceMap::ClearCalls();
        EXPECT_EQ(Read(kDisk0, 0, 4, data), 23);
        EXPECT_EQ(WholeReads(4 * 512), c.rounds) << int(c.setting);
    }
}

TEST_F(Transfer, TimeLimitEndsTheRoundAtTheFailingSector)
{
    Load("disk 0 disk0.img\n"
         "bad disk0 2 23\nbad disk0 3 25\nbad disk0 4 23\nbad disk0 5 23\n");
    FakeClock::now = 1000;
    FakeClock::step = 3;
    SetTransferClock(&FakeClock::Read);
    std::string data;
    // The round starts at 1000; sector 2 fails at 1003 (3 s: go on),
    // sector 3 fails at 1006 (6 s, beyond 5): its error at once.
    EXPECT_EQ(Read(kDisk0, 0, 8, data), 25);
    EXPECT_EQ(WholeReads(8 * 512), 1u);
    EXPECT_EQ(WholeReads(512), 4u);
    const std::string expected = Dd(Fixture("disk0.img"), 0, 2);
    EXPECT_EQ(data.substr(0, 1024), expected);

    // A clock that stands still never ends a round early.
    FakeClock::step = 0;
    DeviceMap::ClearCalls();
    EXPECT_EQ(Read(kDisk0, 0, 8, data), 23);
    EXPECT_EQ(WholeReads(512), 16u);
}

TEST_F(Transfer, RefusalsTouchNoDevice)
{
    Load("disk 0 disk0.img\n");
    std::vector<char> buffer(8 * 512 + 4096);
    const struct {
        uint8_t count;
        uint32_t bytesPerSector;
        uint32_t bufferBytes;
        bool nullBuffer;
        uint16_t result;
    } cases[] = {
        {1, 1000, 4096, false, 122}, // only 512, 1024, 2048 and 4096 bytes
        {1, 3072, 8192, false, 122},
        {1, 0, 512, false, 122},
        {0, 512, 512, false, 0xFFFF},       // nothing to do
        {8, 512, 8 * 512 - 1, false, 122}, // the buffer is one byte short
        {1, 512, 511, false, 122},
        {1, 512, 512, true, 122},
    };
    for (const auto& c : cases) {
        for (uint32_t direction : {0u, 1u}) {
            EXPECT_EQ(TransferSectors(direction, kDisk0, 0, c.count, c.nullBuffer ? nullptr : buffer.data(),
                                      c.bufferBytes, c.bytesPerSector, 1, 255, 63, 0),
                      c.result)
                << int(c.count) << " " << c.bytesPerSector << " " << c.bufferBytes;
        }
    }
    EXPECT_TRUE(DeviceMap::Calls().empty());
    // The buffer past the asked bytes is never written.
    std::vector<char> exact(3 * 512 + 16, '\x77');
    EXPECT_EQ(TransferSectors(0, kDisk0, 0, 3, exact.data(), 3 * 512, 512, 1, 255, 63, 0), 0);
    for (size_t i = 3 * 512; i < exact.size(); ++i)
        ASSERT_EQ(exact[i], '\x77') << i;
}

TEST_F(Transfer, WritesLandAndReadOnlyDevicesRefuse)
{
    const std::string copy = ScratchCopy("disk0.img");
    Load("disk 0 " + copy + "\ndisk 1 disk1.img readonly\n");
    std::string pattern(3 * 512, '\0');
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>(i * 7 + 3);
    EXPECT_EQ(TransferSectors(1, kDisk0, 100, 3, &pattern[0], static_cast<uint32_t>(pattern.size()), 512, 1, 255, 63, 0),
              0);
    EXPECT_EQ(Dd(copy, 100, 3), pattern);
    EXPECT_EQ(Dd(copy, 99, 1), Dd(Fixture("disk0.img"), 99, 1));
    EXPECT_EQ(Dd(copy, 103, 1), Dd(Fixture("disk0.img"), 103, 1));

    const std::string before = Dd(Fixture("disk1.img"), 100, 3);
    EXPECT_EQ(TransferSectors(1, kDisk0 + 1, 100, 3, &pattern[0], static_cast<uint32_t>(pattern.size()), 512, 1, 255,
                              63, 0),
              ERROR_WRITE_PROTECT);
    EXPECT_EQ(Dd(Fixture("disk1.img"), 100, 3), before);
}

// A bad sector for writes only: it reads, a write touching it fails with
// the given code (its neighbours, tried one by one, land) and the sector
// keeps what it held.
TEST_F(Transfer, WriteOnlyBadSector)
{
    const std::string copy = ScratchCopy("disk0.img");
    Load("disk 0 " + copy + "\nbad disk0 101 5 write\n");
    std::string data;
    EXPECT_EQ(Read(kDisk0, 100, 3, data), 0);
    EXPECT_EQ(data, Dd(Fixture("disk0.img"), 100, 3));
    std::string pattern(3 * 512, '\x5a');
    EXPECT_EQ(TransferSectors(1, kDisk0, 100, 3, &pattern[0], static_cast<uint32_t>(pattern.size()), 512, 1, 255, 63, 0),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(Dd(copy, 101, 1), data.substr(512, 512));
    EXPECT_EQ(Dd(copy, 100, 1), pattern.substr(0, 512));
    EXPECT_EQ(TransferSectors(1, kDisk0, 102, 1, &pattern[0], 512, 512, 1, 255, 63, 0), 0);
    EXPECT_EQ(Dd(copy, 102, 1), pattern.substr(0, 512));
}

TEST_F(Transfer, ScriptedFailureIsRecoveredSectorBySector)
{
    Load("disk 0 disk0.img\nfail disk0 1 21\n");
    std::string data;
    EXPECT_EQ(Read(kDisk0, 2048, 4, data), 0);
    EXPECT_EQ(data, Dd(Fixture("disk0.img"), 2048, 4));
    EXPECT_EQ(WholeReads(4 * 512), 1u);
    EXPECT_EQ(WholeReads(512), 4u);
}

TEST_F(Transfer, EndOfTheDeviceAndThe64BitLimit)
{
    Load("disk 0 disk0.img\ndisk 1 disk1.img\n");
    std::string data;
    // The last sector of the GPT disk holds the backup header.
    EXPECT_EQ(Read(kDisk0 + 1, 16383, 1, data), 0);
    EXPECT_EQ(data.substr(0, 8), "EFI PART");
    // A range running past the end is short: no success.
    EXPECT_EQ(Read(kDisk0 + 1, 16382, 4, data), 0xFFFF);
    EXPECT_EQ(Read(kDisk0, UINT64_MAX - 2, 4, data), 0xFFFF);
    EXPECT_EQ(data, std::string(4 * 512, '\0'));
}

TEST_F(Transfer, VolumesAndLettersReadTheirWindow)
{
    Load("disk 0 disk0.img\nvolume C on=disk0 partition=1\nvolume - on=disk0 partition=2\n");
    Platform().CollectDriveInformation(true);
    const std::string expected = Dd(Fixture("disk0.img"), 2048, 2);
    std::string data;
    EXPECT_EQ(Read('C' - 'A', 0, 2, data), 0);
    EXPECT_EQ(data, expected);
    ASSERT_EQ(RecordOfLetter('C'), 0);
    EXPECT_EQ(Read(0, 0, 2, data, 1), 0);
    EXPECT_EQ(data, expected);
    // The unlettered logical drive, by record.
    ASSERT_EQ(Platform().GetDriveInformationCount(), 2u);
    EXPECT_EQ(Read(1, 0, 1, data, 1), 0);
    EXPECT_EQ(data, Dd(Fixture("disk0.img"), 20480, 1));
    // No device behind id 255 or an unknown letter.
    EXPECT_NE(Read(kNoDevice, 0, 1, data), 0);
    EXPECT_NE(Read('Q' - 'A', 0, 1, data), 0);
}

TEST_F(Transfer, TwoThreadsOnOneHandleReadTheirOwnSectors)
{
    Load("disk 0 disk0.img\n");
    const std::string image = Dd(Fixture("disk0.img"), 0, 2048 + 64);
    // The handle is opened once, before the threads share it.
    std::string first;
    ASSERT_EQ(Read(kDisk0, 0, 1, first), 0);
    int failures[2] = {0, 0};
    auto reader = [&](int parity) {
        std::string data;
        for (int round = 0; round < 20; ++round)
            for (uint64_t lba = static_cast<uint64_t>(parity) * 8; lba < 2048; lba += 16) {
                if (Read(kDisk0, lba, 8, data) != 0 || data != image.substr(lba * 512, 8 * 512))
                    ++failures[parity];
            }
    };
    std::thread a(reader, 0), b(reader, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures[0] + failures[1], 0);
    EXPECT_EQ(CallsOf("CreateFileW", "disk0").size(), 1u) << "one cached handle";
    EXPECT_TRUE(CallsOf("SetFilePointerEx").empty());
}
