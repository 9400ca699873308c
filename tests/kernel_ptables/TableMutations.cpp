/*
 * Damages the MBR and GPT structures of a disk in memory by steps drawn from one seeded generator,
 * and can make GPT checksums match again afterwards. DamageMbr and DamageGpt choose up to three
 * steps; a step draws its own values, edits sectors in place and notes what it did. The draws
 * share one sequence, so adding, removing or reordering a Pick changes the rest of a case. A step
 * may shorten the disk, so later steps measure its length anew. GPT steps also record through
 * Touch which copy was hit, so a test can tell whether the other is intact.
 */
#include "tests/kernel_ptables/TableMutations.h"

#include "kernel/base/LittleEndian.h"
#include "tests/kernel_ptables/GptTestSupport.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace pttest {
namespace {

constexpr size_t kTable = 446; // first MBR entry
// Four entries fill bytes 446 to 509, which leaves the last two bytes of the sector for the 0x55
// 0xAA signature.
constexpr size_t kEntry = 16;

// MBR types worth a try: empty, the extended kinds, GPT protective,
// dynamic, volumes the kernel mounts and one it does not.
const uint8_t kMbrTypes[] = {0x00, 0x05, 0x0F, 0x85, 0xEE, 0x42, 0x01, 0x06, 0x07, 0x0B, 0x0C, 0x83, 0xFF};

// The GPT types of the table and two others (Linux, random bytes below).
const char* const kTypeGuids[] = {
    "\x16\xE3\xC9\xE3\x5C\x0B\xB8\x4D\x81\x7D\xF9\x2D\xF0\x02\x15\xAE", // Microsoft reserved
    "\xA2\xA0\xD0\xEB\xE5\xB9\x33\x44\x87\xC0\x68\xB6\xB7\x26\x99\xC7", // basic data
    "\x28\x73\x2A\xC1\x1F\xF8\xD2\x11\xBA\x4B\x00\xA0\xC9\x3E\xC9\x3B", // EFI system
    "\xAA\xC8\x08\x58\x8F\x7E\xE0\x42\x85\xD2\xE1\xE9\x04\x34\xCF\xB3", // LDM metadata
    "\xA0\x60\x9B\xAF\x31\x14\x62\x4F\xBC\x68\x33\x11\x71\x4A\x69\xAD", // LDM data
    "\xAF\x3D\xC6\x0F\x83\x84\x72\x47\x8E\x79\x3D\x69\xD8\x47\x7D\xE4", // Linux data
};

int64_t Total(MemoryDisk& disk) { return disk.GetTotalSectors(); }

// Entry 1 of a sector starts at byte 446 + 16 = 462. The pointer leads into the disk's string, so
// it must not be kept across a resize by Truncate.
uint8_t* Entry(MemoryDisk& disk, int64_t lba, uint32_t index) { return disk.Sector(lba) + kTable + kEntry * index; }

} // namespace

void FixGptCrcs(MemoryDisk& disk, int64_t lba, bool withEntries)
{
    const int64_t total = Total(disk);
    if (lba < 0 || lba >= total)
        return;
    uint8_t* h = disk.Sector(lba);
    const uint64_t array = le::Load64(h + 72);
    const uint64_t count = le::Load32(h + 80);
    const uint64_t size = le::Load32(h + 84);
    // Both factors are below 2^32, so the 64-bit product cannot overflow. The limit of 128 * 128 =
    // 16384 bytes, or 32 sectors, bounds the work when a step has put an extreme count or size
    // into the header.
    const uint64_t bytes = count * size;
    // The array start is tested before the subtraction, which would otherwise wrap for an array
    // past the end. If a test fails, the stored array CRC stays as it was and only the header CRC
    // is renewed.
    if (withEntries && bytes > 0 && bytes <= 128 * 128 && array < static_cast<uint64_t>(total) &&
        (static_cast<uint64_t>(total) - array) * 512 >= bytes)
        le::Store32(h + 88, static_cast<uint32_t>(crc32(0, disk.Sector(static_cast<int64_t>(array)),
                                                        static_cast<uInt>(bytes))));
    // This must come last: the array CRC just stored at offset 88 is itself part of the header
    // that the header CRC covers.
    FixHeaderCrc(disk, lba);
}

