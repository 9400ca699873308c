/*
 * Reads and changes the entries of a FAT through a cache of sector blocks, hiding the 12, 16 and
 * 28-bit layouts. Setup comes first. Blocks are filled from one copy of the FAT, m_readCopy; Get
 * and Set reach them through BlockFor, which loads a block on demand and evicts the one unused
 * longest. Set only marks sectors dirty, and they reach all copies on Flush or when their block is
 * evicted. CountFree must run before FindFree, which relies on the free count that Set then keeps
 * up to date.
 */
#include "kernel/fs/fat/CKFatTable.h"

#include "kernel/fs/fat/FatLayout.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kSector = fat::kSectorBytes;

// The 28-bit classification all three widths share.
uint32_t Classify(uint32_t raw, uint8_t code)
{
    // High FAT12 and FAT16 values are widened so that one set of limits serves all widths: 0xFF7
    // becomes 0x0FFFFFF7 (bad) and 0xFFF8 becomes 0x0FFFFFF8 (end of chain). Lower values, free
    // entries and links, pass unchanged.
    uint32_t wide = raw;
    if (code == 2 && raw >= 0xFF0)
        wide = raw | 0x0FFFF000;
    else if (code == 4 && raw >= 0xFFF0)
        wide = raw | 0x0FFF0000;
    if (wide > 0x0FFFFFF7)
        return CKFatTable::kEndOfChain;
    if (wide == 0x0FFFFFF7)
        return CKFatTable::kBad;
    if (wide >= 0x0FFFFFF0)
        return CKFatTable::kReserved;
    return raw;
}

// Byte offset of an entry in the FAT. FAT12 packs two entries into three bytes: cluster 4 starts
// at byte 6, and cluster 5 at byte 7, in its upper half.
uint64_t EntryOffset(uint32_t cluster, uint8_t code)
{
    switch (code) {
    case 2: return static_cast<uint64_t>(cluster) * 3 / 2;
    case 4: return static_cast<uint64_t>(cluster) * 2;
    default: return static_cast<uint64_t>(cluster) * 4;
    }
}

} // namespace

void CKFatTable::Setup(FatSectorAccess* io, uint8_t code, uint64_t firstFatSector, uint64_t sectorsPerFat,
                       uint8_t fatCount, uint8_t readCopy, uint32_t lastCluster)
{
    m_io = io;
    m_code = code;
    m_firstFat = firstFatSector;
    m_sectorsPerFat = sectorsPerFat;
    m_fatCount = fatCount;
    m_readCopy = readCopy < fatCount ? readCopy : 0;
    // A cluster needs its whole entry inside the FAT.
    const uint64_t bits = fat::FatEntryBits(code);
    // One FAT12 sector holds 4096 / 12 = 341 entries, so the last usable cluster is 340. With
    // fewer than 3 entries there is no data cluster, and Get and Set then refuse every number.
    const uint64_t entries = sectorsPerFat * kSector * 8 / bits;
    uint64_t last = lastCluster;
    if (entries < 3)
        last = 0;
    else if (last > entries - 1)
        last = entries - 1;
    m_lastCluster = static_cast<uint32_t>(last);
    // Until CountFree has run, FindFree finds nothing.
    m_freeCount = 0;
    m_hint = 0;
    m_lastError = 0;
    m_changed = false;
    DropCache();
}

// Discards unwritten changes too, so Flush has to come first where they matter. Both containers go
// together because m_slotOf holds positions in m_blocks.
void CKFatTable::DropCache()
{
    m_blocks.clear();
    m_slotOf.clear();
}

// Brings cached blocks in line with sectors written to the volume by another path: copied from
// data, or read again when data is null. The result is true when the range touches the copy the
// cache is filled from, even if no block of it is held.
bool CKFatTable::SectorsWritten(uint64_t sector, uint64_t count, const uint8_t* data)
{
    const uint64_t copyStart = m_firstFat + m_readCopy * m_sectorsPerFat;
    const uint64_t end = count > UINT64_MAX - sector ? UINT64_MAX : sector + count;
    if (m_io == nullptr || sector >= copyStart + m_sectorsPerFat || end <= copyStart)
        return false;
    for (sBlock& b : m_blocks) {
        const uint64_t first = copyStart + b.index * kBlockSectors;
        // The part of the written range inside this block; without overlap, from is not below to
        // and the loop does not run.
        const uint64_t from = sector > first ? sector : first;
        const uint64_t to = end < first + b.sectors ? end : first + b.sectors;
        for (uint64_t s = from; s < to; ++s) {
            const uint64_t bit = 1ull << (s - first);
            uint8_t* p = b.data.get() + static_cast<size_t>(s - first) * kSector;
            if (data != nullptr) {
                std::memcpy(p, data + static_cast<size_t>(s - sector) * kSector, kSector);
                b.unreadable &= ~bit;
            } else if (m_io->ReadVolumeSectors(s, 1, p) != 0) {
                std::memset(p, 0, kSector);
                b.unreadable |= bit;
            } else {
                b.unreadable &= ~bit;
            }
            // What is now on the volume replaces a pending change to this sector, so a later flush
            // must not write it again.
            b.dirty &= ~bit;
        }
    }
    return true;
}

