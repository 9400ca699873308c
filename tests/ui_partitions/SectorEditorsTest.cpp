// The two editors' reads and writes through the kernel over device maps of
// tool-made disks, with the dialogs scripted: what a Save writes, judged by
// sfdisk, sgdisk, fsck.fat, fatlabel and ntfsfix; what a failed read, a
// failed write or a changed sector leaves.
#include "app/Profile.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/base/LittleEndian.h"
#include "tests/ui_partitions/EditorTestEnv.h"
#include "kernel/api/Part.h"
#include "kernel/base/PartitionCodes.h"
#include "ui/hexedit/ViewContextKinds.h"
#include "ui/partitions/SectorEditors.h"
#include "ui/partitions/SectorEditorsAt.h"

#include <cstring>
#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using edtest::FileBytes;
using edtest::MappedDisk;
using edtest::RecordedBoxes;

// Installs a scripted dialog for one test.
template <typename Dialog, Dialog (*Set)(Dialog)>
class ScriptedDialog {
public:
    // Set hands back the dialog that was installed before, and it is kept for the destructor.
    // Nested scripts in one scope unwind in reverse order, so the last one installed is the first
    // one taken out.
    explicit ScriptedDialog(Dialog d) : m_previous(Set(std::move(d))) {}
    // Puts the earlier dialog back. The scripts capture locals of the test by reference, so they
    // must not stay installed after the test's scope ends.
    ~ScriptedDialog() { Set(m_previous); }

private:
    Dialog m_previous;
};
using TableScript = ScriptedDialog<PartTableDialog, &SetPartTableDialog>;
using BootScript = ScriptedDialog<BootSectorDialog, &SetBootSectorDialog>;

// Runs a shell command and returns what it printed, with stderr merged in. The exit status is
// dropped, so callers judge by the text; where the status matters the tests call RunTool
// themselves.
std::string ToolOutput(const std::string& command)
{
    std::string out;
    kvtest::RunTool(command + " 2>&1", &out);
    return out;
}

// Turns an sfdisk dump into text that can be compared between two copies of a disk. Partition
// lines lose all up to " : ", so "x.img1 : start=2048" becomes "start=2048", and the "device:"
// line is left out. Header lines such as "label: dos" have no space before the colon and stay
// whole.
std::string SfdiskDump(const std::string& image)
{
    std::string dump = ToolOutput("sfdisk -d " + kvtest::ShellQuote(image));
    // The device names differ between copies.
    std::string plain;
    size_t pos = 0;
    while (pos < dump.size()) {
        // A last line without a newline ends at the end of the text; pos then becomes size + 1 and
        // the loop stops.
        size_t end = dump.find('\n', pos);
        if (end == std::string::npos)
            end = dump.size();
        std::string line = dump.substr(pos, end - pos);
        const size_t colon = line.find(" : ");
        if (colon != std::string::npos)
            line = line.substr(colon + 3);
        if (line.rfind("device:", 0) != 0)
            plain += line + "\n";
        pos = end + 1;
    }
    return plain;
}

void Set(CPartTableEdit& e, int32_t id, uint64_t v) { e.SetValue(id, v); }

// ---- the partition table editor ---------------------------------------------------

