/*
 * Almost every answer is fixed: a device reports the media type and partition count from its
 * constructor and a display name a test may change, while the remaining methods return constants
 * or value-initialised results and do no disk work. The device list takes ownership of raw device
 * pointers and passes that ownership on, slot by slot, as callers fetch them. What nobody fetched
 * is deleted with the list. A device can report its own destruction through a flag, so a test can
 * see whether the code that took it also released it.
 */
#pragma once
// A kernel Device and device list whose answers a test sets: the media
// type, and a partition count whose records the device cannot hand out.
#include "kernel/api/Device.h"
#include "kernel/api/Devices.h"

#include <vector>

namespace nodetest {

// The count and the records disagree on purpose: ScriptedDevice(media, 3) reports 3 partitions,
// yet GetPartition gives null for indexes 0, 1 and 2. Code that loops up to the count therefore
// has to cope with null records.
class ScriptedDevice : public Device {
public:
    // The flag behind deleted is borrowed and must outlive the device. It is only ever set to
    // true, so the test has to start it at false; null means that nobody wants the report.
    ScriptedDevice(uint8_t media, uint32_t partitions, bool* deleted = nullptr)
        : m_media(media), m_partitions(partitions), m_deleted(deleted)
    {
    }
    // Runs through a base pointer too, so a delete in ScriptedDevices or in the code under test
    // reaches the flag.
    ~ScriptedDevice() override
    {
        if (m_deleted)
            *m_deleted = true;
    }
    uint8_t GetMediaType() override { return m_media; }
    // The argument is ignored: the same count comes back whatever kind of partition is asked for.
    uint32_t GetPartitionCount(uint8_t) override { return m_partitions; }
    Part* GetPartition(uint32_t, uint8_t) override { return nullptr; }
    bool IsReady() override { return true; }
    // Together with HasGpt returning false this describes a disk with an MBR and no GPT.
    bool HasMbr() override { return true; }
    // Public and read on each call, so a test can rename the device after creating it.
    CKString displayName = u"Scripted Disk";
    CKString GetDisplayName() override { return displayName; }
    CKString GetSystemName() override { return CKString(u"\\\\.\\Scripted"); }

