#pragma once
// Resource identifiers of the device-and-partition view's family (its
// bitmaps, icons and cursors); Partitions.rc holds the resources. Only
// #defines here: the resource compiler reads this file too.
#include "app/Resource.h" // IDB_NODE_IMAGES

// Diagonal yellow and black stripes, 8 by 8 (a box of an unknown type or
// one being processed).
#define IDB_PARTITION_STRIPES 201
// The view's tool bar images, 16 by 16, magenta transparent.
#define IDB_VIEW_TOOLBAR 263
// The view's small icon.
#define IDI_DEVICE_VIEW 131
// The mark of a disk that is not initialised, 16 by 16.
#define IDI_NOT_INITIALISED 10685
// The range selector's pointers: over a marker, and while dragging one.
#define IDC_MARKER_POINTER 502
#define IDC_MARKER_DRAGGING 503
