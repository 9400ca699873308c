#pragma once
// What the partition table editor keeps apart from its window: the sector
// as read and the working copy, the fields that differ from the sector as
// read (the change marks) and the fields holding a typed value that does
// not fit them, which block the save.
#include "ui/partitions/PartTableFields.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class CPartTableEdit {
public:
    // The sector as read (at least 512 bytes are kept; a shorter one is
    // padded with zeros).
    explicit CPartTableEdit(const std::vector<uint8_t>& sector);

    const std::vector<uint8_t>& ReadSector() const { return m_read; }
    const std::vector<uint8_t>& EditSector() const { return m_edit; }

    uint64_t Value(const sPartTableField& field) const { return ReadPartTableField(m_edit.data(), field); }
    // The typed value for a control: stored when it fits, else the control
    // is marked out of width and the working copy keeps its last value.
    // Unknown controls are ignored.
    void SetValue(int32_t controlId, uint64_t value);
    // A decimal text as typed (ParseDecimalText).
    void SetText(int32_t controlId, const std::string& text);
    // "Set Defaults": the sector as read again, no marks.
    void Reset();

    // Controls whose field differs from the sector as read, in mark order.
    std::vector<int32_t> ChangedControls() const;
    bool IsChanged(int32_t controlId) const;
    bool IsTooWide(int32_t controlId) const { return m_tooWide.count(controlId) != 0; }
    // True when the working copy may be written; else the first refusing
    // field's name and its largest value.
    bool CanSave(std::u16string& field, uint64_t& largest) const;

private:
    std::vector<uint8_t> m_read;
    std::vector<uint8_t> m_edit;
    std::set<int32_t> m_tooWide;
};
