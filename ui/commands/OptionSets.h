#pragma once
// The option sets the application data object owns, made by the factory
// the program installs (SetCommandSetsFactory(&MakeCommandSets)). Each set
// reports to the data object's events monitor.
#include "app/CommandSets.h"
#include "ui/commands/ImageCommand.h"
#include "ui/commands/PCInfoCommand.h"
#include "ui/commands/PersistenceCommand.h"
#include "ui/commands/RaidCommand.h"
#include "ui/commands/RecoverCommand.h"
#include "ui/commands/RestorePartCommand.h"
#include "ui/commands/ScanDeviceCommand.h"
#include "ui/commands/ScanDriveCommand.h"

#include <memory>

class CCommandSets : public CCommandSetsBase {
public:
    explicit CCommandSets(Events* sink)
        : recover(sink), scanDevice(sink), scanDrive(sink), restore(sink), persistence(sink), image(sink), pcInfo(sink),
          raid(sink)
    {
    }

    void ClearTargets() override;
    void ReloadSettings() override;

    CRecoverOptions recover;
    CScanDeviceOptions scanDevice;
    CScanDriveOptions scanDrive;
    CRestorePartOptions restore;
    CPersistenceOptions persistence;
    CImageOptions image;
    CPCInfoOptions pcInfo;
    CRAIDOptions raid;
};

std::unique_ptr<CCommandSetsBase> MakeCommandSets(Events* sink);
// The sets behind the base the data object holds; null without them.
CCommandSets* CommandSetsOf(CCommandSetsBase* sets);
