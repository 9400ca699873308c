#pragma once
// Whether the device map that KV_DEVICE_MAP names could be loaded. A map
// that fails leaves the program without any device (never the real ones),
// so the program and tools/run say why at start.
#include "kernel/base/CKString.h"

// Empty when no map is named or it loaded; else what went wrong, e.g.
// "line 2: unknown keyword "bogus"" or "line 1: cannot open image x.img".
CKString GetDeviceMapError();