void TableMutator::Note(const std::string& step)
{
    if (!m_steps.empty())
        m_steps += "; ";
    m_steps += step;
}

uint64_t TableMutator::Extreme(uint64_t total, bool wide)
{
    // The narrow set has 13 choices; wide adds three that can exceed 32 bits, for 8-byte fields.
    // Callers that store into a 4-byte field cut the result down themselves.
    switch (Pick(wide ? 16 : 13)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 62;
    case 3: return 63;
    case 4: return total - 1;
    case 5: return total;
    case 6: return total + 1;
    case 7: return 0x7FFFFFFFu;
    case 8: return 0x80000000u;
    case 9: return 0xFFFFFFFEu;
    case 10: return 0xFFFFFFFFu;
    // The 64 extra values let the draw land up to 63 sectors past the end (0 to total + 63) and
    // keep the modulus above zero.
    case 11: return Pick(static_cast<uint32_t>(total) + 64);
    case 12: return m_rng();
    case 13: return ~0ull;
    case 14: return 1ull << 63;
    default: return (static_cast<uint64_t>(m_rng()) << 32) | m_rng();
    }
}

// ---- MBR ---------------------------------------------------------------------

void TableMutator::DamageMbr(MemoryDisk& disk, const std::vector<int64_t>& ebrs)
{
    std::vector<int64_t> tables{0};
    tables.insert(tables.end(), ebrs.begin(), ebrs.end());
    const uint32_t steps = 1 + Pick(3);
    for (uint32_t s = 0; s < steps; ++s) {
        // Sector 0 is in the list even when ebrs is empty, so Pick never gets zero here. The
        // sector is drawn for every step, including those that choose their own place and ignore
        // it.
        const int64_t lba = tables[Pick(static_cast<uint32_t>(tables.size()))];
        if (lba >= Total(disk))
            continue; // cut off by an earlier step
        // Repeated labels are weights: of 11 draws, three change an entry field, two flip bytes,
        // two set a link, and the other four steps have one each.
        switch (Pick(11)) {
        case 0:
        case 1: FlipTableBytes(disk, lba); break;
        case 2:
        case 3:
        case 4: SetEntryField(disk, lba, ebrs); break;
        case 5:
        case 6: SetLink(disk, ebrs); break;
        case 7:
            std::memset(disk.Sector(lba), 0, 512);
            Note("sector " + std::to_string(lba) + " zeroed");
            break;
        case 8: WriteLongChain(disk); break;
        case 9: Truncate(disk, false); break;
        default:
            // A volume formatted over the whole disk: its boot sector in
            // sector 0, the rest of the old tables left behind.
            if (Total(disk) > 63) {
                std::memcpy(disk.Sector(0), disk.Sector(63), 512);
                Note("sector 0 holds a volume's boot sector");
            }
            break;
        }
    }
}

void TableMutator::FlipTableBytes(MemoryDisk& disk, int64_t lba)
{
    const uint32_t count = 1 + Pick(8);
    for (uint32_t i = 0; i < count; ++i) {
        // Three draws in four hit the 66 bytes from 446 to 511, the entries and the signature; the
        // rest fall anywhere in the sector. The same byte may be drawn twice, so count is an upper
        // limit on the bytes changed.
        const size_t at = Pick(4) != 0 ? kTable + Pick(66) : Pick(512);
        disk.Sector(lba)[at] = static_cast<uint8_t>(m_rng());
    }
    Note(std::to_string(count) + " bytes of sector " + std::to_string(lba));
}