TEST(PartTableEditor, SavedEditsAreWhatSfdiskReadsAndNothingElseChanges)
{
    RecordedBoxes boxes;
    MappedDisk disk("parts.img", "ed-table-save");
    ASSERT_TRUE(disk.kernel.opened);
    Device* device = disk.kernel.GetDevice(0);
    ASSERT_NE(device, nullptr);
    int64_t shown = -1;
    // The script plays the user: it edits through control ids and returns the dialog's result, 1
    // for save and 2 for cancel. EditPartitionTable passes these on, but gives 0 when a wanted
    // save was not written.
    TableScript script([&](CPartTableEdit& e, int64_t sector) {
        shown = sector;
        Set(e, 1217, 0);    // entry 1 no longer bootable
        Set(e, 1221, 0x80); // entry 2 bootable
        Set(e, 1016, 0x8E); // entry 2 becomes LVM
        Set(e, 1220, 4096); // and shrinks
        return 1;
    });
    EXPECT_EQ(EditPartitionTable(device, 0), 1);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(boxes.Texts(), "");
    // The expected dump is the original's with two text replacements, so a change in another entry
    // or in the header would also fail the comparison.
    std::string expected = SfdiskDump(disk.original);
    // ASSERT_NE leaves just this lambda, not the test; the text is then unreplaced and the final
    // comparison fails too.
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    // The padding inside these strings is sfdisk's own column layout and must match exactly, or
    // the search finds nothing.
    replace("size=       20480, type=c, bootable", "size=       20480, type=c");
    replace("size=        8192, type=83", "size=        4096, type=8e, bootable");
    EXPECT_EQ(SfdiskDump(disk.image), expected);
    // 8192 -> 4096 changes one byte of the size.
    EXPECT_EQ(hextest::CmpList(disk.original, disk.image),
              "     447 200   0\n     463   0 200\n     467 203 216\n     476  40  20\n");
}

TEST(PartTableEditor, ExtendedBootRecordsAndTypedEntriesOfAnotherTable)
{
    RecordedBoxes boxes;
    MappedDisk disk("parts.img", "ed-table-ebr");
    Device* device = disk.kernel.GetDevice(0);
    ASSERT_NE(device, nullptr);
    // The container's first sector holds the first logical drive's entry
    // (relative to the EBR) and the link to the next EBR.
    std::vector<uint64_t> seen;
    // Looks without editing and cancels. The ids come in the order of the expected values below:
    // type, start and size of the first entry, then the same of the second.
    TableScript look([&](CPartTableEdit& e, int64_t) {
        for (int32_t id : {1010, 1215, 1216, 1016, 1219, 1220})
            seen.push_back(e.Value(*FindPartTableField(id)));
        return 2;
    });
    EXPECT_EQ(EditPartitionTable(device, 30720), 2);
    // The drive starts at 30720 + 2048 = 32768 and ends at 32768 + 16384 = 49152. The link's start
    // counts from the container, 30720 + 18432 = 49152, so the next EBR follows directly after the
    // drive.
    EXPECT_EQ(seen, (std::vector<uint64_t>{0x07, 2048, 16384, 0x05, 18432, 18432}));
    EXPECT_EQ(hextest::CmpList(disk.original, disk.image), "");

    // Every field of another sfdisk table typed in: the 64 entry bytes are
    // sfdisk's own, CHS included, and the disk signature follows.
    const std::vector<uint8_t> other = FileBytes(edtest::Fixture("other.img"), 0, 512);
    // Installed on top of the looking script, which comes back when this one goes out of scope. It
    // walks the editor's own field list, so a field added there is typed in here as well.
    TableScript type([&](CPartTableEdit& e, int64_t) {
        for (const sPartTableField& f : PartTableFields())
            Set(e, f.controlId, ReadPartTableField(other.data(), f));
        return 1;
    });
    EXPECT_EQ(EditPartitionTable(device, 0), 1);
    const std::vector<uint8_t> mbr = FileBytes(disk.image, 0, 512);
    // From byte 440 to the end covers the disk signature, the two bytes after it, the four entries
    // and the closing 55 AA.
    EXPECT_TRUE(std::equal(mbr.begin() + 440, mbr.end(), other.begin() + 440));
    // The boot code in bytes 0 to 439 must still be this disk's own, not that of the table typed
    // in. The temporary vector lives until the whole expression is done, so its iterator stays
    // valid during the comparison.
    EXPECT_TRUE(std::equal(mbr.begin(), mbr.begin() + 440, FileBytes(disk.original, 0, 440).begin()));
    EXPECT_EQ(boxes.Texts(), "");
}

