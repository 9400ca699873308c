#include "kernel/fs/ntfs/format/NtfsFormatTables.h"

#include "kernel/base/LittleEndian.h"

#include <cstring>

namespace ntfsformat {

namespace {

struct sRange {
    uint16_t first, end, offset;
};
const sRange kSubtract[] = {
    {0x61, 0x7B, 32},    {0xE0, 0xF7, 32},    {0xF8, 0xFF, 32},    {0x256, 0x258, 205}, {0x28A, 0x28C, 217},
    {0x3AC, 0x3AD, 38},  {0x3AD, 0x3B0, 37},  {0x3B1, 0x3C2, 32},  {0x3C2, 0x3C3, 31},  {0x3C3, 0x3CC, 32},
    {0x3CC, 0x3CD, 64},  {0x3CD, 0x3CF, 63},  {0x430, 0x450, 32},  {0x451, 0x45D, 80},  {0x45E, 0x460, 80},
    {0x561, 0x587, 48},  {0x2170, 0x2180, 16}, {0x24D0, 0x24EA, 26}, {0xFF41, 0xFF5B, 32},
};
const sRange kAdd[] = {
    {0x1F00, 0x1F08, 8},  {0x1F10, 0x1F16, 8},  {0x1F20, 0x1F28, 8},  {0x1F30, 0x1F38, 8},   {0x1F40, 0x1F46, 8},
    {0x1F51, 0x1F52, 8},  {0x1F53, 0x1F54, 8},  {0x1F55, 0x1F56, 8},  {0x1F57, 0x1F58, 8},   {0x1F60, 0x1F68, 8},
    {0x1F70, 0x1F72, 74}, {0x1F72, 0x1F76, 86}, {0x1F76, 0x1F78, 100}, {0x1F78, 0x1F7A, 128}, {0x1F7A, 0x1F7C, 112},
    {0x1F7C, 0x1F7E, 126}, {0x1FB0, 0x1FB2, 8}, {0x1FD0, 0x1FD2, 8},  {0x1FE0, 0x1FE2, 8},   {0x1FE5, 0x1FE6, 7},
};
const uint16_t kSingle[][2] = {
    {0xFF, 0x178},  {0x183, 0x182}, {0x185, 0x184}, {0x188, 0x187}, {0x18C, 0x18B}, {0x192, 0x191},
    {0x199, 0x198}, {0x1A8, 0x1A7}, {0x1AD, 0x1AC}, {0x1B0, 0x1AF}, {0x1B9, 0x1B8}, {0x1BD, 0x1BC},
    {0x1C6, 0x1C4}, {0x1C9, 0x1C7}, {0x1CC, 0x1CA}, {0x1DD, 0x18E}, {0x1F3, 0x1F1}, {0x253, 0x181},
    {0x254, 0x186}, {0x259, 0x18F}, {0x25B, 0x190}, {0x260, 0x193}, {0x263, 0x194}, {0x268, 0x197},
    {0x269, 0x196}, {0x26F, 0x19C}, {0x272, 0x19D}, {0x275, 0x19F}, {0x283, 0x1A9}, {0x288, 0x1AE},
    {0x292, 0x1B7},
};
const uint16_t kAlternate[][2] = {
    {0x100, 0x12F}, {0x132, 0x137}, {0x139, 0x149}, {0x14A, 0x178}, {0x179, 0x17E}, {0x1A0, 0x1A6},
    {0x1B3, 0x1B7}, {0x1CD, 0x1DD}, {0x1DE, 0x1EF}, {0x1F4, 0x1F5}, {0x1FA, 0x200}, {0x200, 0x218},
    {0x3E2, 0x3EF}, {0x460, 0x481}, {0x490, 0x4BF}, {0x4C1, 0x4C4}, {0x4C7, 0x4C8}, {0x4CB, 0x4CC},
    {0x4D0, 0x4EB}, {0x4EE, 0x4F5}, {0x4F8, 0x4F9}, {0x1E00, 0x1E95}, {0x1EA0, 0x1EF9},
};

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

uint32_t SidBytes(const sSid& sid) { return 8 + 4u * sid.subCount; }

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
    const uint32_t acl = aclBytes != 0 ? aclBytes : used;
    std::vector<uint8_t> d(20 + acl + SidBytes(owner) + SidBytes(group), 0);
    d[0] = 1;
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

void BuildUpCase(std::vector<uint8_t>& out)
{
    std::vector<uint16_t> table(kUpCaseEntries);
    for (uint32_t i = 0; i < kUpCaseEntries; ++i) {
        uint32_t v = i;
        for (const sRange& r : kSubtract) {
            if (r.first > i)
                break;
            if (i < r.end) {
                v -= r.offset;
                break;
            }
        }
        for (const sRange& r : kAdd) {
            if (r.first > i)
                break;
            if (i < r.end)
                v += r.offset;
        }
        for (const auto& s : kSingle) {
            if (s[0] > i)
                break;
            if (s[0] == i)
                v = s[1];
        }
        table[i] = static_cast<uint16_t>(v);
    }
    for (const auto& r : kAlternate)
        for (uint32_t c = r[0]; c < r[1]; c += 2)
            table[c + 1] = static_cast<uint16_t>(table[c + 1] - 1);
    out.assign(kUpCaseEntries * 2, 0);
    for (uint32_t i = 0; i < kUpCaseEntries; ++i)
        le::Store16(&out[2 * i], table[i]);
}

void BuildAttrDef(std::vector<uint8_t>& out)
{
    struct sDef {
        const char* name;
        uint32_t type, flags;
        uint64_t minimum, maximum;
    };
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

std::vector<uint8_t> SystemDescriptor(uint32_t mask)
{
    const sAce aces[] = {{0, mask, &kSystem}, {0, mask, &kAdministrators}};
    return Descriptor(aces, 2, kAdministrators, kAdministrators);
}

std::vector<uint8_t> RootDescriptor()
{
    const sAce aces[] = {{3, 0x1F01FF, &kAdministrators}, {3, 0x1F01FF, &kSystem}, {0x0B, 0x10000000, &kCreatorOwner},
                         {3, 0x1200A9, &kUsers},          {2, 0x4, &kUsers},     {0x0A, 0x2, &kUsers},
                         {0, 0x1200A9, &kEveryone}};
    return Descriptor(aces, 7, kAdministrators, kSystem, 4096);
}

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
    uint32_t at = 0, id = 256;
    for (const std::vector<uint8_t>& d : descriptors) {
        const uint32_t length = 20 + static_cast<uint32_t>(d.size());
        le::Store32(&out[at], SecurityHash(d.data(), static_cast<uint32_t>(d.size())));
        le::Store32(&out[at + 4], id++);
        le::Store64(&out[at + 8], at);
        le::Store32(&out[at + 16], length);
        std::memcpy(&out[at + 20], d.data(), d.size());
        at = (at + length + 15) & ~15u;
    }
    // The mirror block holds the same entries.
    std::memcpy(&out[262144], &out[0], kSdsUsedBytes);
}

} // namespace ntfsformat
