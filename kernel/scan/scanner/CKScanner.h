#pragma once
// CKScanner: the device scan engine. It reads a device (or the free areas
// of it) track by track over a range, with the following track read ahead,
// and hands each sector to the partition finders of the chosen mode:
//   0  full scan: the signature finder (CScanFile), the FAT finder
//      (CScanFAT) and the MFT finder (CScanMFT) on every sector;
//   1  boot sectors: the boot-sector finder (CScanFast) at track starts,
//      every 2048th sector and the places of FAT32 and NTFS copies;
//   2  as 1, continuing after the last sector of each volume found.
// Run works on the caller's thread and reports through the processing
// context and the Events sink; a stopped scan continues where it stopped
// when Run is called again. A scan of a plain device (any mode) has reader
// threads read ahead (ScanReadAhead.h), which only prefetch; its tracks
// are handed to the finders in place in their ring. Finders read
// the device through ReadSectors, which serves the buffered tracks from
// memory and asks about read errors, or ReadQuietly.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"
#include "kernel/base/tVECTOR.h"

#include <cstdint>
#include <memory>
#include <vector>

class CKDevice;
class CKDrive;
class CKFile;
class CScanFast;
class CScanFAT;
class CScanMFT;
struct sScanSessionInfo;
class CScanFile;
class ScanReadAhead;

// Result flags of Run, ReadSectors and the finders.
namespace ScanResult {
constexpr uint8_t Stop = 1;      // cancelled, or Abort answered to a read error
constexpr uint8_t ReadError = 2; // some sector could not be read
} // namespace ScanResult

struct sScanParameters {
    uint8_t mode = 0;
    int32_t unallocatedOnly = 0;
    int64_t firstSector = 0;
    int64_t sectorCount = 0;
    int64_t currentSector = 0;
    uint8_t resumeStage = 0;
    uint8_t resultFlags = 0;
    uint32_t elapsedSeconds = 0;
    uint64_t signatureMask = 0;
    uint8_t fileSystemMask = 0;
    uint8_t ignoreReadErrors = 0;
    uint32_t bytesPerSector = 512;
    uint32_t sectorsPerTrack = 63;
    int64_t totalSectors = 0;
    CKString deviceText;
    CKDateTime runStart; // year 0 until the first run
    CKDateTime runEnd;
};

class CKScanner {
public:
    // Track buffers from the device's geometry, the finders, and the whole
    // device as range (mode 0, all file systems).
    explicit CKScanner(CKDevice* device);
    ~CKScanner();
    CKScanner(const CKScanner&) = delete;
    CKScanner& operator=(const CKScanner&) = delete;

    CKDevice* GetDevice() const { return m_device; }

    void SetParameters(uint8_t mode, int32_t unallocatedOnly, int64_t first, int64_t count, uint8_t fsMask,
                       uint64_t signatureMask, uint8_t ignoreErrors);
    const sScanParameters& GetParameters() const { return m_params; }
    void SetSmartAttributeWatch(uint8_t id, uint32_t period);
    uint32_t GetSmartWatchCount() const { return static_cast<uint32_t>(m_watchIds.size()); }

    uint8_t Run();
    // Saved scans (CKScannerSession.cpp): the whole state into a file that
    // replaces path only once it is complete; a load checks the whole file
    // against this device and leaves the scanner cleared when it fails.
    uint32_t SaveSession(const CKString& path);
    uint32_t LoadSession(const CKString& path);
    static uint32_t ReadSessionInfo(const CKString& path, sScanSessionInfo& info);
    uint64_t GetProcessedSectors() const
    {
        return static_cast<uint64_t>(m_params.currentSector - m_params.firstSector);
    }
    // A partition placed by hand: its position in the found list, or -1.
    int32_t AddPartition(uint8_t fileSystem, int64_t first, int64_t count);

    uint32_t GetFoundPartitionCount() const { return static_cast<uint32_t>(m_found.size()); }
    uint32_t GetFoundPartitionFlags(uint32_t i, uint8_t& quality) const;
    CKDrive* GetFoundPartition(uint32_t i);
    bool MatchesExistingDrive(uint32_t i) const;
    // First sector, sector count and code of found partition i; false past the list.
    bool GetFoundPartitionPlace(uint32_t i, int64_t& first, int64_t& count, uint8_t& fileSystem) const;

