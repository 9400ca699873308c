#pragma once
// How the view runs its option set and opens the partition dialogs. The
// option set runs in a processing dialog (the program installs its runner);
// without one it runs on its thread while the caller's window is disabled
// and the messages the thread sends are served. The create, format and
// drive-letter dialogs are launchers the program installs; without them
// their commands do nothing.
#include <windows.h>

#include <cstdint>

class CCommandOptions;
class CDeviceManagerOptions;

namespace partview {

// Runs the option set to its end; the answer is the runner's.
using TaskRunner = INT_PTR (*)(CCommandOptions& options);
TaskRunner SetTaskRunner(TaskRunner runner);
INT_PTR RunTask(CCommandOptions& options);

// A launcher fills the option set and answers 1 (run it), 2 (nothing to
// do) or, for the drive-letter dialog, -1 (the target has no volume).
using PartitionDialog = int (*)(CDeviceManagerOptions* options);
struct sPartitionDialogs {
    PartitionDialog create = nullptr;
    PartitionDialog format = nullptr;
    PartitionDialog driveLetter = nullptr;
};
void SetPartitionDialogs(const sPartitionDialogs& dialogs);
const sPartitionDialogs& GetPartitionDialogs();

} // namespace partview
