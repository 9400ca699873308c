/*
 * Runs one job on a worker thread behind a modal progress dialog. A launcher stores the job in
 * members, and Run registers the dialog for reports and opens it; OnInitDialog then starts the
 * worker. Callbacks of the worker only write m_record under ProgressDialogLock, and the refresh
 * timer copies the news out and changes the controls that differ from m_shown. A watcher thread
 * posts kMsgWorkerEnded when the worker ends, after which the dialog closes or stays open as a
 * closing report. OnDestroy waits for both threads, so nothing uses their handles once DoModal has
 * returned.
 */
#include "ui/commands/ProcessingDlg.h"

#include "app/AppModules.h"
#include "app/CommandBase.h"
#include "app/ApplicationLog.h"
#include "app/ErrorMessages.h"
#include "app/ExternalLib.h"
#include "app/MessageButtons.h"
#include "app/Profile.h"
#include "app/Resource.h"
#include "app/ShownVolumeNames.h"
#include "app/TextConvert.h"
#include "app/UserPrompts.h"
#include "ui/shell/ApplicationData.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/controls/WideString.h"
#include "framework/ExceptionBoundary.h"
#include "kernel/api/File.h"
#include "kernel/api/Folder.h"
#include "kernel/base/FileSignatureTypes.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/QualityText.h"
#include "nodes/Node.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/Nodes.h"
#include "ui/commands/CommandText.h"
#include "ui/commands/SearchHits.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <mutex>
#include <utility>

using commandtext::Decimal;

namespace {

// A text for a one-line control: a line break (CR LF, LF or CR) or a tab
// becomes one blank and other control characters go, so that nothing
// shows as a box.
std::wstring OneLine(const std::u16string& text)
{
    std::wstring line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n' || c == u'\t') {
            // CR LF is one break: its LF is skipped here, so "a\r\nb" becomes "a b" and not "a
            // b".
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            line += L' ';
        } else if (c >= 0x20 && c != 0x7F) {
            line += static_cast<wchar_t>(c);
        }
    }
    return line;
}

// Local time as HH:MM:SS; eight characters and the terminator fit the buffer of 16.
std::wstring TimeText(std::time_t t)
{
    std::tm tm{};
    localtime_s(&tm, &t);
    wchar_t buf[16] = {};
    std::wcsftime(buf, 16, L"%H:%M:%S", &tm);
    return buf;
}

// The ceiling of value * 100 / range (0 for an empty range).
int32_t Percentage(int32_t value, int32_t lower, int32_t upper)
{
    // Widened before the subtraction, because the distance between two int32_t limits can exceed
    // int32_t.
    const int64_t range = static_cast<int64_t>(upper) - lower;
    if (range <= 0)
        return 0;
    const int64_t scaled = static_cast<int64_t>(value) * 100;
    // Adding range - 1 rounds a positive quotient up: value 1 of range 3 gives (100 + 2) / 3 = 34.
    // A negative quotient needs no such step, since integer division cuts toward zero, which is
    // already its ceiling.
    return static_cast<int32_t>(scaled >= 0 ? (scaled + range - 1) / range : scaled / range);
}

// Waits for a thread, serving the messages other threads send to this
// one's windows meanwhile (a worker may be waiting in SendMessage).
void WaitServingSentMessages(HANDLE thread)
{
    if (!thread)
        return;
    for (;;) {
        // With one handle, WAIT_OBJECT_0 + 1 means that a sent message is waiting. Other results,
        // the thread's end or a failed wait, leave the loop.
        DWORD r = ::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r != WAIT_OBJECT_0 + 1)
            return;
        // PeekMessage delivers the pending sent messages before it looks at the queue, and
        // PM_NOREMOVE leaves posted ones where they are. Without this call a worker inside
        // SendMessage would never return, and this wait would never end.
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// The 10 by 10 size is only a start, as the list is sized later as a view of m_details.
// LVS_NOSORTHEADER keeps the headers from acting as sort buttons; rows are addressed by their
// index in m_record, so the order on screen must stay the record's order. The result is null when
// the window could not be created.
HWND CreateReportList(HWND parent, const wchar_t* text)
{
    HWND list = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, text,
                                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_REPORT |
                                      LVS_NOSORTHEADER,
                                  0, 0, 10, 10, parent, nullptr, g_Module.GetResourceInstance(), nullptr);
    if (list)
        ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
                       LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    return list;
}

void AddColumn(HWND list, int index, const wchar_t* header, int width, bool right)
{
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.fmt = right ? LVCFMT_RIGHT : LVCFMT_LEFT;
    col.cx = width;
    col.pszText = const_cast<wchar_t*>(header);
    ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&col));
}

} // namespace

// The wall clock and the tick count are read together, so that TimeOfDay can later turn a tick
// into a time of day.
CProcessingDlg::CProcessingDlg() : m_startTime(std::time(nullptr)), m_startTick(Now())
{
    // Both copies start with the same caption, so Refresh sets the window text only once a job has
    // changed it.
    m_record.caption = u"Processing...";
    m_shown.caption = m_record.caption;
}

// OnDestroy closes the worker's handle and clears it; this closes one that is still held, without
// waiting for the thread.
CProcessingDlg::~CProcessingDlg()
{
    if (m_worker)
        platform::CloseThread(m_worker);
}

// ---- launchers ------------------------------------------------------------

void CProcessingDlg::RunTask(CCommandOptions* command)
{
    if (!command)
        return;
    // One kind of job is set and the other members are cleared, because StartJob tells the kinds
    // apart by which pointers are set. The same holds for the other launchers.
    m_command = command;
    m_node = nullptr;
    m_list = nullptr;
    m_filter = nullptr;
    Run();
}

void CProcessingDlg::RunNodeTask(CNode* node)
{
    if (!node)
        return;
    m_command = nullptr;
    m_node = node;
    m_list = nullptr;
    m_filter = nullptr;
    Run();
}

void CProcessingDlg::RunNodeFilter(CNode* node, CFileFilter* filter)
{
    if (!node || !filter)
        return;
    // Node and filter are both set here. StartJob asks for the filter before it considers the
    // plain node, so this filters the node and does not resume its scan.
    m_command = nullptr;
    m_node = node;
    m_list = nullptr;
    m_filter = filter;
    Run();
}

void CProcessingDlg::RunListFilter(CNodes* list, CFileFilter* filter)
{
    if (!list || !filter)
        return;
    // With the node cleared, the filter goes to the list.
    m_command = nullptr;
    m_node = nullptr;
    m_list = list;
    m_filter = filter;
    Run();
}

bool CProcessingDlg::ChooseBootSector(uint32_t, tVECTOR<unsigned char>& primary, tVECTOR<unsigned char>& copy,
                                      tVECTOR<unsigned char>& templ)
{
    return CEventsMonitor::ChooseBootSectorFor(GetAppData(), primary, copy, templ);
}

void CProcessingDlg::Run()
{
    // There may be no application data; the dialog then still runs the job, but without being
    // registered as listener or visualiser.
    CApplicationData* data = GetAppData();
    if (data) {
        // Registered before DoModal, since OnInitDialog starts the worker and its first reports
        // can arrive at once.
        data->GetEventsMonitor().AddListener(this);
        m_previous = data->SetVisualiser(this);
    }
    // Returns only after the window is gone. OnDestroy has then waited for the worker, so the
    // members it wrote can be read below without the lock.
    DoModal(::GetActiveWindow());
    RunEndedAction(); // a dialog destroyed before the worker's end was seen
    // The previous visualiser comes back before it is given the deferred closing text.
    if (data) {
        data->GetEventsMonitor().RemoveListener(this);
        data->SetVisualiser(m_previous);
    }
    if (m_previous && m_deferred)
        m_previous->Finish(m_deferredText, m_deferredKey);
    // The dialog closed itself at the end: the failure shows now.
    ShowEndReport();
}

