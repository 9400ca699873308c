// CKDevice::FillSectors: a range of the device written over with zeros or
// a repeated pattern (the partition view's "Kill partition").
#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/KernelRandom.h"
#include "kernel/base/TaskReports.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/volumes/CKDrive.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kSectorsPerWrite = 255;

// A volume of the device held locked while its sectors are written: ours,
// or the system's under a letter when we mount none there.
struct sHeldVolume {
    CKDrive* volume = nullptr;
    uint8_t letter = 255;
};

void Release(std::vector<sHeldVolume>& held)
{
    for (const sHeldVolume& h : held) {
        // Dismounted so that nobody goes on from what it read before.
        if (h.volume != nullptr) {
            h.volume->Dismount();
            h.volume->Unlock();
        } else {
            DismountVolume(h.letter, false);
            UnlockVolume(h.letter, false);
        }
    }
    held.clear();
}

CKString SectorsText(int64_t sectors)
{
    CKString text(u"%d sectors");
    text.FormatDec(sectors);
    return text;
}

CKString PatternName(const uint8_t* pattern, uint32_t length)
{
    if (length == 0)
        return CKString(u"zeros");
    CKString text(u"pattern");
    for (uint32_t i = 0; i < length && i < 8; ++i) {
        CKString byte(u" %x");
        byte.FormatHex(pattern[i], 2);
        text += byte;
    }
    if (length > 8)
        text += u" ...";
    return text;
}

} // namespace

uint8_t CKDevice::FillSectors(const uint8_t* pattern, uint32_t patternLength, int64_t first, int64_t count)
{
    const uint32_t bps = GetBytesPerSector();
    const int64_t total = GetTotalSectors();
    if (bps == 0 || total <= 0 || first < 0 || count <= 0 || first >= total || count > total - first ||
        (patternLength != 0 && pattern == nullptr))
        return PartResult::NotSupported;

    // The volumes over the range are locked as a format locks them; one
    // that cannot be locked (or has a file open for writing) stops the
    // fill before anything is written.
    std::vector<sHeldVolume> held;
    for (uint32_t i = 0; CKPartition* p = GetPartition(i, PartFilter::All); ++i) {
        const int64_t start = p->GetFirstSector();
        if (p->GetSize() <= 0 || start >= first + count || first >= start + p->GetSize())
            continue;
        sHeldVolume h;
        h.volume = p->GetVolume();
        h.letter = h.volume == nullptr ? p->GetLetter() : 255;
        if (h.volume == nullptr && h.letter >= 26)
            continue;
        const bool locked = h.volume != nullptr ? !h.volume->IsWriting() && h.volume->Lock()
                                                : LockVolume(h.letter, false);
        if (!locked) {
            Release(held);
            return PartResult::NoRoom;
        }
        held.push_back(h);
    }

    const size_t bytes = static_cast<size_t>(kSectorsPerWrite) * bps;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bytes]);
    if (!buffer) {
        Release(held);
        return PartResult::NotReady;
    }
    if (patternLength == 0) {
        std::memset(buffer.get(), 0, bytes);
    } else if (patternLength <= 4) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < patternLength; ++i)
            value |= static_cast<uint32_t>(pattern[i]) << (8 * i);
        FillPattern(buffer.get(), bytes, value, patternLength);
    } else {
        for (size_t i = 0; i < bytes; ++i)
            buffer[i] = pattern[i % patternLength];
    }

    CKProgress& progress = GetKernelProgress();
    const CKString name = GetDisplayName();
    const CKString what = PatternName(pattern, patternLength);
    CKString title(GetKernelMessage(KernelMsg::KillStarted));
    title.FormatStr(name);
    progress.Begin(TaskKind::Kill, title, CKString());
    uint8_t result = PartResult::Done;
    int64_t done = 0;
    auto killed = [&] {
        CKString text(GetKernelMessage(KernelMsg::Killed));
        text.FormatDec(1);
        text.FormatStr(what);
        text.FormatStr(SectorsText(done));
        text.FormatStr(SectorsText(count));
        return text;
    };
    while (done < count) {
        const uint8_t n = static_cast<uint8_t>(std::min<int64_t>(kSectorsPerWrite, count - done));
        uint16_t code = 0;
        // A failed write is put to the user as every sector write is;
        // Retry writes it again.
        while (progress.AskIoError(code, WriteSectors(first + done, n, buffer.get()), false, true, first + done, name)) {
        }
        if (code != 0) {
            result = PartResult::WriteError;
            break;
        }
        done += n;
        if (progress.Update(static_cast<uint64_t>(count), static_cast<uint64_t>(done), static_cast<uint64_t>(count),
                            static_cast<uint64_t>(done), killed()) &&
            done < count) {
            result = PartResult::Stopped;
            break;
        }
    }
    Release(held);
    // What was written, whether all of it or not.
    progress.Message(MessageClass::Outcome, killed());
    progress.End(GetTaskResultText(KernelMsg::KillDone, result == PartResult::Stopped));
    return result;
}
