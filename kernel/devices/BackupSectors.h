#pragma once
// Which sectors describe a device's partitioning: what the partitioning
// backup saves.
#include <cstdint>
#include <vector>

class CKDevice;

// In this order, each LBA once: 0; 6 (the private header) on a dynamic MBR
// disk; every EBR the walk of the extended chain visits (link-only ones
// too); for each used record read from the table, in layout order, its
// EBR, its boot sector and, with a mounted volume, its boot-sector copy;
// the GPT sectors; the dynamic database range that sector 6 gives. False
// when the GPT cannot be read, sector 6 cannot be read, or its database
// range does not lie on the disk.
bool CollectBackupSectors(CKDevice& device, std::vector<int64_t>& lbas);
