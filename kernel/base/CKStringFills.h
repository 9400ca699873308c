#pragma once
// The ranges of a CKString that placeholder fills put in. A later fill must
// not find a placeholder inside text that came from outside (a file or volume
// name read from disk may well contain "%s"), so the string remembers where
// inserted text lies and keeps these ranges in step with its edits.
#include <cstddef>
#include <cstdint>
#include <vector>

class CKStringFills {
public:
    struct Range {
        uint32_t start; // first inserted unit
        uint32_t end;   // one past the last
    };

    const std::vector<Range>& Ranges() const { return m_ranges; }
    bool IsEmpty() const { return m_ranges.empty(); }

    // `removed` units at `at` (a placeholder, outside every range) were
    // replaced by `added` inserted units.
    void Replace(uint32_t at, uint32_t removed, uint32_t added);
    // Units [from, to) were removed; ranges follow, emptied ones go.
    void Erase(uint32_t from, uint32_t to);
    // Ranges of another text now appended at offset.
    void Append(const CKStringFills& other, uint32_t offset);
    // The text is now length units long.
    void Clip(uint32_t length) { Erase(length, UINT32_MAX); }

private:
    std::vector<Range> m_ranges; // sorted, disjoint, never empty ranges
};
