/*
 * Edits GPT structures directly in the sectors of a memory disk, and turns sgdisk's printed report
 * on an image file into values a test can compare. The sgdisk helpers read the file at the given
 * path, so a disk changed in memory must be saved before they can see the change.
 */
#include "tests/kernel_ptables/GptTestSupport.h"

#include "kernel/base/LittleEndian.h"

#include <cstring>
#include <gtest/gtest.h>
#include <zlib.h>

namespace pttest {

void FixHeaderCrc(MemoryDisk& disk, int64_t lba)
{
    uint8_t* h = disk.Sector(lba);
    // The header CRC is computed with its own field as zero, so the old value has to be cleared
    // first.
    le::Store32(h + 16, 0);
    le::Store32(h + 16, static_cast<uint32_t>(crc32(0, h, 92)));
}

void EditHeader(MemoryDisk& disk, int64_t lba, const std::function<void(uint8_t*)>& edit)
{
    edit(disk.Sector(lba));
    FixHeaderCrc(disk, lba);
}

void EditEntry(MemoryDisk& disk, uint32_t index, const std::function<void(uint8_t*)>& edit, int64_t onlyHeaderLba)
{
    for (int64_t headerLba : {int64_t(1), disk.GetTotalSectors() - 1}) {
        if (onlyHeaderLba != 0 && headerLba != onlyHeaderLba)
            continue;
        uint8_t* h = disk.Sector(headerLba);
        const int64_t array = static_cast<int64_t>(le::Load64(h + 72));
        const uint32_t count = le::Load32(h + 80);
        edit(disk.Sector(array) + index * 128);
        // This CRC sits at offset 88, within the 92 bytes the header CRC covers, so it must be
        // stored before FixHeaderCrc runs.
        le::Store32(h + 88, static_cast<uint32_t>(crc32(0, disk.Sector(array), count * 128)));
        FixHeaderCrc(disk, headerLba);
    }
}

sToolEntry SgdiskEntry(const std::string& linuxPath, int number)
{
    const std::string text = Tool("sgdisk -i " + std::to_string(number) + " '" + linuxPath + "'");
    sToolEntry e;
    e.typeGuid = TextAfter(text, "Partition GUID code: ", " ");
    e.uniqueGuid = TextAfter(text, "Partition unique GUID: ", "\n");
    const std::string first = TextAfter(text, "First sector: ", " ");
    const std::string last = TextAfter(text, "Last sector: ", " ");
    // A field missing from the output becomes -1, which no real sector number equals.
    e.first = first.empty() ? -1 : std::stoll(first);
    e.last = last.empty() ? -1 : std::stoll(last);
    e.name = TextAfter(text, "Partition name: '", "'");
    return e;
}

bool SgdiskClean(const std::string& linuxPath, std::string* output)
{
    const std::string text = Tool("sgdisk -v '" + linuxPath + "'");
    if (output)
        *output = text;
    return text.find("No problems found") != std::string::npos;
}

std::string EntryName(const uint8_t* entry)
{
    std::string out;
    for (int i = 0; i < 36; ++i) {
        const uint16_t c = le::Load16(entry + 56 + 2 * i);
        if (c == 0)
            break;
        out += c < 128 ? static_cast<char>(c) : '?';
    }
    return out;
}

} // namespace pttest
