/*
 * Runs the recovery kernel's life from opening to shutdown. StartInit launches a thread whose
 * RunInit takes the kernel lock, drops the old tree and kernel through Shutdown, opens a new root,
 * builds the node tree over it and broadcasts the result. Progress and log text go out through the
 * current visualiser, and are dropped while there is none. The kernel root and the data object are
 * published in atomic globals, so other threads can look them up without a lock. On destruction
 * the visualisers are cleared first, then the threads are waited for, and only then is the kernel
 * deleted.
 */
#include "ui/shell/ApplicationData.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/ErrorMessages.h"
#include "app/KernelHold.h"
#include "app/MessageButtons.h"
#include "app/Profile.h"
#include "app/Resource.h"
#include "app/ShownDeviceNames.h"
#include "app/SystemInfo.h"
#include "app/SystemMode.h"
#include "framework/WaitCursor.h"
#include "kernel/api/CIRoot.h"
#include "kernel/api/DeviceMapStatus.h"
#include "nodes/KeptImages.h"
#include "nodes/NodeDisposal.h"
#include "nodes/NodeRoot.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/ExplorerListCtrl.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/shell/NodeHooks.h"
#include "ui/shell/NodeListAdapter.h"

#include <wininet.h>

#include <memory>
#include <new>

namespace {

std::atomic<CApplicationData*> g_appData{nullptr};
std::atomic<Root*> g_kernelRoot{nullptr};
std::atomic<CApplicationData::InitHook> g_initHook{nullptr};

} // namespace

CApplicationData* GetAppData()
{
    return g_appData.load();
}

void SetAppData(CApplicationData* data)
{
    g_appData.store(data);
}

Root* GetKernelRoot()
{
    return g_kernelRoot.load();
}

std::u16string GetUpdateStatusText()
{
    return u"No recent requests for new version updates";
}

// The text is cleared first and then gets one sentence per reported flag, in table order rather
// than bit order. For flags 0x12 the 0x02 entry comes first, so the local area network sentence is
// followed by the RAS one. The result comes from the system call alone, so text can be filled even
// when false is returned.
bool GetInternetConnectionText(std::u16string& text)
{
    static const struct {
        DWORD flag;
        const char16_t* text;
    } kFlags[] = {
        {0x40, u"Local system has a valid connection to the Internet, but it might or might not be currently connected."},
        {0x02, u"Local system uses a local area network to connect to the Internet. "},
        {0x01, u"Local system uses a modem to connect to the Internet. "},
        {0x20, u"Local system is in offline mode. "},
        {0x04, u"Local system uses a proxy server to connect to the Internet. "},
        {0x10, u"Local system has RAS installed. "},
    };
    DWORD flags = 0;
    bool connected = ::InternetGetConnectedState(&flags, 0) != FALSE;
    text.clear();
    for (const auto& f : kFlags)
        if (flags & f.flag)
            text += f.text;
    return connected;
}

// Hands back the hook that was set before, so a caller can put it back afterwards.
CApplicationData::InitHook CApplicationData::SetInitHook(InitHook hook)
{
    return g_initHook.exchange(hook);
}

// The command sets keep reporting to m_monitor, so the header must declare m_monitor before
// m_commandSets: members are built in that order and destroyed in reverse.
CApplicationData::CApplicationData()
    : m_monitor(this), m_commandSets(CreateCommandSets(&m_monitor)),
      m_listAdapter(std::make_unique<CNodeListAdapter>())
{
    InstallNodeHooks();
    // A view's column change is saved by the process's data object, if any.
    SetColumnLayoutSaver([] {
        if (CApplicationData* data = GetAppData())
            data->SaveColumnLayout();
    });
}

CApplicationData::~CApplicationData()
{
    // Nothing reports to a visualiser that may be going; then every thread
    // of this object ends before its members and the kernel go.
    m_closing.store(true);
    SetMainVisualiser(nullptr);
    WaitForThreads(platform::kWaitForever);
    // An exception leaving a destructor would end the program, so a failing shutdown is swallowed
    // here.
    try {
        Shutdown();
    } catch (...) {
    }
    // Another object may have been installed meanwhile; its registration must stay.
    if (GetAppData() == this)
        SetAppData(nullptr);
}

