#pragma once
// What every driver's drive scan (Scan(2)) shows and answers: the message
// indexes of its task texts and its result codes.
#include <cstdint>

namespace DriveScanMsg {
constexpr uint32_t Started = 61;        // "Drive scan started on %s"
constexpr uint32_t Done = 62;           // "Drive scan ~"
constexpr uint32_t Preparing = 63;
constexpr uint32_t Searching = 64;      // "Searching unlinked items ..."
constexpr uint32_t AnalyzingFound = 65;
constexpr uint32_t Progress = 66;       // clusters processed, unlinked folders found
} // namespace DriveScanMsg

namespace DriveScanResult {
constexpr uint8_t Stopped = 1;
constexpr uint8_t MountFailed = 2;
} // namespace DriveScanResult
