#include "kernel/fs/fat/FatNames.h"

#include "kernel/base/CodePageText.h"
#include "kernel/fs/UpCaseTable.h"

#include <cstring>

namespace fat {

namespace {

// Characters of a generated short name besides the upper-case letters that
// the name itself is folded to.
constexpr char16_t kShortNameSet[] =
    u"!#$%&'()-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`abcdefghijklmnopqrstuvwxyz{}~";

// Text of one field of an 8.3 name (OEM bytes), lower-cased when asked.
CKString FieldText(const char* bytes, uint32_t n, bool lower)
{
    char16_t units[8];
    uint32_t count = 0;
    bool ascii = true;
    for (uint32_t i = 0; i < n; ++i)
        ascii = ascii && static_cast<uint8_t>(bytes[i]) < 0x80;
    if (!ascii)
        count = codepage::ToWide(codepage::kOem, bytes, n, units, n);
    if (count == 0) {
        // ASCII, the common case, needs no conversion call; bytes the code
        // page cannot convert still name the entry, one unit each, rather
        // than leave it out of the listing.
        for (; count < n; ++count)
            units[count] = static_cast<uint8_t>(bytes[count]);
    }
    if (lower)
        for (uint32_t i = 0; i < count; ++i)
            units[i] = upcase::Lower(units[i]);
    CKString text;
    text.AppendN(units, count, false);
    return text;
}

// The short-name byte of c (already upper-cased) taken as it is: an ASCII
// character of the 8.3 set, or a character the OEM code page holds in one
// byte that converts back to it. False for any other character (the dot
// included), which a short name cannot carry without loss.
bool ShortNameByte(char16_t c, uint8_t& byte)
{
    if (c < 0x80) {
        byte = static_cast<uint8_t>(c);
        return IsShortNameChar(c);
    }
    char oem[4];
    char16_t back = 0;
    if (codepage::FromWide(codepage::kOem, &c, 1, oem, sizeof(oem)) != 1 || static_cast<uint8_t>(oem[0]) < 0x80 ||
        codepage::ToWide(codepage::kOem, oem, 1, &back, 1) != 1 || back != c)
        return false;
    byte = static_cast<uint8_t>(oem[0]);
    return true;
}

// Blank-padded field of an 8.3 name from name[from, to), upper-cased; false
// when it does not fit or holds a character a short name cannot carry.
bool PutField(const CKString& name, uint32_t from, uint32_t to, uint8_t* field, uint32_t width)
{
    std::memset(field, ' ', width);
    if (to - from > width)
        return false;
    for (uint32_t i = from; i < to; ++i)
        if (!ShortNameByte(upcase::Upper(name[i]), field[i - from]))
            return false;
    return true;
}

void StoreUnit(uint8_t* p, char16_t c) { le::Store16(p, static_cast<uint16_t>(c)); }

} // namespace

uint8_t ShortNameChecksum(const uint8_t* name11)
{
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

uint32_t LongNamePiece(const uint8_t* slot, char16_t* out)
{
    static const struct {
        uint32_t offset;
        uint32_t count;
    } kParts[] = {{1, 5}, {14, 6}, {28, 2}};
    uint32_t n = 0;
    for (const auto& part : kParts) {
        for (uint32_t i = 0; i < part.count; ++i) {
            const char16_t c = static_cast<char16_t>(le::Load16(slot + part.offset + 2 * i));
            if (c == 0)
                return n;
            out[n++] = c;
        }
    }
    return n;
}

CKString ShortNameText(const uint8_t* name11, bool deleted, bool withDot, uint8_t caseFlags)
{
    char bytes[11];
    std::memcpy(bytes, name11, 11);
    if (static_cast<uint8_t>(bytes[0]) == kSlotE5Stand)
        bytes[0] = static_cast<char>(kSlotDeleted);

    CKString base = FieldText(bytes, 8, withDot && (caseFlags & kCaseLowerBase));
    CKString ext = FieldText(bytes + 8, 3, withDot && (caseFlags & kCaseLowerExt));
    if (!withDot) {
        base.Resize(8, u' ');
        base += ext;
        base.Trim();
        ext = u"";
    } else {
        base.Trim();
        ext.Trim();
    }
    if (deleted && !base.IsEmpty())
        base.SetAt(0, u'_');
    if (!ext.IsEmpty()) {
        base += u".";
        base += ext;
    }
    return base;
}

bool IsValidLongName(const CKString& name)
{
    const uint32_t n = name.GetLength();
    if (n == 0 || n > kMaxLongNameLength || name.IsEqual(u".") || name.IsEqual(u".."))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const char16_t c = name[i];
        if (c < 0x20)
            return false;
        for (const char16_t* bad = u"\"*/:<>?\\|"; *bad != 0; ++bad)
            if (c == *bad)
                return false;
    }
    return true;
}

bool IsShortNameChar(char16_t c)
{
    for (const char16_t* p = kShortNameSet; *p != 0; ++p)
        if (*p == c)
            return true;
    return false;
}

bool MakeShortName(const CKString& name, uint32_t number, uint8_t* name11, bool& needsLongName)
{
    // Only a strict 8.3 name of ASCII characters stands without long-name
    // slots: any other reads the same wherever its short name is decoded
    // in another OEM code page.
    needsLongName = !name.IsValidShortName(true) || name.Find(u'.') == 0;

    // A name that is an 8.3 name apart from case (a name beginning with
    // its dot, ".ab", has no base to put first) is upper-cased into it.
    const int32_t dot = name.Find(u'.');
    const uint32_t end = name.GetLength();
    const uint32_t baseEnd = dot < 0 ? end : static_cast<uint32_t>(dot);
    std::memset(name11, ' ', 11);
    if (dot != 0 && end > 0 && PutField(name, 0, baseEnd, name11, 8) &&
        (dot < 0 || PutField(name, baseEnd + 1, end, name11 + 8, 3))) {
        // A first byte of 0xE5 would mark the entry deleted.
        if (name11[0] == kSlotDeleted)
            name11[0] = kSlotE5Stand;
        return false;
    }

    GenerateShortName(name, number, name11);
    return true;
}

void GenerateShortName(const CKString& name, uint32_t number, uint8_t* name11)
{
    const uint32_t end = name.GetLength();
    std::memset(name11, ' ', 11);
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i)
        name11[i] = static_cast<uint8_t>(kHex[(number >> (28 - 4 * i)) & 15]);
    int32_t lastDot = -1;
    for (uint32_t i = 0; i < end; ++i)
        if (name[i] == u'.')
            lastDot = static_cast<int32_t>(i);
    if (lastDot < 0)
        return;
    for (uint32_t i = static_cast<uint32_t>(lastDot) + 1, k = 0; i < end && k < 3; ++i, ++k)
        if (!ShortNameByte(upcase::Upper(name[i]), name11[8 + k]))
            name11[8 + k] = '~';
}

void BuildLongNameSlots(const CKString& name, uint8_t checksum, uint8_t* slots)
{
    const uint32_t length = name.GetLength();
    const uint32_t count = LongNameSlotCount(length);
    if (count == 0)
        return;
    // Piece i (from 1) lies i slots before the short entry.
    for (uint32_t piece = 1; piece <= count; ++piece) {
        uint8_t* slot = slots + (count - piece) * kSlotBytes;
        std::memset(slot, 0, kSlotBytes);
        slot[0] = static_cast<uint8_t>(piece | (piece == count ? kLastPieceFlag : 0));
        slot[11] = kAttrLongName;
        slot[13] = checksum;
        static const uint32_t kOffsets[kCharsPerPiece] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (uint32_t k = 0; k < kCharsPerPiece; ++k) {
            const uint32_t index = (piece - 1) * kCharsPerPiece + k;
            const char16_t c = index < length ? name[index] : (index == length ? char16_t(0) : char16_t(0xFFFF));
            StoreUnit(slot + kOffsets[k], c);
        }
    }
}

} // namespace fat
