#pragma once
// The editors opened from the hex editor's navigate-to menu: a sector of
// the view's data source names the table sector or the volume whose boot
// sector lies there.
#include <cstdint>

class CViewContext;

// Device views: that sector of the device. Partition and drive views: the
// sector counted from the partition's first sector (a container's view
// opens its extended boot records). Other views: 2, nothing opened.
int EditPartitionTableAt(CViewContext* context, int64_t sector);

// The volume whose first sector is that sector of the view: among a
// device's volumes, among an extended container's logical volumes (the
// sector counted from the container's start), a partition's own volume,
// a drive view's drive. 2 when none matches.
int EditBootSectorAt(CViewContext* context, int64_t sector, bool allowDiskSave);
