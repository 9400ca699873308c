// The rebuilt volume's entry: its record by number or from where it lies.
#include "kernel/scan/partitions/CKScanEntryNTFS.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/PowerOfTwo.h"
#include "kernel/fs/ntfs/CKDriveNTFS.h"
#include "kernel/fs/ntfs/CKHandleNTFS.h"
#include "kernel/fs/ntfs/NtfsRuns.h"
#include "kernel/fs/ntfs/cfcb.h"
#include "kernel/volumes/CKFile.h"

#include <vector>

CKScanEntryNTFS::CKScanEntryNTFS(CKDrive* drive, CKEntry* parent, int64_t record, int64_t diskPosition)
    : CKEntryNTFS(drive, parent, record), m_diskPosition(diskPosition)
{
}

// A blank entry without parent or disk position, which Load can fill from a saved state.
CKEntry* CKScanEntryNTFS::Make(CKDrive* drive) { return new CKScanEntryNTFS(drive, nullptr, 0, 0); }

CKHandle* CKScanEntryNTFS::OpenHandle(int32_t stream)
{
    CKHandle* handle = CKEntryNTFS::OpenHandle(stream);
    CKDriveNTFS* drive = static_cast<CKDriveNTFS*>(GetDrive());
    if (handle == nullptr || drive == nullptr || stream < 0 || IsFolder())
        return handle;
    CKHandleNTFS* data = static_cast<CKHandleNTFS*>(handle);
    if (data->IsResident())
        return handle;
    // The cluster size the stream's own header implies: its allocated size
    // over its clusters.
    cfcb record(drive);
    const sFAttribute* a = LoadRecord(record) == 0 ? record.GetDataStream(static_cast<uint32_t>(stream)) : nullptr;
    // Only the piece that starts at cluster 0 carries the sizes of the whole stream, so a later
    // piece cannot tell the cluster size.
    if (a == nullptr || a->IsResident() || a->FirstVcn() != 0)
        return handle;
    const int64_t last = static_cast<int64_t>(le::Load64(a->header + ntfs::kAttrLastVcn));
    const int64_t allocated = static_cast<int64_t>(le::Load64(a->header + ntfs::kAttrAllocatedSize));
    // Cluster numbers start at 0, so a last one of 24 means 25 clusters; 102400 allocated bytes
    // then imply 4096 each. A remainder means the two fields do not fit together, and the handle
    // stays as it is.
    if (last < 0 || last >= INT64_MAX / 65536 || allocated <= 0 || allocated % (last + 1) != 0)
        return handle;
    const int64_t implied = allocated / (last + 1);
    // Accepts only a power of two from the sector size up to 64 KiB: 3072 is refused. A size equal
    // to the volume's needs no change.
    if (implied < (int64_t(1) << drive->GetSectorShift()) || implied > 65536 || (implied & (implied - 1)) != 0 ||
        implied == static_cast<int64_t>(drive->GetClusterSize()))
        return handle;
    const uint8_t shift = static_cast<uint8_t>(GetHighestSetBit(static_cast<uint32_t>(implied)));
    // Runs held in this one record are decoded again within the clusters
    // of that size (the volume's own count cut those past its guessed end).
    if (a->firstRecord == a->lastRecord && !a->data.empty()) {
        std::vector<sDataRun> runs;
        // The volume's bytes counted in the implied clusters: 1000000 sectors of 512 bytes with
        // shift 12 give 125000, so 124999 is the last one passed to the decoder.
        const int64_t clusters = static_cast<int64_t>((drive->GetTotalSectors() << drive->GetSectorShift()) >> shift);
        ntfs::DecodeRunList(a->data.data(), static_cast<uint32_t>(a->data.size()), clusters - 1, runs);
        data->ReplaceRuns(runs);
    }
    // Also set when the runs were not decoded again, as for a stream spread over several records.
    data->SetClusterShift(shift);
    return handle;
}

uint64_t CKScanEntryNTFS::GetAllocatedSize(int32_t stream)
{
    // Only the default stream of a file without listed streams is answered here, asked for as 0 or
    // -1.
    if (IsFolder() || !Streams().empty() || (stream != 0 && stream != -1))
        return CKEntryNTFS::GetAllocatedSize(stream);
    return GetSizeOnDisk();
}

uint64_t CKScanEntryNTFS::GetSizeOnDisk()
{
    if (IsFolder() || size == 0)
        return 0;
    CKDriveNTFS* drive = static_cast<CKDriveNTFS*>(GetDrive());
    if ((flags & kCompressed) != 0 && drive != nullptr && m_diskPosition > 0) {
        cfcb record(drive);
        if (record.LoadFromSector(m_diskPosition, GetRecord()) == 0 && record.DefaultData() != nullptr &&
            record.DefaultData()->handle && record.DefaultData()->handle->IsCompressed()) {
            // An NTFS attribute header has this field only for a compressed stream, hence the
            // checks before it. Zero or less falls back to the rounded size.
            const int64_t compressed = static_cast<int64_t>(le::Load64(record.DefaultData()->header + 64));
            if (compressed > 0)
                return static_cast<uint64_t>(compressed);
        }
    }
    return RoundUpToClusters(size);
}

uint16_t CKScanEntryNTFS::LoadRecord(cfcb& record)
{
    // Returned as it stands for an entry that is read by position only but has none. Otherwise the
    // failure of the read by number replaces it.
    uint16_t e = kGeneralFailure;
    if (!ReadsAtPosition()) {
        e = CKEntryNTFS::LoadRecord(record);
        if (e == 0)
            return 0;
    }
    // Position 0 means none, so the earlier error goes back to the caller instead of sector 0
    // being read as a record.
    if (m_diskPosition <= 0)
        return e;
    return record.LoadFromSector(m_diskPosition, GetRecord());
}

bool CKScanEntryNTFS::Save(CKFile& file)
{
    uint8_t tag[2];
    le::Store16(tag, kStateTag);
    if (file.Write(tag, 2) != 0 || !CKEntryNTFS::Save(file))
        return false;
    // The byte after the position: 1 for a record read from there only.
    uint8_t tail[9] = {};
    le::Store64(tail, static_cast<uint64_t>(m_diskPosition));
    tail[8] = m_readAtPosition ? 1 : 0;
    return file.Write(tail, sizeof(tail)) == 0;
}

bool CKScanEntryNTFS::Load(CKFile& file)
{
    uint8_t tag[2];
    // The tag is tested before the base class reads, so a state of another kind is refused at its
    // first two bytes.
    if (file.Read(tag, 2) != 0 || le::Load16(tag) != kStateTag || !CKEntryNTFS::Load(file))
        return false;
    uint8_t tail[9];
    if (file.Read(tail, sizeof(tail)) != 0)
        return false;
    const int64_t position = static_cast<int64_t>(le::Load64(tail));
    // A position outside the volume reads nothing: kept as none.
    CKDrive* drive = GetDrive();
    const int64_t total = drive != nullptr ? static_cast<int64_t>(drive->GetTotalSectors()) : 0;
    // On a volume of 1000 sectors position 999 is kept and 1000 fails the load. Without a drive
    // the total is 0 and only position 0 loads.
    if (position < 0 || position >= total)
        return position == 0;
    m_diskPosition = position;
    m_readAtPosition = tail[8] == 1;
    return true;
}
