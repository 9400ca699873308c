#pragma once
// The small tests the partition finders make on sectors near a boot sector:
// the first entries of a FAT (or the "FILE" of an MFT record) and the volume
// label in a root folder sector or a $Volume record. Every reader stays
// inside the length it is given.
#include "kernel/base/CKString.h"

#include <cstddef>
#include <cstdint>

// Whether the buffer starts like a FAT of this code (media byte and end
// marks, the free top bits of FAT32 entries and the clean-shutdown and
// no-error flags of FAT16/32 entry 1 aside) or, for NTFS (16), like
// a file record. Sets the tested free bits in the buffer (FAT12/16 also
// bytes 4-7), so that two copies compare equal after both were tested.
bool CheckFatMarks(uint8_t fileSystem, uint8_t* buffer, size_t length);

// Whether two sectors hold the same boot sector, as a boot sector and its
// copy are compared to tell which of the two a sector is: the first 90
// bytes (jump, OEM name, the whole parameter block) and the signature.
bool IsSameBootSector(const uint8_t* a, const uint8_t* b);

// A 32-byte folder slot that is a volume label: size 0, no cluster,
// attributes (| 0x20) 0x28, printable ASCII name.
bool IsFatLabelEntry(const uint8_t* slot);
// The first label slot among the slots of the buffer, as trimmed ANSI text.
bool FindFatLabel(const uint8_t* buffer, size_t length, CKString& label);

// The $VOLUME_NAME of a $Volume file record of up to 1024 bytes in the
// buffer, after its update-sequence repair (done on a copy): false when the
// record or any offset in it does not hold.
bool FindNtfsLabel(const uint8_t* buffer, size_t length, CKString& label);
