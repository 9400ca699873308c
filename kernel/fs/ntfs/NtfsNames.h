#pragma once
// Names as NTFS stores them (UTF-16 little-endian, in records and index
// keys) and the path texts the driver splits.
#include "kernel/base/CKString.h"

#include <cstdint>

namespace ntfs {

// n UTF-16LE units at bytes against n units of name, ASCII letters without
// case (as CKString::CompareNoCase).
bool NamesEqualNoCase(const uint8_t* bytes, const char16_t* name, uint32_t n);
// n UTF-16LE units at bytes as a text.
CKString NameFromBytes(const uint8_t* bytes, uint32_t n);
// Index-key order: character by character, a-z folded to A-Z; then the
// longer name is greater. The sign of the comparison.
int CompareIndexNames(const char16_t* a, uint32_t aLength, const char16_t* b, uint32_t bLength);
// Low bytes of each unit while both lengths last; a unit above 0xFF clears
// what was written and gives 0, else the count written.
uint32_t ToAsciiName(const char16_t* name, uint32_t length, char* out, uint32_t outLength);
// Each byte widened while both lengths last; the count written.
uint32_t ToWideName(const char* name, uint32_t length, char16_t* out, uint32_t outLength);
// An 8.3 name in the rules of DOS names on NTFS (lower case allowed).
bool IsValidDosName(const CKString& name);
// folder: up to and including the last backslash (unless that is the first
// character: then the whole path); extension from the last dot behind it;
// stem between.
void SplitPath(const CKString& path, CKString& folder, CKString& stem, CKString& extension);
// "X:\..." or "\\server\share\..." into root and folder; false otherwise.
bool SplitTargetPath(const CKString& path, CKString& root, CKString& folder);

} // namespace ntfs

namespace ntfs {

// The read-error question of the recovery copies: 0x08 at once when skip
// all was chosen; else "Error (%s) reading file %s." with Abort (single
// item) or Abort, Ignore, Ignore All. Abort gives 0x09, Ignore All sets
// skipAll; 0x08 otherwise.
uint8_t AskFileReadError(const CKString& fileName, uint16_t error, bool singleItem, bool& skipAll);

} // namespace ntfs
