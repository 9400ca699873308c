/*
 * Rebuilds NTFS volumes from the boot sectors and file records met while a device is scanned.
 * CheckSector gathers the sectors of a record, FinishRecord parses and stores it, and
 * MatchSystemRecord works out from records 0 to 7 where a volume would start. Those placements and
 * AddBootSector create candidates or add evidence flags to them, and UpdateCandidate rates and
 * announces them; AnnounceWaiting, meant for the end of the scan, shows those held back till then.
 * m_candidates, m_drives and m_driveFlags share one index. Sectors have to arrive in ascending
 * order, because stored records are found by binary search.
 */
#include "kernel/scan/partitions/CScanMFT.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/PowerOfTwo.h"
#include "kernel/devices/BootSectorLayout.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/fs/ntfs/NtfsAttributeWalk.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/NtfsRuns.h"
#include "kernel/scan/partitions/CKFoundPartition.h"
#include "kernel/scan/partitions/CScanDriveNTFS.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/partitions/FoundMarks.h"
#include "kernel/scan/scanner/ScanArithmetic.h"
#include "kernel/volumes/CKDrive.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Bounds both the sector size and the record size that can be handled, since one record is
// assembled in a single buffer of this size.
constexpr uint32_t kBufferBytes = 4096;
// An NTFS file reference keeps the record number in the low 48 bits and the sequence number in the
// high 16: record 5, the root folder, with sequence 5.
constexpr uint64_t kRootReference = 0x0005000000000005ull;
// Distances in sectors from the volume's start to the $MFT, tried when no run list tells it.
// Shifted right by m they become clusters: 0x600000 >> 3 is 786432. The ascending order matters,
// as the guessing loops take the first entry that reaches a third of the volume.
constexpr int64_t kTypical[3] = {0x20000, 0x200000, 0x600000};
// Clusters between the $MFTMirr and the $Bitmap's data by cluster shift, for
// records that store their own number and for older ones.
constexpr int64_t kBitmapGap[8] = {96, 49, 25, 13, 8, 6, 5, 4};
// Indexed, like the table before it, by m, the shift from sectors to clusters. PlaceSystemRecord
// lets only 0 to 7 through, which keeps the index inside the eight entries.
constexpr int64_t kBitmapGapOld[8] = {8279, 4140, 2070, 1035, 519, 261, 132, 67};
// The index is the record number. Record 4 has no name here, so it can be matched by its stored
// number only, and ProbeRecords does not look for it.
const char* const kSystemNames[8] = {"$MFT", "$MFTMirr", "$LogFile", "$Volume", nullptr, ".", "$Bitmap", "$Boot"};

// Zero counts as unknown just like -1: cluster 0 of an NTFS volume holds the boot sector, so
// neither the $MFT nor its mirror can start there.
bool Known(int64_t v) { return v > 0; }

// Cluster size in bytes from a non-resident attribute header of len bytes,
// or 0.
uint32_t ClusterSizeFromAttribute(const uint8_t* a, uint32_t len)
{
    // The length is tested first because the fields read below lie in the longer header of
    // non-resident attributes.
    if (len < ntfs::kAttrNonResidentHeader || a[ntfs::kAttrNonResident] == 0)
        return 0;
    const uint64_t first = le::Load64(a + ntfs::kAttrFirstVcn);
    const int64_t last = static_cast<int64_t>(le::Load64(a + ntfs::kAttrLastVcn));
    const uint64_t allocated = le::Load64(a + ntfs::kAttrAllocatedSize);
    // An attribute piece that does not begin at VCN 0 does not describe the whole allocation.
    // INT64_MAX is refused because last + 1 would overflow.
    if (allocated == 0 || first != 0 || last < 0 || last == INT64_MAX)
        return 0;
    // The allocated size covers clusters 0 to last. With 262144 bytes and a last VCN of 63 this
    // gives 262144 / 64 = 4096; a division with a remainder fails the product test that follows.
    const uint64_t size = allocated / static_cast<uint64_t>(last + 1);
    if (size < 512 || size > 65536 || (size & (size - 1)) != 0 || size * static_cast<uint64_t>(last + 1) != allocated)
        return 0;
    return static_cast<uint32_t>(size);
}

} // namespace

// Weighs four pieces of evidence: the two lowest bits, the six $MFT record bits (0xFC) and the
// four mirror record bits (0xF00). A group with some of its bits is partial. For 0x007 two are
// full and one partial, which gives 5. The result is 1 even for no flags, so a stored quality of 0
// can stand for a candidate not yet announced.
uint8_t GetCandidateQuality(uint16_t flags)
{
    int full = 0, partial = 0;
    full += (flags & 0x1) ? 1 : 0;
    full += (flags & 0x2) ? 1 : 0;
    const uint16_t mft = flags & 0xFC, mirror = flags & 0xF00;
    full += mft == 0xFC ? 1 : 0;
    full += mirror == 0xF00 ? 1 : 0;
    partial += (mft != 0 && mft != 0xFC) ? 1 : 0;
    partial += (mirror != 0 && mirror != 0xF00) ? 1 : 0;
    // The tests run from the strongest down, and a step with full evidence stands above the step
    // that needs partial evidence to reach the same count.
    if (full >= 4)
        return 8;
    if (full + partial >= 4)
        return 7;
    if (full >= 3)
        return 6;
    if (full + partial >= 3)
        return 5;
    if (full >= 2)
        return 4;
    if (full + partial >= 2)
        return 3;
    return full >= 1 ? 2 : 1;
}

CScanMFT::CScanMFT(CKDevice* device, CKScanner* scanner) : m_device(device), m_scanner(scanner)
{
    if (device) {
        const uint32_t bytes = device->GetBytesPerSector();
        // The sector must fit the record buffer, and the conversions by m_sectorShift need a power
        // of two. Any other size leaves m_bytesPerSector at its initial value.
        if (bytes >= 512 && bytes <= kBufferBytes && (bytes & (bytes - 1)) == 0)
            m_bytesPerSector = static_cast<uint16_t>(bytes);
        m_sectorShift = static_cast<uint8_t>(GetHighestSetBit(m_bytesPerSector));
        // At least 1, as GuessMftCluster rounds volume sizes up to whole tracks and divides by
        // this.
        m_sectorsPerTrack = static_cast<uint16_t>(std::max<uint32_t>(device->GetSectorsPerTrack(), 1));
        m_heads = static_cast<uint16_t>(device->GetHeads());
    }
    m_buffer.assign(kBufferBytes, 0);
}

CScanMFT::~CScanMFT() { Reset(); }

// Ends the life of the drives handed out by GetDrive and of the pointers from GetCandidate, so
// callers must have dropped them before.
void CScanMFT::Reset()
{
    m_collected = 0;
    m_allocated = 0;
    // With -1 here, sector 0 counts as the direct successor in CheckSector.
    m_lastSector = -1;
    m_fileRecords = m_folderRecords = 0;
    m_building = sVirtualMFTRec();
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    // These pointers are borrowed from the volumes that the partitions own, so they are dropped
    // before their owners go.
    m_drives.clear();
    m_driveFlags.clear();
    // Partitions own their volumes; newest first.
    while (!m_partitions.empty())
        m_partitions.pop_back();
    m_candidates.clear();
    m_records.clear();
    // Clearing alone would keep the capacity, which can be large after a scan that stored many
    // records.
    m_records.shrink_to_fit();
}

// Without a device the total is 0, and StartFrom then refuses every place.
int64_t CScanMFT::DeviceTotal() const { return m_device ? m_device->GetTotalSectors() : 0; }

// The pointer leads into a growing vector: the next candidate appended may move it. Null for an
// index out of range.
const sVirtualPartition* CScanMFT::GetCandidate(uint32_t i) const
{
    return i < m_candidates.size() ? &m_candidates[i] : nullptr;
}

// Uses the known total, else what lies between the start and the end of the scanned range, else
// what lies up to the end of the device. The last two are upper estimates, not sizes read from the
// volume.
int64_t CScanMFT::GetCandidateSize(const sVirtualPartition& c) const
{
    if (c.values.totalSectors > 0)
        return c.values.totalSectors;
    int64_t size = 0;
    if (m_scanner) {
        const sScanParameters& p = m_scanner->GetParameters();
        size = p.firstSector + p.sectorCount - c.Start();
    }
    return size > 0 ? size : DeviceTotal() - c.Start();
}

