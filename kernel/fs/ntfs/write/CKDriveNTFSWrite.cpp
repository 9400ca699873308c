// The path interface of the NTFS volume: paths resolved through the $I30
// indexes from the root, files and folders created as new records put into
// their parent's index, and deleted again. System files and everything
// under $Extend are refused.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/CKDateTime.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsNames.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"
#include "kernel/fs/ntfs/cfcb.h"

#include <cstring>
#include <string>
#include <vector>

using namespace ntfs;

namespace {

// Records below this one belong to the volume itself; DeleteFile refuses them both as the file and
// as its extension records.
constexpr int64_t kFirstUserRecord = 24;
constexpr int64_t kExtendRecord = 11;

// The components after "NAME:\"; false without that start.
bool SplitComponents(const CKString& path, std::vector<std::u16string>& out)
{
    // "C:\a\b" has its backslash at 2 and gives "a" and "b". At least one character must stand
    // before the colon.
    out.clear();
    const int32_t slash = path.Find(u'\\');
    if (slash < 2 || path[static_cast<uint32_t>(slash) - 1] != u':')
        return false;
    uint32_t n = path.GetLength();
    // One closing backslash is dropped, so "C:\a\" gives just "a". The root "C:\" keeps its own
    // and ends with an empty list.
    if (n > static_cast<uint32_t>(slash) + 1 && path[n - 1] == u'\\')
        --n;
    std::u16string cur;
    for (uint32_t i = static_cast<uint32_t>(slash) + 1; i < n; ++i) {
        if (path[i] == u'\\') {
            // Two backslashes in a row put an empty component in the list; it is not skipped.
            out.push_back(cur);
            cur.clear();
        } else {
            cur += path[i];
        }
    }
    if (n > static_cast<uint32_t>(slash) + 1)
        out.push_back(cur);
    return true;
}

// A name NTFS and the Win32 layer both take.
bool IsValidName(const std::u16string& name)
{
    // 255 characters is also the limit of the one-byte length in the $FILE_NAME value.
    if (name.empty() || name.size() > 255 || name == u"." || name == u"..")
        return false;
    for (char16_t c : name)
        if (c < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'"' || c == u'<' || c == u'>' ||
            c == u'|' || c == u'?')
            return false;
    return true;
}

// A name that is its own DOS name: 8.3 without lower case.
bool IsStrictShortName(const std::u16string& name)
{
    // "Readme.txt" fails at its first small letter. Only a to z are tested here; the 8.3 form and
    // other characters are left to IsValidDosName.
    for (char16_t c : name)
        if (c >= u'a' && c <= u'z')
            return false;
    return IsValidDosName(CKString(name.c_str()));
}

// The record number fills the low 48 bits and the sequence number the top 16: record 40 with
// sequence 3 gives 0x0003000000000028.
uint64_t Reference(int64_t record, uint16_t sequence)
{
    return static_cast<uint64_t>(record) | (static_cast<uint64_t>(sequence) << 48);
}

// Lays out header, name and value, the value and the end each on a multiple of 8. For the folder
// root below, a 24-byte header and the 4 characters of "$I30" put the value at 32. The vector
// starts as zeros, so the padding and the fields not set stay 0.
std::vector<uint8_t> ResidentAttribute(uint32_t type, const char16_t* name, uint32_t nameLength,
                                       const std::vector<uint8_t>& value, uint8_t residentFlags)
{
    const uint32_t valueAt = (kAttrResidentHeader + 2 * nameLength + 7) & ~7u;
    const uint32_t length = (valueAt + static_cast<uint32_t>(value.size()) + 7) & ~7u;
    std::vector<uint8_t> a(length);
    le::Store32(a.data() + kAttrType, type);
    le::Store32(a.data() + kAttrLength, length);
    a[kAttrNameLength] = static_cast<uint8_t>(nameLength);
    le::Store16(a.data() + kAttrNameOffset, kAttrResidentHeader);
    for (uint32_t i = 0; i < nameLength; ++i)
        le::Store16(a.data() + kAttrResidentHeader + 2 * i, name[i]);
    le::Store32(a.data() + kAttrValueLength, static_cast<uint32_t>(value.size()));
    le::Store16(a.data() + kAttrValueOffset, static_cast<uint16_t>(valueAt));
    a[kAttrIndexed] = residentFlags;
    if (!value.empty())
        std::memcpy(a.data() + valueAt, value.data(), value.size());
    return a;
}

} // namespace