// Four ways to end without a save, each on its own scratch copy. The result tells them apart: 2
// when the user cancelled or no dialog came up, 0 when a save was asked for and did not happen.
TEST(PartTableEditor, CancelAndRefusalsWriteNothing)
{
    RecordedBoxes boxes;
    {
        // No (the dialog stays, then Cancel): the image is untouched.
        MappedDisk disk("parts.img", "ed-table-no");
        // The edit before the cancel matters: it shows that a changed value lives in the edit
        // object and does not reach the disk by itself.
        TableScript script([](CPartTableEdit& e, int64_t) {
            e.SetValue(1221, 0x80);
            return 2;
        });
        EXPECT_EQ(EditPartitionTable(disk.kernel.GetDevice(0), 0), 2);
        EXPECT_EQ(hextest::CmpList(disk.original, disk.image), "");
    }
    {
        // A disk that refuses writes: the kernel's error is shown, the
        // result is no save.
        MappedDisk disk("parts.img", "ed-table-ro", "readonly");
        TableScript script([](CPartTableEdit& e, int64_t) {
            e.SetValue(1221, 0x80);
            return 1;
        });
        EXPECT_EQ(EditPartitionTable(disk.kernel.GetDevice(0), 0), 0);
        // Exactly one box: the failed write is reported once.
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_NE(boxes.Texts().find("Unable to write sector 0"), std::string::npos) << boxes.Texts();
        EXPECT_EQ(hextest::CmpList(disk.original, disk.image), "");
        // The recorded list is shared by all blocks of the test, so it is emptied here to let the
        // next block compare its own boxes.
        boxes.Shown().clear();
    }
    {
        // An unreadable sector opens nothing that could write it.
        MappedDisk disk("parts.img", "ed-table-bad", "", "bad disk0 30720 23\n");
        disk.kernel.events.defaultError = 0;
        bool opened = false;
        // The flag is what proves that no dialog came up, since the result 2 would also come from
        // a cancel.
        TableScript script([&](CPartTableEdit&, int64_t) {
            opened = true;
            return 1;
        });
        EXPECT_EQ(EditPartitionTable(disk.kernel.GetDevice(0), 30720), 2);
        EXPECT_FALSE(opened);
        EXPECT_EQ(boxes.Texts(), "Unable to read sector 30720\n");
        EXPECT_EQ(hextest::CmpList(disk.original, disk.image), "");
        boxes.Shown().clear();
    }
    {
        // The sector changed on the disk while the dialog was open.
        MappedDisk disk("parts.img", "ed-table-moved");
        TableScript script([&](CPartTableEdit& e, int64_t) {
            // Opening with in and out together keeps the file's contents; out alone would truncate
            // the image. The stream closes when the script returns, so the new bytes are in the
            // file before the editor goes on to save.
            std::fstream f(disk.image, std::ios::binary | std::ios::in | std::ios::out);
            // Byte 440 is the disk signature, which the script's own edit does not touch. A change
            // anywhere in the sector that the user did not make must stop the save.
            f.seekp(440);
            f.write("\x01\x02\x03\x04", 4);
            e.SetValue(1221, 0x80);
            return 1;
        });
        EXPECT_EQ(EditPartitionTable(disk.kernel.GetDevice(0), 0), 0);
        EXPECT_NE(boxes.Texts().find("has changed since the editor read it"), std::string::npos);
        // Byte 446 + 16 = 462 is the boot flag of entry 2. It is still 0, so the typed 0x80 was
        // not written over the changed sector.
        EXPECT_EQ(FileBytes(disk.image, 446 + 16, 1)[0], 0);
    }
}

// The disk signature lies outside the protective entry, so a new one must leave sgdisk's check
// content.
TEST(PartTableEditor, ProtectiveMbrWithANewDiskSignatureStaysValidForSgdisk)
{
    RecordedBoxes boxes;
    MappedDisk disk("gpt.img", "ed-table-gpt");
    TableScript script([](CPartTableEdit& e, int64_t) {
        e.SetValue(1231, 0x12345678);
        return 1;
    });
    EXPECT_EQ(EditPartitionTable(disk.kernel.GetDevice(0), 0), 1);
    // The signature is stored little-endian: bytes 440 to 443 read 78 56 34 12.
    EXPECT_EQ(le::Load32(FileBytes(disk.image, 440, 4).data()), 0x12345678u);
    EXPECT_NE(ToolOutput("sgdisk -v " + kvtest::ShellQuote(disk.image)).find("No problems found"), std::string::npos);
}

