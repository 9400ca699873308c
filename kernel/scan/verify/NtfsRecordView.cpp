/*
 * Turns the raw bytes of one NTFS file record into a repaired private copy and a table of its
 * attributes, then answers lookups from both. Load has to succeed first: it checks the record,
 * undoes the update-sequence marks and fills the table. The lookups return pointers into that
 * table, so another Load makes them invalid, and the value and run decoders expect an attribute of
 * the same view because they add its offset to this record's bytes.
 */
#include "kernel/scan/verify/NtfsRecordView.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsAttributeWalk.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"

#include <cstring>
#include <limits>

using namespace ntfs;

bool NtfsRecordView::Load(const uint8_t* data, size_t size, uint32_t sectorBytes)
{
    // Cleared before the checks, so a record refused early leaves no attributes of an earlier one
    // behind.
    m_attributes.clear();
    if (size < 512 || sectorBytes < 512 || std::memcmp(data, "FILE", 4) != 0)
        return false;
    if (size > std::numeric_limits<uint32_t>::max())
        return false;
    const uint32_t bytes = static_cast<uint32_t>(size);
    m_bytes.assign(data, data + size);
    uint8_t* r = m_bytes.data();
    const size_t usa = le::Load16(r + kRecUsaOffset);
    const size_t usaCount = le::Load16(r + kRecUsaCount);
    // The check compares the sector-end marks that ApplyFixups overwrites, so it has to run before
    // the repair.
    if (usa < kRecOldUsaOffset || !IsUpdateSequenceIntact(r, bytes))
        return false;
    ApplyFixups(r, bytes);
    const size_t at = le::Load16(r + kRecFirstAttribute);
    const size_t used = le::Load32(r + kRecBytesInUse);
    // The first attribute starts behind the update sequence array of 2 * usaCount bytes: with the
    // array at 48 and a count of 3, that is 54 or later.
    if (at < usa + 2 * usaCount || used > size || at >= used)
        return false;
    AttributeWalk walk(r, bytes);
    while (walk.Next())
        m_attributes.push_back(sNtfsAttributeView{walk.Type(), walk.Offset(), walk.Length(),
                                                  walk.Attribute()[kAttrNonResident] == 0});
    // On false the attributes collected so far stay in the table, so the result has to be tested
    // before any lookup.
    return walk.Ended();
}

uint32_t NtfsRecordView::TypeMask() const
{
    uint32_t mask = 0;
    // Type 0x10 gives bit 0, 0x80 bit 7 and 0x100 bit 15; a repeated type sets the same bit again.
    for (const sNtfsAttributeView& a : m_attributes)
        if (a.type >= 0x10 && a.type <= 0x100 && (a.type & 0xF) == 0)
            mask |= 1u << (a.type / 16 - 1);
    return mask;
}

const sNtfsAttributeView* NtfsRecordView::Find(uint32_t type) const
{
    for (const sNtfsAttributeView& a : m_attributes)
        if (a.type == type)
            return &a;
    return nullptr;
}

bool NtfsRecordView::Value(const sNtfsAttributeView& a, size_t& offset, size_t& length) const
{
    if (!a.resident || a.length < kAttrResidentHeader)
        return false;
    const uint8_t* p = m_bytes.data() + a.offset;
    const size_t valueOffset = le::Load16(p + kAttrValueOffset);
    const size_t valueLength = le::Load32(p + kAttrValueLength);
    // The length is compared with what is left behind valueOffset, which is already known to be
    // inside, so the subtraction can't wrap. An empty value passes.
    if (valueOffset < kAttrResidentHeader || valueOffset > a.length || valueLength > a.length - valueOffset)
        return false;
    offset = a.offset + valueOffset;
    length = valueLength;
    return true;
}

bool NtfsRecordView::FileName(std::u16string& name) const
{
    for (const sNtfsAttributeView& a : m_attributes) {
        size_t off = 0, len = 0;
        if (a.type != kFileName || !Value(a, off, len) || len < kFnName)
            continue;
        const size_t units = m_bytes[off + kFnNameLength];
        if (kFnName + units * 2 > len)
            continue;
        // Reached once a name fits, so on false the caller's string is unchanged.
        name.clear();
        for (size_t u = 0; u < units; ++u)
            name.push_back(static_cast<char16_t>(le::Load16(&m_bytes[off + kFnName + 2 * u])));
        return true;
    }
    return false;
}

