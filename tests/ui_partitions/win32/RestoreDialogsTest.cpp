// The partition restore's dialogs in process under wine: "Restore
// Partition" over the view's disk whose FAT32 partition sfdisk removed,
// found by a real scan and restored inside a new container (a container at
// its start refused first), judged by sfdisk and fsck.fat; and "Boot sector
// validation" over sectors mkfs.fat made, whose result fsck.fat then reads.
#include "app/Resource.h"
#include "framework/ExceptionBoundary.h"
#include "kernel/api/Scanner.h"
#include "nodes/NodeSuperScan.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/ui_partitions/EditorTestEnv.h"
#include "tests/ui_partitions/win32/DialogDriving.h"
#include "tests/ui_partitions/win32/ViewTestEnv.h"
#include "ui/commands/OptionSets.h"
#include "ui/commands/RestoreHooks.h"
#include "ui/controls/KernelWait.h"
#include "ui/partitions/RestoreResource.h"
#include "ui/partitions/win32/PartRestoreDlg.h"
#include "ui/partitions/win32/PartSyncronizeDlg.h"

#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using dialogtest::Item;
using dialogtest::Press;
using dialogtest::Screenshot;
using dialogtest::Type;

bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }

class RestoreDialogTest : public viewtest::ViewTest {
protected:
    void SetUp() override
    {
        // The data object makes the program's option sets.
        previousSets = SetCommandSetsFactory(&MakeCommandSets);
        previousChooser = CEventsMonitor::SetBootSectorChooser(&ChooseBootSectorOfRestore);
        InstallBootSectorSyncDialog();
        ViewTest::SetUp();
    }
    void TearDown() override
    {
        ViewTest::TearDown();
        CRestorePartOptions::SetSyncDialog(nullptr);
        CEventsMonitor::SetBootSectorChooser(previousChooser);
        SetCommandSetsFactory(previousSets);
    }
    CommandSetsFactory previousSets = nullptr;
    CEventsMonitor::BootSectorChooser previousChooser = nullptr;
};

} // namespace

