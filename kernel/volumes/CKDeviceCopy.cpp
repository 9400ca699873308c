// CKDevice::CopyFrom: a clone of another device, or the restore of an image
// device. It lives in this layer because a restore must know where the
// image's chunk files lie (kernel/volumes/CKImage.h).
#include "kernel/devices/CKDevice.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/SizeText.h"
#include "kernel/base/TaskReports.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/VirtualDeviceIds.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/volumes/CKDeviceImage.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/CKImage.h"
#include "kernel/volumes/LockedDrives.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Bits of the CopyFrom result, which can be combined; 0 means the range was copied with no error
// passed over.
constexpr uint8_t kTerminated = 0x01;
constexpr uint8_t kBadArguments = 0x02;
constexpr uint8_t kReadSkipped = 0x04;
constexpr uint8_t kWriteSkipped = 0x08;
constexpr uint8_t kLockSkipped = 0x20;
constexpr uint8_t kLockEnded = 0x40;
// Sectors moved per call: the transfer's largest count.
constexpr uint32_t kBlockSectors = 255;

CKString Msg(uint32_t index) { return CKString(GetKernelMessage(index)); }

// The ranges are half open, so neighbours do not overlap: 0 with 100 sectors and 100 with 50 fail
// the second test, since 100 < 100 is false.
bool Overlaps(int64_t a, int64_t aCount, int64_t b, int64_t bCount) { return a < b + bCount && b < a + aCount; }

// Volumes of a device whose partitions overlap a range.
std::vector<CKDrive*> VolumesIn(const CKDevice& device, int64_t first, int64_t count)
{
    std::vector<CKDrive*> drives;
    for (uint32_t i = 0; CKPartition* p = device.GetPartition(i, PartFilter::All); ++i)
        for (uint32_t v = 0; v < p->GetDriveCount(); ++v) {
            CKDrive* drive = p->GetDrive(v);
            // The whole partition is tested, so a volume is listed even when the range touches
            // just one sector of its partition.
            if (drive && Overlaps(p->GetFirstSector(), p->GetSize(), first, count))
                drives.push_back(drive);
        }
    return drives;
}

// An image whose chunk files lie in the target range would be overwritten
// while it is read.
bool ImageChunksIn(CKDevice& source, const CKDevice& target, int64_t first, int64_t count)
{
    if (source.GetKind() != kKindImage)
        return false;
    // The kind check above is what makes this cast valid.
    CKImage* image = static_cast<CKDeviceImage&>(source).GetImage();
    CKString paths[1] = {image->GetDescriptorPath()};
    // Index 0 is the descriptor and index i is chunk i - 1, hence the <=: with three chunks the
    // loop runs from 0 to 3.
    for (uint32_t i = 0; i <= image->GetChunkCount(); ++i) {
        const CKString* path = i == 0 ? &paths[0] : image->GetChunkPath(i - 1);
        if (!path || path->IsEmpty())
            continue;
        CKDrive* drive = FindDriveOfPath(*path);
        CKPartition* p = drive ? drive->GetPartition() : nullptr;
        if (p && p->GetDevice() == &target && Overlaps(p->GetFirstSector(), p->GetSize(), first, count))
            return true;
    }
    return false;
}

} // namespace

