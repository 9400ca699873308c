#pragma once
// The storage kernel's public interfaces: everything the user interface may
// call. The application includes this header (or the single interface
// headers) and nothing else of the kernel but the shared types (CKString,
// CKDateTime, tVECTOR), the name tables and the Events interface it
// implements.
//
//   Root     the entry point; one CIRoot per process       kernel/api/Root.h
//   Devices  the device list                                kernel/api/Devices.h
//   Drives   the list of mounted volumes                    kernel/api/Drives.h
//   Device   one device (disk, floppy, CD/DVD, array)       kernel/api/Device.h
//   Part     one record of a device's layout                kernel/api/Part.h
//   Drive    one mounted volume                             kernel/api/Drive.h
//   Folder   one folder of a volume                         kernel/api/Folder.h
//   File     one file of a volume                           kernel/api/File.h
//   Search   a search below a folder of a volume             kernel/api/Search.h
//   Raid     the RAID parameter detector                    kernel/api/Raid.h
//   Scanner  a device scan for lost partitions              kernel/api/Scanner.h
//   Image    opening, checking and attaching a disk image   kernel/api/Image.h
//
// Each interface is an abstract class whose operations are all virtual,
// implemented by one facade class (CIRoot, CIDevices, CIDrives, CIDevice,
// CIPartition, CIDrive, CIFolder, CIFile) that holds a pointer to a kernel
// object and forwards to it.
//
// Ownership. Every operation that returns an interface object returns a
// NEW facade on each call (null when there is nothing to return or memory
// runs out); the caller owns it and deletes it through its virtual
// destructor. Deleting a facade frees only the facade, never the kernel
// object behind it. Two facades over the same kernel object are independent
// copies; compare them by GetId.
//
// Validity -- the rule every caller must keep. A facade is valid only while
// its kernel object lives:
//   - Devices::Refresh rebuilds the device and drive lists: every Device,
//     Part, Drive, Folder and File facade obtained before it must not be
//     used afterwards (delete them, then ask again). The Devices and Drives
//     facades themselves stay usable: they view the lists, which live on,
//     but their earlier answers (counts, indexes) are stale;
//   - a second Root::Open replaces the lists themselves: every facade
//     obtained before it, Devices and Drives included, must not be used
//     afterwards;
//   - deleting the root closes the kernel: every facade must have been
//     deleted before;
//   - partition-table changes that re-read a device's table replace its
//     Part records (take the Part facades again), and releasing a folder's
//     children or remounting a volume ends the Folder and File facades
//     below them.
// Using a facade after that is undefined: the kernel cannot tell.
//
// Threads: the kernel has no lock of its own. Callers serialise every use
// of kernel objects (the application's kernel lock); Events calls arrive on
// the calling thread. Two operations start helper threads that touch no
// kernel object and have ended when the call returns: the full scan's
// read-ahead (reader threads with device handles of their own, Scanner::Run)
// and the checksum of a disk image being written (the CreateImage
// operations).
#include "kernel/api/Device.h"
#include "kernel/api/Devices.h"
#include "kernel/api/Drive.h"
#include "kernel/api/Drives.h"
#include "kernel/api/File.h"
#include "kernel/api/Folder.h"
#include "kernel/api/Image.h"
#include "kernel/api/Part.h"
#include "kernel/api/Raid.h"
#include "kernel/api/Root.h"
#include "kernel/api/Search.h"
#include "kernel/api/Scanner.h"
