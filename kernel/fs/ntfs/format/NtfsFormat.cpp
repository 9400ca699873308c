/*
 * Turns a range of device sectors into an empty NTFS volume. FormatNtfsVolume checks the range and
 * geometry, has a plan choose the layout and hands both to one formatter, whose Run does the rest.
 * Run zeroes sectors first, since failed writes tell the plan which clusters are bad; then the
 * plan places the streams around them, the records are built from the final runs, and the streams
 * are written with the boot area last. A step that returns false has already put the reason in
 * m_result, so callers just unwind.
 */
#include "kernel/fs/ntfs/format/NtfsFormat.h"

#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/TaskReports.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/fs/ntfs/format/NtfsFormatPlan.h"
#include "kernel/fs/ntfs/format/NtfsFormatRecords.h"
#include "kernel/fs/ntfs/format/NtfsFormatTables.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace ntfsformat;
using namespace NtfsFormatResult;

// A chunk is 64 KiB. WriteSectors gets its count as a uint8_t, so this must stay at 255 or below.
constexpr uint32_t kChunkSectors = 128;
constexpr uint32_t kSector = 512;

// Fills len bytes of a stream's content from byte offset on.
using Content = std::function<void(uint64_t offset, uint8_t* out, uint32_t len)>;

// Works in volume-relative sectors and clusters like the plan; m_first is added just before a
// device write. It serves one run, as m_done and m_result are not reset.
class NtfsFormatter {
public:
    NtfsFormatter(CKDevice* device, uint64_t first, const sNtfsFormatPlan& plan, bool quick)
        : m_device(device), m_first(first), m_plan(plan), m_quick(quick), m_progress(GetKernelProgress()),
          m_buffer(kChunkSectors * kSector)
    {
    }

    uint8_t Run(const CKString& label);

private:
    // Abort is the one answer offered, so the reply is not looked at. The constant false lets a
    // step end with "return Fail(...)".
    bool Fail(uint32_t ntfsMessage)
    {
        m_progress.AskError(ErrorClass::DeviceWrite, CKString(GetNtfsMessage(ntfsMessage)), ErrorAnswer::Abort);
        m_result = Failed;
        return false;
    }
    // Counts sectors handled and reports them. A true reply from Update is a request to stop,
    // which becomes Stopped rather than Failed.
    bool Tick(uint64_t sectors)
    {
        m_done += sectors;
        if (m_progress.Update(m_total, m_done, m_total, m_done, CKString(GetKernelMessage(KernelMsg::Formatted)))) {
            m_result = Stopped;
            return false;
        }
        return true;
    }
    bool ZeroPass(uint64_t from, uint64_t to);
    bool WriteStream(const sFormatStream& stream, const Content& content);
    bool WriteBytes(const sFormatStream& stream, const std::vector<uint8_t>& bytes)
    {
        return WriteStream(stream, [&](uint64_t offset, uint8_t* out, uint32_t len) {
            // Zeroing first gives the tail of the last cluster defined content: an 8-byte stream
            // in a 4096-byte cluster is written as 8 bytes and 4088 zeros.
            std::memset(out, 0, len);
            if (offset < bytes.size())
                std::memcpy(out, bytes.data() + offset,
                            static_cast<size_t>(std::min<uint64_t>(len, bytes.size() - offset)));
        });
    }
    bool WriteBoot(const uint8_t* image);

    CKDevice* m_device;
    uint64_t m_first;
    // A copy, because the zero pass adds bad clusters to it and placement moves its streams.
    sNtfsFormatPlan m_plan;
    bool m_quick;
    CKProgress& m_progress;
    std::vector<uint8_t> m_buffer;
    uint64_t m_total = 0, m_done = 0;
    // Stays Done until a step fails or is stopped, so Run can return it as it is.
    uint8_t m_result = Done;
};

