#pragma once
// The partition table editor and the boot sector editor without their
// windows: what they read from the kernel before the dialog and what they
// write after a Save, with every transfer's result checked. The windows
// layer installs the dialogs (SetPartTableDialog, SetBootSectorDialog);
// tests install scripted ones.
//
// Results: 1 saved, 2 cancelled or nothing opened, 0 a save that failed or
// was refused (the user has been told), -1 when the dialog could not be made.
#include "ui/partitions/BootSectorEdit.h"
#include "ui/partitions/PartTableEdit.h"

#include <cstdint>
#include <functional>
#include <string>

class CSection;
class Device;
class Drive;

// The boot sector editor's options, kept in [tmpl_boot_sector].
struct sBootEditorOptions {
    bool saveOnDisk = false;
    bool hexOffsets = true;
    bool hexValues = true;
    bool syncEdit = true;

    // Values that are not 0 or 1 give the defaults.
    void Load(const CSection& section);
    void Save(const CSection& section) const;
};

using PartTableDialog = std::function<int(CPartTableEdit& edit, int64_t sector)>;
using BootSectorDialog = std::function<int(CBootSectorEdit& edit, sBootEditorOptions& options, bool allowDiskSave)>;
// Install return the previous dialog.
PartTableDialog SetPartTableDialog(PartTableDialog dialog);
BootSectorDialog SetBootSectorDialog(BootSectorDialog dialog);

// The table sector of a device: read once, edited, and after a Save read
// again (refused when it changed meanwhile), written and the table
// re-read by kernel and system.
int EditPartitionTable(Device* device, int64_t sector);

// The boot sector of a FAT12/16/32 or NTFS volume and its copy. Saved to
// disk (save-on-disk on and allowed) or kept as the driver's in-memory
// replacement. The copy goes back where it was read.
int EditBootSector(Drive* drive, bool allowDiskSave);

// The settings section of the boot sector editor.
extern const char16_t* const kBootEditorSection;
