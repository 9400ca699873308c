#pragma once
// CApplicationData: the one application data object. It opens the storage
// kernel in an initialisation thread, holds the events monitor the kernel
// reports to, the selection and the current visualiser, and shuts the
// kernel down again. The main window creates it, installs itself as the
// main visualiser and starts the initialisation.
//
// Every thread the object starts ends before the object is gone: the
// destructor waits for them (serving the messages they send to the
// windows meanwhile), and a thread that gets the kernel lock only after
// closing began does nothing.
#include "app/CommandSets.h"
#include "app/EventsMonitor.h"
#include "app/VisualingThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CNode;
class CNodeListAdapter;
class CNodeRoot;
class Root;

class CApplicationData : public CVisualingThread {
public:
    CApplicationData();
    ~CApplicationData() override;

    // Initialisation.
    void StartInit();
    void Restart() { StartInit(); }
    // Restarts without loading the last session and waits until the new
    // tree is built (the messages the thread sends are served meanwhile):
    // a session or scan result loaded next goes into the new root. True
    // when the initialisation ended.
    bool RestartForLoad();
    static uint32_t InitThreadProc(void* data);

    // Drops the selection, the root node and the kernel root, under the kernel lock.
    void Shutdown();
    // Broadcasts that the data is gone, then Shutdown.
    void Close();
    void LogStop();
    void LoadLastSession();

    // Selection (never owning its nodes).
    void SetSelectedNode(CNode* node);
    std::vector<CNode*>& SetSelectedNodes(const std::vector<CNode*>* nodes);
    CNode* GetFirstSelected();
    std::vector<CNode*>& GetSelection() { return m_selection; }

    // The current visualiser for this object and the module pointers (all
    // four, or three leaving the list sorting alone); returns the previous one.
    CVisualingThread* SetMainVisualiser(CVisualingThread* visualiser);
    CVisualingThread* SetVisualiser(CVisualingThread* visualiser);
    CVisualingThread* GetVisualiser() const { return m_visualiser.load(); }

    CEventsMonitor& GetEventsMonitor() { return m_monitor; }
    // The option sets of the commands (null when the program installed no
    // factory for them); their events sink is this object's monitor.
    CCommandSetsBase* GetCommandSets() const { return m_commandSets.get(); }
    // The node tree of the machine; null until initialisation built it.
    CNodeRoot* GetRootNode() const { return m_rootNode.load(); }
    const std::u16string& GetMachineName() const { return m_machineName; }
    bool IsFirstRun() const { return m_firstRun.load(); }

    // The node model as the node list views see it; its column sets are the
    // ones kept in [windows].
    CNodeListAdapter& GetListAdapter() { return *m_listAdapter; }
    // Reads and writes the seven column sets kept in [windows]: read when
    // the main window is created, written after a list's columns changed.
    void LoadColumnLayout();
    void SaveColumnLayout();

    // Passed on to the current visualiser.
    void BeginProgress(int32_t minimum, int32_t maximum, bool single) override;
    void SetProgress(int32_t position, bool flag) override;
    void Finish(const std::u16string& text, const std::u16string& key) override;
    void Message(int32_t level, const std::u16string& text) override;

    // A thread started for this object's data (a command beside the
    // frame): waited for with the others before the data goes.
    void AdoptThread(platform::ThreadHandle thread);
    // Waits for the threads this object started; sent messages are served
    // meanwhile. True when all ended within the time.
    bool WaitForThreads(uint32_t timeoutMs);

    // Tests: called on the initialisation thread right after the kernel was
    // opened, with the data object; may block or throw.
    using InitHook = void (*)(CApplicationData*);
    static InitHook SetInitHook(InitHook hook);

private:
    uint32_t RunInit();
    void Broadcast(unsigned message, void* payload);

    CEventsMonitor m_monitor;
    std::unique_ptr<CCommandSetsBase> m_commandSets;
    std::unique_ptr<CNodeListAdapter> m_listAdapter;
    std::vector<CNode*> m_selection;
    std::atomic<CNodeRoot*> m_rootNode{nullptr};
    std::atomic<CVisualingThread*> m_visualiser{nullptr};
    std::atomic<bool> m_firstRun{true};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_skipSessionLoad{false};
    std::u16string m_machineName;
    std::mutex m_threadLock;
    std::vector<platform::ThreadHandle> m_threads;
};

// The process's application data object (null while there is none).
CApplicationData* GetAppData();
void SetAppData(CApplicationData* data);
// The kernel root: created and deleted only by the application data.
Root* GetKernelRoot();

// The texts of the flags InternetGetConnectedState reports; true when the
// system reports a connection.
bool GetInternetConnectionText(std::u16string& text);
// "No recent requests for new version updates".
std::u16string GetUpdateStatusText();
