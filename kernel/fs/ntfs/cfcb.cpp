// The MFT record object: loading a base record and its extension records,
// and the attributes it holds.
#include "kernel/fs/ntfs/cfcb.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/CKDriveNTFS.h"
#include "kernel/fs/ntfs/NtfsAttributeListWalk.h"
#include "kernel/fs/ntfs/NtfsAttributeWalk.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsNames.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"

#include <algorithm>
#include <cstring>

using namespace ntfs;

namespace {

// Record numbers from here on are no file's (a list naming one is broken).
constexpr int64_t kMaxListRecord = 0x78000000;
// The largest attribute list read (Windows keeps them below 256 KiB).
constexpr int64_t kMaxListBytes = 0x40000;

} // namespace

// ---- sFAttribute -------------------------------------------------------------

uint32_t sFAttribute::Type() const { return le::Load32(header + kAttrType); }
uint16_t sFAttribute::Id() const { return le::Load16(header + kAttrId); }
uint16_t sFAttribute::Flags() const { return le::Load16(header + kAttrFlags); }
// A resident header has no VCN field, since its value may start at those bytes, so a resident
// attribute counts as starting at 0.
int64_t sFAttribute::FirstVcn() const
{
    return IsResident() ? 0 : static_cast<int64_t>(le::Load64(header + kAttrFirstVcn));
}

// For a non-resident attribute data holds the raw mapping pairs, not the content, so the size has
// to come from the handle; without a handle the stream counts as empty.
int64_t sFAttribute::GetDataSize() const
{
    if (!IsResident())
        return handle ? handle->GetDataSize() : 0;
    return static_cast<int64_t>(data.size());
}

// Clamps the position to 0 up to the size. Landing exactly on the end already reports kEndOfFile:
// with 100 bytes, Seek(100) and Seek(500) both leave the position at 100. On an empty stream every
// seek ends this way.
uint16_t sFAttribute::Seek(int64_t to)
{
    position = to < 0 ? 0 : to;
    if (position >= GetDataSize()) {
        position = GetDataSize();
        return kEndOfFile;
    }
    return 0;
}

bool sFAttribute::IsAtEnd() const { return !(GetDataSize() > 0 && position < GetDataSize()); }

// Fills the whole buffer with zeros first, so whatever the stream cannot supply reads as zero. At
// position 80 of 100 bytes, a read of 50 copies 20, moves the position to 100 and returns
// kEndOfFile.
uint16_t sFAttribute::Read(uint32_t count, void* buffer)
{
    if (buffer == nullptr)
        return 1;
    std::memset(buffer, 0, count);
    // This also covers a non-resident attribute without a handle: its size is 0, so the handle is
    // never used below.
    if (IsAtEnd())
        return kEndOfFile;
    const int64_t size = GetDataSize();
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, size - position));
    uint16_t result = 0;
    if (IsResident()) {
        std::memcpy(buffer, data.data() + position, n);
    } else {
        result = handle->Read(static_cast<uint64_t>(position), n, buffer);
    }
    position += n;
    if (result == 0 && n < count)
        result = kEndOfFile;
    return result;
}

// Sets the order the rest of the class depends on: by type, then name, then resident before
// non-resident, then by value or first VCN. FindAttribute stops early because types ascend, and
// JoinFragments needs the fragments of one stream side by side in VCN order.
int sFAttribute::Compare(const sFAttribute& a, const sFAttribute& b)
{
    if (a.Type() != b.Type())
        return a.Type() < b.Type() ? -1 : 1;
    const int byName = a.name.CompareNoCase(b.name.c_str(), b.name.GetLength());
    if (byName != 0)
        return byName < 0 ? -1 : 1;
    if (a.IsResident() != b.IsResident())
        return a.IsResident() ? -1 : 1;
    if (a.IsResident()) {
        const size_t n = std::min(a.data.size(), b.data.size());
        // Empty vectors may hand out null pointers, which memcmp must not get even for a length of
        // 0. Where the common part is equal, the shorter value comes first.
        const int c = n != 0 ? std::memcmp(a.data.data(), b.data.data(), n) : 0;
        if (c != 0)
            return c < 0 ? -1 : 1;
        return a.data.size() == b.data.size() ? 0 : (a.data.size() < b.data.size() ? -1 : 1);
    }
    return a.FirstVcn() == b.FirstVcn() ? 0 : (a.FirstVcn() < b.FirstVcn() ? -1 : 1);
}

