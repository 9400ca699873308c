/*
 * Checks a finished record list against the disk's bounds and returns text for the first rule
 * broken, going record by record. Gaps are compared with all other records, partitions only with
 * the limits of their table kind, so partitions that overlap each other are not reported.
 */
#include "tests/kernel_ptables/LayoutInvariants.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/LayoutRecords.h"
#include "tests/kernel_ptables/PtablesTestSupport.h"

namespace pttest {
namespace {

bool Overlap(const _part_info& a, const _part_info& b)
{
    // Ends are exclusive, so neighbours that merely touch, one ending and the other starting at
    // 12288, do not overlap.
    return PartInfoFirst(a) < PartInfoEnd(b) && PartInfoFirst(b) < PartInfoEnd(a);
}

} // namespace

std::string LayoutFault(const std::vector<_part_info>& records, const sLayoutBounds& bounds)
{
    const int64_t total = bounds.totalSectors;
    for (size_t i = 0; i < records.size(); ++i) {
        const _part_info& r = records[i];
        const std::string text = RecordText(r);
        if (i > 0 && PartInfoFirst(records[i - 1]) > PartInfoFirst(r))
            return "not sorted at " + text;
        if (r.segment < 0 || r.start < 0 || r.size < 0)
            return "negative field in " + text;
        // A segment is a table sector the reader found on the disk.
        if (r.segment != 0 && r.segment >= total)
            return "table sector off the disk in " + text;
        if (r.fileSystem == FsCode::Unallocated) {
            if (r.size == 0 || PartInfoEnd(r) > total)
                return "gap off the disk or empty: " + text;
            for (const _part_info& o : records) {
                // Only the record itself is skipped, by address, so a second identical gap still
                // counts as an overlap. Extended containers are passed over because free gaps may
                // lie inside them.
                if (&o == &r || o.fileSystem == FsCode::Extended || !Overlap(o, r))
                    continue;
                return "gap " + text + " overlaps " + RecordText(o);
            }
        } else if (bounds.gpt) {
            // lastUsable is inclusive while PartInfoEnd is exclusive, hence the + 1.
            if (static_cast<uint64_t>(PartInfoFirst(r)) < bounds.firstUsable ||
                static_cast<uint64_t>(PartInfoEnd(r)) > bounds.lastUsable + 1 || PartInfoEnd(r) > total)
                return "GPT partition outside the usable range: " + text;
        } else if (r.start > 0xFFFFFFFFll || r.size > 0xFFFFFFFFll) {
            return "MBR entry beyond 32 bits: " + text;
        }
        if (bounds.gpt && r.fileSystem == FsCode::Unallocated &&
            (static_cast<uint64_t>(PartInfoFirst(r)) < bounds.firstUsable ||
             static_cast<uint64_t>(PartInfoEnd(r)) > bounds.lastUsable + 1))
            return "GPT gap outside the usable range: " + text;
    }
    return std::string();
}

} // namespace pttest
