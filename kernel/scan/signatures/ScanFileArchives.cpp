// ZIP (and Office Open XML) archives and Jet databases.
#include "kernel/base/LittleEndian.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/signatures/CScanFile.h"

#include <algorithm>
#include <cstring>

namespace {

// Recognises ZIP archives by their end record and Jet databases by the page where their run stops,
// so both keep state from sector to sector. DetectZip collects local header sectors in
// m_zipStarts; when an end record's directory figures lead back to one of them, ZipRecord reads
// the directory to choose the type, records the file and drops the starts it covers. DetectJet
// opens a database in m_jetStart, and EndJet closes and records it.
uint64_t Bit(int b) { return uint64_t{1} << b; }

} // namespace

// DetectZip has already matched start to the end record at byte p, so archiveBytes cannot wrap.
// After a stop nothing is recorded and the starts stay, which lets the sector be taken again.
void CScanFile::ZipRecord(int64_t start, uint64_t p, const uint8_t* eocdBytes)
{
    uint8_t eocd[22];
    std::memcpy(eocd, eocdBytes, 22);
    const uint32_t bps = m_bps;
    const uint16_t entries = le::Load16(eocd + 10);
    const uint64_t dirOffset = le::Load32(eocd + 16);
    const uint64_t archiveBytes = p - static_cast<uint64_t>(start) * bps; // the EOCD's offset in the archive
    int bit = 24;
    bool contentTypes = false;
    // The directory is read with the windows counted from the archive start.
    m_base = start;
    uint64_t at = dirOffset;
    for (uint32_t i = 0; i < entries && at < archiveBytes; ++i) {
        // 54 bytes are the 46 fixed bytes of a directory entry and the first 8 of its name.
        const uint8_t* w = GetWindow(at, 54);
        if (!w)
            break;
        char name[8];
        // Setting 0x20 folds letters to lower case and also turns '[' into '{', so
        // "[Content_Types].xml" is compared as "{content".
        for (int k = 0; k < 8; ++k)
            name[k] = static_cast<char>(w[46 + k] | 0x20);
        const uint16_t nameLength = le::Load16(w + 28);
        // A folder name decides the type only after the content types entry, so a plain ZIP with a
        // word/ folder keeps bit 24.
        if (std::memcmp(name, "{content", 8) == 0) {
            contentTypes = true;
        } else if (contentTypes && nameLength >= 3) {
            if (std::memcmp(name, "ppt/", 4) == 0 && nameLength >= 4) {
                bit = 25;
                break;
            }
            if (std::memcmp(name, "xl/", 3) == 0) {
                bit = 26;
                break;
            }
            if (std::memcmp(name, "word/", 5) == 0 && nameLength >= 5) {
                bit = 27;
                break;
            }
        }
        at += 46 + uint64_t{nameLength} + le::Load16(w + 30) + le::Load16(w + 32);
    }
    // Restored before any return, because later windows must count from the current sector again.
    m_base = m_current;
    if (m_windowFlags & ScanResult::Stop)
        return;
    const uint64_t size = uint64_t{le::Load16(eocd + 20)} + archiveBytes + 22;
    if (m_mask & Bit(bit))
        AddFoundFile(Bit(bit), static_cast<uint64_t>(start), size, std::string());
    // The archive's own local headers (and anything else inside it) are no
    // archives of their own.
    const uint64_t endSector = static_cast<uint64_t>(start) + (size + bps - 1) / bps;
    // With 512-byte sectors, start 100 and size 1022, endSector is 102: starts 100 and 101 go, 102
    // stays.
    m_zipStarts.erase(std::remove_if(m_zipStarts.begin(), m_zipStarts.end(),
                                     [&](int64_t s) {
                                         return s == start || (s > start && static_cast<uint64_t>(s) < endSector);
                                     }),
                      m_zipStarts.end());
}

