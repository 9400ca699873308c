#pragma once
// The system's raw EFS functions (advapi32), looked up by name at their
// first use. Only open, write and close are called; where the system has
// none (the host build, wine without them) the table stays unloaded and
// encrypted files are saved as raw backup files instead. Tests may fill the
// table themselves.
#include "kernel/os/Win32Api.h"

#include <cstdint>

// Called by the import for each piece it wants: fill data with up to
// *length bytes, set *length to the bytes given (0 ends), return 0 or an
// error. Must not throw.
typedef DWORD(WINAPI* EfsImportFunction)(uint8_t* data, void* context, ULONG* length);

struct sEfsApi {
    DWORD(WINAPI* OpenEncryptedFileRawW)(LPCWSTR path, ULONG flags, void** context) = nullptr;
    void(WINAPI* CloseEncryptedFileRaw)(void* context) = nullptr;
    DWORD(WINAPI* ReadEncryptedFileRaw)(void* exportFunction, void* callbackContext, void* context) = nullptr;
    DWORD(WINAPI* WriteEncryptedFileRaw)(EfsImportFunction import, void* callbackContext, void* context) = nullptr;
    BOOL(WINAPI* EncryptFileW)(LPCWSTR path) = nullptr;
    bool loaded = false; // all five found
};

// The process-wide table.
sEfsApi& EfsApi();
// Looks the five functions up while the table is not loaded; whether it is.
bool LoadEfsBackupApi();
