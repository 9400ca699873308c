// The partition table and boot sector editors' dialogs in process under
// wine, over device maps of tool-made disks: fields typed as a user types
// them, Save answered, the disk judged by sfdisk and fatlabel; texts read
// back and a screenshot of each dialog.
#include "app/Resource.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/ui_partitions/EditorTestEnv.h"
#include "tests/ui_partitions/win32/DialogDriving.h"
#include "ui/partitions/EditorsResource.h"
#include "ui/partitions/SectorEditors.h"
#include "ui/partitions/win32/BootSectorDlg.h"
#include "ui/partitions/win32/PartTableDlg.h"

#include <cstdio>

namespace {

using edtest::FileBytes;
using edtest::MappedDisk;

// Runs the real editor dialogs inside the test process. The modal call stays on the test's own
// thread while a second thread finds the window and drives it, so what the second thread reads
// goes into locals that are checked only after its join.
class EditorDialogTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        InstallPartTableDialog();
        InstallBootSectorDialog();
    }
    void TearDown() override
    {
        // The two hooks are process-wide, so they are emptied here before the base fixture is torn
        // down; a later test starts without these dialogs.
        SetPartTableDialog(nullptr);
        SetBootSectorDialog(nullptr);
        ShellTest::TearDown();
    }
};

using dialogtest::Item;
using dialogtest::Press;
using dialogtest::Screenshot;
using dialogtest::Type;

// One line per partition of the image. The greedy sed pattern drops everything up to the colon,
// image path included, so expectations can start at "start=" wherever the scratch copy lies.
std::string Sfdisk(const std::string& image)
{
    std::string out;
    kvtest::RunTool("sfdisk -d " + kvtest::ShellQuote(image) + " | grep start= | sed 's/.* : //'", &out);
    return out;
}

TEST_F(EditorDialogTest, PartitionTableTypedAndSaved)
{
    MappedDisk disk("parts.img", "ed-dlg-table");
    ASSERT_TRUE(disk.kernel.opened);
    Device* device = disk.kernel.GetDevice(0);
    ASSERT_NE(device, nullptr);
    std::wstring caption, start, size, flag, type;
    bool marked = false;
    SeenBox confirm;
    // Started before EditPartitionTable, which does not return until the dialog closes; started
    // after it, nothing would be left to drive.
    std::thread user([&] {
        HWND dlg = kvtest::WaitForWindow(L"#32770", L"Partition Table, sector 0");
        if (!dlg)
            return;
        caption = kvtest::WindowText(dlg);
        start = Item(dlg, 1215);
        size = Item(dlg, 1216);
        flag = Item(dlg, 1217);
        type = Item(dlg, 1010);
        // From here the second entry is edited: its flag, type and size. Its start is not typed,
        // so the table's own value has to survive the save.
        Type(dlg, 1221, L"80");
        Type(dlg, 1016, L"8E");
        Type(dlg, 1220, L"4096");
        Screenshot(dlg, "part-table");
        // A head that does not fit: Save refuses, naming the field.
        Type(dlg, 1017, L"256");
        SeenBox refusal;
        // The answering thread is up before Save is posted, and posting leaves this thread free to
        // join it. The join comes before refusal.text is read.
        std::thread r = AnswerBox(L"Save Partition Table", refusal, [](HWND box) { Click(box, ID_MB_OK); });
        ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        r.join();
        marked = refusal.text.find(L"Partition Table Entry #2: End head") != std::wstring::npos;
        // Replaces the refused 256 with a value that fits one byte: 254 when the first entry's end
        // head has text, otherwise 0.
        Type(dlg, 1017, Item(dlg, 1011) == L"" ? L"0" : L"254");
        std::thread a = AnswerBox(L"Save Partition Table", confirm, [](HWND box) { Click(box, ID_MB_YES); });
        ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        a.join();
    });
    const int result = EditPartitionTable(device, 0);
    user.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(caption, L"Partition Table, sector 0");
    EXPECT_EQ(start, L"2048");
    EXPECT_EQ(size, L"20480");
    EXPECT_EQ(flag, L"80");
    EXPECT_EQ(type, L"0C");
    EXPECT_TRUE(marked);
    EXPECT_EQ(confirm.text, L"Are you sure?\nAll changes are final and cannot be undone!");
    // The start 22528 is 2048 + 20480, directly behind the first partition. The runs of spaces are
    // sfdisk's column padding and must match exactly.
    EXPECT_NE(Sfdisk(disk.image).find("start=       22528, size=        4096, type=8e, bootable"), std::string::npos)
        << Sfdisk(disk.image);
}

