// The signature finder's part of a scan session file. The layout is read
// and written by ScanSessionFinders; here the finder's states are mapped
// onto it and a loaded section is checked against the device and the scan
// before anything of it is taken.
#include "kernel/scan/signatures/CKEntryFound.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/signatures/CScanFile.h"
#include "kernel/scan/sessions/ScanSessionFinders.h"

#include <cstring>

namespace {

constexpr uint64_t kRtf = uint64_t{1} << 37, kXml = uint64_t{1} << 38, kHtml = uint64_t{1} << 39;

// A name as AddFoundFile's clean-up leaves it: it may become a file name
// when the found file is recovered.
bool IsCleanName(const std::string& name)
{
    if (name.size() >= 260)
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*/:<>?\\|", c))
            return false;
    return true;
}

} // namespace

bool CScanFile::SaveState(CKFile& file)
{
    scansession::sSignatureSection s;
    s.results.reserve(m_results.size());
    for (const auto& r : m_results)
        s.results.push_back(scansession::sSignatureResult{r->typeBit, r->startSector, r->size, r->name});
    s.jpegStart = m_jpegStart;
    s.jpegScanSector = m_jpegScanSector;
    // An FF ending the sector searched last is kept as the impossible
    // offset bps (a straddling FF D9), so the record keeps its layout.
    s.jpegOffset = m_jpegLastFF && m_jpegOffset == 0 ? m_bps : m_jpegOffset;
    s.jpegBytesBefore = m_jpegBefore;
    s.crwStart = m_crwStart;
    s.crwScanned = m_crwScanned;
    // The pack chain is walked again from the start when loaded.
    s.mpegStart = m_mpegStart;
    s.zipStarts.assign(m_zipStarts.begin(), m_zipStarts.end());
    s.jetStart = m_jetStart;
    s.jetPageSectors = m_jetPage;
    s.x3fStart = m_x3fStart;
    s.mp3SkipUntil = static_cast<uint64_t>(m_mp3SkipUntil);
    s.textStart = m_textStart;
    s.textTypeBit = m_textType;
    s.textCarry = static_cast<uint8_t>(m_textCarry);
    s.textWide = m_textWide;
    // RTF keeps its depth and HTML its state as the stack's count.
    if (m_textType == kXml)
        s.textStack.assign(m_textStack.begin(), m_textStack.end());
    else
        s.textStack.assign(m_textDepth, '{');
    if (m_resumeSector >= 0) {
        s.resumeSector = m_resumeSector;
        s.resumeDetector = m_resumeDetector;
    }
    return scansession::WriteSignatureSection(file, s);
}

bool CScanFile::LoadState(ScanSessionReader& in, int64_t current)
{
    Reset();
    scansession::sSignatureSection s;
    if (!scansession::ReadSignatureSection(in, s))
        return false;
    const int64_t total = m_scanner->GetTotalSectors();
    const uint64_t bps = m_bps;
    if (total <= 0 || bps == 0 || current < 0 || current > total)
        return false;
    // Results lie on the device (sizes are cut at its end when found);
    // files in progress started at a sector the scan has reached.
    for (const scansession::sSignatureResult& r : s.results)
        if (r.start >= static_cast<uint64_t>(total) || r.size > (static_cast<uint64_t>(total) - r.start) * bps ||
            (!r.name.empty() && !IsCleanName(r.name)))
            return false;
    auto reached = [&](int64_t start) { return start == scansession::kNoStart || (start >= 0 && start <= current); };
    if (!reached(s.jpegStart) || !reached(s.crwStart) || !reached(s.mpegStart) || !reached(s.jetStart) ||
        !reached(s.x3fStart) || !reached(s.textStart) || s.mp3SkipUntil > static_cast<uint64_t>(total))
        return false;
    for (uint64_t start : s.zipStarts)
        if (start > static_cast<uint64_t>(current))
            return false;
    // The JPEG scan sector lies where the detector puts it: within the
    // 32-bit byte count of its start; the offset inside the sector, or bps
    // for an FF ending the sector before.
    if (s.jpegStart >= 0 && (s.jpegScanSector < s.jpegStart ||
                             static_cast<uint64_t>(s.jpegScanSector - s.jpegStart) > UINT32_MAX / bps ||
                             s.jpegOffset > bps))
        return false;
    if (s.textStart >= 0 &&
        ((s.textTypeBit != kRtf && s.textTypeBit != kXml && s.textTypeBit != kHtml) || s.textWide > 1))
        return false;
    // A scan stopped inside a detector resumes at its own sector.
    if (s.resumeSector != scansession::kNoStart && (s.resumeSector != current || s.resumeDetector >= kDetectorTotal))
        return false;

    for (scansession::sSignatureResult& r : s.results) {
        std::unique_ptr<_result> result(new _result);
        result->typeBit = r.typeBit;
        result->startSector = r.start;
        result->size = r.size;
        result->name = std::move(r.name);
        m_results.push_back(std::move(result));
        m_entries.emplace_back();
    }
    // States without a file in progress are taken as saved: the detectors
    // set them afresh with the next file, and a save writes them back.
    m_jpegStart = s.jpegStart;
    m_jpegScanSector = s.jpegScanSector;
    m_jpegLastFF = s.jpegOffset == bps;
    m_jpegOffset = m_jpegLastFF ? 0 : s.jpegOffset;
    m_jpegBefore = s.jpegBytesBefore;
    m_crwStart = s.crwStart;
    m_crwScanned = s.crwScanned;
    // The detector follows the pack chain from the start again.
    m_mpegStart = s.mpegStart;
    m_zipStarts.assign(s.zipStarts.begin(), s.zipStarts.end());
    m_jetStart = s.jetPageSectors != 0 ? s.jetStart : -1;
    m_jetPage = s.jetPageSectors;
    m_x3fStart = s.x3fStart;
    m_mp3SkipUntil = static_cast<int64_t>(s.mp3SkipUntil);
    m_resumeSector = s.resumeSector;
    m_resumeDetector = s.resumeDetector;
    m_textStart = s.textStart;
    m_textType = s.textTypeBit;
    m_textCarry = s.textCarry;
    m_textWide = s.textWide;
    if (m_textType == kXml)
        m_textStack.assign(s.textStack.begin(), s.textStack.end());
    else
        m_textDepth = static_cast<uint8_t>(s.textStack.size());
    return true;
}