// Walks every component but the last and hands that one back unchecked: it may not exist and may
// not be a valid name, so callers test both. The root itself has no name in a parent and gives
// kInvalidName.
uint16_t CKDriveNTFS::ResolvePath(const CKString& path, int64_t& parent, uint16_t& parentSequence,
                                  std::u16string& name)
{
    std::vector<std::u16string> parts;
    if (!SplitComponents(path, parts) || !m_mft)
        return kInvalidDrive;
    if (parts.empty())
        return kInvalidName;
    parent = kRootRecord;
    // The NTFS root folder has the same sequence number as its record number, 5.
    parentSequence = kRootRecord;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        uint64_t ref = 0;
        std::vector<uint8_t> key;
        const uint16_t e = LookupName(parent, parts[i].data(), static_cast<uint32_t>(parts[i].size()), ref, &key);
        // A missing folder on the way is a bad path; a missing last component is for the caller to
        // find out.
        if (e == kFileNotFound)
            return kPathNotFound;
        if (e != 0)
            return e;
        // The flag comes from the copy in the index key, so the record need not be loaded. A file
        // in the middle of a path counts as a missing path.
        if ((le::Load32(key.data() + kFnFlags) & kFileAttrFolderIndex) == 0)
            return kPathNotFound;
        parent = RecordOf(ref);
        parentSequence = static_cast<uint16_t>(ref >> 48);
    }
    name = parts.back();
    return 0;
}

// Any error on the way, a failed read included, gives false. A file found when a folder was asked
// for gives false too.
bool CKDriveNTFS::FileExists(const CKString& path, bool folder)
{
    int64_t parent = 0;
    uint16_t sequence = 0;
    std::u16string name;
    if (ResolvePath(path, parent, sequence, name) != 0 || !IsValidName(name))
        return false;
    uint64_t ref = 0;
    std::vector<uint8_t> key;
    if (LookupName(parent, name.data(), static_cast<uint32_t>(name.size()), ref, &key) != 0)
        return false;
    return ((le::Load32(key.data() + kFnFlags) & kFileAttrFolderIndex) != 0) == folder;
}