bool NtfsRecordView::FirstRun(const sNtfsAttributeView& a, uint64_t& startVcn, uint64_t& lastVcn,
                              uint64_t& allocated, int64_t& lcn, uint64_t& length) const
{
    if (a.resident || a.length < kAttrNonResidentHeader)
        return false;
    const uint8_t* p = m_bytes.data() + a.offset;
    startVcn = le::Load64(p + kAttrFirstVcn);
    lastVcn = le::Load64(p + kAttrLastVcn);
    allocated = le::Load64(p + kAttrAllocatedSize);
    const size_t runs = le::Load16(p + kAttrPairsOffset);
    if (runs >= a.length)
        return false;
    // The low nibble is the size of the length field, the high nibble that of the offset: 0x21
    // means one length byte, then two offset bytes.
    const uint8_t header = p[runs];
    const size_t lenBytes = header & 0xF, offBytes = header >> 4;
    // Unlike Runs, this refuses a sparse first run, which has no offset bytes.
    if (header == 0 || lenBytes == 0 || lenBytes > 8 || offBytes == 0 || offBytes > 8 ||
        runs + 1 + lenBytes + offBytes > a.length)
        return false;
    length = le::LoadN(p + runs + 1, lenBytes);
    uint64_t raw = le::LoadN(p + runs + 1 + lenBytes, offBytes);
    // Offsets are signed: the two bytes 0xFF00 become -256. Eight bytes need no filling, and a
    // shift by 64 would be undefined.
    if (offBytes < 8 && (raw >> (offBytes * 8 - 1)) & 1)
        raw |= ~0ull << (offBytes * 8);
    lcn = static_cast<int64_t>(raw);
    return true;
}

bool NtfsRecordView::Runs(const sNtfsAttributeView& a, std::vector<sNtfsRun>& runs) const
{
    if (a.resident || a.length < kAttrNonResidentHeader)
        return false;
    const uint8_t* p = m_bytes.data() + a.offset;
    size_t at = le::Load16(p + kAttrPairsOffset);
    uint64_t vcn = le::Load64(p + kAttrFirstVcn);
    // Each offset is relative to the previous run's start: 0x100 followed by -0x10 gives cluster
    // 0xF0. A sparse run leaves this base alone.
    int64_t lcn = 0;
    while (at < a.length) {
        const uint8_t header = p[at];
        if (header == 0)
            return true;
        const size_t lenBytes = header & 0xF, offBytes = header >> 4;
        if (lenBytes == 0 || lenBytes > 8 || offBytes > 8 || at + 1 + lenBytes + offBytes > a.length)
            return false;
        const uint64_t length = le::LoadN(p + at + 1, lenBytes);
        if (length == 0 || length > (1ull << 48))
            return false;
        int64_t start = -1;
        if (offBytes > 0) {
            uint64_t raw = le::LoadN(p + at + 1 + lenBytes, offBytes);
            if (offBytes < 8 && (raw >> (offBytes * 8 - 1)) & 1)
                raw |= ~0ull << (offBytes * 8);
            if (__builtin_add_overflow(lcn, static_cast<int64_t>(raw), &lcn) || lcn < 0)
                return false;
            start = lcn;
        }
        // Appended without clearing, so a caller can chain several pieces of one stream; runs
        // decoded before a failure stay.
        runs.push_back(sNtfsRun{vcn, start, length});
        vcn += length;
        at += 1 + lenBytes + offBytes;
    }
    // The attribute ended without the zero byte that closes a run list.
    return false;
}

uint16_t NtfsRecordView::Flags() const { return le::Load16(m_bytes.data() + kRecFlags); }

uint64_t NtfsRecordView::BaseReference() const { return static_cast<uint64_t>(RecordOf(le::Load64(m_bytes.data() + kRecBaseReference))); }

const sNtfsAttributeView* NtfsRecordView::FindNamed(uint32_t type, const char16_t* name) const
{
    // An empty name matches attributes without a name.
    size_t n = 0;
    while (name[n])
        ++n;
    for (const sNtfsAttributeView& a : m_attributes) {
        if (a.type != type)
            continue;
        const uint8_t* p = m_bytes.data() + a.offset;
        const size_t length = p[kAttrNameLength], offset = le::Load16(p + kAttrNameOffset);
        if (length != n || offset + 2 * length > a.length)
            continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i)
            same = le::Load16(p + offset + 2 * i) == name[i];
        if (same)
            return &a;
    }
    return nullptr;
}
