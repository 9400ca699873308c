#pragma once
// The walk over the attributes of a FILE record, with the one bounds rule
// every reader of records uses. The record's update sequence must have been
// put back; every field is hostile and the walk never reads outside
// [record, record + size).
//
// The rule: the walk runs from the first attribute offset (or from start)
// to the bytes in use, never past size. An attribute is taken when it
// starts 8-aligned behind the record header, its type and length words lie
// before that end, and its length is at least a resident header, a multiple
// of 8 and inside the end. The walk stops at the end marker (Ended) or at
// the first attribute that breaks the rule.
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"

#include <cstdint>

namespace ntfs {

class AttributeWalk {
public:
    AttributeWalk(const uint8_t* record, uint32_t size, uint32_t start = 0)
        : m_record(record)
    {
        if (record == nullptr || size < kRecHeaderBytes)
            return;
        const uint32_t inUse = le::Load32(record + kRecBytesInUse);
        m_end = inUse < size ? inUse : size;
        m_next = start != 0 ? start : le::Load16(record + kRecFirstAttribute);
    }

    // Moves to the next attribute (the first one on the first call); false
    // at the end marker or where the rule is broken.
    bool Next()
    {
        if (m_done)
            return false;
        m_offset = m_next;
        if (m_offset > m_end || m_end - m_offset < 8)
            return Stop(false, false);
        if (m_offset < kRecHeaderBytes || m_offset % 8 != 0)
            return Stop(false, true);
        m_type = le::Load32(m_record + m_offset);
        if (m_type == kEndMarker)
            return Stop(true, false);
        m_length = le::Load32(m_record + m_offset + kAttrLength);
        if (m_length < kAttrResidentHeader || m_length % 8 != 0 || m_length > m_end - m_offset)
            return Stop(false, true);
        m_next = m_offset + m_length;
        return true;
    }

    // Where the walk stands: the attribute given, or where it stopped.
    uint32_t Offset() const { return m_offset; }
    uint32_t Type() const { return m_type; }
    uint32_t Length() const { return m_length; }
    const uint8_t* Attribute() const { return m_record + m_offset; }
    // The walk stopped at the end marker; or at an attribute that breaks
    // the rule (neither: the bytes in use ran out before a marker).
    bool Ended() const { return m_ended; }
    bool Broken() const { return m_broken; }
    // Bytes in use, at most size: where attributes must end.
    uint32_t End() const { return m_end; }

private:
    bool Stop(bool ended, bool broken)
    {
        m_ended = ended;
        m_broken = broken;
        m_done = true;
        return false;
    }

    const uint8_t* m_record;
    uint32_t m_end = 0;
    uint32_t m_next = 0;
    uint32_t m_offset = 0;
    uint32_t m_type = 0;
    uint32_t m_length = 0;
    bool m_ended = false;
    bool m_broken = false;
    bool m_done = false;
};

} // namespace ntfs
