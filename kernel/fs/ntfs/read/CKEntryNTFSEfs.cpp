// Encrypted NTFS files recovered as their raw encrypted stream: nothing is
// decrypted; the backup file holds what the system's raw EFS import takes.
#include "kernel/fs/ntfs/CKEntryNTFS.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/SizeText.h"
#include "kernel/fs/ntfs/CKDriveNTFS.h"
#include "kernel/fs/ntfs/CKHandleNTFS.h"
#include "kernel/fs/ntfs/read/EfsRawStream.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/cfcb.h"
#include "kernel/os/EfsApi.h"
#include "kernel/os/OsFiles.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/RecoveryPrompts.h"
#include "kernel/volumes/CKFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The answers offered when an operation cannot be retried. A single item gets only Abort, as there
// is no next file to go on to; with several, Ignore and IgnoreAll are offered too.
constexpr uint8_t kAbortOr = ErrorAnswer::Abort;
constexpr uint8_t kAbortIgnore = ErrorAnswer::Abort | ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll;

using recoveryprompt::Ask;
using recoveryprompt::Text;

// One $DATA attribute as the raw stream takes it.
struct sRawStream {
    const sFAttribute* attribute = nullptr;
    uint64_t dataSize = 0;
};

// Whether an attribute's stated size lies within what it has on the disk:
// a crafted size far past the allocation would be written as zeros.
bool SizeFits(const sFAttribute& a, uint64_t& size)
{
    // Resident data sits in the record itself, so its size is what is actually there.
    if (a.IsResident()) {
        size = a.data.size();
        return true;
    }
    if (!a.handle)
        return false;
    // The sizes as the record states them (the reader may have trimmed its
    // own copy).
    const uint64_t allocated = le::Load64(a.header + ntfs::kAttrAllocatedSize);
    const uint64_t data = le::Load64(a.header + ntfs::kAttrDataSize);
    // The upper limit on allocated, which data cannot exceed, keeps the cast to a signed value
    // exact. The comparison with the handle's size refuses an attribute whose reader works with
    // another size than the record states. On false, size is left unset.
    if (data > allocated || allocated > static_cast<uint64_t>(INT64_MAX) ||
        static_cast<int64_t>(data) != a.handle->GetDataSize())
        return false;
    size = data;
    return true;
}

// count bytes of the attribute's data from sector first on into buffer
// (zeros past what it holds); 0, or the read error.
uint16_t ReadData(const sFAttribute& a, uint64_t first, uint32_t count, uint32_t sectorSize, uint8_t* buffer)
{
    // Cleared first, so that short resident data or runs that end early leave zeros and not old
    // buffer contents.
    std::memset(buffer, 0, count);
    if (a.IsResident()) {
        // With 700 resident bytes and 512-byte sectors, sector 1 starts at 512 and 188 bytes are
        // copied; sector 2 starts past the end and stays zero.
        const uint64_t from = first * sectorSize;
        if (from < a.data.size())
            std::memcpy(buffer, a.data.data() + from,
                        static_cast<size_t>(std::min<uint64_t>(count, a.data.size() - from)));
        return 0;
    }
    bool hole = false;
    // count has to be a multiple of the sector size, because the division drops a remainder. The
    // callers round up before they call.
    const uint16_t e = a.handle->ReadSectors(static_cast<int64_t>(first), count / sectorSize, hole, buffer);
    // The runs ending early leaves zeros, as the size was checked against
    // the allocation.
    return e == kEndOfFile ? 0 : e;
}

constexpr uint8_t kNtfsCode = 16;
// The system's volume flag for file systems that support EFS encryption.
constexpr uint32_t kSupportsEncryption = 0x20000;
constexpr ULONG kCreateForImport = 1;

// What the import's callback reads from.
struct sEfsReadContext {
    // Borrowed from RestoreEncryptedFile, which keeps the file open until the import has returned
    // and closes it then.
    CKFile* raw = nullptr;
    CKString path;
    // Bytes handed over so far. It is also the position to seek back to before a failed read is
    // tried again.
    uint64_t offset = 0;
    uint64_t size = 0;
    bool singleItem = false;
    // Starts as the job's choice and is copied back to the job after the import, so an IgnoreAll
    // given in the callback holds for later files.
    bool skipReadErrors = false;
    uint8_t outcome = 0; // RecoverResult bits
};

