#pragma once
// CScanMFT: the NTFS finder of the full scan. It places lost NTFS volumes
// from their boot sectors (primary or copy) and from the system records of
// their $MFT and $MFTMirr ($MFT, $MFTMirr, $LogFile, $Volume, ".", $Bitmap,
// $Boot), under every cluster size the records leave open. Hypotheses that
// agree gather in one candidate whose flags say what was seen; every file
// record met is kept in a short form for the volume rebuilt from them.
// Every number read from the disk is hostile: a position that does not fit
// the device places nothing.
#include "kernel/base/CKString.h"
#include "kernel/devices/BootSectorInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

class CKDevice;
class CKFile;
class ScanSessionReader;
class CKDrive;
class CKPartition;
class CKScanner;

// One file record met on the disk.
struct sVirtualMFTRec {
    int64_t sector = 0;          // where the record starts
    int32_t number = -1;         // from its header, -1 unknown
    uint16_t sequence = 0;
    uint16_t recordSectors = 0;
    uint32_t flags = 0;          // MftRecFlag bits
    uint16_t checkFlags = 0;     // the record check's flags and the finder's own
    uint64_t parent = 0;         // reference of the first $FILE_NAME's parent
    int64_t firstDataCluster = -1;
    uint8_t clusterExponent = 0; // log2 of the cluster size in bytes, 0 unknown
    char shortName[9] = {};      // names of up to 8 characters in the root
    uint64_t dataSize = 0;
    uint16_t checkResult = 0;    // attribute type mask of the check, 0 unusable
    bool headerNumbered = false; // the header stores the record number
};

namespace MftRecFlag {
constexpr uint32_t Folder = 0x10;
constexpr uint32_t Compressed = 0x800;
constexpr uint32_t Resident = 0x400000;
constexpr uint32_t NotInUse = 0x800000;
} // namespace MftRecFlag

// Candidate flags.
namespace MftFlag {
constexpr uint16_t Primary = 0x1;
constexpr uint16_t Copy = 0x2;
constexpr uint16_t Mft0 = 0x4;
constexpr uint16_t Mft1 = 0x8;
constexpr uint16_t Mft3 = 0x10;
constexpr uint16_t Root = 0x20;
constexpr uint16_t Bitmap = 0x40;
constexpr uint16_t Boot = 0x80;
constexpr uint16_t Mirr0 = 0x100;
constexpr uint16_t Mirr1 = 0x200;
constexpr uint16_t Mirr2 = 0x400;
constexpr uint16_t Mirr3 = 0x800;
constexpr uint16_t Records = 0xFFC;
} // namespace MftFlag

// One lost volume being assembled.
struct sVirtualPartition {
    int64_t segment = 0;
    int64_t relativeStart = 0;
    int64_t bootPosition = -1;
    int64_t mftRecordSector = -1;
    int64_t mirrorRecordSector = -1;
    uint8_t clusterShift = 0; // log2 of sectors per cluster
    uint16_t flags = 0;
    uint8_t quality = 0;      // 0 before the first announcement
    sBootSectorInfo values{};

    int64_t Start() const { return segment + relativeStart; }
};

// Quality 1-8 from candidate flags.
uint8_t GetCandidateQuality(uint16_t flags);

class CScanMFT {
public:
    CScanMFT(CKDevice* device, CKScanner* scanner);
    ~CScanMFT();
    CScanMFT(const CScanMFT&) = delete;
    CScanMFT& operator=(const CScanMFT&) = delete;

    // The sector at current of the scanned stream; result flags (stop when
    // memory ran out).
    uint8_t CheckSector(const uint8_t* sector, int64_t current);
    // A partition placed by hand, with the flags of its ten probes; its
    // candidate number or -1.
    int32_t AddPartition(int64_t first, const sBootSectorInfo& values, uint16_t statusFlags);
    uint32_t GetPartitionFlags(uint32_t i, uint8_t& quality) const;
    CKDrive* GetDrive(uint32_t i);
    bool MatchesExistingDrive(uint32_t i);
    void Reset();
    // Saved scans (CScanMFTState.cpp). A load resets first and refuses a
    // section that does not fit this device (what was read so far kept).
    bool SaveState(CKFile& file);
    bool LoadState(ScanSessionReader& in);

    // Whether candidate i is no volume of its own: placed from the copy of
    // a found volume's first $MFT records in its $MFTMirr (the mirror lies
    // where that volume says and holds the same records 0-3); lying inside
    // a better candidate placed from the same records (another cluster
    // size or $MFT position guessed for them); or placed from a boot sector
    // alone that a better candidate has as its primary or copy. Such a
    // candidate is never announced; restoring it would write inside a real
    // volume.
    bool IsPhantom(uint32_t i) const;

