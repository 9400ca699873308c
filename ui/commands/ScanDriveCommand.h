#pragma once
// CScanDriveOptions: the logical-drive scan. Each target drive is scanned
// through its file system for deleted files and folders (then an analysis
// pass populates the drive nodes), or at low level for files by signature
// and deleted partitions inside the drive's area. Section "scan_drive".
// The scan itself is the drive node's; the record it reads
// (sScanDriveOptions) is this object's own base.
#include "app/CommandBase.h"
#include "nodes/CommandContext.h"
#include "nodes/ScanDriveOptions.h"

#include <cstdint>
#include <string>

class CScanDriveOptions : public CCommandPersistence,
                          public CCommandOptions,
                          public CMultiContext,
                          public sScanDriveOptions {
public:
    explicit CScanDriveOptions(Events* events, std::u16string section = u"scan_drive");

    // Settings: "ignore_err", "low", "f_tmpl", "show_doc", "autosave",
    // "respath". A signature mask past the known types, a flag other than
    // 0 or 1 or a result folder that names no volume reads as its default.
    void Save() override;
    void Load() override;
    void SetDefaults() override;

    // Drive-like nodes only.
    void AddTarget(CNode* node) override;

    // Tells the views that the targets are about to change, then opens the progress.
    void BeginProgress(int32_t minimum, int32_t maximum, bool single) override;
    void Describe(std::u16string& text) override;
    platform::ThreadHandle Start() override;
    static uint32_t ScanDriveThreadProc(void* options);

    // After a file-system scan, the results go to the document view.
    bool showDocument = false;

private:
    uint32_t Run() noexcept;
};