// ---- the dialog (user-interface thread) -----------------------------------

LRESULT CProcessingDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CProcessingDlg::OnInitDialog");
    CenterWindow(::GetDesktopWindow());
    m_percentBar.Attach(GetDlgItem(IDC_PROC_PERCENT_BAR));
    m_counterBar.Attach(GetDlgItem(IDC_PROC_COUNTER_BAR));
    m_counterBar.ShowWindow(SW_HIDE);
    // The time texts are the clock's (or the kernel's) from the start:
    // never the template's bare labels.
    SetControlText(IDC_PROC_TIME_LEFT, m_shown.timeLeft);
    SetControlText(IDC_PROC_TIME_ELAPSED, m_shown.timeElapsed);
    CreateLists();
    // Auto-close is on unless the settings say otherwise; Close writes the choice back under the
    // same key.
    const bool autoClose = GetSettings().GetBool(u"general", u"close_p", true);
    ::CheckDlgButton(m_hWnd, IDC_PROC_AUTO_CLOSE, autoClose ? BST_CHECKED : BST_UNCHECKED);
    // An atomic copy of the check box. Finish reads it on the worker's thread, where asking the
    // control itself would mean sending a message to this thread.
    m_autoClose.store(autoClose);
    SetTimer(m_hWnd, kRefreshTimer, kRefreshMs, nullptr);

    // The run starts: a Stop pressed from here on is kept until the job has seen it.
    m_cancel.store(false);
    // The lists and bars exist by now and m_cancel is cleared, so the job can report or be stopped
    // from its first moment.
    m_worker = StartJob();
    if (!m_worker) {
        // Posted and not called directly, so that the failed start is handled after this handler
        // has finished setting up the dialog.
        m_noWorker = true;
        PostMessage(kMsgWorkerEnded);
    } else {
        // Manual reset: once OnDestroy sets the event it stays set, even if the watcher is not
        // waiting at that moment.
        m_stopWatching = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Started only after m_worker and m_stopWatching are set, because Watch copies both
        // handles at its start.
        m_watcher = static_cast<HANDLE>(platform::StartThread(&CProcessingDlg::WatchThreadProc, this, false));
        if (m_watcher)
            ::SetThreadPriority(m_watcher, THREAD_PRIORITY_BELOW_NORMAL);
        else // no watcher: the timer looks at the worker instead
            PostMessage(kMsgWorkerEnded, 1);
    }
    // Puts the lower controls and the details panel in the state the flags describe before the
    // dialog is used.
    UpdateLayout();
    return 0;
}

void CProcessingDlg::CreateLists()
{
    // The lists begin as children of the dialog. Only the event list becomes a view here; the
    // partition list stays hidden until ApplyPartitions adds it at the first partition found.
    m_eventList = CreateReportList(m_hWnd, L"Events");
    AddColumn(m_eventList, 0, L"#", 25, true);
    AddColumn(m_eventList, 1, L"Time", 70, false);
    AddColumn(m_eventList, 2, L"Event Name", 280, false);
    AddColumn(m_eventList, 3, L"Progress", 70, true);
    m_partitionList = CreateReportList(m_hWnd, L"Detected Partitions [0]");
    AddColumn(m_partitionList, 0, L"#", 25, false);
    AddColumn(m_partitionList, 1, L"Volume Label", 120, false);
    AddColumn(m_partitionList, 2, L"File System", 70, false);
    AddColumn(m_partitionList, 3, L"First Sector", 70, true);
    AddColumn(m_partitionList, 4, L"Total Sectors", 80, true);
    AddColumn(m_partitionList, 5, L"Status", 80, false);
    ::ShowWindow(m_partitionList, SW_HIDE);
    m_details.Create(m_hWnd, CRect(0, 0, 10, 10), false);
    m_details.AddView(m_eventList);
    m_details.SelectViewAt(0);
    m_details.ShowWindow(SW_HIDE);
}

// Picks the job in the order command, filter, node. A null result, from the job itself or because
// nothing fits, makes OnInitDialog take the path of a job that could not start.
platform::ThreadHandle CProcessingDlg::StartJob()
{
    if (m_command)
        return m_command->Start();
    if (m_filter) {
        if (m_node)
            return m_node->StartFilter(*m_filter);
        if (m_list)
            return m_list->StartFilterThread(*m_filter);
        return nullptr;
    }
    return m_node ? m_node->ResumeScan() : nullptr;
}

uint32_t CProcessingDlg::WatchThreadProc(void* dialog)
{
    return framework::GuardedCall([&] { return static_cast<CProcessingDlg*>(dialog)->Watch(); }, 1u);
}

uint32_t CProcessingDlg::Watch()
{
    CProcessingDlg* self = this;
    // The worker comes first, since the wait returns the lowest signalled index: if the worker
    // ends just as the dialog asks the watcher to stop, the end is still reported. OnDestroy waits
    // for this thread before it closes either handle.
    HANDLE handles[2] = {static_cast<HANDLE>(self->m_worker), self->m_stopWatching};
    for (;;) {
        // The time-out only goes round the loop again and ends nothing.
        DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, 5000);
        if (r == WAIT_TIMEOUT)
            continue;
        if (r == WAIT_OBJECT_0) {
            // The user-interface thread completes or closes the dialog.
            ::PostMessageW(self->m_hWnd, kMsgWorkerEnded, 0, 0);
            // Played after the message is posted, so the dialog can react without waiting for the
            // sound.
            PlayResourceSound(IDR_WAVE_DONE);
        }
        // Also reached when the stop event is set or the wait fails; neither counts as the end of
        // the job.
        return 0;
    }
}

LRESULT CProcessingDlg::OnWorkerEnded(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CProcessingDlg::OnWorkerEnded");
    // wParam 1 comes from a run without a watcher and only suggests an end, so the worker is asked
    // without waiting. wParam 0 means that the end was seen or that there is no worker.
    if (wParam == 1 && !platform::WaitThread(m_worker, 0))
        return 0; // no watcher: the timer asks again
    // The timer can post this message more than once before it is handled; after the first end the
    // repeats stop here.
    if (m_closed.load() || m_completed)
        return 0;
    // Set before the action runs: from now on Stop closes the dialog, and KeepEndReport accepts
    // nothing more.
    m_ended.store(true);
    RunEndedAction();
    if (m_noWorker) {
        // A job that could not start has ended with errors.
        const std::u16string text = kFinishedWithErrors;
        GetAppLog().Write(kLogError, u"Unable to start the task.");
        // Only tried, because this thread must not block on a lock a worker may hold. With the
        // lock the text goes through the record and gets an event row; without it only the title
        // control is set.
        std::unique_lock<std::recursive_mutex> lock(ProgressDialogLock(), std::try_to_lock);
        if (lock.owns_lock()) {
            m_record.title = text;
            AddEventRow(text);
        } else {
            SetControlText(IDC_PROC_TITLE, text);
        }
    }
    // A run that went through its work (neither stopped nor failed, no
    // failure kept for its end) ends with its bars at their ends, whatever
    // step it reported last: a count passed before its last item, a pass
    // that started the bar again.
    const bool workDone = !m_noWorker && !m_stopped.load() && !m_failed.load() && !m_endReport;
    bool filled = false;
    // The ends go into the record so that Refresh draws them like an ordinary report. A busy lock
    // leaves filled false, and ShowWorkDone then sets the controls directly.
    if (workDone) {
        std::unique_lock<std::recursive_mutex> lock(ProgressDialogLock(), std::try_to_lock);
        if (lock.owns_lock()) {
            FillBars(m_record);
            m_record.dirty = true;
            filled = true;
        }
    }
    // Must run before Complete, because a completed dialog no longer takes bar positions or
    // progress texts from the record.
    Refresh();
    if (workDone && !filled)
        ShowWorkDone();
    // A close asked for while the job ran is honoured now, as is a ticked auto-close box;
    // otherwise the dialog stays as a report for the user to close.
    if (m_closeRequested.load() || m_autoClose.load()) {
        Close();
    } else {
        Complete();
        // Over the dialog as it now stands, once it has been painted so.
        if (m_endReport)
            PostMessage(kMsgEndReport);
    }
    return 0;
}

