#pragma once
// What the boot sector editor keeps apart from its window: the primary
// boot sector and its copy, each as read and as edited, which of them is
// shown, whether edits go into both, and per row the marks (edited,
// mismatched, invalid, and a typed value that does not fit the field).
//
// A volume without a copy (FAT12/16; FAT32 whose backup field names no
// sector) keeps one sector: edits always go into both buffers, only the
// primary is shown, and only the primary is written.
#include "ui/partitions/BootSectorFields.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct sFieldMarks {
    bool edited = false;
    bool mismatched = false;
    bool invalid = false;
    bool tooWide = false;
};

class CBootSectorEdit {
public:
    // Sectors shorter than 512 bytes are padded with zeros; without a copy
    // the copy argument is ignored. deviceSectorBytes: the sector size of
    // the volume's disk (0: not known).
    CBootSectorEdit(uint8_t fileSystem, int64_t volumeOffset, uint32_t deviceSectorBytes,
                    const std::vector<uint8_t>& primary, const std::vector<uint8_t>* copy);

    eBootFamily Family() const { return m_family; }
    const std::vector<sTemplateField>& Rows() const { return BootSectorTable(m_family); }
    int64_t VolumeOffset() const { return m_volumeOffset; }
    bool HasCopy() const { return m_hasCopy; }

    bool ShowsPrimary() const { return m_showPrimary; }
    // Ignored for the copy of a volume without one.
    void ShowPrimary(bool primary);
    bool IsSync() const { return m_sync || !m_hasCopy; }
    void SetSync(bool sync) { m_sync = sync; }

    const std::vector<uint8_t>& Shown() const { return m_showPrimary ? m_primaryEdit : m_copyEdit; }
    const std::vector<uint8_t>& PrimaryEdited() const { return m_primaryEdit; }
    const std::vector<uint8_t>& CopyEdited() const { return m_copyEdit; }
    const std::vector<uint8_t>& PrimaryRead() const { return m_primaryRead; }
    const std::vector<uint8_t>& CopyRead() const { return m_copyRead; }

    // The row's bytes as its control now holds them, into the shown sector
    // and with sync into the other one; only that row's bytes change.
    // Returns false for a row index or length that does not match.
    bool StoreRow(size_t row, const uint8_t* bytes, size_t count);
    // A typed value that does not fit the row: marked, not stored. Loading
    // a sector (ShowPrimary, Reset) clears these.
    void SetRowTooWide(size_t row, bool tooWide);

    // Both edited sectors back to the sectors as read.
    void Reset();
    // The whole shown sector over the other one.
    void Synchronize();

    sFieldMarks Marks(size_t row) const;
    bool AnyMarked(bool sFieldMarks::*mark) const;
    // Whether Save may go on; else the first refusing row's label.
    bool CanSave(std::u16string& field) const;
    bool PrimaryChanged() const { return m_primaryEdit != m_primaryRead; }
    bool CopyChanged() const { return m_hasCopy && m_copyEdit != m_copyRead; }

private:
    eBootFamily m_family;
    int64_t m_volumeOffset;
    uint32_t m_deviceSectorBytes;
    bool m_hasCopy;
    bool m_showPrimary = true;
    bool m_sync = true;
    std::vector<uint8_t> m_primaryRead, m_primaryEdit, m_copyRead, m_copyEdit;
    std::set<size_t> m_tooWide;
};
