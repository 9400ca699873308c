#pragma once
// Resource identifiers of the "Create Disk Image" dialog (Commands.rc).
// Only #defines here: the resource compiler reads this file too.
#define IDD_CREATE_IMAGE 10669
#define IDC_DI_DISK 1301
#define IDC_DI_FIRST 1302
#define IDC_DI_LAST 1303
#define IDC_DI_PATH 1304
#define IDC_DI_BROWSE 1305
#define IDC_DI_DESCRIPTION 1306
#define IDC_DI_CHUNKED 1307
#define IDC_DI_LOCK 1308
#define IDC_DI_RAW 1309
#define IDC_DI_FAST 1310
#define IDC_DI_BEST 1311