// ---- the boot sector editor ----------------------------------------------------------

constexpr int64_t kFat16 = 2048, kFat32 = 67584, kNtfs = 210944, kFat12 = 276480;

// Finds the volume that starts at the given sector of disk 0, or gives null if the device is
// absent or no volume starts there. Tests that pass the result straight on would then see the
// editor's result 2 instead of the one they expect.
Drive* DriveAt(MappedDisk& disk, int64_t first)
{
    Device* device = disk.kernel.GetDevice(0);
    if (!device)
        return nullptr;
    // GetDrive gives an object the caller owns, while the editors take a plain pointer. The static
    // list holds the match so that the pointer stays valid after the return; growth of the list
    // moves the owners, not the drives. Drives that do not match are freed at the end of their
    // turn.
    static std::vector<std::unique_ptr<Drive>> kept;
    for (uint32_t i = 0; i < device->GetDriveCount(); ++i) {
        std::unique_ptr<Drive> d(device->GetDrive(i));
        if (d && d->GetFirstSector() == first) {
            kept.push_back(std::move(d));
            return kept.back().get();
        }
    }
    return nullptr;
}

// The volume's bytes as a file of its own, for the file-system tools.
std::string VolumeFile(const std::string& image, int64_t first, int64_t sectors, const std::string& name)
{
    const std::string path = kvtest::ScratchDir("ed-volumes") + "/" + name;
    // Both skip and count are in sectors of 512 bytes, so the file's byte 0 is the volume's boot
    // sector and offsets in it are relative to the volume.
    ToolOutput("dd if=" + kvtest::ShellQuote(image) + " of=" + kvtest::ShellQuote(path) + " bs=512 skip=" +
        std::to_string(first) + " count=" + std::to_string(sectors) + " status=none");
    return path;
}

// The low n bytes of v, lowest first: Le(0x1234ABCD, 4) is CD AB 34 12. n must not exceed 8, as a
// shift by 64 bits or more is undefined.
std::vector<uint8_t> Le(uint64_t v, size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
}

// Rows are found by control id because StoreRow wants an index. A missing id is recorded as a
// failure and row 0 is returned; the ASSERT macros cannot be used in a function that returns a
// value.
size_t Row(const CBootSectorEdit& e, int32_t id)
{
    for (size_t i = 0; i < e.Rows().size(); ++i)
        if (e.Rows()[i].controlId == id)
            return i;
    ADD_FAILURE() << id;
    return 0;
}

// A dialog that types the serial (into the shown sector, sync as given)
// and saves to disk.
BootSectorDialog TypeSerial(uint64_t serial, bool sync, bool primary = true)
{
    // Captures by value, since the script is called after TypeSerial has returned. The last
    // parameter, whether saving to disk is allowed, is ignored here.
    return [=](CBootSectorEdit& e, sBootEditorOptions& o, bool) {
        o.saveOnDisk = true;
        // Sync and the shown sector are set before the value is stored, because they decide which
        // of the two sectors the edit goes to.
        e.SetSync(sync);
        e.ShowPrimary(primary);
        const size_t row = Row(e, 6725);
        // The row's own size sets the width, so one script serves the 4-byte FAT serial and the
        // 8-byte NTFS one.
        const std::vector<uint8_t> bytes = Le(serial, static_cast<size_t>(e.Rows()[row].size));
        e.StoreRow(row, bytes.data(), bytes.size());
        return 1;
    };
}

