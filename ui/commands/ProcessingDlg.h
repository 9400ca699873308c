#pragma once
// CProcessingDlg: the modal "Processing..." dialog in which every long job
// runs. It is given one job (a command, a node's own worker, a node's
// filter or a node list's filter), starts it, shows what it reports, lets
// the user stop it, and closes itself or switches to "Processing completed"
// when the job's thread has ended. While it is shown it is the current
// visualiser of the commands, nodes and node lists and a listener of the
// kernel's events, so both reach this one window.
//
//   CProcessingDlg dialog;
//   dialog.RunTask(&options);   // returns when the dialog has closed
//
// Threads. The job's worker calls the visualiser and Events operations;
// they only change the dialog's record of what to show, under the progress
// dialog lock, and never touch a window or wait for the user-interface
// thread. The user-interface thread brings the windows up to date from
// that record on a timer, taking the lock only when it is free (it never
// waits for it). A watcher thread waits for the worker and posts its end;
// the user-interface thread then completes or closes the dialog. The
// dialog window is destroyed only after the worker has ended: WM_DESTROY
// stops a job still running and waits for it, serving the messages the
// worker sends meanwhile, then closes the worker's handle.
#include "app/CommandBase.h"
#include "app/VisualingThread.h"
#include "ui/controls/TabViewsCtrl.h"
#include "framework/DialogImpl.h"
#include "framework/ProgressBarCtrl.h"
#include "kernel/base/Events.h"
#include "ui/commands/CommandsResource.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class CNode;
class CNodes;
struct CFileFilter;

class CProcessingDlg : public CDialogImpl<CProcessingDlg>, public CVisualingThread, public Events {
public:
    enum { IDD = IDD_PROCESSING };

    CProcessingDlg();
    ~CProcessingDlg() override;

    // The launchers: each runs its job in the dialog and returns when the
    // dialog has closed; a null job (or filter) does nothing. The command's
    // worker comes from its Start, a node's from its ResumeScan, the
    // filters from StartFilter and CNodes::StartFilterThread.
    void RunTask(CCommandOptions* command);
    void RunNodeTask(CNode* node);
    void RunNodeFilter(CNode* node, CFileFilter* filter);
    void RunListFilter(CNodes* list, CFileFilter* filter);
    // Run on this thread once, as soon as the job's worker has ended: before
    // the dialog shows "Processing completed" or closes, and so before any
    // completion notice.
    void SetEndedAction(std::function<void()> action) { m_endedAction = std::move(action); }

    // The visualiser (called by the job's worker). SetAborted on the dialog
    // also sets or clears the answer the kernel gets from IsCancelled.
    void SetAborted(bool on) override;
    void BeginProgress(int32_t lower, int32_t upper, bool single) override;
    void SetProgress(int32_t value, bool single) override;
    void StepProgress() override {}
    // A text with a key while the dialog closes itself at the end is handed
    // to the previous visualiser after the dialog has closed.
    void Finish(const std::u16string& text, const std::u16string& key) override;
    void SetStatus(const std::u16string& title, const std::u16string& text) override;
    void Message(int32_t level, const std::u16string& text) override;
    // The failure that ended a command: its box shows over the completed
    // dialog, or after the dialog closed itself.
    bool KeepEndReport(const generic_exception& e) override;