void CProcessingDlg::FillBars(sRecord& r)
{
    // The caller holds ProgressDialogLock. Marking the percentage as driven keeps a later count
    // from moving the full bar back to its own share.
    r.percentPos = r.percentUpper;
    r.percentDriven = true;
    // A counter without steps is left alone, and a text is written only where one was showing:
    // with a range of 0 to 12 it becomes "Processing 12 of 12".
    if (r.counterUpper > r.counterLower) {
        r.counterPos = r.counterUpper;
        if (!r.counter.empty())
            r.counter = u"Processing " + Decimal(r.counterUpper) + u" of " + Decimal(r.counterUpper);
    }
}

void CProcessingDlg::ShowWorkDone()
{
    // The record was busy: the windows are set as FillBars would.
    int32_t lower = 0, upper = 0;
    m_percentBar.GetRange(lower, upper);
    // A bar without a usable range gets 0 to 100, so that its end can be shown and agrees with the
    // "100%" below.
    if (upper <= lower) {
        m_percentBar.SetRange32(0, 100);
        upper = 100;
    }
    m_percentBar.SetPos(upper);
    // m_shown follows each text set by hand, as Refresh compares against it to decide what to
    // write.
    m_shown.percent = u"100%";
    SetControlText(IDC_PROC_PERCENT, m_shown.percent);
    m_counterBar.GetRange(lower, upper);
    if (upper > lower) {
        m_counterBar.SetPos(upper);
        if (!m_shown.counter.empty()) {
            m_shown.counter = u"Processing " + Decimal(upper) + u" of " + Decimal(upper);
            SetControlText(IDC_PROC_COUNTER, m_shown.counter);
        }
    }
}

LRESULT CProcessingDlg::OnEndReport(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CProcessingDlg::OnEndReport");
    ShowEndReport();
    return 0;
}

// Called by the posted message while the dialog is open and again by Run afterwards. The report is
// moved out of the member first, so whichever call comes first shows it and the other finds
// nothing.
void CProcessingDlg::ShowEndReport()
{
    // The worker has ended: nothing writes it any more.
    if (std::unique_ptr<generic_exception> e = std::move(m_endReport))
        ShowBox(e->Kind() == kExWarning ? u"Warning" : u"Error", e->Describe(), kMbOK,
                e->Kind() == kExWarning ? kIconWarning : kIconError);
}

// False means that nothing was kept. That is the answer for node and filter runs, and for a
// command whose dialog has closed or already seen the end.
bool CProcessingDlg::KeepEndReport(const generic_exception& e)
{
    // Only a command's end: the dialog shows it ended right after.
    if (!m_command || m_closed.load() || m_ended.load())
        return false;
    // Copied, because the report is shown after the worker has ended, when the caller's exception
    // may be gone. A later report replaces an earlier one, and a kept report also stops
    // OnWorkerEnded from filling the bars.
    m_endReport = std::make_unique<generic_exception>(e);
    return true;
}

// The member is emptied before the call, so the action runs once even though both OnWorkerEnded
// and Run come here.
void CProcessingDlg::RunEndedAction()
{
    if (std::function<void()> action = std::exchange(m_endedAction, nullptr))
        action();
}

void CProcessingDlg::Complete()
{
    // From here on Refresh updates only the title and the lists, and RefreshTimes does nothing;
    // otherwise the next tick would show the hidden progress controls again.
    m_completed = true;
    m_percentBar.ShowWindow(SW_HIDE);
    m_counterBar.ShowWindow(SW_HIDE);
    for (int id : {IDC_PROC_TIME_LEFT, IDC_PROC_TIME_ELAPSED, IDC_PROC_PERCENT, IDC_PROC_COUNTER, IDC_PROC_DETAIL})
        ShowControl(id, false);
    ::SetDlgItemTextW(m_hWnd, IDC_PROC_STOP, L"Close");
    SetWindowText(L"Processing completed");
    // With the progress controls gone, UpdateLayout moves the buttons up by 40 and shortens the
    // window by as much.
    m_compact = true;
    UpdateLayout();
    // The closing text is read whole: the title line takes the room the
    // progress controls left, wrapping its words instead of cutting them.
    HWND title = GetDlgItem(IDC_PROC_TITLE), stop = GetDlgItem(IDC_PROC_STOP);
    // Measured after UpdateLayout, since the Stop button's new place limits the title's height.
    if (title && stop) {
        RECT t{}, b{};
        ::GetWindowRect(title, &t);
        ::GetWindowRect(stop, &b);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&t), 2);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&b), 2);
        // Both rectangles are in client coordinates now, and 6 pixels stay free above the button.
        // A title from 10 to 25 over a button at 60 grows to 60 - 6 - 10 = 44 high; a title that
        // already reaches the gap is not changed.
        if (b.top - 6 > t.bottom) {
            ::SetWindowLongPtrW(title, GWL_STYLE, ::GetWindowLongPtrW(title, GWL_STYLE) & ~SS_ENDELLIPSIS);
            ::SetWindowPos(title, nullptr, 0, 0, t.right - t.left, b.top - 6 - t.top,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            ::InvalidateRect(title, nullptr, TRUE);
        }
    }
}

LRESULT CProcessingDlg::OnStop(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CProcessingDlg::OnStop");
    // Stop closes the dialog at the job's end only if auto-close is ticked; otherwise it stays
    // open with the closing text. Stored before the stop is asked for, as the end may follow at
    // once.
    m_closeRequested.store(::IsDlgButtonChecked(m_hWnd, IDC_PROC_AUTO_CLOSE) == BST_CHECKED);
    StopOrClose();
    return 0;
}

LRESULT CProcessingDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CProcessingDlg::OnClose");
    // Unlike Stop, the close box asks for closing whatever the auto-close box says.
    m_closeRequested.store(true);
    StopOrClose();
    return 0;
}

LRESULT CProcessingDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    // Escape neither stops nor closes: only Stop and the close box do.
    return 0;
}

LRESULT CProcessingDlg::OnAutoClose(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CProcessingDlg::OnAutoClose");
    // Keeps the atomic copy in step, so a change during the run still counts for Finish and for
    // OnWorkerEnded.
    m_autoClose.store(::IsDlgButtonChecked(m_hWnd, IDC_PROC_AUTO_CLOSE) == BST_CHECKED);
    return 0;
}

// A job that has ended, or never started, lets the dialog close now. A running one is only asked
// to stop, and the dialog stays until kMsgWorkerEnded arrives. The order of the tests keeps a
// missing worker from being waited for.
void CProcessingDlg::StopOrClose()
{
    if (m_ended.load() || m_noWorker || platform::WaitThread(m_worker, 1))
        Close();
    else
        Stop();
}

