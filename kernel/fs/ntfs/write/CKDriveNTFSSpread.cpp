// A stream whose run list no longer fits its file's base record spreads
// over extension records: the runs are cut into VCN pieces, one per
// extension record, and the base record's $ATTRIBUTE_LIST names each of
// them beside the attributes the base record keeps. Extension records are
// written first (and a list outside the record into new clusters), the
// base record last, and records and list clusters the stream no longer
// needs are freed after it.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsAttributeListWalk.h"
#include "kernel/fs/ntfs/NtfsAttributeWalk.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace ntfs;

// A VCN piece of the runs, for one extension record, and an entry of the
// list as the spread builds it (used by sSpreadPlan, below).
struct sSpreadPiece {
    int64_t vcn = 0;
    std::vector<sDataRun> runs;
    std::vector<uint8_t> pairs;
};

struct sSpreadEntry {
    uint32_t type = 0;
    std::u16string name;
    int64_t vcn = 0;
    uint64_t reference = 0;
    uint16_t id = 0;
};

namespace {


std::u16string Folded(const std::u16string& s)
{
    std::u16string out = s;
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
    return out;
}

bool ListOrder(const sSpreadEntry& a, const sSpreadEntry& b)
{
    if (a.type != b.type)
        return a.type < b.type;
    const std::u16string fa = Folded(a.name), fb = Folded(b.name);
    if (fa != fb)
        return fa < fb;
    return a.vcn < b.vcn;
}

// The attribute's name; false when it lies outside length.
bool NameOf(const uint8_t* a, uint32_t length, std::u16string& name)
{
    const uint32_t n = a[kAttrNameLength];
    const uint32_t at = le::Load16(a + kAttrNameOffset);
    name.clear();
    if (n != 0 && at + 2 * n > length)
        return false;
    for (uint32_t i = 0; i < n; ++i)
        name += static_cast<char16_t>(le::Load16(a + at + 2 * i));
    return true;
}

// Bytes a mapping pair gives a value, as a signed number.
uint32_t SignedWidth(int64_t v)
{
    uint32_t n = 1;
    while (n < 8 && (v < -(static_cast<int64_t>(1) << (8 * n - 1)) || v >= (static_cast<int64_t>(1) << (8 * n - 1))))
        ++n;
    return n;
}

std::vector<uint8_t> ListValue(const std::vector<sSpreadEntry>& entries)
{
    std::vector<uint8_t> value;
    for (const sSpreadEntry& e : entries) {
        const uint32_t length = (kListMinEntry + 2 * static_cast<uint32_t>(e.name.size()) + 7) & ~7u;
        std::vector<uint8_t> x(length);
        le::Store32(x.data() + kListType, e.type);
        le::Store16(x.data() + kListLength, static_cast<uint16_t>(length));
        x[kListNameLength] = static_cast<uint8_t>(e.name.size());
        x[kListNameOffset] = static_cast<uint8_t>(kListMinEntry);
        le::Store64(x.data() + kListFirstVcn, static_cast<uint64_t>(e.vcn));
        le::Store64(x.data() + kListReference, e.reference);
        le::Store16(x.data() + kListAttributeId, e.id);
        for (size_t i = 0; i < e.name.size(); ++i)
            le::Store16(x.data() + kListMinEntry + 2 * i, e.name[i]);
        value.insert(value.end(), x.begin(), x.end());
    }
    return value;
}

// Takes the attribute at offset out of the record image.
void RemoveAttribute(uint8_t* record, uint32_t offset)
{
    const uint32_t inUse = le::Load32(record + kRecBytesInUse);
    const uint32_t length = le::Load32(record + offset + kAttrLength);
    std::memmove(record + offset, record + offset + length, inUse - offset - length);
    std::memset(record + inUse - length, 0, length);
    le::Store32(record + kRecBytesInUse, inUse - length);
}

} // namespace

// What a spread of one stream works with: the list entries the new list
// will hold, the stream's old extension records, the VCN pieces and the
// records made for them.
struct sSpreadPlan {
    sSpreadPlan(CKDriveNTFS* volume, int64_t number, uint32_t attributeType, const std::u16string& streamName)
        : record(number)
        , type(attributeType)
        , stream(streamName)
        , oldListRuns(volume, 0)
        , newListRuns(volume, 0)
    {
    }

