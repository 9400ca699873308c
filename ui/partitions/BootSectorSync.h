#pragma once
// The boot sector validation of a partition restore: the fields of a
// primary boot sector and its copy shown side by side as texts, a result
// built from them, the plausibility of each field, and the result written
// into the sector the restore then writes. Portable: the dialog shows and
// edits these texts.
#include "kernel/base/FileSystemCodes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace bootsync {

constexpr size_t kSectorBytes = 512;

// The rows, top to bottom. Rows 5 to 8 are NTFS's $MFT, $MFT mirror,
// record size and index block size, or FAT's reserved sectors, FAT count,
// sectors per FAT and file-system type.
enum Row : size_t {
    kHeader,
    kBytesPerSector,
    kSectorsPerCluster,
    kTotalSectors,
    kHiddenSectors,
    kRow5,
    kRow6,
    kRow7,
    kRow8,
    kSignature,
    kRowCount
};

using Column = std::array<std::u16string, kRowCount>;
using Marks = std::array<bool, kRowCount>; // true: the field is plausible

// What the template tells about the volume: its file system (16 NTFS,
// 8 FAT32, 4 FAT16, anything else FAT12) and its total sectors; and the
// sector size of the disk it lies on.
struct sLayout {
    uint8_t fileSystem = 0;
    int64_t templateTotal = 0;
    // The sector size of the volume's disk (0: not known).
    uint32_t deviceSectorBytes = 0;
    bool IsNtfs() const { return fileSystem == FsCode::Ntfs; }
    bool IsFat32() const { return fileSystem == FsCode::Fat32; }
    // The kernel's code of the FAT kind.
    uint8_t FatCode() const
    {
        return fileSystem == FsCode::Fat32 || fileSystem == FsCode::Fat16 ? fileSystem : FsCode::Fat12;
    }
};

sLayout LayoutOf(const uint8_t* templ, uint32_t deviceSectorBytes);

// The row's label for the layout.
const char16_t* RowLabel(Row row, const sLayout& layout);

// The fields of a sector as the dialog shows them: texts as stored (8
// characters), numbers in signed decimal, NTFS record and index sizes in
// bytes, the signature as four hexadecimal digits.
Column ReadColumn(const uint8_t* sector, const sLayout& layout);

// The field checks on a sector (each column is judged on its own sector).
Marks CheckSector(const uint8_t* sector, const sLayout& layout);

// Writes the column into the sector; a row is false when its text is no
// value of its field (not a number, or one that does not fit).
Marks WriteColumn(const Column& column, uint8_t* sector, const sLayout& layout);

// The result column judged on a copy of the template with the column
// written into it: a row is plausible when its value fits and passes.
Marks ValidateResult(const Column& column, const uint8_t* templ, const sLayout& layout);

bool AllPlausible(const Marks& marks);

// The signature row's text: four hexadecimal digits, and back (none for
// anything else).
std::u16string SignatureText(uint16_t value);
std::optional<uint16_t> SignatureValue(const std::u16string& text);

} // namespace bootsync
