// Open files of the path interface: the default stream read, written and
// resized through WriteStream (CKDriveNTFSStreamWrite.cpp), its sizes put
// into the file's names and the parents' keys, the volume label.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/CKDateTime.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsAttributeListWalk.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/write/NtfsOpenFile.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace ntfs;

namespace {

// Files with a record number below this one open for reading only; OpenFile turns the limit into
// the writable flag.
constexpr int64_t kFirstUserRecord = 24;

// Casts back the pointer that OpenFile released, with no check of its own, so each caller tests
// the handle for null first.
sNtfsOpenFile* Open(KDriveFileHandle h) { return static_cast<sNtfsOpenFile*>(h); }

} // namespace

// The default stream's sizes go into the record's $FILE_NAME values and
// the parents' keys of those names (only the default stream's: named
// streams never show there); the record first.
uint16_t CKDriveNTFS::WriteRecordAndNameSizes(int64_t record, uint8_t* image, int64_t allocated, int64_t size)
{
    const uint32_t data = FindAttributeByName(image, m_recordSize, kData, nullptr, 0);
    // A size of zero or more comes from a caller whose stream is not in this image, as
    // WriteHeldStream does for a value in an extension record. A negative size asks for both
    // numbers to be taken from the image.
    if (size >= 0) {
        // given by the caller
    } else if (data == 0) {
        return kGeneralFailure;
    } else if (image[data + kAttrNonResident] != 0) {
        allocated = static_cast<int64_t>(le::Load64(image + data + kAttrAllocatedSize));
        size = static_cast<int64_t>(le::Load64(image + data + kAttrDataSize));
    } else {
        size = le::Load32(image + data + kAttrValueLength);
        // A resident value counts as allocated in steps of 8 bytes: 13 bytes give 16, and 16 stay
        // 16.
        allocated = (size + 7) & ~static_cast<int64_t>(7);
    }
    struct sName {
        int64_t parent;
        std::u16string name;
    };
    // Gathered over all records first, since the parents' keys are only touched once the records
    // are written.
    std::vector<sName> names;
    // The sizes into every $FILE_NAME of a record image; whether it had one.
    auto takeNames = [&](uint8_t* img) {
        bool any = false;
        for (uint32_t at = FindAttributeOffset(img, m_recordSize, kFileName); at != 0;) {
            if (img[at + kAttrNonResident] == 0) {
                const uint32_t v = at + le::Load16(img + at + kAttrValueOffset);
                // The fixed part must fit before the name's length byte is read, and only then can
                // the whole name be checked at two bytes a character.
                if (v + kFnName <= m_recordSize && v + kFnName + 2u * img[v + kFnNameLength] <= m_recordSize) {
                    le::Store64(img + v + kFnAllocated, static_cast<uint64_t>(allocated));
                    le::Store64(img + v + kFnDataSize, static_cast<uint64_t>(size));
                    sName n;
                    n.parent = RecordOf(le::Load64(img + v + kFnParent));
                    for (uint32_t i = 0; i < img[v + kFnNameLength]; ++i)
                        n.name += static_cast<char16_t>(le::Load16(img + v + kFnName + 2 * i));
                    // A file may have several names, in one folder or in several; each is kept
                    // with its own parent so that each key can be found again.
                    names.push_back(n);
                    any = true;
                }
            }
            const uint32_t next = at + le::Load32(img + at + kAttrLength);
            at = next + 8 < m_recordSize ? FindAttributeOffset(img, m_recordSize, kFileName, next) : 0;
        }
        return any;
    };
    // The result does not matter here: the base record is written with or without a name, because
    // the image also carries the caller's other changes.
    takeNames(image);
    uint16_t e = WriteMftRecord(record, image);
    // Names an extension record holds (a full base record gives them away).
    const uint32_t listAt = FindAttributeOffset(image, m_recordSize, kAttributeList);
    std::vector<uint8_t> list;
    CKHandleNTFS listRuns(this, 0);
    if (e == 0 && listAt != 0 && ReadListValue(record, image, listAt, list, listRuns)) {
        // Each extension record is taken once, even if the list names several $FILE_NAME
        // attributes in it. The base record is left out because its names are done already.
        std::vector<int64_t> holders;
        AttributeListWalk walk(list.data(), list.size());
        while (walk.Next()) {
            const int64_t holder = walk.Record();
            if (walk.Type() == kFileName && holder != record &&
                std::find(holders.begin(), holders.end(), holder) == holders.end())
                holders.push_back(holder);
        }
        std::vector<uint8_t> other(m_recordSize);
        for (int64_t holder : holders) {
            // The list alone is not enough: a record whose base reference points elsewhere belongs
            // to another file and must not be changed.
            if (ReadFileRecord(holder, other.data(), true, nullptr, nullptr) != 0 ||
                RecordOf(le::Load64(other.data() + kRecBaseReference)) != record)
                continue;
            // A record without a usable name is not written. The first failed write ends the loop,
            // and its error also keeps the index keys below from being changed.
            if (takeNames(other.data()) && (e = WriteMftRecord(holder, other.data())) != 0)
                break;
        }
    }
    for (const sName& n : names)
        if (e == 0)
            e = UpdateIndexSizes(n.parent, n.name.data(), static_cast<uint32_t>(n.name.size()), record, allocated, size);
    return e;
}