void TableMutator::SetEntryField(MemoryDisk& disk, int64_t lba, const std::vector<int64_t>& ebrs)
{
    const uint32_t index = Pick(4);
    uint8_t* e = Entry(disk, lba, index);
    const uint64_t total = static_cast<uint64_t>(Total(disk));
    std::string what = "sector " + std::to_string(lba) + " entry " + std::to_string(index);
    switch (Pick(6)) {
    case 0: {
        const uint64_t v = Extreme(total, false);
        le::Store32(e + 8, static_cast<uint32_t>(v));
        what += " start " + std::to_string(static_cast<uint32_t>(v));
        break;
    }
    case 1: {
        const uint64_t v = Extreme(total, false);
        le::Store32(e + 12, static_cast<uint32_t>(v));
        what += " size " + std::to_string(static_cast<uint32_t>(v));
        break;
    }
    case 2: // start + size wraps past 2^32
    {
        // The smallest start is 0xFFFFF000 and the smallest size 0x1000, which add up to exactly
        // 2^32. Every pair drawn here therefore wraps in 32-bit arithmetic.
        const uint32_t start = 0xFFFFFFFFu - Pick(4096);
        le::Store32(e + 8, start);
        le::Store32(e + 12, 0x1000u + Pick(0x10000));
        what += " wrapping from " + std::to_string(start);
        break;
    }
    case 3: // over another entry of some table
    {
        const int64_t other = Pick(2) ? 0 : (ebrs.empty() ? 0 : ebrs[Pick(static_cast<uint32_t>(ebrs.size()))]);
        if (other < Total(disk)) {
            const uint8_t* o = Entry(disk, other, Pick(4));
            // Start and size are copied as raw numbers while the type stays. Starts in an EBR are
            // relative, so the same numbers taken from another sector can describe a different
            // place on the disk.
            std::memcpy(e + 8, o + 8, 8);
            if (Pick(2))
                le::Store32(e + 12, le::Load32(e + 12) + Pick(4096));
        }
        what += " over an entry of sector " + std::to_string(other);
        break;
    }
    case 4:
        e[4] = kMbrTypes[Pick(sizeof(kMbrTypes))];
        what += " type " + std::to_string(e[4]);
        break;
    default:
        e[0] = Pick(2) ? 0x80 : static_cast<uint8_t>(m_rng());
        what += " status " + std::to_string(e[0]);
        break;
    }
    // The signature is put back in case an earlier step destroyed it, so that a reader which
    // checks it still goes on to the changed entry.
    disk.Sector(lba)[510] = 0x55;
    disk.Sector(lba)[511] = 0xAA;
    Note(what);
}

void TableMutator::SetLink(MemoryDisk& disk, const std::vector<int64_t>& ebrs)
{
    if (ebrs.empty())
        return;
    // Links count from the first EBR; the container is the MBR's entry.
    const int64_t base = ebrs.front();
    const int64_t from = ebrs[Pick(static_cast<uint32_t>(ebrs.size()))];
    if (from >= Total(disk))
        return;
    int64_t to;
    std::string what;
    // The distances assume the container of 2800 sectors that WriteLongChain also uses: base + 1
    // to base + 2799 lies inside it, and base + 2800 is the first sector after it.
    switch (Pick(7)) {
    case 0: to = from; what = "itself"; break;
    case 1: to = base; what = "the first EBR"; break;
    case 2: to = ebrs[Pick(static_cast<uint32_t>(ebrs.size()))]; what = "an EBR"; break;
    case 3: to = base + 2800 + Pick(2000); what = "past the container"; break;
    case 4:
        // The mask keeps the target within what the 32-bit start field can hold relative to base,
        // so the sector in the note is the one the link names.
        to = base + static_cast<int64_t>(Extreme(static_cast<uint64_t>(Total(disk)), false) & 0xFFFFFFFFu);
        what = "anywhere";
        break;
    case 5: to = from + 1 + Pick(8); what = "just after itself"; break;
    default: to = base + 1 + Pick(2799); what = "inside the container"; break;
    }
    uint8_t* e = Entry(disk, from, 1);
    e[4] = Pick(4) ? 0x05 : 0x0F;
    // The second entry of an EBR is its link, stored relative to the first EBR. With base 700, a
    // link to sector 1100 is stored as 400, whichever EBR it comes from.
    le::Store32(e + 8, static_cast<uint32_t>(to - base));
    le::Store32(e + 12, Pick(2) ? 400 : static_cast<uint32_t>(m_rng()));
    disk.Sector(from)[510] = 0x55;
    disk.Sector(from)[511] = 0xAA;
    // A link target that is no table yet becomes one now and then: a copy
    // of the MBR (which holds the container again) or of the linking EBR.
    if (to >= 0 && to < Total(disk) && to != from && Pick(3) == 0) {
        // The target was checked to be on the disk, since a link may point past the end. Excluding
        // to == from keeps the copy from having the same sector as source and destination.
        std::memcpy(disk.Sector(to), disk.Sector(Pick(2) ? 0 : from), 512);
        what += " (a copy of a table there)";
    }
    Note("EBR " + std::to_string(from) + " links to " + what + " at " + std::to_string(to));
}

