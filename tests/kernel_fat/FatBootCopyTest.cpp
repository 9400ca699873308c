// Where a FAT32 volume keeps the copy of its boot sector: the sector its
// backup field names (mkfs.fat -b), for reading, writing and labels alike;
// and a volume read from that copy while its boot sector is gone.
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/fs/fat/FatLayoutCheck.h"
#include "tests/kernel_fat/FatTestSupport.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/ImageFiles.h"

#include <cstring>
#include <fstream>

using namespace fattest;

namespace {

std::string SectorOf(const std::string& image, uint64_t sector)
{
    std::ifstream in(kvtest::NativePath(image), std::ios::binary);
    std::string bytes(512, '\0');
    in.seekg(static_cast<std::streamoff>(sector * 512));
    in.read(bytes.data(), 512);
    return bytes;
}

void PutLe16(const std::string& image, uint64_t offset, uint16_t value)
{
    std::fstream f(kvtest::NativePath(image), std::ios::binary | std::ios::in | std::ios::out);
    const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes, 2);
}

TEST(FatBootCopy, TheBackupFieldPlacesTheCopy)
{
    const std::string image = ScratchCopy("fat32b9.img");
    const std::string sector6 = SectorOf(image, 6);
    {
        MountedFat mounted(image, FsCode::Fat32);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetBootCopySector(), 9);
        uint8_t copy[512];
        ASSERT_EQ(d->ReadBootSector(false, copy), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(copy), 512), SectorOf(image, 9));
        copy[67] ^= 0xFF;
        ASSERT_EQ(d->WriteBootSector(false, copy, true), 0);
        EXPECT_EQ(SectorOf(image, 9), std::string(reinterpret_cast<char*>(copy), 512));
        EXPECT_EQ(SectorOf(image, 6), sector6);

        d->BeginWrite();
        EXPECT_TRUE(d->SetLabel(CKString(u"MOVED")));
        d->EndWrite();
    }
    EXPECT_EQ(SectorOf(image, 0).substr(71, 11), "MOVED      ");
    EXPECT_EQ(SectorOf(image, 9).substr(71, 11), "MOVED      ");
    EXPECT_EQ(SectorOf(image, 6), sector6);
}

// A field of 0 or 0xFFFF names no copy: the label goes to sector 0 alone.
// (A field naming a sector outside the reserved area is a damaged boot
// sector: the volume is not written, see FatRefusedWriteTest.)
TEST(FatBootCopy, AFieldOfNoneNamesNoCopy)
{
    for (const uint16_t field : {0, 0xFFFF}) {
        const std::string image = ScratchCopy("fat32b9.img");
        PutLe16(image, 50, field);
        const std::string sector6 = SectorOf(image, 6), sector9 = SectorOf(image, 9);
        {
            MountedFat mounted(image, FsCode::Fat32);
            CKDriveFAT* d = mounted.Drive();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->GetBootCopySector(), -1) << field;
            // The copy asked for is the primary; a label goes to sector 0 alone.
            uint8_t copy[512];
            ASSERT_EQ(d->ReadBootSector(false, copy), 0);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(copy), 512), SectorOf(image, 0));
            d->BeginWrite();
            EXPECT_TRUE(d->SetLabel(CKString(u"ALONE")));
            d->EndWrite();
        }
        EXPECT_EQ(SectorOf(image, 0).substr(71, 11), "ALONE      ");
        EXPECT_EQ(SectorOf(image, 6), sector6);
        EXPECT_EQ(SectorOf(image, 9), sector9);
    }
}

} // namespace

namespace {

// A FAT32 whose boot sector is zeroed is read from its copy at sector 6:
// the copy is what the volume is judged by, and what a write is refused
// for is that the boot sector is gone (nothing written, the user told so
// once). Once the boot sector is written back from the copy, the volume
// is written as usual, and fsck.fat and mtools read what was written.
TEST(FatBootCopy, ReadFromTheCopyWhileTheBootSectorIsGone)
{
    const std::string image = ScratchCopy("fat32.img");
    const std::string sector6 = SectorOf(image, 6);
    {
        std::fstream f(kvtest::NativePath(image), std::ios::binary | std::ios::in | std::ios::out);
        const std::string zeros(512, '\0');
        f.write(zeros.data(), 512);
    }
    const std::string gone = Bytes(image);
    const CKDateTime when = When();
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    {
        MountedFat mounted(image, FsCode::Fat32);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Tree(d, false).count("Dir1/big.bin"), 1u) << "read from the copy";
        EXPECT_EQ(d->GetBootCopySector(), 6);
        events.ClearCalls();
        d->BeginWrite();
        EXPECT_EQ(WriteNew(d, CKString(u"X:\\while gone.txt"), "gone\r\n", when), kDiskCorrupt);
        EXPECT_EQ(d->DeleteFile(CKString(u"X:\\readme.txt"), false), kDiskCorrupt);
        EXPECT_FALSE(d->SetLabel(CKString(u"GONE")));
        d->EndWrite();
        const std::vector<std::string> told = events.Lines("Message");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(kvtest::Utf8(fat::LayoutFaultText(fat::LayoutFault::BootSectorGoneCopyUsed))),
                  std::string::npos)
            << told[0];
        EXPECT_TRUE(Bytes(image) == gone);

        // The copy put back as the boot sector.
        uint8_t copy[512];
        ASSERT_EQ(d->ReadBootSector(false, copy), 0);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(copy), 512), sector6);
        ASSERT_EQ(d->WriteBootSector(true, copy, true), 0);
        d->BeginWrite();
        EXPECT_EQ(WriteNew(d, CKString(u"X:\\written after.txt"), "after\r\n", when), 0);
        EXPECT_EQ(d->DeleteFile(CKString(u"X:\\readme.txt"), false), 0);
        d->EndWrite();
    }
    EXPECT_EQ(SectorOf(image, 0), sector6);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << out;
    const std::map<std::string, sListed> listing = MdirListing(RunMdir(image));
    EXPECT_EQ(listing.count("written after.txt"), 1u);
    EXPECT_EQ(listing.count("while gone.txt"), 0u);
    EXPECT_EQ(listing.count("readme.txt"), 0u);
    EXPECT_EQ(listing.count("Dir1/big.bin"), 1u);
}

} // namespace
