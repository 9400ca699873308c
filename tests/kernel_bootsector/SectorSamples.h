#pragma once
// Sectors made by the fixture's tools, and the reports of the tools that
// check them (fsck.fat, blkid, ntfsinfo, xorriso, sfdisk).
#include "kernel/devices/BootSectorInfo.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace samples {

using Bytes = std::vector<uint8_t>;

// Linux path of a fixture file.
std::string Path(const std::string& file);
// The first 4096 bytes of an image (its NAME.head file).
Bytes Head(const std::string& image);
// A whole (small) fixture file.
Bytes File(const std::string& file);
uint64_t FileSize(const std::string& file);

// Output of a Linux command (stdout and stderr); the test fails when the
// command's status is not among the accepted ones.
std::string Tool(const std::string& command, int acceptedStatus = 0, int alsoAccepted = 0);
// "blkid -p -o export" of an image as KEY=value pairs, escapes removed.
std::map<std::string, std::string> Blkid(const std::string& image);
// The number that ends right before the first occurrence of suffix (blanks
// between allowed), e.g. NumberBefore("  512 bytes per cluster", " bytes per
// cluster"); -1 when there is none.
int64_t NumberBefore(const std::string& text, const std::string& suffix);
// The number right after the first occurrence of prefix (blanks skipped);
// -1 when there is none.
int64_t NumberAfter(const std::string& text, const std::string& prefix);
// The word (up to a blank or line end) after the first occurrence of prefix.
std::string WordAfter(const std::string& text, const std::string& prefix);

sBootSectorInfo Parse(const Bytes& sector, size_t length = SIZE_MAX);
sBootSectorInfo ParseIso(const Bytes& sector, size_t length = SIZE_MAX);
uint8_t Match(const Bytes& sector, uint8_t mask, size_t length = SIZE_MAX);
// Every byte of the two records is the same (the parsers clear the padding).
bool SameInfo(const sBootSectorInfo& a, const sBootSectorInfo& b);
// The label as UTF-8 (the test labels are ASCII; others as '?').
std::string Label(const sBootSectorInfo& info);

} // namespace samples
