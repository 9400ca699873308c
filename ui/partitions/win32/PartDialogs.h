#pragma once
// Installs the create, format and drive-letter dialogs as the view's
// launchers for its Create, Format and Change Drive Attributes commands.
void InstallPartitionDialogs();
