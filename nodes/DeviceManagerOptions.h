#pragma once
// CDeviceManagerOptions: the command that runs one partition action of the
// device-and-partition view on its own thread (initialise a disk, create,
// delete, format, set active, letter and label), tells the views through
// the broadcasts and reports the outcome. Nothing of it is stored. The
// target is held as the command contexts hold theirs: a node the re-read of
// its device deleted is no target any more.
#include "app/CommandBase.h"
#include "nodes/CommandContext.h"
#include "nodes/NodeNotify.h"
#include "nodes/PartitionActions.h"

class CNode;

class CDeviceManagerOptions : public CCommandPersistence, public CCommandOptions, public CSingleContext {
public:
    CDeviceManagerOptions(Events* events, const std::u16string& section);

    void SetDefaults() override;
    // Tells the view that the device is no longer being processed, then
    // hands the text on.
    void Finish(const std::u16string& text, const std::u16string& key) override;
    platform::ThreadHandle Start() override;
    void Describe(std::u16string& text) override;

    // The thread's work: 0 done, 1 an unknown exception, 2 a reported
    // failure, 6 an unknown action. The target is gone after a run.
    uint32_t Run();

    sPartitionActionOptions values;

private:
    static uint32_t ManagePartitionsThreadProc(void* self);
};