// Writes zeros over sectors from to to, both included, and records the clusters that refuse them.
// A failed chunk is not split up: each cluster it touches counts as bad. With 8-sector clusters, a
// failure at sector 128 for 128 sectors marks clusters 16 to 31 and goes on at sector 256.
bool NtfsFormatter::ZeroPass(uint64_t from, uint64_t to)
{
    if (from > to)
        return Fail(NtfsMsg::InitFailure);
    std::memset(m_buffer.data(), 0, m_buffer.size());
    const uint32_t s = m_plan.shift;
    for (uint64_t at = from; at <= to;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunkSectors, to - at + 1));
        if (m_device->WriteSectors(static_cast<int64_t>(m_first + at), static_cast<uint8_t>(n), m_buffer.data()) != 0) {
            // The check against m_plan.clusters is needed because the pass also covers sectors
            // behind the last cluster, such as the one for the boot-sector copy, and those have no
            // cluster number.
            const uint64_t firstCluster = at >> s, lastCluster = (at + n - 1) >> s;
            for (uint64_t c = firstCluster; c <= lastCluster && c < m_plan.clusters; ++c)
                m_plan.AddBad(c);
            // With half of the clusters bad the format gives up; badCount adds up over both passes
            // of a quick format.
            if (m_plan.badCount >= m_plan.clusters / 2) {
                CKString text(GetNtfsMessage(NtfsMsg::TooManyBad));
                text.FormatDec(static_cast<int64_t>(m_plan.badCount));
                m_progress.AskError(ErrorClass::DeviceWrite, text, ErrorAnswer::Abort);
                m_result = Failed;
                return false;
            }
            // Continues at a cluster boundary, even if the chunk ended inside a cluster, as that
            // cluster is already marked. A 63-sector chunk failing at sector 0 with 8-sector
            // clusters marks clusters 0 to 7 and resumes at 64.
            const uint64_t next = (lastCluster + 1) << s;
            if (!Tick(next - at))
                return false;
            at = next;
            continue;
        }
        at += n;
        if (!Tick(n))
            return false;
    }
    return true;
}

// Writes the runs in order while offset counts bytes from the start of the stream, so content sees
// one continuous stream however its clusters are scattered. Runs are written to their full length,
// so content is also asked for bytes past the data size and must fill them.
bool NtfsFormatter::WriteStream(const sFormatStream& stream, const Content& content)
{
    const uint32_t s = m_plan.shift;
    uint64_t offset = 0;
    for (const sDataRun& run : stream.runs) {
        const uint64_t sectors = static_cast<uint64_t>(run.count) << s;
        // A run with flags has no clusters on the device, but its length still counts in the
        // stream offset.
        if (run.flags != 0) {
            offset += sectors * kSector;
            continue;
        }
        const uint64_t lba = m_first + (static_cast<uint64_t>(run.start) << s);
        for (uint64_t done = 0; done < sectors;) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunkSectors, sectors - done));
            content(offset, m_buffer.data(), n * kSector);
            // No cluster is marked bad here: the records that describe these runs are already
            // built, so a failure ends the format.
            if (m_device->WriteSectors(static_cast<int64_t>(lba + done), static_cast<uint8_t>(n), m_buffer.data()) !=
                0) {
                m_result = Failed;
                return false;
            }
            done += n;
            offset += static_cast<uint64_t>(n) * kSector;
            if (!Tick(n))
                return false;
        }
    }
    return true;
}

// Writes the boot clusters and then the copy of the first sector into the volume's last sector.
// Here the user may retry a failed write as often as wanted; any other answer ends the format as
// Stopped.
bool NtfsFormatter::WriteBoot(const uint8_t* image)
{
    // Never less than the 8192-byte image copied below: 16 sectors for clusters up to 8 KiB, one
    // whole cluster above that, so 128 sectors for 64 KiB clusters.
    const uint32_t bootSectors = static_cast<uint32_t>(m_plan.bootClusters << m_plan.shift);
    std::vector<uint8_t> area(static_cast<size_t>(bootSectors) * kSector, 0);
    std::memcpy(area.data(), image, kNtfsBootAreaBytes);
    struct sPiece {
        uint64_t sector;
        uint32_t count;
        const uint8_t* data;
    };
    std::vector<sPiece> pieces;
    for (uint32_t at = 0; at < bootSectors; at += kChunkSectors)
        pieces.push_back({at, std::min(kChunkSectors, bootSectors - at), area.data() + static_cast<size_t>(at) * kSector});
    // Just the first 512 bytes of image go out here. The sector lies behind the last cluster, so
    // no stream can own it.
    pieces.push_back({m_plan.sectors - 1, 1, image});
    for (const sPiece& piece : pieces) {
        for (;;) {
            const uint16_t error = m_device->WriteSectors(static_cast<int64_t>(m_first + piece.sector),
                                                          static_cast<uint8_t>(piece.count), piece.data);
            if (error == 0)
                break;
            CKString text(GetKernelMessage(KernelMsg::WriteClusterError));
            text.FormatStr(GetErrorText(error));
            // The message names the volume's cluster, not the device sector.
            text.FormatDec(static_cast<int64_t>(piece.sector >> m_plan.shift));
            text.FormatStr(m_device->GetDisplayName());
            if (m_progress.AskError(ErrorClass::DeviceWrite, text, ErrorAnswer::Abort | ErrorAnswer::Retry) !=
                ErrorAnswer::Retry) {
                m_result = Stopped;
                return false;
            }
        }
    }
    return Tick(bootSectors);
}

