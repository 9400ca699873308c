#pragma once
// Resource identifiers of the program (dialogs, controls, icons, strings).
// Shared by the resource script and the code; only #defines here. The
// command ids are in app/CommandIds.h.
#include "app/CommandIds.h"

// The message box dialog and its template's controls.
#define IDD_MESSAGE_BOX 701
#define IDC_MB_LINE 1084
#define IDC_MB_STATIC 1083
#define IDC_MB_DONT_SHOW 1155

// The completion icon of the "Completed" notices.
#define IDI_COMPLETED 10684

// The completion sounds: a processing run ended, the initialisation finished.
#define IDR_WAVE_DONE 10700
#define IDR_WAVE_READY 10701

// The main frame: its icon, menu, accelerators and title string share this id.
#define IDR_MAINFRAME 100
// The log window's icon and its level images (16 by 16, magenta is transparent).
#define IDI_LOG_WINDOW 112
#define IDB_LOG_LEVELS 209

// The command images: a tool-bar resource (type 241: version, width,
// height, count, then one command id per image, 0 for a separator) and its
// bitmap of the same id; 220 is the 16-colour variant.
#define IDR_TOOLBAR_IMAGES 219
#define IDR_TOOLBAR_IMAGES_16 220

// Strings.
#define IDS_SUPPORT_PAGE_TITLE 10107
#define IDS_MANUAL_PAGE_TITLE 10108
#define IDS_HOME_PAGE_TITLE 10109
#define IDS_SENDING_MAIL 10112
#define IDS_MAIL_FAILED 10131
#define IDS_UNKNOWN_COMMAND_EXCEPTION 10364
#define IDS_LOG_WINDOW_TITLE 10437
#define IDS_LOG_SAVE_AS 10438
#define IDS_LOG_CLEAR 10439
#define IDS_LOG_ENABLE_WRITING 10440
#define IDS_LOG_SHOW_SERVICE 10441

// The About box and its notices.
#define IDD_ABOUT 700
#define IDS_ABOUT_OWNERSHIP 10007
#define IDS_ABOUT_LEGAL 10008

// Preferences pages.
#define IDD_PAGE_GENERAL 10810
#define IDD_PAGE_RECOVERY 10811
#define IDD_PAGE_TOOLS 10812
#define IDD_PAGE_RECTOOL 10813
#define IDC_GEN_ASK 1201
#define IDC_GEN_AUTOSAVE 1202
#define IDC_GEN_NOSAVE 1203
#define IDC_GEN_LOAD_S 1204
#define IDC_GEN_ISUPDATE 1205
#define IDC_GEN_SHOW_PROP_FF 1206
#define IDC_GEN_SHOW_TIP 1207
#define IDC_GEN_SHOW_HELP 1208
#define IDC_GEN_IGNORE 1209
#define IDC_GEN_SOUND 1210
#define IDC_GEN_RESET_MESSAGES 1211
#define IDC_GEN_RESTORE_DEFAULTS 1212
#define IDC_REC_PATH 1220
#define IDC_REC_PATH_BROWSE 1221
#define IDC_REC_REPLACE 1222
#define IDC_REC_REPLACE_CHAR 1223
#define IDC_REC_SAME 1224
#define IDC_REC_BROWSE 1225
#define IDC_REC_BKP 1226
#define IDC_REC_BKP_LABEL 1227
#define IDC_REC_BKP_PATH 1228
#define IDC_REC_BKP_BROWSE 1229
#define IDC_TOOLS_FOLLOW 1240
#define IDC_TOOLS_COLS 1241
#define IDC_TOOLS_LOG_SHOW 1242
#define IDC_TOOLS_LOG_KERNEL 1243
#define IDC_TOOLS_LOG_DEBUG 1244
#define IDC_TOOLS_LOG_WRITE 1245
#define IDC_RT_IGNORE_PATH 1260
#define IDC_RT_FULL_PATH 1261
#define IDC_RT_BURNER_BOX 1262
#define IDC_RT_FINAL 1263
#define IDC_RT_ERASE 1264
#define IDC_RT_OPC 1265
#define IDC_RT_PROOF 1266
#define IDC_RT_EJECT 1267
#define IDC_RT_CACHE 1268
#define IDC_RT_DYN_SYNC 1269

// The tool bar's customize dialog.
#define IDD_CUSTOMIZE_TOOLBAR 801
#define IDC_TB_AVAILABLE 1301
#define IDC_TB_CURRENT 1302
#define IDC_TB_TEXT_OPTIONS 1303
#define IDC_TB_ICON_OPTIONS 1304
#define IDC_TB_ADD 1305
#define IDC_TB_REMOVE 1306
#define IDC_TB_RESET 1307
#define IDC_TB_MOVE_UP 1308
#define IDC_TB_MOVE_DOWN 1309
// The column resize cursor of the property list.
#define IDC_RESIZE_COLUMN 523

// The "Choose Columns" dialog of the node lists.
#define IDD_CHOOSE_COLUMNS 802
#define IDC_CC_LIST 1320
#define IDC_CC_WIDTH 1321
// The node lists' check-box images (15 by 15: unchecked, checked, partly).
#define IDB_LIST_CHECKS 239
// The node images, 16 by 16 side by side at the indices a node's GetIcon
// answers, magenta transparent (ui/partitions/Partitions.rc holds them).
#define IDB_NODE_IMAGES 202

