#pragma once
// The program's command ids: every WM_COMMAND id that a menu, an
// accelerator, a tool bar or a view sends, by name. The numbers are fixed
// (stored tool-bar layouts and the resource script use them); only
// #defines here, as the resource compiler reads this file too.
//
// A new command gets its name here, in its group, and nowhere else.

// ---- The main frame: menus, accelerators and the node commands (4000-4299)
#define ID_FRAME_COMMAND_FIRST 4000
#define ID_FRAME_COMMAND_LAST 4299

#define ID_PREFERENCES 4006             // "&Preferences..."
#define ID_SEARCH 4008                  // "Search..."
#define ID_EXIT 4009                    // "E&xit"
#define ID_HEX_EDITOR 4010              // "Hex &Editor", "Open in Hex Editor"
#define ID_CUSTOMIZE 4011               // "Customize..." (the main tool bar)
#define ID_SMART_MONITOR 4013           // "S.M.A.R.T. &Monitor"
#define ID_DOCUMENT_VIEW 4014           // "&Document View"
#define ID_HELP_CONTENTS 4015           // "&Contents... \tF1"
#define ID_CHECK_UPDATES 4017           // "&Check for Updates"
#define ID_SUPPORT_PAGE 4018            // "&Technical Support Online..."
#define ID_SUPPORT_MAIL 4019            // "&E-Mail to Technical Support"
#define ID_ABOUT 4020                   // "&About ..."
#define ID_REFRESH 4021                 // "&Refresh  \tF5"
#define ID_DEVICE_VIEW 4022             // "&Korvelis": the device-and-partition view
#define ID_OPEN_FOLDER 4024             // a node command without a menu entry
#define ID_SCAN 4025                    // "Scan"
#define ID_RECOVER 4027                 // "Recover"
#define ID_CREATE_IMAGE 4028            // "&Create..." (Disk Image), "Create Raw Disk Image"
#define ID_OPEN_IMAGE 4029              // "&Open..." (Disk Image), "Open Disk Image"
#define ID_VIRTUAL_ARRAY 4031           // "Virtual Disk &Array (RAID)"
#define ID_SAVE_HARDWARE_INFO 4032      // "Save Hardware Info &As..."
#define ID_APP_LOG 4033                 // "&Application Log"
#define ID_SAVE_LOG_AS 4034             // "&Save Log As..."
#define ID_CLEAR_LOG 4035               // "&Clear Log"
#define ID_PROPERTIES_PANE 4036         // "&Properties Panel"
#define ID_LOG_SHOW_SERVICE 4038        // "Show S&ervice events"
#define ID_FILE_PREVIEW 4039            // "&File Preview"
#define ID_LOG_MONO_FONT 4040           // "Use Mono-spaced font"
#define ID_FILTER_SHOW_EXISTING 4041    // "Show only existing Files and Folders" (filter bar)
#define ID_RAID_RECONSTRUCTOR 4042      // "Virtual RAID Reconstructor"
#define ID_ADD_VIRTUAL_PARTITION 4044   // "Add Virtual Partition..."
#define ID_CREATE_VIRTUAL_COPY 4045     // "Create Virtual Copy", "Clone Partition"
#define ID_MODIFY_BOOT_RECORDS 4046     // "Modify Boot Records", "Modify", "Edit Partition"
#define ID_EXCLUDE 4047                 // "Exclude"
#define ID_ACTIVE_TABLE_1 4048          // "Active Table": "$MFT" or "FAT 1"
#define ID_ACTIVE_TABLE_2 4049          // "Active Table": "$MFT Mirror" or "FAT 2"
#define ID_MY_COMPUTER 4057             // "&My Computer"
#define ID_HOW_TO 4058                  // "&How to... \tCtrl+F1"
#define ID_RESTORE_DETECTED 4063        // "Restore..." of a detected partition's Tools page
#define ID_RESTORE_PARTITION 4064       // "Restore Partition"
#define ID_MANUAL_PAGE 4065             // the manual page (no menu entry)
#define ID_HOME_PAGE 4066               // "&... Online..."
#define ID_LOG_ENABLE_WRITING 4069      // "Enable writing &Log"
#define ID_FILTER_APPLY 4070            // "Apply entered file filter for selected Drive or Folder"
#define ID_FILTER_SHOW_ALL 4071         // "Show All Files and Folders"
#define ID_FILTER_SHOW_DELETED 4072     // "Show only deleted Files and Folders"
#define ID_SELECT_ALL 4073              // "Select All"
#define ID_CLEAR_SELECTION 4074         // "Clear Selection"
#define ID_RECOVER_MARKED 4075          // "Recover selected (marked) Files and Folders"
#define ID_FILTER_RESET 4077            // "Reset (Set Defaults) Filter"
#define ID_PROPERTIES 4078              // "Properties" (F4)
#define ID_LOAD_SESSION 4079            // "&Session..." (File, Open)
#define ID_SAVE_SESSION 4080            // "&Save Session As..."
#define ID_SCAN_DELETED_PARTITIONS 4083 // "Deleted Partitions", "Scan for Deleted Partitions"
#define ID_CONNECT 4085                 // "Connect..."
#define ID_RECOVERY_TOOLBOX 4086        // "Recovery &Toolbox"
#define ID_CLOSE_ALL_WINDOWS 4087       // "Close All Windows"
#define ID_SAVE_SCAN_RESULT 4088        // "Save Scan Result"
#define ID_LOAD_SCAN_RESULT 4089        // "Load Scan Result", "Scan Result..."
#define ID_RESUME_SCAN 4090             // "Resume Scan", "Resume"
#define ID_SCAN_FILTER 4091             // "Filter..."
#define ID_MORE_COLUMNS 4092            // "More..." (a node list's column menu)
#define ID_LOW_LEVEL_SCAN 4093          // "Low Level", "Low Level Scan"
#define ID_RECENT_SESSION_1 4096        // the Recent Sessions entries
#define ID_RECENT_SESSION_2 4097
#define ID_RECENT_SESSION_3 4098
#define ID_RECENT_SESSION_4 4099
#define ID_REMOVE_ITEM 4100             // "Remove Scan Result", "Remove Disk Image", "Remove RAID Assembly"
#define ID_LOAD_LAST_SESSION 4104       // as ID_RECENT_SESSION_1 (no menu entry)
#define ID_SMART_START 4105             // "Start": "Run S.M.A.R.T. Monitor"
#define ID_SMART_PAUSE 4106             // "Pause"
#define ID_SMART_STOP 4107              // "Stop"
#define ID_SMART_REFRESH 4108           // "Refresh": "Refresh SMART data"
#define ID_SMART_PREFERENCES 4109       // "Preferences": "S.M.A.R.T. Monitor settings"
#define ID_SMART_SHOW_ALL_DEVICES 4110  // "Show All Devices"
#define ID_CHECK_SELECTION 4114         // checks every selected node (no menu entry)
#define ID_SEARCH_BACK 4116             // "Back": "Switch back to 'My Computer' tab"
#define ID_SEARCH_RESULTS 4117          // a node command without a menu entry
#define ID_SEARCH_AGAIN 4119            // "Search Again"
#define ID_SEARCH_INFORMATION 4120      // "Information": "Show Search Details panel"
#define ID_SEARCH_CLOSE 4122            // "Close": "Close view and discard Search Results"
#define ID_CLOSE_WINDOW 4123            // "Close Window \tCtrl+F4"
#define ID_LOAD_SCAN_RESULT_ROOT 4128   // "&Scan Result..." (File, Open)
#define ID_WINDOW_FIRST 4130            // the Window menu's view entries, one per tab
#define ID_WINDOW_LAST 4139
#define ID_WINDOW_HEX_EDITOR 4140      // the Window menu's entry of the hex editor
#define ID_NO_ACTION_1 4143             // handled, does nothing (no menu entry)
#define ID_PARTITION_TABLE 4144         // "Partition Table..."
#define ID_NO_ACTION_2 4299             // handled, does nothing (no menu entry)

