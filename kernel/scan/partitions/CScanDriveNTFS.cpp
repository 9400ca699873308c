// The rebuilt NTFS volume: where its $MFT and mirror lie, record places,
// and the drive scan over the $MFT and the found records.
#include "kernel/scan/partitions/CScanDriveNTFS.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/cfcb.h"
#include "kernel/scan/partitions/CKScanEntryNTFS.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/volumes/CKEntry.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace {

constexpr uint8_t kCancelled = 1;
constexpr uint8_t kError = 2;
// An orphan is listed as a found, deleted item.
constexpr uint32_t kOrphanFlags = EntryFlag::Found | EntryFlag::Deleted;
constexpr int64_t kMaxOrphans = 0x7FFFFFF;
constexpr int64_t kMaxReadCount = 0x77FFFFFF;
// Record headers from this update-sequence offset on store their number.
constexpr uint16_t kNumberedHeader = 48;

// The boot values with the $MFT and the mirror where the scan found their
// first records (a lost boot sector's values are only guesses there).
sBootSectorInfo PlacedValues(const sBootSectorInfo& values, const sVirtualPartition& found)
{
    sBootSectorInfo v = values;
    const int64_t start = found.Start();
    const uint32_t m = found.clusterShift;
    auto cluster = [&](int64_t sector, int64_t& out) {
        if (sector > start && m < 16 && ((sector - start) & ((int64_t(1) << m) - 1)) == 0 &&
            sector - start < v.totalSectors)
            out = (sector - start) >> m;
    };
    cluster(found.mftRecordSector, v.firstCluster);
    cluster(found.mirrorRecordSector, v.mirrorCluster);
    return v;
}

const sBootSectorInfo* Address(const sBootSectorInfo& v) { return &v; }

// A run of the $MFT read from the disk that lies inside the volume (else
// its sectors are not computed: the numbers are hostile).
bool RunFits(const sDataRun& r, int64_t clusters)
{
    return r.start >= 0 && r.count >= 0 && r.start <= clusters && r.count <= clusters;
}

} // namespace

CScanDriveNTFS::CScanDriveNTFS(CKPartition* partition, const sBootSectorInfo* values, const CScanMFT* finder,
                               const sVirtualPartition& found)
    : CKDriveNTFS(partition, Address(PlacedValues(*values, found))), m_finder(finder),
      m_volumeStart(found.Start()), m_mftPosition(-1), m_mirrorPosition(-1), m_driveFlags(found.flags)
{
    const int64_t total = static_cast<int64_t>(GetTotalSectors());
    const int64_t spc = std::max<int64_t>(1, GetClusterSize() / std::max<uint32_t>(GetSectorSize(), 1));
    auto place = [&](int64_t foundSector, int64_t cluster) -> int64_t {
        if (foundSector > m_volumeStart && foundSector - m_volumeStart < total)
            return foundSector - m_volumeStart;
        if (cluster > 0 && cluster < total / spc)
            return cluster * spc;
        return -1;
    };
    m_mftPosition = place(found.mftRecordSector, m_info.firstCluster);
    m_mirrorPosition = place(found.mirrorRecordSector, m_info.mirrorCluster);
    TakeMountFlags();
    // The mount made the root before this volume's entry class existed.
    CreateRootEntry();
}

void CScanDriveNTFS::TakeMountFlags()
{
    if (GetMftHandle() != nullptr)
        m_driveFlags |= GetMountMode() == 2 ? ScanDriveFlag::MirrorRecord0 : ScanDriveFlag::MftRecord0;
    if (GetMajorVersion() != 0)
        m_driveFlags |= GetMountMode() == 2 ? ScanDriveFlag::VolumeFromMirror : ScanDriveFlag::VolumeFromMft;
    if (GetBitmapHandle() != nullptr)
        m_driveFlags |= ScanDriveFlag::Bitmap;
}

CKEntryNTFS* CScanDriveNTFS::NewEntry(CKEntry* parent, int64_t record)
{
    return new CKScanEntryNTFS(this, parent, record, 0);
}

CScanDriveNTFS::EntryMakerFn CScanDriveNTFS::EntryMaker() const { return CKScanEntryNTFS::Make; }

bool CScanDriveNTFS::SetLabel(const CKString&) { return false; }

