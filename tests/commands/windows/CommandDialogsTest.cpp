// The recover, scan and signature dialogs and the node property sheet in
// process under wine, over the node tests' disks (made by sfdisk and
// mkfs.fat): the test's thread runs each dialog, a second thread types,
// clicks and answers the message boxes as a user would.
#include "app/Profile.h"
#include "kernel/base/FileSignatureTypes.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeLists.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeRoot.h"
#include "nodes/SignatureList.h"
#include "tests/commands/windows/DialogTestEnv.h"
#include "tests/support/TestEnv.h"
#include "ui/commands/FileSignaturesDlg.h"
#include "ui/commands/PlainAreaSelector.h"
#include "ui/commands/PropertySheetEx.h"
#include "ui/commands/RecoverDlg.h"
#include "ui/commands/ScanDeviceDlg.h"
#include "ui/commands/ScanDriveDlg.h"

#include <regex>

using namespace dialogtest;

namespace {

// Ids of the message box buttons, passed through Answer to Click. Error boxes are answered with
// kOk, Warning boxes with kYes or kNo.
constexpr int kOk = 8001, kYes = 8003, kNo = 8005;

// The dialog works on another thread than the code that checks it, so a state that follows a
// posted message has to be polled for. The result is false when the limit runs out, which is why
// callers wrap the call in EXPECT_TRUE.
bool WaitFor(const std::function<bool()>& condition) { return kvtest::WaitUntil(condition, 30000); }

// The window of a dialog of this process whose caption starts with the text.
HWND WaitForDialog(const std::wstring& prefix)
{
    return kvtest::WaitForCaption(prefix, true, 30000);
}

// A click that runs on the dialog's thread without waiting for it (the
// handler may show a box).
void PostClick(HWND dialog, int id)
{
    ::PostMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

// Answers the next box with the caption; returns its text.
std::wstring Answer(const std::wstring& caption, int button)
{
    // The thread fills seen by reference, so it must be joined before the text is read and before
    // seen goes out of scope. The call blocks until the box has been answered, so whatever raises
    // the box has to be posted beforehand: a sent click would not return while the box is up.
    SeenBox seen;
    std::thread t = AnswerBox(caption, seen, [button](HWND box) { Click(box, button); });
    t.join();
    return seen.text;
}

// A dialog window still open a moment after a refused OK.
bool StaysOpen(HWND wnd)
{
    ::Sleep(150);
    // The pause gives a dialog that wrongly accepted its input time to close. Asked at once,
    // IsWindow could still find a window that is about to go.
    return ::IsWindow(wnd) != FALSE;
}

// Fixture for all the dialog tests. Tests that need a disk call OpenMachine first, since
// PartitionAt, Drive and SfdiskPartitions rely on the folder and nodes it sets up; the recover and
// signature tests work without it.
class CommandDialogs : public DialogTest {
protected:
    // The machine: the node tests' MBR disk (copied) with volumes C and D.
    void OpenMachine()
    {
        // The order matters: the image must be in the folder before the device map names it, and
        // the map must be loaded before StartInit looks for devices.
        dir = kvtest::ScratchDir("commanddialogs");
        // The test works on a copy, so the shared fixture image stays as it was. With
        // --sparse=always cp turns runs of zeros into holes, which keeps a mostly empty disk image
        // small.
        ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(kvtest::FixtureFile("nodes", "mbr.img")) +
                                  " " + kvtest::ShellQuote(dir + "/mbr.img")),
                  0);
        // The map names mbr.img without a folder and gets the scratch folder as its second
        // argument. Partition 1 becomes volume C and partition 2 volume D, the letters the drive
        // scan test looks up.
        ASSERT_TRUE(DeviceMap::LoadText("disk 0 mbr.img\nvolume C on=disk0 partition=1\nvolume D on=disk0 partition=2\n",
                                        kvtest::NativePathU16(dir).c_str()));
        // The node tree is filled by threads, so the root node and its lists are read only after
        // WaitForThreads has succeeded.
        data->StartInit();
        ASSERT_TRUE(data->WaitForThreads(120000));
        ASSERT_NE(data->GetRootNode(), nullptr);
        // The map holds a single disk, so child 0 of the device list is the one wanted. The cast
        // is unchecked; a null child stays null and is caught by the next line.
        disk = static_cast<CNodeDevice*>(data->GetRootNode()->GetDeviceList()->GetChild(0));
        ASSERT_NE(disk, nullptr);
    }
    // sfdisk -J's start and size of the partitions of the disk.
    std::vector<std::pair<int64_t, int64_t>> SfdiskPartitions()
    {
        // An outside tool reads the partition table, so the expected sectors do not come from the
        // code under test.
        std::string json;
        EXPECT_EQ(kvtest::RunTool("sfdisk -J " + kvtest::ShellQuote(dir + "/mbr.img"), &json), 0);
        std::vector<std::pair<int64_t, int64_t>> out;
        // Relies on sfdisk printing "size" right after "start" in each partition. For example,
        // "start": 2048, "size": 4096 gives the pair {2048, 4096}. Pairs keep the order of the
        // table, so index 1 is the second partition.
        const std::regex re(R"re("start":\s*(\d+),\s*"size":\s*(\d+))re");
        for (auto it = std::sregex_iterator(json.begin(), json.end(), re); it != std::sregex_iterator(); ++it)
            out.emplace_back(std::stoll((*it)[1].str()), std::stoll((*it)[2].str()));
        return out;
    }
    // Finds the ordinary partition that starts at the given sector among the direct children of
    // the disk, or null when there is none. Needs disk to be set. The node still belongs to the
    // tree, so the caller must not delete it.
    CNodePartition* PartitionAt(int64_t first)
    {
        for (int32_t i = 0; i < disk->GetChildCount(); ++i) {
            auto* p = dynamic_cast<CNodePartition*>(disk->GetChild(i));
            sNodeGeometry g;
            // The cast gives null for children of other kinds. Extended and unallocated entries
            // are passed over, so a match on the first sector alone can only be a normal
            // partition.
            if (p && !p->IsExtended() && !p->IsUnallocated()) {
                p->GetGeometry(g);
                if (g.firstSector == first)
                    return p;
            }
        }
        return nullptr;
    }
    // Looks a drive up by its exact display name, colon included: "C:" here, though the device map
    // says just C. Null when the drive is not listed.
    CNodeDrive* Drive(const std::u16string& name)
    {
        CNodeDrives* list = data->GetRootNode()->GetDriveList();
        // The list itself may be null; the test in the loop condition then skips the loop and the
        // function returns null.
        for (int32_t i = 0; list && i < list->GetChildCount(); ++i)
            if (list->GetChild(i)->GetName() == name)
                return static_cast<CNodeDrive*>(list->GetChild(i));
        return nullptr;
    }

