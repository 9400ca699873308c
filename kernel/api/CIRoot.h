#pragma once
// CIRoot: the one implementation of Root. It holds nothing itself: what Open
// builds is kernel-wide (one kernel per process) -- the Events sink, the
// device list (kernel/devices/CKDevices.h), the drive list (kernel/volumes/CKDrives.h), the
// retry setting of the sector transfer and the platform object. Deleting a
// CIRoot closes the kernel: it closes every cached system handle, deletes
// the device list (devices, partitions and their volumes), then the drive
// list (the volumes without a partition), and removes the sink.
#include "kernel/api/Root.h"

class CIRoot : public Root {
public:
    // Sets up the object only; no kernel work before Open.
    CIRoot() = default;
    ~CIRoot() override;
    CIRoot(const CIRoot&) = delete;
    CIRoot& operator=(const CIRoot&) = delete;

    Root* Open(Events* sink, uint32_t skipFloppies, uint32_t skipHardDisks, uint32_t skipCdroms) override;
    Devices* GetDevices() override;
    Drives* GetDrives() override;
    Image* GetImage() override;
    Raid* GetRaid() override;
    int32_t SetRetryCount(uint8_t count) override;
    uint32_t ExportHardwareInfo(const CKString& application, const CKString& path,
                                const CKString& styleSheet) override;
    CKString GetVersion() override;
    CKString GetPlatformName() override;
    uint32_t ScanBootIni() override;
    uint32_t UpdateBootIni(uint32_t& rewritten) override;
    uint32_t FileExists(const CKString& path) override;
    uint16_t RemoveFile(const CKString& path) override;
    uint32_t FolderExists(const CKString& path) override;
    uint16_t CreateFolder(const CKString& path) override;
    uint16_t CreateFolderEx(const CKString& path, uint32_t attributes, const CKDateTime& created,
                            const CKDateTime& modified, const CKDateTime& accessed) override;
};

// Tests only: where Open reads the platform's status (null: the platform
// object's), and the kernel-enabled flag set again after a platform failure
// cleared it for the process.
typedef uint32_t (*PlatformStatusFunction)();
void SetPlatformStatusFunction(PlatformStatusFunction function);
void ReenableKernel();