// Free name by the recovery's counter on the stem (the stem is kept).
CKString FreeName(const CKString& folder, const CKString& stem, const CKString& extension)
{
    const CKString first = folder + stem + extension;
    if (!FileExists(first) && !FolderExists(first))
        return first;
    for (uint32_t counter = 100001; counter <= 199999; ++counter) {
        CKString number(u"%d");
        number.FormatDec(counter);
        // Drops the leading 1, which is there only to keep the zeros: 100001 becomes "00001", and
        // the name reads stem(00001) plus the extension.
        number.Mid(1, 0xFFFF);
        const CKString candidate = folder + stem + u"(" + number + u")" + extension;
        if (!FileExists(candidate) && !FolderExists(candidate))
            return candidate;
    }
    return first;
}

// A name beside prefix: prefix(HEX).EFS with the current time's FILETIME
// value, counted up while taken.
CKString TimeStampedName(const CKString& prefix)
{
    CKDateTime now;
    now.SetNow();
    uint64_t stamp = now.ToFileTime();
    CKString path;
    // Each try raises the stamp by one FILETIME unit of 100 ns, so files made within the same
    // clock tick still get different names.
    for (uint32_t tries = 0; tries < 100000; ++tries, ++stamp) {
        CKString hex(u"%x");
        hex.FormatHex(stamp, 8);
        path = prefix + u"(" + hex + u").EFS";
        if (!FileExists(path) && !FolderExists(path))
            break;
    }
    return path;
}

// The system calls this again and again for the next piece of the raw stream. On entry length is
// the room in data, on return the bytes put there; 0 bytes with a result of 0 mean the end, and a
// nonzero result makes the import fail.
DWORD WINAPI EfsImportCallback(uint8_t* data, void* context, ULONG* length)
{
    // Nothing may unwind into the system's import.
    try {
        sEfsReadContext& c = *static_cast<sEfsReadContext*>(context);
        // Never more than is left: with a size of 1000, an offset of 600 and room for 4096, want
        // is 400. At the end it is 0, which skips the read and reports the end of the data.
        const uint32_t want = static_cast<uint32_t>(
            std::min<uint64_t>(*length, c.size > c.offset ? c.size - c.offset : 0));
        // Goes round again only for Retry; every other way out returns.
        for (;;) {
            const uint16_t e = want ? c.raw->Read(data, want) : 0;
            if (e == 0) {
                c.offset += want;
                *length = want;
                return 0;
            }
            *length = 0;
            if (!c.skipReadErrors) {
                CKString text(GetNtfsMessage(NtfsMsg::ReadingError));
                text.FormatStr(c.path);
                text.FormatHex(e, 8);
                text.FormatHex(c.offset, 8);
                const uint8_t buttons = c.singleItem ? ErrorAnswer::Abort | ErrorAnswer::Retry
                                                     : ErrorAnswer::Abort | ErrorAnswer::Retry | ErrorAnswer::Ignore |
                                                           ErrorAnswer::IgnoreAll;
                const uint8_t answer = Ask(ErrorClass::FileRead, text, buttons);
                // The failed read may have moved the file position, so a retry counts only if the
                // seek back to offset works. If the seek fails, the import ends as incomplete, but
                // without the Stopped bit.
                if (answer == ErrorAnswer::Retry && c.raw->Seek(c.offset) == 0)
                    continue;
                if (answer == ErrorAnswer::IgnoreAll)
                    c.skipReadErrors = true;
                else if (answer != ErrorAnswer::Retry)
                    c.outcome |= RecoverResult::Stopped;
            }
            // Ignoring the error does not carry the import past it. The file counts as incomplete
            // and the error is returned, so the import as a whole fails.
            c.outcome |= RecoverResult::DataIncomplete;
            return e;
        }
    } catch (...) {
        *length = 0;
        return 8; // not enough memory
    }
}

} // namespace