void TableMutator::WriteLongChain(MemoryDisk& disk)
{
    // The MBR's container from 700 to 3500 (as in fuzz-mbr.img), rewritten
    // as a chain of EBRs each followed by a one-sector logical drive; the
    // last may link back into the chain.
    const int64_t base = 700;
    const int64_t size = 2800;
    if (base + size > Total(disk))
        return;
    // A step of at least 2 leaves room for the drive between two EBRs. At step 2 the count can
    // reach 1400: the last EBR is then at 700 + 1399 * 2 = 3498 and its drive at 3499, the last
    // sector of the container.
    const uint32_t step = 2 + Pick(3);
    const uint32_t count = 1 + Pick(static_cast<uint32_t>(size / step));
    const bool loop = Pick(2) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t lba = base + static_cast<int64_t>(i) * step;
        uint8_t* s = disk.Sector(lba);
        std::memset(s + kTable, 0, 64);
        uint8_t* data = s + kTable;
        data[4] = Pick(2) ? 0x07 : 0x06;
        // The drive's start counts from its own EBR, so 1 means the next sector. The link below
        // counts from the first EBR instead: with step 3, the EBR at 703 links to 706 by storing
        // 6.
        le::Store32(data + 8, 1);
        le::Store32(data + 12, 1);
        const bool last = i + 1 == count;
        if (!last || loop) {
            uint8_t* link = data + kEntry;
            link[4] = 0x05;
            // The last EBR gets a link only when looping, to any EBR of the chain including
            // itself. Otherwise its second entry keeps the zeros written above and the chain ends.
            le::Store32(link + 8, last ? step * Pick(count) : (i + 1) * step);
            le::Store32(link + 12, step);
        }
        s[510] = 0x55;
        s[511] = 0xAA;
    }
    Note("chain of " + std::to_string(count) + " EBRs " + std::to_string(step) + " apart" + (loop ? ", looping" : ""));
}

void TableMutator::Truncate(MemoryDisk& disk, bool small)
{
    std::string& bytes = disk.Bytes();
    size_t length;
    if (small) {
        // Several lengths sit on the borders that Touch uses: 34 sectors hold sector 0 and the
        // primary range 1 to 33, and 67 hold the 33 backup sectors as well.
        static const size_t sectors[] = {0, 1, 2, 3, 33, 34, 35, 66, 67, 68, 99, 100};
        length = sectors[Pick(sizeof(sectors) / sizeof(sectors[0]))] * 512;
    } else {
        // The disk must still have a whole sector, or Pick would divide by zero; both callers
        // check this before the step. The result is at least one sector shorter than the whole
        // sectors present.
        length = Pick(static_cast<uint32_t>(bytes.size() / 512)) * size_t(512);
    }
    // A part sector does not count in GetTotalSectors, which rounds down: 34 * 512 + 10 bytes are
    // still 34 sectors.
    if (Pick(4) == 0)
        length += 1 + Pick(511); // a part sector at the end
    if (length < bytes.size())
        bytes.resize(length);
    // A cut moves the last sector, where the backup header is looked for, so it counts as damage
    // beyond either copy.
    m_gpt.other = true;
    Note("cut to " + std::to_string(length) + " bytes");
}