// Finds the parent folder, looks the name up in its index and judges the entry by its key alone;
// the file's own record is not read here. A path that ResolvePath refuses, the root's included,
// fails with that code.
uint16_t CKDriveNTFS::OpenFile(const CKString& path, KDriveFileHandle& handle)
{
    handle = nullptr;
    int64_t parent = 0;
    uint16_t sequence = 0;
    std::u16string name;
    uint16_t e = ResolvePath(path, parent, sequence, name);
    if (e != 0)
        return e;
    uint64_t ref = 0;
    std::vector<uint8_t> key;
    // The key is asked for as well, because its flags tell a folder from a file.
    if ((e = LookupName(parent, name.data(), static_cast<uint32_t>(name.size()), ref, &key)) != 0)
        return e;
    if ((le::Load32(key.data() + kFnFlags) & kFileAttrFolderIndex) != 0)
        return kFileNotFound;
    std::unique_ptr<sNtfsOpenFile> f(new sNtfsOpenFile);
    f->record = RecordOf(ref);
    // Both conditions must hold: record 30 in folder 40 is writable, the same record in folder 11
    // is not, and record 5 is not writable in any folder.
    f->writable = f->record >= kFirstUserRecord && parent != 11;
    // The caller owns the open file from here on and gives it back through CloseFile.
    handle = f.release();
    return 0;
}

uint16_t CKDriveNTFS::GetFileTime(KDriveFileHandle handle, CKDateTime& time)
{
    if (handle == nullptr)
        return kInvalidHandle;
    std::vector<uint8_t> image(m_recordSize);
    uint16_t flags = 0, mask = 0;
    if (const uint16_t e = ReadFileRecord(Open(handle)->record, image.data(), true, &mask, &flags); e != 0)
        return e;
    const uint32_t si = FindAttributeOffset(image.data(), m_recordSize, kStandardInformation);
    if (si == 0 || image[si + kAttrNonResident] != 0)
        return kGeneralFailure;
    const uint32_t v = si + le::Load16(image.data() + si + kAttrValueOffset);
    // All 8 bytes of the time must lie inside the record before they are read.
    if (v + kStdModified + 8 > m_recordSize)
        return kGeneralFailure;
    time.FromFileTime(le::Load64(image.data() + v + kStdModified));
    return 0;
}

uint16_t CKDriveNTFS::SetFileSize(KDriveFileHandle handle, uint64_t size)
{
    if (handle == nullptr)
        return kInvalidHandle;
    if (!Open(handle)->writable)
        return kAccessDenied;
    // With the resize flag set, the offset argument is the new length and no bytes are passed. The
    // file position stays where it was, even beyond a shortened end.
    return WriteStream(Open(handle)->record, size, 0, nullptr, true);
}

uint16_t CKDriveNTFS::GetFileSize(KDriveFileHandle handle, uint64_t& size)
{
    if (handle == nullptr)
        return kInvalidHandle;
    CKHandleNTFS h(this, 0);
    // The stream is opened anew for the size, so the answer follows earlier writes through any
    // handle.
    if (!OpenAttribute(Open(handle)->record, kData, nullptr, 0, h, true))
        return kFileNotFound;
    size = static_cast<uint64_t>(h.GetDataSize());
    return 0;
}

uint16_t CKDriveNTFS::SetFilePointer(KDriveFileHandle handle, uint64_t position)
{
    if (handle == nullptr)
        return kInvalidHandle;
    // Taken without a look at the file's size; the next read or write has to deal with a position
    // past the end.
    Open(handle)->position = position;
    return 0;
}

uint16_t CKDriveNTFS::GetFilePointer(KDriveFileHandle handle, uint64_t& position)
{
    if (handle == nullptr)
        return kInvalidHandle;
    position = Open(handle)->position;
    return 0;
}

uint16_t CKDriveNTFS::ReadFile(KDriveFileHandle handle, uint32_t count, void* buffer)
{
    if (handle == nullptr)
        return kInvalidHandle;
    sNtfsOpenFile* f = Open(handle);
    CKHandleNTFS h(this, 0);
    if (!OpenAttribute(f->record, kData, nullptr, 0, h, true))
        return kFileNotFound;
    const uint16_t e = h.Read(f->position, count, buffer);
    f->position += count;
    return e;
}

