#pragma once
// The device map's state, shared by the files that implement it
// (kernel/DeviceMap*.cpp); nothing else includes this. Every stand-in takes
// the one lock for its whole run, so the map is safe to use from several
// threads (transfers go to the image at their own offsets).
#include "kernel/os/DeviceIoctl.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/os/devicemap/DeviceMapCallLog.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace devmap {

enum class Kind { Disk, Cdrom, Floppy, File };

// One entry of a disk's partition table, in the order and numbering the
// system's drive layout uses: groups of four per table (the MBR, then each
// extended boot record), recognised entries numbered from 1.
struct Part {
    uint8_t type = 0;
    bool boot = false;
    bool recognized = false;
    uint32_t number = 0;
    uint32_t hidden = 0;
    uint64_t offset = 0; // bytes
    uint64_t length = 0; // bytes
};

struct Device {
    Kind kind = Kind::Disk;
    uint32_t number = 0; // disk or CD number; floppy 0 for A:, 1 for B:
    std::string name;    // "disk0", "cdrom0", "floppyA", "fileK"
    std::u16string image;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool noMedia = false;
    bool readOnly = false;
    bool removable = false;
    uint64_t size = 0;
    uint32_t heads = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t bytesPerSector = 512;
    DWORD mediaType = 0;
    // File volumes: the disk number they report, when the map gives one.
    bool hasDiskNumber = false;
    uint32_t diskNumber = 0;
    // Raw answers read from files named by the map.
    std::string identify, smartData, smartThresholds, descriptor;
    // The IDE device map SMART_GET_VERSION reports (bit 0 primary master).
    uint8_t ideDeviceMap = 1;
    std::string vendor, product, revision, serial;
    std::map<uint64_t, uint32_t> badSectors; // sector (device units) -> error
    std::map<uint64_t, uint32_t> badWrites;  // as badSectors, for writes only
    std::vector<Part> layout;
    uint32_t signature = 0;
};

struct Volume {
    uint32_t number = 0; // names the volume: its GUID path and \Device\HarddiskVolumeN
    size_t device = 0;
    uint64_t offset = 0; // bytes on the device
    uint64_t length = 0;
    char letter = 0; // 'A'-'Z', 0 = none
    bool fromMap = false; // kept when the partition table is read again
    uint32_t partition = 0;
    uint8_t partitionType = 0;
    bool labelSet = false;
    std::u16string label;
};

struct Handle {
    bool volume = false;
    size_t device = 0;
    uint32_t volumeNumber = 0;
    DWORD access = 0;
    uint64_t position = 0;
    bool locked = false;
    std::string target;
    // As on a system handle opened for synchronous transfers, the reads on
    // one handle take turns; reads on different handles run side by side.
    std::shared_ptr<std::mutex> reads = std::make_shared<std::mutex>();
    // Volume searches.
    bool search = false;
    std::vector<std::u16string> names;
    size_t next = 0;
};

// Scripted results for one target.
struct Script {
    uint32_t failCount = 0;
    uint32_t failCode = 0;
    std::map<uint32_t, std::deque<uint32_t>> controlResults;
};

struct State {
    std::recursive_mutex lock;
    bool active = false;
    std::vector<Device> devices;
    std::vector<Volume> volumes;
    uint32_t nextVolumeNumber = 1;
    std::map<uintptr_t, Handle> handles;
    uintptr_t nextHandle = 0x4B560000;
    std::map<std::string, Script> scripts;
    std::vector<std::pair<char, std::u16string>> dosDefinitions; // temporary letters, newest last
    // The most recent calls (DeviceMap::Calls).
    CallLog calls{65536};
    std::string lastError;
    UINT errorMode = 0;
};

State& S();

// Drops devices, volumes, handles and scripts (the calls stay).
void Clear(State& s);
// Parses map text into s (devices, volumes, faults); false with s.lastError
// set on the first bad line.
bool ParseInto(State& s, const std::string& text, const std::u16string& baseFolder, bool faultsOnly);

void Record(State& s, sDeviceMapCall call);
BOOL Fail(DWORD error);
// An optional out-parameter: written when the caller gave one.
template <class T> void Put(T* out, std::type_identity_t<T> value)
{
    if (out)
        *out = value;
}

