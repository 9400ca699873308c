#pragma once
// Resource identifiers of the command dialogs (Commands.rc): dialogs, the
// processing icon and the controls of each dialog. Only #defines here: the
// resource compiler reads this file too.

// The "Processing..." dialog and its icon.
#define IDD_PROCESSING 10640
#define IDI_PROCESSING 10642
#define IDC_PROC_PERCENT_BAR 1061
#define IDC_PROC_COUNTER_BAR 1063
#define IDC_PROC_TITLE 1078
#define IDC_PROC_LINE 1080
#define IDC_PROC_DETAILS 1081
#define IDC_PROC_TIME_LEFT 1083
#define IDC_PROC_TIME_ELAPSED 1084
#define IDC_PROC_COUNTER 1085
#define IDC_PROC_PERCENT 1086
#define IDC_PROC_AUTO_CLOSE 1087
#define IDC_PROC_DETAIL 1088
#define IDC_PROC_STOP 1040

// "File and Folder Recovery".
#define IDD_RECOVER 10639
#define IDC_RD_DEST_PATH 1069
#define IDC_RD_DEST_BROWSE 1055
#define IDC_RD_ORIGINAL_NAMES 1075
#define IDC_RD_RENAME 1076
#define IDC_RD_RENAME_TEXT 1077
#define IDC_RD_RENAME_SUFFIX 1281
#define IDC_RD_UNIQUE 1063
#define IDC_RD_ASK 1059
#define IDC_RD_OVERWRITE 1061
#define IDC_RD_SKIP 1062
#define IDC_RD_REPLACE 1057
#define IDC_RD_REPLACE_CHAR 1058
#define IDC_RD_SAME_DRIVE 1060
#define IDC_RD_BROWSE_AFTER 1272
#define IDC_RD_PATH_CREATE 1065
#define IDC_RD_LOCALLY 1274
#define IDC_RD_BAD_SECTORS 1273
#define IDC_RD_SHIFT_ONLY 1064
#define IDC_RD_INFO 1078

// "Disk Scan Options" and "Low Level Disk Scan".
#define IDD_SCAN_DEVICE 10638
#define IDD_SCAN_DEVICE_LOW 10696
#define IDC_SD_UNALLOCATED 1098
#define IDC_SD_ENTIRE 1099
#define IDC_SD_AREA 1100
#define IDC_SD_SELECTOR 1199
#define IDC_SD_FAST 1156
#define IDC_SD_NORMAL 1157
#define IDC_SD_ADVANCED 1158
#define IDC_SD_NTFS 1089
#define IDC_SD_FAT32 1090
#define IDC_SD_FAT16 1091
#define IDC_SD_FAT12 1092
#define IDC_SD_SIGNATURES 1269
#define IDC_SD_OPTIONS 1056

// "Logical Drive Scan".
#define IDD_SCAN_DRIVE 10694
#define IDC_SDR_PATH_LABEL 1053
#define IDC_SDR_SIGNATURES_LABEL 1054
#define IDC_SDR_BROWSE 1055
#define IDC_SDR_OPTIONS 1056
#define IDC_SDR_DOCUMENT_VIEW 1058
#define IDC_SDR_PATH 1069
#define IDC_SDR_QUICK 1075
#define IDC_SDR_LOW 1076
#define IDC_SDR_AUTOSAVE 1155
#define IDC_SDR_SIGNATURES 1269

// "Select File Signatures".
#define IDD_FILE_SIGNATURES 10695
#define IDC_SIG_CLEAR_ALL 3
#define IDC_SIG_SELECT_ALL 6
#define IDC_SIG_TREE 1087
#define IDC_SIG_SUMMARY 1269

// The node images: IDB_NODE_IMAGES (app/Resource.h).
#include "app/Resource.h"

// The Help buttons and the context help ids they broadcast.
#define IDC_HELP_BUTTON 9
#define HELP_ID_SCAN_DEVICE 2032
#define HELP_ID_SCAN_DRIVE 2033
#define HELP_ID_RECOVER 2034
#define HELP_ID_FILE_SIGNATURES 2041
