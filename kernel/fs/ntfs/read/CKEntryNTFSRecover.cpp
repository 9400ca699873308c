// Recovery of NTFS files: the default stream, named streams as named
// streams or as files of their own.
#include "kernel/fs/ntfs/CKEntryNTFS.h"

#include "kernel/fs/ntfs/CKDriveNTFS.h"
#include "kernel/fs/ntfs/cfcb.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/volumes/RecoveryNames.h"

namespace {

constexpr uint32_t kChunk = 65536;
constexpr uint32_t kNamedStreams = 0x40000;
constexpr uint8_t kNtfsCode = 16;
constexpr uint32_t kEncrypted = 0x4000;

// Whether the system says the root is NTFS keeping named streams; fills the
// target's flags when it answers.
bool KeepsNamedStreams(sRecoverTarget& target, const CKString& root)
{
    CKString name;
    uint32_t bits = 0;
    if (!QueryVolumeFlags(root, name, bits))
        return false;
    target.volumeFlags = bits;
    return name.StartsWithNoCase(u"NTFS") && (bits & kNamedStreams) != 0;
}

} // namespace

void CKEntryNTFS::RecoverFile(int32_t stream, bool singleItem, const CKString& target, sRecoveryJob& job)
{
    // $BadClus holds no data worth copying.
    if (m_record == 8)
        return;
    if (stream >= 0 && static_cast<uint32_t>(stream) >= GetStreamCount()) {
        job.result |= RecoverResult::DataIncomplete;
        return;
    }
    if (job.result & RecoverResult::Stopped)
        return;
    sRecoverTarget t;
    if (!SplitRecoverTarget(target, t)) {
        // No drive or share to write to: the caller is to give another path.
        job.result |= RecoverResult::FileNotCreated;
        if (Events* sink = GetKernelEvents()) {
            CKString text(GetKernelMessage(KernelMsg::EnterNewPath));
            text.FormatStr(target);
            sink->SetTaskText(text);
        }
        return;
    }
    FindRecoverDrive(t);
    // A listed entry knows its name from the folder index only: the record
    // tells its streams and whether it is encrypted.
    bool encrypted = (flags & kEncrypted) != 0;
    CKDriveNTFS* drive = static_cast<CKDriveNTFS*>(GetDrive());
    if (drive != nullptr && m_record >= 0 && !IsFolder()) {
        cfcb record(drive);
        if (LoadRecord(record) == 0) {
            if (!m_streams && record.GetStreamCount() > 1)
                FillStreamTable(record);
            if (record.Efs() != nullptr)
                encrypted = true;
            // The folder index keeps copies of the times and attributes
            // that go stale; the record's own are the file's.
            const sFAttribute* si = record.StandardInformation();
            if (si != nullptr && si->data.size() >= ntfs::kStdAttributes + 4) {
                const uint8_t* p = si->data.data();
                created.FromFileTime(le::Load64(p + ntfs::kStdCreated));
                modified.FromFileTime(le::Load64(p + ntfs::kStdModified));
                accessed.FromFileTime(le::Load64(p + ntfs::kStdAccessed));
                flags = (flags & ~0xFFFFu) | (le::Load32(p + ntfs::kStdAttributes) & 0xFFFF);
                encrypted = encrypted || (flags & kEncrypted) != 0;
            }
        }
    }
    if (encrypted) {
        // Encrypted data cannot be copied out as plain data.
        RecoverEncryptedFile(t, singleItem, job);
        return;
    }
    if (GetStreamCount() > 1)
        RecoverWithStreams(t, stream, singleItem, job);
    else
        RecoverFileData(t, singleItem, 0, job, kChunk);
}

void CKEntryNTFS::RecoverWithStreams(sRecoverTarget& target, int32_t stream, bool singleItem, sRecoveryJob& job)
{
    const bool nt = Platform().IsWindowsNT() != 0;
    if (target.drive == nullptr) {
        if (stream == -1 && nt && KeepsNamedStreams(target, target.root)) {
            RecoverStreamsToNamedStreams(target, -1, singleItem, job);
            return;
        }
        if (!(job.result & RecoverResult::Stopped))
            RecoverStreamsToFiles(target, stream, singleItem, job);
        return;
    }
    if (target.fileSystem == kNtfsCode && nt) {
        // Through the system's name of the kernel drive's volume.
        const CKString root = target.root;
        bool named = false;
        if (!target.volumeName.IsEmpty()) {
            target.root = target.volumeName + u"\\";
            named = true;
        } else {
            named = KeepsNamedStreams(target, root);
        }
        if (named)
            RecoverStreamsToNamedStreams(target, stream, singleItem, job);
        else
            RecoverStreamsToFiles(target, stream, singleItem, job);
        target.root = root;
        return;
    }
    // Off the NT family a kernel NTFS target would take the streams through
    // this driver's own write path; the program does not start on Windows
    // 95/98/Me (it calls Unicode functions only NT has), so that way is not
    // built and the streams become files.
    RecoverStreamsToFiles(target, stream, singleItem, job);
}

void CKEntryNTFS::RecoverStreamsToFiles(sRecoverTarget& target, int32_t stream, bool singleItem, sRecoveryJob& job)
{
    const uint32_t count = GetStreamCount();
    if (stream >= 0) {
        if (stream > 0) {
            const CKString extension = target.extension;
            // A stream name from the disk is one name component, never a path.
            target.extension = extension + u"!..!" + SafeRecoveryName(GetStreamName(static_cast<uint32_t>(stream)));
            RecoverFileData(target, singleItem, static_cast<uint32_t>(stream), job, kChunk);
            target.extension = extension;
        } else {
            RecoverFileData(target, singleItem, 0, job, kChunk);
        }
        return;
    }
    RecoverFileData(target, singleItem, 0, job, kChunk);
    for (uint32_t k = 1; k < count && !(job.result & RecoverResult::Stopped); ++k) {
        const CKString stem = target.stem, extension = target.extension;
        target.extension = extension + u"!..!" + SafeRecoveryName(GetStreamName(k));
        RecoverFileData(target, singleItem, k, job, kChunk);
        target.stem = stem;
        target.extension = extension;
    }
}

void CKEntryNTFS::RecoverStreamsToNamedStreams(sRecoverTarget& target, int32_t stream, bool singleItem,
                                               sRecoveryJob& job)
{
    if (stream != -1) {
        RecoverStreamsToFiles(target, stream, singleItem, job);
        return;
    }
    RecoverFileData(target, singleItem, 0, job, kChunk);
    const CKString stem = target.stem, extension = target.extension;
    const CKString base = stem + extension + u":";
    const uint32_t count = GetStreamCount();
    for (uint32_t k = 1; k < count && !(job.result & RecoverResult::Stopped); ++k) {
        const CKString name = GetStreamName(k);
        if (name.IsEmpty())
            break;
        target.stem = base;
        target.extension = SafeRecoveryName(name);
        RecoverFileData(target, singleItem, k, job, kChunk);
    }
    target.stem = stem;
    target.extension = extension;
}
