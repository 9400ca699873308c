#include "kernel/scan/scanner/CKScanner.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/SizeText.h"
#include "kernel/base/TaskReports.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/scan/partitions/CScanFAT.h"
#include "kernel/scan/partitions/CScanFast.h"
#include "kernel/scan/signatures/CScanFile.h"
#include "kernel/scan/partitions/CScanMFT.h"
#include "kernel/scan/scanner/ScanReadAhead.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace {

constexpr uint32_t kMaxTrackSectors = 63;
// Tools place volumes on 1 MiB boundaries: 2048 sectors of 512 bytes, 256
// of 4096.
constexpr uint32_t kAlignBytes = 1u << 20;

} // namespace

CKScanner::CKScanner(CKDevice* device)
    : m_device(device),
      m_trackSectors(std::min<uint32_t>(std::max<uint32_t>(device->GetSectorsPerTrack(), 1), kMaxTrackSectors)),
      m_alignSectors(std::max<uint32_t>(kAlignBytes / std::max<uint32_t>(device->GetBytesPerSector(), 1), 1))
{
    const size_t bytes = static_cast<size_t>(m_trackSectors) * device->GetBytesPerSector();
    for (sTrack* t : {&m_trackA, &m_trackB}) {
        t->own.assign(bytes, 0);
        t->data = t->own.data();
    }
    m_params.bytesPerSector = device->GetBytesPerSector();
    m_params.sectorsPerTrack = m_trackSectors;
    m_params.totalSectors = device->GetTotalSectors();
    m_fat.reset(new CScanFAT(this));
    m_fast.reset(new CScanFast(this));
    m_file.reset(new CScanFile(this));
    m_mft.reset(new CScanMFT(device, this));
    SetParameters(0, 0, 0, device->GetTotalSectors(), 0xFF, 0x7FFFFFFFFFFFFFFFull | 0xFFFFFFFFull, 0);
}

CKScanner::~CKScanner() = default;

void CKScanner::SetParameters(uint8_t mode, int32_t unallocatedOnly, int64_t first, int64_t count, uint8_t fsMask,
                              uint64_t signatureMask, uint8_t ignoreErrors)
{
    sScanParameters& p = m_params;
    p.mode = mode > 2 ? 0 : mode;
    p.unallocatedOnly = unallocatedOnly;
    CKString text = m_device->GetBiosInfo(0);
    if (text.GetLength() > 127)
        text.Mid(0, 127);
    p.deviceText = text;
    p.bytesPerSector = m_device->GetBytesPerSector();
    p.sectorsPerTrack = m_trackSectors;
    p.totalSectors = m_device->GetTotalSectors();
    const int64_t total = p.totalSectors > 0 ? p.totalSectors : 0;
    if (first < 0)
        first = 0;
    p.firstSector = first >= total ? std::max<int64_t>(total - 1, 0) : first;
    p.sectorCount = count <= 0 || count > total - p.firstSector ? total - p.firstSector : count;
    if (p.sectorCount < 0)
        p.sectorCount = 0;
    p.currentSector = p.firstSector;
    p.resumeStage = 0;
    p.resultFlags = 0;
    p.elapsedSeconds = 0;
    p.fileSystemMask = fsMask & 0x1E;
    p.signatureMask = (signatureMask & 0xFFFFFFFFull) | (signatureMask & 0x01FFFFFF00000000ull);
    p.ignoreReadErrors = ignoreErrors;
    p.runStart = CKDateTime();
    p.runEnd = CKDateTime();
    m_badCount = 0;
    m_found.clear();
    m_placed.clear();
    m_trackA.start = m_trackB.start = -1;
    m_fat->Clear();
    m_fast->Clear();
    m_file->Reset();
    m_mft->Reset();
}

void CKScanner::DropPhantoms()
{
    // NTFS candidates announced before the volume that shows them to be
    // none was known leave the list the scan ends with.
    constexpr uint32_t kNtfsBit = 0x80000000u;
    m_found.erase(std::remove_if(m_found.begin(), m_found.end(),
                                 [&](uint32_t ref) { return ref >= kNtfsBit && m_mft->IsPhantom(ref & 0x0FFFFFFFu); }),
                  m_found.end());
}