TEST_F(RestoreDialogTest, FoundPartitionRestoredInANewContainer)
{
    CCommandSets* sets = CommandSetsOf(m_data->GetCommandSets());
    ASSERT_NE(sets, nullptr);
    {
        bool done = false;
        std::thread worker([&] {
            sScanDeviceOptions o;
            o.endSector = 64 * 2048;
            Disk(4)->Scan(&o);
            done = true;
        });
        EXPECT_TRUE(viewtest::PumpUntil([&] { return done; }));
        worker.join();
    }
    ASSERT_TRUE(viewtest::PumpUntil([&] { return viewtest::KernelIdle() && m_view.GetSelection().Live() &&
                                                 m_view.GetSelection().Live()->GetType() == nodetype::kDetected; },
                                    30000));
    CNode* finding = m_view.GetSelection().node;
    sets->restore.backup = false;
    ASSERT_TRUE(sets->restore.SetTarget(finding));

    std::vector<std::wstring> letters;
    std::wstring caption, refusal;
    bool containerOffered = false, rangeOffFirst = false, helpOffered = true;
    std::wstring allFreeFirst, allFreeTotal;
    SeenBox refused;
    std::thread user([&] {
        HWND dlg = kvtest::WaitForWindow(L"#32770", L"Restore Partition");
        if (!dlg)
            return;
        caption = kvtest::WindowText(dlg);
        HWND combo = ::GetDlgItem(dlg, IDC_RESTORE_LETTER);
        const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t text[8] = {};
            ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            letters.push_back(text);
        }
        containerOffered = Enabled(dlg, IDC_RESTORE_CONTAINER);
        helpOffered = Enabled(dlg, IDC_RESTORE_HELP);
        rangeOffFirst = !Enabled(dlg, IDC_RESTORE_FIRST) && !Enabled(dlg, IDC_RESTORE_TOTAL);
        Press(dlg, IDC_RESTORE_CONTAINER);
        // The free area from the first track: a track before the partition.
        Press(dlg, IDC_RESTORE_ALL_FREE);
        allFreeFirst = Item(dlg, IDC_RESTORE_FIRST);
        allFreeTotal = Item(dlg, IDC_RESTORE_TOTAL);
        // A container at the partition's first sector would wipe its boot sector.
        Type(dlg, IDC_RESTORE_FIRST, L"2048");
        Type(dlg, IDC_RESTORE_TOTAL, L"81920");
        std::thread box = AnswerBox(L"Error", refused, [](HWND b) { Click(b, ID_MB_OK); });
        ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        box.join();
        // One track before it: accepted, the size rounded to whole tracks.
        Type(dlg, IDC_RESTORE_FIRST, L"1985");
        Type(dlg, IDC_RESTORE_TOTAL, L"81983");
        Screenshot(dlg, "restore-partition");
        ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    ShowRestorePartitionDialog(m_data.get());
    user.join();
    EXPECT_EQ(caption, L"Restore Partition");
    EXPECT_TRUE(containerOffered);
    EXPECT_FALSE(helpOffered) << "no help file ships: the Help button is greyed";
    EXPECT_TRUE(rangeOffFirst);
    EXPECT_EQ(allFreeFirst, L"63");
    EXPECT_EQ(allFreeTotal, std::to_wstring(64 * 2048 - 63));
    ASSERT_FALSE(letters.empty());
    // Free letters up to Y:, without the map's L:, M: and R:, then "none".
    EXPECT_EQ(letters.back(), L"none");
    for (size_t i = 0; i + 1 < letters.size(); ++i) {
        const std::wstring& l = letters[i];
        EXPECT_TRUE(l >= L"C:" && l <= L"Y:" && l != L"L:" && l != L"M:" && l != L"R:") << std::string(l.begin(), l.end());
    }
    EXPECT_NE(refused.text.find(L"Specified Extended Partition is not big enough to fit selected Partition"),
              std::wstring::npos);
    EXPECT_EQ(sets->restore.extendedStart, 1985);
    EXPECT_EQ(sets->restore.extendedSize, 82026);
    ASSERT_TRUE(viewtest::PumpUntil([&] { return viewtest::KernelIdle(); }, 30000));

    const std::string table = Tool("sfdisk -d " + Image("lost.img"));
    EXPECT_NE(table.find("start=        1985, size=       82026, type=f"), std::string::npos) << table;
    EXPECT_NE(table.find("start=        2048, size=       81920, type=b"), std::string::npos) << table;
    const std::string part = m_dir + "/part.img";
    std::string out;
    EXPECT_EQ(kvtest::RunTool("dd if=" + Image("lost.img") + " of=" + kvtest::ShellQuote(part) +
                                  " bs=512 skip=2048 count=81920 status=none && fsck.fat -n " + kvtest::ShellQuote(part),
                              &out),
              0)
        << out;
}

// A found partition chosen in the view while the dialog is open becomes
// the one to restore, with its own device's backup file and container
// choice; other nodes change nothing, nor does a found partition that an
// entry of the table holds (nothing to restore).
TEST_F(RestoreDialogTest, TheDialogFollowsTheFoundPartitionChosenInTheView)
{
    CCommandSets* sets = CommandSetsOf(m_data->GetCommandSets());
    ASSERT_NE(sets, nullptr);
    // A FAT16 volume in the MBR disk's free space after its container,
    // which no entry holds.
    std::string out;
    ASSERT_EQ(kvtest::RunTool("mkfs.fat --offset=149504 -h 149504 -F 16 -s 2 -n LOSTFAT16 " +
                                  kvtest::ShellQuote(m_dir + "/mbr.img") + " 8192 2>&1",
                              &out),
              0)
        << out;
    // The lost disk's FAT32, the MBR disk's lost FAT16 and its FAT16 at
    // 2048 (a partition of its table), each found by a scan.
    const struct {
        int disk;
        int64_t first, end;
    } scans[] = {{4, 0, 4096}, {0, 149504, 149504 + 16384}, {0, 0, 4096}};
    CNodeSuperScan* tableScan = nullptr;
    for (const auto& at : scans) {
        bool done = false;
        std::thread worker([&] {
            sScanDeviceOptions o;
            o.firstSector = at.first;
            o.endSector = at.end;
            tableScan = Disk(at.disk)->Scan(&o);
            done = true;
        });
        EXPECT_TRUE(viewtest::PumpUntil([&] { return done; }));
        worker.join();
    }
    ASSERT_TRUE(viewtest::PumpUntil([&] { return viewtest::KernelIdle(); }, 30000));
    std::function<CNode*(CNode*)> findingOf = [&](CNode* parent) -> CNode* {
        for (int32_t i = 0; i < parent->GetChildCount(); ++i) {
            CNode* n = parent->GetChild(i);
            if (!n)
                continue;
            if (n->GetType() == nodetype::kDetected)
                return n;
            if (CNode* inner = findingOf(n))
                return inner;
        }
        return nullptr;
    };
    CNode* lost = nullptr;
    CNode* other = nullptr;
    // The partition at 2048 as the last scan found it: under no device.
    std::unique_ptr<CNodeDetectedDrive> held;
    {
        CKernelTry hold;
        ASSERT_TRUE(hold.Held());
        lost = findingOf(Disk(4));
        other = findingOf(Disk(0));
        ASSERT_TRUE(lost && other);
        EXPECT_EQ(other->GetColumnText(nodecolumn::kOffsetInSectors), u"149504");
        ASSERT_NE(tableScan, nullptr);
        Scanner* scanner = tableScan->GetScanner();
        for (uint32_t i = 0; scanner && i < scanner->GetFoundPartitionCount() && !held; ++i) {
            held = std::make_unique<CNodeDetectedDrive>(scanner, static_cast<CNodeDevice*>(Disk(0)),
                                                        static_cast<int32_t>(i), false, tableScan);
            if (held->GetColumnText(nodecolumn::kOffsetInSectors) != u"2048")
                held.reset();
        }
        ASSERT_NE(held, nullptr);
        EXPECT_FALSE(held->IsRestorable());
        sets->restore.backup = true;
        ASSERT_TRUE(sets->restore.SetTarget(lost));
    }

    std::wstring fileBefore, fileAfter, fileAfterDevice, fileAfterHeld;
    bool containerBefore = false, containerAfter = true;
    std::thread user([&] {
        HWND dlg = kvtest::WaitForWindow(L"#32770", L"Restore Partition");
        if (!dlg)
            return;
        fileBefore = Item(dlg, IDC_RESTORE_FILE);
        containerBefore = Enabled(dlg, IDC_RESTORE_CONTAINER);
        // The device itself is no found partition.
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupPartitionParts, reinterpret_cast<WPARAM>(Disk(0)), 0);
        fileAfterDevice = Item(dlg, IDC_RESTORE_FILE);
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupPartitionParts, reinterpret_cast<WPARAM>(held.get()), 0);
        fileAfterHeld = Item(dlg, IDC_RESTORE_FILE);
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupPartitionParts, reinterpret_cast<WPARAM>(other), 0);
        fileAfter = Item(dlg, IDC_RESTORE_FILE);
        // Beside logical drives no container can be made.
        containerAfter = Enabled(dlg, IDC_RESTORE_CONTAINER);
        ::PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    ShowRestorePartitionDialog(m_data.get());
    user.join();
    EXPECT_TRUE(containerBefore);
    EXPECT_EQ(fileAfterDevice, fileBefore);
    EXPECT_EQ(fileAfterHeld, fileBefore) << "a partition of the table became the one to restore";
    EXPECT_NE(fileBefore.find(L"\\84h.mbr"), std::wstring::npos) << std::string(fileBefore.begin(), fileBefore.end());
    EXPECT_NE(fileAfter.find(L"\\80h.mbr"), std::wstring::npos) << std::string(fileAfter.begin(), fileAfter.end());
    EXPECT_FALSE(containerAfter);
    EXPECT_EQ(sets->restore.GetTarget(), other);
    {
        CKernelWait kernel;
        held.reset();
    }
}

