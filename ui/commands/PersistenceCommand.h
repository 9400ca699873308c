#pragma once
// CPersistenceOptions: saves and loads scan results and working sessions.
// The main frame fills the action, the target and the file name for its
// session and scan-result commands and runs the set in the processing
// dialog. The file formats are the nodes' own (IScanPersistance,
// CNodeRoot::SaveSession / LoadSession); this set runs them on a thread
// under the kernel lock and tells the views afterwards.
#include "app/CommandBase.h"
#include "nodes/CommandContext.h"

#include <cstdint>
#include <string>

class CPersistenceOptions : public CCommandPersistence, public CCommandOptions, public CSingleContext {
public:
    enum eAction : int32_t { kSaveScanResults = 0, kLoadScanResults = 1, kSaveSession = 2, kLoadSession = 3 };

    explicit CPersistenceOptions(Events* events, std::u16string section = u"session");

    // No settings of its own.
    void SetDefaults() override {}

    // Only the root, a drive, a disk scan, "Scan Results" or a device's
    // scan results, by exact class; any other node leaves no target.
    // Always true.
    bool SetTarget(CNode* node) override;
    // No target, no file name.
    void Reset();

    void Describe(std::u16string& text) override;
    platform::ThreadHandle Start() override;
    static uint32_t PersistenceThreadProc(void* options);

    int32_t action = kSaveScanResults;
    std::u16string fileName;

private:
    uint32_t Run() noexcept;
};
