/*
 * Scores how well a range of sectors holds together as an NTFS volume and returns a mask with one
 * bit or more per passed check. The boot sector and its copy fill the low half; the first MFT
 * records and, on request, a pass over the whole MFT fill the high half. The geometry is the
 * shared state: the boot checks write the fields that pass, and the later stages read them, so the
 * order is fixed. Reads also share one set of stop flags, whose bit 0 ends the work early with the
 * bits earned so far.
 */
#include "kernel/scan/verify/FsVerify.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/devices/BootSectorLayout.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/scan/verify/NtfsRecordView.h"
#include "kernel/scan/scanner/ScanArithmetic.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Zero would pass the bit test, since 0 & (0 - 1) is 0, so lo has to be at least 1.
bool PowerOfTwo(uint64_t v, uint64_t lo, uint64_t hi) { return v >= lo && v <= hi && (v & (v - 1)) == 0; }

// Bytes of a record or index block from its boot-sector byte: negative n
// means 2^-n bytes, else n clusters. 0 when it makes no sense.
uint64_t UnitBytes(uint8_t raw, uint64_t clusterBytes)
{
    // 0xF6 is -10 as a signed byte and gives 1024 bytes; 1 with 4096-byte clusters gives 4096.
    const int8_t n = static_cast<int8_t>(raw);
    if (n < 0)
        return n >= -31 ? 1ull << -n : 0;
    return static_cast<uint64_t>(n) * clusterBytes;
}

// A field keeps its default, 0 or -1, when its check fails, and the later stages are started only
// after testing the ones they depend on.
struct sNtfsGeometry {
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint64_t totalSectors = 0;
    int64_t mftCluster = -1;
    int64_t mirrorCluster = -1;
    uint32_t sectorsPerRecord = 0;
    uint64_t clusters = 0;
};

// The boot sector's two parameter blocks.
struct sNtfsBoot {
    bootsec::sBiosParameterBlock bpb;
    bootsec::sNtfsExtension ntfs;
};

// Copying avoids reading the structure through a byte pointer that may not be aligned for it. The
// fields stay little-endian, so the wider ones are still read through le::Load.
sNtfsBoot BootOf(const uint8_t* b)
{
    sNtfsBoot boot;
    std::memcpy(&boot, b, sizeof(boot));
    return boot;
}

// Each check adds its own bit and none ends the scoring, so a damaged boot sector still earns what
// is left of it. Values go into g only when their check passes.
uint64_t ScoreBoot(const uint8_t* b, int64_t first, CKDevice& device, sNtfsGeometry& g)
{
    const sNtfsBoot boot = BootOf(b);
    uint64_t mask = 0;
    // A short jump lands at 2 plus its displacement, so a displacement above 81 leads to byte 84
    // or later, behind both parameter blocks.
    if (b[0] == 0xE9 || (b[0] == 0xEB && b[1] > 81 && b[2] == 0x90))
        mask |= 0x1;
    if (std::memcmp(boot.bpb.oemName, "NTFS    ", 8) == 0)
        mask |= 0x2;
    const uint32_t bps = le::Load16(boot.bpb.bytesPerSector);
    // The stages below count the device's sectors: the volume's must be
    // the same.
    if (PowerOfTwo(bps, 512, 4096) && bps == device.GetBytesPerSector()) {
        mask |= 0x4;
        g.bytesPerSector = bps;
    }
    const uint32_t spc = boot.bpb.sectorsPerCluster;
    if (PowerOfTwo(spc, 1, 128)) {
        mask |= 0x8;
        g.sectorsPerCluster = spc;
    }
    // This field and the FAT count, root entries and FAT size below belong to FAT volumes; NTFS
    // keeps them at zero.
    if (le::Load16(boot.bpb.reservedSectors) == 0)
        mask |= 0x10;
    if (boot.bpb.fatCount == 0)
        mask |= 0x20;
    if (le::Load16(boot.bpb.rootEntries) == 0)
        mask |= 0x40;
    if (le::Load16(boot.bpb.sectorsPerFat16) == 0)
        mask |= 0x200;
    const uint64_t total = le::Load64(boot.ntfs.totalSectors);
    int64_t end = 0;
    // The upper limit keeps the cast to a signed value positive, and Add refuses a sum that
    // overflows, before the end is compared with the device.
    if (total > 2048 && total < static_cast<uint64_t>(INT64_MAX) &&
        scanmath::Add(first, static_cast<int64_t>(total), end) && end <= device.GetTotalSectors()) {
        mask |= 0x80;
        g.totalSectors = total + 1;
    }
    if (boot.bpb.media >= 0xF0)
        mask |= 0x100;
    if (le::Load16(boot.bpb.sectorsPerTrack) == device.GetSectorsPerTrack())
        mask |= 0x400;
    if (le::Load16(boot.bpb.heads) == device.GetHeads())
        mask |= 0x800;
    const uint32_t hidden = le::Load32(boot.bpb.hiddenSectors);
    // Hidden sectors are normally the volume's start. A volume in an extended partition may count
    // from its own partition table instead, which is one track, such as 63. The field has 32 bits,
    // so a start above 0xFFFFFFFF can match only the second way.
    if ((first >= 0 && first <= 0xFFFFFFFFll && hidden == static_cast<uint64_t>(first)) ||
        hidden == device.GetSectorsPerTrack())
        mask |= 0x1000;
    if (le::Load16(b + offsetof(bootsec::sBootSector, mark)) == 0xAA55)
        mask |= 0x1000000;
    return mask;
}

