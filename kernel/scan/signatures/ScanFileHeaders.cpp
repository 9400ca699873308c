// The detectors that size a file from its header alone (BMP, CDR, RAF, MRW,
// PST, QBW, RIFF) and the QuickTime / ISO media atom walk.
#include "kernel/base/LittleEndian.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/signatures/CScanFile.h"

#include <cstring>

namespace {

// Sizes files from fields in their first sector, and where the format needs it, by walking on
// through GetWindow. The BMP, CDR, RAF, MRW, PST and QBW detectors test a signature, check some
// fields and record at once. DetectRiff adds the pieces that follow the main chunk, and
// DetectQuickTime sums atoms until one cannot be followed. Both walks return the window flags
// instead of recording when a read was stopped, so that a partial size is not taken for the
// file's.
uint32_t Be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
bool Is(const uint8_t* p, const char* text) { return std::memcmp(p, text, std::strlen(text)) == 0; }
uint64_t Bit(int b) { return uint64_t{1} << b; }

// RIFF pieces that follow the header's size: an ID3v1 tag, a JUNK chunk,
// and for AVI the "AVIX" RIFF chunks of files over 1 GiB. Each adds at
// least 8 bytes, and the walk ends at the device end.
constexpr uint32_t kMaxRiffExtensions = 65536;

// Atom walk bound.
constexpr uint32_t kMaxAtoms = 999;

} // namespace

uint8_t CScanFile::DetectBmp(const uint8_t* s)
{
    if (s[0] != 'B' || s[1] != 'M')
        return 0;
    // Height is read unsigned, so the negative height of a top-down bitmap is above 0xFFFF and is
    // refused.
    const uint32_t width = le::Load32(s + 18), height = le::Load32(s + 22);
    if (width < 1 || width > 0xFFFF || height < 1 || height > 0xFFFF)
        return 0;
    // The stored file size must hold at least the pixel data offset plus the image size; the sum
    // is taken in 64 bits so that it cannot wrap.
    const uint64_t fileSize = le::Load32(s + 2);
    if (fileSize < uint64_t{le::Load32(s + 10)} + le::Load32(s + 34))
        return 0;
    const uint16_t bpp = le::Load16(s + 28);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return 0;
    AddFoundFile(Bit(2), static_cast<uint64_t>(m_current), fileSize, std::string());
    return 0;
}

uint8_t CScanFile::DetectCdr(const uint8_t* s)
{
    // Only three letters of the form type are compared, so its fourth character may be anything.
    if (!Is(s, "RIFF") || !Is(s + 8, "CDR") || !(Is(s + 12, "cont") || Is(s + 12, "vrsn")))
        return 0;
    // The RIFF size leaves out the 8 bytes of tag and size field, hence the 8 added below.
    const uint32_t size = le::Load32(s + 4);
    if (size != 0)
        AddFoundFile(Bit(0), static_cast<uint64_t>(m_current), uint64_t{size} + 8, std::string());
    return 0;
}

uint8_t CScanFile::DetectRaf(const uint8_t* s)
{
    if (!Is(s, "FUJIFILMCCD-RAW"))
        return 0;
    // Offset and length pairs lie from byte 84 on; with limit 53 the last one read ends at byte
    // 500, inside the smallest sector of 512 bytes.
    uint64_t limit = 53, end = 0;
    bool any = false;
    for (uint64_t i = 1; i < limit; ++i) {
        const uint8_t* pair = s + 76 + 8 * i;
        const uint32_t offset = Be32(pair), length = Be32(pair + 4);
        if (offset == 0 && length == 0)
            continue;
        // Pieces must lie behind the header and in ascending order without overlap, so end is
        // always the highest end seen so far.
        if (offset < 84 || (any && offset < end))
            return 0;
        // The table cannot run into the data it describes, so each offset may lower the limit. An
        // offset of 148 gives 8, and the last pair read is then i = 7, at bytes 132 to 139.
        const uint64_t drop = (uint64_t{offset} - 84) / 8;
        if (drop < limit)
            limit = drop;
        end = uint64_t{offset} + length;
        any = true;
    }
    if (any)
        AddFoundFile(Bit(18), static_cast<uint64_t>(m_current), end, std::string());
    return 0;
}