// A path as this build opens it: under Windows a Linux path "/x/y" becomes
// "Z:\x\y", as wine maps it.
std::u16string NativePath(std::u16string path);

// Text helpers.
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);
std::u16string Upper(std::u16string text);
size_t Length(const WCHAR* text);
std::u16string Text(const WCHAR* text);
// Copies text and its terminator into out (size units); false when it does not fit.
bool CopyOut(const std::u16string& text, WCHAR* out, DWORD size);

// Image access: whole transfers at byte offsets on the device's image.
bool ReadImage(const Device& d, uint64_t offset, void* buffer, uint32_t count);
// The same from an image's open file (outside the map's lock).
bool ReadImageFile(HANDLE file, uint64_t offset, void* buffer, uint32_t count);
bool WriteImage(const Device& d, uint64_t offset, const void* buffer, uint32_t count);
void OpenImage(Device& d);
void CloseImage(Device& d);

// Disks: reads the partition table again and brings the volumes on it in
// line (new partitions get volumes, vanished ones lose theirs).
void SyncVolumes(State& s, size_t device);

Volume* VolumeByNumber(State& s, uint32_t number);
Volume* VolumeByLetter(State& s, char letter);
// A volume's names: "\\?\Volume{...}" (without the backslash) and its
// system device, e.g. "\Device\HarddiskVolume3".
std::u16string VolumeGuidName(uint32_t number);
std::u16string VolumeDeviceName(const State& s, const Volume& v);
// The volume a path names: "X:", "X:\", "\\?\Volume{...}" with or without
// the trailing backslash; temporary DOS definitions count.
Volume* VolumeOfPath(State& s, const std::u16string& path);
// The volume a system device name stands for ("\Device\HarddiskVolume3",
// "\Device\Harddisk0\Partition1", "\Device\CdRom0", "\Device\Floppy0").
Volume* VolumeOfDeviceName(State& s, const std::u16string& target);
// The letter of a drive path ("X:", "X:\"), 0 when it is none.
char LetterOf(const std::u16string& path, bool needBackslash);

// DRIVE_FIXED and friends for a volume.
UINT DriveTypeOf(const State& s, const Volume& v);

// The stand-ins.
HANDLE WINAPI MapCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                          DWORD flags, HANDLE templateFile);
BOOL WINAPI MapReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);
BOOL WINAPI MapWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);
BOOL WINAPI MapSetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method);
BOOL WINAPI MapCloseHandle(HANDLE object);
BOOL WINAPI MapDeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            LPDWORD returned, LPOVERLAPPED overlapped);
DWORD WINAPI MapGetLogicalDrives();
UINT WINAPI MapGetDriveTypeW(LPCWSTR root);
BOOL WINAPI MapGetVolumeInformationW(LPCWSTR root, LPWSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                                  LPDWORD flags, LPWSTR fileSystem, DWORD fileSystemSize);
BOOL WINAPI MapGetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                              LPDWORD freeClusters, LPDWORD totalClusters);
BOOL WINAPI MapGetDiskFreeSpaceExW(LPCWSTR path, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                                PULARGE_INTEGER totalFree);
BOOL WINAPI MapSetVolumeLabelW(LPCWSTR root, LPCWSTR label);
HANDLE WINAPI MapFindFirstVolumeW(LPWSTR name, DWORD size);
BOOL WINAPI MapFindNextVolumeW(HANDLE search, LPWSTR name, DWORD size);
BOOL WINAPI MapFindVolumeClose(HANDLE search);
BOOL WINAPI MapGetVolumeNameForVolumeMountPointW(LPCWSTR mountPoint, LPWSTR name, DWORD size);
BOOL WINAPI MapSetVolumeMountPointW(LPCWSTR mountPoint, LPCWSTR name);
BOOL WINAPI MapDeleteVolumeMountPointW(LPCWSTR mountPoint);
DWORD WINAPI MapQueryDosDeviceW(LPCWSTR device, LPWSTR target, DWORD size);
BOOL WINAPI MapDefineDosDeviceW(DWORD flags, LPCWSTR device, LPCWSTR target);
UINT WINAPI MapSetErrorMode(UINT mode);

// The handle record of a map handle; null (and error 6 set) for anything else.
Handle* FindHandle(State& s, HANDLE h);
HANDLE AddHandle(State& s, Handle h);

} // namespace devmap