uint64_t ScoreClusters(const uint8_t* b, sNtfsGeometry& g)
{
    // This bit says that the cluster checks were entered; it comes back alone when sector or
    // cluster size is unknown, since the division below needs both.
    uint64_t mask = 0x800000;
    if (g.sectorsPerCluster == 0 || g.bytesPerSector == 0)
        return mask;
    const uint64_t clusterBytes = static_cast<uint64_t>(g.sectorsPerCluster) * g.bytesPerSector;
    const sNtfsBoot boot = BootOf(b);
    // A remainder is dropped: 2097151 sectors at 8 per cluster give 262143 clusters.
    const uint64_t clusters = le::Load64(boot.ntfs.totalSectors) / g.sectorsPerCluster;
    g.clusters = clusters;
    const uint64_t mft = le::Load64(boot.ntfs.mftCluster), mirror = le::Load64(boot.ntfs.mirrorCluster);
    // Cluster 0 holds the boot sector, so neither copy of the MFT can start there.
    if (mft > 0 && mft < clusters) {
        mask |= 0x40000;
        g.mftCluster = static_cast<int64_t>(mft);
    }
    if (mirror > 0 && mirror < clusters && mirror != mft) {
        mask |= 0x80000;
        g.mirrorCluster = static_cast<int64_t>(mirror);
    }
    const uint64_t record = UnitBytes(boot.ntfs.clustersPerRecord, clusterBytes);
    // A record smaller than a sector would give 0 sectors per record. 1024 bytes on 512-byte
    // sectors give 2, while 4096-byte sectors admit only 4096-byte records.
    if (record >= g.bytesPerSector && PowerOfTwo(record, 1024, 4096)) {
        mask |= 0x100000;
        g.sectorsPerRecord = static_cast<uint32_t>(record / g.bytesPerSector);
    }
    // The index size earns a bit but isn't stored: the root folder's index states its own block
    // size, which the index walk uses.
    const uint64_t index = UnitBytes(boot.ntfs.clustersPerIndex, clusterBytes);
    if (index >= g.bytesPerSector && PowerOfTwo(index, 1024, 65536))
        mask |= 0x200000;
    return mask;
}

uint64_t ScoreCopy(const uint8_t* b, const uint8_t* c, uint64_t mask)
{
    // Identical sectors earn three bits at once. The two groups below can earn 0x4000000 and
    // 0x8000000 separately; 0x2000000 needs the full match.
    if (std::memcmp(b, c, 512) == 0)
        return 0xE000000;
    using bootsec::sBiosParameterBlock;
    const sNtfsBoot x = BootOf(b), y = BootOf(c);
    // Bytes from..to of both sectors are the same.
    auto equal = [&](size_t from, size_t to) { return std::memcmp(b + from, c + from, to - from) == 0; };
    constexpr size_t kExtension = offsetof(bootsec::sBootSector, extension);
    // The first group counts only if the boot sector itself passed the jump, track, head and
    // hidden-sector checks, together 0x1C01. The second group depends on the comparison alone.
    uint64_t bits = 0;
    // Jump, then the geometry: sectors per track, heads, hidden sectors.
    if ((mask & 0x1C01) == 0x1C01 && equal(0, offsetof(sBiosParameterBlock, oemName)) &&
        equal(offsetof(sBiosParameterBlock, sectorsPerTrack), offsetof(sBiosParameterBlock, totalSectors32)))
        bits |= 0x4000000;
    // Name, sector and cluster size, the mark, the volume's size and both
    // $MFT copies, record and index sizes.
    const bool same =
        equal(offsetof(sBiosParameterBlock, oemName), offsetof(sBiosParameterBlock, reservedSectors)) &&
        equal(offsetof(bootsec::sBootSector, mark), sizeof(bootsec::sBootSector)) &&
        equal(kExtension + offsetof(bootsec::sNtfsExtension, totalSectors),
              kExtension + offsetof(bootsec::sNtfsExtension, clustersPerRecord)) &&
        x.ntfs.clustersPerRecord == y.ntfs.clustersPerRecord && x.ntfs.clustersPerIndex == y.ntfs.clustersPerIndex;
    if (same)
        bits |= 0x8000000;
    return bits;
}

// Runs the stages that read beyond the boot sector. One object serves one volume: the geometry has
// to be filled in before a stage starts, and the total of marked clusters is never reset.
class NtfsStages {
public:
    NtfsStages(CKDevice& device, int64_t first, bool silent) : m_device(device), m_first(first), m_silent(silent) {}

    uint8_t StopFlags() const { return m_stop; }

