#include "ui/partitions/win32/PartitionTasks.h"

#include "app/CommandBase.h"
#include "app/Platform.h"

#include <atomic>

namespace partview {

namespace {
std::atomic<TaskRunner> g_runner{nullptr};
sPartitionDialogs g_dialogs;

// The thread is waited for while sent messages are served; posted ones
// (input among them) wait, as under a modal dialog's disabled owner.
INT_PTR RunOnThread(CCommandOptions& options)
{
    platform::ThreadHandle thread = options.Start();
    if (!thread)
        return 2;
    HWND owner = ::GetActiveWindow();
    const bool disable = owner && ::IsWindowEnabled(owner);
    if (disable)
        ::EnableWindow(owner, FALSE);
    HANDLE handle = static_cast<HANDLE>(thread);
    for (;;) {
        const DWORD r = ::MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r != WAIT_OBJECT_0 + 1)
            break;
        MSG msg;
        // Serves the messages sent from other threads.
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    if (disable)
        ::EnableWindow(owner, TRUE);
    platform::CloseThread(thread);
    return 1;
}
} // namespace

TaskRunner SetTaskRunner(TaskRunner runner)
{
    return g_runner.exchange(runner);
}

INT_PTR RunTask(CCommandOptions& options)
{
    if (TaskRunner runner = g_runner.load())
        return runner(options);
    return RunOnThread(options);
}

void SetPartitionDialogs(const sPartitionDialogs& dialogs)
{
    g_dialogs = dialogs;
}

const sPartitionDialogs& GetPartitionDialogs()
{
    return g_dialogs;
}

} // namespace partview
