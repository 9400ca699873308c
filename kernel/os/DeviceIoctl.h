#pragma once
// The device control codes and records of the platform layer: <winioctl.h>
// on Windows, the host layer's copy (same numbers, same field order) on
// Linux. The checks below hold on both, so the two cannot drift apart.
#include "kernel/os/Win32Api.h"

#ifdef _WIN32
#include <winioctl.h>
#endif

#include <cstddef>

static_assert(IOCTL_DISK_GET_DRIVE_GEOMETRY == 0x70000, "control code");
static_assert(IOCTL_DISK_GET_PARTITION_INFO == 0x74004, "control code");
static_assert(IOCTL_DISK_GET_DRIVE_LAYOUT == 0x7400C, "control code");
static_assert(IOCTL_DISK_GET_PARTITION_INFO_EX == 0x70048, "control code");
static_assert(IOCTL_DISK_GET_LENGTH_INFO == 0x7405C, "control code");
static_assert(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX == 0x700A0, "control code");
static_assert(IOCTL_DISK_UPDATE_PROPERTIES == 0x70140, "control code");
static_assert(IOCTL_DISK_GET_MEDIA_TYPES == 0x70C00, "control code");
static_assert(SMART_GET_VERSION == 0x74080, "control code");
static_assert(SMART_SEND_DRIVE_COMMAND == 0x7C084, "control code");
static_assert(SMART_RCV_DRIVE_DATA == 0x7C088, "control code");
static_assert(IOCTL_STORAGE_GET_DEVICE_NUMBER == 0x2D1080, "control code");
static_assert(IOCTL_STORAGE_QUERY_PROPERTY == 0x2D1400, "control code");
static_assert(FSCTL_LOCK_VOLUME == 0x90018, "control code");
static_assert(FSCTL_UNLOCK_VOLUME == 0x9001C, "control code");
static_assert(FSCTL_DISMOUNT_VOLUME == 0x90020, "control code");

static_assert(offsetof(DISK_GEOMETRY, MediaType) == 8 && offsetof(DISK_GEOMETRY, BytesPerSector) == 20, "layout");
static_assert(offsetof(PARTITION_INFORMATION, PartitionNumber) == 20 &&
                  offsetof(PARTITION_INFORMATION, RecognizedPartition) == 26,
              "layout");
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry) == 8, "layout");
static_assert(offsetof(PARTITION_INFORMATION_EX, StartingOffset) == 8 &&
                  offsetof(PARTITION_INFORMATION_EX, PartitionLength) == 16,
              "layout");
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset) == 12 &&
                  offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset) == 24 &&
                  offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties) == 36,
              "layout");
static_assert(sizeof(GETVERSIONINPARAMS) == 24 && offsetof(GETVERSIONINPARAMS, bIDEDeviceMap) == 3, "layout");
static_assert(offsetof(SENDCMDINPARAMS, irDriveRegs) == 4 && offsetof(SENDCMDINPARAMS, bDriveNumber) == 12 &&
                  offsetof(SENDCMDINPARAMS, bBuffer) == 32,
              "layout");
static_assert(offsetof(SENDCMDOUTPARAMS, DriverStatus) == 4 && offsetof(SENDCMDOUTPARAMS, bBuffer) == 16, "layout");

// Device types of IOCTL_STORAGE_GET_DEVICE_NUMBER and media types of the
// geometry, by number (the enumerators differ in spelling between SDKs).
constexpr DWORD kDeviceTypeCdRom = 2;
constexpr DWORD kDeviceTypeDisk = 7;
constexpr DWORD kMediaUnknown = 0;
constexpr DWORD kMediaRemovable = 11;
constexpr DWORD kMediaFixed = 12;
