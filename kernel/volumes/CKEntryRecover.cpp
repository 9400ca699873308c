// Recovery of files and folder trees to a target path.
#include "kernel/base/AsciiChars.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKDrives.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/RecoveryPrompts.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/CKHandle.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/volumes/RecoveryNames.h"
#include "kernel/base/SizeText.h"
#include "kernel/os/CKPlatform.h"

#include <exception>
#include <memory>

namespace {

constexpr uint32_t kChunk = 0xFE00;
constexpr uint8_t kAllAnswers = ErrorAnswer::Abort | ErrorAnswer::Retry | ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll;

using recoveryprompt::Ask;
using recoveryprompt::Text;

CKString LastComponent(const CKString& path)
{
    CKString last(path);
    uint32_t n = last.GetLength();
    while (n > 0 && last[n - 1] == u'\\')
        --n;
    last.SetLength(n);
    uint32_t start = n;
    while (start > 0 && last[start - 1] != u'\\')
        --start;
    last.Mid(static_cast<uint16_t>(start), 0xFFFF);
    return last;
}

// After a failed step that the user may retry: true to try again. Otherwise
// the failure is recorded with bit (and Stopped for Abort): reported only,
// without a question, once an earlier Ignore All set skipAll.
bool RetryAfterFailure(uint8_t errorClass, const CKString& text, uint8_t buttons, bool& skipAll, uint8_t bit,
                       sRecoveryJob& job)
{
    if (skipAll) {
        GetKernelProgress().Message(MessageClass::SkippedFailure, text);
        job.result |= bit;
        return false;
    }
    const uint8_t answer = Ask(errorClass, text, buttons);
    if (answer == ErrorAnswer::Retry)
        return true;
    if (answer == ErrorAnswer::Abort)
        job.result |= RecoverResult::Stopped;
    if (answer == ErrorAnswer::IgnoreAll)
        skipAll = true;
    job.result |= bit;
    return false;
}

// Whether two kernel drives stand for the same volume, or for overlapping
// sectors of one device.
bool SameVolume(const CKDrive* a, const CKDrive* b)
{
    if (a == b)
        return true;
    if (a->GetOsVolumeIndex() >= 0 && a->GetOsVolumeIndex() == b->GetOsVolumeIndex())
        return true;
    if (a->GetLetterIndex() < 26 && a->GetLetterIndex() == b->GetLetterIndex())
        return true;
    const CKPartition* pa = a->GetPartition();
    const CKPartition* pb = b->GetPartition();
    if (!pa || !pb)
        return false;
    const CKDevice* da = pa->GetDevice();
    const CKDevice* db = pb->GetDevice();
    if (da != db && (!da || !db || da->GetId() == 255 || da->GetId() != db->GetId()))
        return false;
    const int64_t sa = a->GetFirstSector(), sb = b->GetFirstSector();
    const int64_t na = a->GetPartitionSectorCount(), nb = b->GetPartitionSectorCount();
    return sa < sb + nb && sb < sa + na;
}

// Kernel paths disabled for the life of the object; at its end the cached
// system handle of the written volume is closed, so that the next read
// sees what the system wrote.
class SystemPathsOnly {
public:
    explicit SystemPathsOnly(uint8_t letter) : m_letter(letter), m_was(CKFile::KernelPathsDisabled())
    {
        CKFile::DisableKernelPaths(true);
    }
    ~SystemPathsOnly()
    {
        CKFile::DisableKernelPaths(m_was);
        CloseDriveHandle(m_letter);
    }
    SystemPathsOnly(const SystemPathsOnly&) = delete;
    SystemPathsOnly& operator=(const SystemPathsOnly&) = delete;

private:
    uint8_t m_letter;
    bool m_was;
};

} // namespace

bool CKEntry::IsOnSourceVolume(const CKString& target) const
{
    uint8_t letter = kNoLetter;
    return TargetOnSource(target, letter);
}

