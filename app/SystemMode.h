#pragma once
// Program-wide modes: the rescue environment (WinPE) and the sound setting.
// WinPE: the registry value "WinPE" = 1 under HKEY_CURRENT_USER
// "Software\Trevanic Technologies"; it switches user-interface variants.
bool IsWinPEMode();
// Follows [general] sound (default on); read at start and when the settings change.
bool IsSoundEnabled();
void SetSoundEnabled(bool on);
void LoadSoundSetting();