// Checks the arguments, locks the volumes, copies block by block, then unlocks and, if asked to,
// rereads the partitions. Problems the user chose to pass over are noted in the result without
// ending the copy, while kTerminated is set on an abort, a stop through the progress object or
// lack of memory.
uint8_t CKDevice::CopyFrom(int64_t first, int64_t count, CKDevice* source, int64_t sourceFirst, bool option, bool lock,
                           bool refresh)
{
    if (option)
        return kLockSkipped;
    // Both sides are counted in sectors and share one buffer, which works only when their sectors
    // are equally large.
    if (!source || source->GetBytesPerSector() != m_bytesPerSector)
        return kBadArguments;
    const int64_t total = m_totalSectors;
    const int64_t sourceTotal = source->GetTotalSectors();
    if (first < 0 || first >= total || sourceFirst < 0 || sourceFirst >= sourceTotal)
        return kBadArguments;
    // A count of 0 or less means up to the end of the device. With 1000 sectors here, first 200
    // and count 0 give 800; a source of 500 sectors read from 100 then cuts that to 400. The
    // overlap tests below need this final length.
    if (count <= 0 || count > total - first)
        count = total - first;
    if (count > sourceTotal - sourceFirst)
        count = sourceTotal - sourceFirst;
    if (count <= 0)
        return kBadArguments;
    // Copying a device onto itself over overlapping ranges, or an image
    // onto the volume holding it, destroys the source as it goes.
    if (source == this && Overlaps(first, count, sourceFirst, count))
        return kBadArguments;
    if (ImageChunksIn(*source, *this, first, count))
        return kBadArguments;

    CKProgress& progress = GetKernelProgress();
    uint8_t flags = 0;
    const uint8_t fourButtons = ErrorAnswer::Abort | ErrorAnswer::Retry | ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll;
    LockedDrives sourceLocked; // unlocked on every way out
    if (lock) {
        // Set by an ignore-all answer: later volumes that cannot be locked are then reported by a
        // message instead of a question.
        bool plain = false;
        for (CKDrive* drive : VolumesIn(*source, sourceFirst, count)) {
            // Volumes with neither a drive letter nor a system volume index are left out of the
            // locking.
            if (drive->GetLetterIndex() >= 26 && drive->GetOsVolumeIndex() < 0)
                continue;
            for (;;) {
                if (drive->Lock()) {
                    sourceLocked.Add(drive);
                    break;
                }
                CKString text(Msg(KernelMsg::LockError));
                text.FormatStr(drive->GetDisplayName());
                if (plain) {
                    progress.Message(MessageClass::Outcome, text);
                    flags |= kLockSkipped;
                    break;
                }
                const uint8_t answer = progress.AskError(ErrorClass::DriveLock, text, fourButtons);
                if (answer == ErrorAnswer::Retry)
                    continue;
                // Returning here is possible because the progress task has not begun, so no End is
                // owed.
                if (answer == ErrorAnswer::Abort)
                    return kTerminated | kLockSkipped;
                if (answer == ErrorAnswer::IgnoreAll)
                    plain = true;
                // The copy still goes ahead, reading this source volume without a lock.
                flags |= kLockSkipped;
                break;
            }
        }
    }

    const bool restore = source->GetKind() == kKindImage;
    // One buffer serves the whole copy; with 512-byte sectors it takes 255 * 512 = 130560 bytes.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(kBlockSectors) * m_bytesPerSector]);
    if (!buffer)
        return kTerminated;
    // From here on there is no return before the last line: failures set flags and leave their
    // loop, so that the unlocking and the matching End are reached.
    progress.Begin(restore ? TaskKind::ImageRestore : TaskKind::DeviceClone,
                   Msg(restore ? KernelMsg::RestoreStarted : KernelMsg::CloneStarted), CKString());

    // This device's volumes in the range: locked for the copy, released
    // after it so that the system mounts the new contents.
    LockedDrives targetLocked;
    bool copy = true;
    // Unlike the source, the target is locked whatever the lock argument says, and there is no
    // ignore answer: a volume that stays unlocked ends the task before the first write.
    for (CKDrive* drive : VolumesIn(*this, first, count)) {
        while (copy && !drive->Lock()) {
            CKString text(Msg(KernelMsg::LockError));
            text.FormatStr(drive->GetDisplayName());
            if (progress.AskError(ErrorClass::DriveLock, text, ErrorAnswer::Abort | ErrorAnswer::Retry) !=
                ErrorAnswer::Retry) {
                flags |= kTerminated | kLockEnded;
                copy = false;
            }
        }
        if (!copy)
            break;
        // Reached only after a successful Lock, so the list never holds a drive that was not
        // locked.
        targetLocked.Add(drive);
    }

    const CKString sourceName = source->GetDisplayName();
    const CKString targetName = GetDisplayName();
    bool ignoreReads = false;
    bool ignoreWrites = false;
    int64_t readFirst = 0, readRun = 0, writeFirst = 0, writeRun = 0;
    // Joins neighbouring bad sectors into one report. Sectors 100, 101 and 102 build a run of 3
    // from 100; a following 110 is not 103, so that run is reported first. The start is set only
    // while the run is 0.
    auto addRun = [](int64_t& runFirst, int64_t& run, int64_t sector, bool write, const CKString& name) {
        if (run > 0 && runFirst + run != sector)
            ReportBadSectors(write, runFirst, run, name);
        if (run == 0)
            runFirst = sector;
        ++run;
    };
    int64_t done = 0;
    while (copy && done < count) {
        // The last block takes what is left: 600 sectors go as 255, 255 and 90. The limit of 255
        // also keeps the casts of n to 8 bits exact.
        const uint32_t n = static_cast<uint32_t>(count - done < kBlockSectors ? count - done : kBlockSectors);
        const size_t bytes = static_cast<size_t>(n) * m_bytesPerSector;
        uint8_t* data = buffer.get();
        const int64_t from = sourceFirst + done;
        const int64_t to = first + done;
        // Read.
        for (;;) {
            // Cleared on each attempt, so a retry does not start from the remains of the failed
            // one.
            std::memset(data, 0, bytes);
            const uint16_t error = source->ReadSectors(from, static_cast<uint8_t>(n), data);
            if (error == 0)
                break;
            uint8_t answer = ErrorAnswer::Ignore;
            if (!ignoreReads) {
                CKString text(Msg(KernelMsg::ReadSectorError));
                text.FormatStr(GetErrorText(error));
                text.FormatDec(from);
                text.FormatStr(sourceName);
                answer = progress.AskError(ErrorClass::DeviceRead, text, fourButtons);
                if (answer == ErrorAnswer::Retry)
                    continue;
                // Leaves before the write, so the block that could not be read does not reach the
                // target.
                if (answer == ErrorAnswer::Abort) {
                    flags |= kTerminated | kReadSkipped;
                    copy = false;
                    break;
                }
                if (answer == ErrorAnswer::IgnoreAll)
                    ignoreReads = true;
            }
            flags |= kReadSkipped;
            // What can be read is kept; unreadable sectors become zeros,
            // never what a failed transfer left in the buffer.
            for (uint32_t i = 0; i < n; ++i) {
                // The failed block is read again sector by sector, so one bad sector costs only
                // itself and not up to 254 good neighbours.
                uint8_t* at = data + static_cast<size_t>(i) * m_bytesPerSector;
                if (source->ReadSectors(from + i, 1, at) == 0)
                    continue;
                std::memset(at, 0, m_bytesPerSector);
                // Single sectors are collected only after ignore-all; before that the user was
                // shown each failed block in a question.
                if (ignoreReads)
                    addRun(readFirst, readRun, from + i, false, sourceName);
            }
            break;
        }
        if (!copy)
            break;
        // Write.
        for (;;) {
            // Retry repeats only the write, since the data is still in the buffer.
            const uint16_t error = WriteSectors(to, static_cast<uint8_t>(n), data);
            if (error == 0)
                break;
            if (!ignoreWrites) {
                CKString text(Msg(KernelMsg::WriteSectorError));
                text.FormatStr(GetErrorText(error));
                text.FormatDec(to);
                text.FormatStr(targetName);
                const uint8_t answer = progress.AskError(ErrorClass::DeviceWrite, text, fourButtons);
                if (answer == ErrorAnswer::Retry)
                    continue;
                if (answer == ErrorAnswer::Abort) {
                    flags |= kTerminated | kWriteSkipped;
                    copy = false;
                    break;
                }
                if (answer == ErrorAnswer::IgnoreAll)
                    ignoreWrites = true;
            }
            flags |= kWriteSkipped;
            // A failed write is not split into sectors as a read is, so the run takes in the whole
            // block.
            if (ignoreWrites)
                for (uint32_t i = 0; i < n; ++i)
                    addRun(writeFirst, writeRun, to + i, true, targetName);
            break;
        }
        if (!copy)
            break;
        // Blocks that were passed over count as done too, so the loop moves on and the progress
        // can reach the full count.
        done += n;
        CKString text(Msg(restore ? KernelMsg::Restored : KernelMsg::Copied));
        text.FormatStr(GetSizeText(static_cast<uint64_t>(done) * m_bytesPerSector));
        text.FormatStr(GetSizeText(static_cast<uint64_t>(count) * m_bytesPerSector));
        // A true result stops the copy between blocks, never in the middle of one.
        if (progress.Update(static_cast<uint64_t>(count), static_cast<uint64_t>(done), static_cast<uint64_t>(count),
                            static_cast<uint64_t>(done), text)) {
            flags |= kTerminated;
            break;
        }
    }
    buffer.reset();
    // A run is reported by addRun only when a later one begins, so the last run of each kind is
    // still pending here.
    ReportBadSectors(false, readFirst, readRun, sourceName);
    ReportBadSectors(true, writeFirst, writeRun, targetName);
    // Unlocking must come before DeletePartitions below, because the locked drives were taken from
    // the partitions it drops.
    sourceLocked.UnlockAll();
    targetLocked.UnlockAll();

    if (refresh) {
        // Only ids with bit 0x80, the range in which BOOT.INI tracking looks up its disks, are
        // refreshed in the system, and virtual devices are left out.
        if ((m_id & 0x80) && !IsVirtualDeviceId(m_id)) {
            for (;;) {
                const uint16_t error = ::RefreshPartitionTable(m_id);
                if (error == 0)
                    break;
                CKString text(Msg(KernelMsg::RefreshError));
                text.FormatStr(GetErrorText(error));
                text.FormatStr(targetName);
                // The data is already copied here, so giving up only marks the result; the
                // partition list below is still rebuilt.
                if (progress.AskError(ErrorClass::DriveLock, text, ErrorAnswer::Abort | ErrorAnswer::Retry) !=
                    ErrorAnswer::Retry) {
                    flags |= kTerminated | kLockEnded;
                    break;
                }
            }
        }
        // The volumes of the old layout cached the old contents.
        DeletePartitions();
        // Runs after an aborted copy as well, since part of the range may already have been
        // overwritten.
        ReadPartitionTable(0, 0);
    }
    progress.End(
        GetTaskResultText(restore ? KernelMsg::RestoreDone : KernelMsg::CloneDone, (flags & kTerminated) != 0));
    return flags;
}
