// Partitioning backups of disks of 1024-, 2048- and 4096-byte sectors: the
// records hold whole sectors of the disk's size, restoring them over zeroed
// copies gives the disk back byte for byte, a backup of a wiped disk undoes
// its initialisation, and a damaged or foreign file writes nothing.
#include "tests/kernel_bigsectors/BigSectorsSupport.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

using namespace bigsec;

namespace {

constexpr size_t kHeader = 164;

void WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(kvtest::NativePath(path).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The LBAs of the records of a file of bps-byte sectors, in file order.
std::vector<int64_t> Lbas(const std::string& file, uint32_t bps)
{
    std::vector<int64_t> out;
    for (size_t at = kHeader; at + 8 + bps <= file.size(); at += 8 + bps)
        out.push_back(static_cast<int64_t>(le::Load64(file.data() + at)));
    return out;
}

std::string SectorOf(const std::string& image, int64_t lba, uint32_t bps)
{
    std::ifstream f(kvtest::NativePath(image), std::ios::binary);
    std::string out(bps, '\0');
    f.seekg(static_cast<std::streamoff>(lba) * bps);
    f.read(&out[0], bps);
    out.resize(static_cast<size_t>(f.gcount()));
    return out;
}

// The sectors of disk 0 written since the map's calls were cleared.
std::set<int64_t> WrittenSectors(uint32_t bps)
{
    std::set<int64_t> out;
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        if (c.function == "WriteFile" && c.target == "disk0" && c.length > 0)
            for (uint64_t at = c.offset / bps; at <= (c.offset + c.length - 1) / bps; ++at)
                out.insert(static_cast<int64_t>(at));
    return out;
}

// The sectors that differ between the image and what the tools made,
// among those given (reading whole images of hundreds of MiB is slow).
std::vector<int64_t> Differing(const std::string& image, const std::string& made, const std::set<int64_t>& sectors,
                               uint32_t bps)
{
    std::vector<int64_t> out;
    for (int64_t lba : sectors)
        if (SectorOf(image, lba, bps) != SectorOf(made, lba, bps))
            out.push_back(lba);
    return out;
}

} // namespace

TEST(BigSectorBackup, RecordsOfTheDisksSectorsGiveTheTableBack)
{
    for (const sDisk& d : Disks()) {
        SCOPED_TRACE(d.name);
        const std::string image = ScratchCopy(std::string(d.name) + ".img", "backup.img");
        const std::string file = kvtest::ScratchDir("kernel_bigsectors_backup_file") + "/" + d.name + ".mbr";
        int64_t total = 0;
        {
            Disk disk(image, d.bps);
            total = disk.Device()->GetTotalSectors();
            ASSERT_EQ(1u, disk.Device()->BackupPartitionTable(kvtest::ProgramPath(file)));
        }
        const std::string bytes = kvtest::ReadFileBytes(file);
        ASSERT_GE(bytes.size(), kHeader);
        EXPECT_EQ(0x24081957u, le::Load32(bytes.data()));
        EXPECT_EQ(d.bps, le::Load32(bytes.data() + 148));
        EXPECT_EQ(static_cast<uint64_t>(total), le::Load64(bytes.data() + 156));
        EXPECT_EQ(0u, (bytes.size() - kHeader) % (8 + d.bps));
        const std::vector<int64_t> lbas = Lbas(bytes, d.bps);
        // The table, each volume's boot sector and its copy; on GPT both
        // headers.
        std::vector<int64_t> wanted = {0};
        for (const sPlace& v : Layout(d.name))
            wanted.push_back(v.first);
        if (d.gpt)
            wanted.insert(wanted.end(), {1, total - 1});
        for (int64_t lba : wanted)
            EXPECT_NE(lbas.end(), std::find(lbas.begin(), lbas.end(), lba)) << lba;
        for (size_t i = 0; i < lbas.size(); ++i)
            EXPECT_TRUE(bytes.substr(kHeader + i * (8 + d.bps) + 8, d.bps) == SectorOf(image, lbas[i], d.bps))
                << lbas[i];

        // Every saved sector zeroed, then written back from the file.
        std::string script;
        for (int64_t lba : lbas)
            script += "dd if=/dev/zero of=" + kvtest::ShellQuote(image) + " bs=" + std::to_string(d.bps) +
                      " seek=" + std::to_string(lba) + " count=1 conv=notrunc status=none\n";
        ASSERT_EQ(0, kvtest::RunTool(script));
        const std::set<int64_t> saved(lbas.begin(), lbas.end());
        const std::string made = Fixture(std::string(d.name) + ".img");
        ASSERT_FALSE(Differing(image, made, saved, d.bps).empty());
        {
            Disk disk(image, d.bps);
            DeviceMap::ClearCalls();
            EXPECT_EQ(1u, disk.Device()->RestorePartitionTable(kvtest::ProgramPath(file)));
            // Only the saved sectors are written: with them as they were,
            // the disk is byte for byte what the tools made.
            for (int64_t lba : WrittenSectors(d.bps))
                EXPECT_EQ(1u, saved.count(lba)) << lba;
            EXPECT_EQ(Layout(d.name).size(), disk.Device()->GetPartitionCount(PartFilter::Used));
        }
        EXPECT_EQ(std::vector<int64_t>{}, Differing(image, made, saved, d.bps));
    }
}

// The backup taken before a wiped disk is initialised takes the disk back
// to how it was.
TEST(BigSectorBackup, BackupOfAWipedDiskUndoesItsInitialisation)
{
    const std::string image = ScratchCopy("wiped4k.img", "backup-wiped.img");
    const std::string file = kvtest::ScratchDir("kernel_bigsectors_backup_wiped") + "/wiped.mbr";
    std::set<int64_t> initialised;
    {
        Disk disk(image, 4096);
        ASSERT_EQ(1u, disk.Device()->BackupPartitionTable(kvtest::ProgramPath(file)));
        EXPECT_EQ(std::vector<int64_t>{0}, Lbas(kvtest::ReadFileBytes(file), 4096));
        DeviceMap::ClearCalls();
        ASSERT_EQ(PartResult::Done, disk.Device()->InitializeDisk(true, true, true, -1, nullptr, false));
        initialised = WrittenSectors(4096);
    }
    ASSERT_FALSE(Differing(image, Fixture("wiped4k.img"), initialised, 4096).empty());
    {
        Disk disk(image, 4096);
        DeviceMap::ClearCalls();
        EXPECT_EQ(1u, disk.Device()->RestorePartitionTable(kvtest::ProgramPath(file)));
        EXPECT_EQ(std::set<int64_t>{0}, WrittenSectors(4096));
    }
    EXPECT_EQ(std::vector<int64_t>{}, Differing(image, Fixture("wiped4k.img"), initialised, 4096));
}

// A file whose header does not describe this disk, or whose records are
// not whole sectors of it, is refused before anything is written.
TEST(BigSectorBackup, ForeignAndDamagedFilesWriteNothing)
{
    const std::string image = ScratchCopy("gpt4k.img", "backup-damaged.img");
    const std::string file = kvtest::ScratchDir("kernel_bigsectors_backup_damaged") + "/good.mbr";
    const std::string damaged = kvtest::ScratchDir("kernel_bigsectors_backup_damaged") + "/bad.mbr";
    Disk disk(image, 4096);
    CKDevice* device = disk.Device();
    ASSERT_EQ(1u, device->BackupPartitionTable(kvtest::ProgramPath(file)));
    const std::string good = kvtest::ReadFileBytes(file);
    const uint64_t total = static_cast<uint64_t>(device->GetTotalSectors());
    const auto with32 = [](std::string s, size_t at, uint32_t v) { le::Store32(&s[at], v); return s; };
    const auto with64 = [](std::string s, size_t at, uint64_t v) { le::Store64(&s[at], v); return s; };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut in the last record", good.substr(0, good.size() - 1)},
        {"cut in the header", good.substr(0, kHeader - 1)},
        {"a 512-byte record more", good + std::string(8 + 512, '\0')},
        {"512 bytes per sector", with32(good, 148, 512)},
        {"512-byte sectors of the same disk", with64(with32(good, 148, 512), 156, total * 8)},
        {"8192 bytes per sector", with32(good, 148, 8192)},
        {"no bytes per sector", with32(good, 148, 0)},
        {"a record past the disk's end", with64(good, kHeader + 8 + 4096, total)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(damaged, c.bytes);
        DeviceMap::ClearCalls();
        EXPECT_EQ(0u, device->RestorePartitionTable(kvtest::ProgramPath(damaged)));
        EXPECT_EQ(std::set<int64_t>{}, WrittenSectors(4096));
    }
    // The sound file is taken, and its writes are seen.
    DeviceMap::ClearCalls();
    EXPECT_EQ(1u, device->RestorePartitionTable(kvtest::ProgramPath(file)));
    EXPECT_EQ(Lbas(good, 4096).size(), WrittenSectors(4096).size());
}
