#pragma once
// The walk over the entries of an $ATTRIBUTE_LIST value, with the one
// bounds rule every reader and writer of lists uses. Every field is hostile
// and the walk never reads outside [list, list + size).
//
// The rule: an entry is taken when its fixed part (26 bytes) lies before
// the end, its length is from 26 to 546, a multiple of 8 and inside the
// end, and its name, when it has one, lies inside the entry. A type of
// 4096 or more names no attribute and ends the list (Ended), as does the
// end of the value; the walk stops at the first entry that breaks the rule
// (Broken), bytes too few for an entry at the end included.
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ntfs {

// Windows makes no entry longer (a 255-character name, rounded up to 8).
constexpr uint32_t kMaxListEntry = 546;

class AttributeListWalk {
public:
    AttributeListWalk(const uint8_t* list, size_t size)
        : m_list(list)
        , m_end(list != nullptr && size < 0xFFFFFFFFu ? static_cast<uint32_t>(size) : 0)
    {
    }

    // Moves to the next entry (the first one on the first call); false at
    // the end of the list or where the rule is broken.
    bool Next()
    {
        if (m_done)
            return false;
        m_offset = m_next;
        if (m_offset == m_end)
            return Stop(false);
        if (m_end - m_offset < kListMinEntry)
            return Stop(true);
        const uint8_t* e = m_list + m_offset;
        if (le::Load32(e + kListType) >= 0x1000)
            return Stop(false);
        m_length = le::Load16(e + kListLength);
        const uint32_t names = e[kListNameLength];
        if (m_length < kListMinEntry || m_length > kMaxListEntry || m_length % 8 != 0 ||
            m_length > m_end - m_offset || (names != 0 && e[kListNameOffset] + 2 * names > m_length))
            return Stop(true);
        m_next = m_offset + m_length;
        return true;
    }

    // The entry given (or, once stopped, where the walk stopped).
    uint32_t Offset() const { return m_offset; }
    uint32_t Length() const { return m_length; }
    uint32_t Type() const { return le::Load32(Entry() + kListType); }
    int64_t FirstVcn() const { return static_cast<int64_t>(le::Load64(Entry() + kListFirstVcn)); }
    uint64_t Reference() const { return le::Load64(Entry() + kListReference); }
    int64_t Record() const { return RecordOf(Reference()); }
    uint16_t AttributeId() const { return le::Load16(Entry() + kListAttributeId); }
    uint32_t NameLength() const { return Entry()[kListNameLength]; }
    uint32_t NameOffset() const { return Entry()[kListNameOffset]; }
    std::u16string Name() const
    {
        std::u16string name;
        for (uint32_t i = 0; i < NameLength(); ++i)
            name += static_cast<char16_t>(le::Load16(Entry() + NameOffset() + 2 * i));
        return name;
    }
    // The entry's name is name (length characters; a-z folded as the
    // attribute names of one file are compared).
    bool NameIs(const char16_t* name, uint32_t length) const
    {
        if (NameLength() != length)
            return false;
        for (uint32_t i = 0; i < length; ++i)
            if (Fold(static_cast<char16_t>(le::Load16(Entry() + NameOffset() + 2 * i))) != Fold(name[i]))
                return false;
        return true;
    }
    const uint8_t* Entry() const { return m_list + m_offset; }

    // The walk stopped at the end of the list (or a type that ends it); or
    // at an entry that breaks the rule.
    bool Ended() const { return m_done && !m_broken; }
    bool Broken() const { return m_broken; }

private:
    static char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

    bool Stop(bool broken)
    {
        m_broken = broken;
        m_done = true;
        return false;
    }

    const uint8_t* m_list;
    uint32_t m_end;
    uint32_t m_next = 0;
    uint32_t m_offset = 0;
    uint32_t m_length = 0;
    bool m_broken = false;
    bool m_done = false;
};

} // namespace ntfs
