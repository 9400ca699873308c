/*
 * Checks whether a range of sectors holds an NTFS volume and returns the evidence as a 64-bit
 * mask, one finding per bit or small group of bits. The boot sector is scored first and compared
 * with its copy in the last sector; values that pass are kept as the volume's geometry. That
 * geometry then locates the first MFT records, whose findings go into the upper 32 bits. Later
 * steps depend on earlier ones, so the scoring functions must run in this order. A stop flag
 * shared by all the reads ends the work early, with the bits found so far.
 */
#include "kernel/scan/FsVerify.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/scan/NtfsRecordView.h"
#include "kernel/scan/ScanArithmetic.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMsgVerifying = 30;
constexpr uint32_t kMsgProcess = 31;
constexpr uint32_t kMsgStage = 32;

// Zero would pass the bit test, so lo must be at least 1 to exclude it.
bool PowerOfTwo(uint64_t v, uint64_t lo, uint64_t hi) { return v >= lo && v <= hi && (v & (v - 1)) == 0; }

// Bytes of a record or index block from its boot-sector byte: negative n
// means 2^-n bytes, else n clusters. 0 when it makes no sense.
uint64_t UnitBytes(uint8_t raw, uint64_t clusterBytes)
{
    // Read as signed: 0xF6 is -10 and gives 1024 bytes, while 2 with 4096-byte clusters gives
    // 8192. Shifts beyond 31 count as nonsense and give 0.
    const int8_t n = static_cast<int8_t>(raw);
    if (n < 0)
        return n >= -31 ? 1ull << -n : 0;
    return static_cast<uint64_t>(n) * clusterBytes;
}

// Filled field by field as boot-sector values pass their checks. A 0 or -1 means the value was not
// accepted, and later steps test for that before they use it.
struct sNtfsGeometry {
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint64_t totalSectors = 0;
    int64_t mftCluster = -1;
    int64_t mirrorCluster = -1;
    uint32_t sectorsPerRecord = 0;
};

// Each field is judged on its own and sets its own bit, so a damaged sector can still score in
// part. Only values that pass are stored in g.
uint64_t ScoreBoot(const uint8_t* b, int64_t first, CKDevice& device, sNtfsGeometry& g)
{
    uint64_t mask = 0;
    if (b[0] == 0xE9 || (b[0] == 0xEB && b[1] > 81 && b[2] == 0x90))
        mask |= 0x1;
    if (std::memcmp(b + 3, "NTFS    ", 8) == 0)
        mask |= 0x2;
    const uint32_t bps = le::Load16(b + 11);
    if (PowerOfTwo(bps, 512, 2048)) {
        mask |= 0x4;
        g.bytesPerSector = bps;
    }
    const uint32_t spc = b[13];
    if (PowerOfTwo(spc, 1, 128)) {
        mask |= 0x8;
        g.sectorsPerCluster = spc;
    }
    if (le::Load16(b + 14) == 0)
        mask |= 0x10;
    if (b[16] == 0)
        mask |= 0x20;
    if (le::Load16(b + 17) == 0)
        mask |= 0x40;
    if (le::Load16(b + 22) == 0)
        mask |= 0x200;
    // The upper limit on total comes before the cast to a signed type, and the addition is checked
    // for overflow. The stored count leaves out the backup boot sector at the end of the volume,
    // hence the + 1.
    const uint64_t total = le::Load64(b + 40);
    int64_t end = 0;
    if (total > 2048 && total < static_cast<uint64_t>(INT64_MAX) &&
        scanmath::Add(first, static_cast<int64_t>(total), end) && end <= device.GetTotalSectors()) {
        mask |= 0x80;
        g.totalSectors = total + 1;
    }
    if (b[21] >= 0xF0)
        mask |= 0x100;
    if (le::Load16(b + 24) == device.GetSectorsPerTrack())
        mask |= 0x400;
    if (le::Load16(b + 26) == device.GetHeads())
        mask |= 0x800;
    // Hidden sectors should equal the volume's start, but a value of one track is accepted too. A
    // start beyond 32 bits cannot match the field, so only the track test is left for it.
    const uint32_t hidden = le::Load32(b + 28);
    if ((first >= 0 && first <= 0xFFFFFFFFll && hidden == static_cast<uint64_t>(first)) ||
        hidden == device.GetSectorsPerTrack())
        mask |= 0x1000;
    if (le::Load16(b + 510) == 0xAA55)
        mask |= 0x1000000;
    return mask;
}

