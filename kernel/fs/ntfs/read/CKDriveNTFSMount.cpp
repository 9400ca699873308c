// The NTFS volume's mount: $Volume, the $MFT and its bitmap, $Bitmap.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/cfcb.h"

#include <algorithm>
#include <cstring>
#include <exception>

using namespace ntfs;

namespace {

// Mounts the volume in steps: Mount resets the state, reads label and version from $Volume, opens
// the $MFT and its bitmap, then the cluster bitmap, and creates the root entry. The order matters,
// as records past the first few are read through the handle that OpenMft sets up, and the search
// for the last used cluster starts behind the $MFT's first run. A failed step makes the result
// false but the later steps still run; only an exception ends the mount early.
void ShowStatus(const CKString& text)
{
    if (Events* sink = GetKernelEvents())
        sink->ShowStatus(text);
}

} // namespace

// Mode 1 reads the lowest records from the $MFT itself, mode 2 from its mirror; other modes are
// refused.
bool CKDriveNTFS::Mount(uint8_t mode)
{
    if ((mode != 1 && mode != 2) || m_writeDepth > 0)
        return false;
    m_mountMode = mode;
    Reset();
    bool result = true;
    try {
        if (!ReadVolumeInformation())
            result = false;
        CKString status(GetKernelMessage(KernelMsg::AnalyzingVolume));
        status += m_letter <= 25 ? GetDisplayName() : GetLabel();
        ShowStatus(status);
        if (!OpenMft())
            result = false;
        if (!OpenBitmap())
            result = false;
        CreateRootEntry();
        m_mftZone = 0;
        const int64_t zone = GetClusterCount() / 8;
        // The zone is an eighth of the volume, set only while the $MFT is in one run and still
        // fits: of 800000 clusters it takes 100000, enough for an $MFT of 25600.
        if (m_mft && m_mft->GetRunCount() <= 1 && ((m_mft->GetDataSize() + m_clusterSize - 1) >> m_clusterShift) <= zone)
            m_mftZone = zone;
        ComputeDerived();
        ShowStatus(CKString());
    } catch (const std::exception&) {
        return false;
    }
    return result;
}

// A missing label is no failure, but without a resident $VOLUME_INFORMATION of full size the
// result is false.
bool CKDriveNTFS::ReadVolumeInformation()
{
    cfcb volume(this);
    if (volume.Load(kVolumeRecord, IsStrict()) != 0)
        return false;
    const sFAttribute* name = volume.FindAttribute(kVolumeName, nullptr, 0);
    if (name != nullptr && name->IsResident() && name->data.size() > 1) {
        // Cleared first so that a shorter label leaves no tail of an earlier one.
        std::memset(m_info.label, 0, sizeof(m_info.label));
        const size_t units = std::min<size_t>(name->data.size() / 2, 32);
        for (size_t i = 0; i < units; ++i)
            m_info.label[i] = static_cast<char16_t>(le::Load16(name->data.data() + 2 * i));
    }
    const sFAttribute* info = volume.FindAttribute(kVolumeInformation, nullptr, 0);
    if (info == nullptr || !info->IsResident() || info->data.size() < sizeof(sVolumeInformation))
        return false;
    m_major = info->data[offsetof(sVolumeInformation, major)];
    m_minor = info->data[offsetof(sVolumeInformation, minor)];
    return true;
}

bool CKDriveNTFS::OpenMft()
{
    // The $MFT's runs are read into the handle its records are read
    // through: record 0's piece first, then each piece in an extension
    // record found through the pieces before it. A record that lies where
    // no piece read so far describes is not read, and its pieces are left
    // out (with every one after them).
    m_mft.reset(new CKHandleNTFS(this, 0));
    m_mft->SetRecordNumber(kMftRecord);
    if (!OpenAttribute(kMftRecord, kData, nullptr, 0, *m_mft, IsStrict()) || m_mft->GetRunCount() == 0 ||
        m_mft->GetDataSize() <= 0) {
        // Later code takes a null m_mft to mean that no $MFT is open.
        m_mft.reset();
        return false;
    }
    // Records read while the runs were incomplete are read again.
    m_mftPieces.DropAll();
    // Records exist only where the $MFT's runs and the volume hold them.
    int64_t count = m_mft->GetDataSize() / m_recordSize;
    // The smallest bound wins: a data size for 262144 records with runs covering only 131072 gives
    // 131072.
    count = std::min<int64_t>(count, (m_mft->GetTotalClusters() << m_clusterShift) / m_recordSize);
    const int64_t capacity = m_info.totalSectors > 0 ? m_info.totalSectors / std::max<uint32_t>(GetSectorsPerRecord(), 1) : 0;
    count = std::min<int64_t>(count, capacity);
    m_recordCount = std::min<int64_t>(count, kMaxRecordCount);
    std::unique_ptr<CKHandleNTFS> bitmap(new CKHandleNTFS(this, 0));
    bitmap->SetRecordNumber(kMftRecord);
    if (OpenAttribute(kMftRecord, kBitmap, nullptr, 0, *bitmap, IsStrict())) {
        m_mftBitmap = std::move(bitmap);
        const int64_t bits = std::min<int64_t>(m_mftBitmap->GetBitCount(), m_recordCount);
        // The first 16 records are not counted as free, and bits past the last record are ignored.
        m_freeMftRecords = bits > 16 ? m_mftBitmap->CountFreeClusters(16, 0, bits - 1) : 0;
    } else {
        // -1 stands for an unknown count; the $MFT still opens without its bitmap.
        m_freeMftRecords = -1;
    }
    return true;
}

bool CKDriveNTFS::OpenBitmap()
{
    std::unique_ptr<CKHandleNTFS> bitmap(new CKHandleNTFS(this, 0));
    bitmap->SetRecordNumber(kBitmapRecord);
    if (!OpenAttribute(kBitmapRecord, kData, nullptr, 0, *bitmap, IsStrict()) || bitmap->GetRunCount() == 0 ||
        bitmap->GetDataSize() <= 0)
        return false;
    m_bitmap = std::move(bitmap);
    m_freeClusters = CountFreeClusters();
    UpdateLastUsedCluster();
    return true;
}

int64_t CKDriveNTFS::CountFreeClusters()
{
    if (!m_bitmap || m_bitmap->GetRunCount() == 0 || m_info.totalSectors == 0)
        return 0;
    const int64_t clusters = GetClusterCount();
    if (clusters <= 0)
        return 0;
    // One bit per cluster, rounded up to whole 8-byte units: 1000 clusters need 125 bytes, so 128.
    // A shorter bitmap gives 0 free clusters.
    const int64_t needed = ((clusters - 1) / 8 + 1 + 7) / 8 * 8;
    if (m_bitmap->GetDataSize() < needed)
        return 0;
    return m_bitmap->CountFreeClusters(0, 0, clusters - 1);
}

void CKDriveNTFS::UpdateLastUsedCluster()
{
    // The volume's last cluster is the fallback, kept when a bitmap is lacking or the search
    // returns 0.
    const int64_t last = GetClusterCount() - 1;
    m_lastUsedCluster = last > 0 ? static_cast<uint64_t>(last) : 0;
    if (!m_mft || !m_bitmap || m_mft->GetRunCount() == 0 || m_bitmap->GetRunCount() == 0)
        return;
    const int64_t from = m_mft->GetRun(0).start + m_mft->GetRun(0).count;
    const int64_t found = m_bitmap->FindLastUsedCluster(from, last);
    if (found != 0)
        m_lastUsedCluster = static_cast<uint64_t>(found);
}
