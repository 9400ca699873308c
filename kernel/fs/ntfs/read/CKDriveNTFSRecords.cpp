// The NTFS volume's records: reading them, opening attributes across
// $ATTRIBUTE_LIST, and index blocks.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsAttributeListWalk.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/cfcb.h"

#include <algorithm>
#include <cstring>

using namespace ntfs;

namespace {

// Reads file records, attributes and index blocks. ReadMftRecord fetches raw records,
// ReadFileRecord checks them, and ReadFileRecordCached keeps the last good one. OpenAttribute
// fills a handle from the base record or, when that has an $ATTRIBUTE_LIST, through
// OpenAttributeFromList; both leave each piece to LoadAttributeData, which accepts pieces only in
// VCN order. ReadIndexBlock reads folder blocks through the handle of an already loaded record,
// with buffers drawn from a small pool.
constexpr int64_t kMaxListBytes = 0x40000;
// Record numbers are 48-bit; sector arithmetic stays far from overflow.
constexpr int64_t kMaxRecordNumber = static_cast<int64_t>(1) << 40;
// With 1024-byte records this is 64 records in a read.
constexpr int64_t kReadAheadBytes = 64 * 1024;

} // namespace

// Low records are located by plain arithmetic from a start cluster, so they can be read before the
// $MFT's runs are known. All others go through m_mft and fail without it.
uint16_t CKDriveNTFS::ReadMftRecord(int64_t record, uint8_t* buffer)
{
    if (buffer == nullptr || record < 0 || record >= kMaxRecordNumber)
        return kGeneralFailure;
    const uint32_t spr = GetSectorsPerRecord();
    if (record >= 12 && record >= m_mirrorRecords) {
        if (!m_mft)
            return kGeneralFailure;
        if (const uint8_t* kept = m_mftPieces.Find(record, m_recordSize)) {
            std::memcpy(buffer, kept, m_recordSize);
            return 0;
        }
        bool hole = false;
        // The 64 KiB piece of the MFT that holds the record comes in one
        // read, and the last few pieces stay. Pieces lie at fixed places, so
        // that records met in another order than their numbers (files by
        // name) are served by a piece already read, whichever side of the
        // last one they lie.
        const int64_t perPiece = std::max<int64_t>(kReadAheadBytes / m_recordSize, 1);
        // With 64 records a piece, record 200 lies in the piece starting at 192. Record 20 would
        // give 0, but the piece starts no lower than 12, as the records before that take the
        // direct way.
        const int64_t first = std::max<int64_t>(record - record % perPiece, std::max<int64_t>(12, m_mirrorRecords));
        const int64_t ahead = std::min<int64_t>(first + perPiece, m_recordCount) - first;
        // A record past the $MFT's recorded end (named by a damaged list)
        // lies outside the piece: it is read on its own.
        if (ahead > 1 && record - first < ahead) {
            uint8_t* piece = m_mftPieces.Take(first, ahead, m_recordSize);
            if (m_mft->ReadSectors(first * spr, static_cast<uint32_t>(ahead * spr), hole, piece) == 0) {
                // Called only after a successful read, so a failed piece is not kept; the record
                // is then tried on its own below.
                m_mftPieces.Keep();
                std::memcpy(buffer, piece + (record - first) * m_recordSize, m_recordSize);
                return 0;
            }
        }
        std::memset(buffer, 0, m_recordSize);
        return m_mft->ReadSectors(record * spr, spr, hole, buffer);
    }
    // The mirror holds only the first m_mirrorRecords records, so even in mode 2 the others come
    // from the main copy.
    const int64_t base = (m_mountMode == 2 && record < m_mirrorRecords) ? m_info.mirrorCluster : m_info.firstCluster;
    const uint32_t spc = m_clusterSize / m_sectorSize;
    if (base < 0 || base > (static_cast<int64_t>(1) << 48))
        return kGeneralFailure;
    // With 8 sectors a cluster, 2 a record and a start at cluster 786432, record 5 lies at sector
    // 6291456 + 10.
    return ReadVolume(static_cast<uint64_t>(base * spc + record * spr), spr, buffer);
}