// Only asks and does not wait. m_stopped is set before the abort flags, so a worker that ends at
// once is already known as stopped and its bars are not filled. The base class's SetAborted is
// named outright, as m_cancel has been set above.
void CProcessingDlg::Stop()
{
    m_stopped.store(true);
    m_cancel.store(true);
    if (m_command)
        m_command->SetAborted(true);
    CVisualingThread::SetAborted(true);
}

void CProcessingDlg::Close()
{
    // The exchange lets one caller through, so a second request does not destroy the controls or
    // end the dialog again.
    if (!IsWindow() || m_closed.exchange(true))
        return;
    // Saved while the check box still exists.
    GetSettings().WriteBool(u"general", u"close_p",
                            ::IsDlgButtonChecked(m_hWnd, IDC_PROC_AUTO_CLOSE) == BST_CHECKED);
    // The views leave the panel before their windows are destroyed, so the panel is not left
    // holding dead handles.
    m_details.RemoveAllViews();
    // Looping over the addresses allows the members to be cleared; ApplyRows and ApplyPartitions
    // take a null list as nothing to draw into.
    for (HWND* list : {&m_eventList, &m_partitionList}) {
        if (*list)
            ::DestroyWindow(*list);
        *list = nullptr;
    }
    m_percentBar.DestroyWindow();
    m_counterBar.DestroyWindow();
    EndDialog(0);
}

LRESULT CProcessingDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    // Leaves the message to the default handling as well.
    handled = FALSE;
    ::KillTimer(m_hWnd, kRefreshTimer);
    // Also covers a window destroyed without Close: from here on AddEventRow adds nothing and
    // Refresh returns at once.
    m_closed.store(true);
    if (m_watcher) {
        ::SetEvent(m_stopWatching);
        // The watcher goes first, since it waits on both the worker's handle and the stop event,
        // which are closed below.
        WaitServingSentMessages(m_watcher);
        ::CloseHandle(m_watcher);
        m_watcher = nullptr;
    }
    if (m_stopWatching) {
        ::CloseHandle(m_stopWatching);
        m_stopWatching = nullptr;
    }
    if (m_worker) {
        // Only a window destroyed from outside comes here with the job running.
        if (!platform::WaitThread(m_worker, 0))
            Stop();
        // The window is going away, but the worker may still be sending messages to this thread; a
        // plain wait could leave the two waiting for each other.
        WaitServingSentMessages(static_cast<HANDLE>(m_worker));
        platform::CloseThread(m_worker);
        m_worker = nullptr;
    }
    HandlerCheckpoint("CProcessingDlg::OnDestroy");
    return 0;
}

LRESULT CProcessingDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    // Other timers are passed on unhandled.
    if (wParam != kRefreshTimer) {
        handled = FALSE;
        return 0;
    }
    HandlerCheckpoint("CProcessingDlg::OnTimer");
    Refresh();
    RefreshTimes();
    // Takes the watcher's place when that thread could not be started: the worker is looked at on
    // each tick, and its end is posted with 1, so that OnWorkerEnded checks it again.
    if (!m_watcher && !m_noWorker && !m_ended.load() && m_worker && platform::WaitThread(m_worker, 0))
        PostMessage(kMsgWorkerEnded, 1);
    return 0;
}

