#pragma once
// The partition restore's questions as the program answers them: the boot
// sector a restore writes is chosen by the application data's restore set.
#include "kernel/base/tVECTOR.h"

class CApplicationData;

// The events monitor's chooser: the data object's restore set decides.
bool ChooseBootSectorOfRestore(CApplicationData* data, tVECTOR<unsigned char>& primary, tVECTOR<unsigned char>& copy,
                               tVECTOR<unsigned char>& templ);

// Installs it for the process.
void InstallRestoreHooks();