namespace {

// A FAT32 sector of mkfs.fat, and its backup as dd left it changed.
struct sSectors {
    std::string primary, copy;
};

sSectors Fat32Sectors()
{
    sSectors s;
    const std::vector<uint8_t> made = edtest::FileBytes(edtest::Fixture("boot/fat32.img"), 0, 512);
    s.primary.assign(made.begin(), made.end());
    s.copy = s.primary;
    s.copy[28] = 7; // hidden sectors
    return s;
}

void Fill(tVECTOR<unsigned char>& v, const std::string& bytes)
{
    v.RemoveAll();
    for (char c : bytes)
        v.Add(static_cast<unsigned char>(c));
}

} // namespace

// Manual correction: the primary column is valid as mkfs.fat made it (its
// OEM name is nobody's business); reserved sectors typed as 0 are not, typed
// back they are; the header typed over, and Restore. fsck.fat then finds the
// boot sector and its backup alike.
TEST_F(RestoreDialogTest, ValidationBuildsTheResultTheUserChose)
{
    const sSectors made = Fat32Sectors();
    CRestorePartOptions& options = CommandSetsOf(m_data->GetCommandSets())->restore;
    options.autoSync = false;
    tVECTOR<unsigned char> primary, copy, templ;
    Fill(primary, made.primary);
    Fill(copy, made.copy);
    Fill(templ, made.primary);

    std::wstring label5, stateFirst, stateZero, stateTyped, hiddenCopy, hiddenChosen, hiddenBack;
    bool restoreOnFirst = false, restoreOffZero = false, restoreOnTyped = false, wholeCopyOff = false;
    std::thread user([&] {
        HWND dlg = kvtest::WaitForWindow(L"#32770", L"Boot sector validation");
        if (!dlg)
            return;
        label5 = Item(dlg, IDC_SYNC_LABEL5);
        stateFirst = Item(dlg, IDC_SYNC_RESULT_STATE);
        restoreOnFirst = Enabled(dlg, IDOK);
        hiddenCopy = Item(dlg, 1080);
        // The copy's hidden sectors for that row alone.
        Press(dlg, 1217);
        hiddenChosen = Item(dlg, 1093);
        wholeCopyOff = ::IsDlgButtonChecked(dlg, IDC_SYNC_ALL_PRIMARY) == BST_UNCHECKED;
        Press(dlg, 1216);
        hiddenBack = Item(dlg, 1093);
        const std::wstring reserved = Item(dlg, 1094);
        Type(dlg, 1094, L"0");
        stateZero = Item(dlg, IDC_SYNC_RESULT_STATE);
        restoreOffZero = !Enabled(dlg, IDOK);
        Type(dlg, 1094, reserved);
        Type(dlg, 1239, L"MSDOS5.0");
        stateTyped = Item(dlg, IDC_SYNC_RESULT_STATE);
        restoreOnTyped = Enabled(dlg, IDOK);
        Screenshot(dlg, "boot-sector-validation");
        ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    // The dialog runs on the thread that asks, as on the restore's worker.
    bool answer = false;
    std::thread asking([&] { answer = options.ChooseBootSector(primary, copy, templ); });
    user.join();
    asking.join();
    EXPECT_EQ(label5, L"Reserved Sectors:");
    EXPECT_EQ(stateFirst, L"Boot Sector is Valid");
    EXPECT_TRUE(restoreOnFirst);
    EXPECT_EQ(stateZero, L"Boot Sector is Invalid!");
    EXPECT_TRUE(restoreOffZero);
    EXPECT_EQ(hiddenCopy, L"7");
    EXPECT_EQ(hiddenChosen, L"7");
    EXPECT_TRUE(wholeCopyOff);
    EXPECT_EQ(hiddenBack, L"0");
    EXPECT_EQ(stateTyped, L"Boot Sector is Valid");
    EXPECT_TRUE(restoreOnTyped);
    ASSERT_TRUE(answer);
    std::string chosen;
    for (uint32_t i = 0; i < templ.GetCount(); ++i)
        chosen += static_cast<char>(*templ.GetAt(i));
    std::string expected = made.primary;
    expected.replace(3, 8, "MSDOS5.0");
    EXPECT_TRUE(chosen == expected);

    // Written over both boot sectors of the volume, as the restore writes it.
    const std::string volume = m_dir + "/fat32.img";
    ASSERT_EQ(kvtest::RunTool("cp " + kvtest::ShellQuote(edtest::Fixture("boot/fat32.img")) + " " +
                              kvtest::ShellQuote(volume)),
              0);
    FILE* f = std::fopen(volume.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    for (long at : {0L, 6L * 512}) {
        std::fseek(f, at, SEEK_SET);
        std::fwrite(chosen.data(), 1, 512, f);
    }
    std::fclose(f);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + kvtest::ShellQuote(volume), &out), 0) << out;
    EXPECT_EQ(out.find("differences between boot sector and its backup"), std::string::npos) << out;

    // Cancel leaves the template and stops the restore.
    Fill(templ, made.primary);
    std::thread cancel([&] {
        if (HWND dlg = kvtest::WaitForWindow(L"#32770", L"Boot sector validation"))
            ::PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    answer = true;
    std::thread again([&] { answer = options.ChooseBootSector(primary, copy, templ); });
    cancel.join();
    again.join();
    EXPECT_FALSE(answer);
    std::string kept;
    for (uint32_t i = 0; i < templ.GetCount(); ++i)
        kept += static_cast<char>(*templ.GetAt(i));
    EXPECT_TRUE(kept == made.primary);
}

namespace {

// The first partition a short scan of the disk finds.
CNode* FindLostPartition(CNodeDevice* disk)
{
    bool done = false;
    std::thread worker([&] {
        sScanDeviceOptions o;
        o.endSector = 4096;
        disk->Scan(&o);
        done = true;
    });
    EXPECT_TRUE(viewtest::PumpUntil([&] { return done; }));
    worker.join();
    EXPECT_TRUE(viewtest::PumpUntil([&] { return viewtest::KernelIdle(); }, 30000));
    std::function<CNode*(CNode*)> findingOf = [&](CNode* parent) -> CNode* {
        for (int32_t i = 0; i < parent->GetChildCount(); ++i) {
            CNode* n = parent->GetChild(i);
            if (n && n->GetType() == nodetype::kDetected)
                return n;
            if (CNode* inner = n ? findingOf(n) : nullptr)
                return inner;
        }
        return nullptr;
    };
    CKernelTry hold;
    return hold.Held() ? findingOf(disk) : nullptr;
}

// Clicks every "Warning" box the error path shows until stopped.
class WarningClicker {
public:
    WarningClicker()
        : m_thread([this] {
              while (!m_done) {
                  if (HWND box = kvtest::FindWindowNow(L"#32770", L"Warning"))
                      Click(box, ID_MB_OK);
                  ::Sleep(20);
              }
          })
    {
    }
    ~WarningClicker()
    {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

void SendClick(HWND dlg, int id)
{
    ::SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dlg, id)));
}

} // namespace

// A failure in any handler of "Restore Partition" reaches the log; the
// dialog stays, still closes, and the disk is never written.
namespace {

// A half-built dialog is never shown; were it, Cancel closes it. Watches
// until the caller says the dialog's function returned.
std::thread CancelIfShown(const wchar_t* caption, std::atomic<bool>& returned, bool& shown)
{
    return std::thread([caption, &returned, &shown] {
        kvtest::WaitUntil([&] {
            HWND d = kvtest::FindWindowNow(L"#32770", caption);
            if (d && ::IsWindowVisible(d)) {
                shown = true;
                ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
            }
            return returned.load() || shown;
        });
    });
}

} // namespace

TEST_F(RestoreDialogTest, AnExceptionInEveryRestoreHandlerReachesTheErrorPath)
{
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    CCommandSets* sets = CommandSetsOf(m_data->GetCommandSets());
    ASSERT_NE(sets, nullptr);
    CNode* lost = FindLostPartition(Disk(4));
    ASSERT_NE(lost, nullptr);
    sets->restore.backup = true;
    ASSERT_TRUE(sets->restore.SetTarget(lost));
    const std::string before = Tool("md5sum < " + Image("lost.img"));
    WarningClicker boxes;

    // The opening fails: the dialog closes at once, the failure reported.
    bool shownAfterFailedOpening = false;
    std::atomic<bool> returned{false};
    {
        InjectFaults faults({"CPartRestoreDlg::OnInitDialog"});
        std::thread user = CancelIfShown(L"Restore Partition", returned, shownAfterFailedOpening);
        ShowRestorePartitionDialog(m_data.get());
        returned = true;
        user.join();
        EXPECT_GE(InjectFaults::Thrown().load(), 1);
    }
    EXPECT_FALSE(shownAfterFailedOpening);
    EXPECT_NE(LogText().find("injected in CPartRestoreDlg::OnInitDialog"), std::string::npos);

    bool aliveAfterAll = false;
    std::thread user([&] {
        HWND d = kvtest::WaitForWindow(L"#32770", L"Restore Partition");
        if (!d)
            return;
        const FaultCase cases[] = {
            {"CPartRestoreDlg::OnNodeSelected",
             [&] { ::SendMessageW(d, WM_APP_NODE_SELECTED, reinterpret_cast<WPARAM>(Disk(0)), 0); }},
            {"CPartRestoreDlg::OnBackup", [&] { SendClick(d, IDC_RESTORE_BACKUP); }},
            {"CPartRestoreDlg::OnContainer", [&] { SendClick(d, IDC_RESTORE_CONTAINER); }},
            {"CPartRestoreDlg::OnAllFree", [&] { SendClick(d, IDC_RESTORE_ALL_FREE); }},
            {"CPartRestoreDlg::OnBrowse", [&] { SendClick(d, IDC_RESTORE_BROWSE); }},
            {"CPartRestoreDlg::OnHelp", [&] { SendClick(d, IDC_RESTORE_HELP); }},
            {"CPartRestoreDlg::OnRestore", [&] { SendClick(d, IDOK); }},
            {"CPartRestoreDlg::OnCancel", [&] { SendClick(d, IDCANCEL); }},
        };
        ExpectEachFaultLogged(cases, [&] { return LogText(); });
        aliveAfterAll = ::IsWindow(d) != FALSE;
        // Still working: the backup box follows its check.
        SendClick(d, IDC_RESTORE_BACKUP);
        ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    });
    ShowRestorePartitionDialog(m_data.get());
    user.join();
    framework::SetExceptionReporter(previous);
    EXPECT_TRUE(aliveAfterAll);
    ASSERT_TRUE(viewtest::PumpUntil([&] { return viewtest::KernelIdle(); }, 30000));
    EXPECT_EQ(Tool("md5sum < " + Image("lost.img")), before);
}

// A failure in any handler of "Boot sector validation" reaches the log;
// the dialog goes on and its Cancel still stops the restore.
TEST_F(RestoreDialogTest, AnExceptionInEveryValidationHandlerReachesTheErrorPath)
{
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    const sSectors made = Fat32Sectors();
    CRestorePartOptions& options = CommandSetsOf(m_data->GetCommandSets())->restore;
    options.autoSync = false;
    tVECTOR<unsigned char> primary, copy, templ;
    Fill(primary, made.primary);
    Fill(copy, made.copy);
    Fill(templ, made.primary);
    WarningClicker boxes;

    // The opening fails: the dialog closes at once, the failure reported.
    bool shownAfterFailedOpening = false;
    std::atomic<bool> returned{false};
    {
        InjectFaults faults({"CPartSyncronizeDlg::OnInitDialog"});
        std::thread user = CancelIfShown(L"Boot sector validation", returned, shownAfterFailedOpening);
        bool answer = true;
        std::thread asking([&] {
            answer = options.ChooseBootSector(primary, copy, templ);
            returned = true;
        });
        asking.join();
        user.join();
        // A dialog that could not open stops the restore.
        EXPECT_FALSE(answer);
        EXPECT_GE(InjectFaults::Thrown().load(), 1);
    }
    EXPECT_FALSE(shownAfterFailedOpening);
    EXPECT_NE(LogText().find("injected in CPartSyncronizeDlg::OnInitDialog"), std::string::npos);

    bool aliveAfterAll = false;
    std::thread user([&] {
        HWND d = kvtest::WaitForWindow(L"#32770", L"Boot sector validation");
        if (!d)
            return;
        const FaultCase cases[] = {
            {"CPartSyncronizeDlg::OnPaint",
             [&] {
                 HDC dc = ::CreateCompatibleDC(nullptr);
                 ::SendMessageW(d, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
                 ::DeleteDC(dc);
             }},
            {"CPartSyncronizeDlg::OnRecommended", [&] { SendClick(d, IDC_SYNC_RECOMMENDED); }},
            {"CPartSyncronizeDlg::OnWholeSector", [&] { SendClick(d, IDC_SYNC_ALL_COPY); }},
            {"CPartSyncronizeDlg::OnRowChoice", [&] { SendClick(d, 1217); }},
            {"CPartSyncronizeDlg::OnFieldChange", [&] { Type(d, 1239, L"MSDOS5.0"); }},
            {"CPartSyncronizeDlg::OnHelp", [&] { SendClick(d, IDC_SYNC_HELP); }},
            {"CPartSyncronizeDlg::OnRestore", [&] { SendClick(d, IDOK); }},
            {"CPartSyncronizeDlg::OnCancel", [&] { SendClick(d, IDCANCEL); }},
        };
        ExpectEachFaultLogged(cases, [&] { return LogText(); });
        aliveAfterAll = ::IsWindow(d) != FALSE;
        ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    });
    bool answer = true;
    std::thread asking([&] { answer = options.ChooseBootSector(primary, copy, templ); });
    user.join();
    asking.join();
    framework::SetExceptionReporter(previous);
    EXPECT_TRUE(aliveAfterAll);
    EXPECT_FALSE(answer);
    std::string kept;
    for (uint32_t i = 0; i < templ.GetCount(); ++i)
        kept += static_cast<char>(*templ.GetAt(i));
    EXPECT_TRUE(kept == made.primary);
}

// A stored backup folder of 5,000 characters is not taken: the dialog
// offers the documents folder's file and restores nothing on Cancel.
TEST_F(RestoreDialogTest, AHugeStoredBackupFolderLeavesTheDialogWorking)
{
    CCommandSets* sets = CommandSetsOf(m_data->GetCommandSets());
    ASSERT_NE(sets, nullptr);
    const std::u16string huge = u"C:\\" + std::u16string(5000, u'x');
    GetSettings().WriteString(u"restore", u"bkp_path", huge);
    GetSettings().WriteString(u"restore", u"bkp", u"1");
    sets->restore.Load();
    EXPECT_LT(sets->restore.backupFolder.size(), 300u);
    CNode* lost = FindLostPartition(Disk(4));
    ASSERT_NE(lost, nullptr);
    ASSERT_TRUE(sets->restore.SetTarget(lost));
    const std::string before = Tool("md5sum < " + Image("lost.img"));
    std::wstring file;
    bool fileOn = false, fileOffAfter = true;
    std::thread user([&] {
        HWND d = kvtest::WaitForWindow(L"#32770", L"Restore Partition");
        if (!d)
            return;
        file = Item(d, IDC_RESTORE_FILE);
        fileOn = Enabled(d, IDC_RESTORE_FILE);
        Press(d, IDC_RESTORE_BACKUP);
        fileOffAfter = Enabled(d, IDC_RESTORE_FILE);
        ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    });
    ShowRestorePartitionDialog(m_data.get());
    user.join();
    EXPECT_TRUE(fileOn);
    EXPECT_FALSE(fileOffAfter);
    EXPECT_LT(file.size(), 300u);
    EXPECT_EQ(file.find(L"xxxxxxxx"), std::wstring::npos);
    EXPECT_NE(file.find(L"\\84h.mbr"), std::wstring::npos) << std::string(file.begin(), file.end());
    ASSERT_TRUE(viewtest::PumpUntil([&] { return viewtest::KernelIdle(); }, 30000));
    EXPECT_EQ(Tool("md5sum < " + Image("lost.img")), before);
}
