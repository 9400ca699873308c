// The FAT volume as the rest of the kernel uses it: recovering a folder
// tree from one FAT volume onto another through the kernel file layer's
// paths, the fresh boot sector of the partition editors, and the sizes the
// volume can take.
#include "FatTestSupport.h"

#include "kernel/volumes/CKDrives.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/FatFormat.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace fattest;

// Two images as disks 0 and 1, each one volume, both in the kernel's
// drive list.
class TwoVolumes {
public:
    // Works from the bottom up: the device map, the drive information collected from it, the drive
    // list, then for each image a device and one partition object from sector 0 to the image's
    // end. A map that does not load is reported but does not end the constructor.
    TwoVolumes(const std::string& source, uint8_t sourceCode, const std::string& target, uint8_t targetCode)
    {
        Platform().Reset();
        EXPECT_TRUE(DeviceMap::LoadText("disk 0 " + source + "\ndisk 1 " + target + "\n",
                                        kvtest::NativePathU16(Fixture("")).c_str()))
            << DeviceMap::LastError();
        Platform().CollectDriveInformation(true);
        // Set before the first partition exists and cleared after the last is gone, so the
        // kernel's list pointer stays good for as long as a volume may use it.
        SetKernelDrives(&m_drives);
        for (int i = 0; i < 2; ++i) {
            const std::string& image = i == 0 ? source : target;
            sDeviceInformation info;
            // Fixed disks are numbered from 128 (0x80) as the BIOS does: 128 for disk 0 of the
            // map, 129 for disk 1.
            info.deviceId = static_cast<uint8_t>(128 + i);
            info.kind = kKindFixedDisk;
            info.bytesPerSector = 512;
            info.totalSectors = static_cast<int64_t>(Bytes(image).size() / 512);
            m_devices[i].reset(new CKDevice(info));
            const uint8_t code = i == 0 ? sourceCode : targetCode;
            // The last number is the MBR partition type, 0x0C for FAT32 with LBA; every other code
            // gets 0x06, the FAT16 type.
            m_partitions[i].reset(new CKPartition(m_devices[i].get(), 0, 0, 0, info.totalSectors, code,
                                                  code == FsCode::Fat32 ? 0x0C : 0x06, nullptr));
        }
    }
    ~TwoVolumes()
    {
        // The partitions hold plain pointers to the devices, so they go first. m_drives itself is
        // destroyed only after this body, when the kernel no longer points to it.
        for (auto& p : m_partitions)
            p.reset();
        for (auto& d : m_devices)
            d.reset();
        SetKernelDrives(nullptr);
        DeviceMap::Unload();
        Platform().Reset();
    }
    // Index 0 is the source, 1 the target. The result may be null when nothing mounted, so callers
    // check it first.
    CKDrive* Drive(int i) const { return m_partitions[i]->GetVolume(); }

private:
    CKDrives m_drives;
    std::unique_ptr<CKDevice> m_devices[2];
    std::unique_ptr<CKPartition> m_partitions[2];
};

