#pragma once
// Resource identifiers of the program (dialogs, controls, icons, strings).
// Shared by the resource script and the code; only #defines here.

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
