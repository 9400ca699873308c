#pragma once
// Resource identifiers of the partition table and boot sector editors
// (Editors.rc). Only #defines here: the resource compiler reads this file too.

// "Partition Table": one table sector, its boot code, signature and entries.
#define IDD_PART_TABLE 105
#define IDC_PT_BOOT_CODE 1031
#define IDC_PT_DISK_INDEX 1231
#define IDC_PT_SIGNATURE 1230
#define IDC_PT_SET_DEFAULTS 5000

// "Edit Boot Sector Template": the boot sector and its copy.
#define IDD_BOOT_SECTOR 102
#define IDC_BS_PRIMARY 1075
#define IDC_BS_COPY 1076
#define IDC_BS_HEX_OFFSETS 1156
#define IDC_BS_HEX_VALUES 1033
#define IDC_BS_SYNC 1158
#define IDC_BS_ON_DISK 1157
#define IDC_BS_OPTIONS 1032
#define IDC_BS_LINE 1034
#define IDC_BS_RESET 5000
#define IDC_BS_SYNCHRONIZE 5001

// The marks beside edited and invalid fields. The invalid mark is the one
// image the program has for it, the device view's (Partitions.rc).
#define IDI_FIELD_EDITED 10676
#define IDI_FIELD_INVALID 10685
