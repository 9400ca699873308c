// Where a FAT32 volume keeps the copy of its boot sector: the sector its
// backup field names (mkfs.fat -b), for reading, writing and labels alike.
#include "kernel/base/FileSystemCodes.h"
#include "tests/kernel_fat/FatTestSupport.h"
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
