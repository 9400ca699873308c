#pragma once
// CScanFast: the boot-sector finder of the fast scan modes. Given a sector
// at a likely boot-sector place (or where a FAT32 or NTFS copy would lie)
// it tells a primary boot sector from a copy, works out where the volume
// starts and how large it is, checks the boot-sector copy, the FAT copies
// (NTFS: $MFT and $MFTMirr) and the volume label, and keeps one result per
// distinct volume.
#include "kernel/base/CKString.h"
#include "kernel/scan/partitions/CScanResults.h"

class CKScanner;

class CScanFast : public CScanResults {
public:
    explicit CScanFast(CKScanner* scanner);

    // primaryPosition: the scan met the sector where a primary boot sector
    // lies, else where a copy does (FAT32 its backup distance, NTFS the
    // volume's last sector, after the primary). That place decides only
    // when neither its own copy nor the primary it would be the copy of
    // holds the same boot sector and its hidden-sector count and the
    // structures found weigh both readings the same (ChooseBootRole).
    // Result flags.
    uint8_t CheckSector(const uint8_t* sector, int32_t primaryPosition, uint8_t fileSystemMask);

private:
    // What lies where a volume whose boot sector is at start keeps its
    // FATs ($MFT and $MFTMirr) and its root folder ($Volume, looked for at
    // the $MFT as a primary, at the $MFTMirr as a copy): FirstFat,
    // SecondFat and Label into marks, the label found into label. False on
    // a stop; read results into flags.
    bool ReadStructures(const sBootSectorInfo& values, int64_t start, bool primary, uint32_t& marks, CKString& label,
                        uint8_t& flags);

    CKScanner* m_scanner;
};
