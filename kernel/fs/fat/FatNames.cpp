#include "kernel/fs/fat/FatNames.h"

#include "kernel/fs/UpCaseTable.h"

#include <cstring>

namespace fat {

namespace {

// Characters of a generated short name besides the upper-case letters that
// the name itself is folded to.
constexpr char16_t kShortNameSet[] =
    u"!#$%&'()-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`abcdefghijklmnopqrstuvwxyz{}~";

void LowerAscii(CKString& text, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to && i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            text.SetAt(i, static_cast<char16_t>(c + 32));
    }
}

// Blank-padded field of an 8.3 name from name[from, to).
void PutField(const CKString& name, int32_t from, int32_t to, uint8_t* field, uint32_t width)
{
    std::memset(field, ' ', width);
    for (int32_t i = from, k = 0; i < to && k < static_cast<int32_t>(width); ++i, ++k)
        field[k] = static_cast<uint8_t>(upcase::Upper(name[static_cast<uint32_t>(i)]));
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

    CKString base;
    base.AppendAnsiN(bytes, 8);
    CKString ext;
    ext.AppendAnsiN(bytes + 8, 3);
    if (!withDot) {
        base.Resize(8, u' ');
        base += ext;
        base.Trim();
        ext = u"";
    } else {
        base.Trim();
        ext.Trim();
        if (caseFlags & kCaseLowerBase)
            LowerAscii(base, 0, base.GetLength());
        if (caseFlags & kCaseLowerExt)
            LowerAscii(ext, 0, ext.GetLength());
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

void MakeShortName(const CKString& name, uint32_t number, uint8_t* name11, bool& needsLongName)
{
    std::memset(name11, ' ', 11);
    // A name beginning with its dot (".ab") has no base to put first.
    if (name.IsValidShortName(false) && name.Find(u'.') != 0) {
        // Fits 8.3 as it is, or apart from its lower-case letters.
        needsLongName = !name.IsValidShortName(true);
        const int32_t dot = name.Find(u'.');
        const int32_t end = static_cast<int32_t>(name.GetLength());
        PutField(name, 0, dot < 0 ? end : dot, name11, 8);
        if (dot >= 0)
            PutField(name, dot + 1, end, name11 + 8, 3);
        return;
    }
    needsLongName = true;
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i)
        name11[i] = static_cast<uint8_t>(kHex[(number >> (28 - 4 * i)) & 15]);
    int32_t lastDot = -1;
    for (uint32_t i = 0; i < name.GetLength(); ++i)
        if (name[i] == u'.')
            lastDot = static_cast<int32_t>(i);
    if (lastDot < 0)
        return;
    for (uint32_t i = static_cast<uint32_t>(lastDot) + 1, k = 0; i < name.GetLength() && k < 3; ++i, ++k) {
        const char16_t c = upcase::Upper(name[i]);
        name11[8 + k] = static_cast<uint8_t>(IsShortNameChar(c) ? c : u'~');
    }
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