// The volume is only read: the path interface writes nothing.
uint16_t CScanDriveNTFS::CreateFile(const CKString&, uint64_t, uint32_t, const CKDateTime&, const CKDateTime&,
                                    const CKDateTime&)
{
    return 1;
}

uint16_t CScanDriveNTFS::DeleteFile(const CKString&, bool) { return 1; }

uint16_t CScanDriveNTFS::SetFileSize(KDriveFileHandle, uint64_t) { return 1; }

uint16_t CScanDriveNTFS::WriteFile(KDriveFileHandle, uint32_t, const void*) { return 1; }

bool CScanDriveNTFS::ExpandFolder(int32_t index)
{
    // After the drive scan every folder holds its children already.
    if (m_scanMode == 2)
        return true;
    return CKDriveNTFS::ExpandFolder(index);
}

// ---- record places ----------------------------------------------------------

int64_t CScanDriveNTFS::RecordToSector(int64_t n) const
{
    const int64_t spr = GetSectorsPerRecord();
    const int64_t total = static_cast<int64_t>(const_cast<CScanDriveNTFS*>(this)->GetTotalSectors());
    if (n < 0 || spr <= 0 || n >= total / spr)
        return -1;
    const int64_t offset = n * spr;
    int64_t sector = -1;
    if (n < GetMirrorRecordCount() && GetMountMode() == 2) {
        sector = m_mirrorPosition >= 0 ? m_mirrorPosition + offset : -1;
    } else if (const CKHandleNTFS* mft = GetMftHandle()) {
        if (n >= GetRecordCount())
            return -1;
        const int64_t spc = GetClusterSize() / GetSectorSize();
        const int64_t clusters = total / spc;
        int64_t at = 0;
        for (const sDataRun& r : mft->Runs()) {
            if (!RunFits(r, clusters))
                return -1;
            const int64_t sectors = r.count * spc;
            if (offset < at + sectors) {
                sector = (r.flags & sDataRun::kSparse) != 0 ? -1 : r.start * spc + (offset - at);
                break;
            }
            at += sectors;
        }
        // Past the end of a one-run $MFT read on as if it went on.
        if (sector < 0 && mft->GetRunCount() == 1 && at <= offset && offset < total)
            sector = mft->GetRun(0).start * spc + offset;
    } else if (m_mftPosition > 0) {
        sector = m_mftPosition + offset;
    }
    return sector >= 0 && sector <= total - spr ? sector : -1;
}

uint16_t CScanDriveNTFS::ReadMftRecord(int64_t n, uint8_t* buffer)
{
    if (buffer == nullptr || n < 0 || n >= CKScanEntryNTFS::kOrphanBase)
        return kGeneralFailure;
    const int64_t spr = GetSectorsPerRecord();
    // The mirror chosen: the records it holds come from where it lies.
    if (GetMountMode() == 2 && n < GetMirrorRecordCount()) {
        const int64_t sector = RecordToSector(n);
        return sector >= 0 ? ReadVolume(static_cast<uint64_t>(sector), static_cast<uint64_t>(spr), buffer)
                           : kGeneralFailure;
    }
    const CKHandleNTFS* mft = GetMftHandle();
    // A mount reads the $MFT's own record while the handle of its runs is
    // still empty: that handle places no record yet.
    if (mft != nullptr && mft->GetRunCount() == 0)
        mft = nullptr;
    if (mft != nullptr) {
        const int64_t count = GetRecordCount();
        const bool inside = count > 0 ? n < count : n * spr < (mft->GetAllocatedSize() >> GetSectorShift());
        if (inside && CKDriveNTFS::ReadMftRecord(n, buffer) == 0)
            return 0;
    }
    // Elsewhere only a $MFT of one stretch tells where record n lies.
    const int64_t total = static_cast<int64_t>(GetTotalSectors());
    if (m_mftPosition <= 0 || spr <= 0)
        return kGeneralFailure;
    int64_t base = m_mftPosition;
    if (mft != nullptr) {
        const int64_t spc = GetClusterSize() / GetSectorSize();
        if (mft->GetRunCount() != 1 || spc <= 0)
            return kGeneralFailure;
        const sDataRun run = mft->GetRun(0);
        if ((run.flags & sDataRun::kSparse) != 0 || !RunFits(run, total / spc))
            return kGeneralFailure;
        base = run.start * spc;
    }
    const int64_t sector = base + n * spr;
    if (sector > total - spr)
        return kGeneralFailure;
    return ReadVolume(static_cast<uint64_t>(sector), static_cast<uint64_t>(spr), buffer);
}

