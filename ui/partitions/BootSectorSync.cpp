/*
 * Translates a boot sector into a column of text rows and back, and judges each row. LayoutOf
 * takes the file system and the sector total from a template sector; the other functions choose
 * their offsets by that layout, not by the sector they are given. ReadColumn formats bytes as
 * text, WriteColumn parses text over existing bytes, and CheckSector judges bytes. ValidateResult
 * runs the last two in that order on a scratch copy of the template, so neither the template nor
 * any shared state is changed.
 */
#include "ui/partitions/BootSectorSync.h"

#include "app/BootSectorCheck.h"
#include "kernel/api/BootSectorFacts.h"
#include "kernel/base/LittleEndian.h"
#include "ui/commands/CommandText.h"

#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>

namespace bootsync {

namespace {

using commandtext::Decimal;

// A decimal number as typed (an optional minus, digits, blanks around).
std::optional<int64_t> ParseDecimal(const std::u16string& text)
{
    size_t at = 0, end = text.size();
    while (at < end && text[at] == u' ')
        ++at;
    while (end > at && text[end - 1] == u' ')
        --end;
    bool negative = false;
    if (at < end && text[at] == u'-') {
        negative = true;
        ++at;
    }
    if (at == end)
        return std::nullopt;
    uint64_t value = 0;
    // The magnitude is collected unsigned, and a negative number may reach 2^63, one more than a
    // positive one.
    const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (; at < end; ++at) {
        const char16_t c = text[at];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - u'0');
        // Tests for overflow before multiplying. For a positive number, 922337203685477580 may
        // still take a 7, which gives the largest int64_t, but not an 8.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // Negating in unsigned arithmetic lets the magnitude 2^63 become the least int64_t without
    // signed overflow.
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// Parsing goes through int64_t, so nothing above its maximum is accepted whatever the limit. The
// text "-0" passes as 0.
std::optional<uint64_t> ParseUnsigned(const std::u16string& text, uint64_t largest)
{
    const auto v = ParseDecimal(text);
    if (!v || *v < 0 || static_cast<uint64_t>(*v) > largest)
        return std::nullopt;
    return static_cast<uint64_t>(*v);
}

// Each byte becomes the character of the same code, zeros included, so PutText8 restores exactly
// the same eight bytes.
std::u16string Text8(const uint8_t* at)
{
    std::u16string out;
    for (int i = 0; i < 8; ++i)
        out += static_cast<char16_t>(at[i]);
    return out;
}

// Eight single-byte characters, padded with blanks; false for a longer text
// or a character past one byte.
bool PutText8(const std::u16string& text, uint8_t* at)
{
    if (text.size() > 8)
        return false;
    // All characters are checked before the first write, so a refused text leaves the sector bytes
    // untouched.
    for (char16_t c : text)
        if (c > 0xFF)
            return false;
    for (size_t i = 0; i < 8; ++i)
        at[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    return true;
}

bool IsOneOf(int64_t v, std::initializer_list<int64_t> values)
{
    for (int64_t x : values)
        if (v == x)
            return true;
    return false;
}

// An NTFS record or index size byte in bytes: a negative byte is a power
// of two, else a count of clusters. 0 for an exponent past any real size.
int64_t DecodeSize(uint8_t byte, const uint8_t* sector)
{
    const int8_t v = static_cast<int8_t>(byte);
    // 0xF6 is -10 and gives 1024 bytes. A byte of 0 gives 0 through the multiplication below,
    // which the size checks refuse.
    if (v < 0)
        return -v > 30 ? 0 : int64_t{1} << -v;
    return int64_t{v} * sector[13] * le::Load16(sector + 11);
}

// The byte for a size in bytes, by the sector's cluster size; none when
// the size is no power of two or has no byte.
std::optional<uint8_t> EncodeSize(uint64_t bytes, const uint8_t* sector)
{
    // A power of two has a single bit set, so clearing its lowest bit leaves 0.
    if (bytes == 0 || (bytes & (bytes - 1)) != 0)
        return std::nullopt;
    const uint64_t cluster = uint64_t{sector[13]} * le::Load16(sector + 11);
    // Sizes from one cluster up are stored as a cluster count, smaller ones as a negative
    // exponent. With clusters of 4096 bytes, 4096 becomes 1, while 1024 becomes -10, the byte
    // 0xF6. A cluster size of 0 also takes the exponent path, which avoids a division by zero.
    if (cluster != 0 && bytes >= cluster) {
        // A count above 127 would read back as a negative byte, that is, as an exponent.
        if (bytes % cluster != 0 || bytes / cluster > 127)
            return std::nullopt;
        return static_cast<uint8_t>(bytes / cluster);
    }
    int exponent = 0;
    while ((uint64_t{1} << exponent) < bytes)
        ++exponent;
    // The same limit as in DecodeSize, so a larger exponent that would read back as 0 is never
    // written.
    if (exponent > 30)
        return std::nullopt;
    return static_cast<uint8_t>(-exponent);
}

// The 16-bit total wins whenever it is not 0. WriteColumn relies on this order when it chooses
// between the two fields.
int64_t FatTotal(const uint8_t* s)
{
    const uint16_t small = le::Load16(s + 19);
    return small != 0 ? small : static_cast<int64_t>(le::Load32(s + 32));
}

} // namespace

// Writes four digits, highest first, so a valid signature shows as AA55 although the disk holds 55
// AA.
std::u16string SignatureText(uint16_t v)
{
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string out;
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kDigits[(v >> shift) & 0xF];
    return out;
}

// Accepts one to four hex digits in either case; "55" gives 0x0055. The length limit is what keeps
// the sum within 16 bits.
std::optional<uint16_t> SignatureValue(const std::u16string& text)
{
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    uint16_t v = 0;
    for (char16_t c : text) {
        int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                  : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
        if (d < 0)
            return std::nullopt;
        v = static_cast<uint16_t>(v * 16 + d);
    }
    return v;
}

// Without a template, the layout keeps its defaults apart from the device's sector size. The total
// stored here later serves CheckSector as the upper bound for the sector's own total.
sLayout LayoutOf(const uint8_t* templ, uint32_t deviceSectorBytes)
{
    sLayout layout;
    layout.deviceSectorBytes = deviceSectorBytes;
    if (!templ)
        return layout;
    const sBootSectorFacts facts = ReadBootSectorFacts(templ, kSectorBytes);
    layout.fileSystem = facts.fileSystem;
    layout.templateTotal = facts.totalSectors;
    return layout;
}

const char16_t* RowLabel(Row row, const sLayout& layout)
{
    const bool ntfs = layout.IsNtfs();
    switch (row) {
    case kHeader: return u"Header Signature:";
    case kBytesPerSector: return u"Bytes per Sector:";
    case kSectorsPerCluster: return u"Sectors per Cluster:";
    case kTotalSectors: return u"Total Sectors:";
    case kHiddenSectors: return u"Hidden Sectors:";
    // The next four rows change meaning with the file system, and everything that is not NTFS gets
    // the FAT labels. ReadColumn, CheckSector and WriteColumn make the same split, so a change to
    // one of these rows concerns all four functions.
    case kRow5: return ntfs ? u"Cluster $MFT:" : u"Reserved Sectors:";
    case kRow6: return ntfs ? u"Cluster $MFT Mirror:" : u"Number of FAT:";
    case kRow7: return ntfs ? u"MFT Record Size:" : u"Sectors per FAT:";
    case kRow8: return ntfs ? u"Index Block Size:" : u"File System:";
    case kSignature: return u"Signature:";
    default: return u"";
    }
}

// Offsets follow the layout even if the sector itself holds something else, so columns read with
// one layout can be compared row by row.
Column ReadColumn(const uint8_t* s, const sLayout& layout)
{
    Column c;
    c[kHeader] = Text8(s + 3);
    c[kBytesPerSector] = Decimal(le::Load16(s + 11));
    c[kSectorsPerCluster] = Decimal(s[13]);
    c[kHiddenSectors] = Decimal(static_cast<int32_t>(le::Load32(s + 28)));
    if (layout.IsNtfs()) {
        c[kTotalSectors] = Decimal(static_cast<int64_t>(le::Load64(s + 40)));
        c[kRow5] = Decimal(static_cast<int64_t>(le::Load64(s + 48)));
        c[kRow6] = Decimal(static_cast<int64_t>(le::Load64(s + 56)));
        c[kRow7] = Decimal(DecodeSize(s[64], s));
        c[kRow8] = Decimal(DecodeSize(s[68], s));
    } else {
        c[kTotalSectors] = Decimal(FatTotal(s));
        c[kRow5] = Decimal(le::Load16(s + 14));
        c[kRow6] = Decimal(s[16]);
        c[kRow7] = Decimal(layout.IsFat32() ? static_cast<int64_t>(le::Load32(s + 36)) : le::Load16(s + 22));
        c[kRow8] = Text8(s + (layout.IsFat32() ? 82 : 54));
    }
    c[kSignature] = SignatureText(le::Load16(s + 510));
    return c;
}

Marks CheckSector(const uint8_t* s, const sLayout& layout)
{
    // Marks start as false, so a row that is given no rule below counts as implausible.
    Marks m{};
    const int64_t bytesPerSector = le::Load16(s + 11);
    const int64_t perCluster = s[13];
    m[kBytesPerSector] = IsPlausibleBytesPerSector(bytesPerSector, layout.deviceSectorBytes);
    m[kSectorsPerCluster] = IsOneOf(perCluster, {1, 2, 4, 8, 16, 32, 64, 128});
    m[kHiddenSectors] = true;
    m[kSignature] = le::Load16(s + 510) == 0xAA55;
    if (layout.IsNtfs()) {
        m[kHeader] = std::memcmp(s + 3, "NTFS    ", 8) == 0;
        const int64_t total = static_cast<int64_t>(le::Load64(s + 40));
        m[kTotalSectors] = total >= 2049 && total <= layout.templateTotal;
        // The zero test comes first because it guards the division. 80000 sectors at 8 per cluster
        // allow clusters 1 to 9999.
        const auto cluster = [&](int64_t v) { return perCluster != 0 && v > 0 && v <= total / perCluster - 1; };
        m[kRow5] = cluster(static_cast<int64_t>(le::Load64(s + 48)));
        m[kRow6] = cluster(static_cast<int64_t>(le::Load64(s + 56)));
        // A positive size byte is multiplied by the cluster size, so a wrong sector or cluster
        // value can make these two rows fail as well.
        m[kRow7] = IsOneOf(DecodeSize(s[64], s), {1024, 2048, 4096});
        m[kRow8] = IsOneOf(DecodeSize(s[68], s), {2048, 4096, 8192, 16384, 32768, 65536});
        return m;
    }
    // The OEM name is whoever formatted the volume (mkfs.fat, "MSWIN4.1",
    // this program's own); no driver reads it.
    m[kHeader] = true;
    const int64_t total = FatTotal(s);
    m[kTotalSectors] = total > 0 && total <= layout.templateTotal;
    // Reserved sectors are judged against the sector's own total, while the FAT size below is
    // judged against the template's.
    m[kRow5] = IsPlausibleReservedSectors(le::Load16(s + 14), total);
    m[kRow6] = s[16] == 1 || s[16] == 2;
    if (layout.IsFat32())
        m[kRow7] = perCluster != 0 && le::Load16(s + 22) == 0 &&
                   IsPlausibleFatSize(8, le::Load32(s + 36), layout.templateTotal, perCluster);
    else
        m[kRow7] = IsPlausibleFatSize(layout.FatCode(), le::Load16(s + 22), layout.templateTotal, perCluster);
    // The field has no terminating zero, so the length of 8 is given explicitly. "FAT" may stand
    // anywhere in it, in capitals.
    const std::string type(reinterpret_cast<const char*>(s + (layout.IsFat32() ? 82 : 54)), 8);
    m[kRow8] = type.find("FAT") != std::string::npos;
    return m;
}

// Writes over a sector that already has contents: bytes without a row, and rows whose text does
// not fit, keep what was there. The result tells only whether each text fits its field, not
// whether the value makes sense.
Marks WriteColumn(const Column& c, uint8_t* s, const sLayout& layout)
{
    Marks fits{};
    fits[kHeader] = PutText8(c[kHeader], s + 3);
    const auto put = [&](Row row, uint64_t largest, auto&& store) {
        const auto v = ParseUnsigned(c[row], largest);
        if (v)
            store(*v);
        fits[row] = v.has_value();
    };
    put(kBytesPerSector, 0xFFFF, [&](uint64_t v) { le::Store16(s + 11, static_cast<uint16_t>(v)); });
    put(kSectorsPerCluster, 0xFF, [&](uint64_t v) { s[13] = static_cast<uint8_t>(v); });
    put(kHiddenSectors, 0xFFFFFFFF, [&](uint64_t v) { le::Store32(s + 28, static_cast<uint32_t>(v)); });
    if (layout.IsNtfs()) {
        const uint64_t top = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        // The limit is the signed maximum because ReadColumn and CheckSector read these fields as
        // signed.
        put(kTotalSectors, top, [&](uint64_t v) { le::Store64(s + 40, v); });
        put(kRow5, top, [&](uint64_t v) { le::Store64(s + 48, v); });
        put(kRow6, top, [&](uint64_t v) { le::Store64(s + 56, v); });
        // The sizes use the cluster size just written.
        for (const auto& [row, at] : {std::pair<Row, size_t>{kRow7, 64}, std::pair<Row, size_t>{kRow8, 68}}) {
            const auto bytes = ParseUnsigned(c[row], 0xFFFFFFFF);
            const auto byte = bytes ? EncodeSize(*bytes, s) : std::nullopt;
            if (byte)
                s[at] = *byte;
            fits[row] = byte.has_value();
        }
    } else {
        // A total past 16 bits goes to the 32-bit field, the 16-bit one
        // then 0; a smaller one stays where the sector keeps it.
        put(kTotalSectors, 0xFFFFFFFF, [&](uint64_t v) {
            // 70000 goes to offset 32 and clears offset 19, since FatTotal would otherwise still
            // return the old 16-bit value. 2880 stays at 19 if that field was in use, else it goes
            // to 32.
            if (v > 0xFFFF || le::Load16(s + 19) == 0) {
                le::Store32(s + 32, static_cast<uint32_t>(v));
                le::Store16(s + 19, 0);
            } else {
                le::Store16(s + 19, static_cast<uint16_t>(v));
            }
        });
        // A FAT volume of no sectors is none.
        fits[kTotalSectors] = fits[kTotalSectors] && ParseUnsigned(c[kTotalSectors], 0xFFFFFFFF) != uint64_t{0};
        put(kRow5, 0xFFFF, [&](uint64_t v) { le::Store16(s + 14, static_cast<uint16_t>(v)); });
        put(kRow6, 0xFF, [&](uint64_t v) { s[16] = static_cast<uint8_t>(v); });
        if (layout.IsFat32())
            put(kRow7, 0xFFFFFFFF, [&](uint64_t v) { le::Store32(s + 36, static_cast<uint32_t>(v)); });
        else
            put(kRow7, 0xFFFF, [&](uint64_t v) { le::Store16(s + 22, static_cast<uint16_t>(v)); });
        fits[kRow8] = PutText8(c[kRow8], s + (layout.IsFat32() ? 82 : 54));
    }
    const auto signature = SignatureValue(c[kSignature]);
    if (signature)
        le::Store16(s + 510, *signature);
    fits[kSignature] = signature.has_value();
    return fits;
}

Marks ValidateResult(const Column& column, const uint8_t* templ, const sLayout& layout)
{
    // Without a template the text is written over zeros.
    std::array<uint8_t, kSectorBytes> work{};
    if (templ)
        std::memcpy(work.data(), templ, kSectorBytes);
    const Marks fits = WriteColumn(column, work.data(), layout);
    const Marks checks = CheckSector(work.data(), layout);
    Marks out{};
    // Both marks are needed. The text "abc" for bytes per sector is not stored, so the template's
    // 512 remains and would pass the check alone; only the fit mark reveals the bad text.
    for (size_t i = 0; i < kRowCount; ++i)
        out[i] = fits[i] && checks[i];
    return out;
}

bool AllPlausible(const Marks& marks)
{
    for (bool m : marks)
        if (!m)
            return false;
    return true;
}

} // namespace bootsync