// Needs the sector and cluster sizes that ScoreBoot stored. Bit 0x800000 is set in any case and
// shows that this step ran, even when it could check nothing.
uint64_t ScoreClusters(const uint8_t* b, sNtfsGeometry& g)
{
    uint64_t mask = 0x800000;
    if (g.sectorsPerCluster == 0 || g.bytesPerSector == 0)
        return mask;
    const uint64_t clusterBytes = static_cast<uint64_t>(g.sectorsPerCluster) * g.bytesPerSector;
    const uint64_t clusters = le::Load64(b + 40) / g.sectorsPerCluster;
    const uint64_t mft = le::Load64(b + 48), mirror = le::Load64(b + 56);
    // Cluster 0 holds the boot sector, so neither the MFT nor its mirror can start there. The
    // mirror must also differ from the MFT.
    if (mft > 0 && mft < clusters) {
        mask |= 0x40000;
        g.mftCluster = static_cast<int64_t>(mft);
    }
    if (mirror > 0 && mirror < clusters && mirror != mft) {
        mask |= 0x80000;
        g.mirrorCluster = static_cast<int64_t>(mirror);
    }
    // A record must fill at least one sector. 1024 bytes with 512-byte sectors stores 2 sectors
    // per record.
    const uint64_t record = UnitBytes(b[64], clusterBytes);
    if (record >= g.bytesPerSector && PowerOfTwo(record, 1024, 4096)) {
        mask |= 0x100000;
        g.sectorsPerRecord = static_cast<uint32_t>(record / g.bytesPerSector);
    }
    // The index block size only adds a bit; it is not kept in the geometry.
    const uint64_t index = UnitBytes(b[68], clusterBytes);
    if (index >= g.bytesPerSector && PowerOfTwo(index, 1024, 65536))
        mask |= 0x200000;
    return mask;
}

// An exact match sets all three copy bits at once, and 0x2000000 is set nowhere else. Otherwise
// the two groups of fields below are compared separately.
uint64_t ScoreCopy(const uint8_t* b, const uint8_t* c, uint64_t mask)
{
    if (std::memcmp(b, c, 512) == 0)
        return 0xE000000;
    uint64_t bits = 0;
    // The jump, track, head and hidden-sector fields are compared only if all four already passed
    // in the boot sector, so that two equally wrong sectors earn no credit here.
    if ((mask & 0x1C01) == 0x1C01 && std::memcmp(b, c, 3) == 0 && std::memcmp(b + 24, c + 24, 8) == 0)
        bits |= 0x4000000;
    // Covers the fields needed to find the MFT: name, sector and cluster sizes, signature, total
    // sectors, both MFT clusters, and the record and index sizes.
    const bool same = std::memcmp(b + 3, c + 3, 8) == 0 && std::memcmp(b + 11, c + 11, 3) == 0 &&
                      std::memcmp(b + 510, c + 510, 2) == 0 && std::memcmp(b + 40, c + 40, 24) == 0 &&
                      b[64] == c[64] && b[68] == c[68];
    if (same)
        bits |= 0x8000000;
    return bits;
}

// Reads and checks MFT records from the geometry in m_g. The caller fills m_g through ScoreBoot
// and ScoreClusters before it calls Stage2. The device is held by reference and must outlive this
// object.
class NtfsStages {
public:
    NtfsStages(CKDevice& device, int64_t first, bool silent) : m_device(device), m_first(first), m_silent(silent) {}

    uint8_t StopFlags() const { return m_stop; }

    // Record i of the MFT (or of the mirror), repaired; false when unsound.
    bool Record(int64_t cluster, uint32_t i, NtfsRecordView& view, std::vector<uint8_t>* raw = nullptr)
    {
        // Goes in two steps: from the cluster to its first sector, then on by i records. Records
        // are thus taken to lie in one piece from that cluster.
        int64_t at = 0;
        if (!scanmath::ClusterSector(m_first, cluster, m_g.sectorsPerCluster, at) ||
            !scanmath::ClusterSector(at, i, m_g.sectorsPerRecord, at))
            return false;
        const uint32_t bytes = m_device.GetBytesPerSector();
        std::vector<uint8_t> data(static_cast<size_t>(m_g.sectorsPerRecord) * bytes);
        // The sector count is passed on as a uint8_t, so more than 255 would be cut off, and zero
        // means the record size was not accepted.
        if (m_g.sectorsPerRecord == 0 || m_g.sectorsPerRecord > 255 ||
            !ReadSectorsWithRetry(m_device, at, static_cast<uint8_t>(m_g.sectorsPerRecord), data.data(), m_silent,
                                  m_stop))
            return false;
        // The copy is taken before Load receives the buffer, so raw holds the sectors as they were
        // read.
        if (raw)
            *raw = data;
        return view.Load(data.data(), data.size(), bytes);
    }

