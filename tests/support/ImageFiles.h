#pragma once
// Image-file helpers of the device tests: the independent view of an image
// (dd), a scratch copy a test may change, and the path the kernel's file
// layer opens for a Linux path.
#include "kernel/base/CKString.h"
#include "tests/support/TestEnv.h"

#include <cstdint>
#include <string>

namespace kvtest {

// count 512-byte sectors of a Linux file from sector first, as dd reads
// them (through a file in the scratch folder of that name: one per test
// program, as programs run side by side).
std::string DdSectors(const std::string& linuxPath, uint64_t first, uint64_t count, const std::string& scratchName);
// A fresh copy (sparse) of a file in its own scratch folder; Linux path.
std::string ScratchCopyOf(const std::string& linuxPath, const std::string& scratchName);
// A drive-letter path on both builds: the native path under wine, the host
// layer's Z: (its root, as under wine) on Linux.
CKString ProgramPath(const std::string& linuxPath);

} // namespace kvtest
