#pragma once
// CKScanEntryNTFS: an entry of a volume rebuilt from found MFT records. It
// keeps where its record lies on the disk, so a record whose number has no
// place in the $MFT (an orphan, numbered from kOrphanBase) or that the
// $MFT cannot serve is still read from there.
#include "kernel/fs/ntfs/CKEntryNTFS.h"

class CKScanEntryNTFS : public CKEntryNTFS {
public:
    static constexpr int64_t kOrphanBase = 0x78000000;
    static constexpr uint16_t kStateTag = 0x4E12;

    // diskPosition: the record's first sector relative to the volume; 0 for
    // entries the volume made.
    CKScanEntryNTFS(CKDrive* drive, CKEntry* parent, int64_t record, int64_t diskPosition);

    // The base's handle, counting the clusters of its runs in the size its
    // own sizes imply (allocated size over clusters) where that differs
    // from what the rebuilt volume assumed.
    CKHandle* OpenHandle(int32_t stream) override;
    // What the file takes: none for folders and empty files; the size in
    // whole clusters; a compressed file's compressed size.
    uint64_t GetAllocatedSize(int32_t stream) override;
    bool Load(CKFile& file) override;
    bool Save(CKFile& file) override;
    // By number, else (an orphan, or a number the $MFT cannot serve) from
    // the disk position.
    uint16_t LoadRecord(cfcb& record) override;

    int64_t GetDiskPosition() const { return m_diskPosition; }
    bool IsOrphan() const { return GetRecord() >= kOrphanBase; }
    // The record is read from its disk position only, as an orphan's: its
    // number (the one its header stores) has no place in the $MFT.
    void SetReadAtPosition() { m_readAtPosition = true; }
    bool ReadsAtPosition() const { return m_readAtPosition || IsOrphan(); }

    static CKEntry* Make(CKDrive* drive);

    // The size on disk of the default stream (see GetAllocatedSize).
    virtual uint64_t GetSizeOnDisk();

private:
    int64_t m_diskPosition;
    bool m_readAtPosition = false;
};