// ---- GPT ---------------------------------------------------------------------

void TableMutator::Touch(MemoryDisk& disk, int64_t lba)
{
    // The primary range is tested first. On a disk shorter than 67 sectors the two ranges overlap,
    // and a shared sector counts as primary only.
    if (lba >= 1 && lba <= 33)
        m_gpt.primary = true;
    else if (lba >= Total(disk) - 33 && lba < Total(disk))
        m_gpt.backup = true;
    else
        m_gpt.other = true;
}

void TableMutator::DamageGpt(MemoryDisk& disk)
{
    const uint32_t steps = 1 + Pick(3);
    for (uint32_t s = 0; s < steps; ++s) {
        // The steps use sector 1 without checking for it, so two sectors are the minimum. No step
        // lengthens the disk, so the remaining steps can be dropped too.
        if (Total(disk) < 2)
            return;
        switch (Pick(11)) {
        case 0:
        case 1:
        case 2: SetHeaderField(disk); break;
        case 3: MoveEntryArray(disk); break;
        case 4:
        case 5:
        case 6: SetEntryFields(disk); break;
        case 7: FlipGptBytes(disk); break;
        case 8: ZeroGptSectors(disk); break;
        case 9: SetProtectiveEntry(disk); break;
        default: Truncate(disk, Pick(2) != 0); break;
        }
    }
}

void TableMutator::SetHeaderField(MemoryDisk& disk)
{
    static const struct {
        const char* name;
        uint32_t offset;
        uint32_t width;
    } fields[] = {{"revision", 8, 4},         {"header size", 12, 4},      {"reserved", 20, 4},
                  {"my LBA", 24, 8},          {"alternate LBA", 32, 8},    {"first usable", 40, 8},
                  {"last usable", 48, 8},     {"entry array LBA", 72, 8},  {"entry count", 80, 4},
                  {"entry size", 84, 4}};
    const auto& f = fields[Pick(sizeof(fields) / sizeof(fields[0]))];
    const int64_t total = Total(disk);
    const uint32_t which = Pick(3); // primary, backup, both
    // The value and the choice to fix are drawn before the loop, so when both copies are damaged
    // they get the same value and agree with each other.
    uint64_t v = Extreme(static_cast<uint64_t>(total), f.width == 8);
    if (f.width == 4 && Pick(2)) {
        static const uint32_t counts[] = {0, 1, 4, 6, 8, 92, 93, 124, 127, 128, 129, 132, 256, 512};
        v = counts[Pick(sizeof(counts) / sizeof(counts[0]))];
    }
    const bool fix = Pick(4) != 0;
    for (int64_t lba : {int64_t(1), total - 1}) {
        if ((which == 0 && lba != 1) || (which == 1 && lba == 1))
            continue;
        uint8_t* h = disk.Sector(lba);
        if (f.width == 8)
            le::Store64(h + f.offset, v);
        else
            le::Store32(h + f.offset, static_cast<uint32_t>(v));
        // Entry count and entry size decide how many bytes the array CRC covers, so only these two
        // fields call for a new one. A changed array LBA keeps the old array CRC here, unlike in
        // MoveEntryArray.
        if (fix)
            FixGptCrcs(disk, lba, f.offset == 80 || f.offset == 84);
        Touch(disk, lba);
    }
    Note(std::string(f.name) + " of " + (which == 0 ? "primary" : which == 1 ? "backup" : "both") + " = " +
         std::to_string(v) + (fix ? " (CRC made right)" : ""));
}

