#include "ui/program/InertCommands.h"

#include "app/CommandIds.h"
#include "ui/program/MainFrame.h"

// "My Computer", its "Properties Panel" and "S.M.A.R.T. Monitor" are not
// here: their windows exist.
const sInertCommand kInertCommands[] = {
    {ID_CONNECT, "nothing to connect to"},
    {ID_RECOVERY_TOOLBOX, "no recovery toolbox window"},
    {ID_DOCUMENT_VIEW, "no document view window"},
    {ID_FILE_PREVIEW, "no file preview window"},
    {ID_VIEW_TOOLBAR, "the frame shows no tool bar to hide"},
    {ID_CUSTOMIZE, "the frame shows no tool bar to customise"},
    {ID_RAID_RECONSTRUCTOR, "no reconstructor is built"},
    {ID_VIRTUAL_ARRAY, "no dialog sets up a virtual array"},
    {ID_HELP_CONTENTS, "no help file ships with the program"},
    {ID_HOW_TO, "no help file ships with the program"},
    {ID_CHECK_UPDATES, "no update service"},
};
const size_t kInertCommandCount = sizeof kInertCommands / sizeof kInertCommands[0];

bool IsInertCommand(uint32_t id)
{
    for (size_t i = 0; i < kInertCommandCount; ++i)
        if (kInertCommands[i].id == id)
            return true;
    return false;
}

// The nodes set the command states too: an inert command stays greyed
// whatever the selection says.
void CMainFrame::CNodeCommandStates::UIEnable(uint32_t command, bool enabled)
{
    m_states.UIEnable(command, enabled && !IsInertCommand(command));
}
