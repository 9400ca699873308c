// Error phrases, device-kind, file-system and quality names.
#include "kernel/base/DeviceKindName.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/QualityText.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

using kvtest::Utf8;

// Walks a table of Windows error numbers and expected phrases. The phrases are compared exactly,
// in lower case and without a final full stop. 0xFFFF alone is the "unknown" marker: its neighbour
// 0xFFFE has no phrase and prints as 65534, like any other number without one.
TEST(ErrorText, KnownCodesUnknownAndNumbers)
{
    const struct {
        uint16_t code;
        const char* text;
    } cases[] = {
        {1, "incorrect function"},
        {2, "the system cannot find the file specified"},
        {3, "the system cannot find the path specified"},
        {5, "access is denied"},
        {6, "the handle is invalid"},
        {13, "the data is invalid"},
        {15, "the system cannot find the drive specified"},
        {21, "the device is not ready"},
        {23, "data error (cyclic redundancy check)"},
        {27, "the drive cannot find the sector requested"},
        {38, "reached the end of the file"},
        {80, "the file exists"},
        {112, "the disk is full"},
        {122, "the data area passed to a system call is too small"},
        {123, "the filename, directory name, or volume label syntax is incorrect"},
        {206, "the filename or extension is too long"},
        {1393, "the disk structure is corrupted and unreadable"},
        {0xFFFF, "unknown"},
        // Codes without a phrase print as their decimal number.
        {0, "0"},
        {4, "4"},
        {87, "87"},
        {0xFFFE, "65534"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(GetErrorText(c.code)), c.text) << "code " << c.code;
}

TEST(DeviceKindName, EveryKindAndOutOfRange)
{
    // The position in this array is the kind number, so the order is part of what is tested. A new
    // kind needs its name here, the loop bound raised and the first out-of-range value below moved
    // up from 13.
    const char* names[] = {"Local Disk", "Floppy Disk", "Hard Disk", "Removable Disk",
                           "CDRom Drive", "Remote Disk", "RamDisk", "Dynamic RAID",
                           "Image", "Backup", "Hardware RAID", "Virtual", "Dynamic Disk"};
    for (uint8_t kind = 0; kind < 13; ++kind)
        EXPECT_EQ(Utf8(GetDeviceKindName(kind)), names[kind]) << "kind " << int(kind);
    EXPECT_EQ(Utf8(GetDeviceKindName(13)), "Unknown");
    EXPECT_EQ(Utf8(GetDeviceKindName(255)), "Unknown");
}

TEST(FileSystemName, EveryCodeAndOthers)
{
    // The known codes other than 0 are single bits, yet the lookup takes them as whole values: 3,
    // which is 1 and 2 together, is "Unknown" and not a mix of Extended and FAT12.
    const struct {
        uint8_t code;
        const char* name;
    } cases[] = {{0, "Unallocated"}, {1, "Extended"}, {2, "FAT12"}, {4, "FAT16"},
                 {8, "FAT32"},       {16, "NTFS"},    {32, "CDFS"}, {64, "UDF"},
                 {128, "Dynamic"},   {3, "Unknown"},  {255, "Unknown"}};
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(GetFileSystemName(c.code)), c.name) << "code " << int(c.code);
}

TEST(QualityText, GradesOneToEight)
{
    // Indexed by grade from 0 to 9. The entries at both ends are "Unknown" because only 1 to 8 are
    // real grades, so the loop also checks the values just outside the range.
    const char* words[] = {"Unknown", "Very Bad", "Bad", "Poor", "Not Bad",
                           "Acceptable", "Good", "Very Good", "Excellent", "Unknown"};
    // The bound is inclusive to reach the tenth entry. The grade is cast to int in the message
    // because a uint8_t would be streamed as a character.
    for (uint8_t grade = 0; grade <= 9; ++grade)
        EXPECT_EQ(Utf8(GetQualityText(grade)), words[grade]) << "grade " << int(grade);
    EXPECT_EQ(Utf8(GetQualityText(255)), "Unknown");
}