TEST(BootSectorEditor, FatSerialsWithSyncReachBothSectorsWhereTheyLie)
{
    RecordedBoxes boxes;
    MappedDisk disk("vols.img", "ed-boot-fat");
    ASSERT_TRUE(disk.kernel.opened);
    {
        // The block limits the script's life: the dialog is restored before the next volume's
        // script is installed.
        BootScript script(TypeSerial(0x1234ABCD, true));
        EXPECT_EQ(EditBootSector(DriveAt(disk, kFat16), true), 1);
    }
    {
        // The FAT32 volume keeps its backup at 9 (mkfs.fat -b 9).
        bool copyShown = false;
        BootScript script([&](CBootSectorEdit& e, sBootEditorOptions& o, bool allowed) {
            copyShown = e.HasCopy();
            EXPECT_TRUE(allowed);
            // Wraps the common script to look at the state first, then builds it and calls it at
            // once with the same arguments.
            return TypeSerial(0x5678CDEF, true)(e, o, allowed);
        });
        EXPECT_EQ(EditBootSector(DriveAt(disk, kFat32), true), 1);
        EXPECT_TRUE(copyShown);
    }
    EXPECT_EQ(boxes.Texts(), "");
    // The volumes lie back to back, which gives their lengths: 2048 + 65536 = 67584 is where FAT32
    // begins, and 67584 + 143360 = 210944 is where NTFS begins.
    const std::string v16 = VolumeFile(disk.image, kFat16, 65536, "v16.img");
    const std::string v32 = VolumeFile(disk.image, kFat32, 143360, "v32.img");
    EXPECT_NE(ToolOutput("fatlabel -i " + v16).find("1234abcd"), std::string::npos) << ToolOutput("fatlabel -i " + v16);
    EXPECT_NE(ToolOutput("fatlabel -i " + v32).find("5678cdef"), std::string::npos);
    for (const std::string& v : {v16, v32})
        EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + v), 0) << ToolOutput("fsck.fat -n " + v);
    // Sector 9 holds the new serial, sector 6 is as mkfs.fat left it; only
    // the serial bytes of the two boot sectors changed on the disk.
    EXPECT_EQ(FileBytes(disk.image, (kFat32 + 9) * 512 + 67, 4), Le(0x5678CDEF, 4));
    EXPECT_EQ(FileBytes(disk.image, (kFat32 + 6) * 512, 512), FileBytes(disk.original, (kFat32 + 6) * 512, 512));
    std::string cmp = hextest::CmpList(disk.original, disk.image);
    // One line per changed byte: four in the FAT16 sector, four in the FAT32 primary, four in its
    // backup. This counts on the new serials differing from the old ones in all their bytes.
    EXPECT_EQ(std::count(cmp.begin(), cmp.end(), '\n'), 4 + 4 + 4) << cmp;
}

TEST(BootSectorEditor, WithoutSyncFsckSeesTheEditedOffsetsAndFat16IsWrittenOnce)
{
    RecordedBoxes boxes;
    MappedDisk disk("vols.img", "ed-boot-nosync");
    {
        // FAT32: the primary alone edited.
        BootScript script(TypeSerial(0x0BADF00D, false));
        EXPECT_EQ(EditBootSector(DriveAt(disk, kFat32), true), 1);
    }
    {
        // FAT16 has one sector: with sync off the edit still reaches it,
        // and no unedited "copy" is written over it.
        BootScript script(TypeSerial(0xFEEDBEEF, false, false));
        // The script asks for the copy to be shown although this volume has none; the edit must
        // land in the one sector there is.
        EXPECT_EQ(EditBootSector(DriveAt(disk, kFat16), true), 1);
    }
    const std::string v32 = VolumeFile(disk.image, kFat32, 143360, "n32.img");
    const std::string fsck = ToolOutput("fsck.fat -n " + v32);
    EXPECT_NE(fsck.find("differences between boot sector and its backup"), std::string::npos) << fsck;
    // fsck.fat names the offsets at which the two sectors differ. The serial takes 67 to 70, so
    // these must appear, and the neighbours 66 and 71 must not.
    for (int offset = 67; offset < 71; ++offset)
        EXPECT_NE(fsck.find(std::to_string(offset) + ":"), std::string::npos) << fsck;
    EXPECT_EQ(fsck.find("66:"), std::string::npos) << fsck;
    EXPECT_EQ(fsck.find("71:"), std::string::npos) << fsck;
    // In a FAT16 boot sector the serial lies at byte 39, not at 67 as in FAT32.
    EXPECT_EQ(FileBytes(disk.image, kFat16 * 512 + 39, 4), Le(0xFEEDBEEF, 4));
    EXPECT_EQ(boxes.Texts(), "");
}