    // All bits in types must be present, though others may be too, and the name must match
    // exactly, including case.
    static bool Named(const NtfsRecordView& v, const char16_t* name, uint32_t types)
    {
        std::u16string n;
        return (v.TypeMask() & types) == types && v.FileName(n) && n == name;
    }

    // Walks records 0 to 5 in order. The first one that is unsound or misnamed ends the walk with
    // the bits gained so far, so a missing bit can mean "not reached" as well as "wrong". If
    // record 0 fails, the result is 0.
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
        const sNtfsAttributeView* data = r.Find(0x80);
        if (!data)
            return high;
        const uint64_t clusterBytes = static_cast<uint64_t>(m_g.sectorsPerCluster) * m_device.GetBytesPerSector();
        const uint64_t recordBytes = static_cast<uint64_t>(m_g.sectorsPerRecord) * m_device.GetBytesPerSector();
        // The mirror holds one cluster's worth of records but at least four. 4096-byte clusters
        // with 1024-byte records give 4, 65536-byte clusters give 64, and 512-byte clusters give
        // 0, which is raised to 4.
        uint32_t mirrored = recordBytes ? static_cast<uint32_t>(clusterBytes / recordBytes) : 0;
        if (mirrored < 4)
            mirrored = 4;
        const uint64_t need = mirrored * recordBytes;
        uint64_t startVcn = 0, lastVcn = 0, allocated = 0, runLength = 0;
        int64_t lcn = 0;
        // The run must start at the file's beginning, cover all mirrored records and lie at the
        // cluster the boot sector names. lastVcn is bounded before it is multiplied, to keep the
        // product from overflowing.
        if (r.FirstRun(*data, startVcn, lastVcn, allocated, lcn, runLength) && startVcn == 0 &&
            lastVcn < (1ull << 40) && (lastVcn + 1) * clusterBytes >= need && allocated >= need &&
            lcn == m_g.mirrorCluster) {
            high |= 0x2;
            // Rounded up to whole clusters. The records are compared only when the first run has
            // exactly this length, because Record reads the mirror as one piece. Four 1024-byte
            // records on 512-byte clusters need 8.
            const uint64_t clustersNeeded = (need + clusterBytes - 1) / clusterBytes;
            if (runLength == clustersNeeded) {
                bool equal = true;
                for (uint32_t i = 0; i < mirrored && equal && !(m_stop & 1); ++i) {
                    NtfsRecordView a, b;
                    std::vector<uint8_t> ra, rb;
                    equal = Record(m_g.mftCluster, i, a, &ra) && Record(m_g.mirrorCluster, i, b, &rb) && ra == rb;
                }
                if (equal)
                    high |= 0x4;
            }
        }
        if ((m_stop & 1) || !Record(m_g.mftCluster, 2, r) || !Named(r, u"$LogFile", 0x85))
            return high;
        high |= 0x20;
        if ((m_stop & 1) || !Record(m_g.mftCluster, 3, r) || !Named(r, u"$Volume", 0x5) || !r.Find(0x60) ||
            !r.Find(0x70))
            return high;
        high |= 0x40;
        if ((m_stop & 1) || !Record(m_g.mftCluster, 4, r) || !Named(r, u"$AttrDef", 0x85))
            return high;
        high |= 0x80;
        // An extra check on the contents of $AttrDef. Failing it only leaves out bit 0x400, and
        // the walk goes on to record 5.
        if (const sNtfsAttributeView* def = r.Find(0x80)) {
            if (r.FirstRun(*def, startVcn, lastVcn, allocated, lcn, runLength) && lcn > 0) {
                int64_t at = 0;
                std::vector<uint8_t> sector(m_device.GetBytesPerSector());
                static const char16_t kName[] = u"$STANDARD_INFORMATION";
                if (scanmath::ClusterSector(m_first, lcn, m_g.sectorsPerCluster, at) &&
                    ReadSectorsWithRetry(m_device, at, 1, sector.data(), m_silent, m_stop)) {
                    bool same = true;
                    // Compares the first definition's name as little-endian UTF-16. It has 21
                    // characters, so its terminator lies at byte 42, which is tested next.
                    for (size_t u = 0; kName[u]; ++u)
                        same = same && le::Load16(&sector[2 * u]) == kName[u];
                    if (same && le::Load16(&sector[42]) == 0)
                        high |= 0x400;
                }
            }
        }
        if ((m_stop & 1) || !Record(m_g.mftCluster, 5, r) || !Named(r, u".", 0x105))
            return high;
        high |= 0x100;
        return high;
    }

    CKDevice& m_device;
    int64_t m_first;
    bool m_silent;
    // Handed to each ReadSectorsWithRetry call in this file, including those for the boot sectors.
    // Bit 0 means stop; it is tested between steps and selects the closing message.
    uint8_t m_stop = 0;
    sNtfsGeometry m_g;
};

} // namespace