    // At the end of a full scan: the candidates held back while one as
    // good might still have shown them to be none, and that are not, are
    // announced.
    void AnnounceWaiting();

    uint32_t GetCandidateCount() const { return static_cast<uint32_t>(m_candidates.size()); }
    const sVirtualPartition* GetCandidate(uint32_t i) const;
    // The candidate's size as announced: its total, else up to the scan's
    // end, else up to the device's end.
    int64_t GetCandidateSize(const sVirtualPartition& c) const;

    // The kept records, sorted by sector (read-only view for the volume
    // rebuilt from them).
    uint32_t GetRecordCount() const { return static_cast<uint32_t>(m_records.size()); }
    const sVirtualMFTRec& GetRecord(uint32_t i) const { return m_records[i]; }
    uint32_t FindRecordAtOrAfter(int64_t sector) const;
    uint32_t GetFileRecords() const { return m_fileRecords; }
    CKScanner* GetScanner() const { return m_scanner; }
    uint32_t GetFolderRecords() const { return m_folderRecords; }

private:
    struct sRun {
        int64_t c = -1; // MFT cluster from record 0 of the run
        int64_t m = -1; // mirror cluster from record 1 of the run
        int64_t record0 = -1;
    };

    uint8_t FinishRecord();
    void ParseRecord();
    void MatchSystemRecord(uint32_t index);
    void PlaceSystemRecord(uint8_t exponent, const sVirtualMFTRec& rec);
    void PlaceWithClusters(uint32_t m, const sVirtualMFTRec& rec, int64_t c, int64_t mirror, int64_t mirror0,
                           int64_t mft0);
    void PlaceMft(uint32_t m, const sVirtualMFTRec& rec, int64_t c);
    bool MarkCandidate(int64_t start, uint32_t m, uint16_t recordSectors, int64_t c, int64_t mirror, uint16_t flag,
                       int64_t record0);
    void PlaceBitmap(uint32_t m, const sVirtualMFTRec& rec, int64_t start, int64_t c, int64_t mirror);
    int64_t GuessMftCluster(int64_t mirror, uint32_t m) const;
    void AddBootSector(int64_t at);
    sVirtualPartition NewCandidate(int64_t start, uint32_t m, uint16_t recordSectors, int64_t c, int64_t mirror,
                                   uint16_t flags) const;
    int32_t Append(const sVirtualPartition& c);
    void UpdateCandidate(uint32_t i, bool force);
    // The kept record at exactly sector with this record size, or null.
    const sVirtualMFTRec* RecordAt(int64_t sector, uint16_t recordSectors) const;
    // start = base - (cluster << m) when every step fits the device; -1 else.
    int64_t StartFrom(int64_t base, int64_t cluster, uint32_t m) const;
    // Candidate i is placed from a boot sector alone (no records) that a
    // better candidate (asGood: or one as good) has as its own primary or
    // copy.
    bool ReadOtherWay(uint32_t i, bool asGood) const;
    // Where a candidate has its $MFT and its $MFTMirr: the records it was
    // placed from, else its clusters; -1 unknown.
    int64_t MftSector(const sVirtualPartition& c) const;
    int64_t MirrorSector(const sVirtualPartition& c) const;
    int64_t RecordSector(const sVirtualPartition& c, int64_t recordSector, int64_t cluster) const;
    // The first four records at mft and at mirror read alike.
    bool SameFirstRecords(int64_t mft, int64_t mirror, uint16_t recordSectors) const;
    int64_t DeviceTotal() const;
    uint16_t ProbeRecords(const sVirtualPartition& c);
    CKString ReadVolumeLabel(const uint8_t* record, uint32_t size) const;

    CKDevice* m_device;
    CKScanner* m_scanner;
    std::vector<sVirtualPartition> m_candidates;
    std::vector<CKDrive*> m_drives;          // the drive handed out per candidate, null until made
    std::vector<uint16_t> m_driveFlags;      // candidate flags the drive was made with
    std::vector<std::unique_ptr<CKPartition>> m_partitions; // every one made, kept until Reset
    std::vector<sVirtualMFTRec> m_records;
    uint16_t m_bytesPerSector = 512;
    uint8_t m_sectorShift = 9;
    uint16_t m_sectorsPerTrack = 63;
    uint16_t m_heads = 255;
    uint8_t m_media = 0;
    std::vector<uint8_t> m_buffer; // 4096 bytes: the record being collected
    uint32_t m_collected = 0;
    uint32_t m_allocated = 0;
    int64_t m_lastSector = -1;
    uint32_t m_fileRecords = 0;
    uint32_t m_folderRecords = 0;
    sVirtualMFTRec m_building;
};