// Works from checks that write nothing, to taking a record and clusters, to building the record in
// memory. The record is written before its name goes into the parent's index, so no path leads to
// a record that is not yet complete.
uint16_t CKDriveNTFS::CreateFile(const CKString& path, uint64_t size, uint32_t attributes, const CKDateTime& created,
                                 const CKDateTime& accessed, const CKDateTime& modified)
{
    if (m_writeDepth == 0)
        return kAccessDenied;
    // Both bitmaps are needed: the record number is taken from one, the clusters from the other.
    if (m_mountMode != 1 || !IsStrict() || !m_bitmap || !m_mftBitmap)
        return kInvalidDrive;
    uint16_t e = CheckBeforeWrite();
    if (e != 0)
        return e;
    int64_t parent = 0;
    uint16_t parentSequence = 0;
    std::u16string name;
    if ((e = ResolvePath(path, parent, parentSequence, name)) != 0)
        return e;
    if (!IsValidName(name))
        return kInvalidName;
    if (parent == kExtendRecord)
        return kAccessDenied;
    const uint32_t nameLength = static_cast<uint32_t>(name.size());
    const uint32_t fnLength = kFnName + 2 * nameLength;
    // Either kind under this name (in $UpCase order) is taken; the blocks
    // its key may need are checked before anything is written.
    if ((e = PrepareIndexInsert(parent, name, (kIeKey + fnLength + 7) & ~7u)) != 0)
        return e;
    const bool folder = (attributes & kFileAttrFolder) != 0;
    if (folder)
        size = 0;

    // Versions above 3.0 (3.1 gives 0x301) have a longer header that also holds the record number;
    // older ones start the update sequence array sooner.
    const uint32_t headerUsa = (static_cast<uint32_t>(m_major) * 256 + m_minor) > 0x300 ? kRecHeaderBytes : kRecOldUsaOffset;
    // One entry for the sequence number itself and one for each unit: a 1024-byte record with
    // 512-byte units needs 3.
    const uint32_t usaCount = m_recordSize / kUsaUnit + 1;
    const uint32_t firstAttribute = (headerUsa + 2 * usaCount + 7) & ~7u;
    // What the record holds besides the data: header, standard information, file name and 8 bytes
    // of end marker. The data stays resident only if its own header and its size rounded up to 8
    // still fit after these.
    const uint32_t fixed = firstAttribute + (kAttrResidentHeader + kStdShortLength) +
                          ((kAttrResidentHeader + fnLength + 7) & ~7u) + 8;
    const bool resident = folder || fixed + kAttrResidentHeader + ((size + 7) & ~7ull) <= m_recordSize;
    // Rounded up: 10000 bytes in 4096-byte clusters take 3.
    const int64_t clusters = resident ? 0 : static_cast<int64_t>((size + m_clusterSize - 1) / m_clusterSize);
    // Tested before the record is taken, so a full volume is left as it was. Reserved clusters do
    // not count as free.
    if (clusters > 0 && clusters > m_freeClusters - m_reservedClusters)
        return kDiskFull;

    int64_t record = -1;
    // From here until the record is on disk, a failure has to leave through undo.
    if ((e = AllocateMftRecord(record)) != 0)
        return e;
    // What this creation took goes back when a later step fails.
    CKHandleNTFS data(this, 0);
    // Captures by reference, so it frees what data holds at the time of the call, and nothing
    // after data.Clear(). A negative record count is left alone. The error is passed through so
    // that callers can return it in one step.
    auto undo = [&](uint16_t error) {
        if (data.GetRunCount() != 0)
            FreeClusters(data, 0);
        m_mftBitmap->SetClusterBit(record, false);
        if (m_freeMftRecords >= 0)
            ++m_freeMftRecords;
        return error;
    };
    if (clusters > 0 && (e = TakeClusters(data, clusters)) != 0)
        return undo(e);

    // The sequence number goes on from the record's last life.
    uint16_t sequence = 1;
    std::vector<uint8_t> image(m_recordSize);
    // A record that cannot be read or fails its update sequence check has no usable number and
    // starts at 1. 0 is avoided because NTFS takes it in a reference as no sequence number.
    if (ReadMftRecord(record, image.data()) == 0 && CheckUpdateSequence(image.data(), m_recordSize, "FILE")) {
        sequence = le::Load16(image.data() + kRecSequence);
        if (sequence == 0)
            sequence = 1;
    }
    // Clears what the record's former file left, so none of it remains behind the new attributes.
    std::memset(image.data(), 0, m_recordSize);
    uint8_t* r = image.data();
    std::memcpy(r, "FILE", 4);
    le::Store16(r + kRecUsaOffset, static_cast<uint16_t>(headerUsa));
    le::Store16(r + kRecUsaCount, static_cast<uint16_t>(usaCount));
    le::Store16(r + kRecSequence, sequence);
    le::Store16(r + kRecLinkCount, 1);
    le::Store16(r + kRecFirstAttribute, static_cast<uint16_t>(firstAttribute));
    le::Store16(r + kRecFlags, static_cast<uint16_t>(kRecInUse | (folder ? kRecDirectory : 0)));
    le::Store32(r + kRecBytesInUse, firstAttribute + 8);
    le::Store32(r + kRecAllocated, m_recordSize);
    // In the older layout these bytes belong to the update sequence array and must not be
    // overwritten.
    if (headerUsa == kRecHeaderBytes)
        le::Store32(r + kRecNumber, static_cast<uint32_t>(record));
    // With the end marker in the first place the record is valid but empty, which InsertAttribute
    // needs to find where attributes go.
    le::Store32(r + firstAttribute, kEndMarker);

    const uint64_t tc = created.ToFileTime();
    const uint64_t tm = modified.ToFileTime();
    const uint64_t ta = accessed.ToFileTime();
    // Only read-only, hidden, system and archive (0x27) are kept. A file with none of them is
    // marked archive: 0x01 stays 0x01, 0x80 becomes 0x20.
    const uint32_t fileAttributes = folder ? 0 : ((attributes & 0x27) != 0 ? attributes & 0x27 : 0x20);
    std::vector<uint8_t> si(kStdShortLength);
    le::Store64(si.data() + kStdCreated, tc);
    le::Store64(si.data() + kStdModified, tm);
    le::Store64(si.data() + kStdMftChanged, tm);
    le::Store64(si.data() + kStdAccessed, ta);
    le::Store32(si.data() + kStdAttributes, fileAttributes);

    const int64_t allocated = resident ? 0 : clusters * m_clusterSize;
    // This value is used twice, as the record's $FILE_NAME and as the key in the parent's index,
    // so both start out the same.
    std::vector<uint8_t> fn(fnLength);
    le::Store64(fn.data() + kFnParent, Reference(parent, parentSequence));
    le::Store64(fn.data() + kFnCreated, tc);
    le::Store64(fn.data() + kFnModified, tm);
    le::Store64(fn.data() + kFnMftChanged, tm);
    le::Store64(fn.data() + kFnAccessed, ta);
    // A resident size is rounded up to 8: 10 bytes count as 16 allocated.
    le::Store64(fn.data() + kFnAllocated, static_cast<uint64_t>(resident ? ((size + 7) & ~7ull) : allocated));
    le::Store64(fn.data() + kFnDataSize, size);
    // ResolvePath, FileExists and DeleteFile tell folders from files by this flag in the key.
    le::Store32(fn.data() + kFnFlags, folder ? kFileAttrFolderIndex : fileAttributes);
    fn[kFnNameLength] = static_cast<uint8_t>(nameLength);
    // A name that is its own DOS name serves both namespaces. Any other gets the Win32 one alone;
    // no separate short name is made.
    fn[kFnNamespace] = IsStrictShortName(name) ? kWin32AndDos : kWin32;
    for (uint32_t i = 0; i < nameLength; ++i)
        le::Store16(fn.data() + kFnName + 2 * i, name[i]);

    bool ok = InsertAttribute(r, m_recordSize, ResidentAttribute(kStandardInformation, nullptr, 0, si, 0)) &&
              InsertAttribute(r, m_recordSize, ResidentAttribute(kFileName, nullptr, 0, fn, 1));
    const uint32_t fnAt = ok ? FindAttributeOffset(r, m_recordSize, kFileName) : 0;
    bool growLater = false;
    if (ok && folder) {
        const uint32_t block = m_indexBlockSize;
        // The value, its index header and one last entry.
        constexpr uint32_t kEntryAt = sizeof(sIndexRootValue);
        // Counted from the index header, not from the start of the value, as the sizes in that
        // header are.
        constexpr uint32_t kEntries = sizeof(sIndexHeader) + sizeof(sIndexEntry);
        std::vector<uint8_t> root(kEntryAt + sizeof(sIndexEntry));
        le::Store32(root.data() + offsetof(sIndexRootValue, indexedType), kFileName);
        le::Store32(root.data() + offsetof(sIndexRootValue, collation), 1); // file-name collation
        le::Store32(root.data() + kRootBlockSize, block);
        // Counted in clusters when a block is at least one cluster, else in 512-byte units: 4096
        // gives 1 with 4096-byte clusters and 8 with 8192-byte ones.
        root[kRootClustersPerBlock] = static_cast<uint8_t>(block >= m_clusterSize ? block / m_clusterSize : block / 512);
        le::Store32(root.data() + kRootHeader + kIdxFirstEntry, sizeof(sIndexHeader));
        le::Store32(root.data() + kRootHeader + kIdxBytesInUse, kEntries);
        le::Store32(root.data() + kRootHeader + kIdxAllocated, kEntries);
        le::Store16(root.data() + kEntryAt + kIeLength, sizeof(sIndexEntry));
        // A last entry without a key is all an empty folder's index holds.
        le::Store16(root.data() + kEntryAt + kIeFlags, kIeLast);
        ok = InsertAttribute(r, m_recordSize, ResidentAttribute(kIndexRoot, u"$I30", 4, root, 0));
    } else if (ok && resident) {
        // Zeros of the size asked for.
        ok = InsertAttribute(r, m_recordSize,
                             ResidentAttribute(kData, nullptr, 0, std::vector<uint8_t>(static_cast<size_t>(size)), 0));
    } else if (ok) {
        // Nothing written yet: the initialized size 0 makes the clusters read as zeros.
        const std::vector<uint8_t> pairs = data.EncodeRuns();
        // The extra 1 is the zero byte that ends the run list: 8 bytes of pairs after a 64-byte
        // header make 73, rounded up to 80.
        const uint32_t length = (kAttrNonResidentHeader + static_cast<uint32_t>(pairs.size()) + 1 + 7) & ~7u;
        std::vector<uint8_t> a(length);
        le::Store32(a.data() + kAttrType, kData);
        le::Store32(a.data() + kAttrLength, length);
        a[kAttrNonResident] = 1;
        le::Store16(a.data() + kAttrNameOffset, kAttrNonResidentHeader);
        le::Store64(a.data() + kAttrLastVcn, static_cast<uint64_t>(clusters - 1));
        le::Store16(a.data() + kAttrPairsOffset, kAttrNonResidentHeader);
        le::Store64(a.data() + kAttrAllocatedSize, static_cast<uint64_t>(allocated));
        le::Store64(a.data() + kAttrDataSize, size);
        std::memcpy(a.data() + kAttrNonResidentHeader, pairs.data(), pairs.size());
        ok = InsertAttribute(r, m_recordSize, a);
        if (!ok && fnAt != 0) {
            // Too many runs for the record (free space in pieces): an empty
            // stream now, grown and spread once the name is in place.
            FreeClusters(data, 0);
            // Without this, undo would free the same clusters a second time.
            data.Clear();
            growLater = true;
            // Both copies of the sizes are set to 0: fn for the index entry still to come, and the
            // $FILE_NAME already placed in the record.
            le::Store64(fn.data() + kFnAllocated, 0);
            le::Store64(fn.data() + kFnDataSize, 0);
            const uint32_t v = fnAt + le::Load16(r + fnAt + kAttrValueOffset);
            le::Store64(r + v + kFnAllocated, 0);
            le::Store64(r + v + kFnDataSize, 0);
            ok = InsertAttribute(r, m_recordSize, ResidentAttribute(kData, nullptr, 0, std::vector<uint8_t>(), 0));
        }
    }
    if (!ok)
        return undo(kGeneralFailure);
    if ((e = WriteMftRecord(record, r)) != 0)
        return undo(e);
    // The record on disk now says in use, so clearing its bitmap bit through undo would not be
    // enough.
    if ((e = InsertIndexEntry(parent, Reference(record, sequence), fn)) != 0) {
        // The record goes back to free, with a new sequence number.
        if (data.GetRunCount() != 0)
            FreeClusters(data, 0);
        data.Clear();
        FreeMftRecord(record, -1);
        return e;
    }
    // Writes no bytes, but a start at size makes the empty stream grow to that length. If it
    // cannot, the file is removed by its path and the caller gets the error of the growing, not of
    // the removal.
    if (growLater && (e = WriteStream(record, size, 0, nullptr, true)) != 0) {
        DeleteFile(path, false);
        return e;
    }
    return 0;
}