// The binary search relies on m_records being sorted by sector, which holds because FinishRecord
// appends in scan order. The result equals the number of records when none lies that far.
uint32_t CScanMFT::FindRecordAtOrAfter(int64_t sector) const
{
    const auto it = std::lower_bound(m_records.begin(), m_records.end(), sector,
                                     [](const sVirtualMFTRec& r, int64_t s) { return r.sector < s; });
    return static_cast<uint32_t>(it - m_records.begin());
}

// Looks for a record that begins exactly at the sector and has the same size; a neighbour of
// another size belongs to a different $MFT run.
const sVirtualMFTRec* CScanMFT::RecordAt(int64_t sector, uint16_t recordSectors) const
{
    if (sector < 0)
        return nullptr;
    const uint32_t i = FindRecordAtOrAfter(sector);
    if (i >= m_records.size() || m_records[i].sector != sector || m_records[i].recordSectors != recordSectors)
        return nullptr;
    return &m_records[i];
}

// Steps back from the first record of a run to the volume's start: base 6293504 with cluster
// 786432 and m = 3 gives 6293504 - 6291456 = 2048. The cluster is held against the device size
// before it is shifted, so the shift cannot overflow. -1 means no possible start.
int64_t CScanMFT::StartFrom(int64_t base, int64_t cluster, uint32_t m) const
{
    const int64_t total = DeviceTotal();
    if (base < 0 || cluster < 0 || m > 16 || cluster > (total >> m))
        return -1;
    const int64_t start = base - (cluster << m);
    return start >= 0 && start < total ? start : -1;
}

// ---- the sector stream ---------------------------------------------------------

uint8_t CScanMFT::CheckSector(const uint8_t* sector, int64_t current)
{
    const uint32_t bytes = m_bytesPerSector;
    if (bytes == 0)
        return 1;
    // A record's sectors lie one after another, so a jump in the scan position makes the part
    // gathered so far useless.
    if (current != m_lastSector + 1) {
        m_collected = 0;
        m_building = sVirtualMFTRec();
    }
    m_lastSector = current;
    uint8_t result = 0;

    if (m_collected > 0) {
        // For a 1024-byte record on 512-byte sectors the header sector was stored when the record
        // began; this one brings m_collected to 1024 and the record is finished below. The sector
        // is still examined afterwards, as it may begin something itself.
        if (m_collected < m_allocated && m_collected + bytes <= kBufferBytes) {
            std::memcpy(m_buffer.data() + m_collected, sector, bytes);
            m_collected += bytes;
        }
        if (m_collected >= m_allocated)
            result |= FinishRecord();
    }

    using bootsec::sBootSector;
    using bootsec::sNtfsExtension;
    // A boot sector needs the NTFS name, the end mark and different clusters for $MFT and mirror.
    // The total is compared as signed, so a value with its top bit set fails as well.
    const uint8_t* extension = sector + offsetof(sBootSector, extension);
    if (std::memcmp(sector + offsetof(bootsec::sBiosParameterBlock, oemName), "NTFS    ", 8) == 0 &&
        le::Load16(sector + offsetof(sBootSector, mark)) == 0xAA55 &&
        static_cast<int64_t>(le::Load64(extension + offsetof(sNtfsExtension, totalSectors))) > 2048 &&
        le::Load64(extension + offsetof(sNtfsExtension, mftCluster)) !=
            le::Load64(extension + offsetof(sNtfsExtension, mirrorCluster))) {
        // A boot sector in the middle of a record means the record was cut off. It is parsed with
        // what has arrived; the rest of the buffer is zero.
        if (m_collected > 0)
            result |= FinishRecord();
        AddBootSector(current);
        return result;
    }

    // NTFS writes BAAD over the FILE mark of a record whose sectors did not belong together; such
    // a record may still tell the volume's layout.
    const bool file = std::memcmp(sector, "FILE", 4) == 0 || std::memcmp(sector, "BAAD", 4) == 0;
    const uint16_t firstAttribute = le::Load16(sector + ntfs::kRecFirstAttribute);
    uint32_t allocated = le::Load32(sector + ntfs::kRecAllocated);
    // The first attribute must begin inside the first 512 bytes on an 8-byte boundary. A base
    // reference other than 0 marks an extension record, which describes no file by itself.
    if (file && firstAttribute % 8 == 0 && firstAttribute > ntfs::kRecOldUsaOffset && firstAttribute < 510 &&
        allocated >= 512 && allocated <= kBufferBytes && le::Load64(sector + ntfs::kRecBaseReference) == 0) {
        // The buffer and m_building serve one record at a time, so an unfinished one is closed
        // before the new header overwrites it.
        if (m_collected > 0)
            result |= FinishRecord();
        // Zeros behind the first sector keep remains of the previous record out of one that is cut
        // short.
        std::memset(m_buffer.data(), 0, kBufferBytes);
        std::memcpy(m_buffer.data(), sector, bytes);
        m_building = sVirtualMFTRec();
        // When the size is adjusted, the new one also goes into the buffered header, so that the
        // parse sees the same size as m_allocated. The flag remembers that the header was not as
        // found.
        if (NormalizePowerOfTwo(allocated, 10, 12, 10, false)) {
            m_building.checkFlags |= ntfs::kCheckAllocated;
            le::Store32(m_buffer.data() + ntfs::kRecAllocated, allocated);
        }
        const uint32_t inUse = le::Load32(sector + ntfs::kRecBytesInUse);
        // An impossible length in use is replaced by the whole record, which lets the attributes
        // still be walked, and the flag keeps note of it.
        if (inUse < ntfs::kRecHeaderBytes || inUse > allocated || inUse % 8 != 0) {
            m_building.checkFlags |= ntfs::kCheckBytesInUse;
            le::Store32(m_buffer.data() + ntfs::kRecBytesInUse, allocated);
        }
        m_building.sector = current;
        m_building.sequence = le::Load16(sector + ntfs::kRecSequence);
        // At least one sector: a 1024-byte record on 4096-byte sectors would otherwise give 1024
        // >> 12 = 0.
        m_building.recordSectors = static_cast<uint16_t>(std::max<uint32_t>(allocated >> m_sectorShift, 1));
        m_allocated = allocated;
        m_collected = bytes;
        // A sector as large as the record completes it at once, with no further sector to wait
        // for.
        if (m_collected >= m_allocated)
            result |= FinishRecord();
        return result;
    }

    // An index block also ends a record in progress, but only if its header is consistent. The
    // update sequence has one entry per 512 bytes and one extra: a count of 9 means 8 * 512 = 4096
    // bytes, which must equal the header's offset plus the allocated size stored there.
    if (std::memcmp(sector, "INDX", 4) == 0) {
        const uint16_t usaOffset = le::Load16(sector + ntfs::kRecUsaOffset);
        const uint16_t usaCount = le::Load16(sector + ntfs::kRecUsaCount);
        if (usaOffset > ntfs::kIndxHeader && usaOffset < 512 && usaCount >= 3 && usaCount <= 18 &&
            ntfs::kIndxHeader + uint64_t(le::Load32(sector + ntfs::kIndxHeader + ntfs::kIdxAllocated)) ==
                (usaCount - 1u) * 512ull &&
            m_collected > 0)
            result |= FinishRecord();
    }
    return result;
}

// Closes the record in progress, whole or cut short, and leaves the collector empty for the next
// one. A record whose check result is 0 is dropped without a trace.
uint8_t CScanMFT::FinishRecord()
{
    ParseRecord();
    uint8_t result = 0;
    if (m_building.checkResult != 0) {
        try {
            m_records.push_back(m_building);
        } catch (const std::bad_alloc&) {
            // Running out of memory for the record list ends the scan instead of going on with
            // gaps in the list.
            result = ScanResult::Stop;
        }
        if (!result) {
            if (m_building.flags & MftRecFlag::Folder)
                ++m_folderRecords;
            else
                ++m_fileRecords;
            // Called after the record is stored, because the matching works by index and looks
            // back at the records before it.
            MatchSystemRecord(static_cast<uint32_t>(m_records.size() - 1));
        }
    }
    m_building = sVirtualMFTRec();
    m_collected = 0;
    return result;
}