    int64_t record;
    uint32_t type; // $DATA, or $INDEX_ALLOCATION for a folder's index
    const std::u16string& stream;
    uint64_t baseReference = 0;
    std::vector<sSpreadEntry> entries;
    std::vector<int64_t> oldRecords; // the stream's alone: reused or freed
    std::vector<int64_t> shared;     // also holding another attribute of the file
    // A list outside the record stays there; its old clusters go once the
    // base record names the new ones.
    CKHandleNTFS oldListRuns;
    bool listOutside = false;
    std::vector<sSpreadPiece> pieces;
    // The first piece stays in the base record (the $MFT's: its first run
    // is how every other record is found), with this many bytes of pairs.
    uint32_t baseRoom = 0;
    bool FirstInBase() const { return baseRoom != 0; }
    std::vector<int64_t> taken;   // records newly taken for pieces
    std::vector<int64_t> written; // taken records already on disk
    CKHandleNTFS newListRuns;
    std::vector<std::vector<uint8_t>> images;
    std::vector<int64_t> holders;
};

uint16_t CKDriveNTFS::SpreadStream(int64_t record, uint8_t* base, const std::u16string& stream, const CKHandleNTFS& runs,
                                   int64_t dataSize, int64_t initialized,
                                   const std::function<uint16_t(uint8_t*)>& storeBase, uint32_t type)
{
    sSpreadPlan plan(this, record, type, stream);
    plan.baseReference = static_cast<uint64_t>(record) | (static_cast<uint64_t>(le::Load16(base + kRecSequence)) << 48);
    if (const uint16_t e = KeepOtherListEntries(plan, base); e != 0)
        return e;
    std::vector<uint8_t> trial(base, base + m_recordSize);
    uint8_t* b = trial.data();
    // Every piece of the stream the base record holds is laid out anew.
    RemoveStreamPieces(b, type, stream);
    if (record == kMftRecord && type == kData && (plan.baseRoom = BaseRoom(b)) == 0)
        return kDiskFull;
    if (const uint16_t e = CutIntoPieces(plan, runs); e != 0)
        return e;
    if (const uint16_t e = BuildPieceRecords(plan, b, runs.GetTotalClusters(), dataSize, initialized); e != 0)
        return GiveBackSpread(plan, e);
    if (const uint16_t e = StoreSpreadList(plan, b); e != 0)
        return GiveBackSpread(plan, e);
    // Extension records first, the base record that names them last.
    for (size_t i = 0; i < plan.images.size(); ++i) {
        if (const uint16_t e = WriteMftRecord(plan.holders[i], plan.images[i].data()); e != 0)
            return GiveBackSpread(plan, e);
        plan.written.push_back(plan.holders[i]);
    }
    if (const uint16_t e = storeBase(b); e != 0)
        return GiveBackSpread(plan, e);
    std::memcpy(base, b, m_recordSize);
    FreeUnnamedPieces(plan);
    return 0;
}