bool CKEntry::TargetOnSource(const CKString& target, uint8_t& letter) const
{
    letter = kNoLetter;
    if (!m_drive)
        return false;
    const uint8_t own = m_drive->GetLetterIndex();
    // The system's name of the volume: "\\?\Volume{...}" or "\\.\C:".
    const CKString volume = m_drive->GetGuidName();
    if (!volume.IsEmpty() && target.StartsWithNoCase(volume.c_str())) {
        const char16_t next = target[volume.GetLength()];
        if (next == 0 || next == u'\\') {
            letter = own < 26 ? own : kNoLetter;
            return true;
        }
    }
    CKString path(target);
    if (path.StartsWithNoCase(u"\\\\?\\") || path.StartsWithNoCase(u"\\\\.\\"))
        path.Mid(4, 0xFFFF);
    const char16_t first = UpperAscii(path[0]);
    const bool lettered = first >= u'A' && first <= u'Z' && path[1] == u':';
    if (lettered && own == first - u'A') {
        letter = own;
        return true;
    }
    const CKDrives* drives = GetKernelDrives();
    const CKDrive* other = drives ? drives->FindByPath(path) : nullptr;
    if (!other || !SameVolume(m_drive, other))
        return false;
    if (lettered)
        letter = static_cast<uint8_t>(first - u'A');
    else if (other->GetLetterIndex() < 26)
        letter = other->GetLetterIndex();
    return true;
}

CKString CKEntry::FreeTargetName(const CKString& target)
{
    if (!NameTaken(target))
        return target;
    // Split at the last "." after the last "\".
    const uint32_t n = target.GetLength();
    uint32_t dot = n;
    for (uint32_t i = n; i > 0 && target[i - 1] != u'\\'; --i)
        if (target[i - 1] == u'.') {
            dot = i - 1;
            break;
        }
    CKString stem(target), extension(target);
    stem.SetLength(dot);
    extension.Mid(static_cast<uint16_t>(dot), 0xFFFF);
    if (dot == n)
        extension = u"";
    for (uint32_t counter = 100001; counter <= 199999; ++counter) {
        CKString number(u"%d");
        number.FormatDec(counter);
        number.Mid(1, 0xFFFF);
        const CKString candidate = stem + u"(" + number + u")" + extension;
        if (!NameTaken(candidate))
            return candidate;
    }
    return CKString();
}

uint8_t CKEntry::Recover(int32_t stream, const CKString& target, bool skipExisting, bool skipDeleted)
{
    // Onto the volume being read: the user has been warned that the copy
    // may overwrite what is still to be recovered. The kernel's own writing
    // would change the very structures it reads, so only the system's
    // paths of a lettered volume are taken; a volume without a letter has
    // none and is refused.
    uint8_t letter = kNoLetter;
    std::unique_ptr<SystemPathsOnly> systemPaths;
    if (TargetOnSource(target, letter)) {
        if (letter == kNoLetter)
            return RecoverResult::Stopped;
        systemPaths = std::make_unique<SystemPathsOnly>(letter);
    }
    sRecoveryJob job;
    if (IsFolder()) {
        uint64_t total = 0, existing = 0;
        bool stop = false;
        ExpandChildren(&stop, true, nullptr, &total, &existing, nullptr, nullptr, nullptr);
        job.total = skipExisting ? (skipDeleted ? 0 : total - existing) : (skipDeleted ? existing : total);
    } else {
        job.total = size;
    }
    const CKString name = GetName();
    CKProgress& progress = GetKernelProgress();
    progress.Begin(TaskKind::Recovery, Text(KernelMsg::RecoveryStarted, name, GetSizeText(job.total)), CKString());
    if (IsFolder())
        RecoverFolder(stream, target, skipExisting, skipDeleted, job);
    else
        RecoverOneFile(stream, true, target, job);
    CKString end = Text(KernelMsg::RecoveryDone, name);
    const CKString outcome(GetKernelMessage((job.result & RecoverResult::Stopped) ? KernelMsg::Stopped
                                                                                  : KernelMsg::Completed));
    const int32_t tilde = end.Find(u'~');
    if (tilde >= 0) {
        CKString head(end), tail(end);
        head.SetLength(static_cast<uint32_t>(tilde));
        tail.Mid(static_cast<uint16_t>(tilde + 1), 0xFFFF);
        end = head + outcome + tail;
    }
    progress.End(end);
    return job.result;
}

