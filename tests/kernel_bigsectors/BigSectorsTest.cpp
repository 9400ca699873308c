// Disks of 1024-, 2048- and 4096-byte sectors as the independent tools made
// them: the tables read in the disk's sector size, the volumes mounted,
// listed and read, the quick and full scans finding the volumes of a disk
// whose tables are gone, and writes judged by the tools' own checkers. The
// host build runs these under AddressSanitizer: a reader that takes a
// sector into a 512-byte buffer fails here.
#include "tests/kernel_bigsectors/BigSectorsSupport.h"

#include "kernel/api/CIDevice.h"
#include "kernel/api/CIDrive.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/scan/verify/FsVerify.h"
#include "tests/kernel_fat/FatTestSupport.h"
#include "tests/kernel_scan/ScanTestSupport.h"
#include "tests/support/DeviceTestSupport.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

using namespace bigsec;

namespace {

std::string Places(CKDevice* device, uint8_t filter)
{
    std::string s;
    for (uint32_t i = 0; CKPartition* p = device->GetPartition(i, filter); ++i)
        s += std::to_string(p->GetFirstSector()) + "+" + std::to_string(p->GetSize()) + "/" +
             std::to_string(p->GetFileSystem()) + " ";
    return s;
}

std::string Places(const std::vector<sPlace>& list)
{
    std::string s;
    for (const sPlace& p : list)
        s += std::to_string(p.first) + "+" + std::to_string(p.count) + "/" + std::to_string(p.code) + " ";
    return s;
}

} // namespace

// The tables as fdisk wrote them, in the disk's own sectors: the volumes
// where the tools put them, no free row over them, the disk signature read.
TEST(BigSectorTables, ReadInTheDisksSectorSize)
{
    for (const sDisk& d : Disks()) {
        SCOPED_TRACE(d.name);
        Disk disk(Fixture(std::string(d.name) + ".img"), d.bps);
        CKDevice* device = disk.Device();
        EXPECT_EQ(Places(Layout(d.name)), Places(device, PartFilter::Used));
        EXPECT_EQ(d.gpt, device->GetGptHeaderPosition() == 1);
        EXPECT_TRUE(device->IsInitialized());
        for (uint32_t i = 0; CKPartition* p = device->GetPartition(i, PartFilter::Free); ++i)
            for (const sPlace& v : Layout(d.name))
                EXPECT_TRUE(p->GetFirstSector() + p->GetSize() <= v.first || p->GetFirstSector() >= v.first + v.count)
                    << "free row " << p->GetFirstSector() << "+" << p->GetSize();
    }
}

// Each volume mounts with its own bytes per sector and holds what mtools
// and the ntfs-3g mount put there.
TEST(BigSectorVolumes, ListAndReadAsTheToolsWrote)
{
    for (const sDisk& d : Disks()) {
        Disk disk(Fixture(std::string(d.name) + ".img"), d.bps);
        for (const sPlace& v : Layout(d.name)) {
            SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(v.first));
            CKPartition* p = PartitionAt(disk.Device(), v.first);
            ASSERT_TRUE(p != nullptr) << Places(disk.Device(), PartFilter::All);
            ASSERT_TRUE(p->GetVolume() != nullptr);
            EXPECT_EQ(v.code, p->GetVolume()->GetFileSystem());
            EXPECT_EQ(d.bps, p->GetVolume()->GetBytesPerSector());
            // Sizes in bytes whatever unit the driver counts.
            const uint64_t size = p->GetVolume()->GetTotalSize();
            EXPECT_LE(size, static_cast<uint64_t>(v.count) * d.bps);
            // (NTFS ends on a whole 4 KiB cluster.)
            EXPECT_GE(size + 8192, static_cast<uint64_t>(v.count) * d.bps);
            ExpectHoldsWhatTheToolsWrote(p->GetVolume(), v.code, d.name);
        }
    }
}

// The facades hand out whole sectors of the disk and of its volumes, and
// a volume's boot sector as 512 bytes whatever its sector size; a volume's
// size in the disk's sectors (the FAT driver counts 512-byte units inside).
TEST(BigSectorVolumes, FacadeSectorsAndBootSectors)
{
    for (const sDisk& d : Disks()) {
        Disk disk(Fixture(std::string(d.name) + ".img"), d.bps);
        for (const sPlace& v : Layout(d.name)) {
            SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(v.first));
            CIDrive drive(PartitionAt(disk.Device(), v.first)->GetVolume());
            // (NTFS ends on a whole 4 KiB cluster, before the boot sector's copy.)
            EXPECT_LE(drive.GetTotalSectors(), static_cast<uint64_t>(v.count));
            EXPECT_GE(drive.GetTotalSectors(), static_cast<uint64_t>(v.count) - 8192 / d.bps);
        }
    }

    Disk disk(Fixture("gpt4k.img"), 4096);
    CIDevice device(disk.Device());
    tVECTOR<uint8_t> sector;
    ASSERT_EQ(0, device.ReadSector(1, sector));
    ASSERT_EQ(4096u, sector.GetCount());
    EXPECT_EQ(0, std::memcmp(sector.GetBlock(0), "EFI PART", 8));
    for (const sPlace& v : Layout("gpt4k")) {
        SCOPED_TRACE(v.first);
        CIDrive drive(PartitionAt(disk.Device(), v.first)->GetVolume());
        tVECTOR<uint8_t> boot;
        ASSERT_EQ(0, drive.ReadBootSector(true, boot));
        ASSERT_EQ(512u, boot.GetCount());
        EXPECT_EQ(0x55, *boot.GetAt(510));
        EXPECT_EQ(0xAA, *boot.GetAt(511));
        EXPECT_EQ(0x00, *boot.GetAt(11));
        EXPECT_EQ(0x10, *boot.GetAt(12)) << "4096 bytes per sector";
        tVECTOR<uint8_t> first;
        ASSERT_EQ(0, drive.ReadSector(0, first));
        EXPECT_EQ(0, std::memcmp(first.GetBlock(0), boot.GetBlock(0), 512));
    }
}