// What the present list names in other records stays, but for this
// stream; the stream's own extension records are noted for reuse.
uint16_t CKDriveNTFS::KeepOtherListEntries(sSpreadPlan& plan, const uint8_t* base)
{
    const uint32_t listAt = FindAttributeOffset(base, m_recordSize, kAttributeList);
    plan.listOutside = listAt != 0 && base[listAt + kAttrNonResident] != 0;
    if (listAt == 0)
        return 0;
    const std::u16string folded = Folded(plan.stream);
    std::vector<uint8_t> value;
    if (!ReadListValue(plan.record, base, listAt, value, plan.oldListRuns))
        return kInvalidData;
    AttributeListWalk walk(value.data(), value.size());
    while (walk.Next()) {
        sSpreadEntry x;
        x.type = walk.Type();
        x.name = walk.Name();
        x.vcn = walk.FirstVcn();
        x.reference = walk.Reference();
        x.id = walk.AttributeId();
        const int64_t holder = walk.Record();
        if (holder == plan.record)
            continue; // listed again from the base record
        if (x.type == plan.type && Folded(x.name) == folded) {
            if (std::find(plan.oldRecords.begin(), plan.oldRecords.end(), holder) == plan.oldRecords.end())
                plan.oldRecords.push_back(holder);
            continue;
        }
        plan.entries.push_back(x);
    }
    if (walk.Broken())
        return kInvalidData;
    // A record that also holds another attribute of the file is not the
    // stream's to reuse or free: its old pieces are taken out of it once
    // the base record no longer names them.
    for (const sSpreadEntry& x : plan.entries) {
        const auto it = std::find(plan.oldRecords.begin(), plan.oldRecords.end(), RecordOf(x.reference));
        if (it != plan.oldRecords.end()) {
            plan.shared.push_back(*it);
            plan.oldRecords.erase(it);
        }
    }
    // A record the list gives the stream must be one of this file's: a
    // damaged list naming another file's record changes nothing.
    std::vector<uint8_t> image(m_recordSize);
    for (int64_t r : plan.oldRecords)
        if (r < 16 || ReadFileRecord(r, image.data(), true, nullptr, nullptr) != 0 ||
            RecordOf(le::Load64(image.data() + kRecBaseReference)) != plan.record)
            return kInvalidData;
    return 0;
}

void CKDriveNTFS::RemoveStreamPieces(uint8_t* image, uint32_t type, const std::u16string& stream)
{
    const char16_t* name = stream.empty() ? nullptr : stream.data();
    for (uint32_t at = 0; (at = FindAttributeByName(image, m_recordSize, type, name,
                                                    static_cast<uint32_t>(stream.size()))) != 0;)
        RemoveAttribute(image, at);
}

// Bytes of mapping pairs the base record keeps room for: what it has free
// but for a resident list naming its attributes and a few pieces more.
uint32_t CKDriveNTFS::BaseRoom(const uint8_t* b) const
{
    uint32_t used = le::Load32(b + kRecBytesInUse);
    uint32_t attributes = 0;
    AttributeWalk walk(b, m_recordSize);
    while (walk.Next()) {
        if (walk.Type() == kAttributeList)
            used -= walk.Length();
        else
            ++attributes;
    }
    const uint32_t list = kAttrResidentHeader + (attributes + 1 + 4) * 32;
    // The attribute's header, the pairs' end mark and the padding after them.
    const uint32_t header = kAttrNonResidentHeader + 16;
    if (walk.Broken() || used + list + header >= m_recordSize)
        return 0;
    return m_recordSize - used - list - header;
}

uint32_t CKDriveNTFS::ExtensionFirstAttribute() const
{
    const uint32_t usaCount = m_recordSize / kUsaUnit + 1;
    return (ExtensionHeaderUsa() + 2 * usaCount + 7) & ~7u;
}

uint32_t CKDriveNTFS::ExtensionHeaderUsa() const
{
    return (static_cast<uint32_t>(m_major) * 256 + m_minor) > 0x300 ? kRecHeaderBytes : kRecOldUsaOffset;
}

// VCN pieces, each as long as an extension record holds: sizes estimated
// from above (signed widths), each piece encoded once.
uint16_t CKDriveNTFS::CutIntoPieces(sSpreadPlan& plan, const CKHandleNTFS& runs)
{
    const uint32_t pairsAt = (64 + 2 * static_cast<uint32_t>(plan.stream.size()) + 7) & ~7u;
    const uint32_t room = m_recordSize - ExtensionFirstAttribute() - 8 - pairsAt - 8;
    std::vector<sSpreadPiece>& pieces = plan.pieces;
    pieces.assign(1, sSpreadPiece());
    // Each piece's pairs end in a zero byte.
    uint32_t used = 1;
    int64_t previous = 0;
    int64_t vcn = 0;
    for (const sDataRun& run : runs.Runs()) {
        const bool hole = (run.flags & sDataRun::kSparse) != 0;
        const uint32_t fresh = 1 + SignedWidth(run.count) + (hole ? 0 : SignedWidth(run.start));
        const uint32_t more = 1 + SignedWidth(run.count) + (hole ? 0 : SignedWidth(run.start - previous));
        const uint32_t limit = pieces.size() == 1 && plan.FirstInBase() ? plan.baseRoom : room;
        if (used + more > limit && !pieces.back().runs.empty()) {
            pieces.emplace_back();
            pieces.back().vcn = vcn;
            used = 1 + fresh;
        } else {
            used += more;
        }
        if (!hole)
            previous = run.start;
        pieces.back().runs.push_back(run);
        vcn += run.count;
    }
    for (sSpreadPiece& p : pieces) {
        CKHandleNTFS probe(this, 0);
        for (const sDataRun& run : p.runs)
            probe.AppendRun(run.start, run.count, run.flags);
        p.pairs = probe.EncodeRuns();
        if (p.pairs.size() > (&p == &pieces.front() && plan.FirstInBase() ? plan.baseRoom : room))
            return kDiskFull;
    }
    return 0;
}

