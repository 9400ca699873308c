/*
 * Declares the object through which a caller configures a scan or loads a session, runs it, and
 * reads or saves what was found. Sector numbers are unsigned here and signed in the engine, so the
 * implementation converts between them.
 */
#pragma once
// CIScanner: the Scanner facade; it owns its scan engine.
#include "kernel/api/Scanner.h"

#include <memory>

class CKScanner;

class CIScanner : public Scanner {
public:
    // Taking the unique_ptr by value makes the caller hand over its engine with std::move, which
    // leaves the caller's own pointer empty.
    explicit CIScanner(std::unique_ptr<CKScanner> engine);
    // Defined in the .cpp file, because deleting the engine needs the complete CKScanner.
    ~CIScanner() override;

    // The pointer is only lent: it ends with this facade and must not be deleted.
    CKScanner* GetEngine() const { return m_engine.get(); }

    Device* GetDevice() override;
    uint32_t ReadSessionInfo(const CKString& path, CKString& deviceText, uint8_t& mode, int32_t& unallocatedOnly,
                             CKDateTime& start, CKDateTime& end, uint8_t& fileSystemMask, uint64_t& signatureMask,
                             uint64_t& firstSector, uint64_t& sectorCount, uint64_t& processed) override;
    uint32_t LoadSession(const CKString& path) override;
    void SetParameters(uint8_t mode, int32_t unallocatedOnly, uint64_t firstSector, uint64_t sectorCount,
                       uint8_t fileSystemMask, uint64_t signatureMask, uint8_t ignoreReadErrors) override;
    // ignoreReadErrors comes back as int32_t although SetParameters takes it as uint8_t, so one
    // variable cannot serve both calls.
    void GetParameters(uint8_t& mode, int32_t& unallocatedOnly, uint64_t& firstSector, uint64_t& sectorCount,
                       uint8_t& fileSystemMask, uint64_t& signatureMask, int32_t& ignoreReadErrors) override;
    void SetSmartAttributeWatch(uint8_t attributeId, uint32_t periodSeconds) override;
    uint8_t Run() override;
    uint64_t GetProcessedSectors() override;
    int32_t AddPartition(uint8_t fileSystem, uint64_t firstSector, uint64_t sectorCount) override;
    uint32_t GetFoundFileCount() override;
    File* GetFoundFile(uint32_t index) override;
    Folder* GetFoundFilesFolder(uint64_t typeMask) override;
    uint32_t GetFoundPartitionCount() override;
    uint32_t GetFoundPartitionFlags(uint32_t index, uint8_t& quality) override;
    Drive* GetFoundPartition(uint32_t index) override;
    bool MatchesExistingDrive(uint32_t index) override;
    uint32_t SaveSession(const CKString& path) override;

private:
    std::unique_ptr<CKScanner> m_engine;
};