    // Record i of the MFT (or of the mirror), repaired; false when unsound.
    bool Record(int64_t cluster, uint32_t i, NtfsRecordView& view, std::vector<uint8_t>* raw = nullptr)
    {
        int64_t at = 0;
        // The first step finds the table's start, the second adds i records to it: volume at 2048,
        // cluster 786432 of 8 sectors and record 5 of 2 sectors give 6293504, then 6293514. This
        // takes the records as lying in one piece from that cluster, so no run list is needed for
        // the first few.
        if (!scanmath::ClusterSector(m_first, cluster, m_g.sectorsPerCluster, at) ||
            !scanmath::ClusterSector(at, i, m_g.sectorsPerRecord, at))
            return false;
        const uint32_t bytes = m_device.GetBytesPerSector();
        std::vector<uint8_t> data(static_cast<size_t>(m_g.sectorsPerRecord) * bytes);
        // The read takes its sector count in 8 bits, hence the limit of 255.
        if (m_g.sectorsPerRecord == 0 || m_g.sectorsPerRecord > 255 ||
            !ReadSectorsWithRetry(m_device, at, static_cast<uint8_t>(m_g.sectorsPerRecord), data.data(), m_silent,
                                  m_stop))
            return false;
        // Taken before the repair, so two copies can be compared exactly as they are on disk,
        // update-sequence marks included.
        if (raw)
            *raw = data;
        return view.Load(data.data(), data.size(), bytes);
    }

    static bool Named(const NtfsRecordView& v, const char16_t* name, uint32_t types)
    {
        std::u16string n;
        // All the types in the mask have to be present, others may be too: 0x85 asks for 0x10,
        // 0x30 and 0x80. The name has to match exactly, including case.
        return (v.TypeMask() & types) == types && v.FileName(n) && n == name;
    }

    // Goes through records 0 to 5 in order. A record that can't be read or has the wrong name ends
    // the stage with the bits earned so far, while a failed check of the mirror or of the
    // attribute definitions just leaves its own bits out.
    uint64_t Stage2()
    {
        uint64_t high = 0;
        NtfsRecordView r;
        if (!Record(m_g.mftCluster, 0, r) || !Named(r, u"$MFT", 0x85))
            return 0;
        high |= 0x9;
        if (m_stop & 1)
            return high;
        if (!Record(m_g.mftCluster, 1, r) || !Named(r, u"$MFTMirr", 0x85))
            return high;
        high |= 0x10;
        const sNtfsAttributeView* data = r.Find(ntfs::kData);
        if (!data)
            return high;
        const uint64_t clusterBytes = static_cast<uint64_t>(m_g.sectorsPerCluster) * m_device.GetBytesPerSector();
        const uint64_t recordBytes = static_cast<uint64_t>(m_g.sectorsPerRecord) * m_device.GetBytesPerSector();
        // The mirror covers one cluster's worth of records but at least four: 4096-byte clusters
        // with 1024-byte records give 4, 65536-byte clusters give 64.
        uint32_t mirrored = recordBytes ? static_cast<uint32_t>(clusterBytes / recordBytes) : 0;
        if (mirrored < 4)
            mirrored = 4;
        const uint64_t need = mirrored * recordBytes;
        uint64_t startVcn = 0, lastVcn = 0, allocated = 0, runLength = 0;
        int64_t lcn = 0;
        // The limit on lastVcn keeps the product in range: 2^40 clusters of at most 2^19 bytes
        // stay below 2^64. The run has to start at the cluster that the boot sector names for the
        // mirror.
        if (r.FirstRun(*data, startVcn, lastVcn, allocated, lcn, runLength) && startVcn == 0 &&
            lastVcn < (1ull << 40) && (lastVcn + 1) * clusterBytes >= need && allocated >= need &&
            lcn == m_g.mirrorCluster) {
            high |= 0x2;
            // Rounded up to whole clusters: 4096 bytes need one 4096-byte cluster or eight of 512
            // bytes. The records are compared only when the first run has exactly this length.
            const uint64_t clustersNeeded = (need + clusterBytes - 1) / clusterBytes;
            if (runLength == clustersNeeded) {
                bool equal = true;
                for (uint32_t i = 0; i < mirrored && equal && !(m_stop & 1); ++i) {
                    NtfsRecordView a, b;
                    std::vector<uint8_t> ra, rb;
                    // Both copies have to be sound records as well as equal; two identical damaged
                    // ones don't count.
                    equal = Record(m_g.mftCluster, i, a, &ra) && Record(m_g.mirrorCluster, i, b, &rb) && ra == rb;
                }
                if (equal)
                    high |= 0x4;
            }
        }
        if ((m_stop & 1) || !Record(m_g.mftCluster, 2, r) || !Named(r, u"$LogFile", 0x85))
            return high;
        high |= 0x20;
        // $Volume needs no data attribute, so the mask is 0x5, but it must carry the volume's name
        // and information.
        if ((m_stop & 1) || !Record(m_g.mftCluster, 3, r) || !Named(r, u"$Volume", 0x5) || !r.Find(ntfs::kVolumeName) ||
            !r.Find(ntfs::kVolumeInformation))
            return high;
        high |= 0x40;
        if ((m_stop & 1) || !Record(m_g.mftCluster, 4, r) || !Named(r, u"$AttrDef", 0x85))
            return high;
        high |= 0x80;
        if (const sNtfsAttributeView* def = r.Find(ntfs::kData)) {
            if (r.FirstRun(*def, startVcn, lastVcn, allocated, lcn, runLength) && lcn > 0) {
                int64_t at = 0;
                std::vector<uint8_t> sector(m_device.GetBytesPerSector());
                // The attribute definition table starts with this label. It has 21 characters, so
                // the terminating zero tested below is at byte 42.
                static const char16_t kName[] = u"$STANDARD_INFORMATION";
                if (scanmath::ClusterSector(m_first, lcn, m_g.sectorsPerCluster, at) &&
                    ReadSectorsWithRetry(m_device, at, 1, sector.data(), m_silent, m_stop)) {
                    bool same = true;
                    for (size_t u = 0; kName[u]; ++u)
                        same = same && le::Load16(&sector[2 * u]) == kName[u];
                    if (same && le::Load16(&sector[42]) == 0)
                        high |= 0x400;
                }
            }
        }
        // The root folder is record 5 and is named "."; 0x105 asks for an index root, type 0x90,
        // in place of data.
        if ((m_stop & 1) || !Record(m_g.mftCluster, 5, r) || !Named(r, u".", 0x105))
            return high;
        high |= 0x100;
        if (!(m_stop & 1) && RootIndexSound(r))
            high |= 0x200;
        return high;
    }

