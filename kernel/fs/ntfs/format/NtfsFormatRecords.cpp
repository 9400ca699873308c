/*
 * Builds the images of a new volume's system file records and its root index block in memory the
 * caller supplies. BuildSystemRecords encodes the file names first, because the same bytes serve
 * as name attributes and as index keys. It then fills the records through RecordImage, which
 * appends attributes one behind the other and remembers a failure until the end. Helpers serialize
 * attribute values and index entries but sort nothing, so entries must reach them in index order.
 * Runs and sizes of the streams must be final beforehand, since they are written into the records.
 */
#include "kernel/fs/ntfs/format/NtfsFormatRecords.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/format/NtfsFormatTables.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/NtfsRuns.h"

#include <algorithm>
#include <cstring>

namespace ntfsformat {

// Holes count too, because VCNs run through them; NonResident derives the last VCN from this sum.
uint64_t sFormatStream::Clusters() const
{
    uint64_t n = 0;
    for (const sDataRun& r : runs)
        n += static_cast<uint64_t>(r.count);
    return n;
}

// Sums only runs with zero flags and caps the result at the data size. Two 4096-byte clusters
// holding 5000 bytes give min(8192, 5000) = 5000; a stream made only of holes gives 0.
uint64_t sFormatStream::InitializedBytes(uint32_t clusterBytes) const
{
    uint64_t n = 0;
    for (const sDataRun& r : runs)
        if (r.flags == 0)
            n += static_cast<uint64_t>(r.count) * clusterBytes;
    return std::min(n, dataSize);
}

namespace {

// Lies behind the record header and its three-word update sequence array, on an 8-byte boundary.
constexpr uint32_t kFirstAttribute = 56;

// Attributes and index entries start on 8-byte boundaries: 90 becomes 96, while 96 stays 96.
uint32_t Round8(uint32_t v) { return (v + 7) & ~7u; }

// One record image being filled attribute by attribute.
class RecordImage {
public:
    RecordImage(uint8_t* p, uint32_t number, uint16_t flags) : m_p(p)
    {
        std::memset(p, 0, kRecordBytes);
        std::memcpy(p, "FILE", 4);
        le::Store16(p + ntfs::kRecUsaOffset, ntfs::kRecHeaderBytes);
        // One word for the sequence number and one for each of the two 512-byte sectors in a
        // 1024-byte record.
        le::Store16(p + ntfs::kRecUsaCount, 3);
        // The sequence number equals the record number, but record 0 gets 1. Reference() applies
        // the same rule; if the two differed, references to these records would look stale.
        le::Store16(p + ntfs::kRecSequence, static_cast<uint16_t>(number == 0 ? 1 : number));
        le::Store16(p + ntfs::kRecFirstAttribute, kFirstAttribute);
        le::Store16(p + ntfs::kRecFlags, flags);
        le::Store32(p + ntfs::kRecAllocated, kRecordBytes);
        le::Store32(p + ntfs::kRecNumber, number);
        le::Store16(p + ntfs::kRecHeaderBytes, 1); // the update sequence number
        m_at = kFirstAttribute;
    }
    bool Ok() const { return m_ok; }

    // Appends an attribute whose value lies in the record itself. The stored length is the exact
    // one, while the space taken is rounded up to 8; the padding is zero because the constructor
    // cleared the record. Attributes must be added in ascending type order, and by name within a
    // type, as NTFS expects; nothing here reorders them.
    void Resident(uint32_t type, const char16_t* name, uint16_t id, const uint8_t* value, uint32_t length,
                  bool indexed = false)
    {
        const uint32_t nameLength = NameLength(name);
        const uint32_t valueAt = Round8(ntfs::kAttrResidentHeader + 2 * nameLength);
        uint8_t* a = Begin(Round8(valueAt + length), type, name, nameLength, id, ntfs::kAttrResidentHeader);
        if (a == nullptr)
            return;
        le::Store32(a + ntfs::kAttrValueLength, length);
        le::Store16(a + ntfs::kAttrValueOffset, static_cast<uint16_t>(valueAt));
        a[ntfs::kAttrIndexed] = indexed ? 1 : 0;
        // Empty values may come with a null pointer, which must not reach memcpy.
        if (length != 0)
            std::memcpy(a + valueAt, value, length);
    }