// A record for each piece (the stream's own ones first, then new ones), its
// image made with the piece's attribute, and the list entry naming it.
uint16_t CKDriveNTFS::BuildPieceRecords(sSpreadPlan& plan, uint8_t* base, int64_t totalClusters, int64_t dataSize,
                                        int64_t initialized)
{
    const uint32_t size = m_recordSize;
    const uint32_t headerUsa = ExtensionHeaderUsa();
    const uint32_t usaCount = size / kUsaUnit + 1;
    const uint32_t firstAttribute = ExtensionFirstAttribute();
    const std::u16string& stream = plan.stream;
    const uint32_t pairsAt = (64 + 2 * static_cast<uint32_t>(stream.size()) + 7) & ~7u;
    const size_t skip = plan.FirstInBase() ? 1 : 0;
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        const sSpreadPiece& p = plan.pieces[i];
        const int64_t end = i + 1 < plan.pieces.size() ? plan.pieces[i + 1].vcn : totalClusters;
        const uint32_t length = (pairsAt + static_cast<uint32_t>(p.pairs.size()) + 1 + 7) & ~7u;
        std::vector<uint8_t> a(length);
        le::Store32(a.data() + kAttrType, plan.type);
        le::Store32(a.data() + kAttrLength, length);
        a[kAttrNonResident] = 1;
        a[kAttrNameLength] = static_cast<uint8_t>(stream.size());
        le::Store16(a.data() + kAttrNameOffset, 64);
        for (size_t k = 0; k < stream.size(); ++k)
            le::Store16(a.data() + 64 + 2 * k, stream[k]);
        le::Store64(a.data() + kAttrFirstVcn, static_cast<uint64_t>(p.vcn));
        le::Store64(a.data() + kAttrLastVcn, static_cast<uint64_t>(end - 1));
        le::Store16(a.data() + kAttrPairsOffset, static_cast<uint16_t>(pairsAt));
        if (i == 0) {
            // Only the first piece carries the sizes.
            le::Store64(a.data() + kAttrAllocatedSize, static_cast<uint64_t>(totalClusters * m_clusterSize));
            le::Store64(a.data() + kAttrDataSize, static_cast<uint64_t>(dataSize));
            le::Store64(a.data() + kAttrInitializedSize, static_cast<uint64_t>(initialized));
        }
        std::memcpy(a.data() + pairsAt, p.pairs.data(), p.pairs.size());
        if (i < skip) {
            // Listed with the base record's other attributes.
            if (!InsertAttribute(base, size, a))
                return kDiskFull;
            continue;
        }
        int64_t r = -1;
        if (i - skip < plan.oldRecords.size()) {
            r = plan.oldRecords[i - skip];
        } else {
            if (const uint16_t e = plan.record == kMftRecord ? TakeMftExtensionRecord(r) : AllocateMftRecord(r); e != 0)
                return e;
            plan.taken.push_back(r);
        }
        uint16_t sequence = 1;
        std::vector<uint8_t> image(size);
        if (ReadMftRecord(r, image.data()) == 0 && CheckUpdateSequence(image.data(), size, "FILE") &&
            le::Load16(image.data() + kRecSequence) != 0)
            sequence = le::Load16(image.data() + kRecSequence);
        std::memset(image.data(), 0, size);
        uint8_t* x = image.data();
        std::memcpy(x, "FILE", 4);
        le::Store16(x + kRecUsaOffset, static_cast<uint16_t>(headerUsa));
        le::Store16(x + kRecUsaCount, static_cast<uint16_t>(usaCount));
        le::Store16(x + kRecSequence, sequence);
        le::Store16(x + kRecFirstAttribute, static_cast<uint16_t>(firstAttribute));
        le::Store16(x + kRecFlags, kRecInUse);
        le::Store32(x + kRecBytesInUse, firstAttribute + 8);
        le::Store32(x + kRecAllocated, size);
        le::Store64(x + kRecBaseReference, plan.baseReference);
        if (headerUsa == kRecHeaderBytes)
            le::Store32(x + kRecNumber, static_cast<uint32_t>(r));
        le::Store32(x + firstAttribute, kEndMarker);
        if (!InsertAttribute(x, size, a))
            return kDiskFull;
        plan.images.push_back(image);
        plan.holders.push_back(r);
        sSpreadEntry entry;
        entry.type = plan.type;
        entry.name = stream;
        entry.vcn = p.vcn;
        entry.reference = static_cast<uint64_t>(r) | (static_cast<uint64_t>(sequence) << 48);
        entry.id = le::Load16(x + firstAttribute + kAttrId);
        plan.entries.push_back(entry);
    }
    return 0;
}