// ---- cfcb --------------------------------------------------------------------

cfcb::cfcb(CKDriveNTFS* drive) : m_drive(drive)
{
    // Both buffers get one record's size here. TakeAttribute measures either of them by
    // m_record.size(), so they must stay equally long.
    const uint32_t size = drive != nullptr ? drive->GetRecordSize() : 1024;
    m_record.assign(size, 0);
    m_scratch.assign(size, 0);
    m_indexBlockSize = drive != nullptr ? drive->GetIndexBlockSize() : 4096;
}

cfcb::~cfcb() { Clear(); }

// Returns the object to its empty state. The shortcut pointers point into m_attributes without
// owning anything, so they have to be reset together with it. The bytes in m_record stay as they
// are, and so do the answers of IsDirectory and IsInUse until the next read.
void cfcb::Clear()
{
    m_attributes.clear();
    m_records.clear();
    m_checkFlags = 0;
    m_fileFlags = 0;
    m_streamCount = 0;
    m_hasList = false;
    m_standard = m_longName = m_dosName = m_data = nullptr;
    m_indexRoot = m_indexAllocation = m_bitmap = m_efs = nullptr;
    m_indexBlockSize = m_drive != nullptr ? m_drive->GetIndexBlockSize() : 4096;
}

// Reads a base record through the drive and parses it. On an error no attributes are left, since
// Clear runs before the read and Parse clears again when it fails.
uint16_t cfcb::Load(int64_t record, bool strict, bool firstFragmentsOnly)
{
    Clear();
    if (m_drive == nullptr)
        return kGeneralFailure;
    uint16_t mask = 0;
    const uint16_t e = m_drive->ReadFileRecord(record, m_record.data(), strict, &mask, &m_checkFlags);
    if (e != 0)
        return e;
    // A base record names no base at all; the $MFT's extension records
    // name record 0, with its sequence number.
    if (le::Load64(m_record.data() + kRecBaseReference) != 0)
        return kGeneralFailure;
    return Parse(record, firstFragmentsOnly);
}

// Loads a record straight from a volume sector, not by its number, so the check is run here, in
// its repairing mode. The record number serves only to label the result and to verify extension
// records. Unlike Load, it does not test the base reference, and it takes only first fragments
// from an attribute list.
uint16_t cfcb::LoadFromSector(int64_t sector, int64_t record)
{
    Clear();
    if (m_drive == nullptr)
        return kGeneralFailure;
    if (sector < 0 || m_drive->ReadVolume(static_cast<uint64_t>(sector), m_drive->GetSectorsPerRecord(),
                                          m_record.data()) != 0)
        return kGeneralFailure;
    const uint16_t mask = CheckFileRecord(m_record.data(), static_cast<uint32_t>(m_record.size()), false, m_checkFlags);
    if (mask == 0 || (m_checkFlags & kCheckNoAttribute) != 0)
        return kInvalidData;
    return Parse(record, true);
}

// Returns the table index of a record, adding it when it is new, or -1 when the table is full.
// Attributes refer to their record by this index; a record named by several list entries gets one
// slot and is therefore read once.
int32_t cfcb::AddRecord(int64_t record)
{
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i] == record)
            return static_cast<int32_t>(i);
    // The table's 16-bit indexes never wrap.
    if (m_records.size() >= kMaxRecords)
        return -1;
    m_records.push_back(record);
    return static_cast<int32_t>(m_records.size() - 1);
}

