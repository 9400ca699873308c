// $I30 node walking and file-name order.
#include "kernel/fs/ntfs/NtfsIndexKeys.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/UpCaseTable.h"
#include "kernel/fs/ntfs/NtfsLayout.h"

#include <algorithm>
#include <cstring>

namespace ntfs {

namespace {

constexpr uint32_t kTableUnits = 65536;

} // namespace

// A missing or short table leaves m_table empty, which sends Up to the default. A full one has an
// entry for every char16_t, so Up needs no bounds check.
void NtfsUpCase::Assign(const uint8_t* bytes, uint32_t size)
{
    m_table.clear();
    if (bytes == nullptr || size < kTableUnits * 2)
        return;
    m_table.resize(kTableUnits);
    for (uint32_t i = 0; i < kTableUnits; ++i)
        m_table[i] = static_cast<char16_t>(le::Load16(bytes + 2 * i));
}

char16_t NtfsUpCase::Up(char16_t c) const
{
    return m_table.empty() ? upcase::Upper(c) : m_table[c];
}

int NtfsUpCase::Compare(const char16_t* a, uint32_t aLength, const char16_t* b, uint32_t bLength) const
{
    const uint32_t n = std::min(aLength, bLength);
    for (uint32_t i = 0; i < n; ++i) {
        const char16_t x = Up(a[i]);
        const char16_t y = Up(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}

// Succeeds only on reaching an entry flagged kIeLast; running out of bytes is a fault too. On
// false, entries keeps what was read before the fault. Each key points into node, so the buffer
// must outlive the entries and stay in place.
bool WalkIndexNode(const uint8_t* node, uint32_t begin, uint32_t end, std::vector<sIndexEntryRef>& entries)
{
    entries.clear();
    // 64 bits wide, so adding an entry length cannot wrap past the end check.
    uint64_t offset = begin;
    while (offset + kIeKey <= end) {
        const uint8_t* e = node + offset;
        sIndexEntryRef r;
        r.offset = static_cast<uint32_t>(offset);
        r.length = le::Load16(e + kIeLength);
        r.flags = le::Load16(e + kIeFlags);
        r.last = (r.flags & kIeLast) != 0;
        r.keyLength = le::Load16(e + kIeKeyLength);
        // The minimum length also guarantees that the walk moves forward.
        if (r.length < kIeKey || r.length % 8 != 0 || offset + r.length > end)
            return false;
        if ((r.flags & kIeSubnode) != 0) {
            // The key must stop short of the VCN: an entry of 96 bytes with a subnode has room for
            // a key of 96 - 8 - 16 = 72. The last entry's key length is ignored.
            if (r.length < kIeKey + kIeVcnBytes || (!r.last && kIeKey + r.keyLength > r.length - kIeVcnBytes))
                return false;
            r.subnode = static_cast<int64_t>(le::Load64(e + r.length - kIeVcnBytes));
            // A negative VCN is refused, as -1 in subnode stands for none.
            if (r.subnode < 0)
                return false;
        }
        if (!r.last) {
            if (kIeKey + r.keyLength > r.length || r.keyLength < kFnName)
                return false;
            r.key = e + kIeKey;
            const uint32_t n = r.key[kFnNameLength];
            if (kFnName + 2 * n > r.keyLength)
                return false;
            r.reference = le::Load64(e + kIeReference);
            r.name.resize(n);
            for (uint32_t i = 0; i < n; ++i)
                r.name[i] = static_cast<char16_t>(le::Load16(r.key + kFnName + 2 * i));
        }
        entries.push_back(std::move(r));
        if (entries.back().last)
            return true;
        offset += entries.back().length;
    }
    return false;
}

size_t FindInNode(const std::vector<sIndexEntryRef>& entries, const NtfsUpCase& upcase, const char16_t* name,
                  uint32_t length, bool& equal)
{
    equal = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        // The last entry has no name and sorts after every name, so it is never compared.
        if (entries[i].last)
            return i;
        const int c = upcase.Compare(name, length, entries[i].name.data(),
                                     static_cast<uint32_t>(entries[i].name.size()));
        if (c <= 0) {
            equal = c == 0;
            return i;
        }
    }
    // Not reached for a list from a successful WalkIndexNode, which ends in a last entry.
    return entries.empty() ? 0 : entries.size() - 1;
}

std::vector<uint8_t> MakeIndexEntry(uint64_t reference, const uint8_t* key, uint32_t keyLength, int64_t subnode)
{
    // Rounded up to 8 as WalkIndexNode demands: a 74-byte key gives 90, so 96, and 104 with a
    // subnode. The VCN is added after the padding because readers find it from the entry's end.
    uint32_t length = (kIeKey + keyLength + 7) & ~7u;
    if (subnode >= 0)
        length += kIeVcnBytes;
    std::vector<uint8_t> e(length);
    le::Store64(e.data() + kIeReference, reference);
    le::Store16(e.data() + kIeLength, static_cast<uint16_t>(length));
    le::Store16(e.data() + kIeKeyLength, static_cast<uint16_t>(keyLength));
    // kIeLast is not set, so this does not build a node's closing entry.
    le::Store16(e.data() + kIeFlags, subnode >= 0 ? kIeSubnode : 0);
    if (keyLength != 0)
        std::memcpy(e.data() + kIeKey, key, keyLength);
    if (subnode >= 0)
        le::Store64(e.data() + length - kIeVcnBytes, static_cast<uint64_t>(subnode));
    return e;
}

} // namespace ntfs
