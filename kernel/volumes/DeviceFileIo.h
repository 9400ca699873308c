#pragma once
// Whole files in and out for the device's backup and scan data files, with
// the kernel file layer's path rules.
#include "kernel/base/CKString.h"

#include <cstdint>
#include <memory>

class CKFile;

struct sFileBytes {
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
};

// The whole file; false when it cannot be opened or read, is larger than
// limit bytes, or memory runs out.
bool ReadFileBytes(const CKString& path, uint32_t limit, sFileBytes& bytes);

// Creates a fresh sibling file of path ("<path>.~N", the first free N) and
// leaves it open in file; false when none could be made.
bool CreateSiblingFile(const CKString& path, CKFile& file, CKString& name);

// Writes a file through write(file) into a fresh sibling ("<path>.~N"),
// and only when that succeeded puts its contents in place of the old file
// (WriteWholeFile); the sibling is removed either way. A failure leaves the
// old file as it was.
bool WriteFileReplacing(const CKString& path, bool (*write)(CKFile& file, void* context), void* context);
