#pragma once
// Found files of the signature finder as directory entries: CKEntryFound
// (one result), CKHandleFound (its bytes, read straight from the device)
// and CKEntryFolder (the results of a type mask, "Found Files.JPG.TIF").
// The finder (CScanFile) makes and owns them. They have no drive: every
// volume of the scanned device counts as the one they are read from, so a
// recovery onto one of them goes through the system's paths of a lettered
// volume only and is refused on a volume without a letter.
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKHandle.h"

#include <cstdint>
#include <vector>

class CKDevice;
class CScanFile;

// Whether target lies on a volume of the device (by drive name, letter or
// the system's volume name); letter: that volume's letter index, or
// kNoLetter when the system knows it by none.
bool IsTargetOnDevice(const CKDevice* device, const CKString& target);
bool IsTargetOnDevice(const CKDevice* device, const CKString& target, uint8_t& letter);

class CKHandleFound : public CKHandle {
public:
    CKHandleFound(CKDevice* device, uint64_t startSector, uint64_t size);
    // 38 past the size; else the last device error (0 when all were read).
    uint16_t Read(uint64_t offset, uint32_t count, void* buffer) override;

private:
    CKDevice* m_device;
    uint64_t m_start;
};

class CKEntryFound : public CKEntry {
public:
    CKEntryFound(CScanFile* finder, uint32_t resultIndex);

    uint64_t GetId() override { return startLocation; }
    uint64_t GetAllocatedSize(int32_t stream) override;
    bool GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts) override;
    CKHandle* OpenHandle(int32_t stream) override;
    bool Load(CKFile& file) override;
    bool Save(CKFile& file) override;
    void RecoverFile(int32_t stream, bool singleItem, const CKString& target, sRecoveryJob& job) override;
    bool TargetOnSource(const CKString& target, uint8_t& letter) const override;

    uint64_t GetTypeBit() const { return m_typeBit; }
    CKDevice* GetDevice() const { return m_device; }

private:
    CKDevice* m_device;
    uint64_t m_typeBit;
};

class CKEntryFolder : public CKEntry {
public:
    CKEntryFolder(CScanFile* finder, uint64_t mask, int32_t ownIndex);

    uint64_t GetId() override { return m_mask; }
    CKEntry* GetChild(bool folder, uint32_t index) override;
    CKEntry* FindChild(const CKString& name, bool includeDeleted) override;
    int32_t GetChildIndex(const CKString& name, bool folder, bool includeDeleted) override;
    bool GetExtents(int32_t, tVECTOR<uint64_t>&, tVECTOR<uint64_t>&) override { return false; }
    CKHandle* OpenHandle(int32_t) override { return nullptr; }
    // Forgets the list (it is made again from the results on demand).
    void ReleaseChildren() override;
    bool ExpandChildren(bool* stop, bool recursive, uint32_t* entryCount, uint64_t* totalSize,
                        uint64_t* existingSize, uint64_t* allocatedSize, bool* hasExisting,
                        bool* hasDeleted) override;
    void RecoverFolder(int32_t stream, const CKString& target, bool skipExisting, bool skipDeleted,
                       sRecoveryJob& job) override;
    bool TargetOnSource(const CKString& target, uint8_t& letter) const override;

    uint64_t GetMask() const { return m_mask; }
    uint32_t GetListedCount() const { return static_cast<uint32_t>(m_listed.size()); }

private:
    CScanFile* m_finder;
    uint64_t m_mask;
    std::vector<uint32_t> m_listed;
    bool m_listedValid = false;
};