    // The entries of one index node (header at node): true when the walk
    // reached the last entry of this node and of every node below it.
    bool WalkNode(const uint8_t* node, size_t size, const std::vector<sNtfsRun>& allocation, uint32_t blockBytes,
                  uint32_t depth)
    {
        using namespace ntfs;
        // A damaged tree can point back to one of its own parents. The depth limit here and the
        // budget of 4096 blocks below make the recursion end.
        if (depth > 64 || size < sizeof(sIndexHeader))
            return false;
        // Both values count from the node header, not from the start of the block or the
        // attribute.
        const size_t first = le::Load32(node + kIdxFirstEntry), total = le::Load32(node + kIdxBytesInUse);
        if (first < sizeof(sIndexHeader) || total > size || first >= total)
            return false;
        for (size_t at = first; at + kIeKey <= total;) {
            const uint8_t* e = node + at;
            const size_t length = le::Load16(e + kIeLength), key = le::Load16(e + kIeKeyLength);
            const uint16_t flags = le::Load16(e + kIeFlags);
            // A length of at least the fixed entry header also guarantees that the walk moves
            // forward.
            if (length < kIeKey || at + length > total)
                return false;
            if (flags & kIeSubnode) {
                // The child's number takes the last bytes of the entry, so the entry needs room
                // for it. An index without allocation runs has no blocks to descend into.
                if (length < kIeKey + kIeVcnBytes || allocation.empty() || ++m_blocks > 4096)
                    return false;
                const uint64_t vcn = le::Load64(e + length - kIeVcnBytes);
                const uint64_t clusterBytes =
                    static_cast<uint64_t>(m_g.sectorsPerCluster) * m_device.GetBytesPerSector();
                // Child numbers count clusters when a block fills at least one cluster, else units
                // of 512 bytes. With 4096-byte blocks, number 3 is byte 12288 on 4096-byte
                // clusters, and number 8 is byte 4096 on 65536-byte clusters.
                const uint64_t unit = blockBytes >= clusterBytes ? clusterBytes : 512;
                // With a unit of at most 65536 bytes, this limit keeps the byte offset below from
                // overflowing.
                if (vcn > (1ull << 40))
                    return false;
                std::vector<uint8_t> block(blockBytes);
                if (!ReadStream(allocation, vcn * unit, block.size(), block.data()) || !IndexBlock(block))
                    return false;
                // IndexBlock has already made sure of at least 512 bytes and repaired them, so the
                // child's node header can be read behind the block header.
                if (!WalkNode(block.data() + kIndxHeader, block.size() - kIndxHeader, allocation, blockBytes,
                              depth + 1))
                    return false;
            }
            // Tested after the descent, because the last entry can have a child too, and before
            // the key checks, because it carries no name.
            if (flags & kIeLast)
                return true;
            // A name entry: its $FILE_NAME key with a name inside the entry.
            const uint8_t* value = e + kIeKey;
            if (key < kFnName || kIeKey + key > length || value[kFnNameLength] == 0 ||
                kIeKey + kFnName + 2u * value[kFnNameLength] > length)
                return false;
            at += length;
        }
        // The entries ran out before one was flagged as last.
        return false;
    }

    // An "INDX" block: magic, update sequence (repaired in place) and size.
    bool IndexBlock(std::vector<uint8_t>& b) const
    {
        using namespace ntfs;
        if (b.size() < 512 || b.size() > UINT32_MAX || std::memcmp(b.data(), "INDX", 4) != 0)
            return false;
        const uint32_t size = static_cast<uint32_t>(b.size());
        // The update sequence has to lie behind the block header, and it is checked before the
        // repair overwrites the marks it is compared with.
        if (le::Load16(&b[offsetof(sIndexBlockHeader, usaOffset)]) < sizeof(sIndexBlockHeader) ||
            !IsUpdateSequenceIntact(b.data(), size))
            return false;
        ApplyFixups(b.data(), size);
        // The allocated size counts from the node header, so the bytes before that header are
        // added before comparing with the block.
        return le::Load32(&b[kIndxHeader + kIdxAllocated]) + kIndxHeader <= b.size();
    }

