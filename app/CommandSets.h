#pragma once
// The option sets of the long-running commands that the application data
// object owns (recover, device scan, drive scan and those that follow).
// They are defined with the commands, in a layer above the data object, so
// the data object holds them through this base: the program installs the
// factory that makes them, the data object makes them once with its events
// sink, drops their targets when the node tree goes and has them re-read
// their settings when the Preferences change.
#include <memory>

class Events;

class CCommandSetsBase {
public:
    virtual ~CCommandSetsBase() = default;
    // Drops every set's targets without deleting a node.
    virtual void ClearTargets() = 0;
    // Re-reads the settings of the sets that the Preferences change.
    virtual void ReloadSettings() = 0;
};

using CommandSetsFactory = std::unique_ptr<CCommandSetsBase> (*)(Events* sink);

// Installs the factory for the process; returns the previous one.
CommandSetsFactory SetCommandSetsFactory(CommandSetsFactory factory);
// The sets made by the installed factory; null without one.
std::unique_ptr<CCommandSetsBase> CreateCommandSets(Events* sink);
