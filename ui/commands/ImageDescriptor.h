#pragma once
// The text of a disk image's descriptor as the option set reads it back and
// hands it to the kernel: the "&#xHH;" escapes of the descriptor's values,
// numbers read the way the profile readers take them, and the open command
// built from the option set's fields.
#include <cstdint>
#include <string>
#include <vector>

namespace imagedescriptor {

// "&#x0D;" back to CR and so on; anything that is no complete escape stays.
std::u16string Unescape(const std::u16string& value);
// Control characters and "&" as "&#xHH;", so that a value stays one line
// and reads back unchanged.
std::u16string Escape(const std::u16string& value);
// A decimal number (blanks, a sign, then digits; what follows is ignored);
// the default when there are no digits or it leaves [low, high].
int64_t Number(const std::u16string& text, int64_t fallback, int64_t low, int64_t high);

struct sOpenFields {
    std::u16string name, bios, imageType, fileSystem, description;
    int64_t bytesPerSector = 512, sectorsPerTrack = 63, sectors = 0, firstSector = 0;
    std::u16string check;                // the descriptor's check line; empty: none
    std::u16string folder;               // put before a chunk name that has no folder
    std::vector<std::u16string> chunks;  // in order
};
// ".[PARAMS]\r\nNAME=..." with one FILEn line per chunk: the kernel opens
// an image from this text as from a descriptor file.
std::u16string OpenCommand(const sOpenFields& fields);

} // namespace imagedescriptor
