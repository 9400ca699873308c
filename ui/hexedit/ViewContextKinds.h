#pragma once
// The four kinds of view context and their creators. The kernel object
// handed to a creator stays its giver's (the opened node, or the open-disk
// dialog) and must outlive the context; what a kind takes itself (a drive's
// partition, a file's drive) it owns.
//
//   kind        name, caption                    size                  unit      blocks
//   device      Device::GetDisplayName;          Device::GetTotalSize  "Sector:" Device::Read/WriteSector
//               caption its BIOS name when set
//   partition   Part::GetDisplayName             Part::GetTotalSize    "Sector:" Part::Read/WriteSector
//   drive       Drive::GetDisplayName            its Part's size       "Sector:" the Part's sectors
//   file        File::GetName                    File::GetSize         "Cluster" Drive::Read/WriteCluster
//                                                                                of the mapped cluster
//
// A file's blocks follow its runs (File::GetExtents): a block inside a
// hole reads as zeros and is never written; a block no run covers (data
// kept in the file record, or past a chain cut short) cannot be read.
// Compressed, encrypted and deleted files are shown read-only: the runs of
// the first two hold stored bytes, not the file's, and a deleted file's
// runs are the listing's guess and may lie under a live file.
//
// Creators never throw; they answer null for a missing object, a device or
// drive that is not ready, a drive without a partition and a file without a
// drive; while another thread holds the kernel lock they answer null and
// set *busy. A new context becomes the current one.
#include "ui/hexedit/ViewContext.h"

#include <memory>
#include <vector>

class Device;
class Drive;
class File;
class Part;

class CViewContextDevice : public CViewContext {
public:
    explicit CViewContextDevice(Device* device, uint64_t cacheBudget = CHexBlockCache::kDefaultBudget);
    Device* GetDevice() const { return m_device; }

    std::u16string GetName() override;
    uint64_t GetSize() override;
    std::u16string GetUnitLabel() override { return u"Sector:"; }
    std::u16string GetCaption() override;

protected:
    bool HasKernelObject() const override { return m_device != nullptr; }
    BlockRead ReadBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes) override;
    uint16_t WriteBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes) override;

private:
    friend std::unique_ptr<CViewContext> CreateDeviceViewContext(Device*, bool*, uint64_t);
    Device* m_device;
};

class CViewContextPartition : public CViewContext {
public:
    explicit CViewContextPartition(Part* part, uint64_t cacheBudget = CHexBlockCache::kDefaultBudget);
    Part* GetPartition() const { return m_part; }

    std::u16string GetName() override;
    uint64_t GetSize() override;
    std::u16string GetUnitLabel() override { return u"Sector:"; }
    std::u16string GetCaption() override { return GetName(); }

protected:
    bool HasKernelObject() const override { return m_part != nullptr; }
    BlockRead ReadBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes) override;
    uint16_t WriteBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes) override;

private:
    friend std::unique_ptr<CViewContext> CreatePartitionViewContext(Part*, bool*, uint64_t);
    Part* m_part;
};

class CViewContextDrive : public CViewContext {
public:
    explicit CViewContextDrive(Drive* drive, uint64_t cacheBudget = CHexBlockCache::kDefaultBudget);
    ~CViewContextDrive() override;
    Drive* GetDrive() const { return m_drive; }
    // The drive's partition (owned by the context).
    Part* GetPartition() const { return m_part.get(); }

    std::u16string GetName() override;
    uint64_t GetSize() override;
    std::u16string GetUnitLabel() override { return u"Sector:"; }
    std::u16string GetCaption() override { return GetName(); }

protected:
    bool HasKernelObject() const override { return m_drive != nullptr && m_part != nullptr; }
    BlockRead ReadBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes) override;
    uint16_t WriteBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes) override;

private:
    friend std::unique_ptr<CViewContext> CreateDriveViewContext(Drive*, bool*, uint64_t);
    Drive* m_drive;
    std::unique_ptr<Part> m_part;
};

class CViewContextFile : public CViewContext {
public:
    explicit CViewContextFile(File* file, uint64_t cacheBudget = CHexBlockCache::kDefaultBudget);
    ~CViewContextFile() override;
    File* GetFile() const { return m_file; }
    // The file's drive (owned by the context).
    Drive* GetDrive() const { return m_drive.get(); }
    // The runs: start cluster (UINT64_MAX for a hole) and length in clusters.
    const std::vector<uint64_t>& GetRunStarts() const { return m_starts; }
    const std::vector<uint64_t>& GetRunLengths() const { return m_lengths; }
    // The drive's cluster of block n; false where no run covers it, and
    // *hole set inside a hole.
    bool MapBlock(int64_t number, uint64_t& cluster, bool* hole = nullptr) const;

    std::u16string GetName() override;
    uint64_t GetSize() override;
    std::u16string GetUnitLabel() override { return u"Cluster"; }
    std::u16string GetCaption() override { return GetName(); }

protected:
    bool HasKernelObject() const override { return m_file != nullptr && m_drive != nullptr; }
    BlockRead ReadBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes) override;
    uint16_t WriteBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes) override;

private:
    friend std::unique_ptr<CViewContext> CreateFileViewContext(File*, bool*, uint64_t);
    File* m_file;
    std::unique_ptr<Drive> m_drive;
    std::vector<uint64_t> m_starts;
    std::vector<uint64_t> m_lengths;
    std::vector<uint64_t> m_firstBlocks; // block number where each run begins
};

// File attribute bits that make a file's view read-only.
constexpr uint32_t kFileAttributeCompressed = 0x800;
constexpr uint32_t kFileAttributeEncrypted = 0x4000;

std::unique_ptr<CViewContext> CreateDeviceViewContext(Device* device, bool* busy = nullptr,
                                                      uint64_t cacheBudget = CHexBlockCache::kDefaultBudget);
std::unique_ptr<CViewContext> CreatePartitionViewContext(Part* part, bool* busy = nullptr,
                                                         uint64_t cacheBudget = CHexBlockCache::kDefaultBudget);
std::unique_ptr<CViewContext> CreateDriveViewContext(Drive* drive, bool* busy = nullptr,
                                                     uint64_t cacheBudget = CHexBlockCache::kDefaultBudget);
std::unique_ptr<CViewContext> CreateFileViewContext(File* file, bool* busy = nullptr,
                                                    uint64_t cacheBudget = CHexBlockCache::kDefaultBudget);
