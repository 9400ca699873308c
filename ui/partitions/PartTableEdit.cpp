/*
 * Tracks the edits to one partition-table sector: the bytes as read, a working copy, and a set of
 * control ids whose last input was refused. Input that fits goes into the working copy and clears
 * the id; other input leaves the bytes alone and adds the id, which marks the field as changed and
 * makes CanSave refuse.
 */
#include "ui/partitions/PartTableEdit.h"

#include "ui/partitions/FieldText.h"

CPartTableEdit::CPartTableEdit(const std::vector<uint8_t>& sector) : m_read(sector)
{
    // The field offsets all lie below 512, so the padding keeps reads and stores inside the
    // buffer.
    if (m_read.size() < kPartTableSectorBytes)
        m_read.resize(kPartTableSectorBytes, 0);
    m_edit = m_read;
}

void CPartTableEdit::SetValue(int32_t controlId, uint64_t value)
{
    const sPartTableField* field = FindPartTableField(controlId);
    if (!field)
        return;
    if (StorePartTableField(m_edit.data(), *field, value))
        m_tooWide.erase(controlId);
    else
        m_tooWide.insert(controlId);
}

void CPartTableEdit::SetText(int32_t controlId, const std::string& text)
{
    uint64_t value = 0;
    if (ParseDecimalText(text, value)) {
        SetValue(controlId, value);
    } else if (FindPartTableField(controlId)) {
        m_tooWide.insert(controlId);
    }
}

void CPartTableEdit::Reset()
{
    m_edit = m_read;
    m_tooWide.clear();
}

bool CPartTableEdit::IsChanged(int32_t controlId) const
{
    const sPartTableField* field = FindPartTableField(controlId);
    // A refused value never reaches the working copy, so both images can agree although the input
    // was refused; the set covers that case.
    return field && (ReadPartTableField(m_read.data(), *field) != ReadPartTableField(m_edit.data(), *field) ||
                     IsTooWide(controlId));
}

std::vector<int32_t> CPartTableEdit::ChangedControls() const
{
    std::vector<int32_t> changed;
    for (const sPartTableField& f : PartTableFields())
        if (IsChanged(f.controlId))
            changed.push_back(f.controlId);
    return changed;
}

bool CPartTableEdit::CanSave(std::u16string& field, uint64_t& largest) const
{
    for (const sPartTableField& f : PartTableFields()) {
        if (IsTooWide(f.controlId)) {
            field = PartTableFieldName(f);
            largest = MaxPartTableFieldValue(f);
            return false;
        }
    }
    return true;
}