// The plausibility checks read the volumes in the disk's sectors.
TEST(BigSectorScans, VerifyScoresTheToolsVolumes)
{
    for (const sDisk& d : Disks()) {
        Disk disk(Fixture(std::string(d.name) + ".img"), d.bps);
        for (const sPlace& v : Layout(d.name)) {
            SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(v.first));
            uint32_t folders = 0, files = 0;
            uint64_t bytes = 0;
            if (v.code == FsCode::Ntfs) {
                const uint64_t mask =
                    VerifyNtfsVolume(false, *disk.Device(), v.first, v.count, false, folders, files, bytes);
                EXPECT_NE(0u, mask & 0x4) << "sector size";
                EXPECT_NE(0u, (mask >> 32) & 0x1) << "$MFT";
            } else {
                const uint64_t mask =
                    VerifyFatVolume(*disk.Device(), v.first, v.count, v.code, true, folders, files, bytes);
                EXPECT_NE(0u, mask & FatVerify::SectorSize);
                EXPECT_NE(0u, mask & FatVerify::FatSound);
                EXPECT_NE(0u, mask & FatVerify::EntriesValid);
                EXPECT_NE(0u, mask & FatVerify::ChainsConsistent);
                EXPECT_EQ(80u, files);
            }
        }
    }
}

// With both tables and their copies zeroed the quick and the full scan
// find the volumes where the tools made them, and the found volumes list
// and read what the tools wrote; nothing is written to the disk.
TEST(BigSectorScans, QuickAndFullScansFindTheVolumes)
{
    Disk disk(Fixture("wiped4k.img"), 4096, "readonly");
    EXPECT_EQ(0u, disk.Device()->GetPartitionCount(PartFilter::Used)) << Places(disk.Device(), PartFilter::All);
    for (const uint8_t mode : {1, 0}) {
        SCOPED_TRACE(mode == 1 ? "quick" : "full");
        scantest::ScanRun run(disk.Device());
        EXPECT_EQ(0, run.Run(mode) & ScanResult::Stop);
        const std::vector<scantest::sVolume> found = run.Found();
        for (const sPlace& v : Layout("wiped4k")) {
            uint32_t index = 0;
            while (index < found.size() && !(found[index].first == v.first && found[index].code == v.code))
                ++index;
            ASSERT_LT(index, found.size()) << v.first << " in " << scantest::ToString(found);
            EXPECT_LE(found[index].count, v.count);
            EXPECT_GE(found[index].count, v.count - 1);
            CKDrive* drive = run.Engine().GetFoundPartition(index);
            ASSERT_TRUE(drive != nullptr);
            // What the device view places and checks the restore by (NTFS
            // leaves the last sector to its boot sector's copy).
            EXPECT_LE(CIDrive(drive).GetTotalSectors(), static_cast<uint64_t>(found[index].count));
            EXPECT_GE(CIDrive(drive).GetTotalSectors() + 1, static_cast<uint64_t>(found[index].count));
            if (v.code == FsCode::Ntfs)
                drive->Scan(2);
            ExpectHoldsWhatTheToolsWrote(drive, v.code, "wiped4k");
        }
    }
}

// A sector size the transfer does not take: nothing is read into a buffer
// of another size, the disk shows no rows (no free row over a table that
// may be sound) and every table write is refused.
TEST(BigSectorRefusal, SectorSizeTheTransferDoesNotTake)
{
    kvtest::MemoryDevice device(4096, 520);
    device.Put(0, 510, std::string("\x55\xAA", 2));
    device.ReadPartitionTable(0, 0);
    EXPECT_TRUE(device.reads.empty());
    EXPECT_EQ(0u, device.GetPartitionCount(PartFilter::All));
    EXPECT_EQ(PartResult::NotSupported, device.InitializeDisk(true, true, true, -1, nullptr, false));
    EXPECT_EQ(PartResult::NotSupported, device.CreatePartition(64, 1000, FsCode::Fat16, 6, true, false, 255));
    EXPECT_TRUE(device.reads.empty());
    // The enumeration lists such a disk without sectors: no whole-device
    // row stands in for a table either.
    kvtest::MemoryDevice listed(0, 520);
    listed.ReadPartitionTable(0, 0);
    EXPECT_EQ(0u, listed.GetPartitionCount(PartFilter::All));
    EXPECT_TRUE(listed.reads.empty());
}
