#pragma once
// cfcb: one NTFS file held in memory as its MFT record: the raw base
// record and every attribute (sFAttribute) collected from it and, through
// $ATTRIBUTE_LIST, from its extension records, with the fragments of a
// non-resident attribute joined into one run list.
#include "kernel/base/CKString.h"
#include "kernel/fs/ntfs/CKHandleNTFS.h"
#include "kernel/fs/ntfs/NtfsLayout.h"

#include <cstdint>
#include <memory>
#include <vector>

class CKDriveNTFS;

// One attribute of a cfcb.
struct sFAttribute {
    uint8_t header[ntfs::kAttrHeaderCopy] = {}; // as in the record, cut there (resident: bytes from 24 on zero)
    CKString name;
    std::vector<uint8_t> data; // resident value, or the mapping pairs
    uint16_t firstRecord = 0;  // index into the cfcb's record table
    uint16_t lastRecord = 0;
    std::unique_ptr<CKHandleNTFS> handle; // non-resident only
    int64_t position = 0;
    bool filled = false;

    uint32_t Type() const;
    bool IsResident() const { return header[ntfs::kAttrNonResident] == 0; }
    uint16_t Id() const;
    uint16_t Flags() const;
    int64_t FirstVcn() const;
    int64_t GetDataSize() const;
    // Moves the position; at or past the data size it stops there and gives 38.
    uint16_t Seek(int64_t position);
    bool IsAtEnd() const;
    // count bytes from the position (zero-filled); 38 when cut at the end.
    uint16_t Read(uint32_t count, void* buffer);
    // Order: type, name without case, resident first, value bytes or first VCN.
    static int Compare(const sFAttribute& a, const sFAttribute& b);
};

class cfcb {
public:
    // File attribute flags beyond $STANDARD_INFORMATION's low 16 bits.
    static constexpr uint32_t kFolder = 0x10;
    static constexpr uint32_t kEncrypted = 0x4000;
    static constexpr uint32_t kNamedStreams = 0x20000;
    static constexpr uint32_t kDataResident = 0x400000;
    // The most records one file may spread over.
    static constexpr uint32_t kMaxRecords = 4096;

    explicit cfcb(CKDriveNTFS* drive);
    ~cfcb();
    cfcb(const cfcb&) = delete;
    cfcb& operator=(const cfcb&) = delete;

    void Clear();
    // Reads and checks the base record and parses it; an extension record
    // gives 0xFFFF. firstFragmentsOnly: list entries with first VCN 0 only.
    uint16_t Load(int64_t record, bool strict, bool firstFragmentsOnly = false);
    // A record found on the raw device at sector (no volume records needed).
    uint16_t LoadFromSector(int64_t sector, int64_t record);

    sFAttribute* FindAttribute(uint32_t type, const char16_t* name, uint32_t nameLength) const;
    int32_t FindAttributeIndex(uint32_t type) const;
    sFAttribute* GetDataStream(uint32_t n) const;
    sFAttribute* FindDataStream(const CKString& name) const;
    int64_t GetStreamSize(const CKString& name) const;
    int64_t GetParentReference() const;
    bool IsDirectory() const;
    bool IsInUse() const;
    uint32_t GetAttributesSize() const;
    uint32_t GetFreeSpace() const;

    const std::vector<std::unique_ptr<sFAttribute>>& Attributes() const { return m_attributes; }
    const uint8_t* Record() const { return m_record.data(); }
    int64_t GetRecordNumber() const { return m_records.empty() ? -1 : m_records[0]; }
    const std::vector<int64_t>& RecordTable() const { return m_records; }
    uint16_t GetCheckFlags() const { return m_checkFlags; }
    uint32_t GetFileFlags() const { return m_fileFlags; }
    uint16_t GetStreamCount() const { return m_streamCount; }
    uint32_t GetIndexBlockSize() const { return m_indexBlockSize; }
    bool HasAttributeList() const { return m_hasList; }
    CKDriveNTFS* GetDrive() const { return m_drive; }

    sFAttribute* StandardInformation() const { return m_standard; }
    sFAttribute* LongName() const { return m_longName; }
    sFAttribute* DosName() const { return m_dosName; }
    sFAttribute* DefaultData() const { return m_data; }
    sFAttribute* IndexRoot() const { return m_indexRoot; }
    sFAttribute* IndexAllocation() const { return m_indexAllocation; }
    sFAttribute* Bitmap() const { return m_bitmap; }
    sFAttribute* Efs() const { return m_efs; }

private:
    uint16_t Parse(int64_t record, bool firstFragmentsOnly);
    bool ParseAttributes(const uint8_t* record, uint16_t recordIndex);
    bool ParseList(const uint8_t* list, uint32_t bytes, bool firstFragmentsOnly);
    bool ReadNonResidentList(uint32_t offset, std::vector<uint8_t>& list);
    bool FillAttributes(const uint8_t* record, uint16_t recordIndex);
    bool TakeAttribute(const uint8_t* record, uint32_t offset, uint32_t length, sFAttribute& a);
    int32_t AddRecord(int64_t record);
    bool JoinFragments();
    void SetShortcuts();

    CKDriveNTFS* m_drive;
    std::vector<uint8_t> m_record;
    std::vector<uint8_t> m_scratch;
    std::vector<std::unique_ptr<sFAttribute>> m_attributes;
    std::vector<int64_t> m_records;
    uint32_t m_indexBlockSize = 0;
    uint16_t m_checkFlags = 0;
    uint32_t m_fileFlags = 0;
    uint16_t m_streamCount = 0;
    bool m_hasList = false;
    sFAttribute* m_standard = nullptr;
    sFAttribute* m_longName = nullptr;
    sFAttribute* m_dosName = nullptr;
    sFAttribute* m_data = nullptr;
    sFAttribute* m_indexRoot = nullptr;
    sFAttribute* m_indexAllocation = nullptr;
    sFAttribute* m_bitmap = nullptr;
    sFAttribute* m_efs = nullptr;
};