uint16_t CKDriveNTFS::WriteFile(KDriveFileHandle handle, uint32_t count, const void* data)
{
    if (handle == nullptr)
        return kInvalidHandle;
    sNtfsOpenFile* f = Open(handle);
    if (!f->writable)
        return kAccessDenied;
    const uint16_t e = WriteStream(f->record, f->position, count, data, false);
    // The position moves only after a successful write, so a failed one can be repeated at the
    // same place.
    if (e == 0)
        f->position += count;
    return e;
}

uint16_t CKDriveNTFS::CloseFile(KDriveFileHandle handle)
{
    if (handle == nullptr)
        return kInvalidHandle;
    // The caller's copy of the handle is not cleared and must not be used again.
    delete Open(handle);
    return 0;
}

// Unlike OpenFile, this also takes folders and the root. Both outputs are reset first, so a
// failure leaves a null handle; on success the caller owns the handle.
uint16_t CKDriveNTFS::OpenReadHandle(const CKString& path, CKHandle*& handle, CKDateTime& created)
{
    handle = nullptr;
    created = CKDateTime();
    // Stays the root when ResolvePath answers kInvalidName, which is how a path with no last name
    // shows up here.
    int64_t record = kRootRecord;
    int64_t parent = 0;
    uint16_t sequence = 0;
    std::u16string name;
    const uint16_t e = ResolvePath(path, parent, sequence, name);
    if (e == 0) {
        uint64_t ref = 0;
        const uint16_t f = LookupName(parent, name.data(), static_cast<uint32_t>(name.size()), ref, nullptr);
        if (f != 0)
            return f == kFileNotFound ? kFileNotFound : f;
        record = RecordOf(ref);
    } else if (e != kInvalidName) { // the volume's root itself
        return e == 3 || e == 15 ? kFileNotFound : e;
    }
    std::vector<uint8_t> image(m_recordSize);
    uint16_t flags = 0, mask = 0;
    if (const uint16_t r = ReadFileRecord(record, image.data(), true, &mask, &flags); r != 0)
        return r;
    const uint32_t si = FindAttributeOffset(image.data(), m_recordSize, kStandardInformation);
    // A missing or non-resident attribute is no error: the creation time, the first 8 bytes of the
    // value, just stays at its default.
    if (si != 0 && image[si + kAttrNonResident] == 0) {
        const uint32_t v = si + le::Load16(image.data() + si + kAttrValueOffset);
        if (v + 8 <= m_recordSize)
            created.FromFileTime(le::Load64(image.data() + v));
    }
    std::unique_ptr<CKHandleNTFS> h(new CKHandleNTFS(this, 0));
    h->SetRecordNumber(record);
    // A folder (no default stream) reads as empty.
    if (!OpenAttribute(record, kData, nullptr, 0, *h, true))
        h->SetResidentData(0, nullptr);
    handle = h.release();
    return 0;
}

uint16_t CKDriveNTFS::WriteVolumeLabel(const CKString& label)
{
    // The label can only change while a write is open, that is with a depth above zero.
    if (m_writeDepth == 0)
        return kAccessDenied;
    if (m_mountMode == 2 || !IsStrict() || !m_mft || m_mft->GetRunCount() == 0)
        return kInvalidDrive;
    if (const uint16_t e = CheckBeforeWrite(); e != 0)
        return e;
    const uint32_t n = label.GetLength();
    // An empty label passes and leaves a value of zero bytes.
    if (n > 32)
        return kInvalidName;
    static const char16_t kBad[] = u"\"*+,./:;<=>?[\\]|";
    for (uint32_t i = 0; i < n; ++i) {
        const char16_t c = label[i];
        // Only the characters 0x20 to 0x7E get through, less those in the list above.
        if (c < 0x20 || c >= 0x7F)
            return kInvalidName;
        for (const char16_t* b = kBad; *b != 0; ++b)
            if (c == *b)
                return kInvalidName;
    }
    std::vector<uint8_t> image(m_recordSize);
    uint16_t flags = 0, mask = 0;
    if (const uint16_t e = ReadFileRecord(kVolumeRecord, image.data(), true, &mask, &flags); e != 0)
        return e;
    const uint32_t at = FindAttributeOffset(image.data(), m_recordSize, kVolumeName);
    if (at == 0 || image[at + kAttrNonResident] != 0)
        return kInvalidDrive;
    // Two bytes a character: a label of 4 needs 8. All of this happens in memory, so a record
    // without room leaves the label on the disk as it was.
    if (!ResizeResidentValue(image.data(), m_recordSize, at, 2 * n))
        return kDiskFull;
    const uint32_t v = at + le::Load16(image.data() + at + kAttrValueOffset);
    for (uint32_t i = 0; i < n; ++i)
        le::Store16(image.data() + v + 2 * i, label[i]);
    return WriteMftRecord(kVolumeRecord, image.data());
}