// first and count are in sectors. A range that is too short or doesn't fit the device gives 0. The
// folder, file and byte totals are set to 0 and not changed afterwards.
uint64_t VerifyNtfsVolume(bool showProgress, CKDevice& device, int64_t first, int64_t count, bool /*deep*/,
                          uint32_t& folders, uint32_t& files, uint64_t& bytes)
{
    folders = files = 0;
    bytes = 0;
    const bool silent = !showProgress;
    CKProgress& progress = GetKernelProgress();
    if (!silent)
        progress.Begin(TaskKind::RaidAnalysis, CKString(GetNtfsMessage(kMsgVerifying)), CKString());
    uint64_t mask = 0;
    NtfsStages stages(device, first, silent);
    const uint32_t bps = device.GetBytesPerSector();
    int64_t last = 0;
    // The additions are checked and last must lie on the device before anything is read. When the
    // test fails, the progress display is still closed below.
    if (bps != 0 && count > 2048 && first >= 0 && scanmath::Add(first, count - 1, last) &&
        last < device.GetTotalSectors()) {
        std::vector<uint8_t> boot(bps), copy(bps);
        const bool bootRead = ReadSectorsWithRetry(device, first, 1, boot.data(), silent, stages.m_stop) != 0;
        // NTFS keeps its backup boot sector in the volume's last sector, so count must cover the
        // whole volume for the copy to be found.
        const bool copyRead =
            bootRead && ReadSectorsWithRetry(device, last, 1, copy.data(), silent, stages.m_stop) != 0;
        auto stageText = [&](int n) {
            CKString t(GetNtfsMessage(kMsgStage));
            t.FormatDec(n);
            return t;
        };
        if (!silent)
            progress.Update(3, 0, 3, 0, stageText(1));
        mask = ScoreBoot(boot.data(), first, device, stages.m_g);
        if (copyRead)
            mask |= ScoreCopy(boot.data(), copy.data(), mask);
        // One of these bits is enough to go on, so a partly damaged boot sector still gets its
        // cluster fields checked.
        if (mask & 0x30014CEull)
            mask |= ScoreClusters(boot.data(), stages.m_g);
        // Needs an accepted MFT cluster, mirror cluster or record size. Stage 2 itself runs only
        // with both the MFT cluster and the record size, as it cannot locate a record without
        // them.
        if ((mask & 0x1C0000) && !(stages.m_stop & 1)) {
            if (!silent)
                progress.Update(3, 1, 3, 1, stageText(1) + GetKernelMessage(KernelMsg::Completed));
            if (!silent)
                progress.Update(3, 1, 3, 1, stageText(2));
            // Moves the record findings clear of the boot-sector bits, so 0x9 for a sound $MFT
            // record becomes 0x900000000.
            if (stages.m_g.mftCluster > 0 && stages.m_g.sectorsPerRecord > 0)
                mask |= stages.Stage2() << 32;
        }
    }
    // Nothing returns between Begin and here, so each Begin gets its End, also after a stop or a
    // refused range.
    if (!silent) {
        CKString end(GetNtfsMessage(kMsgProcess));
        end += GetKernelMessage((stages.m_stop & 1) ? KernelMsg::Stopped : KernelMsg::Completed);
        progress.End(end);
    }
    return mask;
}
