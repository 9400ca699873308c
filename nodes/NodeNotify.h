#pragma once
// The broadcasts node operations send to the windows (the program's
// messenger, installed at start-up; nothing is sent until then, and tests
// record them).
#include <cstdint>
#include <functional>

namespace nodenotify {
constexpr uint32_t kScanResultAdded = 35209; // group 8: Scanner, scanned device node
constexpr uint32_t kScanDone = 35210;        // groups 0x802: the scan-drive options

// (message, group mask, wParam, lParam)
using Sender = std::function<void(uint32_t, uint32_t, void*, void*)>;
void SetSender(Sender sender);
void Send(uint32_t message, uint32_t groupMask, void* wParam, void* lParam);
} // namespace nodenotify
