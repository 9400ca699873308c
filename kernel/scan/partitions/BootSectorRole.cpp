/*
 * Settles which of two readings of one boot sector holds, using only the evidence passed in,
 * without reading the disk.
 */
#include "kernel/scan/partitions/BootSectorRole.h"

#include "kernel/scan/partitions/FoundQuality.h"

#include <initializer_list>

BootRole ChooseBootRole(const sBootReading& asPrimary, const sBootReading& asCopy)
{
    if (asPrimary.twin)
        return BootRole::Primary;
    if (asCopy.twin)
        return BootRole::Copy;
    auto weight = [](const sBootReading& reading) {
        int w = reading.hidden ? 1 : 0;
        for (uint32_t flag : {FoundFlag::FirstFat, FoundFlag::SecondFat, FoundFlag::Label})
            if (reading.structures & flag)
                ++w;
        return w;
    };
    // Each weight runs from 0 to 4. A hidden count and two structures make 3, which beats a copy
    // with the label alone at 1.
    const int primary = weight(asPrimary);
    const int copy = weight(asCopy);
    if (primary != copy)
        return primary > copy ? BootRole::Primary : BootRole::Copy;
    return BootRole::Either;
}