TEST(BootSectorEditor, NtfsCopyGoesBackWhereItWasRead)
{
    RecordedBoxes boxes;
    MappedDisk disk("vols.img", "ed-boot-ntfs");
    Drive* ntfs = DriveAt(disk, kNtfs);
    ASSERT_NE(ntfs, nullptr);
    // The volume's total sector count, 8 bytes at offset 40 of the boot sector, read from the
    // untouched original.
    const uint64_t total = le::Load64(FileBytes(disk.original, kNtfs * 512 + 40, 8).data());
    {
        // The total cut in the primary alone: the copy stays in the
        // volume's old last sector, nothing but the two boot sectors moves.
        BootScript script([&](CBootSectorEdit& e, sBootEditorOptions& o, bool) {
            o.saveOnDisk = true;
            e.SetSync(false);
            // A copy placed by the edited total would land 1000 sectors too early, over other
            // data. Writing it back to where it was read leaves it as it was, so no difference
            // shows up there.
            const std::vector<uint8_t> cut = Le(total - 1000, 8);
            e.StoreRow(Row(e, 6728), cut.data(), 8);
            return 1;
        });
        EXPECT_EQ(EditBootSector(ntfs, true), 1);
    }
    const std::string cmp = hextest::CmpList(disk.original, disk.image);
    std::istringstream lines(cmp);
    std::string line;
    while (std::getline(lines, line)) {
        // stoull skips the padding and stops after the first number, the offset. It is 1-based,
        // hence the minus one.
        const uint64_t at = std::stoull(line) - 1;
        EXPECT_TRUE(at >= kNtfs * 512 + 40 && at < kNtfs * 512 + 48) << cmp;
    }
    // Without this the test would pass on an empty list, as the loop above would then check
    // nothing.
    EXPECT_NE(cmp, "");
    boxes.Shown().clear();
}

TEST(BootSectorEditor, NtfsSerialWithSyncKeepsTheAlternateBootSectorGood)
{
    RecordedBoxes boxes;
    MappedDisk disk("vols.img", "ed-boot-ntfs-serial");
    BootScript script(TypeSerial(0x1122334455667788ull, true));
    EXPECT_EQ(EditBootSector(DriveAt(disk, kNtfs), true), 1);
    const std::string v = VolumeFile(disk.image, kNtfs, 65536, "nt.img");
    const std::string fix = ToolOutput("ntfsfix -n " + v);
    EXPECT_NE(fix.find("Checking the alternate boot sector... OK"), std::string::npos) << fix;
    // The serial is 8 bytes at offset 72 of the volume's first sector.
    EXPECT_EQ(FileBytes(v, 72, 8), Le(0x1122334455667788ull, 8));
    EXPECT_EQ(boxes.Texts(), "");
}

