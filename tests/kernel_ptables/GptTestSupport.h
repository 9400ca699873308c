#pragma once
// GPT fixtures changed on purpose: header fields and entries rewritten with
// their checksums made right again (zlib's CRC, not the kernel's), so a
// test reaches the check it means.
#include "tests/kernel_ptables/PtablesTestSupport.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pttest {

// Recomputes the header CRC of the header sector at lba.
void FixHeaderCrc(MemoryDisk& disk, int64_t lba);
// Changes a header and makes its CRC right again.
void EditHeader(MemoryDisk& disk, int64_t lba, const std::function<void(uint8_t* header)>& edit);
// Changes entry i in both entry arrays (or only in the one of the header
// at onlyHeaderLba) and makes the CRCs right again.
void EditEntry(MemoryDisk& disk, uint32_t index, const std::function<void(uint8_t* entry)>& edit,
               int64_t onlyHeaderLba = 0);
// The fields sgdisk -i shows for one partition number.
struct sToolEntry {
    std::string typeGuid, uniqueGuid, name;
    int64_t first = -1, last = -1;
};
sToolEntry SgdiskEntry(const std::string& linuxPath, int number);
// True when `sgdisk -v` says "No problems found"; its output in *output.
bool SgdiskClean(const std::string& linuxPath, std::string* output = nullptr);
// The UTF-16 name of an entry as UTF-8 (ASCII only).
std::string EntryName(const uint8_t* entry);

} // namespace pttest
