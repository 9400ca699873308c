#pragma once
// What the enumeration learns from the operating system: one record per
// volume (kept by the platform object for the whole run) and one per
// device found (handed to the device list, which builds its devices from
// them and deletes the records).
#include "kernel/base/CKString.h"
#include "kernel/base/DeviceKindName.h"
#include "kernel/os/Win32Api.h"

#include <cstdint>

// Device ids (one byte, shared by the whole kernel), one range per kind so
// that no two devices can ever share an id:
//   0-25     a drive letter (A: = 0);
//   26-127   a CD/DVD drive, number 127 - id;
//   128-191  a physical disk, number id - 128 (the enumeration probes these
//            64 disks and no more);
//   192-254  a virtual device of the kernel's own (a disk image or a virtual
//            array), handed out by kernel/os/VirtualDeviceIds.h; such an id
//            names no system device and never opens one;
//   255      no device.
constexpr uint8_t kFirstDiskId = 128;
constexpr uint8_t kLastDiskId = 191;
constexpr uint8_t kFirstVirtualDeviceId = 192;
constexpr uint8_t kLastVirtualDeviceId = 254;
constexpr uint8_t kNoDevice = 255;
constexpr uint8_t kNoLetter = 255;

// One operating-system volume.
struct sDriveInformation {
    // 1 while the volume exists; invalid records stay as placeholders so
    // that the indexes of the others do not move.
    uint32_t valid = 0;
    uint8_t letter = kNoLetter;
    uint8_t kind = kKindUnknown;
    uint32_t serialNumber = 0;
    // The volume GUID path or "\\.\X:", without the trailing backslash;
    // placeholders are named "-<index>".
    CKString volumeName;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // 0 when the system reported the medium not ready.
    uint32_t ready = 1;
    uint32_t bytesPerSector = 0;
    uint8_t deviceId = kNoDevice;
    int64_t startSector = 0;
    int64_t length = 0; // sectors, at least 1 once enumerated
    uint32_t dismounted = 0;
    // 1 when the volume stands for a device of its own (a virtual device):
    // it then matches any start sector on its device.
    uint32_t wholeDevice = 0;
};

// One device found.
struct sDeviceInformation {
    sDeviceInformation()
    {
        for (int64_t& start : letterStarts)
            start = -1;
    }

    uint8_t deviceId = kNoDevice;
    uint8_t kind = 0;
    uint32_t lbaMode = 0;
    uint32_t heads = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t bytesPerSector = 0;
    int64_t totalSectors = 0;
    // Start sector of each letter's volume on this device, -1 when the
    // letter is not on it.
    int64_t letterStarts[26];
    CKString system_name;   // "80h", "00h", "Virtual X:", "Drive X:"
    CKString platform_name; // the device path
    CKString bios_name;     // model
    CKString bios_version;  // firmware revision
    CKString bios_serial;   // serial number
    uint16_t identifyLength = 0;
    // Raw ATA IDENTIFY data, or the storage descriptor the system returned
    // when no IDENTIFY was possible.
    uint8_t identify[512] = {};
};
