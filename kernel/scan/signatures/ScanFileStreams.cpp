// Detectors whose files are ended by later sectors: JPEG, X3F, CRW and the
// MPEG program stream.
#include "kernel/base/LittleEndian.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/signatures/CScanFile.h"

#include <cstring>

namespace {

uint64_t Bit(int b) { return uint64_t{1} << b; }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// JPEG marker walk before the scan data: segments, and FF fill bytes
// (erased flash is all FF).
constexpr uint32_t kMaxJpegSegments = 4096;
constexpr uint32_t kMaxJpegFill = 4096;

} // namespace

uint8_t CScanFile::DetectJpeg(const uint8_t* s)
{
    const uint32_t bps = m_bps;
    // A header at a sector start past the scan sector restarts: the file
    // in progress had no end.
    if (s[0] == 0xFF && s[1] == 0xD8 && (m_jpegStart < 0 || m_current > m_jpegScanSector)) {
        uint64_t offset = 2;
        uint32_t segments = 0, fill = 0;
        bool started = false;
        for (;;) {
            const uint8_t* w = GetWindow(offset, 4);
            if (!w || w[0] != 0xFF)
                break;
            const uint8_t marker = w[1];
            if (marker == 0xFF) {
                if (++fill > kMaxJpegFill)
                    break;
                offset += 1;
                continue;
            }
            if (++segments > kMaxJpegSegments)
                break;
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
                offset += 2;
                continue;
            }
            if (w[2] == 0xFF)
                break;
            offset += 2 + Be16(w + 2);
            if (marker == 0xDA) {
                // The byte count before the scan sector is kept in 32 bits.
                if (offset > UINT32_MAX - 2 * uint64_t{bps})
                    break;
                m_jpegStart = m_current;
                m_jpegScanSector = m_current + static_cast<int64_t>(offset / bps);
                m_jpegOffset = static_cast<uint32_t>(offset % bps);
                m_jpegBefore = static_cast<uint32_t>(bps * (offset / bps));
                m_jpegLastFF = false;
                started = true;
                break;
            }
        }
        if (!started) {
            if (m_windowFlags)
                return m_windowFlags;
        }
    }
    if (m_jpegStart < 0 || m_current < m_jpegScanSector)
        return 0;
    // FF as the last byte of the sector before and D9 first in this one.
    if (m_jpegLastFF && m_jpegOffset == 0 && s[0] == 0xD9) {
        AddFoundFile(Bit(4), static_cast<uint64_t>(m_jpegStart), uint64_t{m_jpegBefore} + 1, std::string());
        m_jpegStart = -1;
        return 0;
    }
    for (uint32_t k = m_jpegOffset; k + 1 < bps; ++k) {
        const void* ff = std::memchr(s + k, 0xFF, bps - 1 - k);
        if (!ff)
            break;
        k = static_cast<uint32_t>(static_cast<const uint8_t*>(ff) - s);
        if (s[k + 1] == 0xD9) {
            AddFoundFile(Bit(4), static_cast<uint64_t>(m_jpegStart), uint64_t{m_jpegBefore} + k + 2, std::string());
            m_jpegStart = -1;
            return 0;
        }
    }
    m_jpegLastFF = s[bps - 1] == 0xFF;
    m_jpegOffset = 0;
    if (m_jpegBefore > UINT32_MAX - bps) {
        m_jpegStart = -1; // the count would wrap: no end to be found
        return 0;
    }
    m_jpegBefore += bps;
    return 0;
}

uint8_t CScanFile::DetectX3f(const uint8_t* s)
{
    const uint32_t bps = m_bps;
    if (std::memcmp(s, "FOVb", 4) == 0 && (m_x3fStart < 0 || m_current > m_x3fStart))
        m_x3fStart = m_current;
    if (m_x3fStart < 0)
        return 0;
    for (uint32_t b = 0; b + 4 <= bps; b += 4) {
        if (std::memcmp(s + b, "SECd", 4) != 0)
            continue;
        const int64_t start = m_x3fStart;
        m_x3fStart = -1;
        // A stop answered to a read keeps the file for the sector's next
        // look.
        const uint8_t* w = GetWindow(uint64_t{b} + 8, 4);
        if (!w) {
            if (m_windowFlags & ScanResult::Stop)
                m_x3fStart = start;
            return m_windowFlags;
        }
        const uint64_t n = le::Load32(w);
        const uint64_t at = n * 12 + b + 12;
        const uint8_t* v = GetWindow(at, 4);
        if (!v) {
            if (m_windowFlags & ScanResult::Stop)
                m_x3fStart = start;
            return m_windowFlags;
        }
        const uint64_t hit = static_cast<uint64_t>(m_current - start) * bps + b;
        if (le::Load32(v) == hit)
            AddFoundFile(Bit(17), static_cast<uint64_t>(start), n * 12 + hit + 16, std::string());
        return 0;
    }
    return 0;
}