// The steps sit in a lambda so that each early return still reaches the End call of the progress
// report.
uint8_t NtfsFormatter::Run(const CKString& label)
{
    CKDateTime now;
    now.SetNow();
    const uint64_t fileTime = now.ToFileTime();
    const uint64_t serial = MakeVolumeSerial(now.ToDosDateTime());
    const uint32_t clusterBytes = kSector << m_plan.shift;

    // A full format counts the zero pass as well as the system streams; a quick one counts just
    // the streams and boot clusters.
    m_total = m_plan.SystemSectors() + (m_quick ? 0 : m_plan.sectors - 1);
    m_progress.Begin(TaskKind::Format, CKString(GetKernelMessage(KernelMsg::FormatStarted)), CKString());
    // At least 1, since a track of 0 would make the end of the first quick range wrap below zero.
    const uint64_t track = std::max<uint64_t>(1, m_device->GetSectorsPerTrack());
    auto work = [&]() -> bool {
        // Quick zeroes the first track and the last track plus one sector. With 63 sectors per
        // track and 1000000 sectors these are 0 to 62 and 999936 to 999999.
        if (m_quick) {
            if (!ZeroPass(0, std::min(track, m_plan.sectors) - 1) ||
                !ZeroPass(m_plan.sectors > track + 1 ? m_plan.sectors - track - 1 : 0, m_plan.sectors - 1))
                return false;
        } else if (!ZeroPass(0, m_plan.sectors - 1)) {
            return false;
        }
        // A quick format tests too little to map bad clusters, so one is enough to refuse. A full
        // format can work around them, except in the first and last cluster.
        if (m_plan.badCount != 0 && (m_quick || m_plan.IsBad(0) || m_plan.IsBad(m_plan.clusters - 1)))
            return Fail(NtfsMsg::InitFailure);
        const uint8_t placed = m_plan.PlaceStreams();
        if (placed == PlanResult::BootBad)
            return Fail(NtfsMsg::InitFailure);
        if (placed != PlanResult::Placed) {
            m_result = NoRoom;
            return false;
        }
        // Also takes clusters for the streams that had no planned place, so it has to come before
        // the volume bitmap is written.
        sFormatStreams streams;
        if (!m_plan.MakeStreams(streams)) {
            m_result = Failed;
            return false;
        }
        std::vector<uint8_t> records(kSystemRecords * kRecordBytes), index(kIndexBlockBytes);
        if (!BuildSystemRecords(streams, label, fileTime, clusterBytes, records.data(), index.data())) {
            m_result = Failed;
            return false;
        }
        // Fixups change the last bytes of each sector in a record, so they come after the records
        // are complete and before the mirror is copied from them. Records 16 to 23 are left out;
        // their bits in the MFT bitmap below are clear too.
        for (uint32_t r = 0; r < kSystemRecords; ++r)
            if (r < 16 || r >= 24)
                ntfs::PrepareFixups(records.data() + r * kRecordBytes, kRecordBytes);

        std::vector<uint8_t> upcase, attrdef, sds;
        BuildUpCase(upcase);
        BuildAttrDef(attrdef);
        BuildSds(sds);
        // One bit per MFT record, lowest bit first: bytes 0 and 1 mark records 0 to 15, and 0x07
        // in byte 3 marks records 24 to 26.
        std::vector<uint8_t> mftBitmap(8, 0);
        mftBitmap[0] = 0xFF;
        mftBitmap[1] = 0xFF;
        mftBitmap[3] = 0x07;
        // Holds as many leading record bytes as the mirror has room for: with 4 KiB clusters 4096
        // bytes, which is four 1024-byte records.
        std::vector<uint8_t> mirror(static_cast<size_t>(std::min<uint64_t>(streams.mirror.dataSize, records.size())));
        std::memcpy(mirror.data(), records.data(), mirror.size());
        const sNtfsFormatPlan& plan = m_plan;
        // The chain stops at the first stream that fails. The volume bitmap is computed piece by
        // piece from the plan's used list, which must not change any more by now.
        const bool written =
            WriteStream(streams.bitmap,
                        [&](uint64_t offset, uint8_t* out, uint32_t len) { plan.BitmapBytes(offset, out, len); }) &&
            WriteBytes(streams.upCase, upcase) && WriteBytes(streams.attrDef, attrdef) &&
            WriteBytes(streams.mftBitmap, mftBitmap) && WriteBytes(streams.mft, records) &&
            WriteBytes(streams.mirror, mirror) &&
            WriteStream(streams.log, [](uint64_t, uint8_t* out, uint32_t len) { std::memset(out, 0xFF, len); }) &&
            WriteBytes(streams.sds, sds) && WriteBytes(streams.rootSecurity, RootDescriptor()) &&
            WriteBytes(streams.rootIndex, index);
        if (!written)
            return false;
        // The volume size is given as one sector less, which keeps the boot-sector copy outside
        // it. The MFT and mirror clusters are read only now because placement may have moved them.
        // 2 and 8 are the sectors of a 1024-byte record and a 4096-byte index block.
        std::vector<uint8_t> boot(kNtfsBootAreaBytes);
        BuildNtfsBootSector(boot.data(), kSector, static_cast<uint8_t>(1u << m_plan.shift), 0xF8,
                            static_cast<uint16_t>(m_device->GetSectorsPerTrack()),
                            static_cast<uint16_t>(m_device->GetHeads()), m_plan.hiddenSectors, m_plan.sectors - 1,
                            m_plan.FinalMftCluster(), m_plan.FinalMirrorCluster(), 2, 8, serial);
        return WriteBoot(boot.data());
    };
    work();
    m_progress.End(GetTaskResultText(KernelMsg::FormatDone, m_result == Stopped));
    return m_result;
}

} // namespace