TEST(FatVolumeUse, RecoverFolderTreeOntoAnotherFatVolume)
{
    const std::string source = ScratchCopy("fat16.img");
    const std::string target = BlankImage("target.img", 80000);
    {
        // The block ends this mapping before TwoVolumes resets the platform and loads a map of its
        // own.
        MappedDisk disk(target);
        // FAT32 needs at least 65525 clusters; 80000 sectors hold that many at one sector per
        // cluster.
        ASSERT_EQ(FormatFat(disk.Device(), 0, 80000, 0, FsCode::Fat32, 0, CKString(u"TARGET"), true), 0);
    }
    {
        TwoVolumes v(source, FsCode::Fat16, target, FsCode::Fat32);
        ASSERT_NE(v.Drive(0), nullptr);
        ASSERT_NE(v.Drive(1), nullptr);
        v.Drive(0)->Scan(1); // deleted files too
        CKEntry* dir1 = FindEntryOnDrive(v.Drive(0), CKString(u"Dir1"), false);
        ASSERT_NE(dir1, nullptr);
        CKString folder = v.Drive(1)->GetName();
        folder += u"\\Recovered Dir1";
        EXPECT_EQ(dir1->Recover(-1, folder, false, false), 0) << kvtest::Utf8(folder);
        CKEntry* deleted = FindEntryOnDrive(v.Drive(0), CKString(u"deleted file.bin"), true);
        ASSERT_NE(deleted, nullptr);
        // The destination lies in the folder the first recovery creates, so this one runs second.
        CKString file = v.Drive(1)->GetName();
        file += u"\\Recovered Dir1\\deleted file.bin";
        EXPECT_EQ(deleted->Recover(-1, file, false, false), 0);
    }
    std::string out;
    // With -n fsck.fat only reads; 0 means it found nothing to repair. The volumes are closed by
    // now, so it sees the finished image.
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(target), &out), 0) << out;
    const std::map<std::string, sListed> listing = MdirListing(RunMdir(target));
    ASSERT_EQ(listing.count("Recovered Dir1/big.bin"), 1u);
    ASSERT_EQ(listing.count("Recovered Dir1/Sub2/Deep3/deep.bin"), 1u);
    ASSERT_EQ(listing.count("Recovered Dir1/deleted file.bin"), 1u);
    // The source's own date has to arrive, not the day of the recovery.
    EXPECT_EQ(listing.at("Recovered Dir1/big.bin").date, "2020-02-29");
    MountedFat mounted(target, FsCode::Fat32);
    const std::map<std::string, sListed> ours = Tree(mounted.Drive(), false);
    EXPECT_TRUE(ReadAll(ours.at("Recovered Dir1/big.bin").entry) == FixtureData("fat16", "Dir1/big.bin"));
    EXPECT_TRUE(ReadAll(ours.at("Recovered Dir1/Sub2/Deep3/deep.bin").entry) ==
                FixtureData("fat16", "Dir1/Sub2/Deep3/deep.bin"));
    // FixtureData holds what mtools copied out by path, so the deleted file is compared with bytes
    // saved separately.
    EXPECT_TRUE(ReadAll(ours.at("Recovered Dir1/deleted file.bin").entry) == Bytes(Fixture("fat16.deleted.bin")));
}

TEST(FatVolumeUse, RecoveryOntoAnOverlappingVolumeIsRefused)
{
    // The volume, and beside it a second volume over the same sectors (a
    // found partition): writing to one overwrites what the other holds.
    const std::string image = ScratchCopy("fat16.img");
    const std::string before = Bytes(image);
    {
        MappedDisk disk(image);
        CKDrives drives;
        SetKernelDrives(&drives);
        const int64_t sectors = disk.Device()->GetTotalSectors();
        std::unique_ptr<CKPartition> real(new CKPartition(disk.Device(), 0, 0, 0, sectors, FsCode::Fat16, 0x06, nullptr));
        std::unique_ptr<CKPartition> found(
            new CKPartition(disk.Device(), 0, 0, 0, sectors, FsCode::Fat16, 0x06, nullptr));
        ASSERT_NE(real->GetVolume(), nullptr);
        ASSERT_NE(found->GetVolume(), nullptr);
        // Two separate volume objects, so the refusal has to come from the shared sectors and not
        // from source and target being the same object.
        ASSERT_NE(real->GetVolume(), found->GetVolume());
        real->GetVolume()->Scan(1);
        CKEntry* dir1 = FindEntryOnDrive(real->GetVolume(), CKString(u"Dir1"), false);
        CKEntry* deleted = FindEntryOnDrive(real->GetVolume(), CKString(u"deleted file.bin"), true);
        ASSERT_NE(dir1, nullptr);
        ASSERT_NE(deleted, nullptr);
        const CKString target = found->GetVolume()->GetName() + u"\\copy";
        EXPECT_EQ(dir1->Recover(-1, target, false, false), 1) << kvtest::Utf8(target);
        EXPECT_EQ(deleted->Recover(-1, target, false, false), 1);
        // Both partitions go while the list and the disk they use still exist.
        real.reset();
        found.reset();
        SetKernelDrives(nullptr);
    }
    // Compared after everything is closed, so a write made during teardown would show too.
    EXPECT_TRUE(Bytes(image) == before);
}