void CScanMFT::ParseRecord()
{
    sVirtualMFTRec& r = m_building;
    uint8_t* rec = m_buffer.data();
    const uint32_t size = m_allocated;
    uint16_t flags = 0;
    const uint16_t mask = ntfs::CheckFileRecord(rec, size, false, flags);
    r.checkResult = mask;
    r.checkFlags |= flags;
    // A mask of 0 means the check did not accept the record; FinishRecord then does not store it.
    if (mask == 0) {
        r.checkFlags |= 0x2;
        return;
    }
    // The record is still kept and counted, but neither number nor name is read from it.
    if (flags & ntfs::kCheckNoAttribute)
        return;
    // Only a header whose update sequence starts behind it holds the record
    // number.
    const uint16_t usaOffset = le::Load16(rec + ntfs::kRecUsaOffset);
    const uint32_t number = le::Load32(rec + ntfs::kRecNumber);
    // Numbers from 0x7FFFFFFF on are turned into -1, the value for an unknown number, which makes
    // MatchSystemRecord go by the name instead.
    r.number = usaOffset >= ntfs::kRecHeaderBytes && number < 0x7FFFFFFF ? static_cast<int32_t>(number) : -1;
    r.headerNumbered = usaOffset >= ntfs::kRecHeaderBytes;
    const uint16_t recordFlags = le::Load16(rec + ntfs::kRecFlags);
    // Four kinds of hints vote for a folder: the header's directory flag, the folder flag of a
    // file name, an $I30 index root and an $I30 index allocation. Two votes are needed, so one
    // damaged field does not turn a file into a folder.
    int votes = 0;
    if (!(recordFlags & ntfs::kRecInUse)) {
        r.checkFlags |= ntfs::kCheckNotInUse;
        r.flags |= MftRecFlag::NotInUse;
    }
    if (recordFlags & ntfs::kRecDirectory)
        ++votes;
    uint32_t clusterSize = 0;
    bool attributeList = false, firstName = true;
    if (mask & 0x386) {
        ntfs::AttributeWalk walk(rec, size);
        while (walk.Next()) {
            const uint8_t* a = walk.Attribute();
            const uint32_t type = walk.Type();
            const uint32_t len = walk.Length();
            const bool resident = a[ntfs::kAttrNonResident] == 0;
            const uint8_t nameLength = a[ntfs::kAttrNameLength];
            const uint16_t nameOffset = le::Load16(a + ntfs::kAttrNameOffset);
            const bool named = nameLength != 0;
            // A resident value must lie inside its attribute.
            uint32_t valueOffset = 0, valueLength = 0;
            bool valueOk = false;
            if (resident) {
                valueLength = le::Load32(a + ntfs::kAttrValueLength);
                valueOffset = le::Load16(a + ntfs::kAttrValueOffset);
                // Compared by subtraction, since offset plus length could wrap around in 32 bits.
                valueOk = valueOffset <= len && valueLength <= len - valueOffset;
            }
            const bool nonResidentOk = !resident && len >= ntfs::kAttrNonResidentHeader;
            bool i30 = false;
            // The name $I30 takes four UTF-16 units, so 8 bytes must be left in the attribute
            // before they are compared.
            if (nameLength == 4 && nameOffset <= len && 8u <= len - nameOffset) {
                static const char16_t kI30[4] = {u'$', u'I', u'3', u'0'};
                i30 = true;
                for (uint32_t k = 0; k < 4; ++k)
                    if (le::Load16(a + nameOffset + 2 * k) != kI30[k])
                        i30 = false;
            }
            switch (type) {
            case ntfs::kAttributeList:
                // With an attribute list, the data and index attributes may be spread over several
                // records, so their headers are no longer used for the cluster size. NTFS sorts
                // attributes by type, which puts the list before the names and the data.
                attributeList = true;
                if (nonResidentOk && clusterSize == 0)
                    clusterSize = ClusterSizeFromAttribute(a, len);
                break;
            case ntfs::kFileName:
                if (resident && !named && valueOk && valueOffset == ntfs::kAttrResidentHeader &&
                    valueLength >= ntfs::kFnName) {
                    const uint8_t* v = a + valueOffset;
                    if (le::Load32(v + ntfs::kFnFlags) & ntfs::kFileAttrFolderIndex)
                        ++votes;
                    // The first name supplies the parent and the short name; further names only
                    // add folder votes.
                    if (firstName) {
                        firstName = false;
                        r.parent = le::Load64(v + ntfs::kFnParent);
                        const uint8_t chars = v[ntfs::kFnNameLength], space = v[ntfs::kFnNamespace];
                        // Only names directly in the root folder matter for finding system files,
                        // and 8 characters are enough for $MFTMirr and $LogFile. In the namespace
                        // byte, bit 0 marks a Win32 name, so names that are DOS only are left out.
                        if (r.parent == kRootReference && (space == ntfs::kPosix || (space & 1) != 0) && chars >= 1 &&
                            chars <= 8 && ntfs::kFnName + 2u * chars <= valueLength) {
                            bool ascii = true;
                            for (uint32_t k = 0; k < chars && ascii; ++k) {
                                const uint16_t ch = le::Load16(v + ntfs::kFnName + 2 * k);
                                if (ch > 255)
                                    ascii = false;
                                else
                                    r.shortName[k] = static_cast<char>(ch);
                            }
                            // Characters before the one above 255 were already written; wiping
                            // them keeps a half name from matching a system file.
                            if (!ascii)
                                std::memset(r.shortName, 0, sizeof(r.shortName));
                        }
                    }
                }
                break;
            case ntfs::kData:
                if (nonResidentOk) {
                    if (clusterSize == 0 && !attributeList)
                        clusterSize = ClusterSizeFromAttribute(a, len);
                    r.dataSize = le::Load64(a + ntfs::kAttrDataSize);
                    // The compression unit's byte and the reserved one after it.
                    if (le::Load16(a + ntfs::kAttrCompressionUnit) != 0)
                        r.flags |= MftRecFlag::Compressed;
                    const uint16_t runs = le::Load16(a + ntfs::kAttrPairsOffset);
                    // Only the piece of the unnamed stream that begins at VCN 0 tells where the
                    // file starts. For $MFT, $MFTMirr and $Bitmap this cluster later fixes the
                    // volume's start.
                    if (!named && le::Load64(a + ntfs::kAttrFirstVcn) == 0 &&
                        le::Load64(a + ntfs::kAttrAllocatedSize) != 0 && runs < len) {
                        sDataRun run;
                        uint32_t used = 0;
                        ntfs::DecodeDataRun(a + runs, a + len, run, used);
                        // A run with a place needs at least three bytes: the header, a length and
                        // an offset. The offset of the first run counts from cluster 0, so it is
                        // already the absolute cluster.
                        if (used > 2 && !(run.flags & sDataRun::kSparse) && run.start > 0)
                            r.firstDataCluster = run.start;
                    }
                } else if (valueOk) {
                    r.dataSize = valueLength;
                    r.flags |= MftRecFlag::Resident;
                }
                break;
            case ntfs::kIndexRoot:
                if (i30)
                    ++votes;
                break;
            case ntfs::kIndexAllocation:
                if (i30) {
                    ++votes;
                    if (clusterSize == 0 && !attributeList && !resident && len >= ntfs::kAttrHeaderCopy)
                        clusterSize = ClusterSizeFromAttribute(a, len);
                }
                break;
            default:
                break;
            }
        }
    }
    // Stored as an exponent, 12 for 4096 bytes, with 0 for unknown.
    r.clusterExponent = clusterSize ? static_cast<uint8_t>(GetHighestSetBit(clusterSize)) : 0;
    if (votes >= 2)
        r.flags |= MftRecFlag::Folder;
}

// ---- system records --------------------------------------------------------------