void CKEntry::RecoverFolder(int32_t stream, const CKString& target, bool skipExisting, bool skipDeleted,
                            sRecoveryJob& job)
{
    if (job.result & RecoverResult::Stopped)
        return;
    while (!FolderExists(target) && CreateFolder(target, 0, created, accessed, modified) != 0)
        if (!RetryAfterFailure(ErrorClass::FolderCreate, Text(KernelMsg::FolderCreateError, LastComponent(target)),
                               kAllAnswers, job.skipFolderErrors, RecoverResult::FolderNotCreated, job))
            return;
    if (!ExpandChildren(nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return;
    for (uint32_t i = m_folderCount; i < m_childCount && !(job.result & RecoverResult::Stopped); ++i) {
        CKEntry* file = ChildAt(i);
        if (file && (file->IsDeleted() ? !skipDeleted : !skipExisting))
            file->RecoverOneFile(stream, false, JoinRecoveryPath(target, file->GetName()), job);
    }
    for (uint32_t i = 0; i < m_folderCount && !(job.result & RecoverResult::Stopped); ++i) {
        CKEntry* folder = ChildAt(i);
        if (!folder || folder->RepeatsAncestor())
            continue; // a cycle on a damaged volume: its contents are recovered once already
        bool stop = false, hasExisting = false, hasDeleted = false;
        folder->ExpandChildren(&stop, true, nullptr, nullptr, nullptr, nullptr, &hasExisting, &hasDeleted);
        if (stop) {
            job.result |= RecoverResult::Stopped;
            return;
        }
        if ((hasExisting && !skipExisting) || (hasDeleted && !skipDeleted)) {
            // Safe names can meet: a folder never lands on a file of its name.
            CKString path = JoinRecoveryPath(target, folder->GetName());
            if (FileExists(path))
                path = FreeTargetName(path);
            if (!path.IsEmpty())
                folder->RecoverFolder(stream, path, skipExisting, skipDeleted, job);
        }
    }
}

void CKEntry::RecoverFile(int32_t stream, bool singleItem, const CKString& target, sRecoveryJob& job)
{
    if (stream >= 0 && static_cast<uint32_t>(stream) >= GetStreamCount()) {
        job.result |= RecoverResult::DataIncomplete;
        return;
    }
    if (job.result & RecoverResult::Stopped)
        return;
    CopyToFile(stream, singleItem, target, job, kChunk, nullptr);
}

void CKEntry::RecoverOneFile(int32_t stream, bool singleItem, const CKString& target, sRecoveryJob& job)
{
    try {
        RecoverFile(stream, singleItem, target, job);
        return;
    } catch (const std::exception&) {
        // Handled below, once the fault's own object is gone: what made it
        // may have been the last memory there was.
    }
    job.result |= RecoverResult::DataIncomplete;
    CKString text(GetNtfsMessage(NtfsMsg::RecoveryUnknownError));
    text.FormatStr(GetPath());
    CKProgress& progress = GetKernelProgress();
    progress.Message(MessageClass::SkippedFailure, text);
    if (job.skipReadErrors)
        return;
    const uint8_t answer =
        Ask(ErrorClass::FileRead, text, ErrorAnswer::Abort | ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll);
    if (answer == ErrorAnswer::Abort)
        job.result |= RecoverResult::Stopped;
    if (answer == ErrorAnswer::IgnoreAll)
        job.skipReadErrors = true;
}

void CKEntry::RecoverFileData(sRecoverTarget& target, bool singleItem, uint32_t stream, sRecoveryJob& job,
                              uint32_t chunk)
{
    if (job.result & RecoverResult::Stopped)
        return;
    CopyToFile(static_cast<int32_t>(stream), singleItem, target.Path(), job, chunk, &target);
}

CKString CKEntry::StemCounterName(sRecoverTarget& target)
{
    for (uint32_t counter = 100001; counter <= 199999; ++counter) {
        CKString number(u"%d");
        number.FormatDec(counter);
        number.Mid(1, 0xFFFF);
        const CKString stem = target.stem + u"(" + number + u")";
        const CKString candidate = target.root + target.folder + stem + target.extension;
        if (!NameTaken(candidate)) {
            target.stem = stem;
            return candidate;
        }
    }
    return CKString();
}

void CKEntry::CopyToFile(int32_t stream, bool singleItem, const CKString& target, sRecoveryJob& job, uint32_t chunk,
                         sRecoverTarget* split)
{
    std::unique_ptr<CKHandle> handle(OpenHandle(stream < 0 ? 0 : stream));
    if (!handle) {
        // Nothing to read from: report it as an unreadable stream.
        GetKernelProgress().Message(MessageClass::SkippedFailure,
                                    Text(KernelMsg::ReadFileError, GetErrorText(kGeneralFailure), GetName()));
        job.result |= RecoverResult::DataIncomplete;
        return;
    }
    const uint8_t buttons = singleItem ? ErrorAnswer::Abort | ErrorAnswer::Retry : kAllAnswers;
    CKFile out;
    CKString path = target;
    bool named = false;
    for (;;) {
        const uint16_t error = out.CreateEx(path, static_cast<int64_t>(handle->GetLength() & INT64_MAX),
                                            flags & EntryFlag::Attributes & ~EntryFlag::Found, created, accessed,
                                            modified);
        if (error == 0)
            break;
        // Whether the name is taken is asked only when the file could not be
        // made under it (the create never replaces anything): the names of
        // a fresh folder are free, and the question is a look at the target
        // for every file. A taken name gives way to a free one, with the
        // stem's counter when the target is split (further streams of the
        // file keep it); with every one taken the failure is reported under
        // the first.
        if (!named) {
            named = true;
            if (NameTaken(path)) {
                const CKString free = split ? StemCounterName(*split) : FreeTargetName(path);
                if (!free.IsEmpty()) {
                    Events* sink = GetKernelEvents();
                    if (singleItem && sink)
                        sink->SetTaskText(Text(KernelMsg::RecoveryRenamed, path, free));
                    path = free;
                    continue;
                }
            }
        }
        if (!RetryAfterFailure(ErrorClass::FileWrite,
                               Text(error == kDiskFull ? KernelMsg::NoFreeSpace : KernelMsg::FileCreateError, path),
                               buttons, job.skipFileErrors, RecoverResult::FileNotCreated, job))
            return;
    }
    CopyStream(*handle, stream, out, path, singleItem, job, chunk);
    out.Close();
}

void CKEntry::CopyStream(CKHandle& handle, int32_t stream, CKFile& out, const CKString& path, bool singleItem,
                         sRecoveryJob& job, uint32_t chunk)
{
    if (chunk == 0)
        chunk = kChunk;
    const uint8_t buttons = singleItem ? ErrorAnswer::Abort | ErrorAnswer::Retry : kAllAnswers;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[chunk]);
    const uint64_t length = handle.GetLength();
    uint64_t remaining = length;
    CKProgress& progress = GetKernelProgress();
    while (remaining > 0) {
        const uint32_t n = remaining < chunk ? static_cast<uint32_t>(remaining) : chunk;
        const uint64_t offset = length - remaining;
        for (;;) {
            const uint16_t error = handle.Read(offset, n, buffer.get());
            if (error == 0)
                break;
            if (job.skipReadErrors) {
                job.result |= RecoverResult::DataIncomplete;
                break;
            }
            const uint8_t answer =
                Ask(ErrorClass::FileRead, Text(KernelMsg::ReadFileError, GetErrorText(error), GetName()), kAllAnswers);
            if (answer == ErrorAnswer::Retry)
                continue;
            if (answer == ErrorAnswer::Abort) {
                job.result |= RecoverResult::Stopped | RecoverResult::DataIncomplete;
                return;
            }
            if (answer == ErrorAnswer::IgnoreAll)
                job.skipReadErrors = true;
            job.result |= RecoverResult::DataIncomplete; // the buffer is kept as read
            break;
        }
        for (;;) {
            const uint16_t error = out.Write(buffer.get(), n);
            if (error == 0)
                break;
            if (!RetryAfterFailure(ErrorClass::FileWrite, Text(KernelMsg::WriteFileError, GetErrorText(error), path),
                                   buttons, job.skipWriteErrors, RecoverResult::WriteFailed, job))
                return;
            // A failed write may have written part of the chunk: write it
            // again from its own offset, not from where that one stopped.
            if (out.Seek(offset) != 0) {
                job.result |= RecoverResult::WriteFailed;
                return;
            }
        }
        remaining -= n;
        if (stream <= 0)
            job.done += n;
        if (progress.Update(job.total, job.done, job.total, job.done,
                            Text(KernelMsg::Recovered, GetSizeText(job.done)))) {
            job.result |= RecoverResult::Stopped;
            return;
        }
    }
}