    // ---- for the finders ---------------------------------------------------
    // count sectors from sector into buffer (count x bytes per sector):
    // sectors past the device end read as zeros; sectors of the buffered
    // tracks come from memory; the rest from the device, a failure asked
    // about (Abort, Retry, Ignore, Ignore All) or, while read errors are
    // ignored, collected into a bad-sector run. Result flags.
    uint8_t ReadSectors(int64_t sector, uint32_t count, uint8_t* buffer);
    // change 0 new, 1 update, 255 silent. Announces through the Events sink.
    void AddFoundPartition(uint32_t reference, uint8_t change, int64_t first, int64_t count, uint8_t fileSystem,
                           const CKString& label, uint8_t quality);
    int64_t GetCurrentSector() const { return m_params.currentSector; }
    // Whether ReadSectors serves these sectors from the buffered tracks.
    bool IsBuffered(int64_t sector, uint32_t count) const
    {
        auto in = [&](int64_t start) {
            return start >= 0 && sector >= start && sector + count <= start + static_cast<int64_t>(m_trackSectors);
        };
        return in(m_trackA.start) || in(m_trackB.start);
    }
    // count sectors for a finder's own read-ahead, which asks nothing:
    // from what the scan has read ahead when it holds them all, else
    // straight from the device. True when all were read.
    bool ReadQuietly(int64_t sector, uint8_t count, uint8_t* buffer);
    // Mode 2: the scan goes on after this sector.
    void SetCurrentSector(int64_t sector) { m_params.currentSector = sector; }
    uint8_t GetMode() const { return m_params.mode; }
    uint32_t GetBytesPerSector() const { return m_params.bytesPerSector; }
    int64_t GetTotalSectors() const { return m_params.totalSectors; }
    uint8_t GetFileSystemMask() const { return m_params.fileSystemMask; }
    // The signature finder and its found files.
    CScanFile& GetFileFinder() { return *m_file; }
    CScanMFT* GetMftFinder() const { return m_mft.get(); }

private:
    struct sArea {
        int64_t start;
        int64_t end;
    };

    bool WriteSession(CKFile& file);
    bool ReadSession(CKFile& file, uint64_t size);
    static bool WriteSessionJob(CKFile& file, void* scanner);
    uint8_t RunLoop();
    // A buffered track: in place in the read-ahead ring, or in its own
    // buffer.
    struct sTrack {
        int64_t start = -1;
        const uint8_t* data = nullptr;
        std::vector<uint8_t> own;
    };

    // Loads the track holding current into track A (from B when it was
    // read ahead) and reads the next one into B.
    uint8_t LoadTrack(int64_t current);
    // One track: in place from the read-ahead when it has it (keeping the
    // ring's blocks from keepFrom on), else as DeviceRead into its own
    // buffer.
    uint8_t ReadTrack(int64_t sector, sTrack& track, int64_t keepFrom);
    // Moves tracks held in the ring into their own buffers.
    void DetachTracks();
    // A scan of a plain device reads ahead on threads of its own.
    void StartReadAhead();
    uint8_t HandSector(int64_t current, uint32_t index, const uint8_t* sector);
    // Modes 1 and 2: the first sector at or after sector that HandSector
    // looks at, or the next track start, whichever comes first.
    int64_t NextLookedAt(int64_t sector) const;
    bool ReportProgress(uint64_t total, uint64_t done);
    // Reads each watched attribute whose period has passed and hands its
    // raw value to Events::OnSmartValue.
    void PollSmartWatch();
    // Reads straight from the device, asking about failures; a failed
    // transfer of several sectors is read again sector by sector, so that
    // one bad sector costs only itself.
    uint8_t DeviceRead(int64_t sector, uint32_t count, uint8_t* buffer);
    uint8_t DeviceReadOne(int64_t sector, uint32_t count, uint8_t* buffer);
    void ReportBadRun();
    std::vector<sArea> FreeAreas() const;
    // At the end of a full scan: NTFS candidates that are no volume of
    // their own (CScanMFT::IsPhantom) leave the found list.
    void DropPhantoms();

    CKDevice* m_device;
    sScanParameters m_params;
    uint32_t m_trackSectors;
    // Sectors in 1 MiB, where the boot-sector modes look besides track
    // starts.
    uint32_t m_alignSectors;
    sTrack m_trackA;
    sTrack m_trackB;
    std::vector<uint32_t> m_found;
    // References of m_found that AddPartition placed: no scan found them,
    // so they carry no found number.
    std::vector<uint32_t> m_placed;
    int64_t m_badFirst = 0;
    int64_t m_badCount = 0;
    // Watched S.M.A.R.T. attributes, their periods in seconds and when each
    // was last read (0: not yet).
    std::vector<uint8_t> m_watchIds;
    std::vector<uint32_t> m_watchPeriods;
    std::vector<uint32_t> m_watchRead;
    CKString m_progressTemplate;
    CKString m_progressText;
    uint32_t m_progressTextSecond = 0;
    bool m_progressTextValid = false;
    std::unique_ptr<CScanFAT> m_fat;
    std::unique_ptr<CScanFast> m_fast;
    std::unique_ptr<CScanFile> m_file;
    std::unique_ptr<CScanMFT> m_mft;
    // Lives while RunLoop runs; reads ahead up to m_readAheadLimit. Tracks
    // held in its ring are moved into their own buffers before it goes.
    std::unique_ptr<ScanReadAhead> m_readAhead;
    int64_t m_readAheadLimit = 0;
};
