#pragma once
// Resource identifiers of the partition-action dialogs (PartDialogs.rc):
// create, format and drive letter. Only #defines here: the resource
// compiler reads this file too.

#define IDD_CREATE_PARTITION 1285
#define IDD_FORMAT_PARTITION 1284
#define IDD_DRIVE_LETTER 1283

// Kind of partition.
#define IDC_CP_PRIMARY 1286
#define IDC_CP_EXTENDED 1287
#define IDC_CP_LOGICAL 1289
// Geometry mode, the default geometry's size.
#define IDC_CP_DEFAULT_GEOMETRY 1207
#define IDC_CP_EXACT_GEOMETRY 1208
#define IDC_CP_SIZE_MB 1304
#define IDC_CP_SIZE_MB_LABEL 1099
#define IDC_CP_MAXIMUM 1106
// The exact geometry's place and unit.
#define IDC_CP_OFFSET 1296
#define IDC_CP_SIZE 1295
#define IDC_CP_OFFSET_LABEL 1097
#define IDC_CP_SIZE_LABEL 1098
#define IDC_CP_MIN_OFFSET_LABEL 1101
#define IDC_CP_MIN_OFFSET 1105
#define IDC_CP_AVAILABLE_LABEL 1102
#define IDC_CP_AVAILABLE 1103
#define IDC_CP_UNIT_LABEL 1104
#define IDC_CP_MEGABYTES 1206
#define IDC_CP_SECTORS 1095
// Letter, active mark and format.
#define IDC_CP_ASSIGN_LETTER 1307
#define IDC_PD_LETTER 1298
#define IDC_CP_ACTIVE 1155
#define IDC_CP_FORMAT 1306
#define IDC_PD_LABEL 1297
#define IDC_PD_LABEL_CAPTION 1301
#define IDC_PD_FILE_SYSTEM 1300
#define IDC_PD_FILE_SYSTEM_CAPTION 1302
#define IDC_PD_CLUSTER 1299
#define IDC_PD_CLUSTER_CAPTION 1303
#define IDC_PD_QUICK 1290
// The drive-letter dialog's volume label.
#define IDC_DL_LABEL 1034
#define IDC_DL_LABEL_CAPTION 1094

// The view's help topic, which these dialogs share.
#define HELP_ID_PARTITION_DIALOGS 2006

// "Add Virtual Partition".
#define IDD_ADD_VIRTUAL_PARTITION 10679
#define IDC_VP_FILE_SYSTEM 1233
#define IDC_VP_FIRST 1232
#define IDC_VP_COUNT 1214
#define HELP_ID_ADD_VIRTUAL_PARTITION 2043
