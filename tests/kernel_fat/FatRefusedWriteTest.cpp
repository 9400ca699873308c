// Writes a FAT volume must not make: on a volume whose boot sector puts
// its FAT over itself (0 reserved sectors) every change is refused and the
// image stays byte for byte as it was, while what can be read still reads;
// a write that fails on the disk (a disk that ends inside the volume)
// leaves the file as long as it was, with the clusters it had, as fsck.fat
// and mtools see it.
#include "FatTestSupport.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/FileSystemCodes.h"
#include "tests/support/FakeEvents.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using namespace fattest;

// Bytes 14-15 of the boot sector, and of its FAT32 copy at sector 6: the
// reserved-sector count.
void SetReservedSectors(const std::string& image, uint8_t code, uint16_t count)
{
    char bytes[16];
    std::snprintf(bytes, sizeof(bytes), "\\%03o\\%03o", count & 0xFF, count >> 8);
    for (const uint32_t at : {14u, 6 * 512u + 14u}) {
        if (at != 14 && code != FsCode::Fat32)
            break;
        ASSERT_EQ(kvtest::RunTool(std::string("printf '") + bytes + "' | dd of=" + Quote(image) + " bs=1 seek=" +
                                  std::to_string(at) + " conv=notrunc status=none"),
                  0);
    }
}

// A FAT16 volume laid out with no reserved sector at all: made by mkfs.fat
// with one (-a: not aligned, which would add more), its first sector dropped and the boot sector put over the first
// FAT sector (reserved count 0, one sector fewer in all). KEEP.TXT lies past
// the clusters that FAT sector names, so its chain reads as it was.
std::string ZeroReservedFat16(const std::string& keep)
{
    const std::string dir = kvtest::ScratchDir("fat-zero-reserved");
    const std::string made = dir + "/made.img", image = dir + "/zero16.img";
    std::string out;
    EXPECT_EQ(kvtest::RunTool("export MTOOLS_SKIP_CHECK=1; cd " + Quote(dir) +
                                  " && mkfs.fat -a -C -F 16 -R 1 -s 4 -n ZERORES made.img 16384 >/dev/null"
                                  " && head -c 614400 /dev/zero > filler && printf '%s' " +
                                  Quote(keep) +
                                  " > keep && mcopy -i made.img filler ::FILLER.BIN && mcopy -i made.img keep ::KEEP.TXT"
                                  " && mdel -i made.img ::FILLER.BIN"
                                  " && dd if=made.img of=zero16.img bs=512 skip=1 status=none"
                                  " && dd if=made.img of=zero16.img bs=512 count=1 conv=notrunc status=none"
                                  " && printf '\\000\\000' | dd of=zero16.img bs=1 seek=14 conv=notrunc status=none"
                                  " && printf '\\377\\177' | dd of=zero16.img bs=1 seek=19 conv=notrunc status=none",
                              &out),
              0)
        << out;
    return image;
}

struct sRefusedCase {
    const char* name;
    uint8_t code;
    bool shifted; // a real layout without reserved sectors (else a patched fixture)
};

class FatBootOverlap : public ::testing::TestWithParam<sRefusedCase> {};

INSTANTIATE_TEST_SUITE_P(Volumes, FatBootOverlap,
                         ::testing::Values(sRefusedCase{"zero16", FsCode::Fat16, true},
                                           sRefusedCase{"fat12", FsCode::Fat12, false},
                                           sRefusedCase{"fat32", FsCode::Fat32, false}),
                         [](const ::testing::TestParamInfo<sRefusedCase>& i) { return std::string(i.param.name); });

// Every change through the path interface answers 5 (as a write-protected
// disk does), the user is told once that sector 0 would be written over,
// and the image is the same byte for byte afterwards. The volume mounts
// and reads what its layout gives.
TEST_P(FatBootOverlap, ZeroReservedSectorsRefuseEveryChange)
{
    const sRefusedCase c = GetParam();
    const std::string keep = "kept as it was\r\n";
    std::string image;
    if (c.shifted) {
        image = ZeroReservedFat16(keep);
    } else {
        image = ScratchCopy(std::string(c.name) + ".img");
        SetReservedSectors(image, c.code, 0);
    }
    const std::string before = Bytes(image);
    const CKDateTime when = When();
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    {
        MountedFat mounted(image, c.code);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Geometry().reservedSectors, 0u);
        const std::map<std::string, sListed> tree = Tree(d, false);
        if (c.shifted) {
            ASSERT_EQ(tree.count("KEEP.TXT"), 1u);
            uint16_t error = 0;
            EXPECT_EQ(ReadAll(tree.at("KEEP.TXT").entry, &error), keep);
            EXPECT_EQ(error, 0);
        }
        events.ClearCalls();
        d->BeginWrite();
        EXPECT_EQ(d->CreateFile(CKString(u"X:\\NEW.TXT"), 0, 0x20, when, when, when), kAccessDenied);
        EXPECT_EQ(d->CreateFile(CKString(u"X:\\sized file.bin"), 70000, 0x20, when, when, when), kAccessDenied);
        EXPECT_EQ(d->CreateFile(CKString(u"X:\\New Folder"), 0, 0x10, when, when, when), kAccessDenied);
        KDriveFileHandle h = nullptr;
        EXPECT_EQ(d->OpenFile(CKString(u"X:\\KEEP.TXT"), h), kAccessDenied);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(d->DeleteFile(CKString(u"X:\\KEEP.TXT"), false), kAccessDenied);
        EXPECT_FALSE(d->SetLabel(CKString(u"CHANGED")));
        d->EndWrite();
        if (c.shifted) {
            EXPECT_TRUE(d->FileExists(CKString(u"X:\\KEEP.TXT"), false));
        }
        const std::vector<std::string> told = events.Lines("Message");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("writing sector 0 on"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("access is denied"), std::string::npos) << told[0];
    }
    std::string out;
    const std::string copy = image + ".before";
    {
        std::ofstream f(copy, std::ios::binary);
        f.write(before.data(), static_cast<std::streamsize>(before.size()));
    }
    EXPECT_EQ(kvtest::RunTool("cmp " + Quote(copy) + " " + Quote(image), &out), 0) << out;

    // The same volume with its reserved sector given back is written as usual.
    if (!c.shifted) {
        SetReservedSectors(image, c.code, c.code == FsCode::Fat32 ? 32 : 1);
        {
            MountedFat mounted(image, c.code);
            CKDriveFAT* d = mounted.Drive();
            ASSERT_NE(d, nullptr);
            d->BeginWrite();
            EXPECT_EQ(WriteNew(d, CKString(u"X:\\Dir1\\NEW.TXT"), "new\r\n", when), 0);
            d->EndWrite();
        }
        EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << out;
        EXPECT_EQ(MdirListing(RunMdir(image)).count("Dir1/NEW.TXT"), 1u);
    }
}

