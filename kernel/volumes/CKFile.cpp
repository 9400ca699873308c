// The kernel file object: path resolution, opening, creating and closing.
#include "kernel/volumes/CKFile.h"

#include "kernel/base/EntryFlags.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFileState.h"
#include "kernel/volumes/CKDrives.h"
#include "kernel/os/OsFiles.h"

namespace {

// Consulted only once ResolvePath has returned false, so paths that go to the system keep working
// while this is set.
bool g_kernelPathsDisabled = false;

} // namespace

// A null drive is accepted so that callers can pass the result of FindDriveOfPath straight in; the
// batch then does nothing.
CKFileWriteBatch::CKFileWriteBatch(CKDrive* drive) : m_drive(drive)
{
    if (m_drive)
        m_drive->BeginWrite();
}

// Runs on every way out of the scope, so a return from the middle of a call cannot leave the drive
// in write mode.
CKFileWriteBatch::~CKFileWriteBatch()
{
    if (m_drive)
        m_drive->EndWrite();
}

// Also null for an empty path and while there is no drive list, so one null check covers all three
// cases.
CKDrive* FindDriveOfPath(const CKString& path)
{
    const CKDrives* drives = GetKernelDrives();
    return drives && !path.IsEmpty() ? drives->FindByPath(path) : nullptr;
}

void CKFile::DisableKernelPaths(bool disable) { g_kernelPathsDisabled = disable; }

bool CKFile::KernelPathsDisabled() { return g_kernelPathsDisabled; }

// kernelForm matters on a false return too: callers go on to look up the drive with it. For
// example "c:\dir" gives "C:\dir" and true, while "1:\dir\f" on a drive with volume name V gives
// osForm V + "\dir\f" and true; without a volume name the result is false and kernelForm stays
// "1:\dir\f".
bool CKFile::ResolvePath(const CKString& path, CKString& kernelForm, CKString& osForm)
{
    kernelForm = u"";
    osForm = u"";
    // The test of copy[2] below needs three characters. A shorter path leaves both forms empty,
    // and FindDriveOfPath then finds no drive for it.
    if (path.GetLength() <= 2)
        return false;
    CKString copy(path);
    const char16_t first = copy[0];
    const bool lettered = copy[1] == u':' && copy[2] == u'\\';
    if (lettered && first >= u'a' && first <= u'z')
        copy.SetAt(0, static_cast<char16_t>(first - 32));
    kernelForm = copy;
    osForm = copy;
    // Decided by the shape of the path alone, before any drive is looked up: a lettered path goes
    // to the system even when a kernel drive covers it too.
    if ((lettered && copy[0] >= u'A' && copy[0] <= u'Z') || (copy[0] == u'\\' && copy[1] == u'\\'))
        return true;
    CKDrive* drive = FindDriveOfPath(copy);
    if (!drive)
        return false;
    const CKString volume = drive->GetGuidName();
    if (volume.IsEmpty())
        return false;
    const int32_t colon = copy.Find(u':');
    CKString rest(copy);
    // The count 0xFFFF stands for the whole remainder. For "1:\dir" the colon is at 1, so the text
    // from index 2, "\dir", follows the volume name.
    rest.Mid(static_cast<uint16_t>(colon + 1), 0xFFFF);
    osForm = volume + rest;
    return true;
}

CKFile::CKFile() : m_state(new State)
{
    m_state->time.SetNow();
}

CKFile::~CKFile()
{
    // The close error is lost here; a caller that must know whether its writes were completed has
    // to call Close itself.
    if (IsOpen())
        Close();
}

bool CKFile::IsOpen() const { return m_state->kind != State::kClosed; }

void* CKFile::GetHandle() const
{
    // The reader of a kernel file is owned by entryHandle and not kept in handle, hence the two
    // sources. A closed file gives null.
    return m_state->kind == State::kKernelRead ? static_cast<void*>(m_state->entryHandle.get()) : m_state->handle;
}

