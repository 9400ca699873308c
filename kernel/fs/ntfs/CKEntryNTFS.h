#pragma once
// CKEntryNTFS: a file or folder of an NTFS volume, identified by its MFT
// record number (negative for the folders the drive scan makes for lost
// items). A file with named data streams keeps a table of its streams.
#include "kernel/volumes/CKEntry.h"
#include "kernel/base/CKString.h"

#include <cstdint>
#include <memory>
#include <vector>

class cfcb;

// One data stream of an entry: stream 0 the unnamed one, then the named
// ones in the order of the record's $DATA attributes.
struct sStreamRecord {
    int64_t dataSize = -1;
    int64_t allocatedSize = -1; // the compressed size for a compressed stream
    int64_t start = -1;         // first cluster; minus the record when resident or without runs
    uint32_t flags = 0;         // the entry's attribute bits, 0x800 compressed, 0x400000 resident
    CKString name;
};

class CKEntryNTFS : public CKEntry {
public:
    static constexpr uint16_t kStateTag = 0x4E02;
    static constexpr uint16_t kStateTagOld = 0x4E32;
    // Stream 0 and 126 named ones.
    static constexpr uint32_t kMaxStreams = 127;
    // Entry flags of the driver.
    static constexpr uint32_t kCompressed = 0x800;
    static constexpr uint32_t kNotLinked = 0x10000;
    static constexpr uint32_t kStreams = 0x20000;
    static constexpr uint32_t kMadeFolder = 0x100000;
    static constexpr uint32_t kSystemFile = 0x200000;
    static constexpr uint32_t kResidentData = 0x400000;

    CKEntryNTFS(CKDrive* drive, CKEntry* parent, int64_t record);

    uint64_t GetId() override { return static_cast<uint64_t>(m_record); }
    uint64_t GetAllocatedSize(int32_t stream) override;
    bool GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts) override;
    CKHandle* OpenHandle(int32_t stream) override;
    bool Load(CKFile& file) override;
    bool Save(CKFile& file) override;
    uint32_t GetStreamCount() override;
    CKString GetStreamName(uint32_t index) override;
    uint64_t GetStreamSize(uint32_t index) override;
    // A file with named streams, or an encrypted one, goes to the stream or
    // the encrypted-file recovery; every other in 65536-byte chunks.
    void RecoverFile(int32_t stream, bool singleItem, const CKString& target, sRecoveryJob& job) override;
    // stream: 0 the default one, 1..n-1 one named stream, -1 all of them.
    void RecoverWithStreams(sRecoverTarget& target, int32_t stream, bool singleItem, sRecoveryJob& job);
    // -1: the file with its streams as named streams (file:name); else as files.
    void RecoverStreamsToNamedStreams(sRecoverTarget& target, int32_t stream, bool singleItem, sRecoveryJob& job);
    // An encrypted file as its raw encrypted stream ($EFS and the still
    // encrypted data) in a backup file a.doc(HEX).EFS; nothing is decrypted.
    void RecoverEncryptedFile(sRecoverTarget& target, bool singleItem, sRecoveryJob& job);
    // Imports the raw stream as a new encrypted file through the system's
    // raw EFS functions; 1 when the file was made.
    int RestoreEncryptedFile(sRecoverTarget& target, bool singleItem, sRecoveryJob& job);
    // The backup file's path, empty on failure.
    CKString SaveEfsBackupFile(sRecoverTarget& target, bool singleItem, sRecoveryJob& job);
    // Writes the raw stream into a new file at path; path, or empty on
    // failure (no file is left then).
    CKString BuildEfsRawStream(const CKString& path, bool singleItem, sRecoveryJob& job);
    // Named streams as files of their own: a.doc!..!info.
    void RecoverStreamsToFiles(sRecoverTarget& target, int32_t stream, bool singleItem, sRecoveryJob& job);

    int64_t GetRecord() const { return m_record; }
    // The entry's record into record (by its number here).
    virtual uint16_t LoadRecord(cfcb& record);
    // Builds the stream table from a loaded record; false (no table) with
    // fewer than two streams.
    bool FillStreamTable(const cfcb& record);
    const std::vector<sStreamRecord>& Streams() const;

    // What the drive scan links by: the parent reference of the entry's
    // name and the sequence number of its own record.
    int64_t parentRecord = -1;
    uint16_t parentSequence = 0;
    uint16_t sequence = 0;

    static CKEntry* Make(CKDrive* drive);

private:
    int64_t m_record;
    // None: one stream (most entries; a million of them are listed at once).
    std::unique_ptr<std::vector<sStreamRecord>> m_streams;
};