uint8_t CScanFile::DetectMrw(const uint8_t* s)
{
    if (s[0] != 0 || s[1] != 'M' || s[2] != 'R' || s[3] != 'M')
        return 0;
    const uint32_t dataOffset = Be32(s + 4);
    const uint16_t height = Be16(s + 24), width = Be16(s + 26);
    if (dataOffset == 0 || height == 0 || width == 0 || s[32] == 0)
        return 0;
    // Byte 32 serves as bits per pixel: 3000 by 2000 at 12 bits gives 9000000 bytes, to which the
    // data offset and 8 header bytes are added. The first factor makes the product 64-bit.
    const uint64_t size = uint64_t{width} * s[32] * height / 8 + dataOffset + 8;
    AddFoundFile(Bit(19), static_cast<uint64_t>(m_current), size, std::string());
    return 0;
}

uint8_t CScanFile::DetectPst(const uint8_t* s)
{
    if (!Is(s, "!BDN"))
        return 0;
    // ANSI files keep their end as a u32 at 168, Unicode ones as a u64 at 184.
    if (s[10] == 14)
        AddFoundFile(Bit(5), static_cast<uint64_t>(m_current), le::Load32(s + 168), std::string());
    else if (s[10] == 23)
        AddFoundFile(Bit(5), static_cast<uint64_t>(m_current), le::Load64(s + 184), std::string());
    return 0;
}

uint8_t CScanFile::DetectQbw(const uint8_t* s)
{
    if (!Is(s + 96, "MAUI"))
        return 0;
    // The field is the index of the last 1024-byte block, so 99 gives 102400 bytes. It is widened
    // before the addition so that 0xFFFFFFFF does not wrap to 0.
    const uint32_t last = le::Load32(s + 52);
    if (le::Load32(s + 36) < last)
        AddFoundFile(Bit(6), static_cast<uint64_t>(m_current), (uint64_t{last} + 1) * 1024, std::string());
    return 0;
}

uint8_t CScanFile::DetectRiff(const uint8_t* s)
{
    if (!Is(s, "RIFF"))
        return 0;
    int bit = -1;
    if (Is(s + 8, "AVI ")) {
        if (!Is(s + 12, "LIST") || !Is(s + 20, "hdrl") || !Is(s + 24, "avih") || le::Load32(s + 28) != 56)
            return 0;
        // In the AVI main header these are the frame time, frame count, stream count, width and
        // height, none of which may be 0.
        for (int at : {32, 48, 56, 64, 68})
            if (le::Load32(s + at) == 0)
                return 0;
        bit = 20;
    } else if (Is(s + 8, "WAVE")) {
        bit = 21;
    } else if (Is(s + 8, "ACON")) {
        bit = 22;
    } else if (Is(s + 8, "CDXA")) {
        bit = 23;
    } else {
        return 0;
    }
    uint64_t size = uint64_t{le::Load32(s + 4)} + 8;
    for (uint32_t step = 0; step < kMaxRiffExtensions; ++step) {
        // Size is both the total so far and the offset of the next possible piece. A RIFF size of
        // 1000 gives 1008, and an ID3v1 tag found there makes it 1136.
        const uint8_t* w = GetWindow(size, 12);
        if (!w)
            break;
        if (Is(w, "TAG")) {
            size += 128;
        } else if (Is(w, "JUNK")) {
            size += uint64_t{le::Load32(w + 4)} + 8;
        } else if (bit == 20 && Is(w, "RIFF") && Is(w + 8, "AVIX")) {
            size += uint64_t{le::Load32(w + 4)} + 8;
        } else {
            break;
        }
    }
    if (m_windowFlags)
        return m_windowFlags;
    AddFoundFile(Bit(bit), static_cast<uint64_t>(m_current), size, std::string());
    return 0;
}