TEST(FatVolumeUse, FreshBootSectorDescribesTheSameVolume)
{
    for (const auto& [name, code] : {std::pair<const char*, uint8_t>{"fat12", FsCode::Fat12},
                                     {"fat16", FsCode::Fat16},
                                     {"fat32", FsCode::Fat32}}) {
        const std::string image = ScratchCopy(std::string(name) + ".img");
        const std::string listing = RunMdir(image);
        tVECTOR<uint8_t> sector;
        // Neither expected answer (0 or 6), so the check below fails unless the call sets it.
        uint64_t copy = 99;
        {
            MountedFat mounted(image, code);
            ASSERT_TRUE(mounted.Drive()->BuildBootSector(sector, copy));
        }
        ASSERT_EQ(sector.GetCount(), 512u);
        // FAT32 keeps a backup boot sector at sector 6; 0 stands for no copy.
        EXPECT_EQ(copy, code == FsCode::Fat32 ? 6u : 0u);
        std::string bytes(512, '\0');
        for (uint32_t i = 0; i < 512; ++i)
            bytes[i] = static_cast<char>(*sector.GetAt(i));
        EXPECT_EQ(bytes.substr(3, 8), "Zymfax  ");
        EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xEB);
        // A short jump counts from its own end at byte 2: 0x58 lands on byte 90, 0x3C on byte 62,
        // just past the FAT32 and the FAT12/16 header fields.
        EXPECT_EQ(static_cast<uint8_t>(bytes[1]), code == FsCode::Fat32 ? 0x58 : 0x3C);
        // It replaces the tool's boot sector (and the copy): the volume reads
        // the same to fsck.fat and mtools.
        FILE* f = std::fopen(kvtest::NativePath(image).c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, 512, f);
        if (code == FsCode::Fat32) {
            std::fseek(f, 6 * 512, SEEK_SET);
            std::fwrite(bytes.data(), 1, 512, f);
        }
        std::fclose(f);
        std::string out;
        EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << name << out;
        // The offset found in the old listing cuts both, so the volume lines above the first
        // "Directory" are not compared but must keep their length.
        EXPECT_EQ(RunMdir(image).substr(listing.find("Directory")), listing.substr(listing.find("Directory")))
            << name;
    }
    // A label the boot sector cannot carry as it is gives NO NAME.
    const std::string image = ScratchCopy("fat16.img");
    MountedFat mounted(image, FsCode::Fat16);
    CKDriveFAT* d = mounted.Drive();
    d->BeginWrite();
    ASSERT_TRUE(d->SetLabel(CKString(u"DATA")));
    d->EndWrite();
    tVECTOR<uint8_t> sector;
    uint64_t copy = 0;
    ASSERT_TRUE(d->BuildBootSector(sector, copy));
    // The label field at byte 43 is 11 bytes padded with blanks, and the 8-byte type name follows
    // at 54: 19 bytes in all.
    EXPECT_EQ(std::memcmp(sector.GetAt(43), "DATA       FAT16   ", 19), 0);
}

TEST(FatVolumeUse, MinimumAndMaximumSizes)
{
    for (const auto& [name, code] : {std::pair<const char*, uint8_t>{"fat12", FsCode::Fat12},
                                     {"fat16", FsCode::Fat16},
                                     {"fat32", FsCode::Fat32}}) {
        // Only sizes are asked for, so the fixture is mounted directly, without a scratch copy.
        MountedFat mounted(Fixture(std::string(name) + ".img"), code);
        CKDriveFAT* d = mounted.Drive();
        const uint64_t used = d->GetUsedSpace();
        const uint64_t minimum = d->GetMinimumSize(true);
        // The minimum may fall at most 64 KiB below the space that is not free.
        EXPECT_GE(minimum, d->GetTotalSize() - d->GetFreeSpace() - 64 * 1024) << name;
        EXPECT_GT(minimum, used / 2) << name;
        // Each limit is one sector short of a power of two: 8191 sectors (4 MiB), 4194303 (2 GiB)
        // and 4294967295 (2 TiB), the last being the largest 32-bit sector count.
        EXPECT_EQ(d->GetMaximumSize(false),
                  code == FsCode::Fat12 ? 0x3FFE00ull : (code == FsCode::Fat16 ? 0x7FFFFE00ull : 0x1FFFFFFFE00ull));
        if (code == FsCode::Fat16) {
            // 8400 sectors are 4300800 bytes, just above the FAT12 maximum of 4193792.
            EXPECT_GE(minimum, 8400u * 512) << "FAT16 is never smaller";
        }
        if (code == FsCode::Fat32) {
            // 66600 sectors leave room for the 65525 clusters FAT32 needs, at one sector each,
            // with some over for the FATs.
            EXPECT_GE(minimum, 66600u * 512);
        }
    }
}

} // namespace