void TableMutator::MoveEntryArray(MemoryDisk& disk)
{
    // The array somewhere else, its CRC made right over what lies there:
    // the reader then takes whatever those sectors hold as entries.
    const int64_t total = Total(disk);
    const int64_t lba = Pick(2) ? 1 : total - 1;
    static const uint32_t counts[] = {4, 8, 64, 124, 128};
    uint64_t array;
    switch (Pick(5)) {
    case 0: array = 0; break;                                  // the MBR
    case 1: array = static_cast<uint64_t>(lba); break;         // the header itself
    case 2: array = static_cast<uint64_t>(total - 1); break;   // the last sector
    case 3: array = 100; break;                                // a FAT volume
    default: array = Pick(static_cast<uint32_t>(total)); break;
    }
    uint8_t* h = disk.Sector(lba);
    le::Store64(h + 72, array);
    const uint32_t count = counts[Pick(sizeof(counts) / sizeof(counts[0]))];
    le::Store32(h + 80, count);
    // The header must already hold the new place and count, since FixGptCrcs reads them from it.
    // If the array does not fit, its old CRC stays: with 128-byte entries in the last sector, 4
    // fit in its 512 bytes but 8 do not.
    FixGptCrcs(disk, lba, true);
    Touch(disk, lba);
    Note("entries of header " + std::to_string(lba) + " moved to " + std::to_string(array) + ", " +
         std::to_string(count) + " of them");
}

void TableMutator::SetEntryFields(MemoryDisk& disk)
{
    const int64_t total = Total(disk);
    const uint32_t which = Pick(3);
    // Mostly the used entries (the first seven), now and then any.
    const uint32_t index = Pick(4) ? Pick(7) : Pick(128);
    const uint32_t field = Pick(5);
    const uint64_t v = Extreme(static_cast<uint64_t>(total), true);
    const uint32_t donor = Pick(7);
    const uint32_t type = Pick(7);
    const bool fix = Pick(4) != 0;
    std::string what;
    for (int64_t lba : {int64_t(1), total - 1}) {
        if ((which == 0 && lba != 1) || (which == 1 && lba == 1))
            continue;
        // The array is found through the header because an earlier step may have moved it. Index
        // can reach 127, so 32 sectors must follow the start for entry writes to stay inside the
        // buffer.
        const uint64_t array = le::Load64(disk.Sector(lba) + 72);
        if (array >= static_cast<uint64_t>(total) || static_cast<uint64_t>(total) - array < 32)
            continue;
        uint8_t* arr = disk.Sector(static_cast<int64_t>(array));
        // The stride is fixed at 128 bytes, even if an earlier step changed the entry size in the
        // header.
        uint8_t* e = arr + 128 * index;
        switch (field) {
        case 0: le::Store64(e + 32, v); what = "first LBA " + std::to_string(v); break;
        case 1: le::Store64(e + 40, v); what = "last LBA " + std::to_string(v); break;
        case 2: // first after last
        {
            const uint64_t first = le::Load64(e + 32);
            // Adding 1 puts the first LBA after the last even for a partition of one sector: 100
            // to 100 becomes 101 to 100.
            le::Store64(e + 32, le::Load64(e + 40) + 1);
            le::Store64(e + 40, first);
            what = "first and last swapped";
            break;
        }
        case 3: // over another entry
            std::memcpy(e + 32, arr + 128 * donor + 32, 16);
            // Copying an entry's range over itself would change nothing, so its last LBA is moved
            // on by 50 instead.
            if (index == donor)
                le::Store64(e + 40, le::Load64(e + 40) + 50);
            what = "over entry " + std::to_string(donor);
            break;
        default:
            if (type < 6)
                std::memcpy(e, kTypeGuids[type], 16);
            else
                for (int i = 0; i < 16; ++i)
                    e[i] = static_cast<uint8_t>(m_rng());
            what = "type " + std::to_string(type);
            break;
        }
        if (fix)
            FixGptCrcs(disk, lba, true);
        Touch(disk, lba);
        // Four entries share a sector, so entry 5 lies in the second sector of the array. The
        // place comes from the header, so an array moved into the other copy's range marks that
        // copy as damaged.
        Touch(disk, static_cast<int64_t>(array) + index / 4);
        if (field == 3)
            Touch(disk, static_cast<int64_t>(array) + donor / 4);
    }
    Note("entry " + std::to_string(index) + " of " + (which == 0 ? "primary" : which == 1 ? "backup" : "both") +
         ": " + what + (fix ? " (CRCs made right)" : ""));
}

