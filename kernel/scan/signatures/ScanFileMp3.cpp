// MP3: an optional ID3v2 tag (its artist and title name the file), the run
// of MPEG audio frames, then Lyrics3 and ID3v1 tags.
#include "kernel/base/LittleEndian.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/signatures/CScanFile.h"

#include <cstring>

namespace {

// Finds MP3 files that begin at a sector, with an ID3v2 tag or directly with an audio frame.
// DetectMp3 measures the tag and takes artist and title from it, then WalkMpegAudioFrames follows
// the frames, using ParseHeader for each length and the CRC where one is checked. DetectMp3 then
// adds trailing tags, records the file and sets m_mp3SkipUntil so that the sectors inside it are
// not tried again. Offsets count from the current sector, and a read that was stopped ends the
// detector before anything is recorded.
uint64_t Bit(int b) { return uint64_t{1} << b; }

// Lyrics3 v2 fields: each at least 8 bytes, the block at most 999999.
constexpr uint32_t kMaxLyricsFields = 4096;
// Limits artist and title separately; a longer text is cut.
constexpr uint32_t kMaxTextChars = 122;

struct sFrame {
    uint32_t length = 0;
    uint32_t samples = 0;
    uint32_t rate = 0;
    uint32_t crcBytes = 0; // bytes the CRC covers from the header start; 0 unchecked
};

// Fills f from a 4-byte header, or returns false for reserved values. Bitrate index 0 is refused
// too, because a free-format frame does not tell its length.
bool ParseHeader(const uint8_t* h, sFrame& f)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int version = (h[1] >> 3) & 3; // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
    const int layer = (h[1] >> 1) & 3;   // 1 III, 2 II, 3 I
    const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (h[3] & 3) == 2)
        return false;
    static const uint16_t kRates[3][3] = {{11025, 12000, 8000}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    static const uint16_t kBitrates[5][14] = {
        {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG 1 layer I
        {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG 1 layer II
        {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG 1 layer III
        {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG 2 layer I
        {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG 2 layers II, III
    };
    const bool mpeg1 = version == 3;
    const int row = mpeg1 ? (layer == 3 ? 0 : layer == 2 ? 1 : 2) : (layer == 3 ? 3 : 4);
    const uint32_t bitrate = kBitrates[row][bitrateIndex - 1];
    f.rate = kRates[version == 0 ? 0 : version == 2 ? 1 : 2][rateIndex];
    f.samples = layer == 3 ? 384 : (layer == 2 || mpeg1) ? 1152 : 576;
    const bool padding = (h[2] >> 1) & 1;
    // Kilobits per second times 125 are bytes per second. 1152 samples at 128 kbit/s and 44100 Hz
    // give 417 bytes, or 418 with padding.
    f.length = f.samples * bitrate * 125 / f.rate + (padding ? (layer == 3 ? 4 : 1) : 0);
    f.crcBytes = 0;
    // A cleared protection bit means a CRC is stored. For layer III it covers the side information
    // after the 6 bytes of header and CRC, 38 bytes in all for MPEG 1 stereo; layer II leaves 0
    // and is not checked.
    if ((h[1] & 1) == 0) {
        const int mode = h[3] >> 6;
        if (layer == 1)
            f.crcBytes = 6 + (mpeg1 ? (mode == 3 ? 17 : 32) : (mode == 3 ? 9 : 17));
        else if (layer == 3)
            f.crcBytes = mode == 3 ? 16 : 18 + 2 * ((h[3] >> 4) & 3);
    }
    // The frame walk relies on this minimum to keep moving forward.
    return f.length >= 4;
}

// CRC-16 (0x8005, start 0xFFFF) over bits 16 up to bitCount, without bits
// 32-47 (the stored CRC), most significant bit first.
uint16_t MpegAudioCrc16(const uint8_t* bytes, uint32_t bitCount)
{
    uint16_t crc = 0xFFFF;
    for (uint32_t bit = 16; bit < bitCount; ++bit) {
        if (bit >= 32 && bit < 48)
            continue;
        const uint32_t in = (bytes[bit / 8] >> (7 - bit % 8)) & 1;
        const uint32_t top = (crc >> 15) & 1;
        crc = static_cast<uint16_t>(crc << 1);
        if (top ^ in)
            crc ^= 0x8005;
    }
    return crc;
}

bool IsTagStart(const uint8_t* w)
{
    return std::memcmp(w, "TAG", 3) == 0 || std::memcmp(w, "LYRI", 4) == 0;
}

} // namespace

// Follows frames from offset until a tag, or until no header is found near the expected place,
// which is also how the device end shows. A CRC mismatch rejects the whole run, with end set back
// to its first byte.
bool CScanFile::WalkMpegAudioFrames(uint64_t offset, uint64_t& end, uint64_t& milliseconds)
{
    const uint64_t first = offset;
    milliseconds = 0;
    // The computed place is tried first, then up to 3 bytes before and after it, for lengths that
    // are slightly off. Even from 3 bytes back, a frame of at least 4 bytes ends past the old
    // offset, so the loop always advances.
    static const int kTries[] = {0, -1, -2, -3, 1, 2, 3};
    for (;;) {
        bool found = false;
        for (int d : kTries) {
            // Never before the run's first byte: it lies before the file.
            if (d < 0 && offset < first + static_cast<uint64_t>(-d))
                continue;
            // A negative d wraps in unsigned arithmetic to the right smaller offset; the check
            // above keeps the result from going below first.
            const uint64_t at = offset + static_cast<int64_t>(d);
            const uint8_t* w = GetWindow(at, 4);
            if (!w)
                continue;
            if (IsTagStart(w)) {
                end = at;
                return true;
            }
            sFrame f;
            if (!ParseHeader(w, f))
                continue;
            if (f.crcBytes) {
                const uint8_t* c = GetWindow(at, f.crcBytes);
                if (!c)
                    continue;
                const uint16_t stored = static_cast<uint16_t>((c[4] << 8) | c[5]);
                if (MpegAudioCrc16(c, f.crcBytes * 8) != stored) {
                    end = first;
                    return false;
                }
            }
            offset = at + f.length;
            // Rounded down for each frame: 1152 samples at 44100 Hz count as 26 ms, so 385 such
            // frames are needed to reach 10 s.
            milliseconds += uint64_t{f.samples} * 1000 / f.rate;
            found = true;
            break;
        }
        if (!found) {
            end = offset;
            return true;
        }
    }
}

uint8_t CScanFile::DetectMp3(const uint8_t* s)
{
    if (m_current < m_mp3SkipUntil)
        return 0;
    uint64_t tagSize = 0;
    std::string artist, title;
    // The size bytes carry 7 bits each, so a set top bit rules the tag out.
    const bool id3 = std::memcmp(s, "ID3", 3) == 0 && s[3] < 0xFF && s[5] != 0xFF && s[6] < 0x80 && s[7] < 0x80 &&
                     s[8] < 0x80 && s[9] < 0x80;
    if (id3) {
        // Size bytes 0, 0, 2, 1 give 257, and the 10 header bytes, which the field leaves out,
        // make 267.
        tagSize = (uint64_t{s[6]} << 21 | uint64_t{s[7]} << 14 | uint64_t{s[8]} << 7 | s[9]) + 10;
        const uint8_t version = s[3];
        uint64_t at = 10;
        // 10-byte frame headers from version 3 on; each frame moves on at
        // least 10 bytes, inside a tag of at most 256 MiB.
        while (version >= 3 && at + 10 <= tagSize) {
            const uint8_t* h = GetWindow(at, 10);
            // A zero byte where a frame name should be is padding, so no more frames follow.
            if (!h || h[0] == 0)
                break;
            // Version 3 sizes use all 8 bits of each byte, later ones only 7. Size and name are
            // evaluated before the next GetWindow call, which may replace the bytes h points to.
            uint32_t size = version == 3 ? (uint32_t{h[4]} << 24 | uint32_t{h[5]} << 16 | uint32_t{h[6]} << 8 | h[7])
                                         : (uint32_t{h[4] & 0x7Fu} << 21 | uint32_t{h[5] & 0x7Fu} << 14 |
                                            uint32_t{h[6] & 0x7Fu} << 7 | (h[7] & 0x7Fu));
            const bool isArtist = std::memcmp(h, "TPE1", 4) == 0, isTitle = std::memcmp(h, "TIT2", 4) == 0;
            if ((isArtist || isTitle) && size > 1) {
                // One byte of the frame is the encoding. The limit of 246 bytes holds 122 two-byte
                // characters and a byte order mark.
                const uint32_t take = size - 1 < 2 * kMaxTextChars + 2 ? size - 1 : 2 * kMaxTextChars + 2;
                const uint8_t* t = GetWindow(at + 10, take + 1);
                if (t) {
                    std::string text;
                    const uint8_t encoding = t[0];
                    const uint8_t* p = t + 1;
                    if (encoding == 0 || encoding == 3) {
                        for (uint32_t i = 0; i < take && p[i] && text.size() < kMaxTextChars; ++i)
                            text += static_cast<char>(p[i]);
                    } else if (encoding == 1 || encoding == 2) {
                        bool bigEndian = encoding == 2;
                        uint32_t i = 0;
                        if (encoding == 1 && take >= 2) {
                            // Encoding 1 starts with a byte order mark: FE FF means big-endian,
                            // and anything else is read as little-endian.
                            bigEndian = p[0] == 0xFE && p[1] == 0xFF;
                            i = 2;
                        }
                        for (; i + 1 < take && text.size() < kMaxTextChars; i += 2) {
                            const uint16_t u = bigEndian ? static_cast<uint16_t>(p[i] << 8 | p[i + 1])
                                                         : static_cast<uint16_t>(p[i] | p[i + 1] << 8);
                            if (u == 0)
                                break;
                            // The name holds single bytes, so characters from 0x100 up become
                            // underscores.
                            text += u < 0x100 ? static_cast<char>(u) : '_';
                        }
                    }
                    (isArtist ? artist : title) = text;
                }
            }
            at += 10 + uint64_t{size};
        }
        if (m_windowFlags)
            return m_windowFlags;
    } else {
        sFrame f;
        // Without a tag, the sector must begin exactly with a valid frame header.
        if (!ParseHeader(s, f))
            return 0;
    }
    uint64_t end = 0, ms = 0;
    if (!WalkMpegAudioFrames(tagSize, end, ms))
        return m_windowFlags;
    // Without a tag only a run of 10 s is taken for a file; with one, the
    // whole run belongs to it.
    if (!id3 && ms < 10000)
        return m_windowFlags;
    // A tag with no frame behind it still counts as a file, and only an ID3v1 tag can extend it.
    if (id3 && end == tagSize && ms == 0) {
        const uint8_t* w = GetWindow(end, 3);
        if (w && std::memcmp(w, "TAG", 3) == 0)
            end += 128;
    } else {
        if (const uint8_t* w = GetWindow(end, 11)) {
            if (std::memcmp(w, "LYRICSBEGIN", 11) == 0) {
                // The older Lyrics3 form is taken as a block of 5100 bytes, with its end mark in
                // the last 9.
                const uint8_t* v1 = GetWindow(end + 5100 - 9, 9);
                if (v1 && std::memcmp(v1, "LYRICSEND", 9) == 0) {
                    end += 5100;
                } else {
                    uint64_t p = end + 11;
                    for (uint32_t n = 0; n < kMaxLyricsFields && p - end <= 999999 + 11; ++n) {
                        const uint8_t* f = GetWindow(p, 15);
                        if (!f)
                            break;
                        bool six = true;
                        uint64_t v = 0;
                        for (int k = 0; k < 6; ++k) {
                            six = six && f[k] >= '0' && f[k] <= '9';
                            v = v * 10 + static_cast<uint64_t>(f[k] - '0');
                        }
                        // The closing size counts from LYRICSBEGIN up to its own digits. With one
                        // field of 10 bytes that is 11 + 8 + 10, so "000029LYRICS200" must follow,
                        // and end moves on by 44. Without a match end stays where it was.
                        if (six && std::memcmp(f + 6, "LYRICS200", 9) == 0 && v == p - end) {
                            end = p + 15;
                            break;
                        }
                        uint64_t len = 0;
                        bool digits = true;
                        // A field is a 3-character name, 5 digits of length and the text; anything
                        // but digits ends the search.
                        for (int k = 3; k < 8; ++k) {
                            digits = digits && f[k] >= '0' && f[k] <= '9';
                            len = len * 10 + static_cast<uint64_t>(f[k] - '0');
                        }
                        if (!digits)
                            break;
                        p += 8 + len;
                    }
                }
            }
        }
        // Checked after the lyrics because the ID3v1 tag comes last; here its letters may be in
        // either case.
        const uint8_t* t = GetWindow(end, 3);
        if (t && (t[0] | 0x20) == 't' && (t[1] | 0x20) == 'a' && (t[2] | 0x20) == 'g')
            end += 128;
    }
    if (m_windowFlags)
        return m_windowFlags;
    std::string name;
    // Artist and title are joined by an underscore, a single one stands alone, and with neither
    // the name stays empty.
    if (!artist.empty() || !title.empty()) {
        name = artist;
        if (!artist.empty() && !title.empty())
            name += "_";
        name += title;
        name += ".MP3";
    }
    if (end == 0)
        return 0;
    AddFoundFile(Bit(36), static_cast<uint64_t>(m_current), end, name);
    // The first sector past the file's last byte: with 512-byte sectors, 1024 bytes skip 2 sectors
    // and 1025 skip 3. End must not be 0 here, or end - 1 would wrap.
    m_mp3SkipUntil = m_current + static_cast<int64_t>((end - 1) / m_bps) + 1;
    return 0;
}
