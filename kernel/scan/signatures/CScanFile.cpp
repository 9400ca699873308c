#include "kernel/scan/signatures/CScanFile.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/FileSignatureTypes.h"
#include "kernel/base/KernelTrace.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/scan/signatures/CKEntryFound.h"
#include "kernel/scan/scanner/CKScanner.h"

#include <cstring>

namespace {

// Sectors read ahead for the detectors' windows.
constexpr int64_t kReadAhead = 64;

uint64_t Bits(int from, int to)
{
    uint64_t m = 0;
    for (int b = from; b <= to; ++b)
        m |= uint64_t{1} << b;
    return m;
}

// The detectors in dispatch order (their bit in a detector set).
enum : uint32_t {
    kOle, kTiff, kX3f, kRaf, kMrw, kCrw, kJpeg, kRiff, kBmp, kMp3, kQuickTime, kCdr, kMpeg, kZip, kPst, kQbw,
    kJet, kText, kDetectorCount
};
static_assert(kDetectorCount == CScanFile::kDetectorTotal, "one bit per detector");

// Per first byte of a sector, the detectors whose header may begin with
// it (each detector still checks its whole header).
struct sFirstByteTable {
    uint32_t first[256] = {};
    uint32_t atFour[256] = {}; // QuickTime: the first atom's type letter
    sFirstByteTable()
    {
        auto add = [&](uint8_t byte, uint32_t detector) { first[byte] |= 1u << detector; };
        add(0xD0, kOle);
        add('I', kTiff), add('M', kTiff);
        add('F', kX3f);
        add('F', kRaf);
        add(0x00, kMrw);
        add('I', kCrw), add('M', kCrw);
        add(0xFF, kJpeg);
        add('R', kRiff);
        add('B', kBmp);
        add('I', kMp3), add(0xFF, kMp3);
        add('R', kCdr);
        add(0x00, kMpeg);
        add('P', kZip);
        add('!', kPst);
        add(0x00, kJet);
        // Byte-order marks, blanks, "{" and "<".
        for (uint8_t b : {0xEF, 0xFF, 0x20, 0x09, 0x0D, 0x0A, 0x7B, 0x3C})
            add(b, kText);
        for (const char* p = "fmupsjwlcictkP"; *p; ++p)
            atFour[static_cast<uint8_t>(*p)] |= 1u << kQuickTime;
    }
};

uint32_t HeaderDetectors(const uint8_t* s)
{
    static const sFirstByteTable kTable;
    uint32_t set = kTable.first[s[0]] | kTable.atFour[s[4]];
    if (s[96] == 'M' && std::memcmp(s + 96, "MAUI", 4) == 0)
        set |= 1u << kQbw;
    return set;
}

} // namespace

CScanFile::CScanFile(CKScanner* scanner) : m_scanner(scanner), m_bps(scanner->GetBytesPerSector()) {}

CScanFile::~CScanFile() = default;

void CScanFile::Reset()
{
    m_results.clear();
    // Entries and folders handed out may still be held by facades: the
    // entries are kept aside until the finder goes, the folders stay and
    // list the new results on demand.
    for (auto& entry : m_entries)
        if (entry)
            m_retiredEntries.push_back(std::move(entry));
    m_entries.clear();
    for (auto& folder : m_folders)
        folder->ReleaseChildren();
    m_windowValid = false;
    m_aheadCount = 0;
    m_bps = m_scanner->GetBytesPerSector();
    m_x3fStart = m_crwStart = m_jpegStart = m_mpegStart = m_jetStart = -1;
    m_crwScanned = m_jpegOffset = m_jpegBefore = 0;
    m_jpegScanSector = 0;
    m_jpegLastFF = false;
    m_mp3SkipUntil = 0;
    m_mpegNext = 0;
    m_mpegKind = 0;
    m_mpegClock = 0;
    m_zipStarts.clear();
    m_jetPage = 0;
    m_resumeSector = -1;
    m_resumeDetector = 0;
    ClearText();
}

void CScanFile::ClearText()
{
    m_textStart = -1;
    m_textType = 0;
    m_textCarry = 0;
    m_textWide = 0;
    m_textDepth = 0;
    m_textStack.clear();
}

CKString CScanFile::NumberText(uint32_t resultIndex)
{
    const std::string digits = std::to_string(static_cast<uint64_t>(resultIndex) + 10000001);
    return CKString(digits.c_str() + 1);
}

