/*
 * Writes an empty FAT volume over a range of device sectors, front to back. FormatFat first
 * refuses what cannot fit the device or the boot sector's fields, then builds one boot sector, and
 * only then starts the progress report and the writing. Each chunk is filled sector by sector
 * through FillFormatSector and written in one call, with a write error put to the user before the
 * loop moves on.
 */
#include "kernel/fs/fat/FatFormat.h"

#include "kernel/base/AnsiCodePage.h"
#include "kernel/base/CKDateTime.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/TaskReports.h"
#include "kernel/fs/fat/FatFormatSectors.h"
#include "kernel/fs/fat/FatLayout.h"

#include <cstring>
#include <vector>

namespace {


// "NO NAME" for no label; upper case, blank-padded or cut to 11 bytes.
void LabelBytes(const CKString& text, uint8_t* out)
{
    CKString label(text.IsEmpty() ? CKString(u"NO NAME") : text);
    label.MakeUpper();
    char ansi[64] = {};
    const uint32_t n = kansi::ToAnsi(label.c_str(), label.GetLength(), ansi, sizeof(ansi));
    std::memset(out, ' ', 11);
    std::memcpy(out, ansi, n < 11 ? n : 11);
}

} // namespace

uint8_t FormatFat(CKDevice* device, uint64_t firstSector, uint64_t sectorCount, uint64_t hiddenSectors,
                  uint8_t fileSystem, uint8_t sectorsPerCluster, const CKString& label, bool quick)
{
    using namespace FatFormatResult;
    if (device == nullptr || device->GetBytesPerSector() != fat::kSectorBytes)
        return Refused;
    sFatFormatLayout layout;
    if (!ChooseFatLayout(fileSystem, sectorCount, sectorsPerCluster, layout))
        return Refused;
    const int64_t deviceSectors = device->GetTotalSectors();
    // Written as a subtraction because firstSector + sectorCount could wrap around. With 1000
    // device sectors and firstSector 900, a count of 100 passes and 101 is refused. A device that
    // reports no positive size skips the test.
    if (deviceSectors > 0 && (firstSector > static_cast<uint64_t>(deviceSectors) ||
                              sectorCount > static_cast<uint64_t>(deviceSectors) - firstSector))
        return Refused;
    // The boot sector keeps the geometry in 16-bit fields and the hidden sectors in 32 bits, so
    // the casts below would cut larger values.
    if (device->GetSectorsPerTrack() >= 0x10000 || device->GetHeads() >= 0x10000 || hiddenSectors > 0xFFFFFFFFull)
        return Refused;
    // FAT12 and FAT16 store the FAT size in a 16-bit field, FAT32 in a 32-bit one.
    if (fileSystem != 8 && layout.sectorsPerFat >= 0x10000)
        return Refused;

    const bool floppy = device->GetKind() == kKindFloppy;
    sFatFormatParams params;
    params.media = floppy ? 0xF0 : 0xF8;
    params.driveNumber = floppy ? 0 : 0x80;
    params.sectorsPerTrack = static_cast<uint16_t>(device->GetSectorsPerTrack());
    params.heads = static_cast<uint16_t>(device->GetHeads());
    params.hiddenSectors = static_cast<uint32_t>(hiddenSectors);
    CKDateTime now;
    now.SetNow();
    params.dosDateTime = now.ToDosDateTime();
    // DOS time counts in steps of two seconds, so the factor also tells the odd second from the
    // even one. The + 1 keeps second 0 from making the serial 0.
    params.serial = params.dosDateTime * (now.second + 1u);
    LabelBytes(label, params.label);
    uint8_t boot[fat::kSectorBytes];
    fat::BuildFormatBootSector(layout, params, boot);

    const uint64_t area = quick ? fat::FormatAreaSectors(layout) : sectorCount;
    uint32_t chunk = device->GetSectorsPerTrack();
    if (chunk > 63)
        chunk = 63;
    // The first write then covers both reserved sectors of FAT16, the second of which holds
    // extended boot code.
    if (fileSystem == 4 && chunk < 2)
        chunk = 2;
    // 13 sectors reach from the boot sector to the extended boot code in sector 12.
    if (fileSystem == 8 && chunk < 13)
        chunk = 13;
    // With a chunk of 0 the loop below would never advance.
    if (chunk == 0)
        chunk = 1;

    CKProgress& progress = GetKernelProgress();
    progress.Begin(TaskKind::Format, CKString(GetKernelMessage(KernelMsg::FormatStarted)), CKString());
    uint8_t result = Done;
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk) * fat::kSectorBytes);
    for (uint64_t done = 0; done < area && result != Stopped;) {
        const uint32_t n = static_cast<uint32_t>(area - done < chunk ? area - done : chunk);
        for (uint32_t i = 0; i < n; ++i)
            fat::FillFormatSector(layout, params, boot, done + i, buffer.data() + static_cast<size_t>(i) * fat::kSectorBytes);
        const int64_t lba = static_cast<int64_t>(firstSector + done);
        // Retry writes the same buffer to the same place again; success, Abort and Ignore leave
        // this loop.
        for (;;) {
            const uint16_t error = device->WriteSectors(lba, static_cast<uint8_t>(n), buffer.data());
            if (error == 0)
                break;
            CKString text(GetKernelMessage(KernelMsg::WriteSectorError));
            text.FormatStr(GetErrorText(error));
            text.FormatDec(lba);
            text.FormatStr(device->GetDisplayName());
            const uint8_t answer = progress.AskError(ErrorClass::DeviceWrite, text,
                                                     ErrorAnswer::Abort | ErrorAnswer::Retry | ErrorAnswer::Ignore);
            if (answer == ErrorAnswer::Retry)
                continue;
            // Nothing sets the result back to Done, so one ignored error still shows in the return
            // value after later chunks succeed.
            result = answer == ErrorAnswer::Abort ? Stopped : WriteErrorSkipped;
            break;
        }
        done += n;
        if (progress.Update(area, done, area, done, CKString(GetKernelMessage(KernelMsg::Formatted))))
            result = Stopped;
    }
    progress.End(GetTaskResultText(KernelMsg::FormatDone, result == Stopped));
    return result;
}
