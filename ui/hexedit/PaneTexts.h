#pragma once
// The texts of the hex editor's status and information panes.
#include <cstdint>
#include <string>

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
} // namespace panetext