// Copies one raw attribute into a, which afterwards shares no memory with the record; that is what
// lets Parse reuse m_scratch for the next extension record. False means the attribute is unusable,
// and a may then be partly filled.
bool cfcb::TakeAttribute(const uint8_t* record, uint32_t offset, uint32_t length, sFAttribute& a)
{
    const uint32_t size = static_cast<uint32_t>(m_record.size());
    // Comparing length with size - offset avoids the sum offset + length, which could wrap around
    // in 32 bits.
    if (length < kAttrResidentHeader || offset > size || length > size - offset)
        return false;
    const uint8_t* p = record + offset;
    // An attribute may be shorter than the header copy; the bytes it lacks stay zero.
    std::memset(a.header, 0, sizeof(a.header));
    std::memcpy(a.header, p, std::min<uint32_t>(length, sizeof(a.header)));
    const uint32_t nameLength = p[kAttrNameLength];
    const uint32_t nameOffset = le::Load16(p + kAttrNameOffset);
    a.name = CKString();
    // The length counts 16-bit characters, hence the factor 2. A name that leaves the attribute is
    // dropped, and the attribute goes on as unnamed.
    if (nameLength != 0 && nameOffset > 7 && nameOffset + 2 * nameLength <= length)
        a.name = NameFromBytes(p + nameOffset, nameLength);
    a.data.clear();
    a.handle.reset();
    a.position = 0;
    if (p[kAttrNonResident] == 0) {
        // Past the resident header the copy holds bytes of the value. Clearing them keeps them
        // from being read as non-resident fields such as sizes or VCNs.
        std::memset(a.header + kAttrResidentHeader, 0, sizeof(a.header) - kAttrResidentHeader);
        const uint32_t valueOffset = le::Load16(p + kAttrValueOffset);
        const uint32_t valueLength = le::Load32(p + kAttrValueLength);
        // A value that does not fit leaves data empty, but the attribute still counts as filled.
        if (valueOffset >= 8 && valueOffset <= length && valueLength <= length - valueOffset)
            a.data.assign(p + valueOffset, p + valueOffset + valueLength);
        a.filled = true;
        return true;
    }
    if (length < kAttrNonResidentHeader)
        return false;
    const uint32_t pairs = le::Load16(p + kAttrPairsOffset);
    if (pairs < kLowestPairsOffset || pairs >= length)
        return false;
    // Everything from the pairs to the attribute's end is kept, padding included; the list's own
    // terminator marks where the runs stop.
    a.data.assign(p + pairs, p + length);
    a.handle.reset(new CKHandleNTFS(m_drive, 0));
    a.handle->SetRecordNumber(GetRecordNumber());
    a.handle->ParseRuns(a.data.data(), static_cast<uint32_t>(a.data.size()));
    // Only the fragment at VCN 0 carries the stream's sizes. Later fragments keep the handle's
    // size of 0 and serve only to pass their runs on in JoinFragments.
    if (a.FirstVcn() == 0) {
        const int64_t allocated = static_cast<int64_t>(le::Load64(p + kAttrAllocatedSize));
        const int64_t dataSize = static_cast<int64_t>(le::Load64(p + kAttrDataSize));
        const int64_t initialized = static_cast<int64_t>(le::Load64(p + kAttrInitializedSize));
        a.handle->SetAllocatedSize(allocated);
        a.handle->SetDataSize(dataSize >= 0 ? dataSize : 0);
        // The initialized size is passed on only when it ends before the data does: 4096 of 10000
        // is kept, 10000 of 10000 becomes -1. A negative data size also gives -1.
        a.handle->SetInitializedSize(initialized >= 0 && initialized < dataSize ? initialized : -1);
        // Only the compressed flag makes units compressed: sparse streams
        // carry a compression unit too.
        if ((le::Load16(p + kAttrFlags) & kAttrCompressed) != 0 && p[kAttrCompressionUnit] != 0) {
            a.handle->SetFlags(a.handle->GetFlags() | CKHandleNTFS::kCompressed);
            a.handle->SetCompressionUnit(p[kAttrCompressionUnit]);
        }
    }
    a.filled = true;
    return true;
}

// Used when no attribute list is followed: every attribute comes from this one record and is
// filled at once. One that TakeAttribute refuses is left out and the walk goes on; only a broken
// chain makes the result false.
bool cfcb::ParseAttributes(const uint8_t* record, uint16_t recordIndex)
{
    AttributeWalk walk(record, static_cast<uint32_t>(m_record.size()));
    while (walk.Next()) {
        // No type reaches 4096: the attributes end there.
        if (walk.Type() >= 4096)
            return true;
        if (walk.Type() != kAttributeList) {
            std::unique_ptr<sFAttribute> a(new sFAttribute);
            if (TakeAttribute(record, walk.Offset(), walk.Length(), *a)) {
                a->firstRecord = a->lastRecord = recordIndex;
                m_attributes.push_back(std::move(a));
            }
        }
    }
    return !walk.Broken();
}

