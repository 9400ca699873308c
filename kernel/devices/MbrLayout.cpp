#include "kernel/devices/MbrLayout.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/devices/BootSectorInfo.h"
#include "kernel/devices/BootSectorLayout.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/TableMessages.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr uint8_t kProtectiveType = 0xEE;
// The table's own bytes: the boot code, the four entries and the mark
// stand in the first 512 bytes of sector 0 whatever the sector size.
constexpr uint32_t kTableBytes = 512;

struct sEntry {
    uint8_t status;
    uint8_t type;
    int64_t start;
    int64_t size;
};

sEntry LoadEntry(const uint8_t* sector, int i)
{
    bootsec::sPartitionEntry raw;
    std::memcpy(&raw, sector + offsetof(bootsec::sBootSector, entries) + sizeof(raw) * i, sizeof(raw));
    return sEntry{raw.status, raw.type, le::Load32(raw.firstLba), le::Load32(raw.sectorCount)};
}

bool HasMark(const uint8_t* sector) { return le::Load16(sector + 510) == 0xAA55; }

// Sector 0 only: disk signature, GPT, a volume from sector 0, dynamic
// disk. False when the walk ends here (or the GPT reader took over: gpt).
bool ExamineSectorZero(const uint8_t* sector, int64_t total, PartInfoList& records, sMbrFacts& facts,
                       const sMbrProbes& probes, bool& gpt)
{
    facts.diskSignature = le::Load32(sector + offsetof(bootsec::sBootSector, diskSignature));
    facts.signatureValid = true;
    const sEntry first = LoadEntry(sector, 0);
    if (first.type == kProtectiveType && first.start != 0 && probes.tryGpt && probes.tryGpt(first.start)) {
        gpt = true;
        return false;
    }
    uint8_t code = MatchFileSystem(sector, kTableBytes, 0xDF);
    if (code == 0)
        code = 1;
    if (code != 1) {
        AddLayoutRecord(records, 1, 0, 0, total > 0 ? total : 0, code, 0);
        return false;
    }
    for (int i = 0; i < 4; ++i)
        if (PartitionTypeToFsCode(LoadEntry(sector, i).type) == FsCode::Dynamic) {
            facts.dynamic = true;
            return false;
        }
    return true;
}

} // namespace

bool ReadMbrRecords(ISectorIo& io, PartInfoList& records, sMbrFacts& facts, const sMbrProbes& probes)
{
    facts = sMbrFacts();
    const CKString name = io.GetSystemName();
    const int64_t total = io.GetTotalSectors();
    // Every link and size counts in the disk's own sectors.
    const uint32_t bps = io.GetBytesPerSector();
    if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) {
        ReportTableSectorError(kInsufficientBuffer, 0, name);
        return true;
    }
    std::vector<uint8_t> buffer(bps, 0);
    uint8_t* sector = buffer.data();

    int64_t lba = 0;
    int64_t base = 0;            // first EBR: every link counts from it
    int64_t containerEnd = 0;    // end of the extended container
    uint64_t allowed = 0;        // EBRs the container can hold
    std::set<int64_t> visited{0};
    for (;;) {
        const uint16_t error = io.ReadSectors(lba, 1, sector);
        if (error != 0) {
            ReportTableSectorError(error, lba, name);
            break;
        }
        if (!HasMark(sector)) {
            if (lba == 0 && probes.isUdf && probes.isUdf())
                AddLayoutRecord(records, 1, 0, 0, total > 0 ? total : 0, FsCode::Udf, 0);
            else
                ReportBadTableSignature(lba, name);
            break;
        }
        if (lba == 0) {
            bool gpt = false;
            if (!ExamineSectorZero(sector, total, records, facts, probes, gpt)) {
                if (gpt)
                    return false;
                break;
            }
        }

        int64_t link = -1;
        int64_t linkSize = 0;
        for (int i = 0; i < 4; ++i) {
            const sEntry e = LoadEntry(sector, i);
            if (e.type == 0)
                continue;
            const uint8_t code = PartitionTypeToFsCode(e.type);
            if (code == FsCode::Extended) {
                link = e.start;
                linkSize = e.size;
            }
            if (lba == 0 || code != FsCode::Extended)
                AddLayoutRecord(records, e.status == 0x80 ? 1 : 0, lba, e.start, e.size, code, e.type);
        }
        if (link < 0)
            break;
        const int64_t next = link + base;
        if (base == 0) {
            base = link;
            containerEnd = link + linkSize;
            // Every logical drive needs its EBR and at least one sector.
            allowed = linkSize > 2 ? static_cast<uint64_t>(linkSize) / 2 : 1;
        }
        // A damaged chain may point anywhere: only unseen sectors inside the
        // container are followed, and no more of them than it could hold.
        if (next < base || next >= containerEnd || next >= total || !visited.insert(next).second ||
            visited.size() - 1 > allowed) {
            ReportTableSectorError(kInvalidData, next, name);
            break;
        }
        lba = next;
    }
    return true;
}

void AddMbrGaps(PartInfoList& records, int64_t spt, int64_t total)
{
    SortPartInfo(records);
    int64_t cursor = spt;
    bool extended = false;
    int64_t extCursor = 0;
    int64_t extEnd = 0;
    const uint32_t count = records.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const _part_info r = *records.GetAt(i);
        // Logical drives lie inside their container, which comes first, so
        // they move the cursor only when a damaged chain puts them outside
        // it: no gap of the main table may cover them either.
        if (r.segment == 0 && r.start > cursor && cursor < total)
            AddLayoutRecord(records, 0, 0, cursor, std::min(r.start, total) - cursor, FsCode::Unallocated, 0);
        if (r.segment == 0 && r.fileSystem == FsCode::Extended) {
            extended = true;
            extCursor = r.start + spt;
            extEnd = std::min(r.start + r.size, total);
        }
        // Overlapping entries never move the cursor back, so no gap can lie
        // inside a partition.
        if (PartInfoEnd(r) > cursor)
            cursor = PartInfoEnd(r);
    }
    if (cursor + spt < total)
        AddLayoutRecord(records, 0, 0, cursor, total - cursor, FsCode::Unallocated, 0);
    SortPartInfo(records);
    if (!extended)
        return;

    // Inside the container each gap leaves a track for its own EBR before it
    // and one for the next partition's EBR after it; none reaches past the
    // container (a damaged chain may put a logical drive beyond it). A
    // damaged table may also lay a primary partition over the container:
    // it bounds the gaps there like a logical drive.
    const uint32_t all = records.GetCount();
    for (uint32_t i = 0; i < all; ++i) {
        const _part_info r = *records.GetAt(i);
        if (r.fileSystem == FsCode::Unallocated || r.fileSystem == FsCode::Extended ||
            (r.segment == 0 && PartInfoFirst(r) >= extEnd))
            continue;
        const int64_t gapEnd = std::min(PartInfoFirst(r) - spt, extEnd);
        if (gapEnd > extCursor)
            AddLayoutRecord(records, 0, extCursor - spt, spt, gapEnd - extCursor, FsCode::Unallocated, 0);
        if (PartInfoEnd(r) + spt > extCursor)
            extCursor = PartInfoEnd(r) + spt;
    }
    if (extCursor + spt < extEnd)
        AddLayoutRecord(records, 0, extCursor - spt, spt, extEnd - extCursor, FsCode::Unallocated, 0);
    SortPartInfo(records);
}
