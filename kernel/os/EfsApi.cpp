/*
 * Keeps one process-wide table of EFS function pointers and fills it from advapi32 on request, so
 * a caller must see LoadEfsBackupApi return true before using an entry.
 */
#include "kernel/os/EfsApi.h"

sEfsApi& EfsApi()
{
    static sEfsApi api;
    return api;
}

#ifdef _WIN32
namespace {

template <typename T> bool Find(HMODULE module, const char* name, T& out)
{
    // Through the generic function type, which every function type may be
    // cast to and from.
    out = reinterpret_cast<T>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name)));
    return out != nullptr;
}

} // namespace
#endif

bool LoadEfsBackupApi()
{
    sEfsApi& api = EfsApi();
    if (api.loaded)
        return true;
#ifdef _WIN32
    HMODULE module = LoadLibraryW(L"advapi32.dll");
    if (module == nullptr)
        return false;
    // Lookups go into a local table that is copied over only when all five succeed, so a partial
    // set never reaches the shared one; a failed attempt is repeated at the next call.
    sEfsApi found;
    if (Find(module, "OpenEncryptedFileRawW", found.OpenEncryptedFileRawW) &&
        Find(module, "CloseEncryptedFileRaw", found.CloseEncryptedFileRaw) &&
        Find(module, "ReadEncryptedFileRaw", found.ReadEncryptedFileRaw) &&
        Find(module, "WriteEncryptedFileRaw", found.WriteEncryptedFileRaw) &&
        Find(module, "EncryptFileW", found.EncryptFileW)) {
        found.loaded = true;
        api = found;
    }
#endif
    return api.loaded;
}