// Picks one of two ways: import through the system's EFS functions, which gives a normal encrypted
// file on the target, or a raw .EFS backup file. The import needs an NTFS target drive, loaded
// functions and a volume that supports encryption; if one of these is missing, the backup file is
// written.
void CKEntryNTFS::RecoverEncryptedFile(sRecoverTarget& target, bool singleItem, sRecoveryJob& job)
{
    if (target.fileSystem == kNtfsCode && target.drive != nullptr) {
        if (!EfsApi().loaded && !LoadEfsBackupApi())
            GetKernelProgress().Message(MessageClass::MissingService, CKString(GetNtfsMessage(NtfsMsg::NoEfsApi)));
        if (EfsApi().loaded) {
            // A volume name longer than 11 characters settles the choice without asking the volume
            // for its flags.
            bool restore = target.volumeName.GetLength() > 11;
            if (!restore) {
                CKString name;
                uint32_t bits = 0;
                restore = QueryVolumeFlags(target.root, name, bits) && name.StartsWithNoCase(u"NTFS") &&
                          (bits & kSupportsEncryption) != 0;
                if (restore)
                    target.volumeFlags = bits;
            }
            if (restore) {
                // Once the import way is chosen, its failure is final: it does not fall back to
                // SaveEfsBackupFile.
                RestoreEncryptedFile(target, singleItem, job);
                return;
            }
        }
    }
    SaveEfsBackupFile(target, singleItem, job);
}

// Builds the raw stream in a temporary file beside the target, then has the system import that
// file under the final name. Returns 1 only when the import succeeded; what went wrong on the way
// is added to job.result.
int CKEntryNTFS::RestoreEncryptedFile(sRecoverTarget& target, bool singleItem, sRecoveryJob& job)
{
    const sEfsApi& api = EfsApi();
    if (!api.OpenEncryptedFileRawW || !api.WriteEncryptedFileRaw || !api.CloseEncryptedFileRaw)
        return 0;
    const uint8_t oneOr = singleItem ? kAbortOr : kAbortIgnore;
    CKString folder = target.root + target.folder;
    const CKString driveName = target.drive ? target.drive->GetName() : CKString();
    // For a drive whose name starts with a digit, the first two characters of the path are
    // replaced by the volume name, provided that name has more than 5 characters.
    if (target.drive && driveName.GetLength() >= 2 && driveName[0] >= u'0' && driveName[0] <= u'9' &&
        target.volumeName.GetLength() > 5) {
        CKString rest(folder);
        rest.Mid(2, 0xFFFF);
        folder = target.volumeName + rest;
    }
    const CKString rawPath = TimeStampedName(folder);
    // A copy with an empty result, because job.result may already carry bits from earlier files
    // and could not show whether this build went well.
    sRecoveryJob own = job;
    own.result = 0;
    if (BuildEfsRawStream(rawPath, singleItem, own).IsEmpty() || own.result != 0) {
        // Besides the result, the skip choices go back to the job, so an IgnoreAll given during
        // the build is not asked for again.
        job.result |= own.result;
        job.done = own.done;
        job.skipReadErrors = own.skipReadErrors;
        job.skipFileErrors = own.skipFileErrors;
        job.skipWriteErrors = own.skipWriteErrors;
        return 0;
    }
    // The skip choices need no copying here: each place in the build that sets one also sets a
    // result bit, and that case has already returned.
    job.done = own.done;
    const CKString path = FreeName(folder, target.stem, target.extension);
    const CKString first = folder + target.stem + target.extension;
    Events* sink = GetKernelEvents();
    // Told only for a single item, and only when FreeName had to move away from the wanted name.
    if (singleItem && sink && !path.IsEqual(first.c_str())) {
        CKString text(GetKernelMessage(KernelMsg::RecoveryRenamed));
        text.FormatStr(first);
        text.FormatStr(path);
        sink->SetTaskText(text);
    }
    CKFile raw;
    const uint16_t opened = raw.Open(rawPath, true);
    uint64_t rawSize = 0;
    if (opened != 0 || raw.GetSize(rawSize) != 0) {
        if (!job.skipReadErrors) {
            // When the open worked but the size could not be read, there is no open error to show,
            // so a general one stands in.
            const uint16_t error = opened ? opened : kGeneralFailure;
            const uint8_t answer =
                Ask(ErrorClass::FileRead, Text(KernelMsg::ReadFileError, GetErrorText(error), rawPath), oneOr);
            if (answer == ErrorAnswer::Abort)
                job.result |= RecoverResult::Stopped;
            if (answer == ErrorAnswer::IgnoreAll)
                job.skipReadErrors = true;
        }
        job.result |= RecoverResult::DataIncomplete;
        return 0;
    }
    void* context = nullptr;
    // Any nonzero code is a failure. Up to here the target file has not been touched, so there is
    // nothing to remove.
    if (api.OpenEncryptedFileRawW(AsWide(path.c_str()), kCreateForImport, &context) != 0) {
        if (!job.skipFileErrors) {
            const uint8_t answer = Ask(ErrorClass::FileWrite, Text(KernelMsg::FileCreateError, path), oneOr);
            if (answer == ErrorAnswer::Abort)
                job.result |= RecoverResult::Stopped;
            if (answer == ErrorAnswer::IgnoreAll)
                job.skipFileErrors = true;
        }
        job.result |= RecoverResult::FileNotCreated;
        // Closed before the move, since an open file may refuse to be renamed.
        raw.Close();
        // The raw stream stays, under the name a backup file would have.
        OsMoveFile(rawPath, TimeStampedName(target.Path()));
        return 0;
    }
    sEfsReadContext c;
    c.raw = &raw;
    c.path = rawPath;
    c.size = rawSize;
    c.singleItem = singleItem;
    c.skipReadErrors = job.skipReadErrors;
    c.outcome = 0;
    // Runs to the end before it returns and pulls the data through EfsImportCallback meanwhile, so
    // c and raw can live on the stack.
    const DWORD code = api.WriteEncryptedFileRaw(EfsImportCallback, &c, context);
    // The context is closed whether or not the import worked. It comes before the removal of path
    // further down, as the system holds the target file open until then; raw is likewise closed
    // before its file is removed.
    api.CloseEncryptedFileRaw(context);
    raw.Close();
    RemoveFile(rawPath);
    // What the callback met goes into the job: an Abort there stops it.
    job.result |= c.outcome;
    job.skipReadErrors = c.skipReadErrors;
    // An error returned by the callback also arrives here, not only a failed write on the target.
    if (code != 0) {
        if (!job.skipWriteErrors) {
            CKString text(GetNtfsMessage(NtfsMsg::ImportError));
            text.FormatStr(path);
            text.FormatHex(code, 8);
            const uint8_t answer = Ask(ErrorClass::FileWrite, text, oneOr);
            if (answer == ErrorAnswer::Abort)
                job.result |= RecoverResult::Stopped;
            if (answer == ErrorAnswer::IgnoreAll)
                job.skipWriteErrors = true;
        }
        // Set whatever the answer was. The half-imported target is removed, so no broken file
        // stays behind under the final name.
        job.result |= RecoverResult::WriteFailed;
        RemoveFile(path);
        return 0;
    }
    // Only the times: the attributes are those the import gave the file.
    OsHandle handle;
    // Setting the times is an extra: if the file cannot be opened for it, the recovery still
    // counts as done.
    if (OsOpenFile(path, false, handle) == 0)
        OsCloseFileSetTimesOnly(handle, created, accessed, modified);
    return 1;
}