// The list: what the base record keeps, and every piece elsewhere. Its own
// entry is not in it; adding the attribute moves nothing else's id.
uint16_t CKDriveNTFS::StoreSpreadList(sSpreadPlan& plan, uint8_t* b)
{
    const uint32_t oldList = FindAttributeOffset(b, m_recordSize, kAttributeList);
    AttributeWalk walk(b, m_recordSize);
    while (walk.Next()) {
        const uint32_t at = walk.Offset();
        if (at == oldList)
            continue;
        sSpreadEntry x;
        x.type = walk.Type();
        if (!NameOf(b + at, walk.Length(), x.name))
            return kInvalidData;
        x.vcn = b[at + kAttrNonResident] != 0 ? static_cast<int64_t>(le::Load64(b + at + kAttrFirstVcn)) : 0;
        x.reference = plan.baseReference;
        x.id = le::Load16(b + at + kAttrId);
        plan.entries.push_back(x);
    }
    if (walk.Broken())
        return kInvalidData;
    std::sort(plan.entries.begin(), plan.entries.end(), ListOrder);
    return StoreListValue(b, oldList, ListValue(plan.entries), plan.listOutside, plan.newListRuns);
}

// A failed spread gives back the list clusters and the records it took.
uint16_t CKDriveNTFS::GiveBackSpread(sSpreadPlan& plan, uint16_t error)
{
    if (plan.newListRuns.GetRunCount() != 0)
        FreeClusters(plan.newListRuns, 0);
    for (int64_t r : plan.taken) {
        if (std::find(plan.written.begin(), plan.written.end(), r) != plan.written.end()) {
            FreeMftRecord(r, -1);
        } else if (m_mftBitmap->SetClusterBit(r, false) && m_freeMftRecords >= 0) {
            ++m_freeMftRecords;
        }
    }
    return error;
}

// Once the base record is on disk: the old list's clusters, the stream's
// records no piece took, and its old pieces in records it shared.
void CKDriveNTFS::FreeUnnamedPieces(sSpreadPlan& plan)
{
    if (plan.oldListRuns.GetRunCount() != 0)
        FreeClusters(plan.oldListRuns, 0);
    const size_t inRecords = plan.pieces.size() - (plan.FirstInBase() ? 1 : 0);
    for (size_t i = inRecords; i < plan.oldRecords.size(); ++i)
        FreeMftRecord(plan.oldRecords[i], plan.record);
    std::vector<uint8_t> image(m_recordSize);
    for (int64_t r : plan.shared) {
        if (ReadFileRecord(r, image.data(), true, nullptr, nullptr) != 0 ||
            RecordOf(le::Load64(image.data() + kRecBaseReference)) != plan.record)
            continue;
        const uint32_t before = le::Load32(image.data() + kRecBytesInUse);
        RemoveStreamPieces(image.data(), plan.type, plan.stream);
        if (le::Load32(image.data() + kRecBytesInUse) != before)
            WriteMftRecord(r, image.data());
    }
}