    // Events (the kernel's, on the worker's thread).
    void ShowStatus(const CKString& text) override;
    void BeginFolderRead(const CKString&) override {}
    void EndFolderRead() override {}
    void BeginTask(uint8_t) override {}
    void EndTask() override {}
    void SetTaskTitle(const CKString& text) override;
    void SetTaskText(const CKString& text) override;
    void SetProgress(uint32_t partPermille, uint32_t totalPermille) override;
    void SetTimes(uint32_t elapsedSeconds, uint32_t remainingSeconds, const CKString& text) override;
    void OnSmartValue(uint64_t, uint8_t, uint64_t) override {}
    bool IsCancelled() override { return m_cancel.load(); }
    uint8_t Confirm(uint8_t, const CKString&, uint8_t) override { return 0; }
    // A kernel message (the events monitor has logged it): an event row.
    void Message(uint8_t messageClass, const CKString& text) override;
    uint8_t Error(uint8_t, const CKString&, uint8_t) override { return 0; }
    CKString AskFileName(uint32_t, const CKString&, const CKString&) override { return CKString(); }
    CKString AskFolder(const CKString&, const CKString&) override { return CKString(); }
    // Hits of a running search; dropped (the facade deleted) when no search runs.
    void OnFileFound(File* file, const CKString& name, const CKString& parentPath) override;
    void OnFolderFound(Folder* folder, const CKString& name, const CKString& parentPath) override;
    void OnPartitionFound(uint32_t index, uint8_t change, uint64_t firstSector, uint64_t sectorCount, uint8_t fsCode,
                          const CKString& label, uint8_t quality) override;
    void OnSignatureFileFound(uint64_t typeBit, uint64_t firstSector, uint64_t size,
                              const CKString& displayName) override;
    // Answered as the events monitor answers it.
    bool ChooseBootSector(uint32_t, tVECTOR<unsigned char>& primary, tVECTOR<unsigned char>& copy,
                          tVECTOR<unsigned char>& templ) override;
    void OnImageChunkFile(const CKString&) override {}
    void Unused(uint32_t, uint32_t) override {}

    // How often the windows follow the record (milliseconds).
    static constexpr UINT kRefreshMs = 40;
    // The longest time the time texts show (the interval text's limit).
    static constexpr uint32_t kLongestTimeMs = 0x7FFFFFFF;

