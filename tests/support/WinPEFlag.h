// The program's "running from a rescue boot" flag in the registry, set for
// the life of a test and removed afterwards.
#pragma once

#include <windows.h>

namespace kvtest {

class WinPEFlag {
public:
    explicit WinPEFlag(bool on = true)
    {
        HKEY key = nullptr;
        ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Trevanic Technologies", 0, nullptr, 0, KEY_WRITE, nullptr,
                          &key, nullptr);
        if (!key)
            return;
        DWORD v = on ? 1 : 0;
        ::RegSetValueExW(key, L"WinPE", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        ::RegCloseKey(key);
    }
    ~WinPEFlag()
    {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Trevanic Technologies", 0, KEY_WRITE, &key) ==
            ERROR_SUCCESS) {
            ::RegDeleteValueW(key, L"WinPE");
            ::RegCloseKey(key);
        }
    }
    WinPEFlag(const WinPEFlag&) = delete;
    WinPEFlag& operator=(const WinPEFlag&) = delete;
};

} // namespace kvtest
