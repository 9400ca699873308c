// Edits of FILE record images in memory.
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsAttributeWalk.h"
#include "kernel/fs/ntfs/NtfsLayout.h"

#include <cstring>
#include <string>

namespace ntfs {

// Only the mapping pairs and the size fields are rewritten; whatever lies in front of the pairs,
// such as a name, keeps its place. Every check comes before the first write, which is what lets a
// refusal leave the image as it was.
bool SetNonResidentRuns(uint8_t* record, uint32_t size, uint32_t offset, const std::vector<uint8_t>& pairs,
                        int64_t lastVcn, int64_t allocated, int64_t dataSize, int64_t initialized)
{
    const uint32_t inUse = le::Load32(record + kRecBytesInUse);
    if (inUse > size || offset + kAttrNonResidentHeader > inUse)
        return false;
    uint8_t* a = record + offset;
    const uint32_t length = le::Load32(a + kAttrLength);
    const uint32_t pairsAt = le::Load16(a + kAttrPairsOffset);
    if (a[kAttrNonResident] == 0 || le::Load64(a + kAttrFirstVcn) != 0 || length > inUse - offset ||
        pairsAt < kAttrNonResidentHeader || pairsAt > length)
        return false;
    // The list ends in a zero byte.
    const uint32_t newLength = (pairsAt + static_cast<uint32_t>(pairs.size()) + 1 + 7) & ~7u;
    // With pairs at 64 and 9 bytes of them, the terminator makes 74 bytes and rounding to 8 gives
    // a new length of 80. If the attribute took 72 bytes of a record with 400 in use, 408 are in
    // use afterwards.
    const int64_t grown = static_cast<int64_t>(inUse) - length + newLength;
    if (grown > static_cast<int64_t>(size))
        return false;
    const uint32_t tail = inUse - offset - length;
    // The attributes behind must move before anything is cleared or copied: a longer list reaches
    // into the place where they stood. The two ranges can overlap, hence memmove.
    std::memmove(a + newLength, a + length, tail);
    // Clearing the whole area first supplies both the terminating zero and the padding behind the
    // pairs.
    std::memset(a + pairsAt, 0, newLength - pairsAt);
    if (!pairs.empty())
        std::memcpy(a + pairsAt, pairs.data(), pairs.size());
    le::Store32(a + kAttrLength, newLength);
    le::Store64(a + kAttrLastVcn, static_cast<uint64_t>(lastVcn));
    le::Store64(a + kAttrAllocatedSize, static_cast<uint64_t>(allocated));
    le::Store64(a + kAttrDataSize, static_cast<uint64_t>(dataSize));
    le::Store64(a + kAttrInitializedSize, static_cast<uint64_t>(initialized));
    le::Store32(record + kRecBytesInUse, static_cast<uint32_t>(grown));
    // After a shrink the bytes between the new and the old end still hold remains of the moved
    // tail.
    if (newLength < length)
        std::memset(record + grown, 0, length - newLength);
    return true;
}

bool ResizeResidentValue(uint8_t* record, uint32_t size, uint32_t offset, uint32_t length)
{
    const uint32_t inUse = le::Load32(record + kRecBytesInUse);
    if (inUse > size || offset + kAttrResidentHeader > inUse)
        return false;
    uint8_t* a = record + offset;
    const uint32_t oldLength = le::Load32(a + kAttrLength);
    const uint32_t valueAt = le::Load16(a + kAttrValueOffset);
    const uint32_t oldValue = le::Load32(a + kAttrValueLength);
    // Holding length to the record size also keeps the rounding below from wrapping in 32 bits.
    if (a[kAttrNonResident] != 0 || oldLength > inUse - offset || valueAt > oldLength ||
        oldValue > oldLength - valueAt || length > size)
        return false;
    // The stored value length stays exact while the attribute's length is rounded up to 8: a
    // 13-byte value at offset 24 ends at 37 and the attribute takes 40.
    const uint32_t newLength = (valueAt + length + 7) & ~7u;
    const int64_t grown = static_cast<int64_t>(inUse) - oldLength + newLength;
    if (grown > static_cast<int64_t>(size))
        return false;
    std::memmove(a + newLength, a + oldLength, inUse - offset - oldLength);
    // A growing value is cleared from its old end, since old padding and bytes of the moved
    // attributes lie there. A shrinking one is cleared from its new end, which wipes the cut bytes
    // up to the padding's end.
    if (length > oldValue)
        std::memset(a + valueAt + oldValue, 0, newLength - valueAt - oldValue);
    else
        std::memset(a + valueAt + length, 0, newLength - valueAt - length);
    le::Store32(a + kAttrLength, newLength);
    le::Store32(a + kAttrValueLength, length);
    le::Store32(record + kRecBytesInUse, static_cast<uint32_t>(grown));
    if (newLength < oldLength)
        std::memset(record + grown, 0, oldLength - newLength);
    return true;
}

namespace {

// The name of an attribute (bytes at a, length bytes readable), upper-cased
// a-z; empty when it lies outside.
std::u16string AttributeName(const uint8_t* a, uint32_t length)
{
    const uint32_t n = a[kAttrNameLength];
    const uint32_t at = le::Load16(a + kAttrNameOffset);
    std::u16string out;
    // The name length counts 16-bit units, so the name takes twice as many bytes.
    if (n == 0 || at + 2 * n > length)
        return out;
    for (uint32_t i = 0; i < n; ++i) {
        char16_t c = static_cast<char16_t>(le::Load16(a + at + 2 * i));
        out += c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    }
    return out;
}

} // namespace

// Walks the attributes to the first that sorts after the new one by type, then by name, and opens
// a gap there. One with equal type and name is passed over, so the new attribute lands behind it.
bool InsertAttribute(uint8_t* record, uint32_t size, const std::vector<uint8_t>& attribute)
{
    const uint32_t inUse = le::Load32(record + kRecBytesInUse);
    const uint32_t n = static_cast<uint32_t>(attribute.size());
    if (n < kAttrResidentHeader || n % 8 != 0 || inUse > size || static_cast<uint64_t>(inUse) + n > size)
        return false;
    const uint32_t type = le::Load32(attribute.data() + kAttrType);
    // Attributes of one type stand in the order of their upper-cased names
    // (unnamed first): readers stop searching at a greater name.
    const std::u16string name = AttributeName(attribute.data(), n);
    AttributeWalk walk(record, size);
    bool before = false; // the new one goes in front of the attribute walked to
    while (!before && walk.Next())
        before = walk.Type() > type || (walk.Type() == type && AttributeName(walk.Attribute(), walk.Length()) > name);
    // Without an end marker there is no place to put it.
    if (!before && !walk.Ended())
        return false;
    const uint32_t offset = walk.Offset();
    // Everything from the insertion point on shifts by n, the end marker included, so the record
    // stays terminated even when the new attribute comes last.
    std::memmove(record + offset + n, record + offset, inUse - offset);
    std::memcpy(record + offset, attribute.data(), n);
    // The id in the caller's bytes is overwritten with the record's next one, and the counter
    // moves on.
    const uint16_t id = le::Load16(record + kRecNextAttributeId);
    le::Store16(record + offset + kAttrId, id);
    le::Store16(record + kRecNextAttributeId, static_cast<uint16_t>(id + 1));
    le::Store32(record + kRecBytesInUse, inUse + n);
    return true;
}

// The replacement goes in at the same offset with no check of its order, so its type and name must
// still fit between its neighbours.
bool ReplaceAttribute(uint8_t* record, uint32_t size, uint32_t offset, const std::vector<uint8_t>& attribute)
{
    const uint32_t inUse = le::Load32(record + kRecBytesInUse);
    const uint32_t n = static_cast<uint32_t>(attribute.size());
    if (inUse > size || offset + kAttrResidentHeader > inUse || n < kAttrResidentHeader || n % 8 != 0)
        return false;
    const uint32_t old = le::Load32(record + offset + kAttrLength);
    if (old > inUse - offset)
        return false;
    // Replacing 72 bytes with 104 in a record with 400 in use gives 432, which has to fit in the
    // record.
    const int64_t grown = static_cast<int64_t>(inUse) - old + n;
    if (grown > static_cast<int64_t>(size))
        return false;
    // The id is read before the copy overwrites it and put back afterwards; the one in the new
    // bytes is ignored.
    const uint16_t id = le::Load16(record + offset + kAttrId);
    std::memmove(record + offset + n, record + offset + old, inUse - offset - old);
    std::memcpy(record + offset, attribute.data(), n);
    le::Store16(record + offset + kAttrId, id);
    le::Store32(record + kRecBytesInUse, static_cast<uint32_t>(grown));
    if (n < old)
        std::memset(record + grown, 0, old - n);
    return true;
}

} // namespace ntfs
