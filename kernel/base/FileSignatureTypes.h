#pragma once
// The file types a signature scan can find. Each type owns one bit of a
// 64-bit mask (bits 0-56); a mask selects the types a scan looks for and the
// bits name the folders that found files are sorted into. The bit order
// differs from the row order from row 35 on, and two rows share the type
// name "MPG" with different bits, so always look types up by bit.
#include "kernel/base/CKString.h"

#include <cstdint>

struct sFileSignatureType {
    uint64_t typeBit;            // exactly one bit set; 0 only in the terminating row
    const char16_t* description; // "JPEG Images"
    const char16_t* extensions;  // "*.jpg", or several separated by commas
    const char16_t* name;        // "JPG"
    uint8_t group;               // 1-5, see GetFileSignatureGroup
};

constexpr uint32_t kFileSignatureTypeCount = 57;
constexpr uint32_t kFileSignatureGroupCount = 5;
// Every type bit of the table.
constexpr uint64_t kAllFileSignatureBits = (uint64_t{1} << kFileSignatureTypeCount) - 1;

// What GetFileSignatureText returns.
namespace SignatureText {
constexpr uint8_t Name = 0;                  // "MOV"
constexpr uint8_t Description = 1;           // "QuickTime multimedia MOV Files"
constexpr uint8_t DescriptionWithMasks = 2;  // "... Files (*.mov)"; any mode above 1 too
} // namespace SignatureText

// The kFileSignatureTypeCount rows in table order, then a row with type bit 0.
const sFileSignatureType* GetFileSignatureTypes();
// Row index of the type whose bit equals typeBit exactly; -1 for none.
int32_t FindFileSignatureRow(uint64_t typeBit);
// Text of the row whose bit equals typeBit exactly; empty when there is none.
CKString GetFileSignatureText(uint64_t typeBit, uint8_t mode);
// The OR of the type bits of group groupIndex + 1 (index 0-4). name, when
// given, receives the group's name ("Microsoft Office Documents" ...), or an
// empty text for an index without rows.
uint64_t GetFileSignatureGroup(uint8_t groupIndex, CKString* name);
