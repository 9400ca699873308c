/*
 * Produces the fixed tables of a new volume: attribute definitions, security descriptors and the
 * $SDS stream. Descriptor serializes access entries and SIDs into one block that refers to its
 * parts by offset. SystemDescriptor and RootDescriptor return such blocks directly, while BuildSds
 * wraps five of them in headers with hash, id and position. The ids given out there are the ones
 * that file records refer to.
 */
#include "kernel/fs/ntfs/format/NtfsFormatTables.h"

#include "kernel/base/LittleEndian.h"

#include <cstring>

namespace ntfsformat {

namespace {

// Holds at most two sub-authorities; subCount tells how many are valid.
struct sSid {
    uint8_t authority;
    uint32_t sub[2];
    uint8_t subCount;
};
const sSid kSystem = {5, {18, 0}, 1};
const sSid kAdministrators = {5, {32, 544}, 2};
const sSid kUsers = {5, {32, 545}, 2};
const sSid kEveryone = {1, {0, 0}, 1};
const sSid kCreatorOwner = {3, {0, 0}, 1};

// Administrators, with two sub-authorities, need 8 + 8 = 16 bytes, the length the quota tables
// copy.
uint32_t SidBytes(const sSid& sid) { return 8 + 4u * sid.subCount; }

// Writes SidBytes(sid) bytes, for which the caller provides room. The authority is a 48-bit
// big-endian number, so a small value belongs in its last byte.
void PutSid(uint8_t* p, const sSid& sid)
{
    p[0] = 1;
    p[1] = sid.subCount;
    std::memset(p + 2, 0, 6);
    p[7] = sid.authority;
    for (uint8_t i = 0; i < sid.subCount; ++i)
        le::Store32(p + 8 + 4 * i, sid.sub[i]);
}

struct sAce {
    uint8_t flags;
    uint32_t mask;
    const sSid* sid;
};

// A self-relative descriptor: header, DACL (aclBytes, 0 = as long as its
// entries), owner, group.
std::vector<uint8_t> Descriptor(const sAce* aces, uint32_t count, const sSid& owner, const sSid& group,
                                uint32_t aclBytes = 0)
{
    uint32_t used = 8;
    for (uint32_t i = 0; i < count; ++i)
        used += 8 + SidBytes(*aces[i].sid);
    // A nonzero aclBytes must not be below used, as the entries are written without a check. The
    // root's seven entries use 164 bytes, and the rest of its 4096 stays zero.
    const uint32_t acl = aclBytes != 0 ? aclBytes : used;
    std::vector<uint8_t> d(20 + acl + SidBytes(owner) + SidBytes(group), 0);
    d[0] = 1;
    // Self-relative (0x8000) with a DACL present (0x0004). The SACL offset at 12 stays zero
    // because there is none.
    le::Store16(&d[2], 0x8004);
    le::Store32(&d[4], 20 + acl);
    le::Store32(&d[8], 20 + acl + SidBytes(owner));
    le::Store32(&d[16], 20);
    uint8_t* a = &d[20];
    a[0] = 2;
    le::Store16(a + 2, static_cast<uint16_t>(acl));
    le::Store16(a + 4, static_cast<uint16_t>(count));
    uint32_t at = 8;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = 8 + SidBytes(*aces[i].sid);
        // Type 0 is an access-allowed entry.
        a[at] = 0;
        a[at + 1] = aces[i].flags;
        le::Store16(a + at + 2, static_cast<uint16_t>(size));
        le::Store32(a + at + 4, aces[i].mask);
        PutSid(a + at + 8, *aces[i].sid);
        at += size;
    }
    PutSid(&d[20 + acl], owner);
    PutSid(&d[20 + acl + SidBytes(owner)], group);
    return d;
}

} // namespace