// Reads a list that lies in clusters of its own. This happens before any attribute object exists,
// so the fields are taken from the raw record and a temporary handle does the reading.
bool cfcb::ReadNonResidentList(uint32_t offset, std::vector<uint8_t>& list)
{
    const uint8_t* p = m_record.data() + offset;
    const uint32_t length = le::Load32(p + kAttrLength);
    const uint32_t pairs = le::Load16(p + kAttrPairsOffset);
    const int64_t allocated = static_cast<int64_t>(le::Load64(p + kAttrAllocatedSize));
    const int64_t dataSize = static_cast<int64_t>(le::Load64(p + kAttrDataSize));
    // The size limits come before the allocation below, so a damaged size field cannot ask for a
    // huge buffer. The list must also start at VCN 0, where the sizes are valid.
    if (length < kAttrNonResidentHeader || pairs < kAttrNonResidentHeader || pairs + 3 > length ||
        dataSize < kListMinEntry || dataSize > allocated || dataSize > kMaxListBytes ||
        le::Load64(p + kAttrFirstVcn) != 0)
        return false;
    CKHandleNTFS handle(m_drive, dataSize);
    handle.SetRecordNumber(GetRecordNumber());
    handle.SetAllocatedSize(allocated);
    handle.ParseRuns(p + pairs, length - pairs);
    list.assign(static_cast<size_t>(dataSize), 0);
    return handle.Read(0, static_cast<uint32_t>(dataSize), list.data()) == 0;
}

// Turns each list entry into a placeholder holding only type, id, name and record index, and
// collects the records to read in m_records. FillAttributes supplies the content later. A false
// result may leave placeholders behind, which Parse then clears.
bool cfcb::ParseList(const uint8_t* list, uint32_t bytes, bool firstFragmentsOnly)
{
    const int64_t capacity = m_drive->GetRecordCount() > 0 ? m_drive->GetRecordCount() : kMaxListRecord;
    uint32_t previousType = 16;
    AttributeListWalk walk(list, bytes);
    while (walk.Next()) {
        const uint32_t type = walk.Type();
        const int64_t record = walk.Record();
        // Types are multiples of 16 and never descend, so 0x30 after 0x80 breaks the list.
        // Starting from 16 also refuses type 0.
        if (type % 16 != 0 || type < previousType || record > kMaxListRecord || record >= capacity)
            return false;
        previousType = type;
        // The entry for the list itself gets no placeholder. With firstFragmentsOnly, entries that
        // start past VCN 0 are skipped too, and records named only by them are never read.
        if (type != kAttributeList && (!firstFragmentsOnly || walk.FirstVcn() == 0)) {
            const int32_t index = AddRecord(record);
            if (index < 0)
                return false;
            std::unique_ptr<sFAttribute> a(new sFAttribute);
            le::Store32(a->header + kAttrType, type);
            le::Store16(a->header + kAttrId, walk.AttributeId());
            if (walk.NameLength() != 0 && walk.NameOffset() >= kListMinEntry)
                a->name = NameFromBytes(walk.Entry() + walk.NameOffset(), walk.NameLength());
            a->firstRecord = a->lastRecord = static_cast<uint16_t>(index);
            m_attributes.push_back(std::move(a));
        }
    }
    return !walk.Broken();
}

// Matches the attributes of one record to the placeholders that name it. Type and id together pick
// the entry, because ids are only meaningful within a record. Attributes the list does not mention
// are ignored.
bool cfcb::FillAttributes(const uint8_t* record, uint16_t recordIndex)
{
    AttributeWalk walk(record, static_cast<uint32_t>(m_record.size()));
    while (walk.Next()) {
        const uint32_t type = walk.Type();
        const uint32_t offset = walk.Offset();
        const uint32_t length = walk.Length();
        const uint16_t id = le::Load16(record + offset + kAttrId);
        for (auto& a : m_attributes) {
            if (a->filled || a->firstRecord != recordIndex || a->Type() != type || a->Id() != id)
                continue;
            // Taking into a local object first leaves the placeholder untouched when the attribute
            // turns out unusable; it then stays unfilled and Parse removes it.
            sFAttribute taken;
            if (TakeAttribute(record, offset, length, taken)) {
                taken.firstRecord = taken.lastRecord = recordIndex;
                a->name = taken.name;
                std::memcpy(a->header, taken.header, sizeof(a->header));
                a->data.swap(taken.data);
                a->handle = std::move(taken.handle);
                a->filled = true;
            }
            // One attribute fills at most one entry, so a duplicate list entry is not filled from
            // the same attribute a second time.
            break;
        }
    }
    return true;
}

