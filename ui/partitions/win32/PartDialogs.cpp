/*
 * Fills one record with the functions that open the create, format and drive-letter dialogs and
 * registers it with the view in a single call.
 */
#include "ui/partitions/win32/PartDialogs.h"

#include "ui/partitions/win32/CreatePartitionDlg.h"
#include "ui/partitions/win32/DriveLetterDlg.h"
#include "ui/partitions/win32/FormatDlg.h"
#include "ui/partitions/win32/PartitionTasks.h"

void InstallPartitionDialogs()
{
    partview::sPartitionDialogs dialogs;
    dialogs.create = &ShowCreatePartitionDialog;
    dialogs.format = &ShowFormatDialog;
    dialogs.driveLetter = &ShowDriveLetterDialog;
    partview::SetPartitionDialogs(dialogs);
}
