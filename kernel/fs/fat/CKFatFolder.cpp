#include "kernel/fs/fat/CKFatFolder.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/fs/fat/CKDriveFAT.h"
#include "kernel/fs/fat/CKHandleFAT.h"
#include "kernel/fs/fat/FatChainAllocation.h"
#include "kernel/fs/fat/FatFolderParser.h"
#include "kernel/fs/UpCaseTable.h"

#include <cstring>

namespace {

// FAT's own limit: 65,536 slots.
constexpr uint64_t kMaxFolderBytes = 65536ull * fat::kSlotBytes;

} // namespace

CKFatFolder::CKFatFolder(CKDriveFAT* drive, bool fixedRoot, uint32_t firstCluster)
    : m_drive(drive), m_fixedRoot(fixedRoot), m_first(fixedRoot ? 0 : firstCluster)
{
}

CKFatFolder::~CKFatFolder() = default;

uint16_t CKFatFolder::Load()
{
    m_handle.reset(new CKHandleFAT(m_drive, 0, true, m_fixedRoot, false, m_first));
    m_data.assign(static_cast<size_t>(m_handle->GetLength()), 0);
    if (m_data.empty())
        return 0;
    return m_handle->Read(0, static_cast<uint32_t>(m_data.size()), m_data.data());
}

const uint8_t* CKFatFolder::SlotAt(uint64_t position) const
{
    return position + fat::kSlotBytes <= m_data.size() ? m_data.data() + position : nullptr;
}

uint64_t CKFatFolder::EndPosition() const
{
    for (uint64_t p = 0; p + fat::kSlotBytes <= m_data.size(); p += fat::kSlotBytes)
        if (m_data[p] == fat::kSlotEnd)
            return p;
    return m_data.size();
}

bool CKFatFolder::Find(const CKString& name, sFatSlotMatch& match) const
{
    // Names that differ in case only are one name, for every character the
    // system folds (accented, Greek, Cyrillic ...), not just a-z.
    const CKString sought = upcase::Fold(name);
    CKFatFolderParser parser(false, false, m_first, m_drive->Geometry().lastCluster);
    for (uint64_t p = 0; p + fat::kSlotBytes <= m_data.size(); p += fat::kSlotBytes) {
        const CKFatFolderParser::Result r = parser.Feed(m_data.data() + p, p / fat::kSlotBytes);
        if (r == CKFatFolderParser::kEnd)
            return false;
        if (r != CKFatFolderParser::kEntry)
            continue;
        const sFatListedSlot& s = parser.Listed();
        if (!upcase::Fold(s.longName).IsEqual(sought.c_str()) && !upcase::Fold(s.shortName).IsEqual(sought.c_str()))
            continue;
        match.firstSlot = s.position * fat::kSlotBytes;
        match.shortSlot = p;
        match.slotCount = static_cast<uint32_t>((p - match.firstSlot) / fat::kSlotBytes + 1);
        match.entry = s.entry;
        return true;
    }
    return false;
}

bool CKFatFolder::IsShortNameTaken(const uint8_t* name11) const
{
    for (uint64_t p = 0; p + fat::kSlotBytes <= m_data.size(); p += fat::kSlotBytes) {
        const uint8_t* slot = m_data.data() + p;
        if (slot[0] == fat::kSlotEnd)
            return false;
        if (slot[0] != fat::kSlotDeleted && slot[11] != fat::kAttrLongName && std::memcmp(slot, name11, 11) == 0)
            return true;
    }
    return false;
}

bool CKFatFolder::FindLabelSlot(uint64_t& position) const
{
    for (uint64_t p = 0; p + fat::kSlotBytes <= m_data.size(); p += fat::kSlotBytes) {
        const uint8_t* slot = m_data.data() + p;
        if (slot[0] == fat::kSlotEnd)
            return false;
        if (slot[0] != fat::kSlotDeleted && slot[11] != fat::kAttrLongName && (slot[11] & fat::kAttrVolumeLabel)) {
            position = p;
            return true;
        }
    }
    return false;
}

bool CKFatFolder::IsFreeSlot(uint64_t position, uint64_t end) const
{
    return position >= end || m_data[position] == fat::kSlotDeleted;
}

bool CKFatFolder::FindFreeRun(uint32_t count, uint64_t end, uint64_t& position) const
{
    const uint64_t need = static_cast<uint64_t>(count) * fat::kSlotBytes;
    const uint64_t size = m_data.size();
    for (uint64_t p = 0; p < size && p + need <= kMaxFolderBytes;) {
        if (!IsFreeSlot(p, end)) {
            p += fat::kSlotBytes;
            continue;
        }
        // A run does not begin right behind a live long-name piece: a short
        // entry there would be read as that name's owner.
        uint64_t start = p;
        if (start > 0 && start <= end && m_data[start - fat::kSlotBytes] != fat::kSlotDeleted &&
            m_data[start - fat::kSlotBytes + 11] == fat::kAttrLongName)
            start += fat::kSlotBytes;
        uint64_t runEnd = p;
        while (runEnd < size && IsFreeSlot(runEnd, end))
            runEnd += fat::kSlotBytes;
        if (runEnd >= start + need) {
            // Where the run reaches the unused end of the folder, the name
            // takes as few deleted slots as it can.
            position = runEnd == size && size - need > start ? size - need : start;
            if (position + need <= kMaxFolderBytes)
                return true;
            position = start;
            return start + need <= kMaxFolderBytes;
        }
        p = runEnd;
    }
    return false;
}