// Merges the fragments of each non-resident stream into its first one. It relies on the sort in
// Parse: fragments must be neighbours in ascending VCN order. If the first holds 100 clusters, the
// next must start at VCN 100; after the append the total has grown, and the following fragment is
// measured against that.
bool cfcb::JoinFragments()
{
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        sFAttribute& first = *m_attributes[i];
        if (first.IsResident() || !first.handle)
            continue;
        while (i + 1 < m_attributes.size()) {
            sFAttribute& next = *m_attributes[i + 1];
            if (next.Type() != first.Type() || next.IsResident() || next.name.GetLength() != first.name.GetLength() ||
                next.name.CompareNoCase(first.name.c_str(), first.name.GetLength()) != 0)
                break;
            // A fragment continues the stream only where its clusters end;
            // one that does not is no part of it.
            if (next.handle && next.FirstVcn() == first.handle->GetTotalClusters()) {
                first.handle->AppendRuns(next.handle->Runs().data(), next.handle->GetRunCount());
                first.lastRecord = next.lastRecord;
                // The joined length counts one header and both sets of pairs: 72 bytes plus a
                // fragment of 80 with its pairs at 64 gives 88. GetAttributesSize depends on this;
                // first.data still holds only the first fragment's pairs.
                const uint32_t grown = le::Load32(first.header + kAttrLength) +
                                       le::Load32(next.header + kAttrLength) -
                                       le::Load16(next.header + kAttrPairsOffset);
                le::Store32(first.header + kAttrLength, grown);
            }
            // The neighbour goes whether it was joined or not, so the inner loop looks at the same
            // index again. The reference first stays valid, because erasing moves only the owning
            // pointers.
            m_attributes.erase(m_attributes.begin() + static_cast<std::ptrdiff_t>(i + 1));
        }
    }
    return true;
}

// Sets the shortcut pointers and file flags in one pass. It must run after JoinFragments: each
// stream is then counted once, and no pointer can refer to an erased fragment.
void cfcb::SetShortcuts()
{
    const bool folder = IsDirectory();
    for (auto& ap : m_attributes) {
        sFAttribute* a = ap.get();
        switch (a->Type()) {
        case kStandardInformation:
            // The size test also protects the later read of the same field through m_standard,
            // which has no check of its own.
            if (a->data.size() >= kStdAttributes + 4) {
                m_standard = a;
                const uint32_t attributes = le::Load32(a->data.data() + kStdAttributes);
                m_fileFlags |= attributes & 0xFFFF;
                if (folder && (attributes & kFileAttrFolderIndex) != 0)
                    m_fileFlags |= kFolder;
            }
            break;
        case kFileName:
            if (a->IsResident() && a->data.size() >= kFnName) {
                const uint8_t space = a->data[kFnNamespace];
                // Any namespace other than the pure DOS one counts as a long name. With several
                // such names, as hard links produce, the last in sort order stays.
                if (space == kDos)
                    m_dosName = a;
                else
                    m_longName = a;
            }
            break;
        case kData:
            // Named and unnamed streams both count, but only the first unnamed one becomes m_data.
            ++m_streamCount;
            if (!a->name.IsEmpty()) {
                m_fileFlags |= kNamedStreams;
            } else if (m_data == nullptr) {
                m_data = a;
                if (a->IsResident() || !a->handle)
                    m_fileFlags |= kDataResident;
            }
            break;
        case kIndexRoot:
            // $I30 is the name index of a directory. Index roots with other names belong to other
            // kinds of index and must not make the file a folder.
            if (a->name.IsEqual(u"$I30") && a->IsResident()) {
                m_fileFlags |= kFolder;
                m_indexRoot = a;
                // The block size stored in the index replaces the drive's default that Clear has
                // set.
                if (a->data.size() >= kRootBlockSize + 4)
                    m_indexBlockSize = le::Load32(a->data.data() + kRootBlockSize);
            }
            break;
        case kIndexAllocation:
            // Only the fragment at VCN 0 has valid sizes, so one that starts later cannot serve as
            // the index.
            if (a->name.IsEqual(u"$I30") && !a->IsResident() && a->FirstVcn() == 0 && a->handle)
                m_indexAllocation = a;
            break;
        case kBitmap:
            m_bitmap = a;
            break;
        case kLoggedUtilityStream:
            if (a->name.IsEqual(u"$EFS")) {
                m_fileFlags |= kEncrypted;
                m_efs = a;
            }
            break;
        default:
            break;
        }
    }
    if (m_data != nullptr && m_data->handle && m_standard != nullptr) {
        uint32_t flags = (le::Load32(m_standard->data.data() + kStdAttributes) & ~kFileAttrFolderIndex) | (folder ? kFolder : 0);
        // Compression comes from the attribute's own flag, never from the
        // file's attributes alone.
        flags &= ~CKHandleNTFS::kCompressed;
        flags |= m_data->handle->GetFlags() & CKHandleNTFS::kCompressed;
        m_data->handle->SetFlags(flags);
    }
    if (m_efs != nullptr && m_efs->handle && m_data != nullptr && !m_data->IsResident())
        m_efs->handle->SetFlags(m_efs->handle->GetFlags() | CKHandleNTFS::kEncrypted);
}

