#pragma once
// The fields of a volume boot sector as the boot sector editor shows them,
// one table per family of file systems (FAT12/FAT16, FAT32, NTFS): the
// control that shows a field, where it lies in the 512-byte sector, its
// label, whether it may be changed and how it is shown; and when a field's
// value counts as valid.
#include <cstddef>
#include <cstdint>
#include <vector>

enum class eFieldShown : uint8_t { U8, U16, U32, U64, Number, Text };

struct sTemplateField {
    int32_t controlId;
    int32_t offset;
    int32_t size;
    const char16_t* label;
    bool readOnly;
    eFieldShown shown;
};

enum class eBootFamily : uint8_t { Fat, Fat32, Ntfs };

constexpr size_t kBootSectorBytes = 512;

// By the kernel's file-system code: 2 and 4 FAT, 8 FAT32, anything else NTFS.
eBootFamily BootFamilyOf(uint8_t fileSystem);
const std::vector<sTemplateField>& BootSectorTable(eBootFamily family);

// The field's rule on the 512 bytes of the shown sector; the volume offset
// is the volume's first sector on its device, deviceSectorBytes the sector
// size of that device (0: not known). A field the family's table does not
// list is valid.
bool IsTemplateFieldValid(int32_t controlId, eBootFamily family, const uint8_t* sector, int64_t volumeOffset,
                          uint32_t deviceSectorBytes);