// The mask and flags are written on failure too; kCheckReadError tells a record that could not be
// read from one that failed its check.
uint16_t CKDriveNTFS::ReadFileRecord(int64_t record, uint8_t* buffer, bool strict, uint16_t* typeMask, uint16_t* flags)
{
    uint16_t mask = 0;
    uint16_t f = 0;
    uint16_t e = ReadMftRecord(record, buffer);
    if (e != 0) {
        f = kCheckReadError;
    } else {
        e = CheckNtfsRecord(buffer, m_recordSize, strict, f, mask);
    }
    if (typeMask != nullptr)
        *typeMask = mask;
    if (flags != nullptr)
        *flags = f;
    return e;
}

uint16_t CKDriveNTFS::ReadFileRecordCached(int64_t record, bool strict)
{
    if (record < 0)
        return kGeneralFailure;
    if (record == m_cachedRecord)
        return 0;
    // The buffer is about to be overwritten, so the old number is dropped first; after a failed
    // read nothing counts as cached.
    m_cachedRecord = -1;
    const uint16_t e = ReadFileRecord(record, m_recordCache.data(), strict, nullptr, nullptr);
    if (e == 0)
        m_cachedRecord = record;
    return e;
}

// Adds one piece of an attribute to the handle: a resident value, or runs that continue those
// already there. A negative attributeId or expectVcn means no such demand.
bool CKDriveNTFS::LoadAttributeData(const uint8_t* record, uint32_t type, const char16_t* name, uint32_t nameLength,
                                    CKHandleNTFS& handle, int32_t attributeId, int64_t expectVcn)
{
    const uint32_t size = m_recordSize;
    const uint32_t inUse = std::min<uint32_t>(le::Load32(record + kRecBytesInUse), size);
    uint32_t offset = FindAttributeByName(record, size, type, name, nameLength);
    // With an id, the attribute that carries it (a record may hold two
    // extents of one stream).
    while (offset != 0 && attributeId >= 0 && le::Load16(record + offset + kAttrId) != attributeId) {
        // The search resumes behind the attribute just rejected. FindAttributeOffset matches the
        // type alone, so the name must be compared again.
        const uint32_t next = offset + le::Load32(record + offset + kAttrLength);
        offset = next < size - 8 ? FindAttributeOffset(record, size, type, next) : 0;
        while (offset != 0 && !AttributeNameIs(record, size, offset, name, nameLength)) {
            const uint32_t after = offset + le::Load32(record + offset + kAttrLength);
            offset = after < size - 8 ? FindAttributeOffset(record, size, type, after) : 0;
        }
    }
    // Bytes past the record's used size are leftovers and hold no live attribute.
    if (offset == 0 || offset >= inUse)
        return false;
    const uint8_t* p = record + offset;
    const uint32_t length = le::Load32(p + kAttrLength);
    if (length > size - offset)
        return false;
    if (p[kAttrNonResident] == 0) {
        // A resident value cannot follow runs; the reverse mix is refused further down.
        if (handle.GetRunCount() != 0)
            return false;
        const uint32_t valueOffset = le::Load16(p + kAttrValueOffset);
        const uint32_t valueLength = le::Load32(p + kAttrValueLength);
        // The length is cut to the attribute: 100 bytes claimed at offset 24 of a 32-byte
        // attribute give 8. A bad offset gives an empty value, not a failure.
        if (valueOffset >= kAttrResidentHeader && valueOffset < length)
            handle.SetResidentData(std::min(valueLength, length - valueOffset), p + valueOffset);
        else
            handle.SetResidentData(0, nullptr);
        handle.SetCompressionUnit(0);
        return true;
    }
    if (length < kAttrNonResidentHeader || handle.IsResident())
        return false;
    // If the pieces so far cover VCNs 0-99, this one must begin at 100, or the runs would map to
    // wrong places.
    const int64_t firstVcn = static_cast<int64_t>(le::Load64(p + kAttrFirstVcn));
    // A part belongs where the clusters so far end.
    if (firstVcn != handle.GetTotalClusters() || (expectVcn >= 0 && expectVcn != firstVcn))
        return false;
    // Only the first piece carries the sizes and compression unit of the whole stream.
    if (firstVcn == 0) {
        const int64_t dataSize = static_cast<int64_t>(le::Load64(p + kAttrDataSize));
        const int64_t initialized = static_cast<int64_t>(le::Load64(p + kAttrInitializedSize));
        handle.SetDataSize(dataSize);
        handle.SetAllocatedSize(static_cast<int64_t>(le::Load64(p + kAttrAllocatedSize)));
        // -1 means no separate initialized size: 4096 of 10000 bytes is kept as 4096, while 10000
        // of 10000 becomes -1.
        handle.SetInitializedSize(initialized >= 0 && initialized < dataSize ? initialized : -1);
        if ((le::Load16(p + kAttrFlags) & kAttrCompressed) != 0 && p[kAttrCompressionUnit] != 0) {
            handle.SetFlags(handle.GetFlags() | CKHandleNTFS::kCompressed);
            handle.SetCompressionUnit(p[kAttrCompressionUnit]);
        } else {
            handle.SetFlags(handle.GetFlags() & ~CKHandleNTFS::kCompressed);
            handle.SetCompressionUnit(0);
        }
    }
    const uint32_t pairs = le::Load16(p + kAttrPairsOffset);
    if (pairs < 48 || pairs >= length)
        return false;
    const int64_t before = handle.GetTotalClusters();
    handle.ParseRuns(p + pairs, length - pairs);
    // A later piece must add clusters, but the first may add none, as with an empty stream.
    return handle.GetTotalClusters() > before || firstVcn == 0;
}