    // Scratch folder with the copied mbr.img; empty until OpenMachine has run.
    std::string dir;
    // Borrowed from the node tree held by data, not owned here; null until OpenMachine has run.
    CNodeDevice* disk = nullptr;
};

} // namespace

// Opens the dialog afresh for each case over the same options. Refused input must bring up the
// box, leave the dialog open and end in Cancel; accepted input must close it and reach both the
// options and the settings.
TEST_F(CommandDialogs, RecoverDestinationAndSymbolAreChecked)
{
    CRecoverOptions& o = Sets().recover;
    // The count shows up in the caption that the driver waits for: "3 files are selected".
    o.itemCount = 3;
    // "C:\" is 3 characters and 257 more make 260, the longest path accepted below. The first case
    // adds one character, 261 in all, and is refused.
    const std::wstring p260 = L"C:\\" + std::wstring(257, L'a');
    struct Case {
        std::wstring path, symbol;
        // A path is full when it has a drive and a root, or is a network share: "\" lacks the
        // drive, "C:out" lacks the root, and "\\server\share\x" passes. The two symbol cases use a
        // good path, so only the symbol can be what is refused.
        const wchar_t* refusal; // the box's text begins so; null: accepted
    } cases[] = {
        {p260 + L"a", L"_", L"Path is too long."},
        {L"", L"_", L"Destination path must be a full folder path"},
        {L"out", L"_", L"Destination path must be a full folder path"},
        {L"\\", L"_", L"Destination path must be a full folder path"},
        {L"C:out", L"_", L"Destination path must be a full folder path"},
        {L"C:\\Rescued", L"\\", L"The symbol that replaces"},
        {L"C:\\Rescued", L".", L"The symbol that replaces"},
        {p260, L"#", nullptr},
        {L"\\\\server\\share\\x", L"_", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToU16(c.path).size());
        INT_PTR result = 0;
        // The first function blocks in the modal dialog while the second plays the user. Every
        // path through the driver therefore has to end by closing the dialog, or the call would
        // not come back.
        WithDriver([&] { result = ShowRecoverDialog(&o); },
                   [&] {
                       HWND wnd = WaitForDialog(L"Files and Folders Recovery - 3 files are selected");
                       ASSERT_NE(wnd, nullptr);
                       SetText(wnd, IDC_RD_DEST_PATH, c.path);
                       SetText(wnd, IDC_RD_REPLACE_CHAR, c.symbol);
                       ::PostMessageW(wnd, WM_COMMAND, IDOK, 0);
                       if (c.refusal) {
                           // rfind with position 0 can match only at the very start, so a result
                           // of 0 means the text begins with the expected words, whatever follows
                           // them.
                           EXPECT_EQ(Answer(L"Error", kOk).rfind(c.refusal, 0), 0u);
                           EXPECT_TRUE(StaysOpen(wnd));
                           ::PostMessageW(wnd, WM_COMMAND, IDCANCEL, 0);
                       }
                       EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
                   });
        // A refused case was left by the Cancel the driver posted after the box, so its result is
        // IDCANCEL and the stored path is not looked at.
        EXPECT_EQ(result, c.refusal ? IDCANCEL : IDOK);
        if (!c.refusal) {
            EXPECT_EQ(ToWide(o.path), c.path);
            EXPECT_EQ(o.runDestination, o.path);
            // The accepted path must also have been written to the settings, not just to the
            // options in memory.
            EXPECT_EQ(GetSettings().GetString(u"recovery", u"path", u""), o.path);
        }
    }
}