void CKScanner::SetSmartAttributeWatch(uint8_t id, uint32_t period)
{
    for (size_t i = 0; i < m_watchIds.size(); ++i) {
        if (m_watchIds[i] != id)
            continue;
        if (period != 0) {
            m_watchPeriods[i] = period;
        } else {
            m_watchIds.erase(m_watchIds.begin() + static_cast<std::ptrdiff_t>(i));
            m_watchPeriods.erase(m_watchPeriods.begin() + static_cast<std::ptrdiff_t>(i));
            m_watchRead.erase(m_watchRead.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return;
    }
    if (period != 0) {
        m_watchIds.push_back(id);
        m_watchPeriods.push_back(period);
        m_watchRead.push_back(0);
    }
}

std::vector<CKScanner::sArea> CKScanner::FreeAreas() const
{
    std::vector<sArea> areas;
    for (uint32_t i = 0;; ++i) {
        CKPartition* part = m_device->GetPartition(i, 8);
        if (!part)
            break;
        const int64_t start = part->GetFirstSector();
        if (part->GetSize() > 0 && start >= 0)
            areas.push_back(sArea{start, start + part->GetSize()});
    }
    std::sort(areas.begin(), areas.end(), [](const sArea& a, const sArea& b) { return a.start < b.start; });
    return areas;
}

uint8_t CKScanner::Run()
{
    sScanParameters& p = m_params;
    p.resultFlags &= static_cast<uint8_t>(~ScanResult::Stop);
    CKProgress& progress = GetKernelProgress();

    const CKString displayName = m_device->GetDisplayName();
    const CKString biosName = m_device->GetBiosInfo(1);
    // "... on NAME (BIOS SIZE)", or "(SIZE)" without a BIOS name. The size
    // is joined to the BIOS name here: a placeholder inside filled-in text
    // is never filled again.
    const CKString size =
        GetSizeText(static_cast<uint64_t>(p.bytesPerSector) * static_cast<uint64_t>(p.totalSectors));
    CKString start(GetKernelMessage(KernelMsg::DeviceScanStarted));
    start.FormatStr(displayName);
    if (!biosName.IsEmpty()) {
        CKString bios = biosName;
        bios += u" ";
        bios += size;
        start.FormatStr(bios);
    } else {
        start.FormatStr(size);
    }
    CKString title(GetKernelMessage(KernelMsg::DeviceScanning));
    title.FormatStr(biosName.IsEmpty() ? displayName : biosName);

    p.runStart.SetNow();
    progress.Begin(TaskKind::DeviceScan, start, title);
    progress.AddElapsed(p.elapsedSeconds);

    const uint8_t loop = RunLoop();
    p.resultFlags |= loop;
    if (p.resumeStage != 0) {
        p.resultFlags |= ScanResult::Stop;
        p.elapsedSeconds = progress.GetElapsed();
    } else if (p.resultFlags & ScanResult::Stop) {
        p.elapsedSeconds = progress.GetElapsed();
    }
    ReportBadRun();
    if (p.mode == 0 && !(p.resultFlags & ScanResult::Stop)) {
        m_mft->AnnounceWaiting();
        DropPhantoms();
    }
    p.runEnd.SetNow();

    const bool stopped = (p.resultFlags & ScanResult::Stop) != 0;
    CKString end = GetTaskResultText(p.mode == 0 ? KernelMsg::DeviceScanDoneFiles : KernelMsg::DeviceScanDone, stopped);
    end.FormatCount(static_cast<int64_t>(m_found.size()));
    if (p.mode == 0)
        end.FormatCount(m_file->GetFoundFileCount());
    progress.End(end);
    return p.resultFlags;
}

uint8_t CKScanner::RunLoop()
{
    sScanParameters& p = m_params;
    const int64_t end = p.firstSector + p.sectorCount;
    uint64_t total = static_cast<uint64_t>(p.sectorCount);
    uint64_t skipped = 0;
    std::vector<sArea> areas;
    int64_t nextJump = p.currentSector;
    if (p.unallocatedOnly) {
        areas = FreeAreas();
        total = 0;
        uint64_t freeBefore = 0;
        for (const sArea& a : areas) {
            const int64_t lo = std::max(a.start, p.firstSector), hi = std::min(a.end, end);
            if (hi > lo)
                total += static_cast<uint64_t>(hi - lo);
            const int64_t hiDone = std::min(a.end, p.currentSector);
            if (hiDone > lo)
                freeBefore += static_cast<uint64_t>(hiDone - lo);
            if (a.start <= p.currentSector && p.currentSector < a.end)
                nextJump = a.end;
        }
        skipped = static_cast<uint64_t>(p.currentSector - p.firstSector) - freeBefore;
    }

    CKString tmpl(GetKernelMessage(p.mode == 0 && p.signatureMask != 0 ? KernelMsg::DeviceScanProgressFiles
                                                                        : KernelMsg::DeviceScanProgress));
    const int32_t percent = tmpl.Find(u'%');
    if (percent >= 0)
        tmpl.SetAt(static_cast<uint32_t>(percent), u'#');
    tmpl.FormatStr(GetSizeText(total * p.bytesPerSector));
    if (percent >= 0)
        tmpl.SetAt(static_cast<uint32_t>(percent), u'%');
    m_progressTemplate = tmpl;
    m_progressTextValid = false;

    StartReadAhead();
    uint8_t flags = 0;
    // The first pass always loads its track: a resumed scan may stand in
    // the middle of one, and the buffers may hold another.
    bool forceRead = true;
    while (p.currentSector < end) {
        if (p.unallocatedOnly && p.currentSector >= nextJump) {
            const sArea* next = nullptr;
            for (const sArea& a : areas)
                if (a.end > p.currentSector && a.end > a.start) {
                    next = &a;
                    break;
                }
            const int64_t target = next ? std::max(next->start, p.currentSector) : end;
            const int64_t landed = std::min(target, end);
            skipped += static_cast<uint64_t>(landed - p.currentSector);
            p.currentSector = landed;
            nextJump = next ? next->end : end;
            forceRead = true;
            continue;
        }
        const int64_t current = p.currentSector;
        const uint32_t index = static_cast<uint32_t>(current % m_trackSectors);
        if (index == 0 || forceRead || m_trackA.start != current - index) {
            if (m_readAhead) {
                // Up to the end of the range or of the free area, in whole
                // tracks (as LoadTrack reads them) within the device.
                const int64_t stop = p.unallocatedOnly ? std::min(nextJump, end) : end;
                const int64_t tracks = (stop + m_trackSectors - 1) / m_trackSectors;
                m_readAheadLimit = std::min(tracks * m_trackSectors, p.totalSectors);
            }
            flags |= LoadTrack(current - index);
            forceRead = false;
        }
        if (flags & ScanResult::Stop)
            break;
        const uint8_t* sector = m_trackA.data + static_cast<size_t>(index) * p.bytesPerSector;
        const uint8_t handed = HandSector(current, index, sector);
        flags |= handed;
        if (handed & ScanResult::Stop)
            break;
        if (p.currentSector != current) {
            // A finder moved the scan on (mode 2): the next sector is read
            // from its own track, never from the one buffered before; a move
            // past the range ends the scan at its end.
            forceRead = true;
            if (p.currentSector >= end)
                p.currentSector = end - 1;
        }
        if (index == 0) {
            const uint64_t done = static_cast<uint64_t>(p.currentSector - p.firstSector) - skipped;
            if (ReportProgress(total, done)) {
                p.resumeStage = 3;
                break;
            }
        }
        // The boot-sector modes go straight to the next sector they look
        // at (never past a track start, where progress is reported).
        const int64_t next =
            p.mode == 0 ? p.currentSector + 1 : std::min(NextLookedAt(p.currentSector + 1), end);
        p.currentSector = p.unallocatedOnly ? std::min(next, nextJump) : next;
        p.resumeStage = 0;
    }
    DetachTracks();
    m_readAhead.reset();
    return flags;
}

void CKScanner::StartReadAhead()
{
    m_readAhead.reset();
    // Every mode reads every sector (a bad one is asked about wherever it
    // lies), so every mode reads ahead. Only the plain device's reads go
    // straight to the system handle with positioned transfers; the image
    // and array devices keep state of their own and are read on this
    // thread alone. Taking the handle here opens it before a second thread
    // uses it.
    if (typeid(*m_device) != typeid(CKDevice) ||
        Platform().GetDeviceHandle(m_device->GetId()) == INVALID_HANDLE_VALUE)
        return;
    // About 1 MiB of whole tracks a block.
    const uint32_t tracks = std::max<uint32_t>(1, (1u << 20) / (m_trackSectors * m_params.bytesPerSector));
    const CKDevice& d = *m_device;
    m_readAhead = ScanReadAhead::Start(d.GetId(), d.GetBytesPerSector(), d.GetLbaMode(), d.GetHeads(),
                                       d.GetSectorsPerTrack(), tracks * m_trackSectors);
}

uint8_t CKScanner::LoadTrack(int64_t trackStart)
{
    uint8_t flags = 0;
    if (m_trackB.start == trackStart) {
        std::swap(m_trackA, m_trackB);
    } else {
        m_trackA.start = -1;
        flags |= ReadTrack(trackStart, m_trackA, trackStart);
        if (flags & ScanResult::Stop) {
            m_trackB.start = -1;
            return flags;
        }
        m_trackA.start = trackStart;
    }
    const int64_t next = trackStart + m_trackSectors;
    m_trackB.start = -1;
    flags |= ReadTrack(next, m_trackB, trackStart);
    if (!(flags & ScanResult::Stop))
        m_trackB.start = next;
    return flags;
}

uint8_t CKScanner::ReadTrack(int64_t sector, sTrack& track, int64_t keepFrom)
{
    if (m_readAhead) {
        if (const uint8_t* held = m_readAhead->Hold(sector, m_trackSectors, m_readAheadLimit, keepFrom)) {
            track.data = held;
            // What DeviceRead does after a whole transfer.
            if (m_badCount > 0 && (m_badFirst + m_badCount <= sector || m_badFirst >= sector + m_trackSectors))
                ReportBadRun();
            return 0;
        }
    }
    track.data = track.own.data();
    return DeviceRead(sector, m_trackSectors, track.own.data());
}

void CKScanner::DetachTracks()
{
    for (sTrack* t : {&m_trackA, &m_trackB}) {
        if (t->data != t->own.data()) {
            std::memcpy(t->own.data(), t->data, t->own.size());
            t->data = t->own.data();
        }
    }
}

bool CKScanner::ReadQuietly(int64_t sector, uint8_t count, uint8_t* buffer)
{
    if (m_readAhead && m_readAhead->Peek(sector, count, buffer))
        return true;
    return m_device->ReadSectors(sector, count, buffer) == 0;
}

int64_t CKScanner::NextLookedAt(int64_t sector) const
{
    // What HandSector hands on in modes 1 and 2: track starts and the
    // start of every 1 MiB (every 2048th sector of 512 bytes); 6 sectors
    // after them (FAT32 copies); track ends and the last sector of every
    // 1 MiB (NTFS copies).
    const int64_t track = m_trackSectors;
    const int64_t align = m_alignSectors;
    const uint8_t mask = m_params.fileSystemMask;
    const int64_t trackStart = sector % track == 0 ? sector : (sector / track + 1) * track;
    int64_t next = trackStart;
    auto consider = [&](int64_t at) {
        if (at >= sector && at < next)
            next = at;
    };
    if (mask != 0) {
        const int64_t base = sector - sector % track, block = sector - sector % align;
        consider(block);
        consider(block + align);
        if (mask & 8) {
            consider(base + 6);
            consider(block + 6);
            consider(block + align + 6);
        }
        if (mask & 16) {
            consider(base + track - 1);
            consider(block + align - 1);
        }
    }
    return next;
}

uint8_t CKScanner::HandSector(int64_t current, uint32_t index, const uint8_t* sector)
{
    sScanParameters& p = m_params;
    if (p.mode == 0) {
        // The signature finder is stage 0, the FAT finder stage 1, the MFT
        // finder stage 2; a stop inside one resumes at that finder.
        uint8_t found = 0;
        if (p.signatureMask != 0 && p.resumeStage < 1) {
            found = m_file->CheckSector(sector);
            if (found & ScanResult::Stop)
                return found;
            p.resumeStage = 1;
        }
        if ((p.fileSystemMask & 0x0E) && p.resumeStage < 2) {
            const uint8_t r = m_fat->CheckSector(sector);
            if (r & ScanResult::Stop) {
                p.resumeStage = 1;
                return r;
            }
            p.resumeStage = 2;
        }
        if ((p.fileSystemMask & 0x10) && p.resumeStage < 3) {
            const uint8_t r = m_mft->CheckSector(sector, current);
            if (r & ScanResult::Stop) {
                p.resumeStage = 2;
                return found | r;
            }
            p.resumeStage = 3;
        }
        return found;
    }
    if (p.resumeStage != 0 || p.fileSystemMask == 0)
        return 0;
    const uint32_t last = m_trackSectors - 1;
    const int64_t block = current % m_alignSectors;
    uint8_t r = 0;
    if (index == 0 || block == 0)
        r |= m_fast->CheckSector(sector, 1, p.fileSystemMask);
    if (!(r & ScanResult::Stop) && p.currentSector == current && (p.fileSystemMask & 8) &&
        (index == 6 || block == 6))
        r |= m_fast->CheckSector(sector, 0, 8);
    if (!(r & ScanResult::Stop) && p.currentSector == current && (p.fileSystemMask & 16) &&
        (index == last || block == static_cast<int64_t>(m_alignSectors) - 1))
        r |= m_fast->CheckSector(sector, 0, 16);
    return r;
}

bool CKScanner::ReportProgress(uint64_t total, uint64_t done)
{
    CKProgress& progress = GetKernelProgress();
    // The text is shown at most once a second (with the times): it is made
    // again only when the second changed since it was last made.
    const uint32_t now = progress.Now();
    if (!m_progressTextValid || now != m_progressTextSecond) {
        m_progressText = m_progressTemplate;
        m_progressText.FormatStr(GetSizeText(done * m_params.bytesPerSector));
        m_progressText.FormatCount(static_cast<int64_t>(m_found.size()));
        m_progressText.FormatCount(m_file->GetFoundFileCount());
        m_progressTextSecond = now;
        m_progressTextValid = true;
    }
    const bool cancelled = progress.Update(total, done, total, done, m_progressText);
    PollSmartWatch();
    return cancelled;
}

void CKScanner::PollSmartWatch()
{
    if (m_watchIds.empty())
        return;
    Events* sink = GetKernelEvents();
    // The local clock, or the one a test gave the processing context.
    const uint32_t now = GetKernelProgress().Now();
    // The device as the Device facade identifies it.
    const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m_device));
    for (size_t i = 0; i < m_watchIds.size(); ++i) {
        if (static_cast<uint64_t>(m_watchRead[i]) + m_watchPeriods[i] >= now)
            continue;
        CKString name;
        uint8_t value = 0, worst = 0, threshold = 0, status = 0;
        bool advisory = false, offline = false;
        uint64_t raw = 0;
        if (m_device->GetSmartAttribute(m_watchIds[i], name, value, worst, threshold, advisory, offline, status,
                                        raw) == 0)
            continue;
        if (sink)
            sink->OnSmartValue(key, m_watchIds[i], raw);
        m_watchRead[i] = now;
    }
}
