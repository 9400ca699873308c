#pragma once
// The texts of the hex editor's status and information panes.
#include <cstdint>
#include <string>
#include <vector>

namespace panetext {
// Status pane: "%07I64d (0x%s)", the number with seven digits at least and
// its hexadecimal bytes (at least one).
std::u16string StatusNumber(int64_t value);
// Information pane: "%I64d (0x%s)".
std::u16string InfoNumber(int64_t value);
// "Cluster" row: the cluster a drive's sector lies in; the markers a FAT
// volume answers for its system areas (0, 1 and the two highest values) show
// as "n\a"; any volume's two highest values are no cluster either.
std::u16string ClusterText(uint64_t cluster, bool fat);
// "Selected, bytes": the full 64-bit count.
std::u16string ByteCount(uint64_t count);

// A row of the "File Cluster Chain" list: one run of a file.
struct ChainRow {
    std::u16string offset;   // the file's cluster where the run begins; empty for a hole
    std::u16string first;    // "sparse" for a hole
    std::u16string last;     // empty for a hole
    std::u16string total;
    int64_t unit = 0;        // the view's unit the row jumps to (the run's first file cluster)
};
// The rows of a file's runs (start cluster, UINT64_MAX for a hole, and
// length). Offsets count every run before, holes too, so each row's unit
// is where the view shows that run (a hole reads as zeros there).
std::vector<ChainRow> ChainRows(const std::vector<uint64_t>& starts, const std::vector<uint64_t>& lengths);
} // namespace panetext
