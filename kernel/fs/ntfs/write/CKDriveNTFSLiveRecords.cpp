// The one pass over the $MFT before the first change of a mount: every
// record in use is a live file (or a piece of one), whatever the $MFT's
// bitmap says of it. Such a record the bitmap calls free would be handed
// out as a new file's; a cluster one of its runs holds that $Bitmap calls
// free would be handed out as a new file's data; a cluster two runs hold
// would be freed by deleting either file while the other still uses it.
// Any of them makes the volume damaged. The records are read in pieces of
// 1 MiB in order, $Bitmap only where the held runs lie, each once.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsAttributeWalk.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/NtfsRuns.h"
#include "kernel/fs/ntfs/write/NtfsHeldClusters.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace ntfs;

namespace {

constexpr uint32_t kPassPieceBytes = 1024 * 1024;
// The allocation hands out records from here on (the $MFT's own
// extension records from 16, files from 24).
constexpr int64_t kFirstHandedRecord = 16;

enum class RunsVerdict { Held, Broken, Outside };

// The runs of the non-resident attribute at a (length bytes) into held,
// for owner. Holes hold nothing; every other run lies in [0, holdable).
RunsVerdict TakeRuns(const uint8_t* a, uint32_t length, int64_t holdable, uint32_t owner, HeldClusters& held)
{
    if (length < kAttrNonResidentHeader)
        return RunsVerdict::Broken;
    const uint32_t pairs = le::Load16(a + kAttrPairsOffset);
    if (pairs < kLowestPairsOffset || pairs >= length)
        return RunsVerdict::Broken;
    const uint8_t* p = a + pairs;
    const uint8_t* end = a + length;
    int64_t cluster = 0;
    while (p < end && *p != 0) {
        sDataRun run;
        uint32_t used = 0;
        DecodeDataRun(p, end, run, used);
        if (used == 0 || run.count <= 0)
            return RunsVerdict::Broken;
        if ((run.flags & sDataRun::kSparse) == 0) {
            if (__builtin_add_overflow(cluster, run.start, &cluster) || cluster < 0 || run.count > holdable ||
                cluster > holdable - run.count)
                return RunsVerdict::Outside;
            held.Add(cluster, run.count, owner);
        }
        p += used;
    }
    return RunsVerdict::Held;
}

} // namespace

void CKDriveNTFS::CheckLiveRecords()
{
    const int64_t records = m_recordCount;
    const uint32_t spr = GetSectorsPerRecord();
    const uint32_t spc = m_clusterSize / m_sectorSize;
    if (!m_mft || !m_bitmap || records <= 0 || spr == 0 || spc == 0)
        return;
    const int64_t perPiece = std::max<int64_t>(1, kPassPieceBytes / m_recordSize);
    // Records the allocation may hand out: those the $MFT holds and its
    // bitmap has a bit for; the ones it calls free, read as the allocation
    // reads them.
    const int64_t handedEnd = std::min(records, m_mftBitmap ? m_mftBitmap->GetBitCount() : 0);
    std::vector<sDataRun> freeRecords;
    if (handedEnd > 0 && !m_mftBitmap->ForEachFreeRun(0, handedEnd - 1, [&](int64_t start, int64_t count) {
            sDataRun run;
            run.start = start;
            run.count = count;
            freeRecords.push_back(run);
        })) {
        MarkDamaged(CKString(u"the $MFT's bitmap cannot be read"));
        return;
    }
    size_t nextFree = 0;
    const int64_t clusters = GetClusterCount();
    // Other drivers count the clusters of the boot sector's sectors, the
    // last one too where they make whole clusters: a file may hold it.
    const int64_t holdable = std::max(clusters, m_info.totalSectors / spc);
    auto describe = [&](const char16_t* before, int64_t record, const char16_t* after) {
        CKString text(before);
        text += DescribeRecord(record);
        text += after;
        MarkDamaged(text);
    };

    HeldClusters held;
    std::vector<uint8_t> piece(static_cast<size_t>(perPiece) * m_recordSize);
    for (int64_t first = 0; first < records; first += perPiece) {
        const int64_t n = std::min(perPiece, records - first);
        bool hole = false;
        if (m_mft->ReadSectors(first * spr, static_cast<uint32_t>(n * spr), hole, piece.data()) != 0 || hole) {
            CKString text(u"its $MFT cannot be read from record %d on");
            text.FormatDec(first);
            MarkDamaged(text);
            return;
        }
        for (int64_t r = first; r < first + n; ++r) {
            uint8_t* rec = piece.data() + static_cast<size_t>(r - first) * m_recordSize;
            while (nextFree < freeRecords.size() && freeRecords[nextFree].start + freeRecords[nextFree].count <= r)
                ++nextFree;
            // In use by the $MFT's bitmap (past its bits there is no saying).
            const bool bit = r < handedEnd && (nextFree == freeRecords.size() || freeRecords[nextFree].start > r);
            const bool file = std::memcmp(rec, "FILE", 4) == 0;
            const bool inUse = file && (le::Load16(rec + kRecFlags) & kRecInUse) != 0;
            if (!inUse) {
                // Free by both, or a record the bitmap holds that no
                // writer made: what it held cannot be told.
                if (bit && !file && r >= kFirstHandedRecord) {
                    describe(u"", r, u", in use by the $MFT's bitmap, is no file record");
                    return;
                }
                continue;
            }
            if (!bit && r >= kFirstHandedRecord && r < handedEnd) {
                describe(u"the $MFT's bitmap calls ", r, u" free while the record is in use");
                return;
            }
            if (!IsUpdateSequenceIntact(rec, m_recordSize)) {
                describe(u"", r, u", in use, cannot be read");
                return;
            }
            ApplyFixups(rec, m_recordSize);
            // An extension record's runs are its base record's file's.
            const uint64_t base = le::Load64(rec + kRecBaseReference);
            const int64_t ownerRecord = base != 0 ? RecordOf(base) : r;
            const uint32_t owner = static_cast<uint32_t>(ownerRecord <= static_cast<int64_t>(UINT32_MAX) ? ownerRecord : r);
            AttributeWalk walk(rec, m_recordSize);
            while (walk.Next()) {
                if (walk.Attribute()[kAttrNonResident] == 0)
                    continue;
                const RunsVerdict v = TakeRuns(walk.Attribute(), walk.Length(), holdable, owner, held);
                if (v != RunsVerdict::Held) {
                    describe(u"the runs of ", owner,
                             v == RunsVerdict::Outside ? u" lie outside the volume" : u" cannot be read");
                    return;
                }
            }
            if (walk.Broken()) {
                describe(u"", r, u", in use, cannot be read");
                return;
            }
        }
    }
    piece = std::vector<uint8_t>();

    sHeldRun a, b;
    if (held.FindShared(a, b)) {
        CKString text(u"clusters of ");
        text += DescribeRecord(a.record);
        text += u" are held by ";
        text += DescribeRecord(b.record);
        text += u" too";
        MarkDamaged(text);
        return;
    }
    const HeldClusters::Verdict v = held.FindFreeHeld(clusters, [&](int64_t byte, uint32_t count, uint8_t* out) {
        return m_bitmap->Read(static_cast<uint64_t>(byte), count, out) == 0;
    }, a);
    if (v == HeldClusters::Verdict::FreeHeld)
        describe(u"its volume bitmap ($Bitmap) calls clusters of ", a.record, u" free");
    else if (v == HeldClusters::Verdict::Unreadable)
        MarkDamaged(CKString(u"its volume bitmap ($Bitmap) cannot be read"));
}