void CScanMFT::MatchSystemRecord(uint32_t index)
{
    // Goes on only with a named record whose parent is the root folder or was not read (0); other
    // files say nothing about where the volume starts.
    sVirtualMFTRec& rec = m_records[index];
    if ((rec.parent != 0 && rec.parent != kRootReference) || rec.shortName[0] == 0)
        return;
    int32_t n = rec.number;
    // Without a stored number the name supplies it, so "." becomes 5.
    if (n < 0) {
        for (int32_t k = 0; k < 8; ++k)
            if (kSystemNames[k] && std::strcmp(rec.shortName, kSystemNames[k]) == 0)
                n = k;
        if (n < 0 && rec.checkFlags == 0)
            return;
    }
    if (n < 0 || n > 7)
        return;
    // The number found goes into a copy. The stored record keeps its -1, which is why
    // PlaceSystemRecord also accepts an unnumbered neighbour by its name.
    sVirtualMFTRec placed = rec;
    placed.number = n;
    uint8_t exponent = rec.clusterExponent;
    if (exponent == 0) {
        // Records just before it in the same $MFT run may know it.
        int64_t expect = rec.sector;
        // All records of one $MFT share the cluster size, so it may be borrowed. The walk back
        // expects each record directly before the last, with the same size and a number below n; a
        // gap or a higher number means another run begins. For record 3 at sector 6293510 with 2
        // sectors each, it looks at 6293508, then 6293506.
        for (uint32_t k = index; k-- > 0;) {
            const sVirtualMFTRec& before = m_records[k];
            expect -= rec.recordSectors;
            if (before.sector != expect || before.recordSectors != rec.recordSectors || before.number < 0 ||
                before.number >= n)
                break;
            if (before.clusterExponent != 0) {
                exponent = before.clusterExponent;
                break;
            }
        }
    }
    if (exponent != 0) {
        PlaceSystemRecord(exponent, placed);
        return;
    }
    // With no cluster size to be had, each one from 512 bytes to 64 KiB is tried.
    // PlaceSystemRecord drops those smaller than a sector.
    for (uint8_t e = 9; e <= 16; ++e)
        PlaceSystemRecord(e, placed);
}

int64_t CScanMFT::GuessMftCluster(int64_t mirror, uint32_t m) const
{
    // Leaves room for the shift by m + 1 and for rounding up to a whole track.
    if (mirror <= 0 || mirror > (INT64_MAX >> (m + 2)))
        return -1;
    // The mirror lies in the middle of the volume, so twice its cluster gives the volume's size.
    // The $MFT is then expected near a third of it, at the first typical place that reaches the
    // third, or at the largest one when none does.
    int64_t volume = mirror << (m + 1);
    const int64_t track = m_sectorsPerTrack ? m_sectorsPerTrack : 1;
    volume = (volume + track - 1) / track * track;
    const int64_t third = volume / 3 >> m;
    int64_t guess = kTypical[2] >> m;
    for (int64_t t : kTypical)
        if ((t >> m) >= third) {
            guess = t >> m;
            break;
        }
    // A guess must leave 6144 sectors before the mirror. For mirror 25600, m = 3 and 63 sectors
    // per track, the third is 17067 and the first typical place to reach it is 262144; that lies
    // past the mirror, so 17067 is returned.
    return guess + (6144 >> m) <= mirror ? guess : third;
}

void CScanMFT::PlaceSystemRecord(uint8_t exponent, const sVirtualMFTRec& rec)
{
    // A cluster cannot be smaller than a sector, and a shift above 7 would run past the gap tables
    // and past 128 sectors per cluster.
    if (exponent < m_sectorShift || exponent - m_sectorShift > 7)
        return;
    const uint32_t m = exponent - m_sectorShift;
    const int64_t S = rec.sector;
    const int64_t n = rec.number;
    const int64_t r = rec.recordSectors;
    // Record 0 of an $MFT has no record before it: (n - 1) x r only counts
    // from record 1 on.
    if (S <= n * r || (n >= 1 && S <= (n - 1) * r))
        return;
    // Clusters from record 0 and record 1 of the run this record belongs to.
    int64_t c = -1, mirror = -1;
    // Both the $MFT and its mirror hold records 0 and 1, so whichever run this record belongs to,
    // record 0 names the $MFT's cluster and record 1 the mirror's. For record 3 at 6293510 with 2
    // sectors each, they are expected at 6293504 and 6293506.
    const sVirtualMFTRec* r0 = n == 0 ? &rec : RecordAt(S - n * r, rec.recordSectors);
    if (r0 && (r0->number == 0 || (r0->number < 0 && std::strcmp(r0->shortName, "$MFT") == 0)) &&
        Known(r0->firstDataCluster))
        c = r0->firstDataCluster;
    const sVirtualMFTRec* r1 = n == 1 ? &rec : (n >= 1 ? RecordAt(S - (n - 1) * r, rec.recordSectors) : nullptr);
    if (r1 && (r1->number == 1 || (r1->number < 0 && std::strcmp(r1->shortName, "$MFTMirr") == 0)) &&
        Known(r1->firstDataCluster))
        mirror = r1->firstDataCluster;
    // The sector of record 0 if it was really seen, else -1; MarkCandidate takes it as proof of
    // that record too.
    const int64_t mft0 = r0 && r0 != &rec ? r0->sector : (n == 0 ? S : -1);

    if (n == 0) {
        if (Known(rec.firstDataCluster)) {
            PlaceMft(m, rec, rec.firstDataCluster);
            return;
        }
        // Without its run list, record 0 is placed at several assumed clusters, starting with 16
        // KiB on 512-byte sectors, but never below cluster 2. Each may become a candidate, and
        // later records add evidence to the right one.
        PlaceMft(m, rec, std::max<int64_t>(2, 32 >> m));
        // The distance from the start can be no larger than the sectors before the record, and a
        // larger one than the sectors after it would put the $MFT into the second half of whatever
        // fits on the device.
        const int64_t limit = std::min<int64_t>(S, DeviceTotal() - S) >> m;
        for (int64_t t : kTypical)
            if ((t >> m) <= limit)
                PlaceMft(m, rec, t >> m);
        return;
    }
    if (n == 6 && !(Known(c) && Known(mirror))) {
        // The $Bitmap's own data lies a known gap after the mirror.
        if (!Known(rec.firstDataCluster))
            return;
        // The gap by header generation: records that store their number are
        // the newer ones.
        const int64_t gap = (rec.headerNumbered ? kBitmapGap : kBitmapGapOld)[m];
        // Otherwise the mirror would come out at cluster 0 or below.
        if (rec.firstDataCluster <= gap)
            return;
        // With m = 3 and a record that stores its number the gap is 13, so $Bitmap data at cluster
        // 1310733 puts the mirror at 1310720. As the mirror is the volume's middle, one beyond
        // half the device is refused.
        mirror = rec.firstDataCluster - gap;
        if (mirror > (DeviceTotal() >> (m + 1)))
            return;
        const int64_t t = std::max<int64_t>(2, 32 >> m);
        // A known $MFT cluster is the one hypothesis; without it both the low place and the guess
        // from the mirror are tried.
        const int64_t hypotheses[2] = {Known(c) ? c : t, Known(c) ? -1 : GuessMftCluster(mirror, m)};
        for (int64_t h : hypotheses) {
            if (!Known(h))
                continue;
            const int64_t start = StartFrom(S - 6 * r, h, m);
            if (start >= 0)
                PlaceBitmap(m, rec, start, h, mirror);
        }
        return;
    }
    if (Known(c)) {
        PlaceWithClusters(m, rec, c, mirror, -1, mft0);
        return;
    }
    if (!Known(mirror))
        return;
    // Only the mirror is known, so the $MFT is tried at the low place and at the guess, and just
    // once if the two coincide.
    PlaceWithClusters(m, rec, std::max<int64_t>(2, 32 >> m), mirror, -1, mft0);
    const int64_t guess = GuessMftCluster(mirror, m);
    if (Known(guess) && guess != std::max<int64_t>(2, 32 >> m))
        PlaceWithClusters(m, rec, guess, mirror, -1, mft0);
}

