#pragma once
// The GPT partition types the kernel tells apart.
#include "kernel/devices/GptGuid.h"

#include <cstdint>

namespace GptType {
constexpr uint8_t Reserved = 0;    // Microsoft reserved: not shown, no gap
constexpr uint8_t BasicData = 1;   // a Windows data volume
constexpr uint8_t Efi = 2;         // EFI system partition: shown active
constexpr uint8_t LdmMetadata = 3; // dynamic-disk database
constexpr uint8_t LdmData = 4;     // dynamic-disk volumes
constexpr uint8_t Other = 0xFF;
} // namespace GptType

struct sGptTypeRow {
    sGuid guid;
    const char16_t* name; // the name the kernel gives new entries of the type
};

// Row of a type index (0-4), null otherwise.
const sGptTypeRow* GetGptTypeRow(uint8_t index);

// The type index of an entry (its first 16 bytes are the type GUID), or
// 0xFF for a type not in the table. Only the GUID decides: entry names are
// free text that users and other tools change.
uint8_t GetGptTypeIndex(const uint8_t* entry);
