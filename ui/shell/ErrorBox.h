#pragma once
// The windows' side of error reporting: the program's message box and
// save-file dialog as the core's prompts, and the exception path for
// exceptions caught at the boundary of a window, dialog or thread procedure.
#include "app/ErrorMessages.h"

#include <exception>

// Reported like any other failure of a user action.
void ReportBoundaryException(std::exception_ptr error);
// Installs the exception path and the prompts. Called at start.
void InstallExceptionPath();
// The prompts alone (CMessageBox and the save-file dialog).
void InstallPrompts();
