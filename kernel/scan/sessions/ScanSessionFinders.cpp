/*
 * Turns the signature finder's state and the MFT finder's idle state into the byte layout of a
 * saved scan and back. The writers collect a whole section in memory and hand it to the file in
 * one write; the readers take it field by field through a ScanSessionReader, checking counts and
 * lengths before they size anything from them. No field carries a name or number of its own, so
 * each writer and its reader must keep the same order and widths. The signature section can also
 * end early or lack its extension, and the fields not stored then keep their defaults. A reader
 * that returns false may have filled part of its output.
 */
#include "kernel/scan/sessions/ScanSessionFinders.h"

#include "kernel/base/FileSignatureTypes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/scan/sessions/ScanSessionReader.h"
#include "kernel/volumes/CKFile.h"

#include <cstring>

namespace scansession {

namespace {

// Stands where an unnamed result has the low half of its type bit. A type whose low 32 bits were
// all ones would therefore be read as a named result.
constexpr uint32_t kNamedMarker = 0xFFFFFFFFu;
// The two tags stand where an older file has jpegStart and jpegScanSector. Both must match before
// the third value is taken as a length.
constexpr uint64_t kExtensionTag1 = 0xFFFFFFFFFFFFFFFFull;
constexpr uint64_t kExtensionTag2 = 0xFFFFFFFFFFFFFFFEull;
constexpr uint32_t kZipTag = 0x0050495A; // "ZIP" and 0
// The fixed detector blocks in their order; the ZIP starts and the text
// stack follow their blocks outside the declared length.
constexpr uint32_t kJpegBytes = 24, kCrwBytes = 12, kMpegBytes = 8, kZipBytes = 8, kJetBytes = 10,
                   kX3fBytes = 8, kMp3Bytes = 8, kTextBytes = 19, kResumeBytes = 9;
constexpr uint64_t kDetectorBytes =
    kJpegBytes + kCrwBytes + kMpegBytes + kZipBytes + kJetBytes + kX3fBytes + kMp3Bytes + kTextBytes;
// 24 + 12 + 8 + 8 + 10 + 8 + 8 + 19 = 97, and 106 with the resume block. A block that changes its
// size stops the build here, because files already saved declare these lengths.
static_assert(kDetectorBytes == 97, "the detector blocks are 97 bytes");
// The resume block follows only in a scan stopped inside a detector.
constexpr uint64_t kDetectorBytesResumed = kDetectorBytes + kResumeBytes;
constexpr uint32_t kMftTag = 0x4E10;
constexpr uint16_t kMftVersion = 0x0402;
constexpr uint32_t kMftBufferBytes = 4096;
// The 34 bytes are the fields before the buffer: 4 for the tag, five 2-byte or paired 1-byte
// values (10), two 4-byte counts (8), the 8-byte last sector and the 4-byte collected length.
constexpr uint32_t kMftBlockBytes = 34 + kMftBufferBytes;
constexpr uint32_t kCandidateBytes = 184;
constexpr uint32_t kRecordBytes = 72;

// A negative row means that the signature table has no such type.
bool IsTypeBit(uint64_t bit) { return FindFileSignatureRow(bit) >= 0; }

// Little-endian bytes appended to a block.
class Bytes {
public:
    void U8(uint8_t v) { m_data.push_back(v); }
    void U16(uint16_t v) { Put(v, 2); }
    void U32(uint32_t v) { Put(v, 4); }
    void U64(uint64_t v) { Put(v, 8); }
    void Raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        m_data.insert(m_data.end(), b, b + n);
    }
    // An empty block succeeds without a write.
    bool WriteTo(CKFile& file) const
    {
        return m_data.empty() || file.Write(m_data.data(), static_cast<uint32_t>(m_data.size())) == 0;
    }

private:
    // The low byte goes first whatever the machine's own order: 0x0402 in two bytes is stored as
    // 02 04.
    void Put(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            m_data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> m_data;
};

} // namespace

// Nothing reaches the file before the last line, so a name or text stack too long for its length
// field fails with no part of the section written.
bool WriteSignatureSection(CKFile& file, const sSignatureSection& s)
{
    Bytes b;
    b.U32(static_cast<uint32_t>(s.results.size()));
    for (const sSignatureResult& r : s.results) {
        if (r.name.empty()) {
            b.U64(r.typeBit);
            b.U64(r.start);
            b.U64(r.size);
            continue;
        }
        // The length is stored in the upper 16 bits of the second word, so 0xFFFF is the longest
        // name: 5 characters give 0x00050000.
        if (r.name.size() > 0xFFFF)
            return false;
        b.U32(kNamedMarker);
        b.U32(static_cast<uint32_t>(r.name.size()) << 16);
        b.U64(r.start);
        b.U64(r.size);
        // In a named result the type bit comes after the size, as the marker has taken its place
        // at the front. With a 5-character name the record has 32 + 5 + 1 = 38 bytes.
        b.U64(r.typeBit);
        b.Raw(r.name.data(), r.name.size());
        b.U8(0);
    }
    b.U64(kExtensionTag1);
    b.U64(kExtensionTag2);
    const bool resumed = s.resumeSector != kNoStart;
    // The declared length counts the fixed blocks only. Three ZIP starts add 24 bytes and the text
    // stack adds its own size, and neither changes this number.
    b.U64(resumed ? kDetectorBytesResumed : kDetectorBytes);
    b.U64(static_cast<uint64_t>(s.jpegStart));
    b.U64(static_cast<uint64_t>(s.jpegScanSector));
    b.U32(s.jpegOffset);
    b.U32(s.jpegBytesBefore);
    b.U64(static_cast<uint64_t>(s.crwStart));
    b.U32(s.crwScanned);
    b.U64(static_cast<uint64_t>(s.mpegStart));
    b.U32(static_cast<uint32_t>(s.zipStarts.size()));
    b.U32(kZipTag);
    for (uint64_t start : s.zipStarts)
        b.U64(start);
    b.U64(static_cast<uint64_t>(s.jetStart));
    b.U16(s.jetPageSectors);
    b.U64(static_cast<uint64_t>(s.x3fStart));
    b.U64(s.mp3SkipUntil);
    if (s.textStack.size() > 255)
        return false;
    b.U64(static_cast<uint64_t>(s.textStart));
    b.U64(s.textTypeBit);
    b.U8(s.textCarry);
    b.U8(s.textWide);
    b.U8(static_cast<uint8_t>(s.textStack.size()));
    b.Raw(s.textStack.data(), s.textStack.size());
    if (resumed) {
        b.U64(static_cast<uint64_t>(s.resumeSector));
        b.U8(s.resumeDetector);
    }
    return b.WriteTo(file);
}

// Starts from a default section, so whatever an older or shorter file does not store keeps its
// default value.
bool ReadSignatureSection(ScanSessionReader& in, sSignatureSection& s)
{
    s = sSignatureSection();
    uint32_t count = 0;
    // An unnamed result is the smallest: 24 bytes.
    if (!in.Count(count, 24))
        return false;
    s.results.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        sSignatureResult r;
        uint32_t first = 0, second = 0;
        if (!in.U32(first) || !in.U32(second))
            return false;
        if (first == kNamedMarker) {
            const uint32_t length = second >> 16;
            // The extra byte is the closing zero. The length is checked against the bytes left
            // before the name is sized; it is at most 65535, so adding 1 cannot wrap.
            if (!in.U64(r.start) || !in.U64(r.size) || !in.U64(r.typeBit) || length + 1u > in.Left())
                return false;
            r.name.resize(length);
            // Starts as 1 so that only a zero really read from the file passes the test.
            uint8_t zero = 1;
            if (!in.Read(&r.name[0], length) || !in.Read(&zero, 1) || zero != 0)
                return false;
        } else {
            // The two words read ahead of the marker test are the halves of the type bit: first 0
            // and second 2 give bit 33.
            r.typeBit = first | (static_cast<uint64_t>(second) << 32);
            if (!in.U64(r.start) || !in.U64(r.size))
                return false;
        }
        if (!IsTypeBit(r.typeBit))
            return false;
        s.results.push_back(std::move(r));
    }

