// Partitioning backups: the sectors saved, written back over zeroed
// copies of them, and damaged backup files that must change nothing.
#include "kernel/base/LittleEndian.h"
#include "kernel/base/PartitionCodes.h"
#include "tests/kernel_mbr/MbrTestSupport.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/kernel_ptables/GptTestSupport.h"
#include "tests/support/FuzzEnv.h"

#include <random>

using namespace mbrtest;

namespace {

// The header ends with the disk's sector count, 8 bytes at offset 156, hence 164. A record is an
// 8-byte little-endian LBA followed by the 512 bytes of that sector, hence 520.
constexpr size_t kHeader = 164;
constexpr size_t kRecord = 520;

class Backup : public MbrDevice {
protected:
    // Asks for the scratch directory anew at each call, and
    // DynamicDatabaseIsSavedOnlyWhenItLiesOnTheDisk counts on a second call giving a path with no
    // backup at it. Keep the result of one call while its file is still needed.
    std::string BackupPath() { return kvtest::ScratchDir("mbr-backup") + "/table.mbr"; }

    // The LBAs of the records, in file order.
    static std::vector<int64_t> Lbas(const std::string& file)
    {
        // A short tail is skipped and a file shorter than the header gives an empty list, so cut
        // files can be passed in. Record 2 starts at 164 + 2 * 520 = 1204.
        std::vector<int64_t> out;
        for (size_t at = kHeader; at + kRecord <= file.size(); at += kRecord)
            out.push_back(static_cast<int64_t>(le::Load64(file.data() + at)));
        return out;
    }