bool CKFatTable::IsDirty() const
{
    for (const sBlock& b : m_blocks)
        if (b.dirty != 0)
            return true;
    return false;
}

void CKFatTable::LoadBlock(sBlock& block, uint64_t index)
{
    const uint64_t first = index * kBlockSectors;
    // The last block of the FAT may be shorter than the others.
    const uint64_t left = m_sectorsPerFat - first;
    block.index = index;
    block.sectors = static_cast<uint32_t>(left < kBlockSectors ? left : kBlockSectors);
    block.dirty = 0;
    block.unreadable = 0;
    block.data = std::make_unique<uint8_t[]>(static_cast<size_t>(block.sectors) * kSector);
    const uint64_t start = m_firstFat + m_readCopy * m_sectorsPerFat + first;
    const uint16_t error = m_io->ReadVolumeSectors(start, block.sectors, block.data.get());
    if (error == 0)
        return;
    // Find the sectors that cannot be read, so the rest stays usable. The
    // block is kept even when none can be read: its entries read as bad
    // without asking the disk again for each of them.
    m_lastError = error;
    for (uint32_t i = 0; i < block.sectors; ++i) {
        uint8_t* p = block.data.get() + static_cast<size_t>(i) * kSector;
        if (m_io->ReadVolumeSectors(start + i, 1, p) != 0) {
            std::memset(p, 0, kSector);
            block.unreadable |= 1ull << i;
        }
    }
}

// Gives the block holding a byte offset, or null past the end of the FAT or when a dirty block
// could not be evicted. A further call may move or reuse blocks, so callers must not keep the
// pointer across one.
CKFatTable::sBlock* CKFatTable::BlockFor(uint64_t offset)
{
    const uint64_t sector = offset / kSector;
    if (m_io == nullptr || sector >= m_sectorsPerFat)
        return nullptr;
    const uint64_t index = sector / kBlockSectors;
    // Entries are mostly read in a row: the block used last comes first.
    if (m_lastBlock < m_blocks.size() && m_blocks[m_lastBlock].index == index)
        return &m_blocks[m_lastBlock];
    if (m_slotOf.size() <= index)
        m_slotOf.resize(static_cast<size_t>(index) + 1, 0);
    // Slots are stored plus one, so that 0 can mean not cached.
    if (const uint32_t held = m_slotOf[index]) {
        sBlock& b = m_blocks[held - 1];
        // The shortcut above leaves lastUse alone: the block used last already holds the highest
        // count.
        b.lastUse = ++m_useCounter;
        m_lastBlock = held - 1;
        return &b;
    }
    sBlock* slot = nullptr;
    if (m_blocks.size() < m_cacheBlocks) {
        m_blocks.emplace_back();
        slot = &m_blocks.back();
    } else {
        slot = &m_blocks[0];
        for (sBlock& b : m_blocks)
            if (b.lastUse < slot->lastUse)
                slot = &b;
        // A changed block must reach the disk before its place is reused.
        if (slot->dirty != 0 && FlushBlock(*slot) != 0)
            return nullptr;
        // The old index must be unmapped before LoadBlock overwrites it, or lookups for it would
        // find the new block's data.
        m_slotOf[static_cast<size_t>(slot->index)] = 0;
    }
    LoadBlock(*slot, index);
    slot->lastUse = ++m_useCounter;
    m_lastBlock = static_cast<size_t>(slot - m_blocks.data());
    m_slotOf[static_cast<size_t>(index)] = static_cast<uint32_t>(m_lastBlock + 1);
    return slot;
}

// The pointer is good up to the end of its sector, as the next one may be unreadable, and only
// until another block is loaded.
const uint8_t* CKFatTable::ReadableAt(uint64_t offset)
{
    sBlock* b = BlockFor(offset);
    if (b == nullptr)
        return nullptr;
    const uint64_t within = offset - b->index * kBlockSectors * kSector;
    if ((b->unreadable >> (within / kSector)) & 1)
        return nullptr;
    return b->data.get() + within;
}

bool CKFatTable::ReadByte(uint64_t offset, uint8_t& value)
{
    const uint8_t* p = ReadableAt(offset);
    if (p == nullptr)
        return false;
    value = *p;
    return true;
}