    uint64_t head[3];
    for (uint64_t& v : head)
        if (!in.U64(v))
            return false;
    if (head[0] != kExtensionTag1 || head[1] != kExtensionTag2) {
        // An older file: these 24 bytes are the JPEG state.
        s.jpegStart = static_cast<int64_t>(head[0]);
        s.jpegScanSector = static_cast<int64_t>(head[1]);
        // The two 32-bit fields were read as one value, the earlier one in the low half:
        // 0x0000000A00000200 gives an offset of 0x200 and 10 bytes before.
        s.jpegOffset = static_cast<uint32_t>(head[2]);
        s.jpegBytesBefore = static_cast<uint32_t>(head[2] >> 32);
        return true;
    }
    uint64_t remaining = head[2];
    // The JPEG block is required, so 24 is the least length; the most is 106, with the resume
    // block.
    if (remaining < kJpegBytes || remaining > kDetectorBytesResumed || remaining > in.Left())
        return false;
    // Each block is there when the declared length covers it; a length
    // ending inside one is damage.
    auto take = [&](uint32_t bytes, bool& present) {
        // Length 36 pays for the JPEG block (24) and the CRW block (12), and the next call reports
        // its block as absent. Length 40 leaves 4 bytes, too few for the 8 of the MPEG block, and
        // fails.
        present = remaining != 0;
        if (!present)
            return true;
        if (remaining < bytes)
            return false;
        remaining -= bytes;
        return true;
    };
    bool present = false;
    uint64_t v64 = 0;
    uint32_t v32 = 0;
    if (!take(kJpegBytes, present) || !in.U64(v64))
        return false;
    s.jpegStart = static_cast<int64_t>(v64);
    if (!in.U64(v64) || !in.U32(s.jpegOffset) || !in.U32(s.jpegBytesBefore))
        return false;
    s.jpegScanSector = static_cast<int64_t>(v64);

