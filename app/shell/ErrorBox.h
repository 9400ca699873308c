#pragma once
// The exception box: logs an exception and shows it by its kind (an error
// box for errors, a warning box for warnings, nothing for the kinds that
// are only logged or not reported at all).
#include "app/GenericException.h"

#include <cstdint>
#include <exception>
#include <string>

// Returns the pressed button's flag, or 0 when nothing was shown.
uint32_t ShowErrorMessage(const generic_exception& e, uint32_t buttons);
uint32_t ShowErrorText(const std::u16string& text, int32_t kind);

// The program's exception path for exceptions caught at the boundary of a
// window, dialog or thread procedure: reported like any other failure of a
// user action. Installed at start.
void ReportBoundaryException(std::exception_ptr error);
void InstallExceptionPath();
