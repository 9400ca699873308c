#pragma once
// The Help button of the command dialogs: the dialog's context help id
// goes to the help windows through the messenger.
#include <cstdint>

void BroadcastHelpTopic(uint32_t helpId);
