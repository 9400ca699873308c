#pragma once
// The Help button of the command dialogs: the dialog's context help id
// goes to the help windows through the messenger.
#include <cstdint>

#include <windows.h>

void BroadcastHelpTopic(uint32_t helpId);
// No help file ships with the program: a dialog's Help button is shown
// greyed, so that pressing it never looks as if it had answered.
void ShowHelpButtonState(HWND dialog, int buttonId);
