#pragma once
// CScanDeviceOptions: the device scan. One data storage device is scanned
// for lost partitions by their file-system structures and, in the
// low-level variant, for files by their signatures. Sections "scan_device"
// (normal scan) and "scan_device_low" (low-level scan) hold the same keys,
// so the two variants keep their own options. The scan itself is the
// device node's; the record it reads (sScanDeviceOptions) is this object's
// own base. The range is first sector .. end sector, the end exclusive.
#include "app/CommandBase.h"
#include "nodes/CommandContext.h"
#include "nodes/NodeSuperScan.h"

#include <cstdint>
#include <string>

class CScanDeviceOptions : public CCommandPersistence,
                           public CCommandOptions,
                           public CSingleContext,
                           public sScanDeviceOptions {
public:
    static constexpr int32_t kFast = 2, kNormal = 1, kAdvanced = 0;
    static constexpr int32_t kAreaDisk = 0, kAreaUnallocated = 1, kAreaRange = 2;
    // Every file system: a lost partition of one left out would not be found.
    static constexpr uint8_t kDefaultFileSystems = 30; // FAT12, FAT16, FAT32 and NTFS

    explicit CScanDeviceOptions(Events* events, std::u16string section = u"scan_device");

    // Settings: "fs_mask", "f_tmpl", "type", "area", "ignore_err". A type
    // outside 0-2, a mask past a byte, a signature mask past the known
    // types, an area outside 0-2 or a flag other than 0 or 1 reads as its
    // default.
    void Save() override;
    void Load() override;
    void SetDefaults() override;
    // Another section ("scan_device_low"), reloaded.
    void SwitchSection(const std::u16string& section);

    // A device node only: its whole range (0 .. total sectors) becomes the
    // range. False, and nothing changed, for any other node.
    bool SetTarget(CNode* node) override;

    // Closes the hex editor's view of a node first (the scan changes it).
    void BeginProgress(int32_t minimum, int32_t maximum, bool single) override;
    void Describe(std::u16string& text) override;
    platform::ThreadHandle Start() override;
    static uint32_t ScanDeviceThreadProc(void* options);

private:
    uint32_t Run() noexcept;
};
