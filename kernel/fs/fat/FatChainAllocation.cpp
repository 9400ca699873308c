/*
 * Grows, cuts, starts or frees a cluster chain through the table's Get, Set and FindFree.
 * ResizeClusterChain rejects a looping chain before changing anything, then follows the links to
 * the last wanted cluster, adding free clusters where the chain is too short and freeing what lies
 * beyond. Its exits after a change go through Finish, which flushes the table; FreeClusterChain
 * leaves flushing to its caller.
 */
#include "kernel/fs/fat/FatChainAllocation.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/FatLayout.h"

namespace {


bool IsCluster(const CKFatTable& table, uint32_t c)
{
    return c >= fat::kFirstDataCluster && c <= table.GetLastCluster();
}

// Whether the chain from first comes back to a cluster it passed (Brent's
// method: the cluster at each power-of-two step is compared with the later
// ones).
bool ChainLoops(CKFatTable& table, uint32_t first)
{
    // For 2 -> 3 -> 4 -> 3, the checkpoint moves from 2 to 3 after one step, and two steps later c
    // is 3 again.
    uint32_t checkpoint = first;
    uint32_t c = first;
    uint64_t power = 1;
    uint64_t since = 0;
    const uint64_t bound = 2 * static_cast<uint64_t>(table.GetLastCluster()) + 2;
    for (uint64_t step = 0; step < bound; ++step) {
        c = table.Get(c);
        if (!IsCluster(table, c))
            return false;
        ++since;
        if (c == checkpoint)
            return true;
        if (since == power) {
            checkpoint = c;
            power *= 2;
            since = 0;
        }
    }
    return true;
}

uint16_t Finish(CKFatTable& table, uint16_t result)
{
    // Flushes after a failure too, so links already made reach the disk; the earlier error wins.
    const uint16_t flush = table.Flush();
    return result != 0 ? result : flush;
}

} // namespace

uint16_t FreeClusterChain(CKFatTable& table, uint32_t first)
{
    uint32_t c = first;
    for (uint32_t n = 0; IsCluster(table, c) && n <= table.GetLastCluster(); ++n) {
        // The link must be read before the entry is zeroed, or the rest of the chain is lost.
        const uint32_t next = table.Get(c);
        if (!table.Set(c, 0))
            return kDataError;
        c = next;
    }
    return 0;
}

uint16_t ResizeClusterChain(CKFatTable& table, uint32_t& first, uint64_t bytes, uint32_t clusterBytes,
                            std::vector<uint32_t>* added)
{
    if (bytes == 0) {
        const uint16_t r = first != 0 ? FreeClusterChain(table, first) : 0;
        if (r == 0)
            first = 0;
        return Finish(table, r);
    }
    // Rounds up: 10000 bytes in clusters of 4096 need 3.
    const uint64_t wanted = (bytes + clusterBytes - 1) / clusterBytes;
    if (first == 0) {
        const uint32_t c = table.FindFree(table.GetHint());
        // Nothing has changed yet, so no flush is needed.
        if (!IsCluster(table, c))
            return kDiskFull;
        if (!table.Set(c, CKFatTable::kEndOfChain))
            return Finish(table, kDataError);
        first = c;
        if (added != nullptr)
            added->push_back(c);
    } else if (!IsCluster(table, first) || ChainLoops(table, first)) {
        // A chain that loops cannot be cut or grown without losing clusters
        // that another part of it still names.
        return kDataError;
    }

    uint32_t cluster = first;
    for (uint64_t count = 1; count < wanted; ++count) {
        const uint32_t next = table.Get(cluster);
        if (IsCluster(table, next)) {
            cluster = next;
            continue;
        }
        // Only a true end may be extended; a free, bad or reserved entry means the chain is
        // damaged.
        if (next != CKFatTable::kEndOfChain)
            return Finish(table, kDataError);
        const uint32_t fresh = table.FindFree(cluster);
        if (!IsCluster(table, fresh))
            return Finish(table, kDiskFull);
        // The new cluster is ended before it is linked, so a failure between the two leaves the
        // old chain intact.
        if (!table.Set(fresh, CKFatTable::kEndOfChain) || !table.Set(cluster, fresh))
            return Finish(table, kDataError);
        if (added != nullptr)
            added->push_back(fresh);
        cluster = fresh;
    }
    // The last cluster wanted ends the chain; what followed it is freed.
    const uint32_t rest = table.Get(cluster);
    if (rest != CKFatTable::kEndOfChain) {
        // Ending the kept part first means it never points into freed clusters.
        if (!table.Set(cluster, CKFatTable::kEndOfChain))
            return Finish(table, kDataError);
        if (IsCluster(table, rest))
            return Finish(table, FreeClusterChain(table, rest));
    }
    return Finish(table, 0);
}