uint16_t CKFatFolder::FindFreeSlots(uint32_t count, uint32_t dataClusters, uint64_t& position)
{
    const uint64_t end = EndPosition();
    const uint64_t bytes = static_cast<uint64_t>(count) * fat::kSlotBytes;
    // New slots keep to FAT's own limit, even in a folder that other tools
    // filled past it (its slots are all read, so its end lies beyond).
    // Room behind the last entry first.
    if (end + bytes <= m_data.size() && end + bytes <= kMaxFolderBytes) {
        position = end;
        return 0;
    }
    // Deleted entries are what a recovery finds files by: the folder grows
    // by the clusters the new slots need while it can, and its deleted
    // slots are taken only where it cannot: the fixed root, a folder at
    // FAT's limit, or too few free clusters left for the growth and the
    // new entry's own data.
    const sFatGeometry& g = m_drive->Geometry();
    const uint64_t clusterBytes = static_cast<uint64_t>(g.sectorsPerCluster) * fat::kSectorBytes;
    const uint64_t chainBytes = static_cast<uint64_t>(m_handle->Runs().clusterCount) * clusterBytes;
    const uint64_t need = end + bytes;
    const uint64_t grown = ((need + clusterBytes - 1) / clusterBytes) * clusterBytes;
    const uint64_t added = grown > chainBytes ? (grown - chainBytes) / clusterBytes : 0;
    const bool canGrow = !m_fixedRoot && grown <= kMaxFolderBytes &&
                         added + dataClusters <= m_drive->Table().GetFreeCount();
    if (!canGrow) {
        if (FindFreeRun(count, end, position))
            return 0;
        position = end;
        return m_fixedRoot || grown > kMaxFolderBytes ? kInvalidFunction : kDiskFull;
    }
    position = end;
    // Grow by the clusters the new slots need, each written with zeros.
    uint32_t first = m_first;
    std::vector<uint32_t> linked;
    const uint16_t error =
        ResizeClusterChain(m_drive->Table(), first, grown > chainBytes ? grown : chainBytes,
                           static_cast<uint32_t>(clusterBytes), &linked);
    std::vector<uint8_t> zeros(static_cast<size_t>(clusterBytes), 0);
    uint16_t writeError = 0;
    for (uint32_t cluster : linked) {
        const uint16_t w = m_drive->WriteVolume(m_drive->ClusterToSector(cluster), g.sectorsPerCluster, zeros.data());
        if (w != 0)
            writeError = w;
    }
    if (error != 0)
        return error;
    if (writeError != 0)
        return writeError;
    // The folder as it now is.
    m_handle.reset(new CKHandleFAT(m_drive, 0, true, false, false, m_first));
    m_data.resize(static_cast<size_t>(m_handle->GetLength()), 0);
    return need <= m_data.size() ? 0 : kInvalidFunction;
}

uint16_t CKFatFolder::WriteSlots(uint64_t position, const uint8_t* slots, uint32_t count)
{
    const uint64_t bytes = static_cast<uint64_t>(count) * fat::kSlotBytes;
    if (position + bytes > m_data.size())
        return kEndOfFile;
    std::memcpy(m_data.data() + position, slots, static_cast<size_t>(bytes));
    return m_handle->Write(position, static_cast<uint32_t>(bytes), slots);
}

uint16_t CKFatFolder::WriteNewSlots(uint64_t position, const uint8_t* slots, uint32_t count)
{
    const uint64_t end = EndPosition();
    const uint16_t error = WriteSlots(position, slots, count);
    if (error != 0)
        return error;
    // Slots written over deleted ones between live entries end nothing; in
    // the unused end, what follows them is unused still.
    const uint64_t after = position + static_cast<uint64_t>(count) * fat::kSlotBytes;
    if (after > end && after + fat::kSlotBytes <= m_data.size() && m_data[after] != fat::kSlotEnd) {
        const uint8_t mark[fat::kSlotBytes] = {};
        return WriteSlots(after, mark, 1);
    }
    return 0;
}

bool CKFatFolder::SlotLocation(uint64_t position, uint64_t& sector, uint32_t& offset) const
{
    uint64_t runLeft = 0;
    if (!m_handle || !m_handle->Stream().Locate(position / fat::kSectorBytes, sector, runLeft))
        return false;
    offset = static_cast<uint32_t>(position % fat::kSectorBytes);
    return true;
}