uint8_t FormatNtfsVolume(CKDevice* device, uint64_t firstSector, uint64_t sectorCount, uint64_t hiddenSectors,
                         uint8_t sectorsPerCluster, const CKString& label, bool quick)
{
    // The boot sector has a 32-bit field for this value.
    if (hiddenSectors > 0xFFFFFFFFull)
        return Failed;
    // 0x4000 sectors are 8 MiB, the smallest volume accepted.
    if (sectorCount < 0x4000)
        return NoRoom;
    if (device == nullptr || device->GetBytesPerSector() != kSector)
        return Failed;
    const int64_t total = device->GetTotalSectors();
    // Subtracting avoids an overflow in firstSector + sectorCount, and cannot wrap because
    // firstSector was compared first. With 1000 sectors in total, a range of 200 from 900 is
    // refused as 200 > 100.
    if (total <= 0 || firstSector > static_cast<uint64_t>(total) || sectorCount > static_cast<uint64_t>(total) - firstSector)
        return Failed;
    // Both values are cut to 16 bits for the boot sector.
    if (device->GetSectorsPerTrack() >= 0x10000 || device->GetHeads() >= 0x10000)
        return Failed;
    sNtfsFormatPlan plan;
    // Choose gives 0, equal to Done, when the layout fits; its other codes go to the caller
    // unchanged.
    const uint8_t planned = plan.Choose(sectorCount, sectorsPerCluster);
    if (planned != Done)
        return planned;
    plan.hiddenSectors = static_cast<uint32_t>(hiddenSectors);
    CKString name(label);
    if (name.GetLength() > 32)
        name.Mid(0, 32);
    NtfsFormatter formatter(device, firstSector, plan, quick);
    return formatter.Run(name);
}