TEST(BootSectorEditor, InMemoryTemplatesFailedWritesAndOtherVolumes)
{
    RecordedBoxes boxes;
    {
        // Disk saving not allowed (a found partition): the driver keeps the
        // sectors in memory, the disk is untouched.
        MappedDisk disk("vols.img", "ed-boot-memory");
        Drive* fat12 = DriveAt(disk, kFat12);
        ASSERT_NE(fat12, nullptr);
        BootScript script([](CBootSectorEdit& e, sBootEditorOptions& o, bool allowed) {
            EXPECT_FALSE(allowed);
            // Asks for a disk save although it is not allowed: the caller's refusal must win over
            // the option, whatever the dialog sets.
            o.saveOnDisk = true;
            return TypeSerial(0xAAAA5555, true)(e, o, allowed);
        });
        EXPECT_EQ(EditBootSector(fat12, false), 1);
        EXPECT_EQ(hextest::CmpList(disk.original, disk.image), "");
        tVECTOR<uint8_t> now;
        // Reads through the same Drive object that was edited, since that is where the new sector
        // is held. The image file still has the old one, as just compared.
        ASSERT_EQ(fat12->ReadBootSector(true, now), 0);
        EXPECT_EQ(le::Load32(now.GetBlock(0) + 39), 0xAAAA5555u);
    }
    {
        MappedDisk disk("vols.img", "ed-boot-ro", "readonly");
        BootScript script(TypeSerial(1, true));
        EXPECT_EQ(EditBootSector(DriveAt(disk, kFat32), true), 0);
        // 67584 is the primary sector, so that is the write reported. The unchanged image below
        // shows that the backup was not written either.
        EXPECT_NE(boxes.Texts().find("Unable to write sector 67584"), std::string::npos) << boxes.Texts();
        EXPECT_EQ(hextest::CmpList(disk.original, disk.image), "");
        boxes.Shown().clear();
    }
    {
        // Just the backup at 67584 + 9 = 67593 is unreadable, the primary is fine. The editor must
        // still refuse to open, as it reads both sectors before showing the dialog.
        MappedDisk disk("vols.img", "ed-boot-bad", "", "bad disk0 " + std::to_string(kFat32 + 9) + " 23\n");
        disk.kernel.events.defaultError = 0;
        bool opened = false;
        BootScript script([&](CBootSectorEdit&, sBootEditorOptions&, bool) {
            opened = true;
            return 1;
        });
        EXPECT_EQ(EditBootSector(DriveAt(disk, kFat32), true), 2);
        EXPECT_FALSE(opened);
        EXPECT_EQ(boxes.Texts(), "Unable to read sector " + std::to_string(kFat32 + 9) + "\n");
        boxes.Shown().clear();
    }
    // No volume at all gives the same result 2 but without a box, unlike a volume of the wrong
    // kind.
    EXPECT_EQ(EditBootSector(nullptr, true), 2);
    EXPECT_EQ(boxes.Texts(), "");
}

TEST(BootSectorEditor, OnlyFatAndNtfsVolumesOpen)
{
    RecordedBoxes boxes;
    hextest::MappedKernel kernel("cdrom 0 \"" + edtest::Fixture("cd.iso") + "\"\n");
    ASSERT_TRUE(kernel.opened);
    Drive* disc = kernel.GetDrive(0);
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->GetFileSystem(), 32);
    bool opened = false;
    BootScript script([&](CBootSectorEdit&, sBootEditorOptions&, bool) {
        opened = true;
        return 1;
    });
    // The refusal comes before the dialog and is told to the user in one box.
    EXPECT_EQ(EditBootSector(disc, true), 2);
    EXPECT_FALSE(opened);
    EXPECT_EQ(boxes.Texts(), "Unable to edit boot sector of this volume.\n");
}

TEST(BootSectorEditor, OptionsComeFromTheirSectionAndGarbageGivesDefaults)
{
    CProfile profile(u"ed-options.ini");
    const CSection section(&profile, kBootEditorSection);
    sBootEditorOptions o;
    // The saved values are the opposites of the defaults checked at the end, so a Load that
    // ignored the section could not pass the comparison below.
    o.saveOnDisk = true;
    o.hexOffsets = false;
    o.hexValues = false;
    o.syncEdit = false;
    o.Save(section);
    sBootEditorOptions back;
    back.Load(section);
    EXPECT_TRUE(back.saveOnDisk);
    EXPECT_FALSE(back.hexOffsets);
    EXPECT_FALSE(back.hexValues);
    EXPECT_FALSE(back.syncEdit);
    // These values are neither "0" nor "1". They replace the non-default settings stored above, so
    // a Load that kept an old value would show up as well.
    section.WriteString(u"b_save_ondisk", u"yes");
    section.WriteString(u"b_hex_offset", u"7");
    section.WriteString(u"b_hex_values", u"");
    section.WriteString(u"b_sync_edit", u"-1");
    sBootEditorOptions garbage;
    garbage.Load(section);
    EXPECT_FALSE(garbage.saveOnDisk);
    EXPECT_TRUE(garbage.hexOffsets);
    EXPECT_TRUE(garbage.hexValues);
    EXPECT_TRUE(garbage.syncEdit);
}

