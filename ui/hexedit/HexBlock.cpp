/*
 * Holds one block of bytes together with its change marks and the 16-byte lines that look into
 * both. A line owns no bytes: its data and mark pointers lie inside the block, and its stores go
 * through CHexBlock::SetByte. The first store saves a copy of what the medium holds; Remark
 * compares against that copy and OnWritten brings it up to date. The marked count follows the set
 * bits, and its move between zero and nonzero is what the owner hears as a modified change.
 */
#include "ui/hexedit/HexBlock.h"

#include "app/TextFormats.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

// ---- CHexLine -------------------------------------------------------------

CHexLine::CHexLine(CHexBlock* block, uint32_t number, uint8_t* data, uint8_t* marks)
    : m_block(block), m_number(number), m_offset(block->GetOffset() + 16ull * number), m_data(data),
      m_marks(marks, 16)
{
}

HexCellInfo CHexLine::GetCell(int32_t column) const
{
    if (column < 0 || column > 15)
        return HexCellInfo();
    return m_block->GetCell(16ll * m_number + column);
}

uint8_t CHexLine::GetByte(int32_t column) const
{
    return column >= 0 && column < 16 ? m_data[column] : 0;
}

bool CHexLine::SetByte(int32_t column, uint8_t byte)
{
    if (column < 0 || column > 15)
        return false;
    return m_block->SetByte(16ll * m_number + column, byte);
}

int64_t CHexLine::GetBlockNumber() const
{
    return m_block->GetNumber();
}

std::string CHexLine::GetOffsetText(bool hexadecimal) const
{
    if (hexadecimal)
        return FormatOffsetHex(m_offset, 4);
    char text[32];
    std::snprintf(text, sizeof text, "%08" PRIu64, m_offset);
    return text;
}

std::string CHexLine::GetHexText() const
{
    std::string text;
    // Fifteen bytes take 3 characters and the eighth takes 7, which makes 52 = 16 x 3 + 4.
    text.reserve(16 * 3 + 4);
    for (int k = 0; k < 16; ++k) {
        char digits[3];
        FormatHexByteA(digits, m_data[k]);
        text += digits;
        text += k == 7 ? "  -  " : " ";
    }
    return text;
}

std::string CHexLine::GetCharText() const
{
    std::string text(16, ' ');
    for (int k = 0; k < 16; ++k)
        text[k] = ShownChar(m_data[k]);
    return text;
}

// ---- CHexBlock ------------------------------------------------------------

CHexBlock::CHexBlock(int64_t number, const tVECTOR<uint8_t>& bytes, uint32_t blockSize, IHexBlockOwner* owner,
                     uint32_t storeLimit)
    : m_number(number), m_offset(static_cast<uint64_t>(number) * blockSize), m_size(blockSize / 16 * 16),
      m_storeLimit(storeLimit < m_size ? storeLimit : m_size), m_owner(owner), m_marks(m_size)
{
    m_bytes.SetFill(bytes.GetFill());
    // One contiguous array of the block size: the copy's bytes, zeros after.
    if (!m_bytes.SetSize(m_size > 0 ? m_size : 1))
        throw std::bad_alloc();
    m_data = m_bytes.GetBlock(0);
    std::memset(m_data, 0, m_size);
    // n caps the copy, so a source shorter than the block leaves the zeros set above in place.
    uint32_t n = 0;
    bytes.IsSingleBlock(&n);
    const uint8_t* source = bytes.GetBlock(0);
    if (source)
        std::memcpy(m_data, source, n < m_size ? n : m_size);
    // The array was sized to at least 1 so that there is a block 0 to point at; this sets the
    // count to the real size, 0 for an empty block.
    m_bytes.SetSize(m_size);
    m_lines.reserve(m_size / 16);
    // The marks' bytes: two per line.
    uint8_t* marks = const_cast<uint8_t*>(m_marks.GetData());
    for (uint32_t i = 0; i < m_size / 16; ++i)
        m_lines.emplace_back(this, i, m_data + 16 * i, marks + 2 * i);
}

CHexBlock::~CHexBlock() = default;

CHexLine* CHexBlock::GetLine(int64_t i)
{
    return i >= 0 && static_cast<uint64_t>(i) < m_lines.size() ? &m_lines[static_cast<size_t>(i)] : nullptr;
}

uint8_t CHexBlock::GetByte(int64_t position) const
{
    return position >= 0 && position < m_size ? m_data[position] : 0;
}

