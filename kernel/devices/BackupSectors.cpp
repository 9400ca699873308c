/*
 * Gathers the sector numbers that a partitioning backup has to save. CollectBackupSectors goes
 * through the partition records first, then adds either the GPT sectors, through
 * CKDevice::CollectGptSectors, or the dynamic database of an MBR disk. Everything passes through
 * one SectorList, so the sources may overlap freely. On failure the output keeps what was gathered
 * up to then, so callers must go by the result.
 */
#include "kernel/devices/BackupSectors.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/devices/DeviceSectorIo.h"
#include "kernel/devices/ExtendedChain.h"
#include "kernel/devices/GptTable.h"
#include "kernel/devices/GptTypes.h"
#include "kernel/volumes/CKDrive.h"

#include <memory>
#include <set>
#include <vector>

namespace {

constexpr int64_t kPrivateHeader = 6;
constexpr uint32_t kDatabaseStart = 299;  // big-endian 64-bit values in the private header
constexpr uint32_t kDatabaseCount = 307;

uint64_t LoadBig64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The vector keeps the order of first insertion and the set recognises repeats. Negative numbers
// are dropped silently. It empties the caller's vector at the start and writes straight into it,
// so that vector must outlive this object.
class SectorList {
public:
    explicit SectorList(std::vector<int64_t>& lbas) : m_lbas(lbas) { m_lbas.clear(); }
    void Add(int64_t lba)
    {
        if (lba >= 0 && m_seen.insert(lba).second)
            m_lbas.push_back(lba);
    }

private:
    std::vector<int64_t>& m_lbas;
    std::set<int64_t> m_seen;
};

} // namespace

uint32_t CKDevice::CollectGptSectors(tVECTOR<int64_t>& list)
{
    auto table = std::make_unique<sGptTable>();
    int64_t headerLba = m_gptHeader;
    if (headerLba < 0 || !ReadGpt(headerLba, *table))
        return 0;
    const sGptHeader& h = table->header;
    const int64_t bps = m_bytesPerSector;
    // Rounded up to whole sectors: 128 entries of 128 bytes take 32 sectors of 512 bytes, or 4 of
    // 4096.
    const int64_t arraySectors = (static_cast<int64_t>(table->EntryCount()) * gpt::kEntryBytes + bps - 1) / bps;
    // The backup array ends just before the disk's last sector: with 1000 sectors and an array of
    // 32, it starts at 967 and ends at 998.
    const int64_t backupArray = m_totalSectors - arraySectors - 1;
    // Fails for a sector off the disk as well as when the list cannot grow; either one stops the
    // loops below through ok.
    auto add = [&](int64_t lba) { return lba >= 0 && lba < m_totalSectors && list.Add(lba) != 0; };
    bool ok = add(static_cast<int64_t>(h.myLba)) && add(static_cast<int64_t>(h.alternateLba));
    for (int64_t i = 0; ok && i < arraySectors; ++i)
        ok = add(static_cast<int64_t>(h.entryArrayLba) + i);
    // Skipped when the header already points at the backup array, which would otherwise be listed
    // twice.
    if (static_cast<int64_t>(h.entryArrayLba) != backupArray)
        for (int64_t i = 0; ok && i < arraySectors; ++i)
            ok = add(backupArray + i);
    for (uint32_t e = 0; ok && e < table->EntryCount(); ++e) {
        if (IsGptEntryUnused(table->Entry(e)) || GetGptTypeIndex(table->Entry(e)) != GptType::LdmMetadata)
            continue;
        const sGptEntry entry = LoadGptEntry(table->Entry(e));
        // Checked before the loop, so that a damaged entry cannot make it run past the end of the
        // disk.
        if (entry.firstLba > entry.lastLba || entry.lastLba >= static_cast<uint64_t>(m_totalSectors))
            return 0;
        for (uint64_t lba = entry.firstLba; ok && lba <= entry.lastLba; ++lba)
            ok = add(static_cast<int64_t>(lba));
        // Only the first LDM metadata partition is taken.
        break;
    }
    return ok ? 1 : 0;
}

bool CollectBackupSectors(CKDevice& device, std::vector<int64_t>& lbas)
{
    SectorList list(lbas);
    const bool gpt = device.GetGptHeaderPosition() >= 0;
    // GPT takes precedence: there the database lies in the LDM metadata partition, which
    // CollectGptSectors adds.
    const bool dynamicMbr = device.HasDynamicDatabase() && !gpt;
    list.Add(0);
    if (dynamicMbr)
        list.Add(kPrivateHeader);
    for (uint32_t i = 0; CKPartition* p = device.GetPartition(i, PartFilter::Used | PartFilter::FromTable); ++i) {
        // The chain is walked whole: an EBR that only links (the first one
        // when the first drive starts further in) is needed to restore it.
        if (p->GetSegment() == 0 && p->GetFileSystem() == FsCode::Extended) {
            CKDeviceSectorIo io(device);
            sChainWalk walk;
            WalkExtendedChain(io, p->GetFirstSector(), p->GetSize(), walk);
            // Listed even if the walk records no EBR; a repeat is dropped by the list.
            list.Add(p->GetFirstSector());
            for (int64_t ebr : walk.ebrs)
                list.Add(ebr);
            continue;
        }
        if (p->GetSegment() != 0)
            list.Add(p->GetSegment());
        const int64_t first = p->GetFirstSector();
        if (first != 0)
            list.Add(first);
        if (CKDrive* drive = p->GetVolume()) {
            // The copy where the volume keeps it, counted in its own
            // sectors: every device sector it covers.
            const int64_t copy = drive->GetBootCopySector();
            const uint64_t unit = drive->GetSectorUnit();
            const uint64_t bps = device.GetBytesPerSector();
            // The upper bound keeps copy * unit within 63 bits.
            if (copy > 0 && bps != 0 && static_cast<uint64_t>(copy) < static_cast<uint64_t>(INT64_MAX) / unit) {
                const uint64_t at = static_cast<uint64_t>(copy) * unit;
                // Copy sector 10 in units of 2048 bytes begins at byte 20480, which on a 512-byte
                // device covers sectors 40 to 43 of the partition. With units smaller than a
                // device sector, the range is the one sector that holds the copy.
                for (uint64_t s = at / bps; s <= (at + unit - 1) / bps; ++s)
                    if (s < static_cast<uint64_t>(p->GetSize()))
                        list.Add(first + static_cast<int64_t>(s));
            }
        }
    }
    if (gpt) {
        tVECTOR<int64_t> sectors;
        if (!device.CollectGptSectors(sectors))
            return false;
        for (uint32_t i = 0; i < sectors.GetCount(); ++i)
            list.Add(*sectors.GetAt(i));
    }
    if (dynamicMbr) {
        std::vector<uint8_t> header(device.GetBytesPerSector(), 0);
        // The two values read below end at byte 315, so 512 bytes are enough to hold them.
        if (header.size() < 512 || device.ReadSectors(kPrivateHeader, 1, header.data()) != 0)
            return false;
        const uint64_t first = LoadBig64(header.data() + kDatabaseStart);
        const uint64_t count = LoadBig64(header.data() + kDatabaseCount);
        const uint64_t total = static_cast<uint64_t>(device.GetTotalSectors());
        // Comparing count with total - first avoids the overflow that first + count could have,
        // and the test before it keeps the subtraction from wrapping. With 1000 sectors and first
        // 990, a count of 10 passes and 11 is refused.
        if (first >= total || count > total - first)
            return false;
        for (uint64_t i = 0; i < count; ++i)
            list.Add(static_cast<int64_t>(first + i));
    }
    return true;
}