// The backup lies where the recovered file would have been, with (HEX).EFS added to its full name.
// The result is the path written, or empty on failure.
CKString CKEntryNTFS::SaveEfsBackupFile(sRecoverTarget& target, bool singleItem, sRecoveryJob& job)
{
    return BuildEfsRawStream(TimeStampedName(target.Path()), singleItem, job);
}

// Writes the head, the $EFS attribute and then each data stream, cut into segments. Returns path
// on success and an empty string otherwise; each empty return has set at least one bit in
// job.result first. All sizes are checked and added up before the file is created, so a bad record
// leaves nothing on the target.
CKString CKEntryNTFS::BuildEfsRawStream(const CKString& path, bool singleItem, sRecoveryJob& job)
{
    CKDriveNTFS* drive = static_cast<CKDriveNTFS*>(GetDrive());
    const uint8_t oneOr = singleItem ? kAbortOr : kAbortIgnore;
    // Marks the file incomplete in every case; the answer only decides whether the whole job stops
    // or later read errors go unasked. It does not end the build, so each caller has to return
    // after it.
    auto readFailed = [&](uint16_t error) {
        if (job.skipReadErrors) {
            job.result |= RecoverResult::DataIncomplete;
            return;
        }
        const uint8_t answer = Ask(ErrorClass::FileRead, Text(KernelMsg::ReadFileError, GetErrorText(error), GetPath()),
                                   oneOr);
        if (answer == ErrorAnswer::Abort)
            job.result |= RecoverResult::Stopped;
        if (answer == ErrorAnswer::IgnoreAll)
            job.skipReadErrors = true;
        job.result |= RecoverResult::DataIncomplete;
    };
    if (drive == nullptr || m_record < 0) {
        readFailed(kInvalidData);
        return CKString();
    }
    cfcb record(drive);
    const uint16_t loaded = LoadRecord(record);
    if (loaded != 0) {
        readFailed(loaded);
        return CKString();
    }
    const uint32_t sectorSize = drive->GetBytesPerSector();
    const sFAttribute* efs = record.Efs();
    uint64_t efsSize = 0;
    std::vector<sRawStream> streams;
    // The smaller count wins, so no stream is asked for that either the record or this entry does
    // not have.
    const uint32_t count = std::min<uint32_t>(record.GetStreamCount(), GetStreamCount());
    // A record whose attribute sizes had to be mended (a data size past
    // the allocation, say) cannot give the stream as the disk holds it.
    bool valid = (record.GetCheckFlags() & ntfs::kCheckAttribute) == 0 && efs != nullptr &&
                 SizeFits(*efs, efsSize) && efsSize >= 1 && efsSize <= 65535 && count > 0 && sectorSize >= 512 &&
                 sectorSize <= efsraw::kSegmentData && efsraw::kSegmentData % sectorSize == 0;
    // The exact length of the file to come. AddStreamBytes adds each stream's share below, and the
    // sum must stay within the signed 64-bit size that CreateEx takes.
    uint64_t total = efsraw::kHeadBytes + efsSize;
    for (uint32_t i = 0; valid && i < count; ++i) {
        sRawStream s;
        s.attribute = record.GetDataStream(i);
        valid = s.attribute != nullptr && SizeFits(*s.attribute, s.dataSize) &&
                efsraw::AddStreamBytes(total, s.attribute->name.GetLength(), s.dataSize, sectorSize) &&
                total <= static_cast<uint64_t>(INT64_MAX);
        streams.push_back(s);
    }
    if (!valid) {
        readFailed(kInvalidData);
        return CKString();
    }

    CKFile out;
    CKDateTime now;
    now.SetNow();
    // Creating the file can be tried again, for instance after space was freed, so Retry is
    // offered here, unlike in oneOr.
    const uint8_t createButtons =
        singleItem ? ErrorAnswer::Abort | ErrorAnswer::Retry
                   : ErrorAnswer::Abort | ErrorAnswer::Retry | ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll;
    for (;;) {
        // The full size is passed at creation, so a lack of space can show up before any data is
        // read.
        const uint16_t error = out.CreateEx(path, static_cast<int64_t>(total), 0, now, now, now);
        if (error == 0)
            break;
        const CKString text = Text(error == kDiskFull ? KernelMsg::NoFreeSpace : KernelMsg::FileCreateError, path);
        // With errors already set to be skipped, the failure goes to the progress messages and no
        // question is asked.
        if (job.skipFileErrors) {
            GetKernelProgress().Message(MessageClass::SkippedFailure, text);
            job.result |= RecoverResult::FileNotCreated;
            return CKString();
        }
        const uint8_t answer = Ask(ErrorClass::FileWrite, text, createButtons);
        if (answer == ErrorAnswer::Retry)
            continue;
        if (answer == ErrorAnswer::Abort)
            job.result |= RecoverResult::Stopped;
        if (answer == ErrorAnswer::IgnoreAll)
            job.skipFileErrors = true;
        job.result |= RecoverResult::FileNotCreated;
        return CKString();
    }
    // Whatever ends the build early takes the partial raw file away.
    auto fail = [&]() {
        // Closed before it is removed, as an open file may refuse deletion. The empty string it
        // returns is the failure result of the whole build.
        out.Close();
        RemoveFile(path);
        return CKString();
    };
    // Only reports and sets the bits; the partial file is still there afterwards and is the
    // caller's to remove.
    auto writeFailed = [&](uint16_t error) {
        const CKString text = Text(KernelMsg::WriteFileError, GetErrorText(error), path);
        if (job.skipWriteErrors) {
            GetKernelProgress().Message(MessageClass::SkippedFailure, text);
        } else {
            const uint8_t answer = Ask(ErrorClass::FileWrite, text, oneOr);
            if (answer == ErrorAnswer::Abort)
                job.result |= RecoverResult::Stopped;
            if (answer == ErrorAnswer::IgnoreAll)
                job.skipWriteErrors = true;
        }
        job.result |= RecoverResult::WriteFailed;
    };
    // Reports its own error, so after a false the caller has nothing left to do but return fail().
    auto write = [&](const void* data, uint32_t n) {
        const uint16_t error = out.Write(data, n);
        if (error == 0)
            return true;
        writeFailed(error);
        return false;
    };

    std::unique_ptr<uint8_t[]> buffer(new uint8_t[efsraw::kSegmentData]);
    uint8_t head[efsraw::kHeadBytes];
    efsraw::FillHead(head, static_cast<uint32_t>(efsSize));
    if (!write(head, sizeof(head)))
        return fail();
    // Reads go by whole sectors, so the size is rounded up: 700 bytes with 512-byte sectors give
    // (699 / 512 + 1) * 512 = 1024. Only the 700 real bytes are written below.
    const uint32_t efsRead = static_cast<uint32_t>((efsSize - 1) / sectorSize + 1) * sectorSize;
    std::vector<uint8_t> efsData(efsRead);
    if (const uint16_t e = ReadData(*efs, 0, efsRead, sectorSize, efsData.data())) {
        readFailed(e);
        return fail();
    }
    if (!write(efsData.data(), static_cast<uint32_t>(efsSize)))
        return fail();

    CKProgress& progress = GetKernelProgress();
    for (uint32_t i = 0; i < streams.size(); ++i) {
        const sRawStream& s = streams[i];
        uint8_t header[efsraw::kStreamHeader + 2 * (255 + 7)];
        const uint32_t headerBytes = efsraw::FillStreamHeader(s.attribute->name, header, sizeof(header));
        // A header length of 0 means the name could not be put into a header, and the build ends
        // as for invalid data.
        if (headerBytes == 0) {
            readFailed(kInvalidData);
            return fail();
        }
        if (!write(header, headerBytes))
            return fail();
        // An empty stream is written as its header alone. Leaving here also protects the sector
        // count below, where 0 - 1 would wrap around.
        if (s.dataSize == 0)
            continue;
        const uint64_t padded = efsraw::PaddedSize(s.dataSize, sectorSize);
        // Sectors that hold data; a padding sector past them is zeros.
        const uint64_t dataSectors = (s.dataSize - 1) / sectorSize + 1;
        // One round per segment: at is the position in the padded stream, index the running number
        // that goes into the segment header.
        for (uint64_t at = 0, index = 0; at < padded; at += efsraw::kSegmentData, ++index) {
            // Full segments except for the last, which takes what is left of the padded size.
            const uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(efsraw::kSegmentData, padded - at));
            const uint64_t firstSector = at / sectorSize;
            // Reads only sectors that hold data. For 1000 bytes in 512-byte sectors, dataSectors
            // is 2: a segment padded to 4096 bytes reads 2 sectors, leaves the rest zero and gives
            // a dataBytes of 1000.
            const uint64_t readSectors =
                firstSector >= dataSectors ? 0 : std::min<uint64_t>(bytes / sectorSize, dataSectors - firstSector);
            // The buffer still holds the previous segment, whose bytes would otherwise end up in
            // the padding.
            std::memset(buffer.get(), 0, bytes);
            if (readSectors != 0) {
                if (const uint16_t e = ReadData(*s.attribute, firstSector,
                                                static_cast<uint32_t>(readSectors) * sectorSize, sectorSize,
                                                buffer.get())) {
                    readFailed(e);
                    return fail();
                }
            }
            // The real bytes in this segment, without padding; 0 for a segment that lies wholly
            // past the data, where the subtraction would wrap.
            const uint32_t dataBytes =
                static_cast<uint32_t>(std::min<uint64_t>(bytes, at < s.dataSize ? s.dataSize - at : 0));
            uint8_t segment[efsraw::kSegmentHeader];
            efsraw::FillSegmentHeader(segment, bytes, index, dataBytes);
            if (!write(segment, sizeof(segment)) || !write(buffer.get(), bytes))
                return fail();
            // Progress counts the default stream, as the job's total does.
            if (i == 0)
                job.done += dataBytes;
            // A true result means the user cancelled. The partial file is useless for an import,
            // so it is removed.
            if (progress.Update(job.total, job.done, job.total, job.done,
                                Text(KernelMsg::Recovered, GetSizeText(job.done)))) {
                job.result |= RecoverResult::Stopped;
                return fail();
            }
        }
    }
    // Closing can still report a failed write, so the file counts as good only after this. fail()
    // is not used here because the file has already been closed.
    const uint16_t closed = out.Close();
    if (closed != 0) {
        writeFailed(closed);
        RemoveFile(path);
        return CKString();
    }
    return path;
}