uint8_t CScanFile::DetectCrw(const uint8_t* s)
{
    const uint32_t bps = m_bps;
    if ((std::memcmp(s, "II", 2) == 0 || std::memcmp(s, "MM", 2) == 0) && le::Load32(s + 2) == 26 &&
        std::memcmp(s + 6, "HEAPCCDR", 8) == 0 && le::Load32(s + 14) == 0x00010002) {
        static const uint8_t kZero[8] = {};
        if (std::memcmp(s + 18, kZero, 8) == 0) {
            m_crwStart = m_current;
            m_crwScanned = 0;
        }
    }
    if (m_crwStart < 0)
        return 0;
    uint32_t avail = 0;
    const uint8_t* b = Extended(s, 14, avail);
    if (m_windowFlags)
        return m_windowFlags;
    const int64_t scanned = m_crwScanned;
    for (uint32_t i = 0; i + 14 <= avail && i < bps; ++i) {
        const uint16_t tag = le::Load16(b + i);
        if (tag != 0x2005 && tag != 0x2007 && tag != 0x2008 && tag != 0x300A)
            continue;
        const int64_t table = le::Load32(b + i + 10);
        if (int64_t{le::Load32(b + i + 6)} + le::Load32(b + i + 2) != table)
            continue;
        if (scanned + i + 14 < table + 42 || (scanned - table + i - 28) % 10 != 0)
            continue;
        AddFoundFile(Bit(3), static_cast<uint64_t>(m_crwStart), static_cast<uint64_t>(scanned + i + 14),
                     std::string());
        m_crwStart = -1;
        return 0;
    }
    if (m_crwScanned > UINT32_MAX - bps) {
        m_crwStart = -1; // the count would wrap
        return 0;
    }
    m_crwScanned += bps;
    return 0;
}

uint8_t CScanFile::DetectMpeg(const uint8_t* s)
{
    const uint32_t bps = m_bps;
    // A pack header at a sector start begins a file unless it continues the
    // pack chain of the one in progress.
    if (m_mpegStart < 0 && s[0] == 0 && s[1] == 0 && s[2] == 1 && s[3] == 0xBA) {
        m_mpegStart = m_current;
        m_mpegNext = 0;
        m_mpegKind = 0;
        m_mpegClock = 0;
    }
    if (m_mpegStart < 0)
        return 0;
    const uint64_t sectorStart = static_cast<uint64_t>(m_current - m_mpegStart) * bps;
    const uint64_t sectorEnd = sectorStart + bps;
    // Follow pack, system header and packet lengths; every step moves on
    // at least 6 bytes, so a sector takes at most bps / 6 steps. Windows
    // count from the file's start: a stream loaded from a saved scan keeps
    // only its start, and its chain is followed from there again.
    m_base = m_mpegStart;
    while (m_mpegNext < sectorEnd) {
        const uint8_t* w = GetWindow(m_mpegNext, 16);
        bool broken = !w || w[0] != 0 || w[1] != 0 || w[2] != 1;
        if (!broken && w[3] == 0xB9) {
            AddFoundFile(Bit(1), static_cast<uint64_t>(m_mpegStart), m_mpegNext + 4, std::string());
            m_mpegStart = -1;
            return 0;
        }
        uint64_t length = 0;
        if (!broken) {
            const uint8_t code = w[3];
            if (code == 0xBA) {
                uint8_t kind = 0;
                uint64_t clock = 0;
                if ((w[4] & 0xC0) == 0x40) {
                    kind = 2;
                    length = 14 + (w[13] & 7);
                    clock = (uint64_t{w[4] >> 3 & 7u} << 30) | (uint64_t{w[4] & 3u} << 28) | (uint64_t{w[5]} << 20) |
                            (uint64_t{static_cast<uint8_t>(w[6] >> 3)} << 15) | (uint64_t{w[6] & 3u} << 13) | (uint64_t{w[7]} << 5) |
                            (w[8] >> 3);
                } else if ((w[4] & 0xF0) == 0x20) {
                    kind = 1;
                    length = 12;
                    clock = (uint64_t{w[4] >> 1 & 7u} << 30) | (uint64_t{w[5]} << 22) | (uint64_t{static_cast<uint8_t>(w[6] >> 1)} << 15) |
                            (uint64_t{w[7]} << 7) | (w[8] >> 1);
                }
                // A stream keeps its kind of pack and its clock never goes
                // back: a pack that breaks either begins the next file.
                if (kind == 0 || (m_mpegNext > 0 && (kind != m_mpegKind || clock < m_mpegClock))) {
                    broken = true;
                } else {
                    m_mpegKind = kind;
                    m_mpegClock = clock;
                }
            } else if (code >= 0xBB) {
                length = 6 + Be16(w + 4);
            } else {
                broken = true;
            }
        }
        if (broken) {
            if (m_windowFlags)
                return m_windowFlags;
            if (m_mpegNext > 0)
                AddFoundFile(Bit(1), static_cast<uint64_t>(m_mpegStart), m_mpegNext, std::string());
            m_mpegStart = -1;
            // The pack that broke the chain may begin a file of its own.
            if (m_mpegNext == sectorStart && m_mpegNext > 0 && s[0] == 0 && s[1] == 0 && s[2] == 1 && s[3] == 0xBA)
                return DetectMpeg(s);
            return 0;
        }
        m_mpegNext += length;
    }
    return 0;
}
