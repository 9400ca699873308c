#pragma once
// Just enough of an NTFS file record for the plausibility check: the
// update-sequence repair and a bounded walk over the attributes. Every
// offset read from the record is checked against its size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sNtfsAttributeView {
    uint32_t type;
    size_t offset; // of the attribute in the record
    uint32_t length;
    bool resident;
};

// One run of a non-resident attribute: lcn -1 for a sparse run.
struct sNtfsRun {
    uint64_t vcn;
    int64_t lcn;
    uint64_t length;
};

class NtfsRecordView {
public:
    // Repairs a copy of the record of size bytes (sectorBytes per update-
    // sequence stride); false when it is no sound "FILE" record.
    bool Load(const uint8_t* data, size_t size, uint32_t sectorBytes);

    const std::vector<sNtfsAttributeView>& Attributes() const { return m_attributes; }
    const uint8_t* Bytes() const { return m_bytes.data(); }
    size_t Size() const { return m_bytes.size(); }
    // Bit (type / 16 - 1) for each attribute type present.
    uint32_t TypeMask() const;
    const sNtfsAttributeView* Find(uint32_t type) const;
    // The attribute of this type and name ("$I30"); null when none.
    const sNtfsAttributeView* FindNamed(uint32_t type, const char16_t* name) const;
    // The resident value of an attribute; false when it does not fit.
    bool Value(const sNtfsAttributeView& a, size_t& offset, size_t& length) const;
    // The name of the first usable $FILE_NAME.
    bool FileName(std::u16string& name) const;
    // First run of a non-resident attribute: its starting cluster index,
    // last cluster index, allocated size, first run's cluster and length.
    bool FirstRun(const sNtfsAttributeView& a, uint64_t& startVcn, uint64_t& lastVcn, uint64_t& allocated,
                  int64_t& lcn, uint64_t& length) const;

    // Every run of a non-resident attribute, in order; false when the run
    // list leaves the attribute, a run is empty or a cluster number wraps.
    bool Runs(const sNtfsAttributeView& a, std::vector<sNtfsRun>& runs) const;
    uint16_t Flags() const; // record header: 1 in use, 2 folder
    uint64_t BaseReference() const;

private:
    std::vector<uint8_t> m_bytes;
    std::vector<sNtfsAttributeView> m_attributes;
};