LRESULT CProcessingDlg::OnDetails(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CProcessingDlg::OnDetails");
    // The window grows or shrinks by 260: the 240 of the panel, its bottom margin of 10 and 10
    // above it. The flag flips only after that, and UpdateLayout then places or hides the panel by
    // it.
    CRect r = GetWindowRect();
    if (m_detailsShown) {
        r.bottom -= 260;
        ::SetDlgItemTextW(m_hWnd, IDC_PROC_DETAILS, L"Details >>");
    } else {
        r.bottom += 260;
        ::SetDlgItemTextW(m_hWnd, IDC_PROC_DETAILS, L"Details <<");
    }
    SetWindowPos(nullptr, 0, 0, r.Width(), r.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_detailsShown = !m_detailsShown;
    UpdateLayout();
    m_details.RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return 0;
}

void CProcessingDlg::UpdateLayout()
{
    if (!IsWindow())
        return;
    // m_compact is the layout wanted and m_raised the one in place. The shift of 40 is made only
    // when they differ, so repeated calls do not move the controls further.
    const bool wasRaised = m_raised;
    const auto moveBy = [&](int id, int dy) {
        HWND control = GetDlgItem(id);
        if (!control)
            return;
        // A child window is placed in its parent's client coordinates, while GetWindowRect gives
        // screen ones, hence the mapping before dy is added.
        CRect r = CWindow(control).GetWindowRect();
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        ::SetWindowPos(control, nullptr, r.left, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    const auto growBy = [&](int dy) {
        CRect r = GetWindowRect();
        SetWindowPos(nullptr, 0, 0, r.Width(), r.Height() + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    if (!m_compact && m_raised) {
        for (int id : {IDC_PROC_STOP, IDC_PROC_DETAILS, IDC_PROC_AUTO_CLOSE})
            moveBy(id, 40);
        growBy(40);
        m_raised = false;
    } else if (m_compact && !m_raised) {
        for (int id : {IDC_PROC_STOP, IDC_PROC_DETAILS, IDC_PROC_AUTO_CLOSE})
            moveBy(id, -40);
        growBy(-40);
        m_raised = true;
    }
    if (m_detailsShown) {
        CRect c = GetClientRect();
        // The panel keeps 10 free at the left, right and bottom and is 240 high: in a client area
        // of 400 by 500 it spans 10 to 390 across and 250 to 490 down.
        c.DeflateRect(10, 0, 10, 10);
        c.top = c.bottom - 240;
        m_details.MoveWindow(c);
        m_details.ShowWindow(SW_SHOW);
        // Sized after the panel has moved, because the current view has to fit its new area.
        m_details.SizeView(m_details.GetCurrentView());
        ShowControl(IDC_PROC_LINE, true);
    } else {
        ShowControl(IDC_PROC_LINE, false);
        m_details.ShowWindow(SW_HIDE);
    }
    // The moved controls leave old pixels behind; a call that moved nothing skips the full
    // repaint.
    if (wasRaised != m_raised)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void CProcessingDlg::ShowControl(int id, bool show)
{
    if (HWND control = GetDlgItem(id))
        ::ShowWindow(control, show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

// Line breaks and tabs are replaced only on the way to the control. The record and m_shown keep
// the raw text, so the two can be compared directly.
void CProcessingDlg::SetControlText(int id, const std::u16string& text)
{
    ::SetDlgItemTextW(m_hWnd, id, OneLine(shownvolume::InText(text)).c_str());
}

// Brings the windows up to the record in two steps: copy what is new under the lock, then draw
// without it. It belongs to the user-interface thread.
void CProcessingDlg::Refresh()
{
    if (!IsWindow() || m_closed.load())
        return;
    // Never wait for a worker's lock here: the windows follow at the next tick.
    std::unique_lock<std::recursive_mutex> lock(ProgressDialogLock(), std::try_to_lock);
    // With a busy lock dirty stays set, so nothing is lost and the next tick tries again.
    if (!lock.owns_lock() || !m_record.dirty)
        return;
    // Copied field by field to leave out the row vectors and lookup maps: a long event list would
    // otherwise be copied on each tick while the worker waits for the lock.
    sRecord now;
    now.caption = m_record.caption;
    now.title = m_record.title;
    now.detail = m_record.detail;
    now.timeLeft = m_record.timeLeft;
    now.timeElapsed = m_record.timeElapsed;
    now.counter = m_record.counter;
    now.percentLower = m_record.percentLower;
    now.percentUpper = m_record.percentUpper;
    now.percentPos = m_record.percentPos;
    now.counterLower = m_record.counterLower;
    now.counterUpper = m_record.counterUpper;
    now.counterPos = m_record.counterPos;
    now.percentShown = m_record.percentShown;
    now.counterShown = m_record.counterShown;
    now.timesShown = m_record.timesShown;
    now.compact = m_record.compact;
    // New rows come first and in order, as ApplyRows appends them one by one; changed old rows
    // follow. With 3 rows shown, 5 recorded and 1 and 4 changed, this takes 3, 4 and then 1. Row 4
    // is not taken twice, because it is new.
    std::vector<std::pair<size_t, sRow>> rows;
    for (size_t i = m_shownRows; i < m_record.rows.size(); ++i)
        rows.emplace_back(i, m_record.rows[i]);
    for (size_t i : m_record.changedRows)
        if (i < m_shownRows)
            rows.emplace_back(i, m_record.rows[i]);
    std::vector<std::pair<size_t, sPartitionRow>> partitions;
    for (size_t i = m_shownPartitions; i < m_record.partitions.size(); ++i)
        partitions.emplace_back(i, m_record.partitions[i]);
    for (size_t i : m_record.changedPartitions)
        if (i < m_shownPartitions)
            partitions.emplace_back(i, m_record.partitions[i]);
    // SIZE_MAX stands for no row to scroll to. The request is taken once and reset below, so later
    // ticks do not pull the list away from where the user has scrolled.
    const size_t scrollRow = m_record.scrollRow;
    const size_t scrollPartition = m_record.scrollPartition;
    const bool tab = m_record.partitionsTab;
    const std::u16string tabCaption = m_record.partitionsCaption;
    m_record.changedRows.clear();
    m_record.changedPartitions.clear();
    m_record.scrollRow = SIZE_MAX;
    m_record.scrollPartition = SIZE_MAX;
    m_record.dirty = false;
    // Released before any window is touched, so that drawing does not hold up the worker's
    // callbacks.
    lock.unlock();

    if (!m_completed) {
        // Without the kernel's times the dialog's own clock shows them.
        if (!m_kernelTimes.load()) {
            // The record's times are not filled in that case. Taking over the shown ones makes the
            // comparison below find no change, so the dialog's clock texts are not wiped.
            now.timeLeft = m_shown.timeLeft;
            now.timeElapsed = m_shown.timeElapsed;
        }
        if (now.caption != m_shown.caption)
            SetWindowText(ToWide(now.caption).c_str());
        m_shown.caption = now.caption;
        // The bars and their texts first, then the title: a closing text
        // never shows beside the progress from before it.
        if (now.percentLower != m_shown.percentLower || now.percentUpper != m_shown.percentUpper)
            m_percentBar.SetRange32(now.percentLower, now.percentUpper);
        // Compared with the bar itself, since m_shown keeps no position. The range is set first
        // because the control limits a position to its current range.
        if (now.percentPos != m_percentBar.GetPos())
            m_percentBar.SetPos(now.percentPos);
        // The percentage is always the bar's own: read off the bar as it
        // stands (a range the control refuses leaves its old one).
        int32_t barLower = 0, barUpper = 0;
        m_percentBar.GetRange(barLower, barUpper);
        // The same rounding up as in Percentage applies, so small progress shows as 1% and not 0%.
        const std::u16string percent = Decimal(Percentage(m_percentBar.GetPos(), barLower, barUpper)) + u"%";
        if (percent != m_shown.percent) {
            SetControlText(IDC_PROC_PERCENT, percent);
            m_shown.percent = percent;
        }
        if (now.counterLower != m_shown.counterLower || now.counterUpper != m_shown.counterUpper)
            m_counterBar.SetRange32(now.counterLower, now.counterUpper);
        if (now.counterPos != m_counterBar.GetPos())
            m_counterBar.SetPos(now.counterPos);
        // Each entry ties a control to its new and its shown text by reference; the loop writes
        // only the texts that differ, which spares needless redrawing.
        const struct {
            int id;
            const std::u16string& now;
            std::u16string& shown;
        } texts[] = {
            {IDC_PROC_COUNTER, now.counter, m_shown.counter},
            {IDC_PROC_TITLE, now.title, m_shown.title},
            {IDC_PROC_DETAIL, now.detail, m_shown.detail},
            {IDC_PROC_TIME_LEFT, now.timeLeft, m_shown.timeLeft},
            {IDC_PROC_TIME_ELAPSED, now.timeElapsed, m_shown.timeElapsed},
        };
        for (const auto& t : texts)
            if (t.now != t.shown) {
                SetControlText(t.id, t.now);
                t.shown = t.now;
            }
        m_percentBar.ShowWindow(now.percentShown ? SW_SHOWNOACTIVATE : SW_HIDE);
        m_counterBar.ShowWindow(now.counterShown ? SW_SHOWNOACTIVATE : SW_HIDE);
        ShowControl(IDC_PROC_COUNTER, now.counterShown);
        for (int id : {IDC_PROC_TIME_LEFT, IDC_PROC_TIME_ELAPSED, IDC_PROC_PERCENT})
            ShowControl(id, now.timesShown);
        // The ranges are remembered once the bars have them; RefreshTimes also works out its
        // estimate from these values.
        m_shown.percentLower = now.percentLower;
        m_shown.percentUpper = now.percentUpper;
        m_shown.counterLower = now.counterLower;
        m_shown.counterUpper = now.counterUpper;
        // The record asks for the compact form when a pass has a single step; the controls are
        // moved only when that changes.
        if (now.compact != m_compact) {
            m_compact = now.compact;
            UpdateLayout();
        }
    } else if (now.title != m_shown.title) {
        // The closing texts still show in the title line.
        SetControlText(IDC_PROC_TITLE, now.title);
        m_shown.title = now.title;
    }
    // Outside the test for completion, so rows the worker reported last still reach the lists
    // after the closing text is up.
    ApplyRows(rows, scrollRow);
    ApplyPartitions(partitions, scrollPartition, tab, tabCaption);
}

void CProcessingDlg::RefreshTimes()
{
    // Once the kernel has given times of its own, this clock stays out of the way.
    if (!IsWindow() || m_closed.load() || m_completed || m_kernelTimes.load())
        return;
    const uint64_t elapsedMs = Now() - m_startTick;
    const auto shown = [](uint64_t ms) {
        std::u16string text;
        // Cut to whole seconds, so 12345 ms shows as 12000 and the text changes at most once a
        // second; the cap keeps the value within what the interval text takes.
        FormatTimeInterval(static_cast<uint32_t>(std::min<uint64_t>(ms / 1000 * 1000, kLongestTimeMs)), text);
        return text;
    };
    const std::u16string elapsed = u"Time Elapsed: " + shown(elapsedMs);
    // An estimate needs some progress over some time; before that the
    // text stays empty rather than guess.
    std::u16string left;
    const int64_t lower = m_shown.percentLower, upper = m_shown.percentUpper;
    const int64_t done = static_cast<int64_t>(m_percentBar.GetPos()) - lower;
    // Asks for a usable range, at least 2 seconds and at least one percent done. The test on done
    // also keeps the division below from dividing by zero.
    if (upper > lower && done > 0 && elapsedMs >= 2000 && (done * 100) / (upper - lower) >= 1) {
        // Assumes a steady pace: 10000 ms for 25 of 100 steps gives a total of 40000, so 30000 ms
        // are left. A position past the end would give less than the elapsed time, and the text
        // then shows 0.
        const uint64_t total = elapsedMs * static_cast<uint64_t>(upper - lower) / static_cast<uint64_t>(done);
        left = u"Time Left: " + shown(total > elapsedMs ? total - elapsedMs : 0);
    }
    if (elapsed != m_shown.timeElapsed) {
        SetControlText(IDC_PROC_TIME_ELAPSED, elapsed);
        m_shown.timeElapsed = elapsed;
    }
    if (left != m_shown.timeLeft) {
        SetControlText(IDC_PROC_TIME_LEFT, left);
        m_shown.timeLeft = left;
    }
}

std::wstring CProcessingDlg::TimeOfDay(uint64_t tick) const
{
    // Ticks are milliseconds: a row made 5500 after the start tick gets the start time plus 5
    // seconds.
    return TimeText(m_startTime + static_cast<std::time_t>((tick - m_startTick) / 1000));
}

void CProcessingDlg::SetItemText(HWND list, size_t row, int column, const std::wstring& text)
{
    // The row travels in the message's wParam and only the column in the item. The control copies
    // the text, so a temporary string is enough.
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    ::SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

void CProcessingDlg::ApplyRows(const std::vector<std::pair<size_t, sRow>>& rows, size_t scroll)
{
    if (!m_eventList || rows.empty())
        return;
    ::SendMessageW(m_eventList, WM_SETREDRAW, FALSE, 0);
    for (const auto& [index, row] : rows) {
        // An index not yet shown is a new row and is appended. Raising m_shownRows at once makes
        // the next new index the end of the list; this relies on the order in which Refresh
        // collects them.
        if (index >= m_shownRows) {
            const std::wstring number = ToWide(Decimal(static_cast<int64_t>(index)));
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(index);
            item.pszText = const_cast<wchar_t*>(number.c_str());
            ::SendMessageW(m_eventList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            m_shownRows = index + 1;
        }
        // A time of 0 leaves the cell blank and kNoTime shows "-"; other values are ticks.
        SetItemText(m_eventList, index, 1, row.time == 0 ? L"" : row.time == kNoTime ? L"-" : TimeOfDay(row.time));
        SetItemText(m_eventList, index, 2, OneLine(shownvolume::InText(row.name)));
        // Counter rows show their number, other rows their text.
        SetItemText(m_eventList, index, 3, ToWide(row.counted ? Decimal(row.count) : row.text));
    }
    ::SendMessageW(m_eventList, WM_SETREDRAW, TRUE, 0);
    // Done after redrawing is back on, and only if a new event asked for it; a counter that merely
    // went up does not scroll the list.
    if (scroll != SIZE_MAX)
        ::SendMessageW(m_eventList, LVM_ENSUREVISIBLE, scroll, TRUE);
    ::InvalidateRect(m_eventList, nullptr, FALSE);
}

void CProcessingDlg::ApplyPartitions(const std::vector<std::pair<size_t, sPartitionRow>>& rows, size_t scroll,
                                     bool tab, const std::u16string& caption)
{
    if (!m_partitionList)
        return;
    // The tab appears with the first partition and is added once, since FindView finds it from
    // then on. This comes before the test for empty rows, so the tab does not depend on them.
    if (tab && m_details.FindView(m_partitionList) < 0) {
        ::SetWindowTextW(m_partitionList, ToWide(caption).c_str());
        m_details.AddView(m_partitionList);
        UpdateLayout();
    }
    if (rows.empty())
        return;
    for (const auto& [index, row] : rows) {
        if (index >= m_shownPartitions) {
            // The first column shows the index the kernel reported, which can differ from the
            // row's place in the list.
            const std::wstring number = ToWide(Decimal(row.index));
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(index);
            item.pszText = const_cast<wchar_t*>(number.c_str());
            ::SendMessageW(m_partitionList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            m_shownPartitions = index + 1;
        }
        SetItemText(m_partitionList, index, 1, ToWide(row.label));
        SetItemText(m_partitionList, index, 2, ToWide(row.fileSystem));
        SetItemText(m_partitionList, index, 3, ToWide(Decimal(static_cast<int64_t>(row.first))));
        SetItemText(m_partitionList, index, 4, ToWide(Decimal(static_cast<int64_t>(row.total))));
        SetItemText(m_partitionList, index, 5, ToWide(row.status));
    }
    ::SetWindowTextW(m_partitionList, ToWide(caption).c_str());
    m_details.UpdateCaption(m_partitionList);
    if (scroll != SIZE_MAX)
        ::SendMessageW(m_partitionList, LVM_ENSUREVISIBLE, scroll, FALSE);
    m_details.RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// ---- the worker's side ----------------------------------------------------

template <class F>
void CProcessingDlg::Guarded(const char* name, F&& f) noexcept
{
    // The method is noexcept, so an exception that got past this block would end the program; that
    // is why the last handler catches everything.
    try {
        HandlerCheckpoint(name);
        f();
    } catch (...) {
        // Nothing leaves a callback of the worker: it is reported here.
        framework::ReportException(std::current_exception());
    }
}

// The way the callbacks change the record: f runs under the lock and dirty is set before it is
// released, without which Refresh would pass over the change. Keep f short and free of window
// calls, because Refresh skips its tick while the lock is held.
template <class F>
void CProcessingDlg::Update(F&& f)
{
    std::lock_guard<std::recursive_mutex> lock(ProgressDialogLock());
    f(m_record);
    m_record.dirty = true;
}

// Takes no lock itself: the caller must hold ProgressDialogLock. An empty text or a closed dialog
// adds no row and gives SIZE_MAX; otherwise the new row's index is returned and the list will
// scroll to it.
size_t CProcessingDlg::AddEventRow(const std::u16string& text)
{
    if (text.empty() || m_closed.load())
        return SIZE_MAX;
    sRow row;
    row.time = Now();
    row.name = text;
    m_record.rows.push_back(std::move(row));
    m_record.scrollRow = m_record.rows.size() - 1;
    m_record.dirty = true;
    return m_record.rows.size() - 1;
}

// Sets or clears both abort flags, but not m_stopped, which only Stop sets.
void CProcessingDlg::SetAborted(bool on)
{
    CVisualingThread::SetAborted(on);
    m_cancel.store(on);
}

void CProcessingDlg::BeginProgress(int32_t lower, int32_t upper, bool single)
{
    // The flags were cleared when the run started; a Stop since stays.
    Guarded("CProcessingDlg::BeginProgress", [&] {
        // single chooses the bar: true sets up the percent bar, false the counter bar with its
        // "Processing x of y" text.
        Update([&](sRecord& r) {
            // Only the lookups are emptied. Rows of an earlier pass stay in the lists, and the new
            // pass opens counter and partition rows of its own instead of overwriting them.
            r.partitionRows.clear();
            r.counterRows.clear();
            r.lastPercent = 0;
            r.signatureCount = 0;
            // A new run starts the percent bar, and its percentage, at 0.
            r.percentDriven = single;
            if (single) {
                // A range of no steps counts nothing: the bar keeps the
                // control's own range, so that it and its percentage agree
                // (an empty range would draw the bar full beside "0%") and
                // the kernel's share still shows on it.
                const bool empty = static_cast<int64_t>(upper) <= lower;
                r.percentLower = empty ? 0 : lower;
                r.percentUpper = empty ? 100 : upper;
                r.percentPos = 0;
                r.percentShown = true;
            } else {
                // The percent bar returns to its start and, not being driven, follows the counter
                // through CounterShare until a percentage of its own is reported.
                r.percentPos = r.percentLower;
                r.counterLower = lower;
                r.counterUpper = upper;
                r.counterPos = lower;
                // A pass of one step has nothing worth counting: 0 to 1 hides the counter and asks
                // for the compact layout, while 0 to 5 shows it.
                r.compact = static_cast<int64_t>(upper) - lower == 1;
                r.counterShown = !r.compact;
            }
            r.timesShown = true;
            r.caption = u"Processing...";
        });
    });
}

// Maps the counter's place onto the percent bar's range: step 2 of 0 to 8 on a bar of 0 to 100
// gives 0 + 2 * 100 / 8 = 25. A count outside its range is held at the ends, and a range without
// steps gives the bar's start.
int32_t CProcessingDlg::CounterShare(const sRecord& r)
{
    const int64_t steps = static_cast<int64_t>(r.counterUpper) - r.counterLower;
    const int64_t span = static_cast<int64_t>(r.percentUpper) - r.percentLower;
    if (steps <= 0 || span <= 0)
        return r.percentLower;
    const int64_t done = std::clamp<int64_t>(static_cast<int64_t>(r.counterPos) - r.counterLower, 0, steps);
    return static_cast<int32_t>(r.percentLower + done * span / steps);
}

void CProcessingDlg::SetProgress(int32_t value, bool single)
{
    Guarded("CProcessingDlg::SetProgress", [&] {
        Update([&](sRecord& r) {
            if (single) {
                // Where the bar stops, so does its percentage.
                r.percentPos = std::clamp(value, std::min(r.percentLower, r.percentUpper),
                                          std::max(r.percentLower, r.percentUpper));
                // Once a percentage has been reported, counts no longer move this bar, so the two
                // sources do not pull it back and forth.
                r.percentDriven = true;
            } else {
                r.counter = u"Processing " + Decimal(value) + u" of " + Decimal(r.counterUpper);
                // Stored before CounterShare is called, which reads it from the record.
                r.counterPos = value;
                if (!r.percentDriven)
                    r.percentPos = CounterShare(r);
            }
        });
    });
}

void CProcessingDlg::Finish(const std::u16string& text, const std::u16string& key)
{
    // An empty text is ignored. The two texts for errors and cancelling are recognised by
    // comparison and set m_failed, so that OnWorkerEnded does not fill the bars of a run that
    // broke off.
    Guarded("CProcessingDlg::Finish", [&] {
        if (text.empty())
            return;
        if (text == kFinishedWithErrors || text == kFinishedCancelled)
            m_failed.store(true);
        Update([&](sRecord& r) {
            r.title = text;
            AddEventRow(text);
        });
        // With a key and auto-close on, the text is kept for Run to pass to the previous
        // visualiser instead of being logged here. Run reads these members after the worker has
        // ended.
        if (!key.empty() && m_autoClose.load()) {
            // The dialog is about to close itself: the launcher hands it on.
            m_deferred = true;
            m_deferredText = text;
            m_deferredKey = key;
        } else {
            GetAppLog().Write(FinishLogLevel(text), text);
        }
    });
}

void CProcessingDlg::SetStatus(const std::u16string& title, const std::u16string& text)
{
    Guarded("CProcessingDlg::SetStatus", [&] {
        // Logged before the record's lock is taken, so writing the log does not hold up the
        // refresh. Of the two texts only the title gets an event row.
        GetAppLog().Write(kLogInfo, title + u" " + text);
        Update([&](sRecord& r) {
            r.title = title;
            r.detail = text;
            AddEventRow(title);
        });
    });
}

void CProcessingDlg::Message(int32_t level, const std::u16string& text)
{
    Guarded("CProcessingDlg::Message", [&] {
        GetAppLog().Write(level, text);
        // Debug messages go to the log alone and do not disturb the dialog.
        if (text.empty() || level == kLogDebug)
            return;
        Update([&](sRecord& r) {
            // The detail line gets its breaks replaced here; the event row keeps the raw text,
            // which ApplyRows cleans when it is shown.
            std::u16string line = text;
            for (char16_t& c : line)
                if (c == u'\n' || c == u'\r')
                    c = u' ';
            r.detail = line;
            AddEventRow(text);
        });
    });
}

void CProcessingDlg::ShowStatus(const CKString& text)
{
    // The texts that arrive as CKString go to the dialog only; unlike SetStatus, these callbacks
    // write nothing to the log.
    Guarded("CProcessingDlg::ShowStatus", [&] {
        Update([&](sRecord& r) {
            r.title = U16FromCKString(text);
            AddEventRow(r.title);
        });
    });
}

void CProcessingDlg::SetTaskTitle(const CKString& text)
{
    Guarded("CProcessingDlg::SetTaskTitle", [&] {
        Update([&](sRecord& r) {
            r.title = U16FromCKString(text);
            AddEventRow(r.title);
        });
    });
}

void CProcessingDlg::SetTaskText(const CKString& text)
{
    Guarded("CProcessingDlg::SetTaskText", [&] {
        Update([&](sRecord& r) {
            r.detail = U16FromCKString(text);
            AddEventRow(r.detail);
        });
    });
}

void CProcessingDlg::Message(uint8_t, const CKString& text)
{
    // The level is ignored, so each message reaches the detail line and, unless it is empty, the
    // event list.
    Guarded("CProcessingDlg::KernelMessage", [&] {
        Update([&](sRecord& r) {
            r.detail = U16FromCKString(text);
            AddEventRow(r.detail);
        });
    });
}

void CProcessingDlg::SetProgress(uint32_t partPermille, uint32_t)
{
    Guarded("CProcessingDlg::SetProgressPermille", [&] {
        // A repeated tenth changes nothing; a new one shows rounded up, so
        // the kernel's last report (999, "finished") fills the bar.
        const uint32_t part = std::min<uint32_t>(partPermille, 1000);
        const int32_t tenth = static_cast<int32_t>(part / 10);
        // Rounded up where tenth is rounded down: 999 gives 99 and 100, and 251 gives 25 and 26.
        const int32_t percent = static_cast<int32_t>((part + 9) / 10);
        bool changed = false;
        int32_t position = percent;
        Update([&](sRecord& r) {
            changed = r.lastPercent != tenth;
            r.lastPercent = percent;
            // The kernel counts in hundredths of its work: a bar whose job
            // gave it another range shows that share of it.
            const int64_t span = static_cast<int64_t>(r.percentUpper) - r.percentLower;
            // Half of the work on a bar of 0 to 200 lands at 0 + 200 * 50 / 100 = 100.
            position = static_cast<int32_t>(r.percentLower + span * percent / 100);
        });
        // The int32_t position selects the other SetProgress, which takes the lock again, limits
        // the value and marks the bar as driven.
        if (changed)
            SetProgress(position, true);
    });
}

void CProcessingDlg::SetTimes(uint32_t elapsedSeconds, uint32_t remainingSeconds, const CKString& text)
{
    Guarded("CProcessingDlg::SetTimes", [&] {
        // Milliseconds in 32 bits would wrap past 49 days: a longer time
        // shows as the largest the interval text takes (24 days and more).
        const auto ms = [](uint32_t seconds) {
            // Multiplied in 64 bits first: 5000000 seconds are 5000000000 ms, more than 32 bits
            // hold, and are then cut to the longest time shown.
            return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{seconds} * 1000, kLongestTimeMs));
        };
        std::u16string elapsed, left;
        FormatTimeInterval(ms(elapsedSeconds), elapsed);
        FormatTimeInterval(ms(remainingSeconds), left);
        // From here on RefreshTimes leaves both time texts to the kernel's values.
        m_kernelTimes.store(true);
        Update([&](sRecord& r) {
            r.timeElapsed = u"Time Elapsed: " + elapsed;
            r.timeLeft = u"Time Left: " + left;
            r.detail = U16FromCKString(text);
        });
    });
}

void CProcessingDlg::CountFound(uint64_t total)
{
    Update([&](sRecord& r) {
        // One row carries the running total: the first hit creates it, later ones find it by its
        // key and overwrite time and count. After BeginProgress has emptied the lookup, the next
        // hit opens a new row.
        auto it = r.counterRows.find(kFilesRowKey);
        if (it == r.counterRows.end()) {
            sRow row;
            row.name = u"Total files and folders found";
            row.counted = true;
            r.rows.push_back(row);
            it = r.counterRows.emplace(kFilesRowKey, r.rows.size() - 1).first;
        }
        r.rows[it->second].time = Now();
        r.rows[it->second].count = static_cast<int64_t>(total);
        // Marks a row that may already be on screen; without it Refresh would copy new rows only,
        // and the number shown would stand still.
        r.changedRows.insert(it->second);
    });
}

void CProcessingDlg::FoundItem(const char* name, bool isFolder, void* object, const CKString& itemName,
                               const CKString& parentPath)
{
    // Not built on Guarded, because a generic_exception is shown to the user here while other
    // exceptions are dropped; nothing may reach the kernel's callback either way.
    try {
        HandlerCheckpoint(name);
        auto* search = dynamic_cast<ISearchHits*>(m_command);
        if (!search)
            return; // no search runs: nothing to count
        // Checked only once a search is known to run, so other jobs do not complain about a
        // missing object.
        if (!object)
            throw generic_exception(isFolder ? u"Invalid folder reference." : u"Invalid file reference.", kExWarning);
        Update([&](sRecord& r) {
            r.detail = (isFolder ? u"Folder Found '" : u"File found '") + U16FromCKString(itemName) + u"'";
        });
        // The lookup runs outside Update, so the record stays free while the search works. The
        // cast back from void* is right only if isFolder matches the object the caller passed.
        CNode* node = isFolder ? search->FindResultFolderNode(static_cast<Folder*>(object), true)
                               : search->FindResultFileNode(static_cast<File*>(object), true);
        if (!node)
            throw generic_exception(u"Orphan detected: '" + U16FromCKString(itemName) + u"' in '" +
                                        U16FromCKString(parentPath) + u"'",
                                    kExCancelled);
        // The total is the search's own count and is not added up here, so it cannot drift from
        // the search.
        CountFound(search->GetFoundCount());
    } catch (const generic_exception& e) {
        // Showing the message can itself throw; that exception is swallowed too.
        try {
            ShowErrorMessage(e, kMbOK);
        } catch (...) {
        }
    } catch (...) {
    }
}

void CProcessingDlg::OnFileFound(File* file, const CKString& name, const CKString& parentPath)
{
    std::unique_ptr<File> owned(file); // deleted on every path
    FoundItem("CProcessingDlg::OnFileFound", false, file, name, parentPath);
}

void CProcessingDlg::OnFolderFound(Folder* folder, const CKString& name, const CKString& parentPath)
{
    // Kept alive until FoundItem has returned, which works with the bare pointer; the flag true
    // must go with a Folder.
    std::unique_ptr<Folder> owned(folder); // deleted on every path
    FoundItem("CProcessingDlg::OnFolderFound", true, folder, name, parentPath);
}

void CProcessingDlg::OnPartitionFound(uint32_t index, uint8_t, uint64_t firstSector, uint64_t sectorCount,
                                      uint8_t fsCode, const CKString& label, uint8_t quality)
{
    Guarded("CProcessingDlg::OnPartitionFound", [&] {
        // Either name can be null for a code without a text; it becomes an empty string below, as
        // a string must not be assigned a null pointer.
        const char16_t* fs = GetFileSystemName(fsCode);
        const char16_t* status = GetQualityText(quality);
        Update([&](sRecord& r) {
            r.partitionsTab = true;
            // Rows are found by the kernel's index, so a partition reported again updates its row
            // instead of adding a second one.
            auto it = r.partitionRows.find(index);
            if (it == r.partitionRows.end()) {
                r.partitions.push_back(sPartitionRow{});
                it = r.partitionRows.emplace(index, r.partitions.size() - 1).first;
                // Indexes count from 0, so index 2 gives "Detected Partitions [3]". The caption
                // changes only when a row is added.
                r.partitionsCaption = u"Detected Partitions [" + Decimal(int64_t{index} + 1) + u"]";
            }
            sPartitionRow& row = r.partitions[it->second];
            row.index = index;
            row.label = U16FromCKString(label);
            row.fileSystem = fs ? fs : u"";
            row.first = firstSector;
            row.total = sectorCount;
            row.status = status ? status : u"";
            r.changedPartitions.insert(it->second);
            r.scrollPartition = it->second;
        });
    });
}

void CProcessingDlg::OnSignatureFileFound(uint64_t typeBit, uint64_t, uint64_t, const CKString&)
{
    Guarded("CProcessingDlg::OnSignatureFileFound", [&] {
        // Counted for a command or a resumed disk scan only.
        if (!m_command && !dynamic_cast<CNodeSuperScan*>(m_node))
            return;
        // Looked up before the lock is taken, as it does not depend on the record.
        const bool known = FindFileSignatureRow(typeBit) >= 0;
        Update([&](sRecord& r) {
            const uint64_t now = Now();
            // Gives back the row's index and not a reference, because adding another row can move
            // the vector's elements. Totals and type bits share one map, so their keys must
            // differ.
            const auto addCounter = [&](uint64_t key, std::u16string name, uint64_t time) {
                sRow row;
                row.time = time;
                row.name = std::move(name);
                row.counted = true;
                r.rows.push_back(std::move(row));
                return r.counterRows.emplace(key, r.rows.size() - 1).first->second;
            };
            auto total = r.counterRows.find(kSignaturesRowKey);
            size_t totalRow = total == r.counterRows.end() ? SIZE_MAX : total->second;
            if (known) {
                auto type = r.counterRows.find(typeBit);
                size_t typeRow = type == r.counterRows.end() ? SIZE_MAX : type->second;
                if (typeRow == SIZE_MAX) {
                    // The total is added before the first type row, so it stands above the "... "
                    // lines that belong to it.
                    if (totalRow == SIZE_MAX)
                        totalRow = addCounter(kSignaturesRowKey, u"Files by signature found, total", 0);
                    typeRow = addCounter(
                        typeBit, u"... " + U16FromCKString(GetFileSignatureText(typeBit, SignatureText::Description)),
                        kNoTime);
                }
                // Replaces the kNoTime or the time of the previous hit; as this happens under the
                // same lock, a new row is not seen without its time.
                r.rows[typeRow].time = now;
                ++r.rows[typeRow].count;
                r.changedRows.insert(typeRow);
            }
            // Still missing here only when the first hit is of an unknown type. Such a file counts
            // in the total but gets no row of its own.
            if (totalRow == SIZE_MAX)
                totalRow = addCounter(kSignaturesRowKey, u"Files by signature found, total", 0);
            r.rows[totalRow].time = now;
            // The count lives in the record beside the lookups, and BeginProgress resets them
            // together, so a new total row starts again at 1.
            r.rows[totalRow].count = ++r.signatureCount;
            r.changedRows.insert(totalRow);
        });
    });
}
