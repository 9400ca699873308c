#pragma once
// One write or resize of a file's stream as CKDriveNTFS::WriteStream goes
// through its steps: the base record as read, where the stream's attribute
// is, its runs and sizes before the change, and the clusters the call took.
#include "kernel/fs/ntfs/CKHandleNTFS.h"

#include <cstdint>
#include <string>
#include <vector>

struct sStreamWrite {
    sStreamWrite(CKDriveNTFS* volume, int64_t number, const std::u16string& streamName)
        : record(number)
        , stream(streamName)
        , runs(volume, 0)
        , moved(volume, 0)
    {
    }

    int64_t record;
    const std::u16string& stream;
    std::vector<uint8_t> image;  // the base record, fixups undone
    uint32_t at = 0;             // the stream's attribute in it; 0 when it holds none
    // The stream's runs go on in extension records (or it lies there whole).
    bool spread = false;
    CKHandleNTFS runs;
    // Clusters a resident value moved into; this call's until the record is written.
    CKHandleNTFS moved;
    int64_t oldClusters = 0;
    int64_t dataSize = 0;
    int64_t initialized = 0;

    const char16_t* Name() const { return stream.empty() ? nullptr : stream.data(); }
    uint32_t NameLength() const { return static_cast<uint32_t>(stream.size()); }
};
