/*
 * Gives an entry of an OS-listed volume its id and its data handle, which is made anew at each
 * call from the drive, size and path.
 */
#include "kernel/fs/oslisted/CKEntryXXX.h"

#include "kernel/fs/oslisted/CKHandleXXX.h"

#include <new>

// The index is sign-extended, so -1 becomes 0xFFFFFFFFFFFFFFFF.
uint64_t CKEntryXXX::GetId() { return static_cast<uint64_t>(static_cast<int64_t>(GetOwnIndex())); }

bool CKEntryXXX::GetExtents(int32_t, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts)
{
    firstClusters.RemoveAll();
    clusterCounts.RemoveAll();
    return false;
}

CKHandle* CKEntryXXX::OpenHandle(int32_t stream)
{
    if (stream != 0)
        return nullptr;
    return new (std::nothrow) CKHandleXXX(GetDrive(), size, GetPath());
}

CKEntry* CKEntryXXX::Make(CKDrive* drive) { return new (std::nothrow) CKEntryXXX(drive, nullptr); }