// Tries three ways in turn: the system's file, the drive's file interface for writing, the entry's
// data handle for reading. A file already open is closed first, even if the new open then fails.
// The state is filled in only after success, so a failed open leaves the object closed.
uint16_t CKFile::Open(const CKString& path, bool readOnly)
{
    if (IsOpen())
        Close();
    State& s = *m_state;
    CKString kernelForm, osForm;
    if (ResolvePath(path, kernelForm, osForm)) {
        OsHandle handle = nullptr;
        if (const uint16_t error = OsOpenFile(osForm, readOnly, handle))
            return error;
        s.handle = handle;
        s.kind = State::kOs;
        if (!readOnly) {
            // The system's file lies on a volume the kernel mounts too: the
            // kernel must know that volume is being changed.
            s.batchDrive = FindDriveOfPath(kernelForm);
            // Begun only after the system's open has succeeded, so the error return above has
            // nothing to undo. Close makes the matching EndWrite through batchDrive.
            if (s.batchDrive)
                s.batchDrive->BeginWrite();
        }
        return 0;
    }
    if (g_kernelPathsDisabled)
        return kFileNotFound;
    if (!readOnly) {
        CKDrive* drive = FindDriveOfPath(kernelForm);
        if (!drive)
            return kInvalidDrive;
        // Here write mode comes before the open, so the failure branch must end it again.
        drive->BeginWrite();
        KDriveFileHandle handle = nullptr;
        const uint16_t error = drive->OpenFile(kernelForm, handle);
        if (error || !handle) {
            drive->EndWrite();
            // A drive that reports success but hands out no handle counts as file not found.
            return error ? error : kFileNotFound;
        }
        s.handle = handle;
        s.kind = State::kKernelWrite;
        s.fileInterface = drive;
        // From here on Close owes the drive its EndWrite.
        s.batchDrive = drive;
        return 0;
    }
    // The disk as it is now where the driver can tell it: the listing was
    // made at the last scan and misses whatever was written since.
    CKDrive* drive = FindDriveOfPath(kernelForm);
    CKHandle* handle = nullptr;
    CKDateTime created;
    // Without an owning drive the listing is still asked, so an unknown drive ends in
    // kFileNotFound here, not in kInvalidDrive as when writing.
    const uint16_t error = drive ? drive->OpenReadHandle(kernelForm, handle, created) : CKDrive::kListingServesReads;
    if (error == CKDrive::kListingServesReads) {
        const CKDrives* drives = GetKernelDrives();
        CKEntry* entry = drives ? drives->FindEntry(kernelForm, false) : nullptr;
        handle = entry ? entry->OpenHandle(0) : nullptr;
        if (entry)
            created = entry->created;
    } else if (error != 0) {
        // A handle may have been set despite the error, and it belongs to this function until
        // entryHandle takes it.
        delete handle;
        return error;
    }
    if (!handle)
        return kFileNotFound;
    s.entryHandle.reset(handle);
    s.kind = State::kKernelRead;
    s.time = created;
    s.position = 0;
    return 0;
}

uint16_t CKFile::CreateEx(const CKString& path, int64_t size, uint32_t attributes, const CKDateTime& created,
                          const CKDateTime& accessed, const CKDateTime& modified)
{
    if (IsOpen())
        Close();
    // A negative size means "not given" and creates an empty file; the sign is looked at again
    // below to decide about the times.
    const uint64_t initial = size < 0 ? 0 : static_cast<uint64_t>(size);
    CKString kernelForm, osForm;
    if (ResolvePath(path, kernelForm, osForm)) {
        // The handle the file was made with is the one written through: no
        // second open of the new name. A kernel drive the path lies on stays
        // in write mode until Close, as for Open.
        State& s = *m_state;
        CKDrive* drive = FindDriveOfPath(kernelForm);
        if (drive)
            drive->BeginWrite();
        OsHandle handle = nullptr;
        if (const uint16_t error = OsCreateOpenFile(osForm, initial, handle)) {
            // Write mode was begun before the create, so a failure has to balance it here.
            if (drive)
                drive->EndWrite();
            return error;
        }
        s.handle = handle;
        s.kind = State::kOs;
        s.batchDrive = drive;
        // Close applies these values while closing the handle; with no size given nothing is
        // stored and Close is a plain one.
        if (size >= 0) {
            std::unique_ptr<State::PendingClose> pending(new State::PendingClose);
            pending->path = osForm;
            pending->attributes = attributes;
            pending->created = created;
            pending->accessed = accessed;
            pending->modified = modified;
            s.pending = std::move(pending);
        }
        return 0;
    }
    CKDrive* drive = g_kernelPathsDisabled ? nullptr : FindDriveOfPath(kernelForm);
    if (!drive)
        return kInvalidDrive;
    uint16_t error = 0;
    {
        // The inner scope ends this batch before Open starts write mode of its own and holds it
        // until Close.
        CKFileWriteBatch batch(drive);
        // The folder bit is cleared so that this call can only make a file; CreateFolder sets the
        // same bit to make a folder.
        error = drive->CreateFile(kernelForm, initial, attributes & ~EntryFlag::Folder, created, accessed, modified);
    }
    if (error)
        return error;
    return Open(kernelForm, false);
}