// Moves the handles out under the lock and waits without it, so StartInit and AdoptThread are not
// blocked during a long wait. A thread they add meanwhile lands in the emptied member and is not
// covered by this call. The time limit is shared by all threads, not granted to each.
bool CApplicationData::WaitForThreads(uint32_t timeoutMs)
{
    std::vector<platform::ThreadHandle> threads;
    {
        std::lock_guard<std::mutex> g(m_threadLock);
        threads.swap(m_threads);
    }
    DWORD start = ::GetTickCount();
    bool all = true;
    for (size_t i = 0; i < threads.size(); ++i) {
        HANDLE h = static_cast<HANDLE>(threads[i]);
        for (;;) {
            DWORD left = INFINITE;
            if (timeoutMs != platform::kWaitForever) {
                // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
                // 0x00000100 gives 0x200, or 512 ms, which leaves 488 of a limit of 1000.
                DWORD spent = ::GetTickCount() - start;
                left = spent >= timeoutMs ? 0 : timeoutMs - spent;
            }
            // The thread may be sending to this thread's windows: serve
            // those messages while waiting.
            DWORD r = ::MsgWaitForMultipleObjects(1, &h, FALSE, left, QS_SENDMESSAGE);
            // With one handle, index 1 means that a sent message is waiting. PeekMessageW delivers
            // sent messages itself, even with PM_NOREMOVE, so posted input stays in the queue for
            // the normal message loop.
            if (r == WAIT_OBJECT_0 + 1) {
                MSG msg;
                ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
                continue;
            }
            break;
        }
        // The thread itself is asked again, so a timeout and a failed wait are both handled as not
        // ended.
        if (::WaitForSingleObject(h, 0) != WAIT_OBJECT_0) {
            all = false;
            // Keep what has not ended, to be waited for again.
            std::lock_guard<std::mutex> g(m_threadLock);
            // Handles before i are already closed and must not return to the list. If the second
            // of three threads is still running, the second and third go back, whether or not the
            // third has ended.
            m_threads.insert(m_threads.end(), threads.begin() + static_cast<ptrdiff_t>(i), threads.end());
            return false;
        }
        platform::CloseThread(h);
    }
    return all;
}

// Takes over the handle, which is closed here once the thread has ended. A null handle, from a
// thread that did not start, is ignored.
void CApplicationData::AdoptThread(platform::ThreadHandle thread)
{
    if (!thread)
        return;
    std::lock_guard<std::mutex> g(m_threadLock);
    m_threads.push_back(thread);
}