// Ids the frame's command-state table keeps although no menu, tool bar or
// view of the program sends them.
#define ID_RESERVED_4001 4001
#define ID_RESERVED_4002 4002
#define ID_RESERVED_4003 4003
#define ID_RESERVED_4004 4004
#define ID_RESERVED_4016 4016
#define ID_RESERVED_4030 4030
#define ID_RESERVED_4037 4037
#define ID_RESERVED_4050 4050
#define ID_RESERVED_4051 4051
#define ID_RESERVED_4052 4052
#define ID_RESERVED_4053 4053
#define ID_RESERVED_4054 4054
#define ID_RESERVED_4055 4055
#define ID_RESERVED_4082 4082
#define ID_RESERVED_4084 4084
#define ID_RESERVED_4094 4094
#define ID_RESERVED_4101 4101
#define ID_RESERVED_4102 4102
#define ID_RESERVED_4103 4103
#define ID_RESERVED_4111 4111
#define ID_RESERVED_4112 4112
#define ID_RESERVED_4113 4113
#define ID_RESERVED_4115 4115
#define ID_RESERVED_4121 4121

// ---- The device-and-partition view: tool bar and context menus (4500-4600)
#define ID_PARTVIEW_COMMAND_FIRST 4500
#define ID_PARTVIEW_COMMAND_LAST 4600