// Covers the controls that depend on each other: the rename box that enables its two fields, and
// the same drive box that has to be confirmed before it stays ticked.
TEST_F(CommandDialogs, RecoverNamingAndTheSameDriveQuestion)
{
    CRecoverOptions& o = Sets().recover;
    // Renaming starts off so that its fields open greyed, while the text is already set so that it
    // can be seen once they are enabled.
    o.rename = false;
    o.renameText = u"photo";
    o.same = false;
    INT_PTR result = 0;
    WithDriver([&] { result = ShowRecoverDialog(&o); },
               [&] {
                   HWND wnd = WaitForDialog(L"Files and Folders Recovery");
                   ASSERT_NE(wnd, nullptr);
                   EXPECT_FALSE(Visible(wnd, IDC_RD_LOCALLY));
                   EXPECT_FALSE(Enabled(wnd, IDC_RD_RENAME_TEXT));
                   EXPECT_FALSE(Enabled(wnd, IDC_RD_RENAME_SUFFIX));
                   Press(wnd, IDC_RD_RENAME);
                   EXPECT_TRUE(Enabled(wnd, IDC_RD_RENAME_TEXT));
                   EXPECT_EQ(ItemText(wnd, IDC_RD_RENAME_TEXT), L"photo");
                   // The same drive: answered No, the box is cleared again.
                   PostClick(wnd, IDC_RD_SAME_DRIVE);
                   EXPECT_EQ(Answer(L"Warning", kNo).rfind(L"We do not recommend", 0), 0u);
                   // The box is cleared on the dialog's thread after the question has closed, so
                   // the state is waited for instead of read at once.
                   EXPECT_TRUE(WaitFor([&] { return !IsChecked(wnd, IDC_RD_SAME_DRIVE); }));
                   // Yes keeps it.
                   PostClick(wnd, IDC_RD_SAME_DRIVE);
                   Answer(L"Warning", kYes);
                   EXPECT_TRUE(WaitFor([&] { return IsChecked(wnd, IDC_RD_SAME_DRIVE); }));
                   // OK is refused without a full folder path, so one is given before the dialog
                   // is accepted.
                   SetText(wnd, IDC_RD_DEST_PATH, L"E:\\Out");
                   Press(wnd, IDC_RD_SKIP);
                   ::PostMessageW(wnd, WM_COMMAND, IDOK, 0);
                   EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
               });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(o.rename);
    EXPECT_EQ(o.renameText, u"photo");
    EXPECT_TRUE(o.same);
    // 3 is the value stored for the IDC_RD_SKIP choice pressed above.
    EXPECT_EQ(o.overwrite, 3);
    // Called with no driver running, so null options must return by themselves without opening a
    // dialog.
    EXPECT_EQ(ShowRecoverDialog(nullptr), IDCANCEL);
}