void TableMutator::FlipGptBytes(MemoryDisk& disk)
{
    const int64_t total = Total(disk);
    const int64_t lba = Pick(2) ? 1 : total - 1;
    const bool header = Pick(2) != 0;
    const uint32_t count = 1 + Pick(6);
    uint8_t* h = disk.Sector(lba);
    // The array position is read before any byte is changed, because a random byte in the header
    // may fall on the LBA at offset 72. If the array does not fit on the disk, the header is
    // damaged instead.
    const uint64_t array = le::Load64(h + 72);
    const bool arrayOnDisk = array < static_cast<uint64_t>(total) && static_cast<uint64_t>(total) - array >= 32;
    for (uint32_t i = 0; i < count; ++i) {
        if (header || !arrayOnDisk) {
            h[Pick(92)] = static_cast<uint8_t>(m_rng());
        } else {
            // The draw covers the first seven entries, 896 bytes over two sectors; offset 600, for
            // example, marks the second sector of the array.
            const uint32_t at = Pick(7 * 128);
            disk.Sector(static_cast<int64_t>(array))[at] = static_cast<uint8_t>(m_rng());
            Touch(disk, static_cast<int64_t>(array) + at / 512);
        }
    }
    const bool fix = Pick(2) != 0;
    if (fix)
        FixGptCrcs(disk, lba, !header);
    Touch(disk, lba);
    Note(std::to_string(count) + " bytes of " + (header ? "header " : "entries of header ") + std::to_string(lba) +
         (fix ? " (CRCs made right)" : ""));
}

void TableMutator::ZeroGptSectors(MemoryDisk& disk)
{
    const int64_t total = Total(disk);
    int64_t lba;
    switch (Pick(5)) {
    case 0: lba = 0; break;
    case 1: lba = 1; break;
    case 2: lba = total - 1; break;
    case 3: lba = 2 + Pick(32); break;
    default: lba = total - 33 + Pick(32); break;
    }
    // On a short disk the drawn sector may not exist: with 20 sectors the last case ranges from
    // -13 to 18. Nothing is changed or noted then.
    if (lba < 0 || lba >= total)
        return;
    std::memset(disk.Sector(lba), 0, 512);
    Touch(disk, lba);
    Note("sector " + std::to_string(lba) + " zeroed");
}

void TableMutator::SetProtectiveEntry(MemoryDisk& disk)
{
    uint8_t* e = Entry(disk, 0, 0);
    if (Pick(4) == 0) {
        e[4] = kMbrTypes[Pick(sizeof(kMbrTypes))];
        Note("protective entry type " + std::to_string(e[4]));
    } else {
        const uint32_t v = static_cast<uint32_t>(Extreme(static_cast<uint64_t>(Total(disk)), false));
        // This start is at byte 446 + 8 = 454 of sector 0, the value CheckTables compares with the
        // position of the GPT header in use. Changing it can therefore send the reader to another
        // sector for the header.
        le::Store32(e + 8, v);
        Note("protective entry start " + std::to_string(v));
    }
    Touch(disk, 0);
}

} // namespace pttest