uint8_t CScanFile::DetectZip(const uint8_t* s)
{
    const uint32_t bps = m_bps;
    // A sector taken again after a stop inside this detector adds no
    // second start.
    if (s[0] == 'P' && s[1] == 'K' && s[2] == 3 && s[3] == 4 &&
        (m_zipStarts.empty() || m_zipStarts.back() != m_current))
        m_zipStarts.push_back(m_current);
    if (m_zipStarts.empty())
        return 0;
    uint32_t avail = 0;
    const uint8_t* b = Extended(s, 22, avail);
    if (m_windowFlags)
        return m_windowFlags;
    // The 22 extra bytes let a record that begins near the sector's end be read whole; one
    // beginning in the next sector is left to that sector.
    for (uint32_t i = 0; i < bps && i + 22 <= avail; ++i) {
        if (b[i] != 'P' || b[i + 1] != 'K' || b[i + 2] != 5 || b[i + 3] != 6)
            continue;
        const uint64_t p = static_cast<uint64_t>(m_current) * bps + i;
        if (p == 0 || le::Load16(b + i + 4) != 0 || le::Load16(b + i + 6) != 0 || le::Load16(b + i + 10) == 0 ||
            le::Load32(b + i + 12) == 0)
            continue;
        const uint64_t dirEnd = uint64_t{le::Load32(b + i + 12)} + le::Load32(b + i + 16);
        uint8_t eocd[22];
        std::memcpy(eocd, b + i, 22);
        for (size_t k = 0; k < m_zipStarts.size(); ++k) {
            const int64_t start = m_zipStarts[k];
            // Directory size plus offset must equal the distance from start to the record: size
            // 300 and offset 5000 fit only a start 5300 bytes before p.
            if (start > m_current || dirEnd != p - static_cast<uint64_t>(start) * bps)
                continue;
            ZipRecord(start, p, eocd);
            if (m_windowFlags & ScanResult::Stop)
                return m_windowFlags;
            // ZipRecord has erased from m_zipStarts, so k can no longer be used.
            break;
        }
        if (m_zipStarts.empty())
            break;
        // The window may have moved during the directory walk.
        b = Extended(s, 22, avail);
    }
    return m_windowFlags;
}

void CScanFile::EndJet(int64_t endSector, bool wholePages)
{
    const int64_t start = m_jetStart;
    m_jetStart = -1;
    int64_t sectors = endSector - start;
    // A file cut short by a new header may end inside a page: 21 sectors with 8-sector pages
    // become 16.
    if (wholePages && m_jetPage)
        sectors = sectors / m_jetPage * m_jetPage;
    if (sectors <= 0)
        return;
    const uint64_t size = static_cast<uint64_t>(sectors) * m_bps;
    if (m_mask & Bit(33))
        AddFoundFile(Bit(33), static_cast<uint64_t>(start), size, std::string());
    if (m_mask & Bit(34))
        AddFoundFile(Bit(34), static_cast<uint64_t>(start), size, std::string());
}

uint8_t CScanFile::DetectJet(const uint8_t* s)
{
    const uint32_t version = le::Load32(s + 20);
    if (le::Load16(s) == 0x0100 && le::Load16(s + 2) == 0 && std::memcmp(s + 4, "Standard Jet DB", 15) == 0 &&
        version <= 1) {
        // The open database must be closed first, since EndJet clears m_jetStart and uses the old
        // m_jetPage.
        if (m_jetStart >= 0)
            EndJet(m_current, true);
        m_jetStart = m_current;
        // Pages are 2048 (version 0) or 4096 bytes, whatever the sector size.
        const uint32_t pageBytes = version == 0 ? 2048 : 4096;
        m_jetPage = static_cast<uint16_t>(std::max<uint32_t>(1, pageBytes / m_bps));
        return 0;
    }
    // Only the first sector of a page carries the page tag, so the others are passed over.
    if (m_jetStart < 0 || m_jetPage == 0 || (m_current - m_jetStart) % m_jetPage != 0)
        return 0;
    const uint16_t first = le::Load16(s);
    // Tags 0 and 0x0100 to 0x010A continue the database; 0x010B, for example, ends it before this
    // page, already on a page boundary.
    if (first != 0 && (first < 0x0100 || first > 0x010A))
        EndJet(m_current, false);
    return 0;
}
