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
#include "kernel/fs/ntfs/NtfsAttributeWalk.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace ntfs;

namespace {


struct sListEntry {
    uint32_t type = 0;
    std::u16string name;
    int64_t vcn = 0;
    uint64_t reference = 0;
    uint16_t id = 0;
};

std::u16string Folded(const std::u16string& s)
{
    std::u16string out = s;
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
    return out;
}

bool ListOrder(const sListEntry& a, const sListEntry& b)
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

std::vector<uint8_t> ListValue(const std::vector<sListEntry>& entries)
{
    std::vector<uint8_t> value;
    for (const sListEntry& e : entries) {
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

uint16_t CKDriveNTFS::SpreadStream(int64_t record, uint8_t* base, const std::u16string& stream, const CKHandleNTFS& runs,
                                   int64_t dataSize, int64_t initialized,
                                   const std::function<uint16_t(uint8_t*)>& storeBase)
{
    const uint32_t size = m_recordSize;
    const uint64_t baseReference =
        static_cast<uint64_t>(record) | (static_cast<uint64_t>(le::Load16(base + kRecSequence)) << 48);
    const std::u16string folded = Folded(stream);
    // What the present list names in other records stays, but for this stream.
    std::vector<sListEntry> entries;
    std::vector<int64_t> oldRecords;
    const uint32_t listAt = FindAttributeOffset(base, size, kAttributeList);
    // A list outside the record stays there; its old clusters go once the
    // base record names the new ones.
    CKHandleNTFS oldListRuns(this, 0);
    const bool listOutside = listAt != 0 && base[listAt + kAttrNonResident] != 0;
    if (listAt != 0) {
        std::vector<uint8_t> value;
        if (!ReadListValue(record, base, listAt, value, oldListRuns))
            return kGeneralFailure;
        const uint32_t n = static_cast<uint32_t>(value.size());
        for (uint32_t at = 0; at + kListMinEntry <= n;) {
            const uint8_t* e = value.data() + at;
            const uint32_t length = le::Load16(e + kListLength);
            const uint32_t nameLength = e[kListNameLength];
            const uint32_t nameAt = e[kListNameOffset];
            if (length < kListMinEntry || length > n - at || nameAt + 2 * nameLength > length)
                return kGeneralFailure;
            sListEntry x;
            x.type = le::Load32(e + kListType);
            for (uint32_t i = 0; i < nameLength; ++i)
                x.name += static_cast<char16_t>(le::Load16(e + nameAt + 2 * i));
            x.vcn = static_cast<int64_t>(le::Load64(e + kListFirstVcn));
            x.reference = le::Load64(e + kListReference);
            x.id = le::Load16(e + kListAttributeId);
            at += length;
            const int64_t holder = RecordOf(x.reference);
            if (holder == record)
                continue; // listed again from the base record below
            if (x.type == kData && Folded(x.name) == folded) {
                if (std::find(oldRecords.begin(), oldRecords.end(), holder) == oldRecords.end())
                    oldRecords.push_back(holder);
                continue;
            }
            entries.push_back(x);
        }
    }
    // A record that also holds another attribute of the file is not the
    // stream's to reuse or free: its old pieces are taken out of it once
    // the base record no longer names them.
    std::vector<int64_t> shared;
    for (const sListEntry& x : entries) {
        const auto it = std::find(oldRecords.begin(), oldRecords.end(), RecordOf(x.reference));
        if (it != oldRecords.end()) {
            shared.push_back(*it);
            oldRecords.erase(it);
        }
    }
    // A record the list gives the stream must be one of this file's: a
    // damaged list naming another file's record changes nothing.
    {
        std::vector<uint8_t> image(size);
        for (int64_t r : oldRecords)
            if (r < 16 || ReadFileRecord(r, image.data(), true, nullptr, nullptr) != 0 ||
                RecordOf(le::Load64(image.data() + kRecBaseReference)) != record)
                return kGeneralFailure;
    }
    std::vector<uint8_t> trial(base, base + size);
    uint8_t* b = trial.data();
    // Every piece of the stream the base record holds is laid out anew.
    for (uint32_t inBase = 0; (inBase = FindAttributeByName(b, size, kData, stream.empty() ? nullptr : stream.data(),
                                                            static_cast<uint32_t>(stream.size()))) != 0;)
        RemoveAttribute(b, inBase);

    // VCN pieces, each as long as an extension record holds.
    const uint32_t headerUsa = (static_cast<uint32_t>(m_major) * 256 + m_minor) > 0x300 ? 48 : 42;
    const uint32_t usaCount = size / kUsaUnit + 1;
    const uint32_t firstAttribute = (headerUsa + 2 * usaCount + 7) & ~7u;
    const uint32_t pairsAt = (64 + 2 * static_cast<uint32_t>(stream.size()) + 7) & ~7u;
    const uint32_t room = size - firstAttribute - 8 - pairsAt - 8;
    struct sPiece {
        int64_t vcn = 0;
        std::vector<sDataRun> runs;
        std::vector<uint8_t> pairs;
    };
    std::vector<sPiece> pieces(1);
    {
        // Sizes estimated from above (signed widths), each piece encoded once.
        uint32_t used = 0;
        int64_t previous = 0;
        int64_t vcn = 0;
        for (const sDataRun& run : runs.Runs()) {
            const bool hole = (run.flags & sDataRun::kSparse) != 0;
            const uint32_t fresh = 1 + SignedWidth(run.count) + (hole ? 0 : SignedWidth(run.start));
            const uint32_t more = 1 + SignedWidth(run.count) + (hole ? 0 : SignedWidth(run.start - previous));
            if (used + more > room && !pieces.back().runs.empty()) {
                pieces.emplace_back();
                pieces.back().vcn = vcn;
                used = fresh;
            } else {
                used += more;
            }
            if (!hole)
                previous = run.start;
            pieces.back().runs.push_back(run);
            vcn += run.count;
        }
        for (sPiece& p : pieces) {
            CKHandleNTFS probe(this, 0);
            for (const sDataRun& run : p.runs)
                probe.AppendRun(run.start, run.count, run.flags);
            p.pairs = probe.EncodeRuns();
            if (p.pairs.size() > room)
                return kDiskFull;
        }
    }

    // Records for the pieces: the stream's own ones first, then new ones.
    std::vector<int64_t> taken;
    std::vector<int64_t> written; // taken records already on disk
    CKHandleNTFS newListRuns(this, 0);
    auto undo = [&](uint16_t error) {
        if (newListRuns.GetRunCount() != 0)
            FreeClusters(newListRuns, 0);
        for (int64_t r : taken) {
            if (std::find(written.begin(), written.end(), r) != written.end()) {
                FreeMftRecord(r, -1);
            } else if (m_mftBitmap->SetClusterBit(r, false) && m_freeMftRecords >= 0) {
                ++m_freeMftRecords;
            }
        }
        return error;
    };
    std::vector<std::vector<uint8_t>> images;
    std::vector<int64_t> holders;
    const int64_t totalClusters = runs.GetTotalClusters();
    for (size_t i = 0; i < pieces.size(); ++i) {
        int64_t r = -1;
        if (i < oldRecords.size()) {
            r = oldRecords[i];
        } else {
            if (const uint16_t e = AllocateMftRecord(r); e != 0)
                return undo(e);
            taken.push_back(r);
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
        le::Store64(x + kRecBaseReference, baseReference);
        if (headerUsa == kRecHeaderBytes)
            le::Store32(x + kRecNumber, static_cast<uint32_t>(r));
        le::Store32(x + firstAttribute, kEndMarker);
        const sPiece& p = pieces[i];
        const int64_t end = i + 1 < pieces.size() ? pieces[i + 1].vcn : totalClusters;
        const uint32_t length = (pairsAt + static_cast<uint32_t>(p.pairs.size()) + 1 + 7) & ~7u;
        std::vector<uint8_t> a(length);
        le::Store32(a.data() + kAttrType, kData);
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
        if (!InsertAttribute(x, size, a))
            return undo(kDiskFull);
        images.push_back(image);
        holders.push_back(r);
        sListEntry entry;
        entry.type = kData;
        entry.name = stream;
        entry.vcn = p.vcn;
        entry.reference = static_cast<uint64_t>(r) | (static_cast<uint64_t>(sequence) << 48);
        entry.id = le::Load16(x + firstAttribute + kAttrId);
        entries.push_back(entry);
    }

    // The list: what the base record keeps, and every piece elsewhere. Its
    // own entry is not in it; adding the attribute moves nothing else's id.
    const uint32_t oldList = FindAttributeOffset(b, size, kAttributeList);
    AttributeWalk walk(b, size);
    while (walk.Next()) {
        const uint32_t at = walk.Offset();
        const uint32_t type = walk.Type();
        const uint32_t length = walk.Length();
        if (at != oldList) {
            sListEntry x;
            x.type = type;
            if (!NameOf(b + at, length, x.name))
                return undo(kGeneralFailure);
            x.vcn = b[at + kAttrNonResident] != 0 ? static_cast<int64_t>(le::Load64(b + at + kAttrFirstVcn)) : 0;
            x.reference = baseReference;
            x.id = le::Load16(b + at + kAttrId);
            entries.push_back(x);
        }
    }
    if (walk.Broken())
        return undo(kGeneralFailure);
    std::sort(entries.begin(), entries.end(), ListOrder);
    if (const uint16_t e = StoreListValue(b, oldList, ListValue(entries), listOutside, newListRuns); e != 0)
        return undo(e);

    for (size_t i = 0; i < images.size(); ++i) {
        if (const uint16_t e = WriteMftRecord(holders[i], images[i].data()); e != 0)
            return undo(e);
        written.push_back(holders[i]);
    }
    if (const uint16_t e = storeBase(b); e != 0)
        return undo(e);
    std::memcpy(base, b, size);
    if (oldListRuns.GetRunCount() != 0)
        FreeClusters(oldListRuns, 0);
    for (size_t i = pieces.size(); i < oldRecords.size(); ++i)
        FreeMftRecord(oldRecords[i], record);
    for (int64_t r : shared) {
        std::vector<uint8_t> image(size);
        if (ReadFileRecord(r, image.data(), true, nullptr, nullptr) != 0 ||
            RecordOf(le::Load64(image.data() + kRecBaseReference)) != record)
            continue;
        bool changed = false;
        for (uint32_t at = 0; (at = FindAttributeByName(image.data(), size, kData, stream.empty() ? nullptr : stream.data(),
                                                        static_cast<uint32_t>(stream.size()))) != 0;) {
            RemoveAttribute(image.data(), at);
            changed = true;
        }
        if (changed)
            WriteMftRecord(r, image.data());
    }
    return 0;
}