    bool RootIndexSound(const NtfsRecordView& r)
    {
        using namespace ntfs;
        const sNtfsAttributeView* root = r.FindNamed(kIndexRoot, u"$I30");
        size_t off = 0, len = 0;
        if (!root || !r.Value(*root, off, len) || len < sizeof(sIndexRootValue))
            return false;
        const uint8_t* v = r.Bytes() + off;
        const uint32_t blockBytes = le::Load32(v + kRootBlockSize);
        // A folder index is keyed by file name. The block size is limited here because WalkNode
        // allocates a buffer of that size for each child.
        if (le::Load32(v + offsetof(sIndexRootValue, indexedType)) != kFileName ||
            !PowerOfTwo(blockBytes, 1024, 65536))
            return false;
        const sNtfsAttributeView* allocation = r.FindNamed(kIndexAllocation, u"$I30");
        const sNtfsAttributeView* bitmap = r.FindNamed(kBitmap, u"$I30");
        // A small folder keeps its entries in the root and has neither attribute; a larger one
        // needs both, the blocks and the bitmap of those in use.
        if ((allocation == nullptr) != (bitmap == nullptr))
            return false;
        std::vector<sNtfsRun> runs;
        if (allocation) {
            const uint64_t clusterBytes =
                static_cast<uint64_t>(m_g.sectorsPerCluster) * m_device.GetBytesPerSector();
            if (allocation->resident || !r.Runs(*allocation, runs) || allocation->length < kAttrNonResidentHeader)
                return false;
            const uint64_t allocated = le::Load64(r.Bytes() + allocation->offset + kAttrAllocatedSize);
            if (allocated % clusterBytes != 0)
                return false;
        }
        // The block budget holds for one tree, so it starts anew for each walk.
        m_blocks = 0;
        return WalkNode(v + kRootHeader, len - kRootHeader, runs, blockBytes, 0);
    }

    // length bytes of a stream from byte offset (both whole sectors), read
    // through its runs; sparse runs read as zeros. False when a run leaves
    // the volume or a read fails.
    bool ReadStream(const std::vector<sNtfsRun>& runs, uint64_t offset, size_t length, uint8_t* out)
    {
        const uint32_t bps = m_device.GetBytesPerSector();
        const uint64_t clusterBytes = static_cast<uint64_t>(m_g.sectorsPerCluster) * bps;
        size_t done = 0;
        // Each pass copies up to the end of the current run, of the request or of 128 sectors,
        // whichever comes first, and then looks up the run again.
        while (done < length) {
            const uint64_t pos = offset + done;
            const uint64_t vcn = pos / clusterBytes;
            const sNtfsRun* run = nullptr;
            // Subtracting the start before comparing avoids adding start and length, which could
            // overflow. If runs overlap, the first in the list wins.
            for (const sNtfsRun& r : runs)
                if (vcn >= r.vcn && vcn - r.vcn < r.length) {
                    run = &r;
                    break;
                }
            // A position that no run covers is an error, unlike a sparse run, which is covered and
            // reads as zeros.
            if (!run)
                return false;
            const uint64_t runEnd = (run->vcn + run->length) * clusterBytes;
            size_t n = static_cast<size_t>(std::min<uint64_t>(runEnd - pos, length - done));
            // 128 sectors fit the 8-bit count that the read takes.
            n = std::min<size_t>(n, 128u * bps);
            if (run->lcn < 0) {
                std::memset(out + done, 0, n);
            } else {
                const uint64_t cluster = static_cast<uint64_t>(run->lcn) + (vcn - run->vcn);
                if (cluster >= m_g.clusters)
                    return false;
                // Position 5120 with 4096-byte clusters and 512-byte sectors is cluster 1 of the
                // stream, sector 2 within it.
                const int64_t sector = m_first + static_cast<int64_t>(cluster * m_g.sectorsPerCluster +
                                                                      (pos % clusterBytes) / bps);
                // The count is rounded up to whole sectors, so the read goes into its own buffer
                // and only n bytes are copied; out may have no room for the rest.
                const uint32_t count = static_cast<uint32_t>((n + bps - 1) / bps);
                std::vector<uint8_t> piece(static_cast<size_t>(count) * bps);
                if (!ReadSectorsWithRetry(m_device, sector, static_cast<uint8_t>(count), piece.data(), m_silent,
                                          m_stop))
                    return false;
                std::memcpy(out + done, piece.data(), n);
            }
            done += n;
        }
        return true;
    }