int64_t CScanDriveNTFS::SectorToRecord(int64_t s) const
{
    const int64_t spr = GetSectorsPerRecord();
    const int64_t total = static_cast<int64_t>(const_cast<CScanDriveNTFS*>(this)->GetTotalSectors());
    if (s < 0 || spr <= 0 || s >= total)
        return -1;
    int64_t offset = -1;
    int64_t limit = total / spr;
    if (const CKHandleNTFS* mft = GetMftHandle(); mft != nullptr && mft->GetRunCount() != 0) {
        const int64_t spc = GetClusterSize() / GetSectorSize();
        const int64_t clusters = total / spc;
        limit = GetRecordCount();
        int64_t at = 0;
        for (const sDataRun& r : mft->Runs()) {
            if (!RunFits(r, clusters))
                return -1;
            const int64_t sectors = r.count * spc;
            if ((r.flags & sDataRun::kSparse) == 0 && s >= r.start * spc && s - r.start * spc < sectors) {
                offset = at + (s - r.start * spc);
                break;
            }
            at += sectors;
        }
        if (offset < 0 && mft->GetRunCount() == 1 && s >= mft->GetRun(0).start * spc)
            offset = s - mft->GetRun(0).start * spc;
    } else if (m_mftPosition > 0 && s >= m_mftPosition) {
        // Without the $MFT's runs its records are taken as one stretch.
        offset = s - m_mftPosition;
    }
    if (offset < 0 || offset % spr != 0 || offset / spr >= limit)
        return -1;
    return offset / spr;
}

// ---- the drive scan ------------------------------------------------------------

bool CScanDriveNTFS::Progress(uint64_t at, uint64_t total, const sCounts& counts)
{
    CKString text(GetNtfsMessage(NtfsMsg::MftProgress));
    text.FormatDec(static_cast<int64_t>(at));
    text.FormatDec(static_cast<int64_t>(total));
    text.FormatDec(static_cast<int64_t>(counts.files));
    text.FormatDec(static_cast<int64_t>(counts.folders));
    return GetKernelProgress().Update(total, at, total, at, text);
}

uint8_t CScanDriveNTFS::Scan(uint8_t mode)
{
    if (mode != 2)
        return 0;
    m_scanMode = 2;
    CKProgress& progress = GetKernelProgress();
    CKString text(GetNtfsMessage(NtfsMsg::VerifyingDrive));
    text.FormatStr(GetDisplayName());
    progress.Begin(TaskKind::DeviceScan, CKString(GetNtfsMessage(NtfsMsg::VerifyingInformation)), text);
    uint8_t result = 0;
    std::vector<CKEntryNTFS*> entries;
    try {
        DeleteAllEntries();
        sCounts counts;
        const bool mftRead = ScanMftRecords(entries, counts, result);
        if ((result & (kCancelled | kError)) == 0)
            AddFoundRecords(entries, counts, mftRead, result);
        const CKHandleNTFS* mft = GetMftHandle();
        if (!mftRead && mft != nullptr && mft->GetRunCount() == 1 && GetRecordCount() < 128 &&
            counts.files + counts.folders > static_cast<uint64_t>(GetRecordCount()))
            m_driveFlags |= ScanDriveFlag::ShortMft;
    } catch (const std::exception&) {
        result |= kError;
    }
    progress.Update(1, 1, 1, 1, CKString(GetNtfsMessage(NtfsMsg::FoldersTree)));
    result |= BuildFolderTree(entries);
    progress.End(CKString(GetNtfsMessage(NtfsMsg::VerifyDone)));
    return (result & kError) != 0 ? 2 : (result & kCancelled) != 0 ? 1 : 0;
}