bool CKFatTable::WriteByte(uint64_t offset, uint8_t value)
{
    sBlock* b = BlockFor(offset);
    if (b == nullptr)
        return false;
    const uint64_t within = offset - b->index * kBlockSectors * kSector;
    const uint32_t sector = static_cast<uint32_t>(within / kSector);
    // An unreadable sector holds zeros in place of its entries; changing one byte would send those
    // zeros to every copy on the next flush.
    if ((b->unreadable >> sector) & 1)
        return false;
    // Storing the same value leaves the sector clean and causes no write.
    if (b->data[within] != value) {
        b->data[within] = value;
        b->dirty |= 1ull << sector;
    }
    return true;
}

// Callers must check ok, since the 0 returned on failure would otherwise read as a free entry.
uint32_t CKFatTable::RawEntry(uint32_t cluster, bool& ok)
{
    const uint64_t offset = EntryOffset(cluster, m_code);
    const uint32_t bytes = m_code == 8 ? 4 : 2;
    uint32_t raw = 0;
    ok = true;
    if (offset % kSector + bytes <= kSector) {
        // Within one sector (every FAT16 and FAT32 entry): one look for the
        // block, as counting the free clusters of a large table needs.
        const uint8_t* p = ReadableAt(offset);
        if (p == nullptr) {
            ok = false;
            return 0;
        }
        for (uint32_t i = 0; i < bytes; ++i)
            raw |= static_cast<uint32_t>(p[i]) << (8 * i);
    } else {
        // A FAT12 entry across two sectors, maybe two blocks.
        for (uint32_t i = 0; i < bytes && ok; ++i) {
            uint8_t v = 0;
            ok = ReadByte(offset + i, v);
            raw |= static_cast<uint32_t>(v) << (8 * i);
        }
        if (!ok)
            return 0;
    }
    // From the two bytes 0x34 0x12, raw is 0x1234: an even cluster takes 0x234, an odd one 0x123.
    if (m_code == 2)
        return (cluster & 1) ? raw >> 4 : raw & 0xFFF;
    if (m_code == 8)
        return raw & fat::kEntryMask;
    return raw;
}

// Clusters out of range and entries that cannot be read count as bad, so they are not mistaken for
// free ones.
uint32_t CKFatTable::Get(uint32_t cluster)
{
    if (cluster < fat::kFirstDataCluster || cluster > m_lastCluster)
        return kBad;
    bool ok = false;
    const uint32_t raw = RawEntry(cluster, ok);
    return ok ? Classify(raw, m_code) : kBad;
}

bool CKFatTable::Set(uint32_t cluster, uint32_t value)
{
    if (cluster < fat::kFirstDataCluster || cluster > m_lastCluster)
        return false;
    bool ok = false;
    // The old value is needed below to see whether the cluster changes between free and used.
    const uint32_t old = RawEntry(cluster, ok);
    if (!ok)
        return false;
    const uint64_t offset = EntryOffset(cluster, m_code);
    uint32_t stored = value;
    switch (m_code) {
    case 2: {
        stored = value == kEndOfChain ? 0xFFF : (value & 0xFFF);
        uint8_t lo = 0, hi = 0;
        if (!ReadByte(offset, lo) || !ReadByte(offset + 1, hi))
            return false;
        // The neighbouring entry owns four of these bits and must keep them. Storing 0xABC over
        // 0x1234 gives 0xABC4 for an odd cluster and 0x1ABC for an even one.
        uint16_t word = static_cast<uint16_t>(lo | (hi << 8));
        if (cluster & 1)
            word = static_cast<uint16_t>((word & 0x000F) | (stored << 4));
        else
            word = static_cast<uint16_t>((word & 0xF000) | stored);
        if (!WriteByte(offset, static_cast<uint8_t>(word)) || !WriteByte(offset + 1, static_cast<uint8_t>(word >> 8)))
            return false;
        break;
    }
    case 4:
        stored = value == kEndOfChain ? 0xFFFF : (value & 0xFFFF);
        if (!WriteByte(offset, static_cast<uint8_t>(stored)) || !WriteByte(offset + 1, static_cast<uint8_t>(stored >> 8)))
            return false;
        break;
    default: {
        stored = value == kEndOfChain ? fat::kEntryMask : (value & fat::kEntryMask);
        // The top four bits of a FAT32 entry are reserved and kept.
        uint8_t top = 0;
        if (!ReadByte(offset + 3, top))
            return false;
        const uint32_t entry = stored | (static_cast<uint32_t>(top & 0xF0) << 24);
        for (uint32_t i = 0; i < 4; ++i)
            if (!WriteByte(offset + i, static_cast<uint8_t>(entry >> (8 * i))))
                return false;
        break;
    }
    }
    // Both sides are without the reserved FAT32 bits, so those never count as a change.
    if (old != stored) {
        m_changed = true;
        if (old == 0 && stored != 0) {
            // The count can still be 0 when CountFree has not run; it must not wrap.
            if (m_freeCount > 0)
                --m_freeCount;
            m_hint = cluster;
        } else if (old != 0 && stored == 0) {
            ++m_freeCount;
        }
    }
    return true;
}

