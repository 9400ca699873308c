// The boot sector's copy compared where each file system keeps it, in the
// volume's own sectors: FAT32 the backup its field names, NTFS the volume's
// last sector, FAT12/16 none. Sound volumes in GPT entries (whose type names
// no file system) and on disks of large sectors give no message; a copy the
// tools' volume no longer matches still does.
#include "tests/kernel_bigsectors/BigSectorsSupport.h"

#include "kernel/base/Events.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/SizeText.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace bigsec;

namespace {

void Poke(const std::string& path, uint64_t offset, const std::string& bytes)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.good()) << path;
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good());
}

std::string Differ(CKDevice* device, int64_t first, int64_t sectors, uint32_t bps, const char* primary,
                   const char* copy)
{
    return "Device " + kvtest::Utf8(device->GetSystemName()) + ", partition " +
           kvtest::Utf8(GetSizeText(static_cast<uint64_t>(sectors) * bps)) + " starting from sector " +
           std::to_string(first) +
           ": Primary Boot Sector and its Copy differ. File system: in the Partition Table - NTFS, in the Primary "
           "Boot Sector - " +
           primary + ", in the Copy of Boot Sector - " + copy + ".";
}

} // namespace

// Every disk the tools made, GPT and MBR, of 512- to 4096-byte sectors, and
// FAT16 and NTFS of 4096-byte sectors in basic data entries of a disk of
// 512-byte sectors: the volumes mount with no message and no question.
TEST(BigSectorBootCopies, SoundVolumesGiveNoMessage)
{
    std::vector<sDisk> disks = Disks();
    disks.push_back({"gpt512", 512, true});
    for (const sDisk& d : disks) {
        SCOPED_TRACE(d.name);
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scope(&events);
        Disk disk(Fixture(std::string(d.name) + ".img"), d.bps);
        for (const sPlace& v : Layout(d.name)) {
            SCOPED_TRACE(v.first);
            CKPartition* p = PartitionAt(disk.Device(), v.first);
            ASSERT_TRUE(p != nullptr);
            ASSERT_TRUE(p->GetVolume() != nullptr);
            EXPECT_EQ(v.code, p->GetFileSystem());
            EXPECT_EQ(v.code, p->GetVolume()->GetFileSystem());
        }
        EXPECT_EQ(events.Lines("Message"), std::vector<std::string>{});
        EXPECT_EQ(events.Count("Confirm"), 0u);
    }
}

// The NTFS copy of 4096-byte sectors on a disk of 512-byte sectors is the
// volume's last 4096 bytes; a FAT16 has none.
TEST(BigSectorBootCopies, CopyOffsetsInTheVolumesSectors)
{
    Disk disk(Fixture("gpt512.img"), 512);
    CKPartition* fat = PartitionAt(disk.Device(), 2048);
    CKPartition* ntfs = PartitionAt(disk.Device(), 34816);
    ASSERT_TRUE(fat != nullptr && fat->GetVolume() != nullptr);
    ASSERT_TRUE(ntfs != nullptr && ntfs->GetVolume() != nullptr);
    std::string boot(512, '\0');
    std::ifstream f(Fixture("gpt512.img"), std::ios::binary);
    f.seekg(34816 * 512);
    f.read(&boot[0], 512);
    ASSERT_TRUE(f.good());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(boot.data());
    EXPECT_EQ(ntfs->GetBootCopyOffset(FsCode::Ntfs, bytes, ntfs->GetVolume()->GetBootSectorInfo()),
              16 * 1024 * 1024 - 4096);
    EXPECT_EQ(fat->GetBootCopyOffset(FsCode::Ntfs, nullptr, fat->GetVolume()->GetBootSectorInfo()), -1);
}

// On the 4096-byte GPT disk: a FAT32 whose backup sector (sector 6 of the
// volume, in 4096-byte sectors) carries another serial is asked about; an
// NTFS whose last sector was zeroed mounts from its primary after a message.
TEST(BigSectorBootCopies, DifferingCopiesStillReport)
{
    const std::string path = ScratchCopy("gpt4k.img", "copies4k.img");
    const std::vector<sPlace> layout = Layout("gpt4k");
    ASSERT_EQ(layout.size(), 2u);
    const sPlace fat = layout[0];
    const sPlace ntfs = layout[1];
    Poke(path, static_cast<uint64_t>(fat.first + 6) * 4096 + 67, "\x11\x22\x33\x44");
    std::ifstream f(path, std::ios::binary);
    std::string boot(512, '\0');
    f.seekg(ntfs.first * 4096);
    f.read(&boot[0], 512);
    ASSERT_TRUE(f.good());
    f.close();
    uint64_t field = 0;
    for (int i = 7; i >= 0; --i)
        field = field << 8 | static_cast<uint8_t>(boot[0x28 + i]);
    ASSERT_LT(field, static_cast<uint64_t>(ntfs.count));
    Poke(path, (static_cast<uint64_t>(ntfs.first) + field) * 4096, std::string(4096, '\0'));

    kvtest::FakeEvents events;
    events.QueueConfirm(ConfirmAnswer::Yes);
    kvtest::ScopedKernelEvents scope(&events);
    Disk disk(path, 4096);
    const std::string fatText = Differ(disk.Device(), fat.first, fat.count, 4096, "FAT32", "FAT32");
    const std::string ntfsText = Differ(disk.Device(), ntfs.first, ntfs.count, 4096, "NTFS", "Unknown");
    EXPECT_EQ(events.Lines("Confirm"),
              (std::vector<std::string>{"Confirm(1, \"" + fatText +
                                        " Do you want to use the information from Boot Sector? (if you get "
                                        "unsatisfactory results, please use another choice)\", 5)"}));
    EXPECT_EQ(events.Lines("Message"),
              (std::vector<std::string>{"Message(7, \"" + fatText + " Primary Boot Sector information is used.\")",
                                        "Message(7, \"" + ntfsText + "\")"}));
    for (const sPlace& v : layout) {
        CKPartition* p = PartitionAt(disk.Device(), v.first);
        ASSERT_TRUE(p != nullptr && p->GetVolume() != nullptr);
        EXPECT_EQ(v.code, p->GetVolume()->GetFileSystem());
    }
    EXPECT_EQ(PartitionAt(disk.Device(), fat.first)->GetVolume()->GetBootSectorInfo().serial, 0x5ca1ab1eu);
}