bool CKDriveNTFS::OpenAttribute(int64_t record, uint32_t type, const char16_t* name, uint32_t nameLength,
                                CKHandleNTFS& handle, bool strict)
{
    // Saved before Clear, so that a record number set by the caller outlasts it.
    const int64_t owner = handle.GetRecordNumber();
    handle.Clear();
    handle.SetRecordNumber(owner >= 0 ? owner : record);
    if (ReadFileRecordCached(record, strict) != 0)
        return false;
    // A copy, because the next cached read of another record overwrites m_recordCache.
    std::vector<uint8_t> base(m_recordCache.begin(), m_recordCache.end());
    const uint32_t list = FindAttributeOffset(base.data(), m_recordSize, kAttributeList);
    if (list == 0)
        return LoadAttributeData(base.data(), type, name, nameLength, handle);
    return OpenAttributeFromList(record, base.data(), list, type, name, nameLength, handle, strict);
}

bool CKDriveNTFS::OpenAttributeFromList(int64_t record, const uint8_t* base, uint32_t listOffset, uint32_t type,
                                        const char16_t* name, uint32_t nameLength, CKHandleNTFS& handle, bool strict)
{
    const uint8_t* p = base + listOffset;
    const uint32_t length = le::Load32(p + kAttrLength);
    if (length > m_recordSize - listOffset)
        return false;
    std::vector<uint8_t> list;
    if (p[kAttrNonResident] == 0) {
        const uint32_t valueOffset = le::Load16(p + kAttrValueOffset);
        const uint32_t valueLength = le::Load32(p + kAttrValueLength);
        // The offset is checked first, so that length - valueOffset cannot wrap.
        if (valueOffset < kAttrResidentHeader || valueOffset > length || valueLength > length - valueOffset)
            return false;
        list.assign(p + valueOffset, p + valueOffset + valueLength);
    } else {
        const uint32_t pairs = le::Load16(p + kAttrPairsOffset);
        const int64_t dataSize = static_cast<int64_t>(le::Load64(p + kAttrDataSize));
        // 26 bytes is the fixed part of a single list entry; a smaller list cannot hold one.
        if (length < kAttrNonResidentHeader || pairs < kAttrNonResidentHeader || pairs + 3 > length || dataSize < 26 ||
            dataSize > kMaxListBytes)
            return false;
        // The list's runs are parsed here directly; OpenAttribute would find the list again and
        // never come to an end.
        CKHandleNTFS reader(this, dataSize);
        reader.SetRecordNumber(record);
        reader.SetAllocatedSize(static_cast<int64_t>(le::Load64(p + kAttrAllocatedSize)));
        reader.ParseRuns(p + pairs, length - pairs);
        list.assign(static_cast<size_t>(dataSize), 0);
        if (reader.Read(0, static_cast<uint32_t>(dataSize), list.data()) != 0)
            return false;
    }
    std::vector<uint8_t> scratch(m_recordSize);
    bool loaded = false;
    AttributeListWalk walk(list.data(), list.size());
    while (walk.Next()) {
        // The list is sorted by type, so a larger type ends the search.
        if (walk.Type() > type)
            break;
        if (walk.Type() != type || !walk.NameIs(name, name != nullptr ? nameLength : 0))
            continue;
        const int64_t holder = walk.Record();
        const int64_t firstVcn = walk.FirstVcn();
        const uint8_t* source = base;
        if (holder != record) {
            // A gap cannot be bridged, so this ends the loop instead of skipping the entry; the
            // pieces before it stay in the handle.
            if (ReadFileRecord(holder, scratch.data(), strict, nullptr, nullptr) != 0)
                break;
            // An extension record counts only when it names this base (a
            // base record names none: 0, which is record 0's number).
            const uint64_t named = le::Load64(scratch.data() + kRecBaseReference);
            if (named == 0 || RecordOf(named) != record)
                break;
            source = scratch.data();
        }
        if (firstVcn != handle.GetTotalClusters() && !(firstVcn == 0 && handle.IsResident()))
            break;
        // The attribute id picks the right piece when one record holds two of the same stream.
        if (!LoadAttributeData(source, type, name, nameLength, handle, walk.AttributeId(), firstVcn))
            break;
        loaded = true;
        if (handle.IsResident())
            break;
    }
    // True means that at least one piece was loaded, not that the stream is complete.
    return loaded;
}