void CHexBlock::CountChanged(uint64_t before)
{
    // Going from 3 marks to 4 is silent; from 0 to 1 or from 1 to 0 is announced. An owner that
    // counts modified blocks depends on hearing each change once.
    if (m_owner && (before == 0) != (m_marked == 0))
        m_owner->OnModifiedChanged(*this, m_marked > 0);
}

void CHexBlock::SetMark(uint64_t i, bool set)
{
    // Without this test, storing twice at one position would count its mark twice, and m_marked
    // would no longer match the set bits.
    if (m_marks.Test(i) == set)
        return;
    const uint64_t before = m_marked;
    if (set) {
        m_marks.Set(i);
        ++m_marked;
    } else {
        m_marks.Clear(i);
        --m_marked;
    }
    CountChanged(before);
}

bool CHexBlock::SetByte(int64_t position, uint8_t byte)
{
    // The store limit was capped at the block size in the constructor, so this one comparison also
    // guards the array.
    if (position < 0 || position >= m_storeLimit)
        return false;
    // The copy must be taken before the byte is overwritten, or Remark would compare against an
    // edited value. Later stores keep the first copy.
    if (!m_medium) {
        m_medium.reset(new uint8_t[m_size]);
        std::memcpy(m_medium.get(), m_data, m_size);
    }
    m_data[position] = byte;
    // The mark is set even when the byte stored equals the old one; Remark is what takes such
    // marks away.
    SetMark(static_cast<uint64_t>(position), true);
    if (m_owner)
        m_owner->OnBytesStored(*this);
    return true;
}

HexCellInfo CHexBlock::GetCell(int64_t position) const
{
    if (position < 0 || position >= m_size)
        return HexCellInfo();
    HexCellInfo cell(m_data[position]);
    cell.offset = m_offset + static_cast<uint64_t>(position);
    if (m_owner)
        cell.unitLabel = m_owner->GetUnitLabel();
    cell.blockNumber = m_number;
    cell.changed = m_marks.Test(static_cast<uint64_t>(position));
    return cell;
}

void CHexBlock::MarkRange(int64_t position, int64_t count, bool set)
{
    if (position < 0 || count < 0 || position > m_size || (count > 0 && position + count > m_size))
        return;
    const uint64_t before = m_marked;
    const uint64_t start = static_cast<uint64_t>(position);
    // In a block of 512, position 500 with count 0 covers the last 12 bytes.
    const uint64_t n = count == 0 ? m_size - start : static_cast<uint64_t>(count);
    if (set)
        m_marks.SetRange(start, n);
    else
        m_marks.ClearRange(start, n);
    // The range may overlap marks that were already set or clear, so the count is taken afresh
    // from the bits. The owner hears at most one change for the whole range.
    m_marked = m_marks.CountSet();
    CountChanged(before);
}

void CHexBlock::Remark(int64_t position, int64_t count)
{
    if (position < 0)
        position = 0;
    int64_t end = count < 0 ? position : position + count;
    if (end > m_size)
        end = m_size;
    // If the medium holds 0x41 and an undo puts 0x41 back over 0x42, the byte loses its mark.
    // Without a copy no byte has been stored through SetByte, and the range is cleared. Marks
    // change one by one, so the owner may hear more than one change.
    for (int64_t i = position; i < end; ++i)
        SetMark(static_cast<uint64_t>(i), m_medium && m_medium[i] != m_data[i]);
}

void CHexBlock::OnWritten()
{
    // A block without a copy needs none here: the next first store takes it from the bytes just
    // written.
    if (m_medium)
        std::memcpy(m_medium.get(), m_data, m_size);
    const uint64_t before = m_marked;
    m_marks.ClearAll();
    m_marked = 0;
    CountChanged(before);
}

bool CHexBlock::Reload(const tVECTOR<uint8_t>& bytes)
{
    // Reading over a modified block would lose edits that have not been written.
    if (IsModified())
        return false;
    std::memset(m_data, 0, m_size);
    uint32_t n = 0;
    bytes.IsSingleBlock(&n);
    if (const uint8_t* source = bytes.GetBlock(0))
        std::memcpy(m_data, source, n < m_size ? n : m_size);
    // The copy must follow the new bytes, or a later Remark would mark bytes that match the
    // medium. Both arrays are refilled in place, so the lines stay valid.
    if (m_medium)
        std::memcpy(m_medium.get(), m_data, m_size);
    return true;
}

uint64_t CHexBlock::MemoryBytes() const
{
    // The figure grows by the block size once the first store has made the medium's copy.
    return sizeof(CHexBlock) + m_bytes.GetCapacity() + m_marks.GetByteCount() + (m_medium ? m_size : 0) +
           m_lines.capacity() * sizeof(CHexLine);
}
