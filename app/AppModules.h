#pragma once
// Process-wide state the application data object keeps for the modules:
// the current visualiser of each module (commands, nodes, node lists, the
// list view's sorting) and the three locks.
//
// The locks live as long as the process, so that no thread can ever take a
// lock that was already deleted. The kernel lock is held by initialisation,
// shutdown, populating, partition restore and session loading; the command
// lock by every command thread for its whole run; the progress dialog lock
// by the processing dialog. All three may be entered again by the thread
// that holds them.
#include <atomic>
#include <mutex>

class CVisualingThread;

enum eVisualiserModule : int {
    kModuleCommands = 0,
    kModuleNodes = 1,
    kModuleNodeLists = 2,
    kModuleListSort = 3,
    kModuleCount = 4,
};

CVisualingThread* GetModuleVisualiser(eVisualiserModule module);
void SetModuleVisualiser(eVisualiserModule module, CVisualingThread* visualiser);

std::recursive_mutex& KernelLock();
std::recursive_mutex& CommandLock();
std::recursive_mutex& ProgressDialogLock();
