#pragma once
// Root: the entry point of the storage kernel. The application creates one
// CIRoot (kernel/api/CIRoot.h), opens it once with its Events sink, asks it for
// the device and drive lists and a few file services, and deletes it at
// exit; deleting it closes the kernel. There is one kernel per process.
//
// Ownership and validity as in kernel/api/KernelInterfaces.h. In short: every
// facade handed out is the caller's to delete; a second Open rebuilds the
// lists and every facade obtained before it (Devices, Drives, Device, Part,
// Drive, Folder, File) must no longer be used; all facades must be deleted
// before the root.
//
// The order of the operations is fixed: the virtual destructor, then the 16
// operations below, 17 slots in all.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"

#include <cstdint>

class Devices;
class Drives;
class Events;
class Image;
class Raid;

class Root {
public:
    virtual ~Root() {}

    // Installs the sink (also when opening fails), then builds the device
    // and drive lists, reporting "Analyzing devices ..." and each device
    // through the sink. Non-zero skip flags leave floppies, hard disks or
    // CD/DVD drives out. This root, or null when the platform cannot be
    // used; once the platform failed every later Open answers null too.
    virtual Root* Open(Events* sink, uint32_t skipFloppies, uint32_t skipHardDisks, uint32_t skipCdroms) = 0;
    // A new Devices / Drives facade over the current lists; null before a
    // successful Open and when memory runs out.
    virtual Devices* GetDevices() = 0;
    virtual Drives* GetDrives() = 0;
    // A new Image facade (kernel/api/Image.h); null before a successful Open.
    virtual Image* GetImage() = 0;
    // A new RAID parameter detector (kernel/api/Raid.h); null before a
    // successful Open and when memory runs out.
    virtual Raid* GetRaid() = 0;
    // How many times a failing sector transfer is retried before the error
    // reaches the caller: count (at most 254) becomes the setting, 255
    // leaves it unchanged. The count in force afterwards (1 on a fresh
    // kernel).
    virtual int32_t SetRetryCount(uint8_t count) = 0;
    // Hardware information file (kernel/volumes/HardwareInfoExport.h): 1
    // written, 0 not.
    virtual uint32_t ExportHardwareInfo(const CKString& application, const CKString& path,
                                        const CKString& styleSheet) = 0;
    // "08.12.31".
    virtual CKString GetVersion() = 0;
    // The operating system's name.
    virtual CKString GetPlatformName() = 0;
    // BOOT.INI tracking of C: to Z:: the mask of letters with a tracked boot
    // path / whose file is correct after the update (rewritten: the letters
    // rewritten); kernel/volumes/BootIniTracker.h.
    virtual uint32_t ScanBootIni() = 0;
    virtual uint32_t UpdateBootIni(uint32_t& rewritten) = 0;
    // File services over system paths and paths inside volumes the kernel
    // mounts itself ("1:\folder\file").
    // 1 when the path names an existing file (not a folder).
    virtual uint32_t FileExists(const CKString& path) = 0;
    // The deletion's result code (0 done).
    virtual uint16_t RemoveFile(const CKString& path) = 0;
    // 1 when the path names an existing folder.
    virtual uint32_t FolderExists(const CKString& path) = 0;
    // A folder with attributes 0 and the current local time three times.
    virtual uint16_t CreateFolder(const CKString& path) = 0;
    virtual uint16_t CreateFolderEx(const CKString& path, uint32_t attributes, const CKDateTime& created,
                                    const CKDateTime& modified, const CKDateTime& accessed) = 0;
};
