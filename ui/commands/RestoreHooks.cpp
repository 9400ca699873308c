/*
 * Connects the events monitor to the restore option set: the installed chooser passes the three
 * sectors on, and answers false when the data object yields no command sets.
 */
#include "ui/commands/RestoreHooks.h"

#include "app/EventsMonitor.h"
#include "ui/commands/OptionSets.h"
#include "ui/shell/ApplicationData.h"

bool ChooseBootSectorOfRestore(CApplicationData* data, tVECTOR<unsigned char>& primary, tVECTOR<unsigned char>& copy,
                               tVECTOR<unsigned char>& templ)
{
    CCommandSets* sets = data ? CommandSetsOf(data->GetCommandSets()) : nullptr;
    return sets && sets->restore.ChooseBootSector(primary, copy, templ);
}

void InstallRestoreHooks()
{
    CEventsMonitor::SetBootSectorChooser(&ChooseBootSectorOfRestore);
}