std::unique_ptr<CKEntryNTFS> CScanDriveNTFS::EntryFromRecord(sCounts& counts, const cfcb& record, int64_t number,
                                                             int64_t position)
{
    std::unique_ptr<CKScanEntryNTFS> e(new CKScanEntryNTFS(this, nullptr, number, position));
    if (!InitScanEntry(e.get(), record))
        return nullptr;
    if (number != ntfs::kRootRecord &&
        (e->parentRecord == number || (e->parentRecord >= 0 && e->parentRecord < ntfs::kRootRecord)))
        return nullptr;
    if (e->IsOrphan())
        e->flags |= kOrphanFlags;
    (e->IsFolder() ? counts.folders : counts.files)++;
    return e;
}

bool CScanDriveNTFS::AddEntryFromRecord(std::vector<CKEntryNTFS*>& entries, sCounts& counts, const cfcb& record,
                                        int64_t number, int64_t position)
{
    std::unique_ptr<CKEntryNTFS> e = EntryFromRecord(counts, record, number, position);
    if (!e)
        return false;
    entries.push_back(e.get());
    e.release();
    return true;
}

bool CScanDriveNTFS::ScanMftRecords(std::vector<CKEntryNTFS*>& entries, sCounts& counts, uint8_t& result)
{
    const CKHandleNTFS* mft = GetMftHandle();
    if (mft == nullptr || mft->GetRunCount() == 0 || mft->GetDataSize() <= 0 || m_mftPosition <= 0)
        return false;
    const int64_t spc = GetClusterSize() / GetSectorSize();
    const int64_t spr = GetSectorsPerRecord();
    const int64_t firstRun = mft->GetRun(0).start;
    if (!RunFits(mft->GetRun(0), static_cast<int64_t>(GetTotalSectors()) / spc))
        return false;
    // Only while the device scan has not gone over the $MFT: else its
    // records are among the found ones.
    if (const CKScanner* scanner = m_finder != nullptr ? m_finder->GetScanner() : nullptr) {
        const int64_t at = m_volumeStart + firstRun * spc;
        if (at >= scanner->GetParameters().firstSector && at < scanner->GetCurrentSector())
            return false;
    }
    const int64_t oldCount = GetRecordCount();
    int64_t count = oldCount;
    bool beyond = false;
    if (mft->GetRunCount() == 1 && spr > 0) {
        const int64_t clusters = static_cast<int64_t>(GetTotalSectors()) / spc;
        int64_t l = clusters / 8;
        const sDataRun run = mft->GetRun(0);
        if (run.count < l) {
            const int64_t mirrorCluster = m_mirrorPosition / spc;
            if (m_mirrorPosition > m_mftPosition && mirrorCluster > firstRun)
                l = std::min(l, mirrorCluster - firstRun);
            else
                l = std::min(l, clusters - firstRun);
        }
        if (run.count < l) {
            count = l * spc / spr;
            if (count > kMaxReadCount) {
                count = kMaxReadCount;
                l = (count * spr + spc - 1) / spc;
            }
            beyond = count > oldCount;
            if (beyond) {
                // The $MFT is taken to go on where it may have grown: its
                // records there read by number like any other.
                SetRecordCount(count);
                GetMftHandle()->ReplaceRuns({sDataRun{run.start, l, run.flags}});
            } else {
                count = oldCount;
            }
        }
    }
    if (beyond) {
        // The processing dialog tells why more records are read than the
        // $MFT says it holds.
        CKString text(GetNtfsMessage(NtfsMsg::MftBeyondBounds));
        text.FormatDec(oldCount);
        text.FormatDec(count);
        if (Events* sink = GetKernelEvents())
            sink->SetTaskText(text);
    }
    cfcb record(this);
    uint32_t bad = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (i % 256 == 0 && Progress(static_cast<uint64_t>(i), static_cast<uint64_t>(count), counts)) {
            result |= kCancelled;
            break;
        }
        const int64_t sector = RecordToSector(i);
        if (sector < 0)
            continue;
        const bool past = i >= oldCount;
        if (record.Load(i, false, true) != 0 || record.Attributes().empty()) {
            if (past && ++bad > kMaxBadInARow) {
                SetRecordCount(i);
                break;
            }
            continue;
        }
        if (past) {
            const uint8_t* r = record.Record();
            if (le::Load16(r + ntfs::kRecUsaOffset) >= kNumberedHeader &&
                le::Load32(r + ntfs::kRecNumber) != static_cast<uint32_t>(i)) {
                SetRecordCount(i);
                break;
            }
        }
        bad = 0;
        AddEntryFromRecord(entries, counts, record, i, sector);
    }
    if (beyond && oldCount < 256 && counts.files + counts.folders > static_cast<uint64_t>(oldCount))
        m_driveFlags |= ScanDriveFlag::ShortMft;
    return true;
}

