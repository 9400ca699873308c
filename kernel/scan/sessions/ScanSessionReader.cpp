/*
 * Reads little-endian numbers from a saved scan through one bounded Read, whose limit is the size
 * given at construction less the file's current position.
 */
#include "kernel/scan/sessions/ScanSessionReader.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/volumes/CKFile.h"

bool ScanSessionReader::Read(void* buffer, uint32_t count)
{
    return count == 0 || (count <= Left() && m_file.Read(buffer, count) == 0);
}

bool ScanSessionReader::Skip(uint64_t count)
{
    // The sum cannot wrap: count is tested against Left() first, which keeps the target within
    // m_size.
    uint64_t position = 0;
    return count <= Left() && m_file.GetPosition(position) == 0 && m_file.Seek(position + count) == 0;
}

bool ScanSessionReader::U16(uint16_t& value)
{
    uint8_t b[2];
    if (!Read(b, sizeof(b)))
        return false;
    value = le::Load16(b);
    return true;
}

bool ScanSessionReader::U32(uint32_t& value)
{
    uint8_t b[4];
    if (!Read(b, sizeof(b)))
        return false;
    value = le::Load32(b);
    return true;
}

bool ScanSessionReader::U64(uint64_t& value)
{
    uint8_t b[8];
    if (!Read(b, sizeof(b)))
        return false;
    value = le::Load64(b);
    return true;
}

uint64_t ScanSessionReader::Left()
{
    uint64_t position = 0;
    if (m_file.GetPosition(position) != 0 || position > m_size)
        return 0;
    return m_size - position;
}

bool ScanSessionReader::Count(uint32_t& count, uint32_t unit)
{
    // The product is taken in 64 bits: 0x20000000 items of 8 bytes would wrap to 0 in 32 bits and
    // pass.
    return U32(count) && static_cast<uint64_t>(count) * unit <= Left();
}
