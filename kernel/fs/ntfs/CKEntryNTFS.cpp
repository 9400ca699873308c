#include "kernel/fs/ntfs/CKEntryNTFS.h"

#include "kernel/fs/ntfs/CKDriveNTFS.h"
#include "kernel/fs/ntfs/NtfsLayout.h"

#include <memory>

CKEntryNTFS::CKEntryNTFS(CKDrive* drive, CKEntry* parent, int64_t record) : CKEntry(drive, parent), m_record(record) {}

CKHandle* CKEntryNTFS::OpenHandle(int32_t stream)
{
    CKDriveNTFS* drive = static_cast<CKDriveNTFS*>(GetDrive());
    if (stream != 0 || drive == nullptr || IsFolder())
        return nullptr;
    std::unique_ptr<CKHandleNTFS> handle(new CKHandleNTFS(this, drive, m_record, 0));
    if (!drive->OpenAttribute(m_record, ntfs::kData, nullptr, 0, *handle, drive->IsStrict()))
        return nullptr;
    return handle.release();
}

bool CKEntryNTFS::GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts)
{
    firstClusters.RemoveAll();
    clusterCounts.RemoveAll();
    std::unique_ptr<CKHandle> handle(OpenHandle(stream));
    if (!handle)
        return false;
    const CKHandleNTFS* h = static_cast<CKHandleNTFS*>(handle.get());
    for (const sDataRun& r : h->Runs()) {
        if (r.flags != 0)
            continue;
        firstClusters.Add(static_cast<uint64_t>(r.start));
        clusterCounts.Add(static_cast<uint64_t>(r.count));
    }
    return true;
}
