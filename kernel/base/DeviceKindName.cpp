/*
 * Turns a device kind byte into its display name by indexing a static table.
 */
#include "kernel/base/DeviceKindName.h"

// A name's position is its kind code, so an entry inserted in the middle would rename the kinds
// after it.
static const char16_t* const kKindNames[] = {
    u"Local Disk",     // 0
    u"Floppy Disk",    // 1
    u"Hard Disk",      // 2
    u"Removable Disk", // 3
    u"CDRom Drive",    // 4
    u"Remote Disk",    // 5
    u"RamDisk",        // 6
    u"Dynamic RAID",   // 7
    u"Image",          // 8
    u"Backup",         // 9
    u"Hardware RAID",  // 10
    u"Virtual",        // 11
    u"Dynamic Disk",   // 12
};

const char16_t* GetDeviceKindName(uint8_t kind)
{
    // Keeps codes past 12, such as kKindUnknown, from indexing outside the table.
    if (kind < sizeof(kKindNames) / sizeof(kKindNames[0]))
        return kKindNames[kind];
    return u"Unknown";
}
