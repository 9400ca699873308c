/*
 * Runs the kernel's boot-sector parser and copies its result field by field into a plain struct
 * for outside callers.
 */
#include "kernel/api/BootSectorFacts.h"

#include "kernel/devices/BootSectorInfo.h"

#include <cstring>

sBootSectorFacts ReadBootSectorFacts(const uint8_t* sector, size_t length)
{
    sBootSectorFacts facts;
    // Without a sector the defaults go back, with fileSystem 255.
    if (!sector)
        return facts;
    sBootSectorInfo info;
    // Fields the parser leaves alone are then copied as 0; the struct must stay plain data for
    // memset.
    std::memset(&info, 0, sizeof info);
    ParseBootSector(sector, length, info);
    facts.fileSystem = info.fileSystem;
    facts.totalSectors = info.totalSectors;
    facts.sectorsPerTrack = info.sectorsPerTrack;
    facts.heads = info.heads;
    facts.hiddenSectors = info.hiddenSectors;
    facts.bytesPerSector = info.bytesPerSector;
    facts.rootEntries = info.rootEntries;
    facts.reservedSectors = info.reservedSectors;
    facts.fatCount = info.fatCount;
    facts.sectorsPerFat = info.sectorsPerFat;
    facts.sectorsPerCluster = info.sectorsPerCluster;
    facts.mftCluster = info.firstCluster;
    facts.mirrorCluster = info.mirrorCluster;
    facts.recordSize = info.recordSize;
    facts.indexSize = info.indexSize;
    return facts;
}
