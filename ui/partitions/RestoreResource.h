#pragma once
// Resource identifiers of the partition restore's dialogs (Restore.rc):
// the restore choices and the boot sector validation. Only #defines here:
// the resource compiler reads this file too.

// "Boot sector validation": the primary boot sector, its copy and the result.
#define IDD_BOOT_SYNC 10681
#define IDC_SYNC_ALL_PRIMARY 1207
#define IDC_SYNC_ALL_COPY 1208
#define IDC_SYNC_PRIMARY_VALID 1241
#define IDC_SYNC_COPY_VALID 1242
#define IDC_SYNC_RESULT_STATE 1243
#define IDC_SYNC_LABEL5 1244
#define IDC_SYNC_LABEL6 1245
#define IDC_SYNC_LABEL7 1246
#define IDC_SYNC_LABEL8 1247
#define IDC_SYNC_RECOMMENDED 5000
#define IDC_SYNC_HELP 9

// "Restore Partition": the choices of one restore.
#define IDD_PART_RESTORE 10699
#define IDC_RESTORE_LETTER 1201
#define IDC_RESTORE_ACTIVE 1155
#define IDC_RESTORE_BACKUP 1157
#define IDC_RESTORE_FILE_LABEL 1202
#define IDC_RESTORE_FILE 1069
#define IDC_RESTORE_BROWSE 1055
#define IDC_RESTORE_CONTAINER 1156
#define IDC_RESTORE_CONTAINER_GROUP 509
#define IDC_RESTORE_FIRST_LABEL 507
#define IDC_RESTORE_FIRST 1279
#define IDC_RESTORE_TOTAL_LABEL 508
#define IDC_RESTORE_TOTAL 1072
#define IDC_RESTORE_ALL_FREE 1158
#define IDC_RESTORE_AUTO 1075
#define IDC_RESTORE_MANUAL 1076
#define IDC_RESTORE_HELP 9