    // The whole value of an attribute (at most cap bytes).
    bool AttributeData(const NtfsRecordView& r, const sNtfsAttributeView& a, size_t cap, std::vector<uint8_t>& out)
    {
        // The two forms treat cap differently: a resident value is cut to it, a non-resident one
        // that is larger is refused.
        if (a.resident) {
            size_t off = 0, len = 0;
            if (!r.Value(a, off, len))
                return false;
            out.assign(r.Bytes() + off, r.Bytes() + off + std::min(len, cap));
            return true;
        }
        std::vector<sNtfsRun> runs;
        // 64 bytes guarantee that the size field read at offset 48 lies inside the attribute.
        if (!r.Runs(a, runs) || a.length < 64)
            return false;
        const uint64_t size = le::Load64(r.Bytes() + a.offset + 48);
        const uint32_t bps = m_device.GetBytesPerSector();
        if (size > cap)
            return false;
        // ReadStream needs whole sectors: a value of 1000 bytes is read as 1024 on 512-byte
        // sectors and then cut back to 1000.
        out.assign(static_cast<size_t>((size + bps - 1) / bps * bps), 0);
        if (!ReadStream(runs, 0, out.size(), out.data()))
            return false;
        out.resize(static_cast<size_t>(size));
        return true;
    }

    // Whether every cluster of the runs lies in the volume and is marked used.
    // Files share no clusters: more clusters marked than the volume has
    // means overlapping runs, and ends the test (and its cost) there.
    bool RunsMarked(const std::vector<sNtfsRun>& runs, const std::vector<uint8_t>& bitmap)
    {
        for (const sNtfsRun& r : runs) {
            if (r.lcn < 0)
                continue;
            const uint64_t lcn = static_cast<uint64_t>(r.lcn);
            // The start is checked first, so the subtraction can't wrap, and a run with a huge
            // length is refused before the loop over its clusters.
            if (lcn >= m_g.clusters || r.length > m_g.clusters - lcn)
                return false;
            // The total runs on across calls, so overlaps between different files are noticed as
            // well as those within one.
            m_markedClusters += r.length;
            if (m_markedClusters > m_g.clusters)
                return false;
            // Cluster 10 is bit 2 of byte 1. The bitmap has to cover all clusters of the volume,
            // which the caller makes sure of before it starts testing.
            for (uint64_t c = lcn; c < lcn + r.length; ++c)
                if (!((bitmap[c / 8] >> (c % 8)) & 1))
                    return false;
        }
        return true;
    }

