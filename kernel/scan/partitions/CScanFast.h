#pragma once
// CScanFast: the boot-sector finder of the fast scan modes. Given a sector
// at a likely boot-sector place (or where a FAT32 or NTFS copy would lie)
// it works out where the volume starts and how large it is, checks the
// boot-sector copy, the FAT copies (NTFS: $MFT and $MFTMirr) and the volume
// label, and keeps one result per distinct volume.
#include "kernel/scan/partitions/CScanResults.h"

class CKScanner;

class CScanFast : public CScanResults {
public:
    explicit CScanFast(CKScanner* scanner);

    // primaryPosition: the sector is taken as a primary boot sector, else
    // as a copy (FAT32 six sectors, NTFS the volume's last sector, after the
    // primary) unless its own copy shows it to be a primary. Result flags.
    uint8_t CheckSector(const uint8_t* sector, int32_t primaryPosition, uint8_t fileSystemMask);

private:
    CKScanner* m_scanner;
};