void CScanDriveNTFS::AddFoundRecords(std::vector<CKEntryNTFS*>& entries, sCounts& counts, bool mftRead,
                                     uint8_t& result)
{
    if (m_finder == nullptr)
        return;
    const int64_t total = static_cast<int64_t>(GetTotalSectors());
    const int64_t end = m_volumeStart + total;
    const int64_t spr = GetSectorsPerRecord();
    const int64_t mirrored = static_cast<int64_t>(GetMirrorRecordCount()) * spr;
    const uint32_t listed = m_finder->GetRecordCount();
    // The mirror's copies come after every other record, so that the
    // $MFT's copy of a number wins whatever lies first on the disk.
    std::vector<std::unique_ptr<CKEntryNTFS>> mirror;
    cfcb record(this);
    int64_t orphans = 0;
    for (uint32_t i = m_finder->FindRecordAtOrAfter(m_volumeStart); i < listed; ++i) {
        const sVirtualMFTRec& rec = m_finder->GetRecord(i);
        if (rec.sector >= end)
            break;
        if (i % 256 == 0 && Progress(i, listed, counts)) {
            result |= kCancelled;
            break;
        }
        const int64_t s = rec.sector - m_volumeStart;
        int64_t n = SectorToRecord(s);
        const bool inMirror = m_mirrorPosition > 0 && s >= m_mirrorPosition && s - m_mirrorPosition < mirrored &&
                              (s - m_mirrorPosition) % spr == 0;
        if (inMirror)
            n = (s - m_mirrorPosition) / spr;
        else if (mftRead && n >= 0)
            continue;
        if (rec.number == ntfs::kRootRecord && n != ntfs::kRootRecord)
            continue;
        if (n >= 0 && rec.headerNumbered && rec.number >= 0 && rec.number != n)
            n = -1;
        // A named folder the $MFT has no place for (its records past the
        // end of a $MFT that a quick format made anew) keeps the number its
        // header stores, when the $MFT gives that number no place either:
        // the files and folders naming it as their parent find it there.
        const bool byHeader = n < 0 && (rec.flags & MftRecFlag::Folder) != 0 && (rec.checkResult & 0x4) != 0 &&
                              rec.headerNumbered && rec.number > ntfs::kRootRecord &&
                              rec.number < CKScanEntryNTFS::kOrphanBase && RecordToSector(rec.number) < 0;
        if (byHeader)
            n = rec.number;
        // Orphans are numbered in the order they are listed; a folder
        // without its place, or a record without a name, has nothing
        // to list.
        if (n < 0 && ((rec.flags & MftRecFlag::Folder) != 0 || (rec.checkResult & 0x4) == 0 ||
                      orphans >= kMaxOrphans))
            continue;
        const int64_t number = n >= 0 ? n : CKScanEntryNTFS::kOrphanBase + orphans + 1;
        if (record.LoadFromSector(s, number) != 0 || record.Attributes().empty())
            continue;
        bool added = false;
        if (byHeader) {
            if (std::unique_ptr<CKEntryNTFS> e = EntryFromRecord(counts, record, number, s)) {
                // Found like the orphans, and read from where it lies: the
                // number names no place in the $MFT.
                e->flags |= kOrphanFlags;
                static_cast<CKScanEntryNTFS*>(e.get())->SetReadAtPosition();
                entries.push_back(e.get());
                e.release();
            }
        } else if (!inMirror) {
            added = AddEntryFromRecord(entries, counts, record, number, s);
        } else if (std::unique_ptr<CKEntryNTFS> e = EntryFromRecord(counts, record, number, s)) {
            mirror.push_back(std::move(e));
            added = true;
        }
        if (added && n < 0)
            ++orphans;
    }
    // An entry the list has no room for stays with mirror, which frees it.
    for (std::unique_ptr<CKEntryNTFS>& e : mirror) {
        try {
            entries.push_back(e.get());
            e.release();
        } catch (...) {
            result |= kError;
        }
    }
}