uint16_t CKFile::Create(const CKString& path)
{
    CKDateTime now;
    now.SetNow();
    // Size -1 means an OS file never uses these times; a kernel drive receives them when the file
    // is created.
    return CreateEx(path, -1, 0, now, now, now);
}

// The first error is kept while the teardown runs to its end, so the object can be opened again
// whatever the close returned.
uint16_t CKFile::Close()
{
    State& s = *m_state;
    if (s.kind == State::kClosed)
        return kInvalidHandle;
    uint16_t error = 0;
    if (s.kind == State::kOs) {
        if (s.pending) {
            const State::PendingClose& p = *s.pending;
            error = OsCloseFileSetTimes(s.handle, p.path, p.attributes, p.created, p.accessed, p.modified);
        } else {
            error = OsCloseFile(s.handle);
        }
    } else if (s.kind == State::kKernelWrite) {
        error = s.fileInterface->CloseFile(s.handle);
    }
    s.entryHandle.reset();
    s.pending.reset();
    // Comes after the handle is closed, so the drive is still in write mode while CloseFile runs.
    if (s.batchDrive)
        s.batchDrive->EndWrite();
    s.handle = nullptr;
    s.kind = State::kClosed;
    s.batchDrive = nullptr;
    s.fileInterface = nullptr;
    s.position = 0;
    return error;
}

// ---- free functions ----------------------------------------------------------

namespace {

// The drive that owns a kernel path, unless kernel paths are disabled.
CKDrive* KernelDrive(const CKString& kernelForm)
{
    return CKFile::KernelPathsDisabled() ? nullptr : FindDriveOfPath(kernelForm);
}

// With kernel paths disabled, or without an owning drive, a kernel path simply does not exist.
bool PathExists(const CKString& path, bool folder)
{
    CKString kernelForm, osForm;
    if (CKFile::ResolvePath(path, kernelForm, osForm))
        return OsPathExists(osForm, folder);
    CKDrive* drive = KernelDrive(kernelForm);
    return drive && drive->FileExists(kernelForm, folder);
}

// One change of the file system at a path: the system's call for an OS
// path, the owning drive's for a kernel path; either way a kernel drive the
// path names stays in write mode for the call.
template <class OsCall, class DriveCall>
uint16_t ChangePath(const CKString& path, OsCall osCall, DriveCall driveCall)
{
    CKString kernelForm, osForm;
    if (CKFile::ResolvePath(path, kernelForm, osForm)) {
        // The batch outlives the call in the return statement, so the drive leaves write mode only
        // after osCall has finished.
        CKFileWriteBatch batch(FindDriveOfPath(kernelForm));
        return osCall(osForm);
    }
    // Disabled paths answer kAccessDenied here, unlike Open (kFileNotFound) and CreateEx
    // (kInvalidDrive).
    if (CKFile::KernelPathsDisabled())
        return kAccessDenied;
    CKDrive* drive = FindDriveOfPath(kernelForm);
    if (!drive)
        return kInvalidDrive;
    CKFileWriteBatch batch(drive);
    return driveCall(drive, kernelForm);
}

} // namespace

bool FileExists(const CKString& path) { return PathExists(path, false); }

bool FolderExists(const CKString& path) { return PathExists(path, true); }

bool NameTaken(const CKString& path)
{
    CKString kernelForm, osForm;
    if (CKFile::ResolvePath(path, kernelForm, osForm))
        return OsNameTaken(osForm);
    CKDrive* drive = KernelDrive(kernelForm);
    // A drive is asked about one kind of item at a time, so a free name costs two lookups.
    return drive && (drive->FileExists(kernelForm, false) || drive->FileExists(kernelForm, true));
}

uint16_t RemoveFile(const CKString& path)
{
    return ChangePath(
        path, [](const CKString& osForm) { return OsDeleteFile(osForm); },
        [](CKDrive* drive, const CKString& kernelForm) { return drive->DeleteFile(kernelForm, false); });
}

uint16_t CreateFolder(const CKString& path, uint32_t attributes, const CKDateTime& created,
                      const CKDateTime& accessed, const CKDateTime& modified)
{
    // The lambdas capture by reference, which holds because ChangePath calls them before it
    // returns.
    return ChangePath(
        path, [&](const CKString& osForm) { return OsCreateFolder(osForm, created, accessed, modified); },
        [&](CKDrive* drive, const CKString& kernelForm) {
            // A kernel folder is made by the same CreateFile as a file, with size 0 and the folder
            // bit added.
            return drive->CreateFile(kernelForm, 0, attributes | EntryFlag::Folder, created, accessed, modified);
        });
}
