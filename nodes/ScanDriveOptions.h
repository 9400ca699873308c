#pragma once
// What a drive scan is asked for: the fields of the scan-drive options
// that the drive node reads.
#include <cstdint>
#include <string>

struct sScanDriveOptions {
    bool lowLevel = false;
    uint64_t signatureMask = 0x01FFFFFFFFFFFFFFull;
    bool ignoreErrors = false;
    bool autosave = false;
    std::u16string resultFolder;
    bool force = true; // scan again a drive that is already scanned
    uint8_t mode = 2;  // file-system scan mode; 0 reads the existing file system only
};
