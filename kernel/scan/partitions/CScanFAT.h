#pragma once
// CScanFAT: the FAT finder of the full scan. Every sector of the range is
// offered; a FAT boot sector is placed (for FAT32 as primary or copy by the
// boot sector its backup field names, else by its hidden-sector count and
// the FATs and label found where each reading puts them, both readings only
// when those weigh them the same), its FATs and root-folder label are
// checked, and one result is kept per volume.
#include "kernel/base/CKString.h"
#include "kernel/scan/partitions/CScanResults.h"

#include <vector>

class CKScanner;

class CScanFAT : public CScanResults {
public:
    explicit CScanFAT(CKScanner* scanner);

    uint8_t CheckSector(const uint8_t* sector);

private:
    // 0 past the device or after a stop, 1 failed (or an earlier read of
    // this sector's checks failed), 2 the marks hold.
    int CheckMarksAt(int64_t sector, uint8_t code, uint8_t& accumulator);
    int ReadLabelAt(int64_t sector, CKString& label, uint8_t& accumulator);

    CKScanner* m_scanner;
    std::vector<uint8_t> m_scratch;
};