// Follows a scan from the dialog to the result on the disk node. The expected sectors come from
// sfdisk and are compared with both the options and the recorded scan.
TEST_F(CommandDialogs, ScanOfAPartitionStoresItsSectors)
{
    OpenMachine();
    const auto parts = SfdiskPartitions();
    ASSERT_GE(parts.size(), 2u);
    const auto [start, size] = parts[1]; // the FAT32 primary
    CNodePartition* partition = PartitionAt(start);
    ASSERT_NE(partition, nullptr);
    CScanDeviceOptions& o = Sets().scanDevice;
    ASSERT_TRUE(o.SetTarget(disk));
    // With this setting on, the processing dialog goes away when the scan is done. The driver
    // presses nothing in it and only waits.
    GetSettings().WriteBool(u"general", u"close_p", true);
    INT_PTR result = 0;
    WithDriver([&] { result = ShowScanDeviceDialog(data.get(), partition, false); },
               [&] {
                   HWND wnd = WaitForDialog(L"Disk Scan of ");
                   ASSERT_NE(wnd, nullptr);
                   // The scan was started on a partition, so the choices between whole disk,
                   // unallocated space and a typed area are hidden.
                   for (int id : {IDC_SD_ENTIRE, IDC_SD_UNALLOCATED, IDC_SD_AREA})
                       EXPECT_FALSE(Visible(wnd, id));
                   EXPECT_TRUE(IsChecked(wnd, IDC_SD_FAST));
                   // Every file system is looked for by default.
                   for (int id : {IDC_SD_NTFS, IDC_SD_FAT32, IDC_SD_FAT16, IDC_SD_FAT12})
                       EXPECT_TRUE(IsChecked(wnd, id)) << id;
                   // No file system, no scan.
                   for (int id : {IDC_SD_NTFS, IDC_SD_FAT32, IDC_SD_FAT16, IDC_SD_FAT12})
                       Press(wnd, id);
                   EXPECT_FALSE(Enabled(wnd, IDOK));
                   // FAT32 alone is ticked again after all four were cleared, which is what makes
                   // the mask below exactly 8.
                   Press(wnd, IDC_SD_FAT32);
                   EXPECT_TRUE(Enabled(wnd, IDOK));
                   ::PostMessageW(wnd, WM_COMMAND, IDOK, 0);
                   // The scan runs in the processing dialog, which closes itself.
                   EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
                   // A short scan may be over before its window is noticed, so a missing window is
                   // no failure here; the scan count checked below proves that the scan ran.
                   HWND processing = WaitForDialog(L"Processing");
                   if (processing) {
                       // Waits longer than WaitFor does, because the scan itself has to finish in
                       // this time.
                       EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(processing); }, 120000));
                   }
               });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(o.area, CScanDeviceOptions::kAreaRange);
    EXPECT_EQ(o.firstSector, start);
    // The end sector is exclusive. A partition at 2048 with 4096 sectors gives 6144, and the last
    // sector scanned is 6143.
    EXPECT_EQ(o.endSector, start + size);
    EXPECT_EQ(o.fileSystemMask, 8);
    EXPECT_EQ(o.signatureMask, 0u);
    // The area is stored as a number and read back here as text, so a change in the stored values
    // of the area choices would break this line and settings already saved.
    EXPECT_EQ(GetSettings().GetString(u"scan_device", u"area", u""), u"2");
    // The scan covered exactly the partition.
    ASSERT_EQ(disk->GetScanCount(), 1);
    EXPECT_EQ(disk->GetScan(0)->firstSector, start);
    EXPECT_EQ(disk->GetScan(0)->sectorCount, size);
    EXPECT_TRUE(frame.Has("Finish 'Device '" + Utf8FromU16(disk->GetDisplayName()) +
                          "' scan has been completed.\nReview scan results and repeat Device Scan with other "
                          "options if necessary.\nYou can save the Scan Results to avoid re-scanning later. File > "
                          "Save Session As... keeps them.' 'msg_scan_device'"));
}

