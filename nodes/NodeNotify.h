#pragma once
// The broadcasts node operations send to the windows (the program's
// messenger, installed at start-up; nothing is sent until then, and tests
// record them).
#include <cstdint>
#include <functional>

namespace nodenotify {
constexpr uint32_t kScanResultAdded = 35209; // group 8: Scanner, scanned device node
constexpr uint32_t kScanDone = 35210;        // groups 0x802: the scan-drive options
constexpr uint32_t kPartitionRestored = 35172; // group 0x4000: the device node
constexpr uint32_t kNodeOpen = 35169;          // group 2: the node
constexpr uint32_t kNodeSelected = 35173;      // group 2: the node to select, or null
constexpr uint32_t kOpenInHexEditor = 35184;   // group 16: the node to show, or null (close)
constexpr uint32_t kNodeReset = 35186;         // group 0x900: the node about to be replaced
constexpr uint32_t kSearchDone = 35187;        // group 0x100: the search option set, or null
constexpr uint32_t kClearViews = 35189;        // group 2
constexpr uint32_t kDeviceRefresh = 35773;     // group 32: the device node
constexpr uint32_t kDeviceBusy = 35774;        // group 32: the node, lParam 1 busy / 0 done

// (message, group mask, wParam, lParam)
using Sender = std::function<void(uint32_t, uint32_t, void*, void*)>;
void SetSender(Sender sender);
void Send(uint32_t message, uint32_t groupMask, void* wParam, void* lParam);
} // namespace nodenotify