uint16_t CKFatTable::FlushBlock(sBlock& block)
{
    uint16_t result = 0;
    uint64_t written = 0;
    for (uint32_t i = 0; i < block.sectors;) {
        if (((block.dirty >> i) & 1) == 0) {
            ++i;
            continue;
        }
        // Neighbouring dirty sectors go out in one transfer: with sectors 1, 2 and 4 dirty, there
        // are two writes per copy.
        uint32_t n = 1;
        while (i + n < block.sectors && ((block.dirty >> (i + n)) & 1))
            ++n;
        bool ok = true;
        for (uint8_t copy = 0; copy < m_fatCount; ++copy) {
            const uint64_t sector = m_firstFat + copy * m_sectorsPerFat + block.index * kBlockSectors + i;
            const uint16_t error =
                m_io->WriteVolumeSectors(sector, n, block.data.get() + static_cast<size_t>(i) * kSector);
            if (error != 0) {
                // The other copies are still written, but the sectors stay dirty, so the next
                // flush tries them all again.
                result = error;
                ok = false;
            }
        }
        // Shifting by 64 is undefined in C++, hence the separate case for a full block. For n = 2
        // and i = 1 the mask is binary 110.
        if (ok)
            written |= ((n == 64 ? ~0ull : ((1ull << n) - 1)) << i);
        i += n;
    }
    block.dirty &= ~written;
    if (result != 0)
        m_lastError = result;
    return result;
}

uint16_t CKFatTable::Flush()
{
    uint16_t result = 0;
    // A failed block does not keep the others from being written; the last error is returned.
    for (sBlock& b : m_blocks) {
        if (b.dirty == 0)
            continue;
        const uint16_t error = FlushBlock(b);
        if (error != 0)
            result = error;
    }
    return result;
}

// Counts zero entries and reports the highest cluster seen with any other value, bad marks
// included; lastUsed stays 0 if there is none.
uint32_t CKFatTable::CountFree(uint32_t& lastUsed)
{
    uint32_t free = 0;
    lastUsed = 0;
    for (uint32_t c = fat::kFirstDataCluster; c <= m_lastCluster; ++c) {
        if (m_code != 2) {
            // FAT16 and FAT32 entries never cross a sector: the rest of the
            // sector is counted in one go.
            const uint32_t width = m_code == 8 ? 4 : 2;
            const uint64_t offset = EntryOffset(c, m_code);
            const uint8_t* p = ReadableAt(offset);
            if (p == nullptr)
                break;
            // Blocks start on sector boundaries: the rest of this sector
            // lies in the same block.
            uint32_t n = static_cast<uint32_t>((kSector - offset % kSector) / width);
            // In FAT16, cluster 2 lies at byte 4, leaving (512 - 4) / 2 = 254 entries in the
            // sector, clusters 2 to 255. The table may end sooner.
            if (n > m_lastCluster - c + 1)
                n = m_lastCluster - c + 1;
            for (uint32_t i = 0; i < n; ++i, p += width) {
                const uint32_t raw = width == 4 ? le::Load32(p) & fat::kEntryMask : le::Load16(p);
                if (raw == 0)
                    ++free;
                else
                    lastUsed = c + i;
            }
            // The loop's own increment adds the last one.
            c += n - 1;
            continue;
        }
        bool ok = false;
        const uint32_t raw = RawEntry(c, ok);
        if (!ok)
            break;
        if (raw == 0)
            ++free;
        else
            lastUsed = c;
    }
    m_freeCount = free;
    return free;
}

// Searches upward from the cluster behind after and wraps round once; 0 means none was found. With
// last cluster 10 and after 9 it tries 10, then 2 to 8. The cluster found is not reserved: until
// Set changes its entry, the same call gives it again.
uint32_t CKFatTable::FindFree(uint32_t after)
{
    if (m_freeCount == 0 || m_lastCluster < fat::kFirstDataCluster)
        return 0;
    uint32_t c = after;
    const uint32_t span = m_lastCluster - fat::kFirstDataCluster + 1;
    for (uint32_t n = 0; n < span; ++n) {
        c = (c < fat::kFirstDataCluster || c >= m_lastCluster) ? fat::kFirstDataCluster : c + 1;
        if (c == after)
            break;
        if (Get(c) == 0)
            return c;
    }
    return 0;
}