TEST_F(EditorDialogTest, BootSectorSerialTypedAndSavedToDisk)
{
    MappedDisk disk("vols.img", "ed-dlg-boot");
    ASSERT_TRUE(disk.kernel.opened);
    Device* device = disk.kernel.GetDevice(0);
    ASSERT_NE(device, nullptr);
    std::unique_ptr<Drive> fat32;
    // Each drive handed out is owned by d, so those that don't match are freed on the way. The
    // loop ends at the first volume starting at sector 67584.
    for (uint32_t i = 0; i < device->GetDriveCount() && !fat32; ++i) {
        std::unique_ptr<Drive> d(device->GetDrive(i));
        if (d && d->GetFirstSector() == 67584)
            fat32 = std::move(d);
    }
    ASSERT_NE(fat32, nullptr);
    std::wstring caption, serial, label;
    bool copyEnabled = false;
    SeenBox confirm;
    std::thread user([&] {
        HWND dlg = kvtest::WaitForCaption(L"Edit Boot Sector Template [FAT32]");
        if (!dlg)
            return;
        caption = kvtest::WindowText(dlg);
        // Read before the number format is switched below, while the serial still shows as hex
        // bytes.
        serial = Item(dlg, 6725);
        label = Item(dlg, 6726);
        copyEnabled = ::IsWindowEnabled(::GetDlgItem(dlg, IDC_BS_COPY)) != FALSE;
        Press(dlg, IDC_BS_ON_DISK);
        // Values in decimal: the serial typed as a number.
        Press(dlg, IDC_BS_HEX_VALUES);
        Type(dlg, 6725, L"3735928559"); // DEADBEEF
        Screenshot(dlg, "boot-sector");
        std::thread a = AnswerBox(L"Save Boot Sectors", confirm, [](HWND box) { Click(box, ID_MB_YES); });
        ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        a.join();
    });
    const int result = EditBootSector(fat32.get(), true);
    user.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(caption, L"Edit Boot Sector Template [FAT32], Offset 67584");
    EXPECT_EQ(serial, L"32 32 32 32");
    EXPECT_TRUE(copyEnabled);
    EXPECT_EQ(confirm.text, L"All changes will be saved directly to disk. All changes are final cannot be undone once "
                            L"saved.\nProceed to save boot sectors?");
    // The FAT32 serial lies at byte 67 of the boot sector, here 67584 * 512 + 67 = 34603075, low
    // byte first: DEADBEEF becomes EF BE AD DE.
    EXPECT_EQ(FileBytes(disk.image, 67584ull * 512 + 67, 4), (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE}));
    // The same serial is expected nine sectors further on, so one save has to reach both places.
    EXPECT_EQ(FileBytes(disk.image, (67584ull + 9) * 512 + 67, 4), (std::vector<uint8_t>{0xEF, 0xBE, 0xAD, 0xDE}));
    // The options went back to their section.
    const CSection section(&GetSettings(), kBootEditorSection);
    // The default of -1 matches neither expected value, so an option that was never written fails
    // too.
    EXPECT_EQ(section.GetInt(u"b_hex_values", -1), 0);
    EXPECT_EQ(section.GetInt(u"b_save_ondisk", -1), 1);
}

TEST_F(EditorDialogTest, FaultsInTheHandlersReachTheErrorPath)
{
    InstallExceptionPath();
    MappedDisk disk("parts.img", "ed-dlg-faults");
    Device* device = disk.kernel.GetDevice(0);
    ASSERT_NE(device, nullptr);
    InjectFaults faults({"CPartTableDlg::OnSetDefaults", "CPartTableDlg::OnFieldChange"});
    std::atomic<bool> done{false};
    // Runs beside the dialog because an error box is modal: until it is dismissed, the handler
    // that raised it cannot return.
    std::thread boxes([&] {
        while (!done) {
            if (HWND box = kvtest::FindWindowNow(L"#32770", L"Warning"))
                Click(box, ID_MB_OK);
            ::Sleep(20);
        }
    });
    std::thread user([&] {
        HWND dlg = kvtest::WaitForWindow(L"#32770", L"Partition Table, sector 0");
        if (!dlg)
            return;
        ::PostMessageW(dlg, WM_COMMAND, IDC_PT_SET_DEFAULTS, 0);
        // The command was only posted, so this waits for the first throw before typing provokes
        // the second.
        kvtest::WaitUntil([] { return InjectFaults::Thrown() >= 1; });
        Type(dlg, 1221, L"80");
        kvtest::WaitUntil([] { return InjectFaults::Thrown() >= 2; });
        ::PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    // Cancel gives 2 where a save gave 1, which also shows the dialog still answers after two
    // exceptions.
    EXPECT_EQ(EditPartitionTable(device, 0), 2);
    user.join();
    // Set only once the dialog is gone, so boxes are dismissed for its whole life.
    done = true;
    boxes.join();
    EXPECT_NE(LogText().find("injected in CPartTableDlg::OnSetDefaults"), std::string::npos);
    EXPECT_NE(LogText().find("injected in CPartTableDlg::OnFieldChange"), std::string::npos);
    // An empty list means no byte differs from the original image: neither fault nor Cancel wrote
    // to the disk.
    EXPECT_EQ(hextest::CmpList(disk.original, disk.image), "");
}

} // namespace