uint8_t CScanFile::CheckSector(const uint8_t* sector)
{
    m_bps = m_scanner->GetBytesPerSector();
    m_mask = m_scanner->GetParameters().signatureMask;
    // Every detector reads at least a 512-byte header from the sector.
    if (m_mask == 0 || m_bps < 512)
        return 0;
    m_current = m_scanner->GetCurrentSector();
    // The detectors of the mask, worked out again when the mask changes.
    struct sDetector {
        uint8_t (CScanFile::*run)(const uint8_t*);
        uint64_t bits;
        const char16_t* trace;
    };
    static const sDetector kDetectors[kDetectorCount] = {
        {&CScanFile::DetectOle, Bits(28, 32), u"OLE"},
        {&CScanFile::DetectTiff, 0x1FF80, u"TIF"},
        {&CScanFile::DetectX3f, Bits(17, 17), u"X3F"},
        {&CScanFile::DetectRaf, Bits(18, 18), u"RAF"},
        {&CScanFile::DetectMrw, Bits(19, 19), u"MRW"},
        {&CScanFile::DetectCrw, Bits(3, 3), u"CRW"},
        {&CScanFile::DetectJpeg, Bits(4, 4), u"JPG"},
        {&CScanFile::DetectRiff, Bits(20, 23), u"RIF"},
        {&CScanFile::DetectBmp, Bits(2, 2), u"BMP"},
        {&CScanFile::DetectMp3, Bits(36, 36), u"MP3"},
        {&CScanFile::DetectQuickTime, Bits(35, 35) | Bits(40, 56), u"MOV"},
        {&CScanFile::DetectCdr, Bits(0, 0), u"CDR"},
        {&CScanFile::DetectMpeg, Bits(1, 1), u"MPG"},
        {&CScanFile::DetectZip, Bits(24, 27), u"ZIP"},
        {&CScanFile::DetectPst, Bits(5, 5), u"PST"},
        {&CScanFile::DetectQbw, Bits(6, 6), u"QBW"},
        {&CScanFile::DetectJet, Bits(33, 34), u"JDB"},
        {&CScanFile::DetectText, Bits(37, 39), u"TXT"},
    };
    if (m_activeMask != m_mask || m_activeBits == 0) {
        m_activeBits = 0;
        for (uint32_t i = 0; i < sizeof kDetectors / sizeof kDetectors[0]; ++i)
            if (kDetectors[i].bits & m_mask)
                m_activeBits |= uint32_t{1} << i;
        m_activeMask = m_mask;
    }
    // Most sectors start no file and carry none: only the detectors whose
    // header may begin with these bytes, and those with a file in
    // progress, look at them.
    uint32_t wanted = HeaderDetectors(sector);
    if (m_x3fStart >= 0)
        wanted |= 1u << kX3f;
    if (m_crwStart >= 0)
        wanted |= 1u << kCrw;
    if (m_jpegStart >= 0)
        wanted |= 1u << kJpeg;
    if (m_mpegStart >= 0)
        wanted |= 1u << kMpeg;
    if (!m_zipStarts.empty())
        wanted |= 1u << kZip;
    if (m_jetStart >= 0)
        wanted |= 1u << kJet;
    if (m_textStart >= 0)
        wanted |= 1u << kText;
    // A stop inside a detector resumes at that detector: the ones before
    // it have taken this sector already.
    if (m_resumeSector == m_current)
        wanted &= ~((uint32_t{1} << m_resumeDetector) - 1);
    m_resumeSector = -1;
    wanted &= m_activeBits;
    uint8_t result = 0;
    while (wanted != 0) {
        uint32_t index = 0;
        while (!(wanted & (uint32_t{1} << index)))
            ++index;
        wanted &= wanted - 1;
        const sDetector& d = kDetectors[index];
        m_base = m_current;
        m_windowFlags = 0;
        uint8_t flags = 0;
        // Only C++ exceptions (memory running out) are caught: bad memory
        // accesses are prevented by bounds checks, never caught.
        try {
            flags = (this->*d.run)(sector);
        } catch (...) {
            KernelTrace(1, d.trace, 0, 0);
            flags = 0;
        }
        m_base = m_current;
        result |= flags | (m_windowFlags & ScanResult::Stop);
        if (result & ScanResult::Stop) {
            m_resumeSector = m_current;
            m_resumeDetector = static_cast<uint8_t>(index);
            break;
        }
    }
    return result;
}

