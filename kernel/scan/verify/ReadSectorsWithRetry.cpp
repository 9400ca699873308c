/*
 * Reads sectors with a prompt on failure, and picks the FAT or NTFS check for a range by its file
 * system code. The caller's stopFlags carries the user's answer out: value 8 set by one read
 * silences the prompts of later reads given the same variable, and value 1 means the user aborted.
 */
#include "kernel/scan/verify/FsVerify.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/devices/CKDevice.h"

#include <cstring>

uint32_t ReadSectorsWithRetry(CKDevice& device, int64_t sector, uint8_t count, uint8_t* buffer, bool silent,
                              uint8_t& stopFlags)
{
    for (;;) {
        const uint16_t code = device.ReadSectors(sector, count, buffer);
        if (code == 0)
            return 1;
        // A failed attempt clears the buffer, which must hold count whole sectors, so a return of
        // 0 leaves zeros and no partial data.
        std::memset(buffer, 0, static_cast<size_t>(count) * device.GetBytesPerSector());
        if (silent || (stopFlags & 8))
            return 0;
        CKString text(GetKernelMessage(KernelMsg::ReadSectorError));
        text.FormatStr(GetErrorText(code));
        text.FormatDec(sector);
        text.FormatStr(device.GetDisplayName());
        const uint8_t answer = GetKernelProgress().AskError(
            ErrorClass::FileRead, text,
            ErrorAnswer::Abort | ErrorAnswer::Retry | ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll);
        if (answer == ErrorAnswer::Retry)
            continue;
        // Ignore and abort both return 0; only value 1 in stopFlags tells them apart.
        if (answer == ErrorAnswer::Abort)
            stopFlags |= 1;
        else if (answer == ErrorAnswer::IgnoreAll)
            stopFlags |= 8;
        return 0;
    }
}

uint64_t VerifyFileSystemArea(CKDevice& device, int64_t first, int64_t count, uint8_t fileSystem, bool deep,
                              uint32_t& folders, uint32_t& files, uint64_t& bytes)
{
    // Cleared before the switch, so an unhandled code returns 0 with zero totals.
    folders = files = 0;
    bytes = 0;
    switch (fileSystem) {
    case FsCode::Fat12:
    case FsCode::Fat16:
    case FsCode::Fat32:
        return VerifyFatVolume(device, first, count, fileSystem, true, folders, files, bytes);
    case FsCode::Ntfs:
        return VerifyNtfsVolume(true, device, first, count, deep, folders, files, bytes);
    default:
        return 0;
    }
}