#define ID_PARTITION_CREATE 4501        // "Create": "Create new partition on unallocated space"
#define ID_PARTITION_DELETE 4502        // "Delete": "Delete selected partition (logical drive)"
#define ID_PARTITION_FORMAT 4503        // "Format": "Format selected partition (logical drive)"
#define ID_PARTITION_ATTRIBUTES 4504    // "Change Attributes", "Change Drive Attributes..."
#define ID_PARTVIEW_HELP 4505           // "Help": "Open application help"
#define ID_PARTVIEW_ABOUT 4506          // "About"
#define ID_PARTVIEW_HEX_EDITOR 4507     // "Open in HEX Editor"
#define ID_PARTVIEW_PROPERTIES 4508     // "Properties": "View Item properties"
#define ID_PARTVIEW_REFRESH 4509        // "Refresh": "Refresh devices list"
#define ID_PARTITION_MARK_ACTIVE 4510   // "Mark Partition as Active"
#define ID_PARTVIEW_EXIT 4511           // "Exit"
#define ID_DISK_INITIALIZE 4512         // "Initialize Disk"
#define ID_PARTITION_MARK_INACTIVE 4514 // "Mark Partition as Not Active"

// ---- The hex editor window: tool bar, menus and the control's keys
#define ID_HEX_COMMAND_FIRST 44000
#define ID_HEX_COMMAND_LAST 44500

#define ID_HEX_DATA_INSPECTOR 44004     // "&Show Data Inspector", "Data Inspector"
#define ID_HEX_HEX_OFFSETS 44005        // "&Hexadecimal Offset"
#define ID_HEX_ALLOW_EDIT 44006         // "&Allow Edit content"
#define ID_HEX_SAVE 44007               // "Save": "Save changes"
#define ID_HEX_COPY_HEX 44008           // "As &Hex \tCtrl+C", "Copy HEX \tCtrl+C"
#define ID_HEX_COPY_TEXT 44009          // "As &Text \tCtrl+C", "Copy Text \tCtrl+C"
#define ID_HEX_SAVE_SELECTION 44010     // "To New &File"
#define ID_HEX_PASTE_FROM_FILE 44020    // "Paste from &File"
#define ID_HEX_COPY_SCREEN 44100        // "As &Screen \tCtrl+Shift+C", "Copy Screen \tCtrl+Shift+C"
#define ID_HEX_PASTE 44101              // "&Paste \tCtrl+V"
#define ID_HEX_UNDO 44102               // "Undo"
#define ID_HEX_JUMP_TO 44103            // "Jump to... \tCtrl+G"
#define ID_HEX_REVERT_ALL 44105         // "&Revert All"
#define ID_HEX_EDIT_MENU 44106          // "Edit": "Edit open object"
#define ID_HEX_SELECT_SECTOR 44107      // "&Select Sector"
#define ID_HEX_TEXT_LARGEST 44201       // "Largest" (text size 18)
#define ID_HEX_TEXT_LARGER 44202        // "Larger" (14)
#define ID_HEX_TEXT_MEDIUM 44203        // "Medium" (12)
#define ID_HEX_TEXT_SMALLER 44204       // "Smaller" (10)
#define ID_HEX_TEXT_SMALLEST 44205      // "Smallest" (8)
#define ID_HEX_OPEN_DISK 44206          // "Open Disk": "Open Physical Disk or Logical Drive"
#define ID_HEX_VIEW_MENU 44207          // "View"
#define ID_HEX_NAVIGATE_MENU 44208      // "Navigate"
#define ID_HEX_SHOW_INFO_PANE 44209     // "&Show Info Pane"
#define ID_HEX_SHOW_STATUS_PANE 44300   // "&Show Status Pane"
#define ID_HEX_REDO 44301               // "Redo"
#define ID_HEX_PREFERENCES 44302        // "Preferences": "Hex Editor Options"
#define ID_HEX_ABOUT 44303              // "About"
#define ID_HEX_NAVIGATE_FIRST 44400     // the navigate-to entries, counted up from here
#define ID_HEX_NAVIGATE_LAST 44500

// ---- The message box's buttons; a command from 8000 to 8030 ends the box
#define ID_MB_COMMAND_FIRST 8000
#define ID_MB_COMMAND_LAST 8030

#define ID_MB_OK 8001                   // "&OK"
#define ID_MB_CANCEL 8002               // "&Cancel"
#define ID_MB_YES 8003                  // "&Yes"
#define ID_MB_YES_TO_ALL 8004           // "Yes to A&ll"
#define ID_MB_NO 8005                   // "&No"
#define ID_MB_ABORT 8006                // "&Abort"
#define ID_MB_RETRY 8007                // "&Retry"
#define ID_MB_IGNORE 8008               // "&Ignore"
#define ID_MB_IGNORE_ALL 8009           // "Ignore A&ll"
#define ID_MB_NEW_FILE 8012             // "Specify New &File"
#define ID_MB_NEW_PATH 8016             // "Specify New &Path"

// ---- The main frame's View menu
#define ID_VIEW_STATUS_BAR 8040         // "&Status Bar"
#define ID_VIEW_TOOLBAR 8041            // "Stan&dard Toolbar"