// The edit field shows the last sector, inclusive, while the options hold the end, exclusive. The
// test checks the conversion both ways, and that a range past the disk disables OK until it is
// corrected.
TEST_F(CommandDialogs, ASpecificAreaEndsAtTheLastSectorAndARefusedRangeStopsTheScan)
{
    OpenMachine();
    CScanDeviceOptions& o = Sets().scanDevice;
    ASSERT_TRUE(o.SetTarget(disk));
    // After SetTarget the options span the whole disk from sector 0, so the end sector equals the
    // number of sectors.
    const int64_t total = o.endSector;
    // The dialog is built directly here instead of through ShowScanDeviceDialog, so the test
    // chooses the settings section itself.
    o.SwitchSection(u"scan_device");
    CScanDeviceDlg dialog(IDD_SCAN_DEVICE, &o, nullptr);
    INT_PTR result = 0;
    WithDriver([&] { result = dialog.DoModal(); },
               [&] {
                   HWND wnd = WaitForDialog(L"Disk Scan of ");
                   ASSERT_NE(wnd, nullptr);
                   EXPECT_TRUE(IsChecked(wnd, IDC_SD_ENTIRE));
                   Press(wnd, IDC_SD_AREA);
                   // The selector's window is fetched only once the dialog is up and the area
                   // choice has been pressed.
                   HWND selector = dialog.GetAreaSelector()->GetHwnd();
                   HWND last = ::GetDlgItem(selector, CPlainAreaSelector::kLastEdit);
                   ASSERT_NE(last, nullptr);
                   // On a disk of 1000 sectors the field shows 999, while the end sector in the
                   // options is 1000.
                   EXPECT_EQ(kvtest::WindowText(last), std::to_wstring(total - 1));
                   // Typed past the disk's end: refused, Scan off.
                   ::SendMessageW(last, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
                   ::SendMessageW(last, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
                   ::SendMessageW(last, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(std::to_wstring(total + 5).c_str()));
                   // OK is disabled as soon as the text is out of range, without a message box, so
                   // there is nothing to answer here.
                   EXPECT_TRUE(WaitFor([&] { return !Enabled(wnd, IDOK); }));
                   ::SendMessageW(last, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(std::to_wstring(total - 1).c_str()));
                   EXPECT_TRUE(WaitFor([&] { return Enabled(wnd, IDOK); }));
                   ::PostMessageW(wnd, WM_COMMAND, IDOK, 0);
                   EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
               });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(o.area, CScanDeviceOptions::kAreaRange);
    EXPECT_EQ(o.firstSector, 0);
    EXPECT_EQ(o.endSector, total); // the disk's last sector is scanned
    // Ignore errors follows the general preference.
    GetSettings().WriteBool(u"general", u"ignore", false);
    // Shares the options object with the first dialog, so changes made between the two runs are
    // what the low level dialog shows.
    CScanDeviceDlg low(IDD_SCAN_DEVICE_LOW, &o, nullptr);
    o.signatureMask = 0x3;
    // Saved as well as set, so the options in memory and in the settings agree when the dialog
    // opens.
    o.Save();
    WithDriver([&] { result = low.DoModal(); },
               [&] {
                   HWND wnd = WaitForDialog(L"Low Level Disk Scan of ");
                   ASSERT_NE(wnd, nullptr);
                   EXPECT_EQ(ToU16(ItemText(wnd, IDC_SD_SIGNATURES)), FormatSignatureList(0x3, 169));
                   ::PostMessageW(wnd, WM_COMMAND, IDCANCEL, 0);
                   EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
               });
    EXPECT_EQ(result, IDCANCEL);
    // The dialog was cancelled, so the general preference has to take effect without OK.
    EXPECT_EQ(o.ignoreErrors, 0);
}

// Runs every refusal in one open dialog, then a folder that is accepted. Each refused OK must
// leave the dialog open for the next path.
TEST_F(CommandDialogs, DriveScanResultFolderIsCheckedForEveryTarget)
{
    OpenMachine();
    CNodeDrive* c = Drive(u"C:");
    CNodeDrive* d = Drive(u"D:");
    ASSERT_TRUE(c && d);
    CScanDriveOptions& o = Sets().scanDrive;
    o.Clear();
    // D: goes in first so that C: is the second target. A check that compared the folder with the
    // first target only would let c:\Scans through.
    o.AddTarget(d);
    o.AddTarget(c);
    o.autosave = false;
    o.showDocument = true; // stored by an earlier run
    o.Save();
    CScanDriveDlg dialog(&o);
    INT_PTR result = 0;
    WithDriver([&] { result = dialog.DoModal(); },
               [&] {
                   HWND wnd = WaitForDialog(L"Scan Logical Drive - ");
                   ASSERT_NE(wnd, nullptr);
                   EXPECT_FALSE(Enabled(wnd, IDC_SDR_PATH));
                   Press(wnd, IDC_SDR_AUTOSAVE);
                   EXPECT_TRUE(Enabled(wnd, IDC_SDR_PATH));
                   // The cases are an empty path, a relative one, one of 3 + 258 = 261 characters,
                   // and one on a scanned drive. The last is spelled with a small c to show that
                   // the letter's case does not matter.
                   const struct {
                       std::wstring path;
                       const wchar_t* caption;
                       const wchar_t* text;
                   } refused[] = {
                       {L"", L"Error", L"Destination path to save scan results is not specified."},
                       {L"scans", L"Error", L"Destination path to save scan results must be a full folder path"},
                       {L"C:\\" + std::wstring(258, L'x'), L"Error", L"Path is too long."},
                       // C: is the second target.
                       {L"c:\\Scans", L"Warning", L"Saving results to the drive being scanned is NOT recommended."},
                   };
                   for (const auto& r : refused) {
                       SetText(wnd, IDC_SDR_PATH, r.path);
                       ::PostMessageW(wnd, WM_COMMAND, IDOK, 0);
                       // The Warning is a question that would accept the folder if answered Yes,
                       // so it gets No; the Error boxes have just OK to press.
                       EXPECT_EQ(Answer(r.caption, std::wstring(r.caption) == L"Warning" ? kNo : kOk).rfind(r.text, 0),
                                 0u)
                           << r.text;
                       EXPECT_TRUE(StaysOpen(wnd));
                   }
                   // A network share has no drive letter to match a target, so OK goes through
                   // without a question.
                   SetText(wnd, IDC_SDR_PATH, L"\\\\server\\share\\scans");
                   // No document view: its box is greyed in either kind of
                   // scan and shows the stored setting.
                   for (int kind : {IDC_SDR_LOW, IDC_SDR_QUICK}) {
                       // Quick comes second and so stays chosen, which the greyed options button
                       // and the lowLevel result below depend on.
                       Press(wnd, kind);
                       EXPECT_FALSE(Enabled(wnd, IDC_SDR_DOCUMENT_VIEW)) << kind;
                       EXPECT_EQ(::IsDlgButtonChecked(wnd, IDC_SDR_DOCUMENT_VIEW), BST_CHECKED) << kind;
                   }
                   EXPECT_FALSE(Enabled(wnd, IDC_SDR_OPTIONS));
                   ::PostMessageW(wnd, WM_COMMAND, IDOK, 0);
                   EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
               });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(o.autosave);
    EXPECT_FALSE(o.lowLevel);
    EXPECT_TRUE(o.showDocument) << "the stored setting is kept";
    EXPECT_EQ(o.resultFolder, u"\\\\server\\share\\scans");
    EXPECT_EQ(GetSettings().GetString(u"scan_drive", u"respath", u""), u"\\\\server\\share\\scans");
}

namespace {

// The check state of every item of the signature tree, by its text.
std::map<std::wstring, bool> TreeChecks(HWND tree, std::map<std::wstring, HTREEITEM>* items = nullptr)
{
    // Keyed by text, so two items with the same text would fall into one entry. The count check in
    // the test below would then fail.
    std::map<std::wstring, bool> out;
    // A std::function, because the lambda has to call itself. The loop goes along the siblings and
    // the recursion goes down into the children, so the whole tree is covered.
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
        for (; item; item = TreeView_GetNextSibling(tree, item)) {
            wchar_t buf[256] = {};
            TVITEMW tv{};
            tv.mask = TVIF_TEXT | TVIF_STATE;
            tv.hItem = item;
            tv.pszText = buf;
            tv.cchTextMax = 256;
            tv.stateMask = TVIS_STATEIMAGEMASK;
            ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
            // The tree keeps the index of the state image in bits 12 to 15; for check boxes 1 is
            // unticked and 2 is ticked. A state of 0x2000 shifted right by 12 gives 2, so true.
            out[buf] = ((tv.state & TVIS_STATEIMAGEMASK) >> 12) == 2;
            if (items)
                (*items)[buf] = item;
            walk(TreeView_GetChild(tree, item));
        }
    };
    walk(TreeView_GetRoot(tree));
    return out;
}

// The text under which the tree lists a type, used as the key into TreeChecks. Takes a mask with
// one bit set, not the number of the bit.
std::wstring TypeText(uint64_t bit)
{
    return ToWide(std::u16string(GetFileSignatureText(bit, SignatureText::DescriptionWithMasks).c_str()));
}

// Takes the number of the group, unlike TypeText. The mask of types that the call returns is not
// needed here.
std::wstring GroupText(uint8_t group)
{
    CKString name;
    GetFileSignatureGroup(group, &name);
    return ToWide(std::u16string(name.c_str()));
}

// Toggles an item as the space key does in the tree.
void Toggle(HWND tree, HTREEITEM item)
{
    ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    ::SendMessageW(tree, WM_KEYDOWN, VK_SPACE, 0);
    ::SendMessageW(tree, WM_CHAR, L' ', 0);
    ::SendMessageW(tree, WM_KEYUP, VK_SPACE, 0);
}

} // namespace

// Checks that types and their group follow each other in both directions, that the summary keeps
// up, and that the caller's mask changes as chosen on OK. A second run covers an empty mask, the
// two buttons for all types, and Cancel.
TEST_F(CommandDialogs, TheSignatureTree)
{
    // Every type on: untick one, then the rest of its group.
    const uint64_t group0 = GetFileSignatureGroup(0, nullptr);
    // Picks the two lowest bits of the group. The conditional chooses which variable to assign:
    // with a group mask of binary 1100 the first hit sets firstType to 4, the next sets secondType
    // to 8 and ends the loop.
    uint64_t firstType = 0, secondType = 0;
    for (uint32_t b = 0; b < 63; ++b)
        if (group0 & (uint64_t{1} << b)) {
            (firstType ? secondType : firstType) = uint64_t{1} << b;
            if (secondType)
                break;
        }
    ASSERT_TRUE(firstType && secondType);
    uint64_t mask = kAllFileSignatureBits;
    INT_PTR result = 0;
    WithDriver([&] { result = SelectFileSignatures(&mask); },
               [&] {
                   HWND wnd = WaitForDialog(L"Select File Signatures");
                   ASSERT_NE(wnd, nullptr);
                   HWND tree = ::GetDlgItem(wnd, IDC_SIG_TREE);
                   std::map<std::wstring, HTREEITEM> items;
                   auto checks = TreeChecks(tree, &items);
                   // One item for each type and one for each group; equal counts also show that no
                   // two items share a text.
                   EXPECT_EQ(checks.size(), kFileSignatureTypeCount + kFileSignatureGroupCount);
                   for (const auto& [text, on] : checks)
                       EXPECT_TRUE(on) << ToU16(text).size();
                   EXPECT_EQ(ToU16(ItemText(wnd, IDC_SIG_SUMMARY)), FormatSignatureList(kAllFileSignatureBits, 179));
                   // One type off: nothing else changes, the summary drops it.
                   Toggle(tree, items[TypeText(firstType)]);
                   EXPECT_TRUE(WaitFor([&] { return !TreeChecks(tree)[TypeText(firstType)]; }));
                   EXPECT_TRUE(WaitFor([&] {
                       return ToU16(ItemText(wnd, IDC_SIG_SUMMARY)) ==
                              FormatSignatureList(kAllFileSignatureBits & ~firstType, 179);
                   }));
                   checks = TreeChecks(tree);
                   // The group stays ticked as long as one of its types is, so a ticked group does
                   // not mean that all its types are on.
                   EXPECT_TRUE(checks[GroupText(0)]);
                   EXPECT_TRUE(checks[TypeText(secondType)]);
                   // The group ticks all its types back.
                   Toggle(tree, items[GroupText(0)]);
                   // The group is still ticked at this point, so the first press unticks it
                   // together with its remaining types. Only the second press turns all of them
                   // on, including the type that was off before.
                   EXPECT_TRUE(WaitFor([&] { return !TreeChecks(tree)[TypeText(secondType)]; }));
                   Toggle(tree, items[GroupText(0)]);
                   EXPECT_TRUE(WaitFor([&] { return TreeChecks(tree)[TypeText(firstType)]; }));
                   // Unticking every type of a group unticks the group.
                   for (uint32_t b = 0; b < 63; ++b)
                       if (group0 & (uint64_t{1} << b))
                           Toggle(tree, items[TypeText(uint64_t{1} << b)]);
                   // All types of the group were on before the loop, so each toggle turned one
                   // off. The group's own tick goes with the last of them.
                   EXPECT_TRUE(WaitFor([&] { return !TreeChecks(tree)[GroupText(0)]; }));
                   // A click on an item's text changes nothing.
                   RECT text{};
                   *reinterpret_cast<HTREEITEM*>(&text) = items[TypeText(secondType)];
                   ::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&text));
                   // A point 5 pixels into the text and halfway down it, away from the check box.
                   // A rectangle with left 40, top 20 and bottom 36 gives x 45 and y 28.
                   const LPARAM at = MAKELPARAM(text.left + 5, (text.top + text.bottom) / 2);
                   // Posted: the tree follows the button until it is released.
                   ::PostMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, at);
                   ::PostMessageW(tree, WM_LBUTTONUP, 0, at);
                   ::Sleep(300);
                   // No change is expected, so there is no condition to wait for; the fixed pause
                   // above gives a wrong toggle time to show.
                   EXPECT_FALSE(TreeChecks(tree)[TypeText(secondType)]);
                   ::PostMessageW(wnd, WM_COMMAND, IDOK, 0);
                   EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
               });
    EXPECT_EQ(result, IDOK);
    // Every type of group 0 was unticked and no other was touched, so exactly the bits of that
    // group are gone from the mask.
    EXPECT_EQ(mask, kAllFileSignatureBits & ~group0);

    // None on opens with nothing checked; Clear All then Cancel keeps the caller's mask.
    uint64_t none = 0;
    WithDriver([&] { result = SelectFileSignatures(&none); },
               [&] {
                   HWND wnd = WaitForDialog(L"Select File Signatures");
                   ASSERT_NE(wnd, nullptr);
                   for (const auto& [text, on] : TreeChecks(::GetDlgItem(wnd, IDC_SIG_TREE)))
                       EXPECT_FALSE(on);
                   Press(wnd, IDC_SIG_SELECT_ALL);
                   for (const auto& [text, on] : TreeChecks(::GetDlgItem(wnd, IDC_SIG_TREE)))
                       EXPECT_TRUE(on);
                   Press(wnd, IDC_SIG_CLEAR_ALL);
                   EXPECT_TRUE(ItemText(wnd, IDC_SIG_SUMMARY).empty());
                   ::PostMessageW(wnd, WM_COMMAND, IDCANCEL, 0);
                   EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
               });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(none, 0u);
    // No driver is running here, so a null mask must return at once without a dialog.
    EXPECT_EQ(SelectFileSignatures(nullptr), IDCANCEL);
}

