#pragma once
// CIFile: the File facade over one CKEntry. It keeps the handle of the
// stream read last open between reads and closes it when another stream is
// read or the facade is deleted.
#include "kernel/api/CIEntryFacade.h"
#include "kernel/volumes/CKHandle.h"
#include "kernel/api/File.h"

#include <memory>

class CIFile : public CIEntryFacade<File> {
public:
    explicit CIFile(CKEntry* entry) : CIEntryFacade<File>(entry) {}

    uint64_t GetSize() override;
    Folder* GetParent() override;
    uint8_t Recover(const CKString& target) override;
    bool GetExtents(tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts) override;
    bool ReadData(uint64_t offset, uint32_t maxLength, tVECTOR<unsigned char>& data) override;
    uint32_t GetStreamCount() override;
    CKString GetStreamName(uint32_t index) override;
    uint64_t GetStreamSize(uint32_t index) override;
    uint64_t GetStreamAllocatedSize(int32_t index) override;
    bool GetStreamExtents(int32_t index, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts) override;
    uint8_t RecoverStream(int32_t index, const CKString& target) override;
    bool ReadStream(int32_t index, uint64_t offset, uint32_t maxLength, tVECTOR<unsigned char>& data) override;

private:
    std::unique_ptr<CKHandle> m_handle;
    int32_t m_handleStream = -1;
};
