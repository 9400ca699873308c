#pragma once
// CScanDriveNTFS: a read-only NTFS volume over a candidate of the MFT
// finder, mounted from the $MFT (or its mirror) where the finder placed it.
// Its drive scan builds the whole tree at once: through the $MFT's runs
// (read on past the end of a short one-run $MFT) when the device scan has
// not gone over the $MFT, and from the records the device scan found
// inside the volume. Each record number is taken once (the $MFT's copy of
// the first records before the mirror's, whatever their order on the
// disk); a found record without a place in the $MFT becomes a numbered
// orphan read from its disk position, except a named folder, which keeps
// the number its header stores (when the $MFT has no place for that number
// either) so that its children find it; what has no parent, or lies on a
// loop of parents, goes under "! Lost & Found !".
//
// Sectors are relative to the volume's start unless named absolute.
#include "kernel/fs/ntfs/CKDriveNTFS.h"
#include "kernel/scan/partitions/CScanMFT.h"

#include <cstdint>
#include <memory>
#include <vector>

class CKScanEntryNTFS;

namespace ScanDriveFlag {
constexpr uint16_t MftRecord0 = 0x0004;
constexpr uint16_t MirrorRecord0 = 0x0100;
constexpr uint16_t VolumeFromMft = 0x0010;
constexpr uint16_t VolumeFromMirror = 0x0800;
constexpr uint16_t Bitmap = 0x0040;
constexpr uint16_t ShortMft = 0x8000;
} // namespace ScanDriveFlag

class CScanDriveNTFS : public CKDriveNTFS {
public:
    static constexpr uint16_t kStateTag = 0x4E11;
    // Past the old end of a one-run $MFT, this many unreadable records in a
    // row end the reading.
    static constexpr uint32_t kMaxBadInARow = 200;

    // values: the candidate's boot values as the volume is to use them.
    CScanDriveNTFS(CKPartition* partition, const sBootSectorInfo* values, const CScanMFT* finder,
                   const sVirtualPartition& found);

    bool SetLabel(const CKString& label) override;
    uint8_t Scan(uint8_t mode) override;
    bool ExpandFolder(int32_t index) override;
    void BeginWrite() override {}
    void EndWrite() override {}
    uint16_t CreateFile(const CKString& path, uint64_t size, uint32_t attributes, const CKDateTime& created,
                        const CKDateTime& accessed, const CKDateTime& modified) override;
    uint16_t DeleteFile(const CKString& path, bool folder) override;
    uint16_t SetFileSize(KDriveFileHandle handle, uint64_t size) override;
    uint16_t WriteFile(KDriveFileHandle handle, uint32_t count, const void* data) override;
    bool LoadState(CKFile& file) override;
    bool SaveState(CKFile& file) override;
    // Also past the recorded end of a one-run $MFT (or, without the $MFT's
    // runs, from where its first record lies), as if the $MFT went on;
    // never for orphans' numbers.
    uint16_t ReadMftRecord(int64_t record, uint8_t* buffer) override;

    // The record's first sector, or -1 (none, or past the $MFT as known).
    int64_t RecordToSector(int64_t record) const;
    // The record number whose first sector s is, or -1.
    int64_t SectorToRecord(int64_t s) const;
    int64_t GetMftPosition() const { return m_mftPosition; }
    int64_t GetMirrorPosition() const { return m_mirrorPosition; }
    uint16_t GetDriveFlags() const { return m_driveFlags; }

protected:
    CKEntryNTFS* NewEntry(CKEntry* parent, int64_t record) override;
    EntryMakerFn EntryMaker() const override;

private:
    struct sCounts {
        uint64_t files = 0;
        uint64_t folders = 0;
    };
    void TakeMountFlags();
    // Every record through the $MFT's runs; a short one-run $MFT is first
    // lengthened as far as it may have grown, and its record count then
    // ends where its records do. false when it did not run.
    bool ScanMftRecords(std::vector<CKEntryNTFS*>& entries, sCounts& counts, uint8_t& result);
    // The found records inside the volume, by the rules above.
    void AddFoundRecords(std::vector<CKEntryNTFS*>& entries, sCounts& counts, bool mftRead, uint8_t& result);
    // A loaded record as an entry, counted; null when dropped.
    std::unique_ptr<CKEntryNTFS> EntryFromRecord(sCounts& counts, const cfcb& record, int64_t number,
                                                 int64_t position);
    // The same, appended to entries; false when dropped.
    bool AddEntryFromRecord(std::vector<CKEntryNTFS*>& entries, sCounts& counts, const cfcb& record, int64_t number,
                            int64_t position);
    bool Progress(uint64_t at, uint64_t total, const sCounts& counts);

    const CScanMFT* m_finder;
    int64_t m_volumeStart;    // absolute
    int64_t m_mftPosition;    // first sector of $MFT record 0, -1 unknown
    int64_t m_mirrorPosition; // first sector of $MFTMirr, -1 unknown
    uint16_t m_driveFlags;
};
