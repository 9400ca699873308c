#include "kernel/fs/fat/FatBootCode.h"


#include <cstring>

namespace fat {

namespace {

// The address the BIOS loads a boot sector to.
constexpr uint16_t kBootOrigin = 0x7C00;
// Where the extended sectors would be loaded (their code only reports).
constexpr uint16_t kExtendedOrigin = 0x7E00;

// Writes at code a routine that prints the zero-terminated text found at
// origin + text (teletype output), waits for a key and calls the BIOS boot
// loader again. Returns the offset after the routine.
uint32_t PutReportCode(uint8_t* sector, uint32_t code, uint16_t origin, uint32_t text)
{
    const uint16_t address = static_cast<uint16_t>(origin + text);
    const uint8_t routine[] = {
        0xFA,                                          // cli
        0x31, 0xC0,                                    // xor ax, ax
        0x8E, 0xD8,                                    // mov ds, ax
        0x8E, 0xD0,                                    // mov ss, ax
        0xBC, 0x00, 0x7C,                              // mov sp, 7C00h
        0xFB,                                          // sti
        0xBE, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), // mov si, text
        0xAC,                                          // next: lodsb
        0x08, 0xC0,                                    // or al, al
        0x74, 0x09,                                    // jz done
        0xB4, 0x0E,                                    // mov ah, 0Eh
        0xBB, 0x07, 0x00,                              // mov bx, 7
        0xCD, 0x10,                                    // int 10h
        0xEB, 0xF2,                                    // jmp next
        0x30, 0xE4,                                    // done: xor ah, ah
        0xCD, 0x16,                                    // int 16h (wait for a key)
        0xCD, 0x19,                                    // int 19h (boot on)
    };
    std::memcpy(sector + code, routine, sizeof(routine));
    return code + static_cast<uint32_t>(sizeof(routine));
}

// Copies a text with its terminating zero; returns the offset after it.
uint32_t PutText(uint8_t* sector, uint32_t offset, const char* text)
{
    const size_t n = std::strlen(text) + 1;
    std::memcpy(sector + offset, text, n);
    return offset + static_cast<uint32_t>(n);
}

void PutBootMark(uint8_t* sector)
{
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

// Jump, OEM name, the report routine at code and its texts after it.
void PutReportSector(uint8_t* sector, uint8_t jump, const char* report, const char* before)
{
    std::memset(sector, 0, 512);
    sector[0] = 0xEB;
    sector[1] = jump;
    sector[2] = 0x90;
    std::memcpy(sector + 3, kOemName, 8);
    const uint32_t code = 2u + jump;
    // The routine has a fixed length; the texts follow it.
    uint8_t scratch[512] = {};
    const uint32_t after = PutReportCode(scratch, code, kBootOrigin, 0);
    uint32_t offset = after;
    if (before != nullptr)
        offset = PutText(sector, offset, before);
    PutReportCode(sector, code, kBootOrigin, offset);
    PutText(sector, offset, report);
    PutBootMark(sector);
}

} // namespace

void CopyBootTemplate(BootTemplate kind, uint8_t* sector)
{
    switch (kind) {
    case BootTemplate::Fat12:
        PutReportSector(sector, 0x3C, "\r\nInvalid boot file.\r\nPress any key...", "KERNEL  SYS");
        std::memcpy(sector + 43, "NO NAME    FAT12   ", 19);
        break;
    case BootTemplate::Fat16:
        PutReportSector(sector, 0x3C, "\r\nExtended boot code not found.\r\nPress any key...", nullptr);
        std::memcpy(sector + 43, "NO NAME    FAT16   ", 19);
        break;
    case BootTemplate::Fat32:
        PutReportSector(sector, 0x58, "\r\nExtended boot code not found.\r\nPress any key...", nullptr);
        std::memcpy(sector + 71, "NO NAME    FAT32   ", 19);
        break;
    case BootTemplate::Generic:
        PutReportSector(sector, 0x58,
                        "\r\nNon system disk. Please change bootable device and press any key to reboot...", nullptr);
        break;
    }
}

void CopyExtendedBootCode(bool fat32, uint8_t* sector)
{
    std::memset(sector, 0, 512);
    // The names of the boot files it looks for, then its two reports; only
    // the first report is shown, as nothing here loads a system.
    uint8_t scratch[512] = {};
    uint32_t offset = PutReportCode(scratch, 0, kExtendedOrigin, 0);
    offset = PutText(sector, offset, "KERNEL  SYS");
    offset = PutText(sector, offset, "NTLDR      ");
    offset = PutText(sector, offset, "BOOTMGR    ");
    const uint32_t report = offset;
    offset = PutText(sector, offset, "\r\nBoot file not found.\r\nPress any key...");
    PutText(sector, offset, "\r\nError reading boot file.\r\nPress any key...");
    PutReportCode(sector, 0, static_cast<uint16_t>(kExtendedOrigin + (fat32 ? 11 * 512 : 0)), report);
    PutBootMark(sector);
}

} // namespace fat
