#pragma once
// File: the kernel's public interface for one file of a volume, with its
// data streams. Getters that return a Folder or Drive return a new object
// the caller deletes. A File stays valid only as long as the entry behind
// it (see Folder).
//
// The order of the operations is fixed: the virtual destructor, then the 27
// operations below, 28 slots in all.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"
#include "kernel/base/EntryFlags.h"
#include "kernel/base/tVECTOR.h"

#include <cstdint>

class Drive;
class Folder;

class File {
public:
    virtual ~File() {}

    virtual uint64_t GetId() = 0;
    virtual CKString GetName() = 0;
    virtual CKString GetParentPath() = 0;
    virtual CKString GetPath() = 0;
    virtual CKString GetExtension() = 0;
    // Bytes of the default stream.
    virtual uint64_t GetSize() = 0;
    virtual uint64_t GetAllocatedSize() = 0;
    virtual uint32_t GetAttributes() = 0;
    virtual CKDateTime GetCreationTime() = 0;
    virtual CKDateTime GetModificationTime() = 0;
    virtual CKDateTime GetAccessTime() = 0;
    virtual bool IsDeleted() = 0;
    virtual uint8_t GetState() = 0;
    virtual CKString GetSameLocationPath() = 0;
    virtual Folder* GetParent() = 0;
    virtual uint64_t GetParentId() = 0;
    virtual Drive* GetDrive() = 0;
    // Copies the whole file to target; the recovery result flags
    // (RecoverResult, kernel/base/EntryFlags.h).
    virtual uint8_t Recover(const CKString& target) = 0;
    virtual bool GetExtents(tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts) = 0;
    // ReadStream of the default stream.
    virtual bool ReadData(uint64_t offset, uint32_t maxLength, tVECTOR<unsigned char>& data) = 0;
    virtual uint32_t GetStreamCount() = 0;
    virtual CKString GetStreamName(uint32_t index) = 0;
    virtual uint64_t GetStreamSize(uint32_t index) = 0;
    // index -1: all streams.
    virtual uint64_t GetStreamAllocatedSize(int32_t index) = 0;
    virtual bool GetStreamExtents(int32_t index, tVECTOR<uint64_t>& firstClusters,
                                  tVECTOR<uint64_t>& clusterCounts) = 0;
    virtual uint8_t RecoverStream(int32_t index, const CKString& target) = 0;
    // Reads up to maxLength bytes of a stream from offset (fewer at its
    // end; none past it) into data, asking about read errors. False when
    // the stream cannot be opened, the user cancelled, or an error was
    // skipped.
    virtual bool ReadStream(int32_t index, uint64_t offset, uint32_t maxLength, tVECTOR<unsigned char>& data) = 0;
};
