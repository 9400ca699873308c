/*
 * Holds four buffers, the primary and the copy each as read and as edited, and derives the row
 * marks from them on demand. Edits go through StoreRow into the shown buffer and, with sync, the
 * other one; Reset goes back to the read buffers, which stay unchanged after construction. Only
 * the too-wide marks are stored, since they concern typed text that never reached a buffer.
 */
#include "ui/partitions/BootSectorEdit.h"

#include <algorithm>
#include <cstring>

namespace {

std::vector<uint8_t> Padded(const std::vector<uint8_t>& sector)
{
    std::vector<uint8_t> s(sector);
    if (s.size() < kBootSectorBytes)
        s.resize(kBootSectorBytes, 0);
    return s;
}

// Both vectors must reach the end of the field. Padded guarantees this, as the last field of the
// tables ends at byte 512.
bool SameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const sTemplateField& f)
{
    return std::equal(a.begin() + f.offset, a.begin() + f.offset + f.size, b.begin() + f.offset);
}

} // namespace

CBootSectorEdit::CBootSectorEdit(uint8_t fileSystem, int64_t volumeOffset, uint32_t deviceSectorBytes,
                                 const std::vector<uint8_t>& primary, const std::vector<uint8_t>* copy)
    : m_family(BootFamilyOf(fileSystem)), m_volumeOffset(volumeOffset), m_deviceSectorBytes(deviceSectorBytes),
      m_hasCopy(copy != nullptr)
{
    m_primaryRead = Padded(primary);
    m_copyRead = m_hasCopy ? Padded(*copy) : m_primaryRead;
    // Equal lengths let one field offset serve both sectors.
    if (m_copyRead.size() != m_primaryRead.size())
        m_copyRead.resize(m_primaryRead.size(), 0);
    m_primaryEdit = m_primaryRead;
    m_copyEdit = m_copyRead;
}

void CBootSectorEdit::ShowPrimary(bool primary)
{
    m_showPrimary = primary || !m_hasCopy;
    m_tooWide.clear();
}

bool CBootSectorEdit::StoreRow(size_t row, const uint8_t* bytes, size_t count)
{
    const std::vector<sTemplateField>& rows = Rows();
    if (row >= rows.size() || count != static_cast<size_t>(rows[row].size))
        return false;
    const sTemplateField& f = rows[row];
    std::vector<uint8_t>& shown = m_showPrimary ? m_primaryEdit : m_copyEdit;
    std::vector<uint8_t>& other = m_showPrimary ? m_copyEdit : m_primaryEdit;
    std::memcpy(shown.data() + f.offset, bytes, count);
    // Only this field's range is copied, so other differences between the two sectors survive.
    // Synchronize is the call that overwrites everything.
    if (IsSync())
        std::memcpy(other.data() + f.offset, bytes, count);
    m_tooWide.erase(row);
    return true;
}

void CBootSectorEdit::SetRowTooWide(size_t row, bool tooWide)
{
    if (tooWide && row < Rows().size())
        m_tooWide.insert(row);
    else
        m_tooWide.erase(row);
}

void CBootSectorEdit::Reset()
{
    m_primaryEdit = m_primaryRead;
    m_copyEdit = m_copyRead;
    m_tooWide.clear();
}

void CBootSectorEdit::Synchronize()
{
    if (m_showPrimary)
        m_copyEdit = m_primaryEdit;
    else
        m_primaryEdit = m_copyEdit;
}

sFieldMarks CBootSectorEdit::Marks(size_t row) const
{
    sFieldMarks marks;
    const std::vector<sTemplateField>& rows = Rows();
    if (row >= rows.size())
        return marks;
    const sTemplateField& f = rows[row];
    const std::vector<uint8_t>& shown = m_showPrimary ? m_primaryEdit : m_copyEdit;
    const std::vector<uint8_t>& read = m_showPrimary ? m_primaryRead : m_copyRead;
    // The rule gets the whole shown sector because some rules read other fields too. Storing one
    // row can therefore change the invalid mark of another, so refresh all rows after an edit.
    marks.invalid = !IsTemplateFieldValid(f.controlId, m_family, shown.data(), m_volumeOffset, m_deviceSectorBytes);
    marks.edited = !SameBytes(shown, read, f);
    marks.mismatched = m_hasCopy && !SameBytes(m_primaryEdit, m_copyEdit, f);
    marks.tooWide = m_tooWide.count(row) != 0;
    return marks;
}

bool CBootSectorEdit::AnyMarked(bool sFieldMarks::*mark) const
{
    for (size_t i = 0; i < Rows().size(); ++i)
        if (Marks(i).*mark)
            return true;
    return false;
}

bool CBootSectorEdit::CanSave(std::u16string& field) const
{
    if (m_tooWide.empty())
        return true;
    // The set is ordered, so this is the topmost refusing row. Invalid or mismatched rows do not
    // block saving.
    field = Rows()[*m_tooWide.begin()].label;
    return false;
}
