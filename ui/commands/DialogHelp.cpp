/*
 * Sends a dialog's help id to the help group through the app messenger, and greys Help buttons.
 */
#include "ui/commands/DialogHelp.h"

#include "ui/controls/AppMessenger.h"

void BroadcastHelpTopic(uint32_t helpId)
{
    GetAppMessenger().Send(WM_APP_HELP_TOPIC, kGroupHelp, 0, static_cast<LPARAM>(helpId));
}

void ShowHelpButtonState(HWND dialog, int buttonId)
{
    if (HWND button = ::GetDlgItem(dialog, buttonId))
        ::EnableWindow(button, FALSE);
}