void CScanMFT::PlaceWithClusters(uint32_t m, const sVirtualMFTRec& rec, int64_t c, int64_t mirror, int64_t,
                                 int64_t mft0)
{
    const int64_t S = rec.sector, r = rec.recordSectors;
    const uint16_t rs = rec.recordSectors;
    // The mirror repeats the first four records of the $MFT, so records 1 and 3 are read both
    // ways, each way giving its own start. MarkCandidate accepts a way only if a candidate already
    // stands there. Record 6 is the exception that can create a candidate, through PlaceBitmap.
    switch (rec.number) {
    case 1:
        if (Known(rec.firstDataCluster)) {
            const int64_t own = rec.firstDataCluster;
            // As record 1 of the mirror, and as record 1 of the $MFT.
            MarkCandidate(StartFrom(S - r, own, m), m, rs, c, own, MftFlag::Mirr1, mft0);
            MarkCandidate(StartFrom(S - r, c, m), m, rs, c, own, MftFlag::Mft1, mft0);
        }
        break;
    case 2:
        // Record 2 counts as evidence for the mirror alone; among the $MFT's evidence bits there
        // is none for it.
        if (Known(mirror))
            MarkCandidate(StartFrom(S - 2 * r, mirror, m), m, rs, c, mirror, MftFlag::Mirr2, -1);
        break;
    case 3: {
        const int64_t inMft = StartFrom(S - 3 * r, c, m);
        const bool mftMarked = MarkCandidate(inMft, m, rs, c, mirror, MftFlag::Mft3, -1);
        bool mirrorMarked = false;
        int64_t inMirror = -1;
        if (Known(mirror)) {
            inMirror = StartFrom(S - 3 * r, mirror, m);
            mirrorMarked = MarkCandidate(inMirror, m, rs, c, mirror, MftFlag::Mirr3, -1);
        }
        if (mftMarked || mirrorMarked) {
            // The $Volume record carries the label, so it is read again as a whole. A failed read
            // costs only the label; the marks made above stay.
            std::vector<uint8_t> record(static_cast<size_t>(r) << m_sectorShift);
            if (m_scanner && m_scanner->ReadSectors(S, static_cast<uint32_t>(r), record.data()) == 0) {
                CKString label;
                if (FindNtfsLabel(record.data(), record.size(), label) && !label.IsEmpty()) {
                    for (uint32_t i = 0; i < m_candidates.size(); ++i) {
                        sVirtualPartition& cand = m_candidates[i];
                        const bool primaryMft = mftMarked && cand.Start() == inMft && (cand.flags & MftFlag::Primary);
                        // Reached through the mirror, the label goes only to a candidate whose
                        // $Volume record in the $MFT was seen as well.
                        const bool mirrorCase = mirrorMarked && cand.Start() == inMirror &&
                                                (cand.flags & MftFlag::Mft3) && cand.values.label[0] == 0;
                        if ((primaryMft || mirrorCase) && cand.values.firstCluster == c &&
                            cand.clusterShift == m && cand.values.label[0] == 0) {
                            const size_t units =
                                std::min<size_t>(label.GetLength(), sBootSectorInfo::kLabelUnits - 1);
                            std::memcpy(cand.values.label, label.c_str(), units * sizeof(char16_t));
                            // Forced, because a label alone does not change the quality and would
                            // otherwise not be shown.
                            UpdateCandidate(i, true);
                        }
                    }
                }
            }
        }
        break;
    }
    case 5:
        MarkCandidate(StartFrom(S - 5 * r, c, m), m, rs, c, mirror, MftFlag::Root, -1);
        break;
    case 6:
        if (Known(mirror)) {
            const int64_t start = StartFrom(S - 6 * r, c, m);
            if (start >= 0)
                PlaceBitmap(m, rec, start, c, mirror);
        }
        break;
    case 7:
        MarkCandidate(StartFrom(S - 7 * r, c, m), m, rs, c, mirror, MftFlag::Boot, -1);
        break;
    default:
        break;
    }
}

sVirtualPartition CScanMFT::NewCandidate(int64_t start, uint32_t m, uint16_t recordSectors, int64_t c,
                                         int64_t mirror, uint16_t flags) const
{
    sVirtualPartition p;
    p.segment = 0;
    p.relativeStart = start;
    p.clusterShift = static_cast<uint8_t>(m);
    p.flags = flags;
    sBootSectorInfo& v = p.values;
    v.fileSystem = FsCode::Ntfs;
    v.firstCluster = c;
    v.mirrorCluster = mirror;
    // -1 stands for an unknown total: GetCandidateSize then estimates one, and MarkCandidate may
    // derive one from the mirror. The index size of -1 is replaced by GetDrive.
    v.totalSectors = -1;
    v.bytesPerSector = m_bytesPerSector;
    v.sectorsPerCluster = static_cast<uint8_t>(1u << m);
    v.recordSize = recordSectors;
    v.indexSize = static_cast<uint32_t>(-1);
    v.media = m_media;
    v.sectorsPerTrack = m_sectorsPerTrack;
    v.heads = m_heads;
    return p;
}

// Adds one entry to each of the three lists that share the index. Growth may move the candidates,
// so references taken before the call must not be used after it. Returns -1 when memory runs out.
int32_t CScanMFT::Append(const sVirtualPartition& c)
{
    try {
        m_candidates.push_back(c);
        m_drives.push_back(nullptr);
        m_driveFlags.push_back(0);
    } catch (const std::bad_alloc&) {
        m_candidates.resize(m_drives.size() < m_candidates.size() ? m_drives.size() : m_candidates.size());
        return -1;
    }
    return static_cast<int32_t>(m_candidates.size() - 1);
}

// Record 0 first looks for a candidate of the same geometry that lacks its $MFT record, newest
// first, and creates one only if none is found.
void CScanMFT::PlaceMft(uint32_t m, const sVirtualMFTRec& rec, int64_t c)
{
    const int64_t start = StartFrom(rec.sector, c, m);
    if (start < 0)
        return;
    for (uint32_t i = static_cast<uint32_t>(m_candidates.size()); i-- > 0;) {
        sVirtualPartition& cand = m_candidates[i];
        if (cand.Start() == start && cand.values.firstCluster == c && cand.clusterShift == m &&
            cand.values.recordSize == rec.recordSectors && !Known(cand.mftRecordSector)) {
            cand.mftRecordSector = rec.sector;
            cand.flags |= MftFlag::Mft0;
            UpdateCandidate(i, false);
            return;
        }
    }
    // A new candidate needs room for more than 24 records from here to the end of the device, 48
    // sectors for records of 2. Existing candidates were served before this test.
    if (DeviceTotal() - rec.sector <= 24 * static_cast<int64_t>(rec.recordSectors))
        return;
    sVirtualPartition p = NewCandidate(start, m, rec.recordSectors, c, -1, MftFlag::Mft0);
    p.mftRecordSector = rec.sector;
    const int32_t i = Append(p);
    if (i >= 0)
        UpdateCandidate(static_cast<uint32_t>(i), false);
}

// Adds a piece of evidence to the newest candidate that fits and returns whether there was one; it
// never creates a candidate. One that already has the flag is passed over, so an older one of the
// same geometry can still take it.
bool CScanMFT::MarkCandidate(int64_t start, uint32_t m, uint16_t recordSectors, int64_t c, int64_t mirror,
                             uint16_t flag, int64_t record0)
{
    if (start < 0 || !Known(c) || c > (DeviceTotal() >> m))
        return false;
    for (uint32_t i = static_cast<uint32_t>(m_candidates.size()); i-- > 0;) {
        sVirtualPartition& cand = m_candidates[i];
        sBootSectorInfo& v = cand.values;
        if (cand.Start() != start || v.firstCluster != c || cand.clusterShift != m || v.recordSize != recordSectors ||
            (cand.flags & flag))
            continue;
        // This also skips a candidate with a known mirror when the record's mirror is unknown
        // (-1).
        if (Known(v.mirrorCluster) && v.mirrorCluster != mirror)
            continue;
        // The candidate knows its size but not its mirror: the mirror must then be the middle. For
        // 20971520 sectors and m = 3 that is 20971519 >> 4 = 1310719.
        if (!Known(v.mirrorCluster) && v.totalSectors > 0 && Known(mirror) &&
            mirror != ((v.totalSectors - 1) >> (m + 1)))
            continue;
        // Record 0 was seen directly before record 1, so both are credited to the same place. A
        // candidate with a different sector for record 0 is another volume.
        if (record0 > 0 && flag == MftFlag::Mft1) {
            if (Known(cand.mftRecordSector) && cand.mftRecordSector != record0)
                continue;
            cand.mftRecordSector = record0;
            cand.flags |= MftFlag::Mft0;
        }
        if (record0 > 0 && flag == MftFlag::Mirr1) {
            if (Known(cand.mirrorRecordSector) && cand.mirrorRecordSector != record0)
                continue;
            cand.mirrorRecordSector = record0;
            cand.flags |= MftFlag::Mirr0;
        }
        cand.flags |= flag;
        if (!Known(v.mirrorCluster) && Known(mirror))
            v.mirrorCluster = mirror;
        if (v.totalSectors <= 0 && Known(v.mirrorCluster) && v.mirrorCluster <= (DeviceTotal() >> (m + 1))) {
            // The middle rule turned round: mirror 1310719 with m = 3 gives 20971505, the smallest
            // total with that mirror. It is taken only if the $MFT lies inside it, and cut at the
            // device's end.
            const int64_t total = (v.mirrorCluster << (m + 1)) + 1;
            if (total > (c << m) && total > 2048)
                v.totalSectors = std::min<int64_t>(total, DeviceTotal() - start);
        }
        UpdateCandidate(i, false);
        return true;
    }
    return false;
}