// Everything that can refuse the deletion is tested first. Then the names leave the index, the
// clusters are freed and the records go last, so a failure midway leaves space still marked in use
// rather than a name that leads to a freed record.
uint16_t CKDriveNTFS::DeleteFile(const CKString& path, bool folder)
{
    if (m_writeDepth == 0)
        return kAccessDenied;
    if (m_mountMode != 1 || !IsStrict() || !m_bitmap || !m_mftBitmap)
        return kInvalidDrive;
    uint16_t e = CheckBeforeWrite();
    if (e != 0)
        return e;
    int64_t parent = 0;
    uint16_t parentSequence = 0;
    std::u16string name;
    if ((e = ResolvePath(path, parent, parentSequence, name)) != 0)
        return e;
    if (!IsValidName(name))
        return kInvalidName;
    uint64_t ref = 0;
    std::vector<uint8_t> key;
    if ((e = LookupName(parent, name.data(), static_cast<uint32_t>(name.size()), ref, &key)) != 0)
        return e;
    // A name of the other kind is reported as not found, as FileExists does.
    if (((le::Load32(key.data() + kFnFlags) & kFileAttrFolderIndex) != 0) != folder)
        return kFileNotFound;
    const int64_t record = RecordOf(ref);
    if (record < kFirstUserRecord || parent == kExtendRecord)
        return kAccessDenied;
    cfcb file(this);
    if ((e = file.Load(record, true)) != 0)
        return e;
    // The index entry must mean this life of the record: a different sequence number says the
    // record was reused since.
    if (static_cast<uint16_t>(ref >> 48) != le::Load16(file.Record() + kRecSequence))
        return kAccessDenied;
    // Extension records go with the file when every record its list names
    // points back to it; a list outside the record takes its clusters along.
    CKHandleNTFS listRuns(this, 0);
    if (file.HasAttributeList()) {
        const uint32_t list = FindAttributeOffset(file.Record(), m_recordSize, kAttributeList);
        // Runs of a list outside the record are collected now and freed once the names are gone.
        if (list == 0 || !ReadListRuns(file.Record(), list, listRuns))
            return kAccessDenied;
        for (int64_t r : file.RecordTable())
            if (r < kFirstUserRecord)
                return kAccessDenied;
    }
    // Only the path's own name and its DOS name: another hard link keeps the record.
    std::vector<std::u16string> names;
    for (const auto& a : file.Attributes()) {
        if (a->Type() != kFileName)
            continue;
        if (!a->IsResident() || a->data.size() < kFnName)
            return kGeneralFailure;
        const uint8_t* v = a->data.data();
        const uint32_t n = v[kFnNameLength];
        // The name must lie within the value, and a name in another folder is a hard link that
        // keeps the file.
        if (kFnName + 2 * n > a->data.size() || RecordOf(le::Load64(v)) != parent)
            return kAccessDenied;
        std::u16string s;
        for (uint32_t i = 0; i < n; ++i)
            s += static_cast<char16_t>(le::Load16(v + kFnName + 2 * i));
        // Compared through $UpCase, so letter case does not matter. Only a DOS name may differ
        // from the path; a long name that differs refuses the deletion.
        const bool same = UpCase().Compare(s.data(), n, name.data(), static_cast<uint32_t>(name.size())) == 0;
        if (v[kFnNamespace] != kDos && !same)
            return kAccessDenied;
        names.push_back(s);
    }
    // At most a long name and its DOS name are expected.
    if (names.empty() || names.size() > 2)
        return kAccessDenied;
    if (folder && !IsIndexEmpty(file))
        return kDirNotEmpty;
    // The last test before the volume changes: taking out a key that has blocks below it needs a
    // sound index tree.
    if ((e = PrepareIndexRemoval(parent, names)) != 0)
        return e;
    for (const std::u16string& s : names)
        if ((e = RemoveIndexEntry(parent, s.data(), static_cast<uint32_t>(s.size()), record)) != 0) {
            // The tree may be changed in part, so the folder loses its checked state and is walked
            // again when next needed.
            ForgetIndexCheck(parent);
            return e;
        }
    // Resident values lie in the record and go with it; only attributes with runs have clusters to
    // free.
    for (const auto& a : file.Attributes())
        if (!a->IsResident() && a->handle)
            FreeClusters(*a->handle, 0);
    if (listRuns.GetRunCount() != 0)
        FreeClusters(listRuns, 0);
    const std::vector<int64_t>& records = file.RecordTable();
    // Entry 0 is the base record, freed last. If an extension record cannot be freed, the base
    // stays in use.
    for (size_t i = 1; i < records.size(); ++i)
        if ((e = FreeMftRecord(records[i], record)) != 0)
            return e;
    return FreeMftRecord(record, 0);
}