struct sCutCase {
    const char* image;
    uint8_t code;
};

class FatFailedWrite : public ::testing::TestWithParam<sCutCase> {};

INSTANTIATE_TEST_SUITE_P(Volumes, FatFailedWrite,
                         ::testing::Values(sCutCase{"fat16", FsCode::Fat16}, sCutCase{"fat32", FsCode::Fat32}),
                         [](const ::testing::TestParamInfo<sCutCase>& i) { return std::string(i.param.image); });

// The disk ends halfway through the volume (the map's size): a write that
// grows a file past that end fails with the device's error, and the file
// keeps its size, its content and its clusters; the volume's free space is
// what it was, and fsck.fat finds nothing to mend.
TEST_P(FatFailedWrite, WritePastTheDisksEndLeavesTheFileAsItWas)
{
    const sCutCase c = GetParam();
    const std::string image = ScratchCopy(std::string(c.image) + ".img");
    const uint64_t volumeBytes = Bytes(image).size();
    const std::string readme = FixtureData(c.image, "readme.txt");
    const CKDateTime when = When();
    {
        MountedFat mounted(image, c.code, "size=" + std::to_string(volumeBytes / 2));
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        ASSERT_EQ(WriteNew(d, CKString(u"X:\\small.txt"), "written before\r\n", when), 0);
        const uint64_t freeBefore = d->GetFreeSpace();
        // More than the disk's half of the volume holds, in one write.
        const std::string big(static_cast<size_t>(volumeBytes / 2 + volumeBytes / 8), 'b');
        struct sTarget {
            const char16_t* path;
            uint64_t size;
            std::string content;
        };
        const sTarget targets[] = {
            {u"X:\\small.txt", 16, "written before\r\n"},
            {u"X:\\readme.txt", readme.size(), readme},
            {u"X:\\empty.txt", 0, ""},
        };
        for (const sTarget& t : targets) {
            SCOPED_TRACE(kvtest::Utf8(t.path));
            KDriveFileHandle h = nullptr;
            ASSERT_EQ(d->OpenFile(CKString(t.path), h), 0);
            ASSERT_EQ(d->SetFilePointer(h, t.size), 0);
            const uint16_t e = d->WriteFile(h, static_cast<uint32_t>(big.size()), big.data());
            EXPECT_NE(e, 0);
            EXPECT_NE(e, kDiskFull) << "the volume has room: the disk fails";
            uint64_t size = 1;
            EXPECT_EQ(d->GetFileSize(h, size), 0);
            EXPECT_EQ(size, t.size);
            EXPECT_EQ(d->GetFreeSpace(), freeBefore);
            std::string read(t.content.size(), '\0');
            ASSERT_EQ(d->SetFilePointer(h, 0), 0);
            if (!read.empty()) {
                EXPECT_EQ(d->ReadFile(h, static_cast<uint32_t>(read.size()), &read[0]), 0);
            }
            EXPECT_EQ(read, t.content);
            EXPECT_EQ(d->CloseFile(h), 0);
        }
        d->EndWrite();
    }
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << out;
    const std::map<std::string, sListed> listing = MdirListing(RunMdir(image));
    ASSERT_EQ(listing.count("small.txt"), 1u);
    EXPECT_EQ(listing.at("small.txt").size, 16u);
    EXPECT_EQ(listing.at("readme.txt").size, readme.size());
    EXPECT_EQ(listing.at("empty.txt").size, 0u);
    std::string typed;
    EXPECT_EQ(kvtest::RunTool("export MTOOLS_SKIP_CHECK=1; mtype -i " + Quote(image) + " ::/small.txt && mtype -i " +
                                  Quote(image) + " ::/readme.txt",
                              &typed),
              0);
    EXPECT_EQ(typed, "written before\r\n" + readme);
}

} // namespace