// ---- index blocks --------------------------------------------------------------

uint32_t CKDriveNTFS::GetFolderIndexBlockSize(const cfcb* folder) const
{
    const uint32_t size = folder != nullptr ? folder->GetIndexBlockSize() : m_indexBlockSize;
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, but 3072 & 3071 is
    // 2048. The result 0 tells callers that there is no usable size.
    if (size < 512 || size > 65536 || (size & (size - 1)) != 0)
        return 0;
    return size;
}

std::unique_ptr<uint8_t[]> CKDriveNTFS::GetIndexBuffer(uint32_t size)
{
    // The pool keeps only buffers of the volume's default size. They come back with old content,
    // which ReadIndexBlock clears.
    if (size == m_indexBlockSize && !m_indexPool.empty()) {
        std::unique_ptr<uint8_t[]> b = std::move(m_indexPool.back());
        m_indexPool.pop_back();
        return b;
    }
    return std::unique_ptr<uint8_t[]>(new uint8_t[size]);
}

void CKDriveNTFS::ReleaseIndexBuffer(std::unique_ptr<uint8_t[]> buffer, uint32_t size)
{
    // A buffer that is not pooled is freed when this returns.
    if (buffer && size == m_indexBlockSize && m_indexPool.size() < kIndexPoolSize)
        m_indexPool.push_back(std::move(buffer));
}

// With checkMode 0 the block comes raw, without fixups. Other values check size and signature and
// apply fixups, and 2 also validates the index record against its VCN.
uint16_t CKDriveNTFS::ReadIndexBlock(cfcb& folder, int64_t vcn, uint8_t* buffer, uint8_t checkMode)
{
    const sFAttribute* allocation = folder.IndexAllocation();
    const uint32_t size = GetFolderIndexBlockSize(&folder);
    if (allocation == nullptr || !allocation->handle || size == 0 || buffer == nullptr || vcn < 0)
        return kGeneralFailure;
    // Blocks smaller than a cluster are numbered in 512-byte units.
    const uint64_t unitShift = size >= m_clusterSize ? m_clusterShift : 9;
    // Keeps the shift below from overflowing: with a shift of 12 the byte offset stays under 2^62.
    if (static_cast<uint64_t>(vcn) > (static_cast<uint64_t>(INT64_MAX) >> (unitShift + 1)))
        return kGeneralFailure;
    // With 4096-byte blocks and clusters, VCN 3 is byte 12288; with 8192-byte clusters the unit is
    // 512, so VCN 8 is byte 4096.
    const int64_t byte = vcn << unitShift;
    if (size < m_sectorSize)
        return kGeneralFailure;
    bool hole = false;
    // If a hole leaves the buffer untouched, its allocated size reads 0 and the check below
    // rejects it.
    std::memset(buffer, 0, size);
    const uint16_t e = allocation->handle->ReadSectors(byte >> m_sectorShift, size >> m_sectorShift, hole, buffer);
    if (e != 0)
        return e;
    if (checkMode == 0)
        return 0;
    // The stored size counts from the node header, so a 4096-byte block with a 24-byte header
    // before it records 4072.
    if (static_cast<uint64_t>(le::Load32(buffer + kIndxHeader + kIdxAllocated)) + kIndxHeader != size ||
        !CheckUpdateSequence(buffer, size, "INDX"))
        return kGeneralFailure;
    // Must follow the update sequence check, whose marks it overwrites, and precede the
    // validation, which needs the real last bytes of each sector.
    ApplyFixups(buffer, size);
    if (checkMode == 2 && !IsValidIndexRecord(buffer, size, vcn))
        return kGeneralFailure;
    return 0;
}
