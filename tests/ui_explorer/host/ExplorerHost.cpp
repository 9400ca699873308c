// A program for the tests only: the explorer window alone in a top-level
// window of its own, over the application data and the devices of the
// device map (KV_DEVICE_MAP), as the program's frame would hold it. The
// drive whose letter the command line gives is scanned once the data are
// ready and its root folder opened, as a user's activation of it does.
// Given "--smart", it shows the S.M.A.R.T. monitor in its place, which
// fills its device picker itself once the data are ready.
// Closing the window ends the program with 0.
#include "app/ApplicationLog.h"
#include "framework/AppModule.h"
#include "framework/WindowImpl.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "nodes/ScanDriveOptions.h"
#include "ui/commands/OptionSets.h"
#include "ui/controls/AppMessenger.h"
#include "ui/explorer/win32/ExplorerWindow.h"
#include "ui/explorer/win32/SMARTWindow.h"
#include "ui/shell/ApplicationData.h"
#include "ui/shell/ErrorBox.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <mutex>
#include <string>

namespace {

class CExplorerHost : public CWindowImpl<CExplorerHost> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisExplorerHost", 0, COLOR_BTNFACE)

    static constexpr UINT_PTR kOpenTimer = 1;
    static constexpr UINT kOpenPollMs = 100;
    // Polls for the drive before the host gives up on it (a minute).
    static constexpr int kOpenPolls = 600;

    CExplorerHost(char16_t letter, bool smart) : m_letter(letter), m_smart(smart) {}

    BEGIN_MSG_MAP(CExplorerHost)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_APP_INIT_DONE, OnInitDone)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    // The data go after the windows that show them.
    void Release()
    {
        m_explorer.reset();
        m_monitor.reset();
        if (m_data) {
            SetAppData(nullptr);
            m_data.reset();
        }
    }

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&)
    {
        CRect client = GetClientRect();
        if (m_smart) {
            m_monitor = std::make_unique<CSMARTWindow>();
            if (!m_monitor->Create(m_hWnd, client))
                return -1;
        } else {
            m_explorer = std::make_unique<CExplorerWindow>(u"general");
            if (!m_explorer->Create(m_hWnd, client))
                return -1;
        }
        GetAppMessenger().AddListener(kGroupData, m_hWnd);
        m_data = std::make_unique<CApplicationData>();
        SetAppData(m_data.get());
        // The data object announces itself to the explorer when it is built.
        m_data->StartInit();
        return 0;
    }

    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&)
    {
        if (HWND view = View()) {
            CRect client = GetClientRect();
            ::SetWindowPos(view, nullptr, 0, 0, client.Width(), client.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    }

    // The window shown: the explorer or the monitor; null before it is made.
    HWND View() const
    {
        if (m_explorer && m_explorer->IsWindow())
            return m_explorer->m_hWnd;
        if (m_monitor && m_monitor->IsWindow())
            return m_monitor->m_hWnd;
        return nullptr;
    }

    LRESULT OnInitDone(UINT, WPARAM, LPARAM, BOOL&)
    {
        if (m_letter && m_explorer && !m_opened)
            ::SetTimer(m_hWnd, kOpenTimer, kOpenPollMs, nullptr);
        return 0;
    }

    // The drive, once the initialisation has let go of the kernel.
    LRESULT OnTimer(UINT, WPARAM id, LPARAM, BOOL& handled)
    {
        if (id != kOpenTimer) {
            handled = FALSE;
            return 0;
        }
        if (++m_polls > kOpenPolls) {
            ::KillTimer(m_hWnd, kOpenTimer);
            GetAppLog().Write(kLogError, u"Explorer host: no drive to open");
            return 0;
        }
        CNodeDrive* drive = nullptr;
        {
            // The views take the kernel lock themselves once the drive opens.
            CKernelTry hold;
            if (!hold.Held() || !(drive = FindDrive()))
                return 0;
        }
        ::KillTimer(m_hWnd, kOpenTimer);
        m_opened = true;
        OpenDrive(drive);
        return 0;
    }

    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&)
    {
        ::KillTimer(m_hWnd, kOpenTimer);
        // The views let go of the nodes before the data go.
        if (HWND view = View())
            ::SendMessageW(view, WM_APP_DATA_CHANGED, 0, 0);
        DestroyWindow();
        return 0;
    }

    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
    {
        GetAppMessenger().RemoveListener(m_hWnd);
        ::PostQuitMessage(0);
        return 0;
    }

    CNodeDrive* FindDrive() const
    {
        CNodeRoot* root = m_data ? m_data->GetRootNode() : nullptr;
        CNodeDrives* drives = root ? root->GetDriveList() : nullptr;
        for (int32_t i = 0; drives && i < drives->GetChildCount(); ++i) {
            auto* drive = dynamic_cast<CNodeDrive*>(drives->GetChild(i));
            if (!drive)
                continue;
            const std::u16string name = drive->GetDriveName();
            if (!name.empty() && (name[0] | 0x20) == (m_letter | 0x20))
                return drive;
        }
        return nullptr;
    }

    // Scanned for deleted entries, populated, its folders in the tree, its
    // root selected there and opened in the list.
    void OpenDrive(CNodeDrive* drive)
    {
        CNodeFolder* top = nullptr;
        {
            std::lock_guard<std::recursive_mutex> kernel(KernelLock());
            if (!drive->IsPopulated()) {
                sScanDriveOptions options;
                drive->Scan(&options);
                drive->Populate(false);
            }
            top = drive->GetRootFolder();
            if (top)
                top->InsertFilteredFolderItems();
        }
        if (!top) {
            GetAppLog().Write(kLogError, u"Explorer host: the drive has no root folder");
            return;
        }
        CExplorerTreeCtrl& tree = m_explorer->GetTreePane().GetTree();
        if (auto item = static_cast<HTREEITEM>(top->GetTreeItem()))
            tree.SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(top), 0);
        GetAppLog().Write(kLogInfo, u"Explorer host: drive opened");
    }

    char16_t m_letter;
    bool m_smart;
    bool m_opened = false;
    int m_polls = 0;
    std::unique_ptr<CExplorerWindow> m_explorer;
    std::unique_ptr<CSMARTWindow> m_monitor;
    std::unique_ptr<CApplicationData> m_data;
};

