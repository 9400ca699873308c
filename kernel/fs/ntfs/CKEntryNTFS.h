#pragma once
// CKEntryNTFS: a file or folder of an NTFS volume, identified by its MFT
// record number.
#include "kernel/volumes/CKEntry.h"

#include <cstdint>

class CKEntryNTFS : public CKEntry {
public:
    CKEntryNTFS(CKDrive* drive, CKEntry* parent, int64_t record);

    uint64_t GetId() override { return static_cast<uint64_t>(m_record); }
    bool GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts) override;
    CKHandle* OpenHandle(int32_t stream) override;

    int64_t GetRecord() const { return m_record; }

private:
    int64_t m_record;
};
