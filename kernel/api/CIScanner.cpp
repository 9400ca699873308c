/*
 * Adapts one scan engine to the Scanner interface. Unsigned sector numbers are limited to the
 * signed range on the way in, the engine's structures are unpacked into out parameters, and found
 * entries and volumes leave as new File, Folder and Drive facades. A caller sets parameters or
 * loads a session, runs the scan and reads the findings by index, with all of that state kept in
 * the engine. ReadSessionInfo stands apart, as it uses a static engine function and leaves the
 * held engine alone.
 */
#include "kernel/api/CIScanner.h"

#include "kernel/api/CIDevice.h"
#include "kernel/api/CIDrive.h"
#include "kernel/api/CIFile.h"
#include "kernel/api/CIFolder.h"
#include "kernel/scan/signatures/CKEntryFound.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/sessions/ScanSessionHeader.h"
#include "kernel/scan/signatures/CScanFile.h"

#include <limits>
#include <new>

namespace {

// Sector numbers of the interface are unsigned; the kernel's are signed.
int64_t ToSector(uint64_t value)
{
    // A plain cast would turn values above the signed maximum into negative sectors, so they are
    // capped: 18446744073709551615 becomes 9223372036854775807, while 1000 stays 1000.
    return value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : static_cast<int64_t>(value);
}

} // namespace

// Ownership moves in from the caller. The later calls use the engine without a test, so it must
// not be null.
CIScanner::CIScanner(std::unique_ptr<CKScanner> engine) : m_engine(std::move(engine)) {}

CIScanner::~CIScanner() = default;

Device* CIScanner::GetDevice() { return new (std::nothrow) CIDevice(m_engine->GetDevice()); }

uint32_t CIScanner::ReadSessionInfo(const CKString& path, CKString& deviceText, uint8_t& mode, int32_t& unallocatedOnly,
                                    CKDateTime& start, CKDateTime& end, uint8_t& fileSystemMask,
                                    uint64_t& signatureMask, uint64_t& firstSector, uint64_t& sectorCount,
                                    uint64_t& processed)
{
    sScanSessionInfo info;
    const uint32_t result = CKScanner::ReadSessionInfo(path, info);
    // The fields are copied out whatever the result was, so a caller has to look at the return
    // value before using them.
    deviceText = info.deviceText;
    mode = info.mode;
    unallocatedOnly = info.unallocatedOnly;
    start = info.start;
    end = info.end;
    fileSystemMask = info.fileSystemMask;
    signatureMask = info.signatureMask;
    firstSector = info.firstSector;
    sectorCount = info.sectorCount;
    processed = info.processed;
    return result;
}

uint32_t CIScanner::LoadSession(const CKString& path) { return m_engine->LoadSession(path); }

void CIScanner::SetParameters(uint8_t mode, int32_t unallocatedOnly, uint64_t firstSector, uint64_t sectorCount,
                              uint8_t fileSystemMask, uint64_t signatureMask, uint8_t ignoreReadErrors)
{
    // Only the two sector values need limiting; mode, masks and flags go on unchanged.
    m_engine->SetParameters(mode, unallocatedOnly, ToSector(firstSector), ToSector(sectorCount), fileSystemMask,
                            signatureMask, ignoreReadErrors);
}

void CIScanner::GetParameters(uint8_t& mode, int32_t& unallocatedOnly, uint64_t& firstSector, uint64_t& sectorCount,
                              uint8_t& fileSystemMask, uint64_t& signatureMask, int32_t& ignoreReadErrors)
{
    const sScanParameters& p = m_engine->GetParameters();
    mode = p.mode;
    unallocatedOnly = p.unallocatedOnly;
    // The way back has no limit: a negative sector number would come out huge, -1 as
    // 18446744073709551615.
    firstSector = static_cast<uint64_t>(p.firstSector);
    sectorCount = static_cast<uint64_t>(p.sectorCount);
    fileSystemMask = p.fileSystemMask;
    signatureMask = p.signatureMask;
    ignoreReadErrors = p.ignoreReadErrors;
}

void CIScanner::SetSmartAttributeWatch(uint8_t attributeId, uint32_t periodSeconds)
{
    m_engine->SetSmartAttributeWatch(attributeId, periodSeconds);
}

uint8_t CIScanner::Run() { return m_engine->Run(); }

uint64_t CIScanner::GetProcessedSectors() { return m_engine->GetProcessedSectors(); }

int32_t CIScanner::AddPartition(uint8_t fileSystem, uint64_t firstSector, uint64_t sectorCount)
{
    return m_engine->AddPartition(fileSystem, ToSector(firstSector), ToSector(sectorCount));
}

uint32_t CIScanner::GetFoundFileCount() { return m_engine->GetFileFinder().GetFoundFileCount(); }

File* CIScanner::GetFoundFile(uint32_t index)
{
    CKEntry* entry = m_engine->GetFileFinder().GetFoundEntry(index);
    // Null stands for an index without an entry and also for a failed allocation; comparing the
    // index with GetFoundFileCount first separates the two.
    return entry ? new (std::nothrow) CIFile(entry) : nullptr;
}

Folder* CIScanner::GetFoundFilesFolder(uint64_t typeMask)
{
    CKEntry* folder = m_engine->GetFileFinder().GetFolder(typeMask);
    // The mask selects the folder inside the file finder. When the finder has none for it, no
    // facade is made.
    return folder ? new (std::nothrow) CIFolder(folder) : nullptr;
}

uint32_t CIScanner::GetFoundPartitionCount() { return m_engine->GetFoundPartitionCount(); }

uint32_t CIScanner::GetFoundPartitionFlags(uint32_t index, uint8_t& quality)
{
    return m_engine->GetFoundPartitionFlags(index, quality);
}

// The index goes to the engine unchanged, as it does in GetFoundPartitionFlags and
// MatchesExistingDrive.
Drive* CIScanner::GetFoundPartition(uint32_t index)
{
    CKDrive* drive = m_engine->GetFoundPartition(index);
    return drive ? new (std::nothrow) CIDrive(drive) : nullptr;
}

bool CIScanner::MatchesExistingDrive(uint32_t index) { return m_engine->MatchesExistingDrive(index); }

uint32_t CIScanner::SaveSession(const CKString& path) { return m_engine->SaveSession(path); }
