// Writes on disks of 4096-byte sectors, judged by the independent tools:
// files written through the path interface of the FAT32 and the NTFS
// volume (fsck.fat, mtype, ntfsfix, ntfscat on the volumes cut out of the
// disk), and the table written by a restore of the volumes a scan found on
// a disk whose tables were wiped (fdisk -b 4096 and mmls -b 4096).
#include "tests/kernel_bigsectors/BigSectorsSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/devices/CKPartition.h"
#include "tests/kernel_fat/FatTestSupport.h"
#include "tests/kernel_scan/ScanTestSupport.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

using namespace bigsec;

namespace {

CKDateTime When()
{
    CKDateTime t;
    t.Set(2024, 2, 29, 12, 34, 56);
    return t;
}

std::string Pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + i / 4093) & 0xFF);
    return s;
}

// The volume at first (count sectors of 4096 bytes) as a file of its own.
std::string CutVolume(const std::string& image, int64_t first, int64_t count, const std::string& name)
{
    const std::string out = kvtest::ScratchDir("kernel_bigsectors_cut_" + name) + "/" + name;
    std::string log;
    EXPECT_EQ(0, kvtest::RunTool("dd if=" + kvtest::ShellQuote(image) + " of=" + kvtest::ShellQuote(out) +
                                     " bs=4096 skip=" + std::to_string(first) + " count=" + std::to_string(count) +
                                     " conv=sparse status=none",
                                 &log))
        << log;
    return out;
}

} // namespace

TEST(BigSectorWrites, FilesWrittenAsTheCheckersExpect)
{
    const std::string image = ScratchCopy("gpt4k.img", "write.img");
    const std::string big = Pattern(150000, 1), small = Pattern(5000, 2);
    {
        Disk disk(image, 4096);
        for (const sPlace& v : Layout("gpt4k")) {
            SCOPED_TRACE(v.first);
            CKPartition* p = PartitionAt(disk.Device(), v.first);
            ASSERT_TRUE(p != nullptr && p->GetVolume() != nullptr);
            CKDrive* d = p->GetVolume();
            d->BeginWrite();
            EXPECT_EQ(0, fattest::WriteNew(d, CKString(u"X:\\new.bin"), big, When()));
            EXPECT_EQ(0, d->CreateFile(CKString(u"X:\\Made here"), 0, 0x10, When(), When(), When()));
            EXPECT_EQ(0, fattest::WriteNew(d, CKString(u"X:\\Made here\\small.txt"), small, When()));
            d->EndWrite();
        }
    }
    for (const sPlace& v : Layout("gpt4k")) {
        SCOPED_TRACE(v.first);
        const std::string volume = CutVolume(image, v.first, v.count, v.code == FsCode::Ntfs ? "ntfs.img" : "fat.img");
        std::string log;
        if (v.code == FsCode::Ntfs) {
            EXPECT_EQ(0, kvtest::RunTool("ntfsfix -n " + kvtest::ShellQuote(volume), &log)) << log;
            std::string text;
            EXPECT_EQ(0, kvtest::RunTool("ntfscat -f " + kvtest::ShellQuote(volume) + " new.bin", &text));
            EXPECT_TRUE(text == big) << text.size();
            EXPECT_EQ(0, kvtest::RunTool("ntfscat -f " + kvtest::ShellQuote(volume) + " 'Made here/small.txt'", &text));
            EXPECT_TRUE(text == small) << text.size();
        } else {
            EXPECT_EQ(0, kvtest::RunTool("fsck.fat -n " + kvtest::ShellQuote(volume), &log)) << log;
            std::string text;
            EXPECT_EQ(0, kvtest::RunTool("MTOOLS_SKIP_CHECK=1 mtype -i " + kvtest::ShellQuote(volume) + " ::/new.bin",
                                         &text));
            EXPECT_TRUE(text == big) << text.size();
            EXPECT_EQ(0, kvtest::RunTool("MTOOLS_SKIP_CHECK=1 mtype -i " + kvtest::ShellQuote(volume) +
                                             " '::/Made here/small.txt'",
                                         &text));
            EXPECT_TRUE(text == small) << text.size();
        }
    }
}

