// The device map's view of a disk's partition table: the MBR and the chain
// of extended boot records, read the way the system reads them, and the
// volumes that follow from it. Image bytes are untrusted: every table is
// checked against the disk's end, and the chain is cut at a loop or after
// a fixed number of tables.
#include "kernel/os/devicemap/DeviceMapState.h"

#include "kernel/base/LittleEndian.h"

#include <set>

namespace devmap {
namespace {

constexpr size_t kMaxExtendedTables = 128;

bool IsExtended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

bool ReadTable(const Device& d, uint64_t lba, uint8_t (&sector)[512])
{
    // The table is the first 512 bytes of its sector, whatever the sector size.
    if (lba >= d.size / d.bytesPerSector)
        return false;
    return ReadImage(d, lba * d.bytesPerSector, sector, 512) && sector[510] == 0x55 && sector[511] == 0xAA;
}

// One table's four entries. dataBase is the sector the data entries count
// from, linkBase the one the extended links count from; the first link
// found is returned in nextTable.
void AddTable(const uint8_t (&sector)[512], uint32_t bytesPerSector, uint64_t dataBase, uint64_t linkBase,
              std::vector<Part>& parts, uint64_t& nextTable)
{
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = sector + 446 + 16 * i;
        Part p;
        p.type = e[4];
        const uint64_t start = le::Load32(e + 8);
        const uint64_t count = le::Load32(e + 12);
        if (p.type != 0) {
            p.boot = e[0] == 0x80;
            const uint64_t base = IsExtended(p.type) ? linkBase : dataBase;
            p.offset = (base + start) * bytesPerSector;
            p.length = count * bytesPerSector;
            p.hidden = static_cast<uint32_t>(start);
            if (IsExtended(p.type)) {
                if (nextTable == 0 && start != 0)
                    nextTable = base + start;
            } else
                p.recognized = p.type != 0xEE;
        }
        parts.push_back(p);
    }
}

std::vector<Part> ReadLayout(const Device& d, uint32_t& signature)
{
    std::vector<Part> parts;
    signature = 0;
    if (d.noMedia || d.kind != Kind::Disk)
        return parts;
    uint8_t sector[512];
    if (!ReadTable(d, 0, sector))
        return parts;
    signature = le::Load32(sector + 440);
    uint64_t extendedStart = 0;
    AddTable(sector, d.bytesPerSector, 0, 0, parts, extendedStart);

    // Logical partitions count from their own table, links from the start
    // of the extended partition.
    std::set<uint64_t> seen;
    uint64_t table = extendedStart;
    while (table != 0 && seen.size() < kMaxExtendedTables && seen.insert(table).second && ReadTable(d, table, sector)) {
        uint64_t next = 0;
        AddTable(sector, d.bytesPerSector, table, extendedStart, parts, next);
        table = next;
    }

    uint32_t number = 0;
    for (Part& p : parts)
        if (p.recognized)
            p.number = ++number;
    return parts;
}

} // namespace

void SyncVolumes(State& s, size_t device)
{
    Device& d = s.devices[device];
    d.layout = ReadLayout(d, d.signature);

    auto partAt = [&](uint64_t offset) -> const Part* {
        for (const Part& p : d.layout)
            if (p.recognized && p.offset == offset)
                return &p;
        return nullptr;
    };
    for (auto it = s.volumes.begin(); it != s.volumes.end();) {
        if (it->device == device && !it->fromMap && !partAt(it->offset))
            it = s.volumes.erase(it);
        else
            ++it;
    }
    for (Volume& v : s.volumes)
        if (v.device == device && v.fromMap)
            v.partition = 0;

    for (const Part& p : d.layout) {
        if (!p.recognized || p.length == 0 || p.offset >= d.size)
            continue;
        const uint64_t length = p.length < d.size - p.offset ? p.length : d.size - p.offset;
        Volume* found = nullptr;
        for (Volume& v : s.volumes)
            if (v.device == device && v.offset == p.offset)
                found = &v;
        if (!found) {
            Volume v;
            v.number = s.nextVolumeNumber++;
            v.device = device;
            v.offset = p.offset;
            s.volumes.push_back(v);
            found = &s.volumes.back();
        }
        found->partition = p.number;
        found->partitionType = p.type;
        if (!found->fromMap)
            found->length = length;
    }
}

} // namespace devmap