// ---- from the hex editor's views ----------------------------------------------------

TEST(EditorsFromViews, SectorsCountFromTheViewsStart)
{
    RecordedBoxes boxes;
    MappedDisk disk("parts.img", "ed-at-table");
    Device* device = disk.kernel.GetDevice(0);
    ASSERT_NE(device, nullptr);
    std::vector<int64_t> opened;
    // Notes the absolute sector the dialog is opened for and cancels, so the disk is not written.
    TableScript script([&](CPartTableEdit&, int64_t sector) {
        opened.push_back(sector);
        return 2;
    });
    CViewContextDevice deviceView(device);
    EXPECT_EQ(EditPartitionTableAt(&deviceView, 0), 2);
    std::unique_ptr<Part> container;
    // Stops at the first primary partition with file system code 1, the container. It is declared
    // before the view that takes its plain pointer, so it outlives that view.
    for (uint32_t i = 0; i < device->GetPartitionCount(PartFilter::All) && !container; ++i) {
        std::unique_ptr<Part> p(device->GetPartition(i, PartFilter::All));
        if (p && p->IsPrimary() && p->GetFileSystem() == 1)
            container = std::move(p);
    }
    ASSERT_NE(container, nullptr);
    CViewContextPartition containerView(container.get());
    // The container's view: its first EBR at 0, the next one further on.
    EXPECT_EQ(EditPartitionTableAt(&containerView, 0), 2);
    EXPECT_EQ(EditPartitionTableAt(&containerView, 18432), 2);
    // The device view starts at 0 and the container at 30720, so the container's sector 18432 is
    // 30720 + 18432 = 49152 on the disk, the second EBR.
    EXPECT_EQ(opened, (std::vector<int64_t>{0, 30720, 49152}));
    EXPECT_EQ(EditPartitionTableAt(nullptr, 0), 2);
    // Still three: without a view the call gives 2 and opens no dialog.
    EXPECT_EQ(opened.size(), 3u);
    EXPECT_EQ(boxes.Texts(), "");
}

TEST(EditorsFromViews, TheBootSectorOfTheVolumeStartingThere)
{
    RecordedBoxes boxes;
    MappedDisk disk("vols.img", "ed-at-boot");
    Device* device = disk.kernel.GetDevice(0);
    ASSERT_NE(device, nullptr);
    std::vector<std::pair<eBootFamily, int64_t>> opened;
    // The result is 2 with or without a dialog, so the recorded list is what shows which calls
    // opened one and for which volume.
    BootScript script([&](CBootSectorEdit& e, sBootEditorOptions&, bool) {
        opened.emplace_back(e.Family(), e.VolumeOffset());
        return 2;
    });
    CViewContextDevice deviceView(device);
    EXPECT_EQ(EditBootSectorAt(&deviceView, kFat32, true), 2);
    EXPECT_EQ(EditBootSectorAt(&deviceView, kNtfs, true), 2);
    // This sector holds the FAT32 backup boot sector, but what counts is where a volume starts.
    // The call ends quietly, with no dialog and no box.
    EXPECT_EQ(EditBootSectorAt(&deviceView, kFat32 + 9, true), 2); // no volume starts there
    const std::vector<std::pair<eBootFamily, int64_t>> expected{{eBootFamily::Fat32, kFat32},
                                                                {eBootFamily::Ntfs, kNtfs}};
    EXPECT_EQ(opened, expected);
    EXPECT_EQ(boxes.Texts(), "");
}

} // namespace