    // Appends an attribute that only describes clusters outside the record. The run list is
    // encoded into a scratch buffer first, because its size decides the attribute length that
    // Begin needs. The stream must own at least one cluster: the last VCN is the cluster count
    // minus one, so 5 clusters cover VCN 0 to 4.
    void NonResident(uint32_t type, const char16_t* name, uint16_t id, const sFormatStream& s, uint32_t clusterBytes)
    {
        const uint32_t nameLength = NameLength(name);
        const uint32_t pairsAt = Round8(ntfs::kAttrNonResidentHeader + 2 * nameLength);
        uint8_t pairs[kRecordBytes];
        const uint32_t pairBytes =
            ntfs::EncodeDataRuns(s.runs.data(), static_cast<uint32_t>(s.runs.size()), pairs, sizeof(pairs));
        // Zero bytes mean there is no usable run list, so the whole record counts as failed.
        if (pairBytes == 0) {
            m_ok = false;
            return;
        }
        uint8_t* a = Begin(Round8(pairsAt + pairBytes), type, name, nameLength, id, ntfs::kAttrNonResidentHeader);
        if (a == nullptr)
            return;
        a[ntfs::kAttrNonResident] = 1;
        le::Store64(a + ntfs::kAttrFirstVcn, 0);
        le::Store64(a + ntfs::kAttrLastVcn, s.Clusters() - 1);
        le::Store16(a + ntfs::kAttrPairsOffset, static_cast<uint16_t>(pairsAt));
        le::Store64(a + ntfs::kAttrAllocatedSize, s.allocated);
        le::Store64(a + ntfs::kAttrDataSize, s.dataSize);
        le::Store64(a + ntfs::kAttrInitializedSize, s.InitializedBytes(clusterBytes));
        std::memcpy(a + pairsAt, pairs, pairBytes);
    }

    // Closes the record and must follow the last attribute. The end marker takes 8 bytes including
    // padding, and Begin always leaves these free. nextId has to be greater than every attribute
    // id used in the record, so that an attribute added later gets a fresh one.
    void Finish(uint16_t nextId, uint16_t links)
    {
        if (m_at + 8 > kRecordBytes) {
            m_ok = false;
            return;
        }
        le::Store32(m_p + m_at, ntfs::kEndMarker);
        le::Store32(m_p + ntfs::kRecBytesInUse, m_at + 8);
        le::Store16(m_p + ntfs::kRecNextAttributeId, nextId);
        le::Store16(m_p + ntfs::kRecLinkCount, links);
    }

private:
    static uint32_t NameLength(const char16_t* name)
    {
        uint32_t n = 0;
        while (name != nullptr && name[n] != 0)
            ++n;
        return n;
    }

    // Reserves space for one attribute and writes the header fields common to both forms. Returns
    // null and leaves m_at alone when the attribute plus the 8-byte end marker would pass the end
    // of the record. Fields not set here stay zero, which also marks the attribute as resident
    // until NonResident sets its flag.
    uint8_t* Begin(uint32_t length, uint32_t type, const char16_t* name, uint32_t nameLength, uint16_t id,
                   uint32_t nameAt)
    {
        if (m_at + length + 8 > kRecordBytes) {
            m_ok = false;
            return nullptr;
        }
        uint8_t* a = m_p + m_at;
        le::Store32(a + ntfs::kAttrType, type);
        le::Store32(a + ntfs::kAttrLength, length);
        a[ntfs::kAttrNameLength] = static_cast<uint8_t>(nameLength);
        le::Store16(a + ntfs::kAttrNameOffset, static_cast<uint16_t>(nameLength != 0 ? nameAt : 0));
        le::Store16(a + ntfs::kAttrId, id);
        for (uint32_t i = 0; i < nameLength; ++i)
            le::Store16(a + nameAt + 2 * i, static_cast<uint16_t>(name[i]));
        m_at += length;
        return a;
    }

