#pragma once
// Building a device's new sector 0 before it is written: the checks, the
// current sector, boot code, signature, the 0xAA55 mark and, when asked,
// an empty table (every partition's drive letter is removed then).
#include <cstdint>

class CKDevice;

// 0, or 14 when a letter could not be removed (the sector is built all the
// same); 2, 3 or 4 when nothing was built.
uint8_t BuildSectorZero(CKDevice& device, bool bootCode, bool clear, bool setSignature, int32_t signature,
                        uint8_t* sector);
// The protective entry of a GPT disk in the sector's first slot.
void PutProtectiveEntry(uint8_t* sector);
// Copies 64 bytes of entries into the sector's table.
void PutTableEntries(uint8_t* sector, const uint8_t* entries);
// Zeroes every GPT header (sector 1, the last sector, the one in use)
// that carries the GPT signature: 0, or 5 when one could not be written.
uint8_t ClearGptHeaders(CKDevice& device);
