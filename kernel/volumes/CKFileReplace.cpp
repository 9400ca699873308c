// Writing a whole file with the kernel file layer's path rules without
// putting the old contents at risk.
#include "kernel/base/ErrorCodes.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/CKFileState.h"
#include "kernel/os/OsFileReplace.h"

namespace {


// Creates path (never over an existing item), writes the bytes and closes;
// what was created is removed again when a step fails.
uint16_t WriteNewFile(const CKString& path, const void* data, uint32_t size)
{
    CKFile file;
    uint16_t error = file.Create(path);
    if (error)
        return error;
    error = size ? file.Write(data, size) : 0;
    const uint16_t closeError = file.Close();
    if (!error)
        error = closeError;
    if (error)
        RemoveFile(path);
    return error;
}

} // namespace

uint16_t WriteWholeFile(const CKString& path, const void* data, uint32_t size)
{
    CKString kernelForm, osForm;
    if (CKFile::ResolvePath(path, kernelForm, osForm)) {
        CKFileWriteBatch batch(FindDriveOfPath(kernelForm));
        return OsWriteFileReplacing(osForm, data, size);
    }
    CKString fresh;
    uint32_t n = 0;
    for (; n < kReplaceSiblingNames; ++n) {
        fresh = ReplaceSiblingName(kernelForm, n);
        if (!FileExists(fresh) && !FolderExists(fresh))
            break;
    }
    if (n == kReplaceSiblingNames)
        return kFileExists;
    uint16_t error = WriteNewFile(fresh, data, size);
    if (error)
        return error;
    if (FileExists(kernelForm) && (error = RemoveFile(kernelForm)) != 0) {
        RemoveFile(fresh);
        return error;
    }
    error = WriteNewFile(kernelForm, data, size);
    if (!error)
        RemoveFile(fresh);
    return error;
}