    uint8_t* m_p;
    // Offset of the next free byte, a multiple of 8 because each length passed to Begin is
    // rounded.
    uint32_t m_at = 0;
    // Never returns to true. Later attributes may still be appended after a failure, so the image
    // is usable only if Ok() holds at the end.
    bool m_ok = true;
};

// A null name means the record gets no file name. A security id of 0 means the record carries its
// own descriptor attribute instead of pointing into $Secure.
struct sRecordInfo {
    const char16_t* name;
    uint32_t securityId;
    uint32_t attributes;
};
// Indexed by record number, so the order of the rows matters. The ids 256 and 257 must exist among
// the entries that BuildSds numbers from 256.
const sRecordInfo kInfo[kSystemRecords] = {
    {u"$MFT", 256, 6},       {u"$MFTMirr", 256, 6},  {u"$LogFile", 256, 6},  {u"$Volume", 0, 6},
    {u"$AttrDef", 0, 6},     {u".", 0, 6},           {u"$Bitmap", 256, 6},   {u"$Boot", 0, 6},
    {u"$BadClus", 256, 6},   {u"$Secure", 257, 0x20000006}, {u"$UpCase", 256, 6}, {u"$Extend", 257, 6},
    {nullptr, 0, 6},         {nullptr, 0, 6},        {nullptr, 0, 6},        {nullptr, 0, 6},
    {nullptr, 0, 0},         {nullptr, 0, 0},        {nullptr, 0, 0},        {nullptr, 0, 0},
    {nullptr, 0, 0},         {nullptr, 0, 0},        {nullptr, 0, 0},        {nullptr, 0, 0},
    {u"$Quota", 257, 0x20000026}, {u"$ObjId", 257, 0x20000026}, {u"$Reparse", 257, 0x20000026},
};

// The record number sits in the low 48 bits and the sequence number in the top 16: record 5 gives
// 0x0005000000000005.
uint64_t Reference(uint32_t record) { return record | (static_cast<uint64_t>(record == 0 ? 1 : record) << 48); }

// Picks the long form only for records with a security id, since the short form has no field for
// it. Records using the short form must therefore get a 0x50 attribute in BuildSystemRecords.
std::vector<uint8_t> StandardInformation(uint32_t record, uint64_t now)
{
    const bool big = kInfo[record].securityId != 0;
    std::vector<uint8_t> v(big ? ntfs::kStdLength : ntfs::kStdShortLength, 0);
    for (const uint32_t at : {ntfs::kStdCreated, ntfs::kStdModified, ntfs::kStdMftChanged, ntfs::kStdAccessed})
        le::Store64(&v[at], now);
    le::Store32(&v[ntfs::kStdAttributes], kInfo[record].attributes);
    if (big)
        le::Store32(&v[ntfs::kStdSecurityId], kInfo[record].securityId);
    return v;
}

// Builds a $FILE_NAME value, used both in the record and as the key of its index entry. The record
// must have a name in kInfo. A null data pointer leaves both sizes at zero.
std::vector<uint8_t> FileName(uint32_t record, uint64_t now, const sFormatStream* data, uint32_t clusterBytes)
{
    const char16_t* name = kInfo[record].name;
    uint32_t n = 0;
    while (name[n] != 0)
        ++n;
    std::vector<uint8_t> v(ntfs::kFnName + 2 * n, 0);
    // Records from 24 on live in $Extend (record 11), the others in the root (record 5), which is
    // thereby its own parent.
    le::Store64(&v[ntfs::kFnParent], record >= 24 ? Reference(11) : Reference(5));
    uint64_t allocated = data != nullptr ? data->allocated : 0, size = data != nullptr ? data->dataSize : 0;
    uint32_t attributes = kInfo[record].attributes;
    if (record == 5 || record == 11)
        attributes |= ntfs::kFileAttrFolderIndex;
    // The name of record 4 carries a fixed size instead of the stream's. With 4096-byte clusters,
    // 36000 rounds up to 9 clusters, or 36864 bytes allocated.
    if (record == 4) {
        size = 36000;
        allocated = (size + clusterBytes - 1) / clusterBytes * clusterBytes;
    }
    // Record 9 keeps zero times and flags in its name, while its standard information still gets
    // the real ones.
    if (record != 9)
        for (const uint32_t at : {ntfs::kFnCreated, ntfs::kFnModified, ntfs::kFnMftChanged, ntfs::kFnAccessed})
            le::Store64(&v[at], now);
    else
        attributes = 0;
    le::Store64(&v[ntfs::kFnAllocated], allocated);
    le::Store64(&v[ntfs::kFnDataSize], size);
    le::Store32(&v[ntfs::kFnFlags], attributes);
    v[ntfs::kFnNameLength] = static_cast<uint8_t>(n);
    v[ntfs::kFnNamespace] = ntfs::kWin32AndDos;
    for (uint32_t i = 0; i < n; ++i)
        le::Store16(&v[ntfs::kFnName + 2 * i], static_cast<uint16_t>(name[i]));
    return v;
}

// An index entry of a file-name index: reference, lengths, the key.
void PutNameEntry(std::vector<uint8_t>& out, uint32_t record, const std::vector<uint8_t>& key)
{
    // The entry is padded but the key length is not. For "$MFT" the key has 66 + 8 = 74 bytes, and
    // 16 + 74 = 90 is padded to 96.
    const uint32_t length = Round8(ntfs::kIeKey + static_cast<uint32_t>(key.size()));
    const size_t at = out.size();
    out.resize(at + length, 0);
    le::Store64(&out[at + ntfs::kIeReference], Reference(record));
    le::Store16(&out[at + ntfs::kIeLength], static_cast<uint16_t>(length));
    le::Store16(&out[at + ntfs::kIeKeyLength], static_cast<uint16_t>(key.size()));
    std::memcpy(&out[at + ntfs::kIeKey], key.data(), key.size());
}

// A view-index entry: key then data, padded to length. In a view index the
// entry's first four bytes hold the data's offset and length where a
// file-name entry has its file reference.
void PutViewEntry(std::vector<uint8_t>& out, const uint8_t* key, uint16_t keyLength, const uint8_t* data,
                  uint16_t dataLength, uint16_t length)
{
    // The caller's length must cover the 16-byte entry header, the key and the data, because the
    // copies below do not check it.
    const size_t at = out.size();
    out.resize(at + length, 0);
    const uint16_t dataAt = static_cast<uint16_t>(ntfs::kIeKey + keyLength);
    le::Store16(&out[at], dataLength != 0 ? dataAt : 0);
    le::Store16(&out[at + 2], dataLength);
    le::Store16(&out[at + ntfs::kIeLength], length);
    le::Store16(&out[at + ntfs::kIeKeyLength], keyLength);
    std::memcpy(&out[at + ntfs::kIeKey], key, keyLength);
    if (dataLength != 0)
        std::memcpy(&out[at + dataAt], data, dataLength);
}

// $INDEX_ROOT value: root header, index header, the entries, a last entry
// (pointing to block 0 when large).
std::vector<uint8_t> IndexRoot(uint32_t indexedType, uint32_t collation, uint32_t clusterBytes,
                               const std::vector<uint8_t>& entries, bool large)
{
    using namespace ntfs;
    // A large root's last entry has an extra VCN field at its end. It stays zero from the vector's
    // initialization and so points to block 0.
    const uint32_t last = large ? kIeKey + kIeVcnBytes : kIeKey;
    constexpr uint32_t kEntriesAt = sizeof(sIndexRootValue);
    std::vector<uint8_t> v(kEntriesAt + entries.size() + last, 0);
    le::Store32(&v[offsetof(sIndexRootValue, indexedType)], indexedType);
    le::Store32(&v[offsetof(sIndexRootValue, collation)], collation);
    le::Store32(&v[kRootBlockSize], kIndexBlockBytes);
    // Counts clusters while a block holds at least one, else 512-byte sectors: 1024-byte clusters
    // give 4, 65536-byte clusters give 8.
    v[kRootClustersPerBlock] =
        static_cast<uint8_t>(clusterBytes <= kIndexBlockBytes ? kIndexBlockBytes / clusterBytes : 8);
    // Sizes and offsets in the index header count from that header, not from the start of the
    // value. An empty small root uses 16 + 16 = 32 bytes.
    const uint32_t inUse = static_cast<uint32_t>(sizeof(sIndexHeader) + entries.size() + last);
    le::Store32(&v[kRootHeader + kIdxFirstEntry], sizeof(sIndexHeader));
    le::Store32(&v[kRootHeader + kIdxBytesInUse], inUse);
    le::Store32(&v[kRootHeader + kIdxAllocated], inUse);
    v[kRootHeader + kIdxFlags] = large ? 1 : 0;
    if (!entries.empty())
        std::memcpy(&v[kEntriesAt], entries.data(), entries.size());
    uint8_t* e = &v[kEntriesAt + entries.size()];
    le::Store16(e + kIeLength, static_cast<uint16_t>(last));
    le::Store16(e + kIeFlags, static_cast<uint16_t>(kIeLast | (large ? kIeSubnode : 0)));
    return v;
}

// Maps the administrators' SID to owner id 256, the id under which QuotaQ files the same SID.
std::vector<uint8_t> QuotaO()
{
    const std::vector<uint8_t> sd = SystemDescriptor(0);
    // The word at offset 4 of a descriptor is the offset of its owner SID. The pointer reaches
    // into sd, so sd has to outlive it.
    const uint8_t* admin = sd.data() + le::Load32(sd.data() + 4);
    uint8_t data[8];
    le::Store32(data, 256);
    le::Store32(data + 4, 2);
    std::vector<uint8_t> out;
    PutViewEntry(out, admin, 16, data, 4, 40);
    // Header and key take 16 + 16 bytes and the declared 4 data bytes end at 36, so this word
    // fills the entry's tail outside the declared data. The fixed index works because this is the
    // only entry.
    std::memcpy(&out[36], data + 4, 4);
    return out;
}

// Makes one entry for owner 1 and one for owner 256, in ascending key order as the index needs.
// Only the second has a SID behind the 48 fixed bytes. The lengths are rounded sums: 16 + 4 + 48 =
// 68 becomes 72, and 16 + 4 + 64 = 84 becomes 88.
std::vector<uint8_t> QuotaQ(uint64_t now)
{
    const std::vector<uint8_t> sd = SystemDescriptor(0);
    const uint8_t* admin = sd.data() + le::Load32(sd.data() + 4);
    std::vector<uint8_t> out;
    for (uint32_t owner : {1u, 256u}) {
        uint8_t key[4], data[64] = {};
        le::Store32(key, owner);
        le::Store32(data, 2);
        le::Store32(data + 4, 1);
        le::Store64(data + 16, now);
        // All ones in the threshold and the limit stand for no quota limit.
        le::Store64(data + 24, ~0ull);
        le::Store64(data + 32, ~0ull);
        uint16_t dataLength = 48;
        if (owner == 256) {
            std::memcpy(data + 48, admin, 16);
            dataLength = 64;
        }
        PutViewEntry(out, key, 4, data, dataLength, owner == 1 ? 72 : 88);
    }
    return out;
}

} // namespace

// Attribute failures do not stop the work; they are collected in ok and returned at the end. On
// false the buffers may be partly filled and must not be written to the volume.
bool BuildSystemRecords(const sFormatStreams& s, const CKString& label, uint64_t now, uint32_t clusterBytes,
                        uint8_t* records, uint8_t* indexBlock)
{
    // Records 16 to 23 are not built below and stay all zero.
    std::memset(records, 0, kSystemRecords * kRecordBytes);
    // Supplies the sizes for the names and the streams for the single-$DATA loop. Slots left null
    // give names with size zero.
    const sFormatStream* data[kSystemRecords] = {&s.mft, &s.mirror, &s.log, nullptr, &s.attrDef, nullptr,
                                                 &s.bitmap, &s.boot};
    data[10] = &s.upCase;
    std::vector<uint8_t> names[kSystemRecords];
    for (uint32_t r = 0; r < kSystemRecords; ++r)
        if (kInfo[r].name != nullptr)
            names[r] = FileName(r, now, data[r], clusterBytes);

    bool ok = true;
    auto record = [&](uint32_t r) -> uint8_t* { return records + r * kRecordBytes; };
    auto si = [&](RecordImage& image, uint32_t r) {
        const std::vector<uint8_t> v = StandardInformation(r, now);
        image.Resident(ntfs::kStandardInformation, nullptr, 0, v.data(), static_cast<uint32_t>(v.size()));
    };
    // The name is flagged as indexed because a folder index holds a copy of it as key.
    auto fn = [&](RecordImage& image, uint32_t r, uint16_t id) {
        image.Resident(ntfs::kFileName, nullptr, id, names[r].data(), static_cast<uint32_t>(names[r].size()), true);
    };
    auto sd = [&](RecordImage& image, uint16_t id, uint32_t mask) {
        const std::vector<uint8_t> v = SystemDescriptor(mask);
        image.Resident(0x50, nullptr, id, v.data(), static_cast<uint32_t>(v.size()));
    };
    auto finish = [&](RecordImage& image, uint16_t nextId, uint16_t links) {
        image.Finish(nextId, links);
        ok = ok && image.Ok();
    };
    const uint16_t kFile = ntfs::kRecInUse, kDir = ntfs::kRecInUse | ntfs::kRecDirectory;

    // Streams with a single unnamed $DATA: 1 $MFTMirr, 2 $LogFile, 6 $Bitmap, 10 $UpCase.
    {
        RecordImage m(record(0), 0, kFile);
        si(m, 0);
        fn(m, 0, 3);
        m.NonResident(ntfs::kData, nullptr, 1, s.mft, clusterBytes);
        // $MFT also needs the bitmap that tells which records are in use.
        m.NonResident(ntfs::kBitmap, nullptr, 5, s.mftBitmap, clusterBytes);
        finish(m, 6, 1);
    }
    for (uint32_t r : {1u, 2u, 6u, 10u}) {
        RecordImage m(record(r), r, kFile);
        si(m, r);
        fn(m, r, 2);
        m.NonResident(ntfs::kData, nullptr, 1, *data[r], clusterBytes);
        finish(m, 4, 1);
    }
    {
        RecordImage m(record(3), 3, kFile);
        si(m, 3);
        fn(m, 3, 1);
        sd(m, 2, 0x12019F);
        std::vector<uint8_t> name;
        // Stores UTF-16 little-endian and cuts the label after 32 characters; "AB" becomes 41 00
        // 42 00. An empty label yields an attribute with an empty value.
        for (uint32_t i = 0; i < label.GetLength() && i < 32; ++i) {
            name.push_back(static_cast<uint8_t>(label[i]));
            name.push_back(static_cast<uint8_t>(label[i] >> 8));
        }
        m.Resident(ntfs::kVolumeName, nullptr, 4, name.data(), static_cast<uint32_t>(name.size()));
        uint8_t info[12] = {};
        // NTFS version 3.1. The flags behind it stay zero, so the volume does not start out dirty.
        info[8] = 3;
        info[9] = 1;
        m.Resident(ntfs::kVolumeInformation, nullptr, 5, info, 12);
        m.Resident(ntfs::kData, nullptr, 3, nullptr, 0);
        finish(m, 6, 1);
    }
    {
        RecordImage m(record(4), 4, kFile);
        si(m, 4);
        fn(m, 4, 2);
        sd(m, 3, 0x120089);
        m.NonResident(ntfs::kData, nullptr, 4, s.attrDef, clusterBytes);
        finish(m, 5, 1);
    }
    {
        RecordImage m(record(7), 7, kFile);
        si(m, 7);
        fn(m, 7, 2);
        sd(m, 3, 0x120089);
        m.NonResident(ntfs::kData, nullptr, 1, s.boot, clusterBytes);
        finish(m, 4, 1);
    }
    {
        RecordImage m(record(8), 8, kFile);
        si(m, 8);
        fn(m, 8, 3);
        // The unnamed $DATA is empty and comes before the named one, which lists the clusters.
        m.Resident(ntfs::kData, nullptr, 2, nullptr, 0);
        m.NonResident(ntfs::kData, u"$Bad", 1, s.bad, clusterBytes);
        finish(m, 5, 1);
    }
    {
        // $Secure: $SDS, then the hash and id indexes over its entries.
        std::vector<uint8_t> sds;
        BuildSds(sds);
        // header points into sds, so sds must not be resized while the entries are in use.
        struct sEntry {
            uint32_t hash, id;
            const uint8_t* header;
        };
        std::vector<sEntry> entries;
        // Each entry starts with hash, id, offset and length, and the next one begins at a
        // multiple of 16. The first is 124 bytes long, so the second starts at 128. A zero length
        // marks the cleared space behind the last entry.
        for (uint32_t at = 0; at + 20 <= kSdsUsedBytes;) {
            const uint32_t length = le::Load32(&sds[at + 16]);
            if (length == 0)
                break;
            entries.push_back({le::Load32(&sds[at]), le::Load32(&sds[at + 4]), &sds[at]});
            at = (at + length + 15) & ~15u;
        }
        std::vector<uint8_t> sdh, sii;
        // Must run before the sort below, while the entries are still in ascending id order, the
        // order of $SII.
        for (const sEntry& e : entries) {
            uint8_t key[4];
            le::Store32(key, e.id);
            PutViewEntry(sii, key, 4, e.header, 20, 40);
        }
        // $SDH is ordered by hash, with the id deciding between equal hashes.
        std::sort(entries.begin(), entries.end(),
                  [](const sEntry& a, const sEntry& b) { return a.hash != b.hash ? a.hash < b.hash : a.id < b.id; });
        for (const sEntry& e : entries) {
            uint8_t key[8];
            le::Store32(key, e.hash);
            le::Store32(key + 4, e.id);
            const size_t at = sdh.size();
            PutViewEntry(sdh, key, 8, e.header, 20, 48);
            // Header, key and data end at 16 + 8 + 20 = 44, so these bytes fill the padding up to
            // 48.
            sdh[at + 44] = 'I';
            sdh[at + 45] = 0;
            sdh[at + 46] = 'I';
            sdh[at + 47] = 0;
        }
        RecordImage m(record(9), 9, ntfs::kRecInUse | 8);
        si(m, 9);
        fn(m, 9, 7);
        m.NonResident(ntfs::kData, u"$SDS", 8, s.sds, clusterBytes);
        // View indexes cover no attribute type, hence 0. Collation 0x12 compares hash then id, and
        // 0x10 below compares one 32-bit number, matching the two orders built above.
        const std::vector<uint8_t> rh = IndexRoot(0, 0x12, clusterBytes, sdh, false);
        m.Resident(ntfs::kIndexRoot, u"$SDH", 6, rh.data(), static_cast<uint32_t>(rh.size()));
        const std::vector<uint8_t> ri = IndexRoot(0, 0x10, clusterBytes, sii, false);
        m.Resident(ntfs::kIndexRoot, u"$SII", 5, ri.data(), static_cast<uint32_t>(ri.size()));
        finish(m, 9, 1);
    }
    {
        std::vector<uint8_t> entries;
        // Name order: $ObjId, $Quota, $Reparse.
        for (uint32_t r : {25u, 24u, 26u})
            PutNameEntry(entries, r, names[r]);
        RecordImage m(record(11), 11, kDir);
        si(m, 11);
        fn(m, 11, 3);
        const std::vector<uint8_t> root = IndexRoot(ntfs::kFileName, 1, clusterBytes, entries, false);
        m.Resident(ntfs::kIndexRoot, u"$I30", 4, root.data(), static_cast<uint32_t>(root.size()));
        finish(m, 5, 1);
    }
    // Reserved records: marked in use so they are not handed out, but with no name and therefore a
    // link count of 0.
    for (uint32_t r = 12; r < 16; ++r) {
        RecordImage m(record(r), r, kFile);
        si(m, r);
        sd(m, 2, 0x12019F);
        m.Resident(ntfs::kData, nullptr, 1, nullptr, 0);
        finish(m, 3, 0);
    }
    {
        RecordImage m(record(24), 24, ntfs::kRecInUse | 12);
        si(m, 24);
        fn(m, 24, 1);
        // Collation 0x11 compares SIDs, the keys of $O; $Q is keyed by the 32-bit owner id.
        const std::vector<uint8_t> o = IndexRoot(0, 0x11, clusterBytes, QuotaO(), false);
        m.Resident(ntfs::kIndexRoot, u"$O", 3, o.data(), static_cast<uint32_t>(o.size()));
        const std::vector<uint8_t> q = IndexRoot(0, 0x10, clusterBytes, QuotaQ(now), false);
        m.Resident(ntfs::kIndexRoot, u"$Q", 2, q.data(), static_cast<uint32_t>(q.size()));
        finish(m, 4, 1);
    }
    for (uint32_t r : {25u, 26u}) {
        RecordImage m(record(r), r, ntfs::kRecInUse | 12);
        si(m, r);
        fn(m, r, 1);
        // No entries yet, so each root holds just its last entry.
        const std::vector<uint8_t> v = IndexRoot(0, 0x13, clusterBytes, std::vector<uint8_t>(), false);
        m.Resident(ntfs::kIndexRoot, r == 25 ? u"$O" : u"$R", 2, v.data(), static_cast<uint32_t>(v.size()));
        finish(m, 3, 1);
    }
    {
        RecordImage m(record(5), 5, kDir);
        si(m, 5);
        fn(m, 5, 1);
        // Kept outside the record because RootDescriptor alone, with its 4096-byte DACL, exceeds
        // the 1024 bytes of a record.
        m.NonResident(0x50, nullptr, 2, s.rootSecurity, clusterBytes);
        // The root value holds no names; its last entry leads to block 0, which is the index block
        // filled below.
        const std::vector<uint8_t> root = IndexRoot(ntfs::kFileName, 1, clusterBytes, std::vector<uint8_t>(), true);
        m.Resident(ntfs::kIndexRoot, u"$I30", 6, root.data(), static_cast<uint32_t>(root.size()));
        m.NonResident(ntfs::kIndexAllocation, u"$I30", 8, s.rootIndex, clusterBytes);
        // Bit 0 marks index block 0 as used.
        uint8_t bits[8] = {1};
        m.Resident(ntfs::kBitmap, u"$I30", 7, bits, 8);
        finish(m, 9, 1);
    }

    // The root's index block: the twelve children in collation order.
    std::vector<uint8_t> entries;
    // PutNameEntry only appends, so this list fixes the order. '$' (0x24) sorts before '.' (0x2E),
    // which puts the root's own entry last, and $MFT precedes $MFTMirr as the shorter prefix.
    for (uint32_t r : {4u, 8u, 6u, 7u, 11u, 2u, 0u, 1u, 9u, 10u, 3u, 5u})
        PutNameEntry(entries, r, names[r]);
    // The entries start behind the update sequence array (9 words at 40),
    // counted from the index header.
    constexpr uint32_t kFirstEntry = 64;
    constexpr uint32_t kUsaAt = sizeof(ntfs::sIndexBlockHeader);
    // The last entry must fit as well. The twelve entries take 1176 bytes, so 64 + 1176 + 16 =
    // 1256 of the 4072 bytes behind the block header are used.
    if (kFirstEntry + entries.size() + ntfs::kIeKey > kIndexBlockBytes - ntfs::kIndxHeader)
        return false;
    uint8_t* b = indexBlock;
    std::memset(b, 0, kIndexBlockBytes);
    std::memcpy(b, "INDX", 4);
    le::Store16(b + offsetof(ntfs::sIndexBlockHeader, usaOffset), kUsaAt);
    // The sequence number plus one word for each of the eight 512-byte sectors.
    le::Store16(b + offsetof(ntfs::sIndexBlockHeader, usaCount), 9);
    le::Store64(b + ntfs::kIndxVcn, 0);
    uint8_t* h = b + ntfs::kIndxHeader;
    le::Store32(h + ntfs::kIdxFirstEntry, kFirstEntry);
    le::Store32(h + ntfs::kIdxBytesInUse, static_cast<uint32_t>(kFirstEntry + entries.size() + ntfs::kIeKey));
    le::Store32(h + ntfs::kIdxAllocated, kIndexBlockBytes - ntfs::kIndxHeader);
    le::Store16(b + kUsaAt, 12); // the update sequence number
    std::memcpy(h + kFirstEntry, entries.data(), entries.size());
    uint8_t* last = h + kFirstEntry + entries.size();
    le::Store16(last + ntfs::kIeLength, ntfs::kIeKey);
    le::Store16(last + ntfs::kIeFlags, ntfs::kIeLast);
    // Has to come last: fixups move the final word of each sector into the array, so a later write
    // could destroy them.
    ntfs::PrepareFixups(b, kIndexBlockBytes);
    return ok;
}

} // namespace ntfsformat