// The $Bitmap record with a known mirror says enough to fix start and size, so unlike the other
// records after 0 it may open a new candidate when no existing one takes the flag.
void CScanMFT::PlaceBitmap(uint32_t m, const sVirtualMFTRec& rec, int64_t start, int64_t c, int64_t mirror)
{
    if (!Known(mirror) || mirror > (DeviceTotal() >> (m + 1)))
        return;
    const int64_t total = (mirror << (m + 1)) + 1;
    if (total > DeviceTotal() - start)
        return;
    if (MarkCandidate(start, m, rec.recordSectors, c, mirror, MftFlag::Bitmap, -1))
        return;
    sVirtualPartition p = NewCandidate(start, m, rec.recordSectors, c, mirror, MftFlag::Bitmap);
    p.values.totalSectors = total;
    const int32_t i = Append(p);
    if (i >= 0)
        UpdateCandidate(static_cast<uint32_t>(i), false);
}

// ---- boot sectors ------------------------------------------------------------------

void CScanMFT::AddBootSector(int64_t at)
{
    // NTFS keeps its copy in the volume's last sector, and the sector itself does not tell which
    // of the two it is. So it is read both ways: as the copy the volume starts at at + 1 - T, as
    // the primary at at. For at = 20973567 and T = 20971520 the first is 2048.
    sBootSectorInfo v{};
    std::vector<uint8_t> sector(m_bytesPerSector);
    if (!m_scanner || m_scanner->ReadSectors(at, 1, sector.data()) != 0)
        return;
    ParseBootSector(sector.data(), sector.size(), v);
    if (v.fileSystem != FsCode::Ntfs || v.bytesPerSector != m_bytesPerSector || v.sectorsPerCluster == 0 ||
        v.totalSectors <= 2048)
        return;
    const int64_t T = v.totalSectors;
    const uint32_t m = GetHighestSetBit(v.sectorsPerCluster);
    const int64_t H = v.hiddenSectors;
    const int64_t total = DeviceTotal();
    auto place = [&](int64_t start, sVirtualPartition& p) {
        // Either way segment and relativeStart add up to start; the split follows the
        // hidden-sector count when the start allows it. Start 1050624 with 2048 hidden sectors
        // gives segment 1048576.
        if (start >= H) {
            p.segment = start - H;
            p.relativeStart = H;
        } else {
            p.segment = 0;
            p.relativeStart = start;
        }
    };
    // Both readings of the sector are kept before either is announced, so
    // that each is weighed against the other.
    int32_t made[2] = {-1, -1};
    auto fresh = [&](int64_t start, uint16_t flags) {
        sVirtualPartition p;
        place(start, p);
        p.values = v;
        p.bootPosition = at;
        p.values.bytesPerSector = m_bytesPerSector;
        p.clusterShift = static_cast<uint8_t>(m);
        p.flags = flags;
        // Slot 0 is the copy reading, slot 1 the primary one; an entry stays -1 if its reading was
        // not possible or could not be stored.
        made[flags == MftFlag::Copy ? 0 : 1] = Append(p);
    };
    auto announce = [&] {
        for (const int32_t i : made)
            if (i >= 0)
                UpdateCandidate(static_cast<uint32_t>(i), false);
    };
    // As the copy at the end of a volume.
    if (T <= at + 1) {
        const int64_t start = at + 1 - T;
        // The primary or the records of this volume were usually met before its last sector, so a
        // candidate with the same start and geometry is completed instead of doubled.
        for (uint32_t i = 0; i < m_candidates.size(); ++i) {
            sVirtualPartition& cand = m_candidates[i];
            sBootSectorInfo& cv = cand.values;
            if (cand.Start() != start || cv.firstCluster != v.firstCluster || cv.bytesPerSector != v.bytesPerSector ||
                cv.sectorsPerCluster != v.sectorsPerCluster || cv.recordSize != v.recordSize)
                continue;
            if (Known(cv.mirrorCluster) && cv.mirrorCluster != v.mirrorCluster)
                continue;
            if (cand.flags & MftFlag::Primary) {
                // Both boot sectors are at hand here, so size and serial have to agree exactly.
                if (cv.totalSectors != T || cv.serial != v.serial)
                    continue;
            } else {
                // A total from the mirror rule is (M << (m + 1)) + 1: compare
                // what both say of the mirror.
                if (cv.totalSectors > 0 && ((cv.totalSectors - 1) >> (m + 1)) != ((T - 1) >> (m + 1)))
                    continue;
                // A candidate built from records holds estimates, which the boot sector's own
                // values replace. A label it already has is kept.
                cv.totalSectors = T;
                const bool hadLabel = cv.label[0] != 0;
                char16_t label[sBootSectorInfo::kLabelUnits];
                std::memcpy(label, cv.label, sizeof(label));
                cv.mirrorCluster = v.mirrorCluster;
                cv.hiddenSectors = v.hiddenSectors;
                cv.indexSize = v.indexSize;
                cv.media = v.media;
                cv.fatCount = v.fatCount;
                cv.heads = v.heads;
                cv.reservedSectors = v.reservedSectors;
                cv.rootEntries = v.rootEntries;
                cv.sectorsPerFat = v.sectorsPerFat;
                cv.sectorsPerTrack = v.sectorsPerTrack;
                cv.serial = v.serial;
                if (!hadLabel)
                    std::memcpy(cv.label, v.label, sizeof(label));
            }
            cand.flags |= MftFlag::Copy;
            // Forced, since total and serial may have changed while the quality stayed the same.
            // The return then keeps this sector from being tried as a primary too.
            UpdateCandidate(i, true);
            return;
        }
        fresh(start, MftFlag::Copy);
    }
    // As the primary.
    if (T - 1 < total - at)
        fresh(at, MftFlag::Primary);
    // Runs after both entries exist, because UpdateCandidate compares a candidate with the others
    // through ReadOtherWay.
    announce();
}

// ---- announcements, drives ---------------------------------------------------------

void CScanMFT::UpdateCandidate(uint32_t i, bool force)
{
    // A quality of 0 means not announced yet, so it is set only once the candidate is really
    // shown. The second argument of AddFoundPartition is 0 for a new entry and 1 for a change.
    sVirtualPartition& c = m_candidates[i];
    const uint8_t quality = GetCandidateQuality(c.flags);
    const bool announced = c.quality != 0;
    // A total or label learnt later is shown too, not only a new quality.
    if (announced && quality == c.quality && !force)
        return;
    // A candidate that is none is never shown; one that a candidate as
    // good as it could still show to be none waits for more evidence, or
    // for the end of the scan (AnnounceWaiting).
    if (!announced && (IsPhantom(i) || ReadOtherWay(i, true)))
        return;
    c.quality = quality;
    if (m_scanner)
        m_scanner->AddFoundPartition(i, announced ? 1 : 0, c.Start(), GetCandidateSize(c), FsCode::Ntfs,
                                     CKString(c.values.label), quality);
}

// ---- candidates that are no volume -----------------------------------------------

int64_t CScanMFT::MftSector(const sVirtualPartition& c) const
{
    return RecordSector(c, c.mftRecordSector, c.values.firstCluster);
}

int64_t CScanMFT::MirrorSector(const sVirtualPartition& c) const
{
    return RecordSector(c, c.mirrorRecordSector, c.values.mirrorCluster);
}

// Prefers the sector where the record was really seen and otherwise computes it from the start and
// the cluster. -1 when the cluster is unknown or the sum cannot be computed.
int64_t CScanMFT::RecordSector(const sVirtualPartition& c, int64_t recordSector, int64_t cluster) const
{
    if (Known(recordSector))
        return recordSector;
    int64_t sector = -1;
    if (!Known(cluster) || !scanmath::ClusterSector(c.Start(), cluster, int64_t(1) << c.clusterShift, sector))
        return -1;
    return sector;
}

