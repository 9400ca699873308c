#pragma once
// The lowest layer of the storage kernel: the one platform object. It knows
// which Windows it runs on, keeps the system handles of devices and volumes
// open in a cache (one slot per device id, plus one per volume record), and
// holds the operating system's volumes as found by the enumeration.
//
// Every system call on a device or volume goes through the device services
// table (kernel/os/DeviceApi.h), so a device map can stand in for the real
// devices. Handles are opened lazily and stay open until closed here.
//
// Windows 95/98/Me (the real-mode driver and the BIOS and DOS disk
// services) is not supported by this build: on such a system the status is
// 3 (no real-mode driver) and the kernel does not open.
//
// No locks: the kernel runs on its caller's thread and callers serialise
// their use of kernel objects.
#include "kernel/base/CKString.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/os/Win32Api.h"
#include "kernel/base/tVECTOR.h"

#include <cstdint>

class CKPlatform {
public:
    // Status values.
    enum : uint32_t { kReady = 0, kUnknownSystem = 1, kDriverNotWritten = 2, kDriverNotOpened = 3 };

    CKPlatform();
    ~CKPlatform();
    CKPlatform(const CKPlatform&) = delete;
    CKPlatform& operator=(const CKPlatform&) = delete;

    uint32_t GetPlatformStatus() const { return m_status; }
    uint32_t IsWindowsNT() const { return m_windowsNt; }
    CKString GetOsName() const { return m_osName; }

    // "\\.\X:" for letters, "\\.\PhysicalDriveN" for disks, "\\.\CDROMn"
    // for CD/DVD drives (one digit: only numbers 0-9 make a usable path);
    // empty for id 255 and for the ids of virtual devices (192-254).
    static CKString GetDevicePath(uint8_t id);

    // The cached handle of a device id, opened on first use for reading
    // and writing; INVALID_HANDLE_VALUE when it cannot be opened (the next
    // call tries again) and always for id 255. A letter takes over its
    // volume record's open handle rather than opening a second one.
    HANDLE GetDeviceHandle(uint8_t id);
    // A handle of the caller's own for reading a device id (the same
    // device GetDeviceHandle opens), for transfers beside those of the
    // cached handle; the caller closes it through the device functions.
    // INVALID_HANDLE_VALUE when it cannot be opened.
    HANDLE OpenReadHandle(uint8_t id);
    // The cached handle of a volume record.
    HANDLE GetVolumeHandle(uint32_t index);
    // Closes one cached handle (a volume record's, or a device id's) and
    // clears its dismounted mark.
    void CloseHandle(uint32_t index, bool volumeRecord);
    void CloseAllHandles();

    // Volume records (the enumeration of volumes).
    uint32_t CollectDriveInformation(bool restartNumbering);
    sDriveInformation* FindDriveInformation(uint8_t letter);
    sDriveInformation* FindVolumeOnDevice(uint8_t deviceId);
    // Record by index; null outside the list.
    sDriveInformation* GetDriveInformation(uint32_t index);
    uint32_t GetDriveInformationCount() const { return m_volumes.GetCount(); }
    // The volume name of a record, or of the record of a letter.
    CKString GetVolumeName(uint32_t index, bool volumeRecord);
    // The next running number for a volume without a letter (27, 28, ...
    // after the numbering restarts at 26).
    uint32_t NextVolumeNumber() { return ++m_nextVolumeNumber; }

    // Dismounted marks: of a letter (index < 26) or of a volume record.
    void SetDismounted(uint32_t index, bool volumeRecord, bool value);
    bool IsDismounted(uint32_t index, bool volumeRecord);

    // Closes every handle and forgets every volume record: the state right
    // after construction. Used at destruction and when the devices behind
    // the platform change (a new device map).
    void Reset();

private:
    // CreateFileW of a device or volume path with critical-error boxes off.
    static HANDLE Open(const CKString& path, DWORD access);
    void CollectVolumeFacts(sDriveInformation& r, uint32_t& letterMask);
    void Compact();

    uint32_t m_status = kReady;
    uint32_t m_windowsNt = 1;
    CKString m_osName;
    HANDLE m_realModeDriver = INVALID_HANDLE_VALUE;
    HANDLE m_handles[255];
    uint32_t m_dismountedLetters = 0;
    tVECTOR<sDriveInformation*> m_volumes;
    uint32_t m_nextVolumeNumber = 26;
};

// The one platform object, made on first use.
CKPlatform& Platform();

// On the platform object: closes the cached handle of a letter, or every
// cached handle.
void CloseDriveHandle(uint8_t letter);
void CloseAllDeviceHandles();

// Finds the volume record of a volume on a device: with search set, the
// first valid record on the device that stands for the whole device, or
// (device 255) has the serial number, or starts at the sector. Sets the
// record index (-1 when none) and its name, and returns the letter index
// when the volume has one, else the next running number above 25.
uint32_t LookupVolume(bool search, uint32_t serial, uint8_t deviceId, int64_t startSector, int32_t& recordIndex,
                      CKString& name);

// Appends one record per device found: floppies, hard disks, CD/DVD drives,
// virtual devices (volumes standing for a device of their own) and drive
// pseudo-devices. Rebuilds the volume records first. The caller owns and
// deletes the records.
void CollectDeviceInformation(tVECTOR<sDeviceInformation*>& out, bool skipFloppies, bool skipHardDisks,
                              bool skipCdroms);

// The facts of one device for its record: kind (2, or 3 when the medium is
// not fixed), total sectors (the device's real size where it reports one),
// geometry, model, firmware and serial texts and up to 512 bytes of identify
// data (ATA IDENTIFY, else the storage descriptor).
void QueryDeviceInfo(uint8_t id, bool readGeometry, uint8_t& kind, int64_t& totalSectors, uint32_t& heads,
                     uint32_t& sectorsPerTrack, uint32_t& bytesPerSector, CKString& model, CKString& firmware,
                     CKString& serial, uint16_t& identifyLength, uint8_t* identify);
