/*
 * Reads a whole file into one heap block and replaces a file's contents by way of a temporary
 * sibling. The replacement is written and closed under the sibling's name, read back whole, and
 * only then copied over the target, so a failed write, close or read-back never touches the
 * target.
 */
#include "kernel/volumes/DeviceFileIo.h"

#include "kernel/os/OsFileReplace.h"
#include "kernel/volumes/CKFile.h"

#include <new>

namespace {

constexpr uint32_t kMaxFileBytes = 0xFFFFFFFFu;

} // namespace

bool ReadFileBytes(const CKString& path, uint32_t limit, sFileBytes& bytes)
{
    bytes = sFileBytes();
    CKFile file;
    if (file.Open(path, true) != 0)
        return false;
    uint64_t size = 0;
    // An empty file is a success that leaves data null and size 0. The check against limit also
    // keeps the 32-bit casts of size exact.
    bool ok = file.GetSize(size) == 0 && size <= limit;
    if (ok && size > 0) {
        bytes.data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
        ok = bytes.data && file.Read(bytes.data.get(), static_cast<uint32_t>(size)) == 0;
    }
    file.Close();
    if (!ok) {
        bytes = sFileBytes();
        return false;
    }
    bytes.size = static_cast<uint32_t>(size);
    return true;
}

bool CreateSiblingFile(const CKString& path, CKFile& file, CKString& name)
{
    for (uint32_t n = 0; n < kReplaceSiblingNames; ++n) {
        name = ReplaceSiblingName(path, n);
        if (!FileExists(name) && !FolderExists(name) && file.Create(name) == 0)
            return true;
    }
    return false;
}

bool WriteFileReplacing(const CKString& path, bool (*write)(CKFile& file, void* context), void* context)
{
    CKString fresh;
    CKFile file;
    if (!CreateSiblingFile(path, file, fresh))
        return false;
    const bool written = write(file, context);
    const bool closed = file.Close() == 0;
    sFileBytes bytes;
    const bool ok = written && closed && ReadFileBytes(fresh, kMaxFileBytes, bytes) &&
                    WriteWholeFile(path, bytes.data.get(), bytes.size) == 0;
    RemoveFile(fresh);
    return ok;
}