    if (!take(kCrwBytes, present))
        return false;
    // The declared length ended on a block boundary, so the section is complete and the later
    // blocks count as not stored. The same holds after each block below.
    if (!present)
        return true;
    if (!in.U64(v64) || !in.U32(s.crwScanned))
        return false;
    s.crwStart = static_cast<int64_t>(v64);

    if (!take(kMpegBytes, present))
        return false;
    if (!present)
        return true;
    if (!in.U64(v64))
        return false;
    s.mpegStart = static_cast<int64_t>(v64);

    if (!take(kZipBytes, present))
        return false;
    if (!present)
        return true;
    uint32_t zipCount = 0;
    // The starts lie outside the declared length, so their count is checked against the bytes left
    // in the file instead. The product is taken in 64 bits, since a large count times 8 would wrap
    // in 32.
    if (!in.U32(zipCount) || !in.U32(v32) || v32 != kZipTag ||
        static_cast<uint64_t>(zipCount) * 8 > in.Left())
        return false;
    s.zipStarts.resize(zipCount);
    for (uint64_t& start : s.zipStarts)
        if (!in.U64(start))
            return false;

    if (!take(kJetBytes, present))
        return false;
    if (!present)
        return true;
    if (!in.U64(v64) || !in.U16(s.jetPageSectors))
        return false;
    s.jetStart = static_cast<int64_t>(v64);

    if (!take(kX3fBytes, present))
        return false;
    if (!present)
        return true;
    if (!in.U64(v64))
        return false;
    s.x3fStart = static_cast<int64_t>(v64);

    if (!take(kMp3Bytes, present))
        return false;
    if (!present)
        return true;
    if (!in.U64(s.mp3SkipUntil))
        return false;

    if (!take(kTextBytes, present))
        return false;
    if (!present)
        return true;
    // The carry, the wide flag and the stack's length, in the order they were written.
    uint8_t small[3];
    if (!in.U64(v64) || !in.U64(s.textTypeBit) || !in.Read(small, sizeof(small)))
        return false;
    s.textStart = static_cast<int64_t>(v64);
    // Zero is accepted here, unlike in a result, and stands for no type.
    if (s.textTypeBit != 0 && !IsTypeBit(s.textTypeBit))
        return false;
    s.textCarry = small[0];
    s.textWide = small[1];
    s.textStack.resize(small[2]);
    if (!in.Read(s.textStack.data(), small[2]))
        return false;

