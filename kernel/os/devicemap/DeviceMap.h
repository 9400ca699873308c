#pragma once
// The device map: image files (or block devices) standing in for physical
// disks, CD/DVD drives and floppies, and lettered volumes on them, chosen
// at run time. Raw device paths and their control codes do not exist on
// Linux and do not work under wine; with a map, every device-level service
// of the platform layer (kernel/os/DeviceApi.h) is answered from the map
// instead, on the host build and the Windows builds alike.
//
// The map is a small text file named by the environment variable
// KV_DEVICE_MAP (format in README.md, "Device map"). Without it the Windows
// builds use the real devices and the host build has none. A map that
// cannot be read leaves an empty map in force (no devices at all), never the
// real devices: the user asked for images, not for the machine's disks.
//
// Image paths are Linux or Windows paths; relative ones are taken from the
// map file's folder. Under wine a Linux path "/x/y" is opened as "Z:\x\y".
//
// For tests the map also injects faults (bad sectors, scripted failures of
// transfers and control codes, read-only entries) and records the calls it
// received.
#include "kernel/os/DeviceApi.h"

#include <cstdint>
#include <string>
#include <vector>

// One call the map received.
struct sDeviceMapCall {
    // The service called: "CreateFileW", "ReadFile", "WriteFile",
    // "SetFilePointerEx", "CloseHandle", "DeviceIoControl", "SetVolumeLabelW",
    // "SetVolumeMountPointW", "DeleteVolumeMountPointW", "DefineDosDeviceW".
    std::string function;
    // What it acted on: a device ("disk0", "cdrom0", "floppyA", "fileK"), a
    // volume ("C:" when it had a letter when opened, else "volume3"), or
    // empty when the call named nothing the map knows.
    std::string target;
    // The control code (DeviceIoControl), the access asked for
    // (CreateFileW) or the flags (DefineDosDeviceW).
    uint32_t code = 0;
    // Byte offset and length of a transfer.
    uint64_t offset = 0;
    uint32_t length = 0;
    // 0 when the call succeeded, else the error code it set.
    uint32_t error = 0;
    // The call's text argument in UTF-8: the path opened, the mount point,
    // the DOS device target, the label.
    std::string text;
};

namespace DeviceMap {

constexpr const char* kEnvironmentVariable = "KV_DEVICE_MAP";

// True while a map is in force. The first call loads the map that the
// environment names, if any.
bool IsActive();
// The map's stand-ins for the device services.
sDeviceApi Api();

// Replaces the map in force by the file at path (the program's own path
// form; a Linux path is accepted under wine too). On failure an empty map is
// in force and LastError() tells why. Handles of the previous map become
// invalid: callers close theirs first.
bool Load(const char16_t* path);
// The same from map text; relative image paths are taken from baseFolder.
bool LoadText(const std::string& text, const char16_t* baseFolder);
// Adds lines to the map in force (fault lines: "bad", "fail", "ioctl").
bool AddLines(const std::string& text);
// Back to the system's devices.
void Unload();
// Why the last load failed ("line 3: ..."); empty after a good load.
std::string LastError();

// The calls received since the last load or ClearCalls, oldest first (the
// most recent 65536 are kept).
std::vector<sDeviceMapCall> Calls();
void ClearCalls();

} // namespace DeviceMap