// Builds the attribute table from the checked image in m_record. Without a list the record's own
// attributes are the whole file; with one, placeholders are made from the list and filled record
// by record. Then come sorting, joining and the shortcuts, in that order, as each step needs the
// one before.
uint16_t cfcb::Parse(int64_t record, bool firstFragmentsOnly)
{
    // Slot 0 is the base record, so index 0 in an attribute means m_record and the loop below need
    // not read it again.
    m_records.assign(1, record);
    const uint32_t size = static_cast<uint32_t>(m_record.size());
    // For a number from kMaxListRecord on, an attribute list is not followed and only the record's
    // own attributes are taken.
    const uint32_t listOffset = record < kMaxListRecord ? FindAttributeOffset(m_record.data(), size, kAttributeList) : 0;
    if (listOffset == 0) {
        if (!ParseAttributes(m_record.data(), 0)) {
            Clear();
            return kGeneralFailure;
        }
    } else {
        m_hasList = true;
        std::vector<uint8_t> list;
        const uint8_t* p = m_record.data() + listOffset;
        const uint32_t length = le::Load32(p + kAttrLength);
        bool ok;
        if (p[kAttrNonResident] == 0) {
            const uint32_t valueOffset = le::Load16(p + kAttrValueOffset);
            const uint32_t valueLength = le::Load32(p + kAttrValueLength);
            ok = valueOffset >= kAttrResidentHeader && valueOffset <= length && valueLength <= length - valueOffset;
            if (ok)
                list.assign(p + valueOffset, p + valueOffset + valueLength);
        } else {
            ok = ReadNonResidentList(listOffset, list);
        }
        if (!ok || !ParseList(list.data(), static_cast<uint32_t>(list.size()), firstFragmentsOnly)) {
            Clear();
            return kGeneralFailure;
        }
        // Each record of the table fills the attributes it holds; an
        // extension record that does not point back to this base is no part
        // of the file (a base record names none: 0, record 0's number).
        for (size_t i = 0; i < m_records.size(); ++i) {
            const uint8_t* source = m_record.data();
            if (i != 0) {
                uint16_t mask = 0;
                uint16_t flags = 0;
                const bool read = m_drive->ReadFileRecord(m_records[i], m_scratch.data(), m_drive->IsStrict(), &mask,
                                                          &flags) == 0;
                const uint64_t named = le::Load64(m_scratch.data() + kRecBaseReference);
                if (!read || named == 0 || RecordOf(named) != record) {
                    // The slot is marked, not removed, because attributes hold indexes into this
                    // table and a removal would shift those after it.
                    m_records[i] = -1;
                    continue;
                }
                source = m_scratch.data();
            }
            FillAttributes(source, static_cast<uint16_t>(i));
        }
        // Placeholders no record has filled are dropped here. An extension record that cannot be
        // read thus costs its attributes, not the whole load. The steps below count on filled
        // attributes.
        m_attributes.erase(std::remove_if(m_attributes.begin(), m_attributes.end(),
                                          [](const std::unique_ptr<sFAttribute>& a) { return !a->filled; }),
                           m_attributes.end());
    }
    // A stable sort keeps attributes that compare equal in the order they were found.
    std::stable_sort(m_attributes.begin(), m_attributes.end(),
                     [](const std::unique_ptr<sFAttribute>& a, const std::unique_ptr<sFAttribute>& b) {
                         return sFAttribute::Compare(*a, *b) < 0;
                     });
    JoinFragments();
    for (auto& a : m_attributes)
        if (a->handle && a->FirstVcn() == 0)
            a->handle->SetRecordNumber(record);
    SetShortcuts();
    return 0;
}