    // Reads every record of the MFT once, counts folders, files and data bytes, and compares what
    // it finds with two bitmaps. Bit 0x800 says that the MFT's own bitmap agrees with the records
    // in use, 0x1000 that the volume bitmap marks the clusters of the data runs. The counts are
    // added to, so they have to be zero on entry.
    uint64_t Stage3(uint32_t& folders, uint32_t& files, uint64_t& bytes)
    {
        // 256 MiB hold 2^31 bits. A larger bitmap in runs is refused, which costs its bit but not
        // the counts.
        constexpr size_t kMaxBitmap = 256u << 20;
        const uint32_t bps = m_device.GetBytesPerSector();
        const uint64_t recordBytes = static_cast<uint64_t>(m_g.sectorsPerRecord) * bps;
        NtfsRecordView r0;
        if (!Record(m_g.mftCluster, 0, r0))
            return 0;
        const sNtfsAttributeView* data = r0.Find(ntfs::kData);
        std::vector<sNtfsRun> mftRuns;
        if (!data || !r0.Runs(*data, mftRuns) || data->length < ntfs::kAttrNonResidentHeader)
            return 0;
        const uint64_t mftSize = le::Load64(r0.Bytes() + data->offset + ntfs::kAttrDataSize);
        // Further pieces of the $MFT's data in extension records named by
        // its attribute list.
        if (const sNtfsAttributeView* list = r0.Find(ntfs::kAttributeList)) {
            std::vector<uint8_t> entries;
            // If the list can't be read or an entry is malformed, the pass goes on with the runs
            // gathered up to then.
            if (AttributeData(r0, *list, 256u << 10, entries)) {
                for (size_t at = 0; at + ntfs::kListMinEntry <= entries.size();) {
                    const uint32_t type = le::Load32(&entries[at + ntfs::kListType]);
                    const uint16_t length = le::Load16(&entries[at + ntfs::kListLength]);
                    // A length below the minimum is refused also because a zero would keep the
                    // loop at the same entry.
                    if (length < ntfs::kListMinEntry || length > 546 || (length & 7) != 0 ||
                        at + length > entries.size())
                        break;
                    const uint64_t number =
                        static_cast<uint64_t>(ntfs::RecordOf(le::Load64(&entries[at + ntfs::kListReference])));
                    // Record 0 is the one whose runs are already in the list. The upper limit
                    // keeps the record's byte offset far from overflow.
                    if (type == ntfs::kData && number != 0 && number < (1ull << 32)) {
                        std::vector<uint8_t> raw(static_cast<size_t>(recordBytes));
                        NtfsRecordView ext;
                        // The extension record is itself found through the runs known so far, and
                        // its own runs are appended to them. A later piece can therefore be
                        // reached only after the pieces before it.
                        if (ReadStream(mftRuns, number * recordBytes, raw.size(), raw.data()) &&
                            ext.Load(raw.data(), raw.size(), bps))
                            for (const sNtfsAttributeView& a : ext.Attributes())
                                if (a.type == ntfs::kData)
                                    ext.Runs(a, mftRuns);
                    }
                    at += length;
                }
            }
        }
        uint64_t runClusters = 0;
        for (const sNtfsRun& r : mftRuns)
            runClusters += r.length;
        const uint64_t clusterBytes = static_cast<uint64_t>(m_g.sectorsPerCluster) * bps;
        // Neither the stated size nor the run list is enough alone: a size of 1048576 bytes with
        // 300 clusters of 4096 gives 1024 records of 1024 bytes, as the smaller of the two counts.
        const uint64_t records = std::min(mftSize, runClusters * clusterBytes) / recordBytes;

        std::vector<uint8_t> mftBitmap, volumeBitmap;
        const sNtfsAttributeView* bitmapAttr = r0.Find(ntfs::kBitmap);
        // One bit per record is required here because the loop below indexes the bitmap by record
        // number without another check.
        bool mftOk = bitmapAttr && AttributeData(r0, *bitmapAttr, kMaxBitmap, mftBitmap) &&
                     mftBitmap.size() * 8 >= records;
        NtfsRecordView r6;
        const sNtfsAttributeView* volumeData = nullptr;
        // Record 6 holds the volume bitmap. It has to cover every cluster before RunsMarked may
        // index it.
        bool volumeOk = Record(m_g.mftCluster, 6, r6) && (volumeData = r6.Find(ntfs::kData)) != nullptr &&
                        AttributeData(r6, *volumeData, kMaxBitmap, volumeBitmap) &&
                        volumeBitmap.size() * 8 >= m_g.clusters;

        // One read takes 65536 bytes, or 64 records of 1024 bytes, and never less than one whole
        // record.
        const size_t pieceBytes = std::max<size_t>(65536, static_cast<size_t>(recordBytes));
        std::vector<uint8_t> piece(pieceBytes);
        // The inner loop advances j, and a stop request is looked at between pieces, not between
        // records.
        for (uint64_t j = 0; j < records && !(m_stop & 1);) {
            const uint64_t inPiece = std::min<uint64_t>(records - j, pieceBytes / recordBytes);
            if (!ReadStream(mftRuns, j * recordBytes, static_cast<size_t>(inPiece * recordBytes), piece.data())) {
                // With part of the MFT unread neither comparison can be confirmed; the counts
                // gathered so far are kept.
                mftOk = volumeOk = false;
                break;
            }
            for (uint64_t k = 0; k < inPiece; ++k, ++j) {
                NtfsRecordView v;
                // Besides being sound, the record needs at least one of the types 0x10, 0x30 and
                // 0x90.
                const bool sound = v.Load(piece.data() + k * recordBytes, static_cast<size_t>(recordBytes), bps) &&
                                   (v.TypeMask() & 0x105) != 0;
                const bool inUse = sound && (v.Flags() & ntfs::kRecInUse);
                // The bitmap has to agree both ways: a marked record that isn't in use fails as
                // well as an unmarked one that is. One mismatch settles it, so later records skip
                // the test.
                if (mftOk && (((mftBitmap[j / 8] >> (j % 8)) & 1) != 0) != inUse)
                    mftOk = false;
                if (!inUse)
                    continue;
                // An extension record names its base record and isn't counted as a file again, but
                // its data attributes are still examined below.
                if (v.BaseReference() == 0)
                    ++((v.Flags() & ntfs::kRecDirectory) ? folders : files);
                for (const sNtfsAttributeView& a : v.Attributes()) {
                    if (a.type != ntfs::kData)
                        continue;
                    if (a.resident) {
                        size_t off = 0, len = 0;
                        if (v.Value(a, off, len))
                            bytes += len;
                        continue;
                    }
                    const uint8_t* p = v.Bytes() + a.offset;
                    if (a.length < ntfs::kAttrNonResidentHeader)
                        continue;
                    // Of a stream split over several records, only the piece that starts at
                    // cluster 0 adds its size, so it is counted once. Records 0 to 11 belong to
                    // the file system itself and add no non-resident bytes.
                    if (le::Load64(p + ntfs::kAttrFirstVcn) == 0 && j > 11) {
                        // The compressed size exists only in the longer attribute header, so both
                        // the offset of the run list and the attribute's length have to leave room
                        // for it; else the initialized size is taken.
                        const bool compressed = (le::Load16(p + ntfs::kAttrFlags) & ntfs::kAttrCompressed) &&
                                                le::Load16(p + ntfs::kAttrPairsOffset) >= ntfs::kAttrHeaderCopy &&
                                                a.length >= ntfs::kAttrHeaderCopy;
                        bytes += compressed ? le::Load64(p + ntfs::kAttrCompressedSize)
                                            : le::Load64(p + ntfs::kAttrInitializedSize);
                    }
                    std::vector<sNtfsRun> runs;
                    // The first run list that is broken, or that has an unmarked cluster, settles
                    // the result, and later attributes skip this costly test.
                    if (volumeOk && (!v.Runs(a, runs) || !RunsMarked(runs, volumeBitmap)))
                        volumeOk = false;
                }
            }
        }
        return (mftOk ? 0x800u : 0u) | (volumeOk ? 0x1000u : 0u);
    }

