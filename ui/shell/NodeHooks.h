#pragma once
// The node model's hooks into the windows: its questions become the
// program's message box (through the core's prompt), its file questions the
// system's save and open dialogs, and its broadcasts go out through the
// application messenger. Both use process-wide objects only, so they stay
// valid whatever owns the node tree.
#include "nodes/NodeQuestions.h"

#include <string>

void InstallNodeHooks();

// The dialog the node model's file questions get: the chosen path, or
// empty when cancelled. May be called from any thread.
std::u16string AskNodeFile(const nodequestion::sFileQuestion& question);
