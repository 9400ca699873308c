#pragma once
// The fixed content of a new NTFS volume's small system streams: the
// upper-case table, the attribute definitions and the security
// descriptors of the system files and the root folder.
#include <cstdint>
#include <vector>

namespace ntfsformat {

constexpr uint32_t kUpCaseEntries = 65536;
constexpr uint32_t kAttrDefBytes = 2560;
constexpr uint32_t kRootDescriptorBytes = 4144;
constexpr uint32_t kSdsBytes = 262144 + 576;
constexpr uint32_t kSdsUsedBytes = 576;

// Entry i (little-endian) = the upper-case form of code unit i.
void BuildUpCase(std::vector<uint8_t>& out);
void BuildAttrDef(std::vector<uint8_t>& out);
// The 104-byte descriptor of records 3, 4, 7 and 12-15 with its access mask.
std::vector<uint8_t> SystemDescriptor(uint32_t mask);
std::vector<uint8_t> RootDescriptor();
// $Secure:$SDS with its five entries and their mirror block.
void BuildSds(std::vector<uint8_t>& out);
// Rotate-left-3-and-add over the descriptor's 32-bit words.
uint32_t SecurityHash(const uint8_t* descriptor, uint32_t bytes);

} // namespace ntfsformat
