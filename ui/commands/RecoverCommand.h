#pragma once
// CRecoverOptions: the recover command. Where and how the selected files,
// folders and found items are copied out (section "recovery"), the targets,
// and the worker thread that recovers each target through the node's own
// recovery. The record the nodes read and count in (sRecoverOptions) is
// this object's own base, so one record goes through the whole run.
#include "app/CommandBase.h"
#include "nodes/CommandContext.h"
#include "nodes/RecoverOptions.h"

#include <cstdint>
#include <string>

class CRecoverOptions : public CCommandPersistence,
                        public CCommandOptions,
                        public CMultiContext,
                        public sRecoverOptions {
public:
    explicit CRecoverOptions(Events* events, std::u16string section = u"recovery");

    // Settings: the ten keys of the section. A value that is not one the
    // program writes (an overwrite mode outside 0-3, a replacement a file
    // name cannot hold, a flag other than 0 or 1, a destination that names
    // no volume) reads as its default.
    void Save() override;
    void Load() override;
    void SetDefaults() override;

    // Files, folders, disk scans and found-file folders; nothing else.
    void AddTarget(CNode* node) override;
    // Every node of the list, untested; the item count becomes the number of targets.
    void SetTargets(const CNodes* list) override;
    // The options report.
    void Describe(std::u16string& text) override;

    platform::ThreadHandle Start() override;
    static uint32_t RecoverThreadProc(void* options);

    // The item count from the targets: a file 1, a folder, disk scan or
    // found-file folder its files, a drive the files of its root folder.
    void CountItems();
    std::u16string GetOverwriteModeName() const;
    static std::u16string GetOverwriteModeName(int32_t mode);

    // A replacement the file recovery can use: one character that a file
    // name may hold, not '.' and not a blank.
    static bool IsValidReplacement(const std::u16string& symbol);

    // The destination of the last confirmed run (the folder browsed after it).
    std::u16string runDestination;
    bool browse = true;
    bool local = true; // kept in the section only
    std::u16string renameSuffix = u"recovered_"; // kept in the section only
    uint64_t itemCount = 0;
    // Files that failed in the last run.
    uint32_t failedCount = 0;

private:
    uint32_t Run() noexcept;
};
