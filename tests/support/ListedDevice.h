#pragma once
// The device the platform lists under an id (128 is disk 0 of a loaded
// device map), as its own object; null when none is listed.
#include "kernel/devices/CKDevice.h"

#include <cstdint>
#include <memory>

namespace kvtest {

std::unique_ptr<CKDevice> ListedDevice(uint8_t deviceId);

} // namespace kvtest
