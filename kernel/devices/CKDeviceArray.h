#pragma once
// CKDeviceArray: a read-only virtual device assembled from member devices
// (at an offset on each) or from member partitions (the volumes of dynamic
// disks). The subclasses map the array's sectors onto the members:
// CKDeviceSpan, CKDeviceStripe, CKDeviceMirror and CKDeviceRaid5.
//
// Members are not owned; a null member is a missing one and reads as
// 0xFFFF. Every transfer is refused with 0xFFFF for writes and with 27
// (sector not found) for a read that does not lie inside the array, so a
// read past the array's end never returns member bytes.
#include "kernel/devices/CKDevice.h"
#include "kernel/base/tVECTOR.h"

#include <cstdint>

class CKPartition;

class CKDeviceArray : public CKDevice {
public:
    ~CKDeviceArray() override;

    uint16_t WriteSectors(int64_t lba, uint8_t count, const void* buffer) override;

    // True when the partition is one of the member partitions.
    bool HasMemberPartition(const CKPartition* partition) const;
    uint32_t GetMemberCount() const;
    // An array built without file-system detection (mode 2) reads its table
    // again with it: its used partitions are made anew and mount their
    // volumes; the mode stays 2 for later reads.
    void ReadLayoutWithFileSystems();

protected:
    // info: the array's record (its virtual id is taken over). Exactly one of
    // devices and partitions is given; offsets missing from the list count
    // as 0.
    CKDeviceArray(const sDeviceInformation& info, const tVECTOR<CKDevice*>* devices, const tVECTOR<int64_t>* offsets,
                  const tVECTOR<CKPartition*>* partitions);

    // The last step of a subclass's constructor, once reads work: device
    // members read the partition table (array mode 1 with file-system
    // detection, 2 without); partition members get one record over the
    // whole array holding the volume's file system, which mounts it.
    void FinishFromDevices(bool detectFileSystems);
    void FinishFromPartitions(uint8_t fileSystem);

    // count sectors of member i at the member-relative lba.
    uint16_t ReadMember(uint32_t i, int64_t lba, uint8_t count, void* buffer);
    bool IsMemberPresent(uint32_t i) const;
    // A member's own length in sectors (device: total sectors less the
    // offset; partition: its size); 0 when missing.
    int64_t MemberLength(uint32_t i) const;
    // 0 when [lba, lba + count) lies inside the array, else 27.
    uint16_t CheckRange(int64_t lba, uint8_t count) const;

    tVECTOR<CKDevice*> m_memberDevices;
    tVECTOR<CKPartition*> m_memberPartitions;
    tVECTOR<int64_t> m_memberOffsets;
    bool m_fromPartitions = false;
};