    static void WriteBytes(const std::string& linuxPath, const std::string& bytes)
    {
        FILE* f = std::fopen(kvtest::NativePath(linuxPath).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Zeroes the sectors with dd.
    void ZeroSectors(const std::vector<int64_t>& lbas)
    {
        // conv=notrunc keeps the image's length; without it dd would cut the file off behind the
        // sector it writes.
        std::string script;
        for (int64_t lba : lbas)
            script += "dd if=/dev/zero of='" + path + "' bs=512 seek=" + std::to_string(lba) +
                      " count=1 conv=notrunc status=none\n";
        ASSERT_EQ(kvtest::RunTool(script), 0);
    }
};

std::string Cmp(const std::string& a, const std::string& b)
{
    std::string out;
    return kvtest::RunTool("cmp '" + a + "' '" + b + "' 2>&1", &out) == 0 ? std::string() : out;
}

} // namespace

TEST_F(Backup, SavesTheSectorsThatDescribeThePartitioning)
{
    // The lists are compared in file order, which is not by LBA: 12288 stands before 8192. The
    // FAT32 copy is six sectors behind its boot sector, 63 + 6 = 69, and the NTFS copy is at 2048
    // + 20480 - 1 = 22527.
    const struct {
        const char* image;
        std::vector<int64_t> lbas;
    } cases[] = {
        {"fat32.img", {0, 63, 69}},                    // FAT32: boot sector and its copy
        {"ntfs.img", {0, 2048, 2048 + 20480 - 1}},     // NTFS: the copy on its last sector
        {"ext.img", {0, 2048, 6144, 12288, 8192, 14336}},
        // The EBR at 20000 holds no drive: it only links on.
        {"linkonly.img", {0, 2048, 6144, 12288, 20000, 22000, 8192, 14336, 22528}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        auto device = OpenCopy(c.image);
        ASSERT_TRUE(device);
        const std::string file = BackupPath();
        EXPECT_EQ(device->BackupPartitionTable(KernelPath(file)), 1u);
        const std::string bytes = kvtest::ReadFileBytes(file);
        ASSERT_GE(bytes.size(), kHeader);
        EXPECT_EQ(le::Load32(bytes.data()), 0x24081957u);
        EXPECT_EQ(le::Load32(bytes.data() + 148), 512u);
        EXPECT_EQ(le::Load32(bytes.data() + 152), 63u);
        EXPECT_EQ(le::Load64(bytes.data() + 156), static_cast<uint64_t>(device->GetTotalSectors()));
        EXPECT_EQ(le::Load16(bytes.data() + 140), 1970);
        EXPECT_EQ((bytes.size() - kHeader) % kRecord, 0u);
        EXPECT_EQ(Lbas(bytes), c.lbas);
        for (size_t i = 0; i < c.lbas.size(); ++i)
            EXPECT_TRUE(bytes.substr(kHeader + i * kRecord + 8, 512) == SectorBytes(path, c.lbas[i], 1)) << i;
        EXPECT_TRUE(Writes().empty());
    }
}

TEST_F(Backup, RestoreOverZeroedSectorsGivesTheDiskBack)
{
    for (const char* image : {"ext.img", "linkonly.img", "b2b.img", "fat32.img", "gpt.img"}) {
        SCOPED_TRACE(image);
        auto device = OpenCopy(image);
        ASSERT_TRUE(device);
        const std::string file = BackupPath();
        ASSERT_EQ(device->BackupPartitionTable(KernelPath(file)), 1u);
        const std::vector<int64_t> lbas = Lbas(kvtest::ReadFileBytes(file));
        // On this disk of 32768 sectors the headers are at 1 and 32767, and the entry arrays run
        // from 2 to 33 and from 32735 to 32766. The ends of the LDM partition, 10240 and 12287,
        // stand for the sectors between them.
        if (std::string(image) == "gpt.img") {
            // Both headers, both arrays and the LDM metadata partition.
            for (int64_t lba : {int64_t(1), int64_t(2), int64_t(33), int64_t(32735), int64_t(32766), int64_t(32767), int64_t(10240),
                                int64_t(12287)})
                EXPECT_NE(std::find(lbas.begin(), lbas.end(), lba), lbas.end()) << lba;
        }
        // The device is closed before dd writes to its file, and opened again afterwards so that
        // it starts from the zeroed sectors and not from what it had read.
        device.reset();
        ZeroSectors(lbas);
        // Proves that the zeroing did change the copy; otherwise the comparison after the restore
        // would show nothing.
        EXPECT_NE(Cmp(path, Fixture(image)), "");
        device = Open("disk 0 \"" + path + "\"\n");
        ASSERT_TRUE(device);
        EXPECT_EQ(device->RestorePartitionTable(KernelPath(file)), 1u);
        device.reset();
        EXPECT_EQ(Cmp(path, Fixture(image)), "");

        // Onto an empty disk of the same size: the same table.
        path = kvtest::ScratchDir("mbr-empty") + "/" + image;
        // The size must match because a backup with another sector count is refused. The new file
        // reads as zeros, so a table found on it afterwards has come from the backup.
        ASSERT_EQ(kvtest::RunTool("truncate -s " + std::to_string(kvtest::ReadFileBytes(Fixture(image)).size()) + " '" +
                                  path + "'"),
                  0);
        device = Open("disk 0 \"" + path + "\"\n");
        ASSERT_TRUE(device);
        EXPECT_EQ(device->RestorePartitionTable(KernelPath(file)), 1u);
        if (std::string(image) == "gpt.img") {
            EXPECT_TRUE(pttest::SgdiskClean(path));
            for (int n = 1; n <= 3; ++n) {
                const pttest::sToolEntry a = pttest::SgdiskEntry(path, n), b = pttest::SgdiskEntry(Fixture(image), n);
                EXPECT_EQ(a.first, b.first);
                EXPECT_EQ(a.last, b.last);
                EXPECT_EQ(a.typeGuid, b.typeGuid);
                EXPECT_EQ(a.uniqueGuid, b.uniqueGuid);
                EXPECT_EQ(a.name, b.name);
            }
        } else {
            EXPECT_EQ(SfdiskLines(path), SfdiskLines(Fixture(image)));
            ExpectValidTable();
        }
        // Asked of the device that was opened on the empty disk, so the restore must also have
        // renewed its view of the partitions.
        EXPECT_GT(device->GetPartitionCount(PartFilter::Used), 0u);
    }
}

TEST_F(Backup, FailuresKeepTheOldFileAndTheDisk)
{
    auto device = OpenCopy("fat32.img");
    ASSERT_TRUE(device);
    const std::string file = BackupPath();
    ASSERT_EQ(device->BackupPartitionTable(KernelPath(file)), 1u);
    const std::string good = kvtest::ReadFileBytes(file);

    // A sector that cannot be read: no new backup, the old one stays.
    device = Open("disk 0 \"" + path + "\"\nbad disk0 69 23\n");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->BackupPartitionTable(KernelPath(file)), 0u);
    // Sector 69 is the last of the three this disk's backup holds, so the failure comes late in
    // the list. The old file must still be there byte for byte, with no partly written one in its
    // place.
    EXPECT_TRUE(kvtest::ReadFileBytes(file) == good);

    // Another disk's geometry, a wrong magic, a record cut short, a record
    // past the disk's end: nothing is written.
    device = Open("disk 0 \"" + path + "\"\n");
    ASSERT_TRUE(device);
    std::vector<std::string> bad;
    bad.push_back(good.substr(0, good.size() - 1));
    bad.push_back(good.substr(0, kHeader - 1));
    bad.push_back(good);
    bad.back()[0] ^= 1;
    bad.push_back(good);
    le::Store64(&bad.back()[156], static_cast<uint64_t>(device->GetTotalSectors()) + 1);
    bad.push_back(good);
    le::Store32(&bad.back()[152], 32);
    bad.push_back(good);
    // Changes the third record's LBA, 69, to the first number past the end. The two records before
    // it are valid, so the restore has to check them all before its first write.
    le::Store64(&bad.back()[kHeader + 2 * kRecord], static_cast<uint64_t>(device->GetTotalSectors()));
    const std::string damaged = kvtest::ScratchDir("mbr-damaged") + "/bad.mbr";
    for (size_t i = 0; i < bad.size(); ++i) {
        WriteBytes(damaged, bad[i]);
        DeviceMap::ClearCalls();
        EXPECT_EQ(device->RestorePartitionTable(KernelPath(damaged)), 0u) << i;
        EXPECT_TRUE(Writes().empty()) << i;
    }
    EXPECT_EQ(device->RestorePartitionTable(KernelPath(damaged + ".none")), 0u);
    device.reset();
    EXPECT_EQ(Cmp(path, Fixture("fat32.img")), "");

    // The same disk reported with more than 63 sectors per track takes a
    // backup that says 63.
    device = Open("disk 0 \"" + path + "\" sectors=255\n");
    ASSERT_TRUE(device);
    // Unlike the refused file above, which said 32 where the disk has 63, here a backup with 63
    // meets a disk with 255 and must be taken.
    EXPECT_EQ(device->RestorePartitionTable(KernelPath(file)), 1u);
    device.reset();
    EXPECT_EQ(Cmp(path, Fixture("fat32.img")), "");
}

TEST_F(Backup, MutatedBackupsWriteNothingOrOnlyTheirOwnSectors)
{
    kvtest::CaseWatchdog watchdog(std::chrono::seconds(60));
    auto device = OpenCopy("linkonly.img");
    ASSERT_TRUE(device);
    const std::string file = BackupPath();
    ASSERT_EQ(device->BackupPartitionTable(KernelPath(file)), 1u);
    const std::string good = kvtest::ReadFileBytes(file);
    const std::string damaged = kvtest::ScratchDir("mbr-mutated") + "/m.mbr";
    const uint64_t total = static_cast<uint64_t>(device->GetTotalSectors());
    std::mt19937 rng(kvtest::FuzzSeed(0x3b4c));
    const uint32_t cases = kvtest::FuzzCases(150);
    uint32_t restored = 0;
    for (uint32_t i = 0; i < cases; ++i) {
        watchdog.Start("backup case " + std::to_string(i));
        std::string bytes = good;
        switch (rng() % 4) {
        case 0: // cut anywhere
            // The new length is 0 to size - 1, so something is lost each time. A cut between two
            // records still leaves whole ones, and the check below accepts either result.
            bytes.resize(rng() % bytes.size());
            break;
        case 1: // a few bytes anywhere
            for (int k = 1 + rng() % 4; k > 0; --k)
                bytes[rng() % bytes.size()] = static_cast<char>(rng());
            break;
        case 2: // a record's LBA
            // Picks one of the nine records. Half the time its new LBA is between 0 and total +
            // 99, on the disk or just past its end; otherwise it is 64 random bits, which may be
            // negative once signed.
            le::Store64(&bytes[kHeader + (rng() % ((bytes.size() - kHeader) / kRecord)) * kRecord],
                        rng() % 2 ? rng() % (total + 100) : (uint64_t(rng()) << 32) | rng());
            break;
        default: // header fields
            // The XOR value is 1 to 255 and not 0, so the byte does change.
            bytes[rng() % kHeader] ^= static_cast<char>(1 + rng() % 255);
            break;
        }
        WriteBytes(damaged, bytes);
        DeviceMap::ClearCalls();
        const uint32_t result = device->RestorePartitionTable(KernelPath(damaged));
        // Taken from the damaged bytes, not the good ones: a changed LBA that still lies on the
        // disk may be written, but nothing outside this list may.
        const std::vector<int64_t> listed = Lbas(bytes);
        if (result == 0) {
            EXPECT_TRUE(Writes().empty()) << i;
        } else {
            ++restored;
            for (const sDeviceMapCall& c : Writes()) {
                EXPECT_EQ(c.length, 512u) << i;
                EXPECT_NE(std::find(listed.begin(), listed.end(), static_cast<int64_t>(c.offset / 512)), listed.end())
                    << i;
            }
        }
        // Stops at the first failure, so that the damaged file of that case stays and is not
        // overwritten by the next.
        if (::testing::Test::HasFailure())
            return;
    }
    std::printf("restored %u of %u\n", restored, cases);
}

TEST_F(Backup, DynamicDatabaseIsSavedOnlyWhenItLiesOnTheDisk)
{
    auto device = OpenCopy("dynamic.img");
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->HasDynamicDatabase());
    const std::string file = BackupPath();
    ASSERT_EQ(device->BackupPartitionTable(KernelPath(file)), 1u);
    const std::vector<int64_t> lbas = Lbas(kvtest::ReadFileBytes(file));
    // Sectors 0 and 6, then the database's 2048 sectors from 30000 to 32047.
    ASSERT_EQ(lbas.size(), 2u + 2048u);
    EXPECT_EQ(lbas[0], 0);
    EXPECT_EQ(lbas[1], 6);
    EXPECT_EQ(lbas[2], 30000);
    EXPECT_EQ(lbas.back(), 30000 + 2047);

    device = OpenCopy("dynamic-out.img");
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->HasDynamicDatabase());
    const std::string other = BackupPath();
    // This disk still reports a database, but it lies outside the disk, so the backup is refused
    // as a whole and not saved without it.
    EXPECT_EQ(device->BackupPartitionTable(KernelPath(other)), 0u);
    EXPECT_TRUE(kvtest::ReadFileBytes(other).empty());
}
