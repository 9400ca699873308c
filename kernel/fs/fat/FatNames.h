#pragma once
// Names in FAT folders: the 8.3 text of a short entry, the pieces of a long
// name, the checksum that ties the pieces to their short entry, and the
// short name and long-name slots made for a new file.
#include "kernel/base/CKString.h"
#include "kernel/fs/fat/FatLayout.h"

#include <cstdint>

namespace fat {

// Checksum of the 11 short-name bytes: each step rotates the sum right by one
// bit within 8 bits and adds the next byte.
uint8_t ShortNameChecksum(const uint8_t* name11);

// The characters of one long-name slot as the listing collects them: up to 5
// from offset 1, then (when all 5 were there) up to 6 from 14, then (when all
// 11 were there) up to 2 from 28; a 0 character ends the piece. Returns the
// count written to out (at most 13).
uint32_t LongNamePiece(const uint8_t* slot, char16_t* out);

// The text of an 8.3 name: the 8 name bytes and the 3 extension bytes in the
// OEM code page (as DOS, Windows and mtools write them), blanks trimmed,
// joined by "." when both are present and withDot is set (a volume label is
// the 11 bytes as one text). A deleted entry shows "_" as its first
// character; a first byte of 0x05 stands for 0xE5. caseFlags applies the
// lower-case bits of byte 12 (0: as stored) to every character that has a
// lower case.
CKString ShortNameText(const uint8_t* name11, bool deleted, bool withDot, uint8_t caseFlags);

// The last component of a path as one name. False for names no file may
// have: empty, "." or "..", longer than 255 characters, or holding a
// control character or one of " * / : < > ? \ |.
bool IsValidLongName(const CKString& name);

// The short entry's 11 bytes for a new name, in the OEM code page. A name
// that is an 8.3 name apart from case is upper-cased into it: each of its
// characters an ASCII one of the 8.3 set or one the OEM code page holds in
// a single byte that converts back to it (0xE5 first stored as 0x05). Any
// other name gets the generated name below and the result is true (the
// caller picks a number no entry of the folder has). needsLongName tells
// whether long-name slots must carry the real name: for every name but a
// strict 8.3 name of ASCII characters in upper case.
bool MakeShortName(const CKString& name, uint32_t number, uint8_t* name11, bool& needsLongName);

// A generated short name: number as 8 upper-case hexadecimal digits and the
// text after the name's last "." cut to 3 characters, each character that
// a short name cannot carry as it is replaced by "~".
void GenerateShortName(const CKString& name, uint32_t number, uint8_t* name11);

// Number of long-name slots that carry a name of length characters.
inline uint32_t LongNameSlotCount(uint32_t length)
{
    return length == 0 ? 0 : (length - 1) / kCharsPerPiece + 1;
}

// Fills LongNameSlotCount(name length) slots of 32 bytes, in the order they
// lie in the folder (the last piece first, the first piece right before the
// short entry): the name, a 0 terminator unless it fills the slots exactly,
// 0xFFFF padding.
void BuildLongNameSlots(const CKString& name, uint8_t checksum, uint8_t* slots);

// Whether c may stand in a generated short name or a volume label.
bool IsShortNameChar(char16_t c);

} // namespace fat