// A disk whose tables were wiped: initialised (MBR) and each volume the
// quick scan found restored, its boot sectors asked about in the disk's own
// sectors and replaced by the volume's template; fdisk and mmls read the
// new table in 4096-byte sectors with the volumes where the tools made
// them, fsck.fat and ntfsfix find the volumes sound, and they mount and
// list again.
TEST(BigSectorWrites, FoundVolumesRestoredIntoANewTable)
{
    const std::string image = ScratchCopy("wiped4k.img", "restore.img");
    {
        Disk disk(image, 4096);
        CKDevice* device = disk.Device();
        scantest::ScanRun run(device);
        // The question's sectors: whole sectors of the disk, the template
        // in the volume's 4096-byte sectors; the template is written.
        std::vector<std::string> asked;
        const auto ask = [&](tVECTOR<unsigned char>& primary, tVECTOR<unsigned char>& copy,
                             tVECTOR<unsigned char>& templ) {
            asked.push_back(std::to_string(primary.GetCount()) + " " + std::to_string(copy.GetCount()) + " " +
                            std::to_string(templ.GetCount()) + " " +
                            std::to_string(*templ.GetAt(11) | *templ.GetAt(12) << 8));
            return true;
        };
        run.events.QueueChooseBootSector(ask);
        run.events.QueueChooseBootSector(ask);
        ASSERT_EQ(0, run.Run(1) & ScanResult::Stop);
        ASSERT_EQ(PartResult::Done, device->InitializeDisk(true, true, true, -1, nullptr, false));
        const std::vector<scantest::sVolume> found = run.Found();
        for (const sPlace& v : Layout("wiped4k")) {
            uint32_t index = 0;
            while (index < found.size() && !(found[index].first == v.first && found[index].code == v.code))
                ++index;
            ASSERT_LT(index, found.size()) << scantest::ToString(found);
            CKDrive* drive = run.Engine().GetFoundPartition(index);
            ASSERT_TRUE(drive != nullptr);
            EXPECT_EQ(PartResult::Done, device->RestorePartition(drive, true, 255)) << v.first;
        }
        EXPECT_EQ(asked, (std::vector<std::string>{"4096 4096 4096 4096", "4096 4096 4096 4096"}));
    }
    std::string fdisk, mmls;
    EXPECT_EQ(0, kvtest::RunTool("fdisk -b 4096 -l " + kvtest::ShellQuote(image), &fdisk));
    EXPECT_EQ(0, kvtest::RunTool("mmls -b 4096 " + kvtest::ShellQuote(image), &mmls));
    for (const sPlace& v : Layout("wiped4k")) {
        const std::string first = std::to_string(v.first);
        EXPECT_NE(std::string::npos, fdisk.find(" " + first + " ")) << fdisk;
        char row[64];
        std::snprintf(row, sizeof row, "%010lld", static_cast<long long>(v.first));
        EXPECT_NE(std::string::npos, mmls.find(row)) << mmls;
    }
    for (const sPlace& v : Layout("wiped4k")) {
        SCOPED_TRACE(v.first);
        const bool ntfs = v.code == FsCode::Ntfs;
        const std::string volume = CutVolume(image, v.first, v.count, ntfs ? "restored-ntfs.img" : "restored-fat.img");
        std::string log;
        EXPECT_EQ(0, kvtest::RunTool((ntfs ? "ntfsfix -n " : "fsck.fat -n ") + kvtest::ShellQuote(volume), &log)) << log;
    }
    Disk again(image, 4096);
    for (const sPlace& v : Layout("wiped4k")) {
        CKPartition* p = PartitionAt(again.Device(), v.first);
        ASSERT_TRUE(p != nullptr);
        ExpectHoldsWhatTheToolsWrote(p->GetVolume(), v.code, "wiped4k");
    }
}
