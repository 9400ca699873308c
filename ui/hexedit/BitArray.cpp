/*
 * Keeps an array of bits packed in bytes, the most significant bit first, either in its own buffer
 * or over one lent by the caller. Single-bit calls ignore an index past the end, and range calls
 * go through RangeEnd, which cuts them to the array. SetAll, ClearAll and InvertAll act on an
 * owned buffer only.
 */
#include "ui/hexedit/BitArray.h"

#include <bit>
#include <cstring>

namespace {

// Bit 10 lies in byte 1 with mask 0x20.
constexpr uint8_t Mask(uint64_t i) { return static_cast<uint8_t>(0x80u >> (i % 8)); }

// Mask of the bits from..to-1 (0..8) of one byte, most significant first.
constexpr uint8_t SpanMask(unsigned from, unsigned to)
{
    // From 2 to 5 gives 0x3F & ~0x07 = 0x38.
    return static_cast<uint8_t>((0xFFu >> from) & ~(0xFFu >> to));
}

} // namespace

CBitArray::CBitArray(uint64_t bitCount)
    : m_bits(bitCount), m_bytes((bitCount + 7) / 8)
{
    // Zeroed, and at least one byte long even for no bits.
    m_owned.reset(new uint8_t[m_bytes > 0 ? m_bytes : 1]());
    m_data = m_owned.get();
}

// m_bytes stays 0 and m_owned empty, which marks the buffer as borrowed; null data gives an array
// of no bits.
CBitArray::CBitArray(uint8_t* data, uint64_t bitCount) : m_data(data), m_bits(data ? bitCount : 0), m_bytes(0) {}

void CBitArray::Set(uint64_t i)
{
    if (i < m_bits)
        m_data[i / 8] |= Mask(i);
}

void CBitArray::Clear(uint64_t i)
{
    if (i < m_bits)
        m_data[i / 8] &= static_cast<uint8_t>(~Mask(i));
}

void CBitArray::Toggle(uint64_t i)
{
    if (i < m_bits)
        m_data[i / 8] ^= Mask(i);
}

bool CBitArray::Test(uint64_t i) const
{
    return i < m_bits && (m_data[i / 8] & Mask(i)) != 0;
}

bool CBitArray::RangeEnd(uint64_t start, uint64_t count, uint64_t& end) const
{
    if (start > m_bits)
        return false;
    end = start + count;
    // With 20 bits, start 5 and count 10 end at 15; count 0 or 40 ends at 20. The last test
    // catches a sum that wrapped around.
    if (count == 0 || end >= m_bits || end < start)
        end = m_bits;
    return true;
}

void CBitArray::FillRange(uint64_t start, uint64_t end, bool value)
{
    // From 5 to 26: mask 0x07 in byte 0, bytes 1 and 2 by memset, then mask 0xC0 in byte 3.
    while (start < end) {
        const uint64_t byte = start / 8;
        const unsigned from = static_cast<unsigned>(start % 8);
        if (from == 0 && end - start >= 8) {
            // Whole bytes at once.
            const uint64_t whole = (end - start) / 8;
            std::memset(m_data + byte, value ? 0xFF : 0x00, whole);
            start += whole * 8;
            continue;
        }
        const unsigned to = end - byte * 8 >= 8 ? 8u : static_cast<unsigned>(end - byte * 8);
        const uint8_t mask = SpanMask(from, to);
        m_data[byte] = value ? (m_data[byte] | mask) : (m_data[byte] & static_cast<uint8_t>(~mask));
        start = byte * 8 + to;
    }
}

void CBitArray::SetRange(uint64_t start, uint64_t count)
{
    uint64_t end;
    if (RangeEnd(start, count, end))
        FillRange(start, end, true);
}

void CBitArray::ClearRange(uint64_t start, uint64_t count)
{
    uint64_t end;
    if (RangeEnd(start, count, end))
        FillRange(start, end, false);
}

bool CBitArray::AnySetInRange(uint64_t start, uint64_t count) const
{
    uint64_t end;
    if (!RangeEnd(start, count, end))
        return false;
    while (start < end) {
        const uint64_t byte = start / 8;
        const unsigned from = static_cast<unsigned>(start % 8);
        const unsigned to = end - byte * 8 >= 8 ? 8u : static_cast<unsigned>(end - byte * 8);
        if (m_data[byte] & SpanMask(from, to))
            return true;
        start = byte * 8 + to;
    }
    return false;
}

void CBitArray::SetAll()
{
    // This also sets the spare bits after the last one; CountSet and the range calls leave those
    // out.
    if (m_owned)
        std::memset(m_data, 0xFF, m_bytes);
}

void CBitArray::ClearAll()
{
    if (m_owned)
        std::memset(m_data, 0x00, m_bytes);
}

void CBitArray::InvertAll()
{
    if (!m_owned)
        return;
    for (uint64_t b = 0; b < m_bytes; ++b)
        m_data[b] = static_cast<uint8_t>(~m_data[b]);
}

bool CBitArray::AnySet() const
{
    // Count 0 means up to the end, so this covers the whole array.
    return AnySetInRange(0, 0);
}

uint64_t CBitArray::CountSet() const
{
    uint64_t n = 0;
    const uint64_t whole = m_bits / 8;
    for (uint64_t b = 0; b < whole; ++b)
        n += static_cast<uint64_t>(std::popcount(m_data[b]));
    // With 12 bits only the top four of byte 1 count, mask 0xF0.
    if (m_bits % 8)
        n += static_cast<uint64_t>(std::popcount(static_cast<uint8_t>(m_data[whole] & SpanMask(0, m_bits % 8))));
    return n;
}

uint64_t CBitArray::FindNthSet(uint64_t n) const
{
    // n counts from 1. With bits 3 and 9 set, n = 2 gives 9 and n = 3 gives 0, which is also the
    // answer when bit 0 is the one found.
    if (n == 0 || n > m_bits)
        return 0;
    uint64_t seen = 0;
    for (uint64_t i = 0; i < m_bits; ++i) {
        if (Test(i) && ++seen == n)
            return i;
    }
    return 0;
}