// Compares the four records that the mirror repeats, read straight from the device. The FILE mark
// is required so that two empty areas do not count as equal, and the limit of 64 sectors keeps the
// count inside the one-byte argument.
bool CScanMFT::SameFirstRecords(int64_t mft, int64_t mirror, uint16_t recordSectors) const
{
    const int64_t sectors = 4 * static_cast<int64_t>(recordSectors);
    if (!m_device || sectors <= 0 || sectors > 64 || mft < 0 || mirror < 0 || mft > DeviceTotal() - sectors ||
        mirror > DeviceTotal() - sectors)
        return false;
    const size_t bytes = static_cast<size_t>(sectors) << m_sectorShift;
    std::vector<uint8_t> a(bytes), b(bytes);
    if (m_device->ReadSectors(mft, static_cast<uint8_t>(sectors), a.data()) != 0 ||
        m_device->ReadSectors(mirror, static_cast<uint8_t>(sectors), b.data()) != 0)
        return false;
    return std::memcmp(a.data(), "FILE", 4) == 0 && a == b;
}

bool CScanMFT::ReadOtherWay(uint32_t i, bool asGood) const
{
    // Placed from a boot sector alone that a better candidate has as its own
    // primary or copy: the same sector read the other way round (a primary
    // taken for the copy at the end of a volume before it, or a copy for
    // the primary of one after it).
    const sVirtualPartition& x = m_candidates[i];
    // Once a file record supports the candidate, its place no longer rests on the boot sector
    // alone and the doubt is gone.
    if (!(x.flags & (MftFlag::Primary | MftFlag::Copy)) || (x.flags & MftFlag::Records) || x.bootPosition < 0)
        return false;
    const uint8_t qx = GetCandidateQuality(x.flags);
    for (uint32_t j = 0; j < m_candidates.size(); ++j) {
        const sVirtualPartition& y = m_candidates[j];
        const uint8_t qy = GetCandidateQuality(y.flags);
        // asGood decides ties: UpdateCandidate passes true and lets a candidate wait for an equal
        // rival, IsPhantom passes false and rejects only for a better one.
        if (j == i || y.Start() == x.Start() || qy < qx || (qy == qx && !asGood))
            continue;
        // Either y starts at the sector that x took for a copy, or y's last sector is the one x
        // took for a primary. With y at 2048 and 20971520 sectors, that last sector is 20973567.
        const bool primary = (y.flags & MftFlag::Primary) && y.Start() == x.bootPosition;
        const bool copy = (y.flags & MftFlag::Copy) && y.values.totalSectors > 0 &&
                          x.bootPosition - y.Start() == y.values.totalSectors - 1;
        if (primary || copy)
            return true;
    }
    return false;
}

// Shows what UpdateCandidate held back because of an equally good rival. IsPhantom asks for a
// better one, so here ties come through, while real phantoms stay hidden.
void CScanMFT::AnnounceWaiting()
{
    for (uint32_t i = 0; i < m_candidates.size(); ++i) {
        sVirtualPartition& c = m_candidates[i];
        if (c.quality != 0 || IsPhantom(i))
            continue;
        c.quality = GetCandidateQuality(c.flags);
        if (m_scanner)
            m_scanner->AddFoundPartition(i, 0, c.Start(), GetCandidateSize(c), FsCode::Ntfs, CKString(c.values.label),
                                         c.quality);
    }
}

bool CScanMFT::IsPhantom(uint32_t i) const
{
    if (i >= m_candidates.size())
        return false;
    const sVirtualPartition& x = m_candidates[i];
    const uint8_t qx = GetCandidateQuality(x.flags);
    // A candidate from a boot sector is judged by that sector alone; the comparison of record
    // places below is for those built from records.
    if (x.flags & (MftFlag::Primary | MftFlag::Copy))
        return ReadOtherWay(i, false);
    const int64_t xMft = MftSector(x), xMirror = MirrorSector(x);
    for (uint32_t j = 0; j < m_candidates.size(); ++j) {
        const sVirtualPartition& y = m_candidates[j];
        if (j == i || y.values.recordSize != x.values.recordSize)
            continue;
        const uint8_t qy = GetCandidateQuality(y.flags);
        // An unknown place is -1 on both sides, so the tests below ask for a value of 0 or more
        // before they take two places as equal. The comparison that reads the device comes last.
        const int64_t yMft = MftSector(y), yMirror = MirrorSector(y);
        // Placed from the same records as a better candidate, inside it.
        if (qy > qx && ((xMft >= 0 && xMft == yMft) || (xMirror >= 0 && xMirror == yMirror)) &&
            x.Start() > y.Start() && x.Start() - y.Start() < GetCandidateSize(y))
            return true;
        // Its $MFT is the other volume's $MFTMirr: the copy of that volume's
        // first records, read as an $MFT of its own.
        if (qy >= qx && xMft >= 0 && xMft == yMirror && yMft >= 0 && yMft != yMirror &&
            SameFirstRecords(yMft, yMirror, y.values.recordSize))
            return true;
    }
    return false;
}

uint32_t CScanMFT::GetPartitionFlags(uint32_t i, uint8_t& quality) const
{
    quality = 0;
    if (i >= m_candidates.size())
        return 0;
    // A match with a mounted volume is worth 7 whatever was seen of it.
    quality = std::max(GetCandidateQuality(m_candidates[i].flags), m_candidates[i].quality);
    return m_candidates[i].flags;
}

