#pragma once
// CRestorePartOptions: the partition restore of one found partition. It
// keeps the user's choices (partitioning backup and its folder, automatic
// boot-sector synchronisation; per restore the letter, the active mark and
// a new container), reports them, runs the restore on its own thread and
// judges the boot sectors the kernel offers during the restore: the
// volume's primary boot sector, its copy and the template built from the
// volume's structures. Section "restore".
#include "app/BootSectorRules.h"
#include "app/CommandBase.h"
#include "kernel/api/BootSectorFacts.h"
#include "kernel/base/tVECTOR.h"
#include "nodes/CommandContext.h"
#include "nodes/NodeDetectedDrive.h"

#include <array>
#include <cstdint>
#include <string>

// What one analysis found out about one of the three sectors.
struct sBootSectorAnalysis {
    static constexpr uint32_t kSectorBytes = 512;

    // The kernel's vector, held only while the restore asks for the choice.
    tVECTOR<unsigned char>* vector = nullptr;
    // The vector's byte count at the analysis.
    uint32_t presentCount = 0;
    // Its first sector.
    std::array<uint8_t, kSectorBytes> bytes{};
    sBootSectorFacts info;
    bool plausible = false;       // not judged for the template
    bool matchesTemplate = false; // not judged for the template

    // A whole sector was offered.
    bool IsPresent() const { return presentCount >= kSectorBytes; }
};

class CRestorePartOptions : public CCommandPersistence,
                            public CCommandOptions,
                            public CSingleContext,
                            public sRestorePartOptions {
public:
    explicit CRestorePartOptions(Events* events, std::u16string section = u"restore");

    // Settings: "bkp", "auto_sync", "bkp_path". A flag other than 0 or 1
    // reads as its default, a folder that names no volume as the documents
    // folder.
    void Save() override;
    void Load() override;
    void SetDefaults() override;

    // Tells the views that the found partition is about to go, then opens the progress.
    void BeginProgress(int32_t minimum, int32_t maximum, bool single) override;
    void Describe(std::u16string& text) override;
    platform::ThreadHandle Start() override;
    static uint32_t RestorePartitionThreadProc(void* options);

    // Judges the three sectors (each may be absent); answers whether the
    // primary and the copy are identical over their first sector (false
    // when either is absent). Every verdict is that of this analysis.
    bool AnalyzeBootSectors(tVECTOR<unsigned char>& primary, tVECTOR<unsigned char>& copy,
                            tVECTOR<unsigned char>& templ);
    sBootSectorVerdicts GetVerdicts() const;

    // The restore's question: the analysis, then the rules; where they
    // leave the choice open, the synchronisation dialog. Leaves in templ
    // what is to be written (empty: nothing); false stops the restore.
    bool ChooseBootSector(tVECTOR<unsigned char>& primary, tVECTOR<unsigned char>& copy,
                          tVECTOR<unsigned char>& templ);

    // The boot-sector synchronisation dialog the program installs: shown
    // over this set while ChooseBootSector runs (the analyses hold the
    // kernel's vectors then), it leaves its choice in the template's
    // vector and answers 1 for OK. Without one the restore stops.
    using SyncDialog = int (*)(CRestorePartOptions* options);
    static SyncDialog SetSyncDialog(SyncDialog dialog);

    std::u16string backupFolder;
    bool autoSync = true;
    // The sector size of the target's disk, taken when the restore starts:
    // the boot sectors' own must be it (0: not known, any of the four).
    uint32_t deviceSectorBytes = 0;
    sBootSectorAnalysis primary;
    sBootSectorAnalysis copy;
    sBootSectorAnalysis templ;
    bool primaryEqualsCopy = false;

private:
    uint32_t Run() noexcept;
};

// Replaces the bytes of `to` by those of `from`.
bool CopyBootSectorBytes(tVECTOR<unsigned char>& from, tVECTOR<unsigned char>& to);
