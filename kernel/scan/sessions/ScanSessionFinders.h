#pragma once
// The full scan's signature-finder and MFT-finder sections of a saved scan.
// The signature section is the one layout of the signature finder's state
// (CScanFile::SaveState and LoadState map the finder onto it); it is read
// whole through the bounded reader before the finder takes any of it.
// This engine has no MFT finder yet: it writes that section as it stands
// for a finder that found nothing and has no record in progress, and reads
// it whole, checked, so that a file holding more than that is refused
// rather than loaded with that part lost.
#include <cstdint>
#include <string>
#include <vector>

class CKFile;
class ScanSessionReader;

namespace scansession {

constexpr int64_t kNoStart = -1;

struct sSignatureResult {
    uint64_t typeBit = 0; // one of the signature table's bits
    uint64_t start = 0;
    uint64_t size = 0;
    std::string name;     // bytes as saved; empty without a name
};

struct sSignatureSection {
    std::vector<sSignatureResult> results;
    // Detector states; starts are kNoStart without a file in progress.
    int64_t jpegStart = kNoStart, jpegScanSector = 0;
    uint32_t jpegOffset = 0, jpegBytesBefore = 0;
    int64_t crwStart = kNoStart;
    uint32_t crwScanned = 0;
    int64_t mpegStart = kNoStart;
    std::vector<uint64_t> zipStarts;
    int64_t jetStart = kNoStart;
    uint16_t jetPageSectors = 0;
    int64_t x3fStart = kNoStart;
    uint64_t mp3SkipUntil = 0;
    int64_t textStart = kNoStart;
    uint64_t textTypeBit = 0;
    uint8_t textCarry = 0, textWide = 0;
    std::vector<uint8_t> textStack;
    // A stop inside a detector: the sector and the detector (in dispatch
    // order) the scan resumes at; written only when there is one.
    int64_t resumeSector = kNoStart;
    uint8_t resumeDetector = 0;
};

bool WriteSignatureSection(CKFile& file, const sSignatureSection& section);
// The results, then either the detector states of the current layout or
// the JPEG state alone (files from before the others were kept). False on
// a short or damaged section, a type bit outside the table, or a declared
// detector length this layout does not know.
bool ReadSignatureSection(ScanSessionReader& reader, sSignatureSection& section);

// The MFT finder's block, fixed part: geometry, counters and the record
// being collected.
struct sMftSection {
    uint16_t bytesPerSector = 512;
    uint16_t sectorsPerTrack = 63;
    uint16_t heads = 255;
    uint8_t media = 0;
    uint8_t sectorShift = 9;
    uint32_t fileRecords = 0;
    uint32_t folderRecords = 0;
    int64_t lastSector = -1;
    uint32_t bytesCollected = 0;
    uint32_t candidateCount = 0;
    uint32_t recordCount = 0;

    bool IsIdle() const { return candidateCount == 0 && recordCount == 0; }
};

// An MFT section without candidates or records.
bool WriteIdleMftSection(CKFile& file, const sMftSection& section);
// The block must carry the finder's tag, the scan's sector size with its
// shift and at most a buffer's worth collected. Candidates carry their
// drives' states, which only the finder can read: a section with
// candidates is read up to them and refused; records are read and kept
// as a count.
bool ReadMftSection(ScanSessionReader& reader, uint32_t bytesPerSector, sMftSection& section);

} // namespace scansession
