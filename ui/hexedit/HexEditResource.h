#pragma once
// Resource identifiers of the hex editor window's family; HexEdit.rc holds
// the resources. Only #defines here: the resource compiler reads this file too.

// The tool bar's seven images, 16 by 16, magenta transparent.
#define IDB_HEX_TOOLBAR 350
// The popup menus' images (and the navigate-to icons 5 and 6), 16 by 15;
// 361 for masked image lists.
#define IDR_HEX_MENU_IMAGES 360
#define IDR_HEX_MENU_IMAGES_MASKED 361
// The Edit and View drop-down menus.
#define IDR_HEX_EDIT_MENU 1232
#define IDR_HEX_VIEW_MENU 1235

// The status pane below the control.
#define IDD_HEX_STATUS 10185
#define IDC_HEX_STATUS_UNIT 50177
#define IDC_HEX_STATUS_OFFSET 50178
#define IDC_HEX_STATUS_MODE 50179
#define IDC_HEX_STATUS_BYTE 50180
#define IDC_HEX_STATUS_UNIT_LABEL 50181
#define IDC_HEX_STATUS_OFFSET_LABEL 50182
#define IDC_HEX_STATUS_MODIFIED 50183
#define IDC_HEX_STATUS_CAPTION 50184

// The data inspector.
#define IDD_HEX_INSPECTOR 10688
#define IDC_HEX_INSPECTOR_BYTES 1261
#define IDC_HEX_INSPECTOR_LIST 1262

// The go-to dialog.
#define IDD_HEX_GOTO 10666
#define IDC_GOTO_LOGICAL 1150
#define IDC_GOTO_GEOMETRY 1151
#define IDC_GOTO_SECTOR_LABEL 1001
#define IDC_GOTO_CLUSTER_LABEL 1002
#define IDC_GOTO_CYLINDER_LABEL 1003
#define IDC_GOTO_HEAD_LABEL 1004
#define IDC_GOTO_TRACK_SECTOR_LABEL 1005
#define IDC_GOTO_SECTOR_RANGE 1006
#define IDC_GOTO_CLUSTER_RANGE 1007
#define IDC_GOTO_CYLINDER_RANGE 1008
#define IDC_GOTO_HEAD_RANGE 1009
#define IDC_GOTO_TRACK_SECTOR_RANGE 1010
#define IDC_GOTO_SECTOR 1152
#define IDC_GOTO_CLUSTER 1153
#define IDC_GOTO_CYLINDER 1154
#define IDC_GOTO_HEAD 1155
#define IDC_GOTO_TRACK_SECTOR 1156

// The open-disk dialog.
#define IDD_HEX_OPEN_DISK 10665
#define IDC_OPEN_DISK_REFRESH 3
#define IDC_OPEN_DISK_DRIVES 1149
#define IDC_OPEN_DISK_DEVICES 1150

// The "Hex Editor" page of the Preferences sheet.
#define IDD_HEX_PREFERENCES_PAGE 10655
#define IDC_HEXPAGE_HEX_ADDRESS 1264
#define IDC_HEXPAGE_SHOW_STAT 1265
#define IDC_HEXPAGE_SHOW_INFO 1266
#define IDC_HEXPAGE_8BIT 1267
#define IDC_HEXPAGE_16BIT 1268
#define IDC_HEXPAGE_U16BIT 1269
#define IDC_HEXPAGE_U32BIT 1270
#define IDC_HEXPAGE_64BIT 1271
#define IDC_HEXPAGE_BINARY 1272
#define IDC_HEXPAGE_FLOAT 1273
#define IDC_HEXPAGE_DOUBLE 1274
#define IDC_HEXPAGE_U8BIT 1275
#define IDC_HEXPAGE_32BIT 1276
#define IDC_HEXPAGE_FONT_LABEL 44534
#define IDC_HEXPAGE_FONT_SIZE 61001

// The questions.
#define IDS_HEX_LOSE_CHANGES_OPEN 10295
#define IDS_HEX_LOSE_CHANGES 50174
#define IDS_HEX_SAVE_NOW 50175
#define IDS_HEX_SAVE_SURE 50176
