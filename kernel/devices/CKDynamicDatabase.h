#pragma once
// CKDynamicDatabase: the dynamic-disk (LDM) database of one disk group, read
// once from the first disk of the group the partition readers meet, and
// matched against every further disk of the group. After the enumeration it
// places a dynamic partition (code 128) on each present disk for each
// database partition, and builds one virtual array per volume over those
// partitions (kernel/devices/CKDeviceArray.h), which mounts the volume.
//
// One instance serves the kernel (GetDynamicDatabase); no lock, like the
// device list it fills.
#include "kernel/devices/LdmRecords.h"
#include "kernel/base/tVECTOR.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CKDevice;
class CKDevices;

class CKDynamicDatabase {
public:
    CKDynamicDatabase() = default;
    ~CKDynamicDatabase();
    CKDynamicDatabase(const CKDynamicDatabase&) = delete;
    CKDynamicDatabase& operator=(const CKDynamicDatabase&) = delete;

    // Reads the private header at lba of a dynamic disk: loads the database
    // when none is loaded (a header of another group first drops the one
    // loaded) and matches the disk. The header's read error, else 0; a
    // damaged header or database changes nothing and gives no records.
    uint16_t ReadDatabase(CKDevice* device, int64_t lba);
    // After the enumeration: dynamic partitions on the present disks, then
    // one array per volume appended to the list (message 32 when a disk of
    // the group is absent); then Reset.
    void BuildDynamicVolumes(CKDevices& devices);
    // The dynamic partitions of the one disk of an image; then Reset.
    void AddDynamicPartitions(CKDevice* device);
    void Reset();

    uint32_t GetDiskCount() const { return m_disks.GetCount(); }
    uint32_t GetPartitionCount() const { return m_partitions.GetCount(); }
    uint32_t GetComponentCount() const { return m_components.GetCount(); }
    uint32_t GetVolumeCount() const { return m_volumes.GetCount(); }

private:
    // Records by the object id they belong to, in record order: the
    // partitions of each disk and of each component, the components of each
    // volume. With them building stays linear in the number of records
    // however a damaged database links them.
    typedef std::unordered_map<uint64_t, std::vector<uint32_t>> IndexMap;
    struct sIndex {
        IndexMap partitionsOfDisk;
        IndexMap partitionsOfComponent;
        IndexMap componentsOfVolume;
    };

    void LoadRecords(CKDevice* device, const ldm::sPrivateHeader& header);
    void Keep(const ldm::sSlotRecord& record);
    void MatchDisk(CKDevice* device, const ldm::sPrivateHeader& header);
    bool BuildIndex(sIndex& index) const;
    // Dynamic partitions of one disk record on its device.
    void PlacePartitions(DynamicVolumes::_ldm_34_device& disk, const sIndex& index);
    // One volume's array; null when it cannot be built.
    CKDevice* BuildVolume(const DynamicVolumes::_ldm_51_drive& volume, const sIndex& index);

    tVECTOR<DynamicVolumes::_ldm_34_device*> m_disks;
    tVECTOR<DynamicVolumes::_ldm_33_partition*> m_partitions;
    tVECTOR<DynamicVolumes::_ldm_32_component*> m_components;
    tVECTOR<DynamicVolumes::_ldm_51_drive*> m_volumes;
    // Object ids are unique in a database: a record repeating one is left
    // out.
    std::unordered_set<uint64_t> m_ids;
    CKString m_groupId;
    uint64_t m_lastDisk = 0;
    bool m_diskMatched = false;
};

CKDynamicDatabase& GetDynamicDatabase();