const uint8_t* CScanFile::GetWindow(uint64_t offset, uint32_t length)
{
    const uint64_t bps = m_bps;
    if (length == 0 || bps == 0)
        return nullptr;
    const uint64_t q = offset / bps, r = offset % bps;
    if (r + length > 2 * bps)
        return nullptr;
    const int64_t total = m_scanner->GetTotalSectors();
    if (m_base < 0 || q > static_cast<uint64_t>(total))
        return nullptr;
    const int64_t s = m_base + static_cast<int64_t>(q);
    // Bytes past the device end do not exist.
    const uint64_t lastByte = static_cast<uint64_t>(s) * bps + r + length; // exclusive
    if (s >= total || lastByte > static_cast<uint64_t>(total) * bps)
        return nullptr;
    // Walks move forward through a file: sectors read ahead (quietly, so
    // that a sector nobody asked for never raises a question) serve them.
    const int64_t needed = static_cast<int64_t>((r + length + bps - 1) / bps);
    if (m_aheadCount > 0 && s >= m_aheadStart && s + needed <= m_aheadStart + m_aheadCount)
        return m_ahead.data() + static_cast<size_t>(s - m_aheadStart) * bps + r;
    if (total - s >= kReadAhead && !m_scanner->IsBuffered(s, static_cast<uint32_t>(needed))) {
        m_ahead.resize(static_cast<size_t>(kReadAhead) * bps);
        m_aheadCount = 0;
        if (m_scanner->ReadQuietly(s, static_cast<uint8_t>(kReadAhead), m_ahead.data())) {
            m_aheadStart = s;
            m_aheadCount = kReadAhead;
            return m_ahead.data() + r;
        }
    }
    if (m_window.size() != 2 * bps)
        m_window.assign(2 * bps, 0), m_windowValid = false;
    if (m_windowValid && m_windowSector == s)
        return m_window.data() + r;
    if (m_windowValid && m_windowSector == s - 1 && r + length <= bps)
        return m_window.data() + bps + r;
    m_windowValid = false;
    const uint8_t flags = m_scanner->ReadSectors(s, 2, m_window.data());
    if (flags) {
        m_windowFlags |= flags;
        return nullptr;
    }
    m_windowValid = true;
    m_windowSector = s;
    return m_window.data() + r;
}

const uint8_t* CScanFile::Extended(const uint8_t* s, uint32_t extra, uint32_t& avail)
{
    m_scratch.resize(m_bps + extra);
    std::memcpy(m_scratch.data(), s, m_bps);
    avail = m_bps;
    if (const uint8_t* next = GetWindow(m_bps, extra)) {
        std::memcpy(m_scratch.data() + m_bps, next, extra);
        avail += extra;
    }
    return m_scratch.data();
}

void CScanFile::AddFoundFile(uint64_t typeBit, uint64_t startSector, uint64_t size, const std::string& name)
{
    // A size from the file never reaches past the device.
    const uint64_t deviceBytes = static_cast<uint64_t>(m_scanner->GetTotalSectors()) * m_bps;
    const uint64_t startByte = startSector * m_bps;
    if (startByte >= deviceBytes)
        return;
    if (size > deviceBytes - startByte)
        size = deviceBytes - startByte;

    std::string clean = name;
    bool kept = false;
    for (char& c : clean) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || std::strchr("\"*/:<>?\\|", c)) {
            c = '_';
        } else {
            kept = true;
        }
    }
    if (!kept || clean.size() >= 260)
        clean.clear();

    std::unique_ptr<_result> r(new _result);
    r->typeBit = typeBit;
    r->startSector = startSector;
    r->size = size;
    r->name = clean;
    m_results.push_back(std::move(r));
    m_entries.emplace_back();
    // The folders stay (facades may hold them); they list again on demand.
    for (auto& folder : m_folders)
        folder->ReleaseChildren();

    if (Events* sink = GetKernelEvents()) {
        GetKernelProgress().Pause();
        CKString display(u"File");
        display += NumberText(static_cast<uint32_t>(m_results.size() - 1));
        if (!clean.empty() && clean[0] == '.') {
            display += CKString(clean.c_str());
        } else if (!clean.empty()) {
            display = CKString(clean.c_str());
        } else {
            display += u".";
            display += GetFileSignatureText(typeBit, SignatureText::Name);
        }
        sink->OnSignatureFileFound(typeBit, startSector, size, display);
        GetKernelProgress().Resume();
    }
}

CKEntryFound* CScanFile::GetFoundEntry(uint32_t i)
{
    if (i >= m_results.size())
        return nullptr;
    if (!m_entries[i])
        m_entries[i].reset(new CKEntryFound(this, i));
    return m_entries[i].get();
}

CKEntryFolder* CScanFile::GetFolder(uint64_t mask)
{
    for (auto& f : m_folders)
        if (f->GetMask() == mask)
            return f.get();
    m_folders.emplace_back(new CKEntryFolder(this, mask, static_cast<int32_t>(m_folders.size())));
    return m_folders.back().get();
}