    // Length 97 leaves nothing at this point, and resumeSector keeps its default; 106 leaves
    // exactly these 9 bytes. Anything between, such as 100, fails.
    if (!take(kResumeBytes, present))
        return false;
    if (!present)
        return true;
    if (!in.U64(v64) || !in.Read(&s.resumeDetector, 1))
        return false;
    s.resumeSector = static_cast<int64_t>(v64);
    return true;
}

// Writes a section that holds no collected bytes, candidates or records, whatever m says of those
// counts; the geometry and the two record totals are taken from m. The size is fixed: 4130 + 4 + 4
// + 72 + 4 = 4214 bytes.
bool WriteIdleMftSection(CKFile& file, const sMftSection& m)
{
    Bytes b;
    b.U32(kMftTag);
    b.U16(kMftVersion);
    b.U16(m.bytesPerSector);
    b.U16(m.sectorsPerTrack);
    b.U16(m.heads);
    b.U8(m.media);
    b.U8(m.sectorShift);
    b.U32(m.fileRecords);
    b.U32(m.folderRecords);
    b.U64(static_cast<uint64_t>(m.lastSector));
    b.U32(0); // nothing collected
    const std::vector<uint8_t> buffer(kMftBufferBytes, 0);
    // The buffer and the record below are stored as zeros because the reader expects their full
    // sizes even when they are unused.
    b.Raw(buffer.data(), buffer.size());
    b.U32(0); // candidates
    b.U32(0); // their drives
    const uint8_t building[kRecordBytes] = {};
    b.Raw(building, sizeof(building));
    b.U32(0); // records
    return b.WriteTo(file);
}

// Restores the geometry and the totals. Of the buffer, the building record and the stored records
// it keeps only the counts, and it reads past their bytes so that the reader stands at the
// section's end.
bool ReadMftSection(ScanSessionReader& in, uint32_t bytesPerSector, sMftSection& m)
{
    m = sMftSection();
    std::vector<uint8_t> block(kMftBlockBytes);
    if (!in.Read(block.data(), kMftBlockBytes))
        return false;
    const uint8_t* p = block.data();
    if (le::Load32(p) != kMftTag)
        return false;
    // The offsets follow the writer's fields: the tag takes bytes 0 to 3 and the version 4 and 5,
    // so the sector size begins at 6.
    m.bytesPerSector = le::Load16(p + 6);
    m.sectorsPerTrack = le::Load16(p + 8);
    m.heads = le::Load16(p + 10);
    m.media = p[12];
    m.sectorShift = p[13];
    m.fileRecords = le::Load32(p + 14);
    m.folderRecords = le::Load32(p + 18);
    m.lastSector = static_cast<int64_t>(le::Load64(p + 22));
    m.bytesCollected = le::Load32(p + 30);
    // The scan's sector size with its shift; the collected record stays
    // inside the buffer.
    if (m.bytesPerSector != bytesPerSector || m.sectorShift > 15 || (1u << m.sectorShift) != bytesPerSector ||
        m.bytesCollected > kMftBufferBytes)
        return false;
    uint32_t drives = 0;
    if (!in.Count(m.candidateCount, kCandidateBytes))
        return false;
    // Only a section without candidates is accepted, so no candidate bytes follow, and the count
    // of drives must be 0 as well.
    if (m.candidateCount != 0)
        return false;
    uint8_t building[kRecordBytes];
    if (!in.U32(drives) || drives != m.candidateCount || !in.Read(building, sizeof(building)) ||
        !in.Count(m.recordCount, kRecordBytes))
        return false;
    // The product is taken in 64 bits so that a large count cannot wrap; 3 records skip 216 bytes.
    return in.Skip(static_cast<uint64_t>(m.recordCount) * kRecordBytes);
}

} // namespace scansession
