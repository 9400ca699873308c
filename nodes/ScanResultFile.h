#pragma once
// What the savers and loaders of scan results share: the names of files
// and sections, the companion files beside a ".scaninfo" file, and the
// checks a loader makes of what a file says before it changes anything.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/ScanDataFaults.h"

#include <cstdint>
#include <string>

class CNode;
class CScanInfoFile;
class Scanner;

namespace scanfile {

// "%s %s.scaninfo" of the node's own name and a new stamp, without ':'.
std::u16string OfferedName(CNode* node);
// The path a result file of a save of its own is written to: the path as
// given when it ends ".scaninfo" (any case), else with ".scaninfo" added.
// Its companions (".scan") then never take its name, whatever was typed,
// and the loaders know the file by its extension.
std::u16string ResultFilePath(const std::u16string& path);
// ResultFilePath of a name the user chose; a file other than the one
// chosen that is already there is replaced only when the user agrees
// (else "Save Scan Result has been canceled by user").
std::u16string ChosenResultPath(const std::u16string& chosen);
// The companion of a section whose reference path is given: that path with
// the extension ".scan", or the first free numbered variant of it, so that
// no existing file is overwritten and the result file being written
// (resultFile) is never its name. fileValue gets its bare name.
std::u16string CompanionFor(const std::u16string& reference, const std::u16string& resultFile,
                            std::u16string& fileValue);
// Whether two paths name one file to the system: letters compared without
// case, dots and blanks at the end of the name not counted.
bool SameFilePath(const std::u16string& a, const std::u16string& b);
// Whether a "file" value is a bare companion name: no drive, folder or
// parent part, ending ".scan" (any case).
bool IsBareCompanionName(const std::u16string& value);
// Whether the extension of a path is ext (any case).
bool HasExtension(const std::u16string& path, const std::u16string& ext);

// The header of a scan session companion as a loader uses it, checked:
// the range fits 63 bits and the processed count is not negative.
struct sSessionHeader {
    CKDateTime start, end;
    uint8_t fileSystemMask = 0;
    uint64_t signatureMask = 0;
    int64_t firstSector = 0;
    int64_t sectorCount = 0;
    int64_t processed = 0;
};
// Reads and checks the header through the scanner; false when the kernel
// refuses it or its figures are out of range.
bool ReadSessionHeader(Scanner* scanner, const std::u16string& companion, sSessionHeader& header);

// The key a disk-scan section of a device's own scan carries (one the
// device view ran; the scans under "Scan Results" have none), with its
// value: loaded again, the scan goes back to its device.
inline const char16_t* const kOriginKey = u"origin";
inline const char16_t* const kDeviceOrigin = u"device";

// A date as the "date" keys hold it ("%d/%m/%Y %H:%M:%S"); false for any
// other text, a date out of range, and the year 0 of a time never set.
bool ParseDate(const std::u16string& text, CKDateTime& date);

// The file-format, not-found and data texts of the loaders.
std::u16string FormatError(const std::u16string& path);
std::u16string NotFound(const std::u16string& path);
std::u16string DataError(const std::u16string& path);
// A drive's load that failed on its scan data file (the companion): "Unable
// to load Logical Drive Scan." and on the next line why, naming the file.
std::u16string DriveDataError(ScanDataFault fault, const std::u16string& companion);

} // namespace scanfile