    BEGIN_MSG_MAP(CProcessingDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(kMsgWorkerEnded, OnWorkerEnded)
        MESSAGE_HANDLER(kMsgEndReport, OnEndReport)
        COMMAND_HANDLER(IDC_PROC_STOP, BN_CLICKED, OnStop)
        COMMAND_HANDLER(IDC_PROC_DETAILS, BN_CLICKED, OnDetails)
        COMMAND_HANDLER(IDC_PROC_AUTO_CLOSE, BN_CLICKED, OnAutoClose)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

private:
    static constexpr UINT kMsgWorkerEnded = WM_APP + 0x40;
    static constexpr UINT kMsgEndReport = WM_APP + 0x41;
    static constexpr UINT_PTR kRefreshTimer = 1;

    // One row of the event list: "#", "Time", "Event Name", "Progress".
    struct sRow {
        uint64_t time = 0;     // the tick of the update; 0: empty, kNoTime: "-"
        std::u16string name;
        std::u16string text;   // the progress text, unless counted
        int64_t count = 0;     // the progress of a counter row
        bool counted = false;
    };
    // One row of the detected-partitions list.
    struct sPartitionRow {
        uint32_t index = 0;
        std::u16string label, fileSystem, status;
        uint64_t first = 0, total = 0;
    };
    // What the worker asks the windows to show (under the progress dialog
    // lock); the user-interface thread applies it.
    struct sRecord {
        std::u16string caption, title, detail, timeLeft, timeElapsed, percent, counter;
        int32_t percentLower = 0, percentUpper = 100, percentPos = 0;
        int32_t counterLower = 0, counterUpper = 100, counterPos = 0;
        bool percentShown = true, counterShown = false, timesShown = true, compact = false;
        // The job has moved the percent bar in this run; until it does, the
        // bar and its percentage show how far the counter has come.
        bool percentDriven = false;
        std::vector<sRow> rows;
        std::set<size_t> changedRows;
        size_t scrollRow = SIZE_MAX;
        std::vector<sPartitionRow> partitions;
        std::set<size_t> changedPartitions;
        size_t scrollPartition = SIZE_MAX;
        bool partitionsTab = false;
        std::u16string partitionsCaption;
        // The rows of the current progress run.
        std::map<uint32_t, size_t> partitionRows;
        std::unordered_map<uint64_t, size_t> counterRows;
        int32_t lastPercent = 0;
        int64_t signatureCount = 0;
        bool dirty = false;
    };
    // The counter's progress as a position of the percent bar (rounded down).
    static int32_t CounterShare(const sRecord& r);
    static constexpr uint64_t kNoTime = ~uint64_t{0};
    // Rows keep the tick count of their update (the clock's time costs far
    // more under a flood of finds); they are shown as times of day.
    static uint64_t Now() { return ::GetTickCount64(); }
    std::wstring TimeOfDay(uint64_t tick) const;
    static constexpr uint64_t kFilesRowKey = ~uint64_t{0};
    static constexpr uint64_t kSignaturesRowKey = ~uint64_t{0} - 1;

    void Run();
    static uint32_t WatchThreadProc(void* dialog);
    uint32_t Watch();

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnWorkerEnded(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEndReport(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnStop(WORD, WORD, HWND, BOOL&);
    LRESULT OnDetails(WORD, WORD, HWND, BOOL&);
    LRESULT OnAutoClose(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);

    void CreateLists();
    platform::ThreadHandle StartJob();
    // Stop or close, by whether the worker has ended.
    void StopOrClose();
    void Stop();
    void Close();
    void Complete();
    // The bars at their ends and the percentage at 100% (a run that went
    // through its work, neither stopped nor failed): in the record, or, when
    // its lock is busy, on the windows.
    static void FillBars(sRecord& r);
    void ShowWorkDone();
    // The kept failure's box, once (user-interface thread).
    void ShowEndReport();
    void UpdateLayout();
    // Brings the windows up to date with the record when the lock is free.
    void Refresh();
    void ApplyRows(const std::vector<std::pair<size_t, sRow>>& rows, size_t scroll);
    void ApplyPartitions(const std::vector<std::pair<size_t, sPartitionRow>>& rows, size_t scroll, bool tab,
                         const std::u16string& caption);
    void SetItemText(HWND list, size_t row, int column, const std::wstring& text);
    void ShowControl(int id, bool show);
    // "Time Elapsed" since the dialog opened and, once the percent bar has
    // moved, "Time Left" from its pace (user-interface thread).
    void RefreshTimes();
    void SetControlText(int id, const std::u16string& text);

    // With the lock held: a status row; its index, or SIZE_MAX.
    size_t AddEventRow(const std::u16string& text);
    // Runs f on the record under the lock (never around a window call).
    template <class F>
    void Update(F&& f);
    // A worker's call: f, with a failure inside reported by the program's
    // reporter instead of reaching the worker.
    template <class F>
    void Guarded(const char* name, F&& f) noexcept;
    // A search hit: the row of found items follows the search's total.
    void FoundItem(const char* name, bool isFolder, void* object, const CKString& itemName,
                   const CKString& parentPath);
    void CountFound(uint64_t total);

    // The job.
    CCommandOptions* m_command = nullptr;
    CNode* m_node = nullptr;
    CNodes* m_list = nullptr;
    CFileFilter* m_filter = nullptr;
    CVisualingThread* m_previous = nullptr;

    // Read across threads.
    std::atomic<bool> m_cancel{true};
    std::atomic<bool> m_autoClose{true};  // check box 1087
    std::atomic<bool> m_closeRequested{false};
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_ended{false};
    // The user pressed Stop; the run ended with errors or was cancelled.
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_failed{false};
    // The kernel reports the times itself: the dialog's own clock stays out.
    std::atomic<bool> m_kernelTimes{false};

    // Written by the worker, read after it ended.
    bool m_deferred = false;
    std::u16string m_deferredText, m_deferredKey;
    std::unique_ptr<generic_exception> m_endReport;

    // Threads.
    platform::ThreadHandle m_worker = nullptr;
    HANDLE m_watcher = nullptr;
    HANDLE m_stopWatching = nullptr;
    bool m_noWorker = false;
    std::function<void()> m_endedAction; // taken when it runs
    void RunEndedAction();

    // The windows (user-interface thread).
    CProgressBarCtrl m_percentBar;
    CProgressBarCtrl m_counterBar;
    HWND m_eventList = nullptr;
    HWND m_partitionList = nullptr;
    CTabViewsCtrl m_details;
    bool m_compact = false;
    bool m_raised = false;
    bool m_detailsShown = false;
    bool m_completed = false;
    sRecord m_shown;        // what the windows show of the scalar fields
    size_t m_shownRows = 0; // rows inserted into the event list
    size_t m_shownPartitions = 0;

    sRecord m_record; // under ProgressDialogLock()
    const std::time_t m_startTime;
    const uint64_t m_startTick;
};