    CKDevice& m_device;
    // First sector of the volume on the device; cluster numbers are relative to it.
    int64_t m_first;
    bool m_silent;
    // Collected from the reads of all stages, including the two boot sector reads of the caller;
    // bit 0 means stop.
    uint8_t m_stop = 0;
    sNtfsGeometry m_g;
    // Clusters of all runs tested so far, compared with the size of the volume to notice overlaps.
    uint64_t m_markedClusters = 0;
    uint32_t m_blocks = 0;
};

} // namespace

namespace {

// Runs the stages in order, each one gated by what the earlier ones found. Stage 1 bits stay in
// the low 32 bits, and stages 2 and 3 share the high 32 without using the same bits.
uint64_t VerifyNtfsVolumeStages(bool showProgress, CKDevice& device, int64_t first, int64_t count, bool deep,
                                uint32_t& folders, uint32_t& files, uint64_t& bytes)
{
    const bool silent = !showProgress;
    CKProgress& progress = GetKernelProgress();
    if (!silent)
        progress.Begin(TaskKind::RaidAnalysis, CKString(GetNtfsMessage(NtfsMsg::Verifying)), CKString());
    uint64_t mask = 0;
    NtfsStages stages(device, first, silent);
    const uint32_t bps = device.GetBytesPerSector();
    int64_t last = 0;
    // The range has to lie inside the device. Its last sector is where the boot sector's copy is
    // expected: a start of 2048 and a count of 1000000 give 1002047.
    if (bps != 0 && count > 2048 && first >= 0 && scanmath::Add(first, count - 1, last) &&
        last < device.GetTotalSectors()) {
        std::vector<uint8_t> boot(bps), copy(bps);
        const bool bootRead = ReadSectorsWithRetry(device, first, 1, boot.data(), silent, stages.m_stop) != 0;
        const bool copyRead =
            bootRead && ReadSectorsWithRetry(device, last, 1, copy.data(), silent, stages.m_stop) != 0;
        auto stageText = [&](int n) {
            CKString t(GetNtfsMessage(NtfsMsg::Stage));
            t.FormatDec(n);
            return t;
        };
        if (!silent)
            progress.Update(3, 0, 3, 0, stageText(1));
        // ScoreBoot comes first because ScoreCopy reads its bits and ScoreClusters needs the
        // sector and cluster sizes it stores.
        mask = ScoreBoot(boot.data(), first, device, stages.m_g);
        if (copyRead)
            mask |= ScoreCopy(boot.data(), copy.data(), mask);
        // One of these bits is enough to go on, among them the NTFS name, the sector and cluster
        // sizes, the volume size, the 0xAA55 mark and an identical copy.
        if (mask & 0x30014CEull)
            mask |= ScoreClusters(boot.data(), stages.m_g);
        // At least one of the MFT position, the mirror position and the record size has to be
        // plausible. Stage 2 itself then needs the first and the last of these.
        if ((mask & 0x1C0000) && !(stages.m_stop & 1)) {
            if (!silent)
                progress.Update(3, 1, 3, 1, stageText(1) + GetKernelMessage(KernelMsg::Completed));
            if (!silent)
                progress.Update(3, 1, 3, 1, stageText(2));
            if (stages.m_g.mftCluster > 0 && stages.m_g.sectorsPerRecord > 0)
                mask |= stages.Stage2() << 32;
        }
        // The deep stage doesn't require stage 2 to have passed, but it divides by the record size
        // and checks clusters against the volume, so those values have to be known.
        if (deep && !(stages.m_stop & 1) && ((mask & 0xFBC1FFFull) || ((mask >> 32) & 0x1FFF)) &&
            stages.m_g.mftCluster > 0 && stages.m_g.sectorsPerRecord > 0 && stages.m_g.clusters > 0) {
            if (!silent)
                progress.Update(3, 2, 3, 2, stageText(3));
            // Out of memory in the deep stage costs only its bits.
            try {
                mask |= static_cast<uint64_t>(stages.Stage3(folders, files, bytes)) << 32;
            } catch (...) {
                // The counts may be half finished at this point, so they are dropped, while the
                // bits of stages 1 and 2 stay in the mask.
                folders = files = 0;
                bytes = 0;
            }
        }
    }
    // Also reached when the range was refused above, so the progress display that was begun is
    // ended there too.
    if (!silent) {
        CKString end(GetNtfsMessage(NtfsMsg::VerifyProcess));
        end += GetKernelMessage((stages.m_stop & 1) ? KernelMsg::Stopped : KernelMsg::Completed);
        progress.End(end);
    }
    return mask;
}

} // namespace

// Sets the three counts to zero before any stage adds to them. An exception that leaves the
// stages, such as a failed allocation outside the deep one, becomes a mask of 0 with all counts
// zero.
uint64_t VerifyNtfsVolume(bool showProgress, CKDevice& device, int64_t first, int64_t count, bool deep,
                          uint32_t& folders, uint32_t& files, uint64_t& bytes)
{
    folders = files = 0;
    bytes = 0;
    try {
        return VerifyNtfsVolumeStages(showProgress, device, first, count, deep, folders, files, bytes);
    } catch (...) {
        folders = files = 0;
        bytes = 0;
        return 0;
    }
}
