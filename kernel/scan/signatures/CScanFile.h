#pragma once
// CScanFile: the signature finder of the full scan. Every sector of the
// range is offered while the signature mask is not 0; eighteen detectors,
// each run only when its type bits meet the mask, recognise files that
// start at a sector by their headers and size them from the formats' own
// fields. Files whose end cannot be seen from the header keep a small
// in-progress state that later sectors complete. Each file found becomes a
// result (type bit, start sector, size, the name the file carries), is
// announced through the Events sink, and can be listed and read as a found
// file (CKEntryFound, CKEntryFolder).
//
// Everything read from the device is hostile: every loop over on-disk
// structures is bounded (the bounds are named in the detectors' sources),
// sums are taken in 64 bits and checked, and a size that would pass the
// device end is cut there.
#include "kernel/base/CKString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CKFile;
class CKScanner;
class ScanSessionReader;
class CKEntryFound;
class CKEntryFolder;

class CScanFile {
public:
    struct _result {
        uint64_t typeBit = 0;
        uint64_t startSector = 0;
        uint64_t size = 0;
        std::string name; // ANSI; empty when the file carries none
    };

    explicit CScanFile(CKScanner* scanner);
    ~CScanFile();
    CScanFile(const CScanFile&) = delete;
    CScanFile& operator=(const CScanFile&) = delete;

    // Result flags (CKScanner's ScanResult): a stop answered to a window
    // read reaches the caller.
    uint8_t CheckSector(const uint8_t* sector);
    void Reset();
    // The results and in-progress states in the scan session file.
    bool SaveState(CKFile& file);
    // Resets, then reads what SaveState wrote (or an older record without
    // the detector states) for a scan standing at current. False, and
    // nothing taken, on a short or damaged record, a result off the device
    // or a file in progress from past current.
    bool LoadState(ScanSessionReader& reader, int64_t current);

    uint32_t GetFoundFileCount() const { return static_cast<uint32_t>(m_results.size()); }
    const _result* GetResult(uint32_t i) const { return i < m_results.size() ? m_results[i].get() : nullptr; }
    // Made on first use and kept; null past the results.
    CKEntryFound* GetFoundEntry(uint32_t i);
    // The folder listing the results whose type bit is in mask; kept.
    CKEntryFolder* GetFolder(uint64_t mask);
    CKScanner* GetScanner() const { return m_scanner; }

    // The one way a detector records a file.
    void AddFoundFile(uint64_t typeBit, uint64_t startSector, uint64_t size, const std::string& name);
    // length bytes at offset bytes from the start of the base sector (the
    // current one, or the archive start during the ZIP directory walk); null
    // when they cannot be had: more than two sectors from the offset's
    // sector, past the device end, or unreadable.
    const uint8_t* GetWindow(uint64_t offset, uint32_t length);

    // How many detectors there are.
    static constexpr uint8_t kDetectorTotal = 18;

    // The display name the Events sink gets: "File0000001.JPG".
    static CKString NumberText(uint32_t resultIndex);

private:
    // The detectors, in dispatch order.
    uint8_t DetectOle(const uint8_t* s);
    uint8_t DetectTiff(const uint8_t* s);
    uint8_t DetectX3f(const uint8_t* s);
    uint8_t DetectRaf(const uint8_t* s);
    uint8_t DetectMrw(const uint8_t* s);
    uint8_t DetectCrw(const uint8_t* s);
    uint8_t DetectJpeg(const uint8_t* s);
    uint8_t DetectRiff(const uint8_t* s);
    uint8_t DetectBmp(const uint8_t* s);
    uint8_t DetectMp3(const uint8_t* s);
    uint8_t DetectQuickTime(const uint8_t* s);
    uint8_t DetectCdr(const uint8_t* s);
    uint8_t DetectMpeg(const uint8_t* s);
    uint8_t DetectZip(const uint8_t* s);
    uint8_t DetectPst(const uint8_t* s);
    uint8_t DetectQbw(const uint8_t* s);
    uint8_t DetectJet(const uint8_t* s);
    uint8_t DetectText(const uint8_t* s);

    // The sector with up to extra bytes of the next one behind it (fewer
    // at the device end or when the next cannot be read); avail = bytes.
    const uint8_t* Extended(const uint8_t* s, uint32_t extra, uint32_t& avail);
    // The MP3 frame run from offset (relative to the current sector): end
    // offset and milliseconds; false when a frame's CRC does not match.
    bool WalkMpegAudioFrames(uint64_t offset, uint64_t& end, uint64_t& milliseconds);
    void ZipRecord(int64_t start, uint64_t p, const uint8_t* eocd);
    void EndJet(int64_t endSector, bool wholePages);
    void ClearText();
    bool TextCharAt(const uint8_t* buf, uint32_t avail, uint32_t pos, uint16_t& c) const;
    bool TextMatch(const uint8_t* buf, uint32_t avail, uint32_t pos, const char* token, bool foldCase) const;

    CKScanner* m_scanner;
    uint32_t m_bps;
    int64_t m_current = 0; // the sector being checked
    int64_t m_base = 0;    // the sector windows count from
    uint64_t m_mask = 0;
    uint64_t m_activeMask = 0;
    uint32_t m_activeBits = 0; // the detectors of m_activeMask, one bit each in dispatch order
    // A stop inside a detector: the sector and the detector to resume at.
    int64_t m_resumeSector = -1;
    uint8_t m_resumeDetector = 0;
    uint8_t m_windowFlags = 0; // what window reads of this sector answered
    std::vector<std::unique_ptr<_result>> m_results;
    std::vector<std::unique_ptr<CKEntryFound>> m_entries;
    std::vector<std::unique_ptr<CKEntryFolder>> m_folders;
    std::vector<std::unique_ptr<CKEntryFound>> m_retiredEntries; // from before a reset
    std::vector<uint8_t> m_window;
    int64_t m_windowSector = 0;
    bool m_windowValid = false;
    std::vector<uint8_t> m_ahead; // sectors read ahead of a window
    int64_t m_aheadStart = 0;
    int64_t m_aheadCount = 0;
    std::vector<uint8_t> m_scratch;

    // In-progress states (start -1: none).
    int64_t m_x3fStart = -1;
    int64_t m_crwStart = -1;
    uint32_t m_crwScanned = 0;
    int64_t m_jpegStart = -1;
    int64_t m_jpegScanSector = 0;
    uint32_t m_jpegOffset = 0;
    uint32_t m_jpegBefore = 0;
    bool m_jpegLastFF = false; // the last sector searched ended in FF
    int64_t m_mp3SkipUntil = 0;
    int64_t m_mpegStart = -1;
    uint64_t m_mpegNext = 0; // byte offset of the next start code from the file start
    uint8_t m_mpegKind = 0;  // 1 MPEG-1 packs, 2 MPEG-2 packs
    uint64_t m_mpegClock = 0; // the last pack's system clock reference
    std::vector<int64_t> m_zipStarts;
    int64_t m_jetStart = -1;
    uint16_t m_jetPage = 0;
    int64_t m_textStart = -1;
    uint64_t m_textType = 0;
    uint32_t m_textCarry = 0;
    uint8_t m_textWide = 0;
    uint8_t m_textDepth = 0; // RTF nesting, HTM state
    std::string m_textStack;
};