// Without a name this finds only an unnamed attribute, not just any of the type. The result
// belongs to this object and is valid until the next Clear or load.
sFAttribute* cfcb::FindAttribute(uint32_t type, const char16_t* name, uint32_t nameLength) const
{
    for (const auto& a : m_attributes) {
        if (a->Type() > type)
            break;
        if (a->Type() != type)
            continue;
        if (name == nullptr || nameLength == 0) {
            if (a->name.IsEmpty())
                return a.get();
        } else if (a->name.GetLength() == nameLength && a->name.CompareNoCase(name, static_cast<uint16_t>(nameLength)) == 0) {
            return a.get();
        }
    }
    return nullptr;
}

// Takes the first attribute of the type whatever its name, and returns -1 when there is none.
int32_t cfcb::FindAttributeIndex(uint32_t type) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i)
        if (m_attributes[i]->Type() == type)
            return static_cast<int32_t>(i);
    return -1;
}

sFAttribute* cfcb::GetDataStream(uint32_t n) const
{
    if (n >= m_streamCount || m_data == nullptr)
        return nullptr;
    uint32_t seen = 0;
    // The counter moves only on data attributes, because && stops before it for other types; n
    // therefore numbers streams from 0 in sort order.
    for (const auto& a : m_attributes)
        if (a->Type() == kData && seen++ == n)
            return a.get();
    return nullptr;
}

// An empty name means the unnamed stream, which may be missing; the result is then null.
sFAttribute* cfcb::FindDataStream(const CKString& name) const
{
    if (name.IsEmpty())
        return m_data;
    for (const auto& a : m_attributes)
        if (a->Type() == kData && a->name.GetLength() == name.GetLength() && a->name.IsEqual(name.c_str()))
            return a.get();
    return nullptr;
}

// Returns -1 for a missing stream, so it can be told apart from an empty one, which gives 0.
int64_t cfcb::GetStreamSize(const CKString& name) const
{
    const sFAttribute* a = FindDataStream(name);
    return a != nullptr ? a->GetDataSize() : -1;
}

// The value of a file name starts with the 8-byte reference to the parent folder; RecordOf leaves
// out its sequence number. A file with only a DOS name gives -1.
int64_t cfcb::GetParentReference() const
{
    if (m_longName == nullptr || m_longName->data.size() < 8)
        return -1;
    return RecordOf(le::Load64(m_longName->data.data()));
}

bool cfcb::IsDirectory() const { return (le::Load16(m_record.data() + kRecFlags) & kRecDirectory) != 0; }
bool cfcb::IsInUse() const { return (le::Load16(m_record.data() + kRecFlags) & kRecInUse) != 0; }

// Starts with 8 bytes for the end marker and rounds each attribute up to a multiple of 8, so
// lengths 90 and 72 give 8 + 96 + 72 = 176. Attributes from extension records count as well, while
// the attribute list does not, as it is never kept in the table.
uint32_t cfcb::GetAttributesSize() const
{
    uint32_t total = 8;
    for (const auto& a : m_attributes)
        total += (le::Load32(a->header + kAttrLength) + 7) / 8 * 8;
    return total;
}

uint32_t cfcb::GetFreeSpace() const
{
    // The subtraction is done in signed 64 bits because the attributes of several records can
    // exceed one record. With 1024 bytes, a first attribute at 56 and 400 bytes of attributes, 568
    // are free.
    const int64_t free = static_cast<int64_t>(m_record.size()) - le::Load16(m_record.data() + kRecFirstAttribute) -
                         GetAttributesSize();
    return free > 0 ? static_cast<uint32_t>(free) : 0;
}