    // From here on an empty initialiser is the answer: 0 for numbers and result codes, false for
    // flags, null for pointers, a default-constructed string for texts. Sizes and sector counts
    // are 0 as well, so a caller that divides by them needs its own check.
    int64_t GetId() override { return {}; }
    CKString GetDiskSignatureText() override { return {}; }
    uint32_t GetDiskSignature() override { return {}; }
    CKString GetBiosName() override { return {}; }
    CKString GetBiosVersion() override { return {}; }
    CKString GetBiosSerial() override { return {}; }
    CKString GetPlatformName() override { return {}; }
    uint8_t GetRaidType() override { return {}; }
    bool HasGpt() override { return {}; }
    bool HasLdm() override { return {}; }
    bool IsInitialized() override { return {}; }
    bool IsLbaMode() override { return {}; }
    int64_t GetCylinders() override { return {}; }
    uint32_t GetTracksPerCylinder() override { return {}; }
    uint32_t GetSectorsPerTrack() override { return {}; }
    uint32_t GetBytesPerSector() override { return {}; }
    int64_t GetTotalSectors() override { return {}; }
    int64_t GetTotalSize() override { return {}; }
    uint64_t GetUnallocatedSize() override { return {}; }
    uint32_t GetDriveCount() override { return {}; }
    Drive* GetDrive(uint32_t) override { return {}; }
    // Reference parameters are left as they were passed, here and in the information getters
    // below, so the caller sees its own initial values.
    uint64_t VerifyFileSystem(int64_t, int64_t, uint8_t, bool, uint32_t&, uint32_t&, uint64_t&) override { return {}; }
    // Returns 0 without touching the buffer; its length and contents stay those of the caller.
    uint16_t ReadSector(int64_t, tVECTOR<uint8_t>&) override { return {}; }
    uint16_t WriteSector(int64_t, tVECTOR<uint8_t>&) override { return {}; }
    uint64_t FindData(int64_t, int64_t, tVECTOR<uint8_t>&) override { return {}; }
    uint8_t CreateImage(const CKString&, int64_t, uint8_t, int64_t, int64_t, const CKString&, uint32_t, uint8_t, uint32_t, bool) override { return {}; }
    uint8_t CopyFrom(int64_t, int64_t, Device*, int64_t, bool, bool, bool) override { return {}; }
    uint32_t BackupPartitionTable(const CKString&) override { return {}; }
    uint32_t RestorePartitionTable(const CKString&) override { return {}; }
    uint8_t RefreshPartitionTable() override { return {}; }
    uint8_t InitializeDisk(bool, bool, bool, int32_t) override { return {}; }
    uint8_t ConvertGptToMbr(bool, bool, int32_t) override { return {}; }
    uint8_t InitializeGptDisk(bool, bool, bool, int32_t) override { return {}; }
    uint8_t CreatePartition(int64_t, int64_t, uint8_t, uint8_t, bool, bool, uint8_t) override { return {}; }
    uint8_t RestorePartition(Drive*, bool, uint8_t) override { return {}; }
    uint8_t FormatPartition(int64_t, uint8_t, uint8_t, const CKString*, bool) override { return {}; }
    uint8_t SetPartitionType(int64_t, uint8_t, uint8_t) override { return {}; }
    uint8_t ResizeExtendedPartition(int64_t, int64_t, bool) override { return {}; }
    uint8_t SetActivePartition(int64_t) override { return {}; }
    uint8_t DeletePartition(int64_t) override { return {}; }
    uint8_t DeleteExtendedPartition(bool) override { return {}; }
    uint8_t FillSectors(uint8_t, tVECTOR<uint8_t>&, int64_t, int64_t, uint32_t, uint32_t, uint32_t) override { return {}; }
    uint32_t GetScanDataInfo(const CKString&, CKDateTime&, CKString&, int64_t&, bool&) override { return {}; }
    uint32_t LoadScanData(const CKString&) override { return {}; }
    uint32_t SaveScanData(const CKString&) override { return {}; }
    Scanner* CreateScanner() override { return {}; }
    uint32_t GetStripeSize() override { return {}; }
    uint32_t GetBusPosition(bool&, bool&, bool&) override { return {}; }
    uint32_t GetIdentifyInfo(CKString&, CKString&, CKString&, uint64_t&, uint8_t&, CKString&, uint8_t&, uint8_t&, uint8_t&, uint16_t&, uint8_t&, uint16_t&, uint8_t&, uint8_t&, uint8_t&, uint8_t&) override { return {}; }
    uint32_t GetSmartAttributeIds(tVECTOR<uint8_t>&) override { return {}; }
    uint32_t GetSmartAttribute(uint8_t, CKString&, uint8_t&, uint8_t&, uint8_t&, bool&, bool&, uint8_t&, uint64_t&) override { return {}; }

private:
    uint8_t m_media;
    uint32_t m_partitions;
    // Borrowed from the test, may be null, and is not freed here.
    bool* m_deleted;
};

// Hands out the devices it was given, once each.
class ScriptedDevices : public Devices {
public:
    // Takes over the devices, which must come from new and appear once each, since the destructor
    // deletes whatever remains. A null entry is harmless: it is handed out as null and deleting it
    // does nothing.
    explicit ScriptedDevices(std::vector<Device*> devices) : m_devices(std::move(devices)) {}
    // Deletes only devices still held. With two devices and one call of GetDevice(0), slot 0 is
    // null and just the second is deleted here.
    ~ScriptedDevices() override
    {
        for (Device* d : m_devices)
            delete d;
    }
    // Stays the same while devices are handed out, so a loop from 0 to the count still visits each
    // slot.
    uint32_t GetCount() override { return static_cast<uint32_t>(m_devices.size()); }
    // Ownership goes to the caller. An index past the end gives null, and so does a second request
    // for the same index.
    Device* GetDevice(uint32_t index) override
    {
        if (index >= m_devices.size())
            return nullptr;
        Device* d = m_devices[index];
        // Clearing the slot marks the device as given away; otherwise the destructor would delete
        // it a second time.
        m_devices[index] = nullptr;
        return d;
    }

    // Does not refill the slots: a device taken before a refresh is not available again
    // afterwards.
    uint32_t Refresh() override { return {}; }
    uint32_t CloseImage(int64_t) override { return {}; }
    Device* CreateStripe(uint32_t, const tVECTOR<Device*>&, const tVECTOR<int64_t>&, const tVECTOR<int64_t>&) override { return {}; }
    Device* CreateStripeFromPartitions(uint32_t, const tVECTOR<Part*>&, const tVECTOR<int64_t>&) override { return {}; }
    Device* CreateSpan(const tVECTOR<Device*>&, const tVECTOR<int64_t>&, const tVECTOR<int64_t>&) override { return {}; }
    Device* CreateSpanFromPartitions(const tVECTOR<Part*>&, const tVECTOR<int64_t>&) override { return {}; }
    Device* CreateMirror(const tVECTOR<Device*>&, const tVECTOR<int64_t>&, const tVECTOR<int64_t>&) override { return {}; }
    Device* CreateMirrorFromPartitions(const tVECTOR<Part*>&, const tVECTOR<int64_t>&) override { return {}; }
    Device* CreateRaid5(uint8_t, uint32_t, const tVECTOR<Device*>&, const tVECTOR<int64_t>&, const tVECTOR<int64_t>&) override { return {}; }
    Device* CreateRaid5FromPartitions(uint8_t, uint32_t, const tVECTOR<Part*>&, const tVECTOR<int64_t>&) override { return {}; }

private:
    // A null slot means handed out, or null from the start. Slots are not erased, which keeps the
    // indexes stable.
    std::vector<Device*> m_devices;
};

} // namespace nodetest