uint8_t CScanFile::DetectQuickTime(const uint8_t* s)
{
    // The first letter of each type here must also be in the strchr string below, or a file
    // beginning with that atom is turned away.
    static const char* const kAccepted[] = {"udta", "pnot", "uuid", "moof", "free", "skip", "jP2 ",
                                            "wide", "load", "ctab", "imap", "matt", "kmat", "clip",
                                            "crgn", "sync", "chap", "tmcd", "scpt", "ssrc", "PICT"};
    auto known = [](const uint8_t* type) {
        if (Is(type, "ftyp") || Is(type, "mdat") || Is(type, "moov"))
            return true;
        for (const char* a : kAccepted)
            if (Is(type, a))
                return true;
        return false;
    };
    // Only a known first atom makes the walk worth its reads; the first
    // letter turns most sectors away.
    if (!std::strchr("fmupsjwlcictkP", s[4]) || s[4] == 0 || !known(s + 4))
        return 0;
    uint64_t offset = 0;
    char brand[5] = {0, 0, 0, 0, 0};
    bool mdat = false, moov = false;
    uint32_t atoms = 0;
    for (;; ++atoms) {
        // A chain this long is dropped altogether, not recorded with the size reached.
        if (atoms >= kMaxAtoms)
            return 0;
        const uint8_t* w = GetWindow(offset, 16);
        if (!w)
            w = GetWindow(offset, 12); // the last atom of the device
        if (!w) {
            // A stopped read must not pass for the end of the file; without flags the file ends at
            // the last atom walked.
            if (m_windowFlags)
                return m_windowFlags;
            break;
        }
        if (!known(w + 4))
            break;
        uint64_t size = Be32(w);
        if (size == 1) {
            // A 64-bit size follows the type.
            size = (uint64_t{Be32(w + 8)} << 32) | Be32(w + 12);
            // The long form has a 16-byte header, so a smaller size would not even cover itself.
            if (size < 16)
                break;
        } else if (size < 8) {
            break; // 0 (to the end) and 2-7 cannot be walked
        }
        if (Is(w + 4, "ftyp"))
            for (int i = 0; i < 4; ++i) {
                const char c = static_cast<char>(w[8 + i]);
                // Brands are compared in upper case, as kBrands holds them: "isom" becomes "ISOM".
                brand[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
            }
        mdat = mdat || Is(w + 4, "mdat");
        moov = moov || Is(w + 4, "moov");
        // Keeps offset at or below half the 64-bit range, so neither this subtraction nor the
        // addition can wrap.
        if (size > UINT64_MAX / 2 - offset)
            break;
        offset += size;
    }
    // Known atoms alone are not enough: both the media data and the movie header must have been
    // met.
    if (offset == 0 || !mdat || !moov)
        return 0;
    struct sBrand {
        const char* names;
        int bit;
    };
    static const sBrand kBrands[] = {
        {"3G2A", 40},
        {"3GR7 3GE6 3GE7 3GG6 3GP1 3GP2 3GP3 3GP4 3GP5 3GP6 3GP7 3GR6 3GS6 3GS7 KDDI", 41},
        {"CAQV", 42},
        {"ODCF", 43},
        {"JP2 ", 44},
        {"JP20", 45},
        {"JPM ", 46},
        {"JPX ", 47},
        {"M4A ", 48},
        {"M4B ", 49},
        {"M4P ", 50},
        {"M4V ", 51},
        {"MPPI", 52},
        {"AVC1 ISO2 ISOM MMP4 MP41 MP42 MP71 MSNV NDAS NDSC NDSH NDSM NDSP NDSS NDXC NDXH NDXM NDXP NDXS", 53},
        {"MJ2S MJP2 MP21", 54},
        {"MQT ", 55},
        {"SDV ", 56},
    };
    // The type for files without an ftyp atom or with a brand outside the table.
    int bit = 35;
    for (const sBrand& b : kBrands) {
        // Names are four characters and a separator, so p moves by 5. The test of p[4] stops at
        // the last name, before p would step over the terminating 0.
        for (const char* p = b.names; *p; p += 5) {
            if (std::memcmp(p, brand, 4) == 0)
                bit = b.bit;
            if (!p[4])
                break;
        }
    }
    if (m_mask & Bit(bit))
        AddFoundFile(Bit(bit), static_cast<uint64_t>(m_current), offset, std::string());
    return 0;
}
