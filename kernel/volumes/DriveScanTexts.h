#pragma once
// What every driver's drive scan (Scan(2)) answers: its result codes (its
// task texts are KernelMsg::DriveScan*).
#include <cstdint>

namespace DriveScanResult {
constexpr uint8_t Stopped = 1;
constexpr uint8_t MountFailed = 2;
} // namespace DriveScanResult
