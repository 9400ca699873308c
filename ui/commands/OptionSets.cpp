/*
 * Drops the node targets and RAID volumes the option sets hold, reloads the recover and restore
 * settings, and creates the whole group behind its base class, from which a dynamic_cast gets it
 * back.
 */
#include "ui/commands/OptionSets.h"

void CCommandSets::ClearTargets()
{
    recover.CMultiContext::Clear();
    scanDevice.CSingleContext::Clear();
    scanDrive.CMultiContext::Clear();
    restore.CSingleContext::Clear();
    persistence.CSingleContext::Clear();
    image.CSingleContext::Clear();
    // The array candidates hold kernel facades.
    raid.DropVolumes();
}

void CCommandSets::ReloadSettings()
{
    recover.Load();
    restore.Load();
}

std::unique_ptr<CCommandSetsBase> MakeCommandSets(Events* sink)
{
    return std::make_unique<CCommandSets>(sink);
}

CCommandSets* CommandSetsOf(CCommandSetsBase* sets)
{
    return dynamic_cast<CCommandSets*>(sets);
}