void BuildAttrDef(std::vector<uint8_t>& out)
{
    struct sDef {
        const char* name;
        uint32_t type, flags;
        uint64_t minimum, maximum;
    };
    // Rows are in ascending type order, and 15 rows of 160 bytes fill 2400 bytes; kAttrDefBytes
    // must be at least that.
    static const sDef kDefs[] = {
        {"$STANDARD_INFORMATION", 0x10, 0x40, 48, 72},
        {"$ATTRIBUTE_LIST", 0x20, 0x80, 0, ~0ull},
        {"$FILE_NAME", 0x30, 0x42, 68, 578},
        {"$OBJECT_ID", 0x40, 0x40, 0, 256},
        {"$SECURITY_DESCRIPTOR", 0x50, 0x80, 0, ~0ull},
        {"$VOLUME_NAME", 0x60, 0x40, 2, 256},
        {"$VOLUME_INFORMATION", 0x70, 0x40, 12, 12},
        {"$DATA", 0x80, 0, 0, ~0ull},
        {"$INDEX_ROOT", 0x90, 0x40, 0, ~0ull},
        {"$INDEX_ALLOCATION", 0xA0, 0x80, 0, ~0ull},
        {"$BITMAP", 0xB0, 0x80, 0, ~0ull},
        {"$REPARSE_POINT", 0xC0, 0x80, 0, 16384},
        {"$EA_INFORMATION", 0xD0, 0x40, 8, 8},
        {"$EA", 0xE0, 0, 0, 65536},
        {"$LOGGED_UTILITY_STREAM", 0x100, 0x80, 0, 65536},
    };
    out.assign(kAttrDefBytes, 0);
    uint32_t at = 0;
    for (const sDef& d : kDefs) {
        uint8_t* e = &out[at];
        for (uint32_t i = 0; d.name[i] != 0; ++i)
            le::Store16(e + 2 * i, static_cast<uint16_t>(d.name[i]));
        le::Store32(e + 128, d.type);
        le::Store32(e + 140, d.flags);
        le::Store64(e + 144, d.minimum);
        le::Store64(e + 152, d.maximum);
        at += 160;
    }
}

// Grants both accounts the same mask. The quota builders pass 0 because they only read the owner
// SID from the result.
std::vector<uint8_t> SystemDescriptor(uint32_t mask)
{
    const sAce aces[] = {{0, mask, &kSystem}, {0, mask, &kAdministrators}};
    return Descriptor(aces, 2, kAdministrators, kAdministrators);
}

std::vector<uint8_t> RootDescriptor()
{
    // Flag values 1 and 2 pass an entry on to files and folders; 8 makes it inherit-only, so the
    // creator-owner entry does not apply to the root itself.
    const sAce aces[] = {{3, 0x1F01FF, &kAdministrators}, {3, 0x1F01FF, &kSystem}, {0x0B, 0x10000000, &kCreatorOwner},
                         {3, 0x1200A9, &kUsers},          {2, 0x4, &kUsers},     {0x0A, 0x2, &kUsers},
                         {0, 0x1200A9, &kEveryone}};
    return Descriptor(aces, 7, kAdministrators, kSystem, 4096);
}

// Rotates the sum left by 3 bits before adding each 32-bit word: words 1 and 2 give 1, then 8 + 2
// = 10. Trailing bytes short of a word are ignored.
uint32_t SecurityHash(const uint8_t* d, uint32_t bytes)
{
    uint32_t hash = 0;
    for (uint32_t i = 0; i + 4 <= bytes; i += 4)
        hash = ((hash << 3) | (hash >> 29)) + le::Load32(d + i);
    return hash;
}

void BuildSds(std::vector<uint8_t>& out)
{
    const sAce a256[] = {{0, 0x120089, &kSystem}, {0, 0x120089, &kAdministrators}};
    const sAce a257[] = {{0, 0x12019F, &kSystem}, {0, 0x12019F, &kAdministrators}};
    const sAce a258[] = {{3, 0x1F01FF, &kSystem}};
    const sAce a259[] = {{0, 0x1F01FF, &kSystem}};
    const sAce a260[] = {{0, 0x1F01FF, &kAdministrators}, {0, 0x1F01FF, &kSystem}};
    const std::vector<uint8_t> descriptors[] = {
        Descriptor(a256, 2, kAdministrators, kAdministrators), Descriptor(a257, 2, kAdministrators, kAdministrators),
        Descriptor(a258, 1, kAdministrators, kSystem), Descriptor(a259, 1, kAdministrators, kSystem),
        Descriptor(a260, 2, kAdministrators, kSystem)};
    out.assign(kSdsBytes, 0);
    // Ids follow the order of the descriptors, so inserting one in front would shift the ids that
    // file records already use.
    uint32_t at = 0, id = 256;
    for (const std::vector<uint8_t>& d : descriptors) {
        const uint32_t length = 20 + static_cast<uint32_t>(d.size());
        le::Store32(&out[at], SecurityHash(d.data(), static_cast<uint32_t>(d.size())));
        le::Store32(&out[at + 4], id++);
        // Each entry stores its own offset; the mirror copy keeps the value of the first copy.
        le::Store64(&out[at + 8], at);
        le::Store32(&out[at + 16], length);
        std::memcpy(&out[at + 20], d.data(), d.size());
        // Entries start at multiples of 16, here 0, 128, 256, 352 and 448, and the gaps stay zero.
        // The $Secure index code steps by the same rule.
        at = (at + length + 15) & ~15u;
    }
    // The mirror block holds the same entries.
    std::memcpy(&out[262144], &out[0], kSdsUsedBytes);
}

} // namespace ntfsformat