struct sHostArguments {
    char16_t letter = 0; // the drive to open; 0: none
    bool smart = false;  // the S.M.A.R.T. monitor instead of the explorer
};

// "--smart" anywhere; the drive letter is the first character of the first
// other argument.
sHostArguments HostArguments()
{
    sHostArguments parsed;
    int count = 0;
    LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 1; args && i < count; ++i) {
        if (std::wstring(args[i]) == L"--smart")
            parsed.smart = true;
        else if (!parsed.letter && args[i][0])
            parsed.letter = static_cast<char16_t>(args[i][0]);
    }
    if (args)
        ::LocalFree(args);
    return parsed;
}

std::u16string BesideProgram(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    folder = folder.substr(0, folder.find_last_of(L"\\/") + 1) + name;
    return std::u16string(folder.begin(), folder.end());
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand)
{
    ::CoInitialize(nullptr);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES | ICC_TREEVIEW_CLASSES |
                                             ICC_LISTVIEW_CLASSES | ICC_USEREX_CLASSES | ICC_COOL_CLASSES};
    ::InitCommonControlsEx(&icc);
    g_Module.Init(instance);
    CApplicationLog log(BesideProgram(L"applog.txt"));
    SetAppLog(&log);
    InstallExceptionPath();
    // As in the program: the data object owns the commands' option sets.
    SetCommandSetsFactory(&MakeCommandSets);
    int result = 1;
    {
        CMessageLoop loop;
        g_Module.AddMessageLoop(&loop);
        const sHostArguments arguments = HostArguments();
        CExplorerHost host(arguments.letter, arguments.smart);
        CRect place(0, 0, 1000, 700);
        if (host.Create(nullptr, &place, L"Explorer host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN)) {
            host.ShowWindow(showCommand == SW_HIDE ? SW_SHOWNORMAL : showCommand);
            result = loop.Run();
        }
        host.Release();
        g_Module.RemoveMessageLoop();
    }
    GetAppLog().Write(kLogDebug, u"Explorer host ends");
    SetAppLog(nullptr);
    g_Module.Term();
    ::CoUninitialize();
    return result;
}
