/*
 * Checks an existing chain of extended boot records and works out positions for a new one.
 * WalkExtendedChain follows the links and collects EBRs and drives, then sorts the drives and
 * looks for overlaps. PlanExtendedChain takes a sorted list and finds one EBR position for each
 * drive without any disk access. Ends are exclusive in both, so a drive or EBR may begin exactly
 * where the previous drive ends.
 */
#include "kernel/devices/ExtendedChain.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/PartitionCodes.h"

#include <set>
#include <vector>

namespace {

// Four entries of 16 bytes from here end at 510, where the mark is read.
constexpr uint32_t kEntries = 446;
constexpr int64_t kMbrLimit = int64_t(1) << 32;

bool AllZero(const uint8_t* sector)
{
    for (uint32_t i = 0; i < 512; ++i)
        if (sector[i] != 0)
            return false;
    return true;
}

} // namespace

bool IsContainerType(uint8_t type)
{
    return type == 0x05 || type == 0x0F || type == 0x85 || PartitionTypeToFsCode(type) == FsCode::Extended;
}

uint8_t WalkExtendedChain(ISectorIo& io, int64_t containerStart, int64_t containerSize, sChainWalk& walk)
{
    walk.ebrs.clear();
    walk.logicals.RemoveAll();
    const int64_t end = containerStart + containerSize;
    if (containerStart <= 0 || containerSize <= 0 || end > io.GetTotalSectors())
        return PartResult::BadArgument;
    // Every drive needs its EBR and at least one sector.
    const uint64_t allowed = containerSize > 2 ? static_cast<uint64_t>(containerSize) / 2 : 1;
    std::set<int64_t> visited;
    const uint32_t bps = io.GetBytesPerSector();
    // With less than 512 bytes, reading the mark at offset 510 would run past the buffer.
    if (bps < 512 || bps > 4096)
        return PartResult::NotSupported;
    std::vector<uint8_t> buffer(bps, 0);
    uint8_t* sector = buffer.data();
    int64_t lba = containerStart;
    for (;;) {
        if (io.ReadSectors(lba, 1, sector) != 0)
            return PartResult::ReadError;
        walk.ebrs.push_back(lba);
        visited.insert(lba);
        if (le::Load16(sector + 510) != 0xAA55) {
            if (lba == containerStart && AllZero(sector))
                break;
            return PartResult::BadArgument;
        }
        // -1 means no link, so a link field of 0 still counts as one and is refused below as a
        // return to the first EBR.
        int64_t link = -1;
        bool drive = false;
        for (int i = 0; i < 4; ++i) {
            const uint8_t* e = sector + kEntries + 16 * i;
            const uint8_t type = e[4];
            if (type == 0)
                continue;
            const int64_t first = le::Load32(e + 8);
            const int64_t size = le::Load32(e + 12);
            if (PartitionTypeToFsCode(type) == FsCode::Extended) {
                if (link >= 0)
                    return PartResult::BadArgument;
                link = first;
                continue;
            }
            // The drive's start is relative to its EBR. With the EBR at 1000, first 63 and size
            // 500, the drive ends at 1563, which may equal the container's end but not pass it.
            if (drive || first < 1 || size < 1 || lba + first + size > end)
                return PartResult::BadArgument;
            drive = true;
            AddLayoutRecord(walk.logicals, e[0] == 0x80 ? 1 : 0, lba, first, size,
                            PartitionTypeToFsCode(type), type);
        }
        if (link < 0)
            break;
        // Links count from the container's start, not from the current EBR. They are never
        // negative here, so only the upper end needs a test. A container of 100 sectors allows 50
        // EBRs, and a link to a 51st is refused.
        const int64_t next = containerStart + link;
        if (next >= end || visited.count(next) != 0 || visited.size() >= allowed)
            return PartResult::BadArgument;
        lba = next;
    }

    SortPartInfo(walk.logicals);
    int64_t previousEnd = containerStart;
    for (uint32_t i = 0; i < walk.logicals.GetCount(); ++i) {
        const _part_info& r = *walk.logicals.GetAt(i);
        if (PartInfoFirst(r) < previousEnd)
            return PartResult::BadArgument;
        // An EBR anywhere in the chain may lie inside any drive, so each drive is compared with
        // all of them.
        for (int64_t ebr : walk.ebrs)
            if (ebr >= PartInfoFirst(r) && ebr < PartInfoEnd(r))
                return PartResult::BadArgument;
        previousEnd = PartInfoEnd(r);
    }
    return PartResult::Done;
}

bool PlanExtendedChain(int64_t containerStart, int64_t spt, const PartInfoList& list, std::vector<int64_t>& ebrs)
{
    ebrs.clear();
    int64_t previousEnd = containerStart;
    int64_t previousEbr = -1;
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        const _part_info& r = *list.GetAt(i);
        const int64_t first = PartInfoFirst(r);
        // A new drive at 2048 with 63 sectors per track gets its EBR at 1985.
        const int64_t ebr = r.segment != 0 ? r.segment : first - spt;
        if (r.size <= 0 || PartInfoEnd(r) > kMbrLimit || ebr < previousEnd || ebr <= previousEbr || ebr >= first ||
            ebr < containerStart)
            return false;
        ebrs.push_back(ebr);
        previousEbr = ebr;
        previousEnd = PartInfoEnd(r);
    }
    // For an empty list this test alone decides. After a failure ebrs may still hold the positions
    // of earlier drives.
    return containerStart > 0 && containerStart < kMbrLimit;
}