// Builds the drive on first request and again when the evidence in the low 12 bits has changed
// since. Returns null if the candidate does not fit on the device or memory runs out; the pointer
// stays owned by the finder.
CKDrive* CScanMFT::GetDrive(uint32_t i)
{
    if (i >= m_candidates.size())
        return nullptr;
    const sVirtualPartition& c = m_candidates[i];
    if (m_drives[i] && (m_driveFlags[i] & 0xFFF) == (c.flags & 0xFFF))
        return m_drives[i];
    // A drive handed out before stays alive (a facade may hold it) until
    // the finder is reset.
    sBootSectorInfo values = c.values;
    values.fileSystem = FsCode::Ntfs;
    const int64_t start = c.Start();
    if (values.totalSectors <= 0)
        values.totalSectors = GetCandidateSize(c);
    if (values.totalSectors <= 0 || start < 0 || values.totalSectors > DeviceTotal() - start)
        return nullptr;
    uint32_t index = values.indexSize;
    // Replaces an index size that is unknown or no power of two, which covers the -1 of
    // NewCandidate.
    if (index < 2 || index > 128 || (index & (index - 1)) != 0)
        values.indexSize = 8;
    if (values.recordSize < 1 || values.recordSize > 8)
        values.recordSize = 2;
    if (!Known(values.mirrorCluster))
        values.mirrorCluster = (values.totalSectors - 1) >> (c.clusterShift + 1);
    std::unique_ptr<CKPartition> partition;
    try {
        // A copy, because c refers into the candidate list, whose entries may move or change
        // later.
        const sVirtualPartition found = c;
        partition.reset(new CKFoundPartition(m_device, c.segment, c.relativeStart, values.totalSectors, values,
                                             [&](CKPartition* p) -> CKDrive* {
                                                 return new CScanDriveNTFS(p, &values, this, found);
                                             }));
        // The partition gets its owner before its volume is taken, since m_drives only borrows the
        // pointer.
        m_partitions.push_back(std::move(partition));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    m_drives[i] = m_partitions.back()->GetVolume();
    m_driveFlags[i] = c.flags;
    return m_drives[i];
}

bool CScanMFT::MatchesExistingDrive(uint32_t i)
{
    if (i >= m_candidates.size() || !m_device)
        return false;
    sVirtualPartition& c = m_candidates[i];
    // Without a primary boot sector there are no trustworthy values to hold against the mounted
    // volume.
    if (!(c.flags & MftFlag::Primary))
        return false;
    const sBootSectorInfo& v = c.values;
    for (uint32_t d = 0; d < m_device->GetDriveCount(); ++d) {
        CKDrive* drive = m_device->GetDrive(d);
        if (!drive || drive->GetFileSystem() != FsCode::Ntfs || drive->GetFirstSector() != c.Start())
            continue;
        // The same volume: place, size, serial and the boot sector's MFT
        // geometry. Two boot sectors that agree on all of it describe the
        // same records, so they are not read again.
        const sBootSectorInfo& w = drive->GetBootSectorInfo();
        if (w.totalSectors != v.totalSectors || w.serial != v.serial ||
            uint32_t(w.sectorsPerCluster) * w.bytesPerSector != uint32_t(v.sectorsPerCluster) * v.bytesPerSector ||
            w.firstCluster != v.firstCluster || w.mirrorCluster != v.mirrorCluster || w.recordSize != v.recordSize)
            continue;
        if (c.quality == 8)
            return true;
        // The places of the records follow from the boot sector, so they are filled in where none
        // was seen. The range test comes before the shift to keep it from overflowing.
        if (!Known(c.mftRecordSector) && v.firstCluster >= 0 && v.firstCluster <= (DeviceTotal() >> c.clusterShift))
            c.mftRecordSector = c.Start() + (v.firstCluster << c.clusterShift);
        if (!Known(c.mirrorRecordSector) && v.mirrorCluster >= 0 &&
            v.mirrorCluster <= (DeviceTotal() >> c.clusterShift))
            c.mirrorRecordSector = c.Start() + (v.mirrorCluster << c.clusterShift);
        c.flags |= MftFlag::Records;
        c.quality = std::max<uint8_t>(GetCandidateQuality(c.flags), 7);
        // Takes over the new flags for a drive already built; otherwise GetDrive would see a
        // difference and build another.
        if (m_drives[i])
            m_driveFlags[i] = c.flags;
        return true;
    }
    return false;
}

// ---- by hand -------------------------------------------------------------------------

int32_t CScanMFT::AddPartition(int64_t first, const sBootSectorInfo& values, uint16_t statusFlags)
{
    // Takes a volume entered by hand. A range that is too small or leaves the device gives -1,
    // while other bad values are replaced by usual ones.
    const int64_t total = values.totalSectors;
    if (first < 0 || total < 2048 || total > DeviceTotal() - first)
        return -1;
    uint32_t spc = values.sectorsPerCluster;
    if (spc == 0 || spc > 128 || (spc & (spc - 1)) != 0)
        spc = 8;
    const uint32_t m = GetHighestSetBit(spc);
    uint32_t recordSectors = values.recordSize;
    if (recordSectors < 2 || recordSectors > 8)
        recordSectors = 2;
    sVirtualPartition p;
    p.values = values;
    p.values.fileSystem = FsCode::Ntfs;
    p.values.sectorsPerCluster = static_cast<uint8_t>(spc);
    p.values.recordSize = recordSectors;
    p.values.bytesPerSector = m_bytesPerSector;
    p.segment = 0;
    p.relativeStart = first;
    p.clusterShift = static_cast<uint8_t>(m);
    p.flags = statusFlags;
    // The last sector holds the boot sector's copy, so it is left out before the sectors are
    // turned into clusters.
    const int64_t clusters = (total - 1) >> m;
    const int64_t c = values.firstCluster;
    const int64_t fourRecords = std::max<int64_t>(1, (4 * recordSectors) >> m);
    if (c < 2 || c > clusters - fourRecords) {
        // The same search around a third as in GuessMftCluster, here from the known size. 409600
        // sectors with m = 3 are 51199 clusters with a third of 17066; the typical 262144 exceeds
        // three eighths, 19199, so 17066 is used.
        const int64_t third = clusters / 3;
        int64_t guess = kTypical[2] >> m;
        for (int64_t t : kTypical)
            if ((t >> m) >= third) {
                guess = t >> m;
                break;
            }
        if (guess > clusters * 3 / 8)
            guess = third;
        p.values.firstCluster = guess;
    }
    if (p.values.mirrorCluster < 0 || p.values.mirrorCluster > clusters)
        p.values.mirrorCluster = clusters / 2;
    // Comes after the corrections above, since the probe reads where the final clusters, record
    // size and shift point.
    p.flags |= ProbeRecords(p);
    p.quality = 1;
    // At least 1, so the entry counts as announced and AnnounceWaiting passes over it; nothing is
    // announced here.
    p.quality = GetCandidateQuality(p.flags);
    return Append(p);
}

// Reads ten system records where the candidate's clusters put them and returns a bit for each one
// found under its expected name. The bits are those that GetCandidateQuality counts: 0x4 to 0x80
// for the $MFT, 0x100 to 0x800 for the mirror.
uint16_t CScanMFT::ProbeRecords(const sVirtualPartition& c)
{
    struct sProbe {
        bool mirror;
        uint32_t number;
        uint16_t flag;
    };
    static const sProbe kProbes[10] = {{false, 0, 0x4},   {false, 1, 0x8},   {false, 3, 0x10},  {false, 5, 0x20},
                                       {false, 6, 0x40},  {false, 7, 0x80},  {true, 0, 0x100},  {true, 1, 0x200},
                                       {true, 2, 0x400},  {true, 3, 0x800}};
    const uint32_t r = c.values.recordSize;
    const uint32_t bytes = r << m_sectorShift;
    if (!m_device || bytes > kBufferBytes)
        return 0;
    std::vector<uint8_t> record(bytes);
    uint16_t flags = 0;
    for (const sProbe& probe : kProbes) {
        int64_t sector = -1;
        const int64_t cluster = probe.mirror ? c.values.mirrorCluster : c.values.firstCluster;
        // The whole record must lie on the device; a place that overflows or runs past the end
        // counts as not found, not as a failure.
        if (!scanmath::ClusterSector(c.Start(), cluster, int64_t(1) << c.clusterShift, sector) ||
            !scanmath::Add(sector, int64_t(probe.number) * r, sector) || sector > DeviceTotal() - r)
            continue;
        if (m_device->ReadSectors(sector, static_cast<uint8_t>(r), record.data()) != 0)
            continue;
        const uint8_t* p = record.data();
        const uint16_t firstAttribute = le::Load16(p + ntfs::kRecFirstAttribute);
        const uint32_t allocated = le::Load32(p + ntfs::kRecAllocated);
        const uint32_t inUse = le::Load32(p + ntfs::kRecBytesInUse);
        // Stricter than the test in CheckSector: here BAAD, 512-byte records and an adjusted size
        // are refused, the record must open with its standard information, and the update sequence
        // has to match.
        if (std::memcmp(p, "FILE", 4) != 0 || firstAttribute % 8 != 0 || firstAttribute <= ntfs::kRecOldUsaOffset ||
            firstAttribute >= 510 || allocated <= 512 || allocated > 4096 || (allocated & (allocated - 1)) != 0 ||
            allocated > bytes || inUse <= firstAttribute || inUse > allocated ||
            le::Load64(p + ntfs::kRecBaseReference) != 0 ||
            le::Load32(p + firstAttribute) != ntfs::kStandardInformation ||
            !ntfs::CheckUpdateSequence(p, allocated, "FILE"))
            continue;
        std::vector<uint8_t> fixed(record.begin(), record.begin() + allocated);
        // NTFS replaces the last two bytes of each 512-byte block by a check value. They are put
        // back in a copy, after the sequence was tested on the raw record, so that the name can be
        // read correctly.
        ntfs::ApplyFixups(fixed.data(), allocated);
        const uint32_t at = ntfs::FindAttributeOffset(fixed.data(), allocated, ntfs::kFileName);
        if (at == 0 || at + ntfs::kAttrResidentHeader > allocated)
            continue;
        const uint8_t* a = fixed.data() + at;
        const uint32_t len = le::Load32(a + ntfs::kAttrLength);
        const uint32_t valueLength = le::Load32(a + ntfs::kAttrValueLength);
        const uint16_t valueOffset = le::Load16(a + ntfs::kAttrValueOffset);
        // The value must be resident and inside the attribute, and long enough for the fixed part,
        // before parent, length and namespace are read from it.
        if (a[ntfs::kAttrNonResident] != 0 || len > allocated - at || valueOffset > len ||
            valueLength > len - valueOffset || valueLength < ntfs::kFnName)
            continue;
        const uint8_t* v = a + valueOffset;
        const uint8_t chars = v[ntfs::kFnNameLength], space = v[ntfs::kFnNamespace];
        const char* want = kSystemNames[probe.number];
        // The parent test holds for the root folder as well, whose own parent is itself.
        if (le::Load64(v + ntfs::kFnParent) != kRootReference || (space != ntfs::kPosix && (space & 1) == 0) ||
            chars < 1 || chars > 8 || ntfs::kFnName + 2u * chars > valueLength || !want || std::strlen(want) != chars)
            continue;
        bool same = true;
        for (uint32_t k = 0; k < chars; ++k)
            if (le::Load16(v + ntfs::kFnName + 2 * k) != static_cast<uint8_t>(want[k]))
                same = false;
        if (same)
            flags |= probe.flag;
    }
    return flags;
}
