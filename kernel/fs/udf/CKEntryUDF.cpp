/*
 * Turns the allocation area kept in an entry into readable data and block runs. OpenHandle builds
 * a handle over the area, and GetExtents opens such a handle to walk its extent map, so both work
 * from the same decoded descriptors and the same DataLength.
 */
#include "kernel/fs/udf/CKEntryUDF.h"

#include "kernel/fs/udf/CKDriveUDF.h"
#include "kernel/fs/udf/CKHandleUDF.h"
#include "kernel/fs/udf/UdfLayout.h"

#include <memory>
#include <new>

CKEntryUDF::CKEntryUDF(CKDrive* drive, CKEntry* parent) : CKEntry(drive, parent) {}

uint64_t CKEntryUDF::GetId() { return uniqueId; }

CKHandle* CKEntryUDF::OpenHandle(int32_t stream)
{
    if (stream != 0 || GetDrive() == nullptr || lostItems)
        return nullptr;
    return new (std::nothrow)
        CKHandleUDF(static_cast<CKDriveUDF*>(GetDrive()), DataLength(), adType, area, icbLocation, 0);
}

bool CKEntryUDF::GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts)
{
    firstClusters.RemoveAll();
    clusterCounts.RemoveAll();
    if (adType == udf::AdType::Embedded)
        return false;
    std::unique_ptr<CKHandle> h(OpenHandle(stream));
    if (!h)
        return false;
    const CKHandleUDF& udf = static_cast<const CKHandleUDF&>(*h);
    const uint32_t bs = static_cast<CKDriveUDF*>(GetDrive())->BlockBytes();
    const uint64_t length = DataLength();
    const uint64_t wanted = bs ? (length + bs - 1) / bs : 0;
    uint64_t mapped = 0, runFirst = 0, runCount = 0;
    for (const sUdfExtent& e : udf.Map().Extents()) {
        if (e.start >= length)
            break;
        if (e.zeros)
            continue;
        uint64_t blocks = (e.bytes + bs - 1) / bs;
        // An extent may run past the data, so blocks are counted up to the length: an 8192-byte
        // extent holding 5000 bytes counts 3 blocks of 2048, not 4.
        if (e.start + e.bytes > length)
            blocks = (length - e.start + bs - 1) / bs;
        if (runCount && runFirst + runCount == e.block)
            runCount += blocks;
        else {
            if (runCount) {
                firstClusters.Add(runFirst);
                clusterCounts.Add(runCount);
            }
            runFirst = e.block;
            runCount = blocks;
        }
        mapped += blocks;
    }
    if (runCount) {
        firstClusters.Add(runFirst);
        clusterCounts.Add(runCount);
    }
    // Skipped unrecorded extents, or a map that ends early, leave fewer blocks mapped than the
    // length needs; the runs found stay in the lists.
    return mapped == wanted;
}