void CApplicationData::StartInit()
{
    if (m_closing.load())
        return;
    // Held across both the start and the push_back, so WaitForThreads cannot take the list between
    // them and miss a running thread.
    std::lock_guard<std::mutex> g(m_threadLock);
    // Forget the threads that have ended.
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        // A timeout of zero only asks whether the thread has ended and does not wait. The list
        // owns the handle, so it is closed before its entry is erased.
        if (platform::WaitThread(*it, 0)) {
            platform::CloseThread(*it);
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
    platform::ThreadHandle h = platform::StartThread(&CApplicationData::InitThreadProc, this, false);
    if (h)
        m_threads.push_back(h);
}

// The caller must not hold the kernel lock: RunInit needs it on the new thread, and this wait has
// no time limit. True means only that the threads ended, adopted ones included; the result code of
// RunInit is not looked at.
bool CApplicationData::RestartForLoad()
{
    if (m_closing.load())
        return false;
    // Set before the thread starts, so that RunInit is sure to find it.
    m_skipSessionLoad.store(true);
    StartInit();
    const bool ended = WaitForThreads(platform::kWaitForever);
    // An initialisation that failed before its session load leaves the
    // next one as it was.
    m_skipSessionLoad.store(false);
    return ended;
}

// The thread's exit code is 0 when initialisation finished or was skipped because of closing, 2
// after a reported generic_exception and 1 after any other exception.
uint32_t CApplicationData::InitThreadProc(void* data)
{
    auto* self = static_cast<CApplicationData*>(data);
    try {
        return self->RunInit();
    } catch (...) {
        return 1; // nothing leaves the thread
    }
}

void CApplicationData::Broadcast(unsigned message, void* payload)
{
    GetAppMessenger().Send(message, kGroupData, reinterpret_cast<WPARAM>(payload), 0);
}

uint32_t CApplicationData::RunInit()
{
    CKernelHold kernelLock;
    // Checked again under the lock, because closing may have begun while this thread waited for
    // it.
    if (m_closing.load())
        return 0;
    CWaitCursor wait;
    try {
        // The null payload announces that the data is going, before Shutdown deletes the nodes.
        // The same message with this as payload later announces the new tree.
        Broadcast(WM_APP_DATA_CHANGED, nullptr);
        // The disk images the user opened stay: the new kernel opens them again.
        const std::vector<keptimages::sImage> images = keptimages::Shown(GetRootNode());
        // Deletes the old tree, so the list of images had to be read from it before this call.
        Shutdown();
        BeginProgress(0, 25, true);
        Message(kLogInfo, u"Starting initialization...");
        SetProgress(0, true);
        Message(kLogInfo, u"Opening recovery kernel ...");
        m_machineName = u"(LOCAL)";
        // Running out of memory gives null here and ends in the same error as a kernel that does
        // not open.
        Root* root = new (std::nothrow) CIRoot;
        // Published before Open, so GetKernelRoot already answers while the kernel is opening, and
        // the next Shutdown deletes the root even if Open fails.
        g_kernelRoot.store(root);
        Root* opened = nullptr;
        if (root) {
            bool winpe = IsWinPEMode();
            // The log tells each volume the kernel mounts by its disk.
            const showndevice::CDevicesReading reading;
            opened = root->Open(&m_monitor, winpe ? 1 : 0, 0, winpe ? 1 : 0);
        }
        Message(kLogInfo, u"... opening recovery kernel complete.");
        SetProgress(1, true);
        // Runs before the result of Open is checked, so the hook may see a kernel that failed to
        // open. What it throws is handled by the catch blocks below.
        if (InitHook hook = g_initHook.load())
            hook(this);
        // A device map that could not be loaded leaves the kernel without
        // any device: the user is told why instead of seeing an empty list.
        if (const CKString mapError = GetDeviceMapError(); !mapError.IsEmpty())
            ShowErrorMessage(generic_exception(u"The device map in KV_DEVICE_MAP cannot be used: " +
                                                   std::u16string(mapError.c_str()),
                                               kExError),
                             kMbOK);
        // A kernel that could not be opened is no kernel to work with.
        if (!root || !opened)
            throw generic_exception(u"Unable to initialize recovery kernel.", kExError, 0);
        // The images are opened in the new kernel before the tree is built over it; Restore can
        // apply the result only after Populate has filled the tree.
        const std::vector<keptimages::sImage> reopened = keptimages::Reopen(root, images);
        Message(kLogInfo, u"Reading Data Storage Info...");
        auto* rootNode = new CNodeRoot(m_machineName, root);
        // Stored before Populate, so the node already has an owner if filling it throws: the next
        // Shutdown deletes it. Until Populate returns, GetRootNode can give other threads a tree
        // that is still being filled.
        m_rootNode.store(rootNode);
        rootNode->Populate(true);
        keptimages::Restore(rootNode, reopened);
        GetAppLog().Write(kLogDebug, GetSystemInfo().GetReport());
        SetProgress(2, true);
        Message(kLogInfo, u"... reading Data Storage Info complete.");
        Message(kLogDebug, u"Initialize application modules...");
        Broadcast(WM_APP_DATA_CHANGED, this);
        Message(kLogDebug, u"... done");
        Message(kLogSuccess, u"Initialization complete.");
        // The exchange uses the flag up, so one request skips one session load and later
        // initialisations load it again.
        if (!m_skipSessionLoad.exchange(false))
            LoadLastSession();
        PlayResourceSound(IDR_WAVE_READY);
        // Cleared only on this success path: after a failed first attempt, the first one that
        // succeeds still sends the message.
        if (m_firstRun.exchange(false))
            Broadcast(WM_APP_INIT_DONE, nullptr);
        // "Ready" once the kernel is free for the user's next command.
        kernelLock.Release();
        Finish(u"Ready", u"");
        wait.Restore();
        return 0;
    } catch (const generic_exception& e) {
        // The wait cursor is put back before the message box opens and waits for the user.
        wait.Restore();
        ReportException(e);
        ShowErrorMessage(e, kMbOK);
        Message(kLogError, u"... initialization fails.");
        Finish(u"", u"");
        return 2;
    } catch (...) {
        wait.Restore();
        Message(kLogError, u"Unknown error during recovery kernel initialization.");
        Broadcast(WM_APP_DATA_CHANGED, nullptr);
        Message(kLogError, u"... initialization fails.");
        Finish(u"", u"");
        return 1;
    }
}

// Can be called repeatedly: the exchanges leave null behind, and deleting null does nothing.
void CApplicationData::Shutdown()
{
    // RunInit calls this while it already holds the kernel lock, so the hold has to nest within
    // one thread.
    CKernelHold kernelLock;
    // Nodes a command took out and handed over to be freed belong to the
    // kernel about to go.
    nodedisposal::Drain();
    // The selection holds bare pointers into the node tree and must be emptied before the tree is
    // deleted.
    m_selection.clear();
    if (m_commandSets)
        m_commandSets->ClearTargets();
    // The node tree holds kernel facades: it goes before the kernel.
    delete m_rootNode.exchange(nullptr);
    // The global becomes null before the destructor runs, so a lookup made during the teardown
    // gets null rather than a root being destroyed.
    delete g_kernelRoot.exchange(nullptr);
}

void CApplicationData::Close()
{
    // Goes out while the nodes still exist, so receivers can let go of them before Shutdown
    // deletes them.
    GetAppMessenger().Send(WM_APP_DATA_CHANGED, kGroupData, 0, 0);
    Shutdown();
}

void CApplicationData::LoadColumnLayout()
{
    m_listAdapter->LoadColumnLayout(GetSettings());
}

void CApplicationData::SaveColumnLayout()
{
    m_listAdapter->SaveColumnLayout(GetSettings());
}

void CApplicationData::LogStop()
{
    // Written straight to the log rather than through Message, which would drop it when no
    // visualiser is set.
    GetAppLog().Write(kLogDebug, u"Application closed normally.");
}

void CApplicationData::LoadLastSession()
{
    CKernelHold kernelLock;
    CNodeRoot* root = GetRootNode();
    // The default is false, so without a stored load_s setting no session is loaded.
    if (!root || !GetSettings().GetBool(u"general", u"load_s", false))
        return;
    // The root node reports its own failures.
    root->LoadSession(GetSettings().GetString(u"session", u"session_1", u""));
}

void CApplicationData::SetSelectedNode(CNode* node)
{
    m_selection.clear();
    if (node)
        m_selection.push_back(node);
}

// A null list empties the selection. The list passed in must not be the selection itself, which is
// cleared before the copy. The returned reference is the live member, so changes made through it
// change the selection.
std::vector<CNode*>& CApplicationData::SetSelectedNodes(const std::vector<CNode*>* nodes)
{
    m_selection.clear();
    if (nodes)
        m_selection = *nodes;
    return m_selection;
}

CNode* CApplicationData::GetFirstSelected()
{
    return m_selection.empty() ? nullptr : m_selection.front();
}

// Passing null detaches this object and all modules at once, as the destructor does.
CVisualingThread* CApplicationData::SetMainVisualiser(CVisualingThread* visualiser)
{
    CVisualingThread* previous = m_visualiser.exchange(visualiser);
    for (int m = 0; m < kModuleCount; ++m)
        SetModuleVisualiser(static_cast<eVisualiserModule>(m), visualiser);
    return previous;
}

CVisualingThread* CApplicationData::SetVisualiser(CVisualingThread* visualiser)
{
    CVisualingThread* previous = m_visualiser.exchange(visualiser);
    SetModuleVisualiser(kModuleCommands, visualiser);
    SetModuleVisualiser(kModuleNodes, visualiser);
    SetModuleVisualiser(kModuleNodeLists, visualiser);
    return previous;
}

// Like the three methods below, this reads the atomic pointer once, so the null check and the call
// use the same visualiser even if another thread swaps it. This object must never be set as its
// own visualiser, or the call would come back here without end.
void CApplicationData::BeginProgress(int32_t minimum, int32_t maximum, bool single)
{
    if (CVisualingThread* v = m_visualiser.load())
        v->BeginProgress(minimum, maximum, single);
}

void CApplicationData::SetProgress(int32_t position, bool flag)
{
    if (CVisualingThread* v = m_visualiser.load())
        v->SetProgress(position, flag);
}

void CApplicationData::Finish(const std::u16string& text, const std::u16string& key)
{
    if (CVisualingThread* v = m_visualiser.load())
        v->Finish(text, key);
}

void CApplicationData::Message(int32_t level, const std::u16string& text)
{
    if (CVisualingThread* v = m_visualiser.load())
        v->Message(level, text);
}
