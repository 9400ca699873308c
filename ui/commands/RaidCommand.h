#pragma once
// CVolume and CRAIDOptions: a virtual disk array (span, stripe, mirror or
// RAID 5) assembled by the kernel from whole disks or from dynamic-disk
// partitions. The set collects the volumes that can take part, keeps the
// chosen members in array order and, on its thread, has the kernel's
// device list build the array device and hands that device to the views.
// Section "raid".
#include "app/CommandBase.h"
#include "nodes/NodeTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Device;
class Part;

class CVolume {
public:
    // The placeholder for a missing member.
    CVolume();
    explicit CVolume(std::unique_ptr<Part> partition);
    explicit CVolume(std::unique_ptr<Device> device);
    virtual ~CVolume();
    CVolume(const CVolume&) = delete;
    CVolume& operator=(const CVolume&) = delete;

    std::u16string GetDisplayName();
    bool IsPartitionMember() const { return m_partition && !m_device; }
    bool IsPlaceholder() const { return !m_partition && !m_device; }
    int32_t GetIndex() const { return m_index; }
    int64_t GetSectorCount() const { return m_size / 512; }
    void SetSectorCount(int64_t sectors) { m_size = sectors * 512; }
    int64_t GetOffset() const { return m_offset; }
    void SetOffset(int64_t sectors) { m_offset = sectors; }
    void ResetRange();
    void GetGeometry(sNodeGeometry& geometry);
    Device* GetDevice() const { return m_device.get(); }
    Part* GetPartition() const { return m_partition.get(); }

private:
    int32_t m_index = 0;
    std::unique_ptr<Device> m_device;
    std::unique_ptr<Part> m_partition;
    std::u16string m_name;
    int64_t m_size = 0;
    int64_t m_offset = 0;
};

class CRAIDOptions : public CCommandPersistence, public CCommandOptions {
public:
    explicit CRAIDOptions(Events* events, std::u16string section = u"raid");
    ~CRAIDOptions() override;

    // "array" 0-3, "parity" 5-8, "block" above 0; anything else reads as
    // its default.
    void Save() override;
    void Load() override;
    void SetDefaults() override;

    // The candidates: a placeholder, then each ready device's dynamic-disk
    // partitions and the device itself when it is a hard disk or an image.
    // The members (which point into the old candidates) are emptied first.
    void CollectVolumes();
    // Drops the candidates and the members: their kernel facades do not
    // outlive the kernel.
    void DropVolumes();

    void AddMember(CVolume* volume);
    void RemoveMember(int32_t index);
    void ClearMembers() { m_members.clear(); }
    bool SwapMembers(int32_t a, int32_t b);
    bool AnyPartitionMember() const;
    // All real members partitions, or all disks (the placeholder counts as either).
    bool MembersOfOneKind() const;
    void UpdateGeometry();
    // The new array device (the caller's); throws when there is none.
    std::unique_ptr<Device> AssembleArray();

    void Describe(std::u16string& text) override;
    platform::ThreadHandle Start() override;
    static uint32_t AssembleRaidThreadProc(void* options);

    // Hands the new device to the views (the program's messenger); without
    // one the device is deleted here. Returns the previous receiver.
    using DeviceReceiver = void (*)(Device* device);
    static DeviceReceiver SetDeviceReceiver(DeviceReceiver receiver);

    int32_t arrayType = 1;
    int32_t stripeSize = 32;
    uint8_t parityLayout = 6;
    sNodeGeometry geometry;

    const std::vector<std::unique_ptr<CVolume>>& GetVolumes() const { return m_volumes; }
    const std::vector<CVolume*>& GetMembers() const { return m_members; }

private:
    uint32_t Run() noexcept;

    std::vector<std::unique_ptr<CVolume>> m_volumes;
    std::vector<CVolume*> m_members;
};