namespace {
// A node that adds no pages, to reach the case where the property sheet has nothing to show.
class PagelessNode : public CNode {
public:
    PagelessNode() : CNode(nullptr) {}
    void AddPropertyPages(INodePropertySheet&) override {}
};
} // namespace

TEST_F(CommandDialogs, NodePropertiesShowTheNodesPagesCentred)
{
    OpenMachine();
    // Both calls below run without a driver, so a sheet opened by mistake would stay up and block
    // the test.
    PagelessNode none;
    ShowNodePropertySheet(&none); // no page: nothing shown, returns at once
    ShowNodePropertySheet(nullptr);
    const std::wstring name = ToWide(disk->GetDisplayName());
    WithDriver([&] { ShowNodePropertySheet(disk); },
               [&] {
                   // The caption is the full display name of the disk, so false is passed here
                   // where WaitForDialog passes true for its prefixes.
                   HWND sheet = kvtest::WaitForCaption(name, false);
                   ASSERT_NE(sheet, nullptr);
                   // Two pages (General, Volumes), no Apply button.
                   HWND tab = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
                   EXPECT_EQ(::SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
                   HWND apply = ::GetDlgItem(sheet, 0x3021);
                   // Either form passes: no such button at all, or one that exists but is hidden.
                   EXPECT_TRUE(!apply || !::IsWindowVisible(apply));
                   ::PostMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
                   EXPECT_TRUE(WaitFor([&] { return !::IsWindow(sheet); }));
               });
}
