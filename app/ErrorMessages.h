#pragma once
// The exception box: logs an exception and shows it by its kind (an error
// box for errors, a warning box for warnings, nothing for the kinds that
// are only logged or not reported at all). Boxes go through the installed
// prompt (app/UserPrompts.h).
#include "app/GenericException.h"

#include <cstdint>
#include <string>

// Returns the pressed button's flag, or 0 when nothing was shown.
uint32_t ShowErrorMessage(const generic_exception& e, uint32_t buttons);
uint32_t ShowErrorText(const std::u16string& text, int32_t kind);
