// The signature finder's part of a scan session file: the results, then an
// extension header and the detectors' in-progress states.
#include "kernel/base/LittleEndian.h"
#include "kernel/scan/CKEntryFound.h"
#include "kernel/scan/CScanFile.h"
#include "kernel/volumes/CKFile.h"

#include <cstring>

namespace {

// Marks a named result in the low 32 bits of its first 8 bytes. An unnamed result has its typeBit
// there, so a typeBit must not have all of its low 32 bits set.
constexpr uint32_t kNamedMarker = 0xFFFFFFFF;
constexpr uint32_t kZipTag = 0x0050495A;
// The blocks written after this length add up to it: 24 + 12 + 8 + 8 + 10 + 8 + 8 + 19 = 97. The
// zip starts and the text stack's bytes vary in number and are not counted.
constexpr uint64_t kFixedLength = 97;
constexpr uint32_t kMaxZipStarts = 0x1000000;

class Writer {
public:
    explicit Writer(CKFile& f) : m_file(f) {}
    void U8(uint8_t v) { Put(&v, 1); }
    void U16(uint16_t v) { uint8_t b[2]; le::Store16(b, v); Put(b, 2); }
    void U32(uint32_t v) { uint8_t b[4]; le::Store32(b, v); Put(b, 4); }
    void U64(uint64_t v) { uint8_t b[8]; le::Store64(b, v); Put(b, 8); }
    void Put(const void* p, uint32_t n) { m_ok = m_ok && m_file.Write(p, n) == 0; }
    bool Ok() const { return m_ok; }

private:
    CKFile& m_file;
    bool m_ok = true;
};

// After a failed read the later getters leave the file alone and return 0 from their cleared
// buffers, so a value counts only while Ok holds.
class Reader {
public:
    explicit Reader(CKFile& f) : m_file(f) {}
    uint8_t U8() { uint8_t b[1] = {}; Get(b, 1); return b[0]; }
    uint16_t U16() { uint8_t b[2] = {}; Get(b, 2); return le::Load16(b); }
    uint32_t U32() { uint8_t b[4] = {}; Get(b, 4); return le::Load32(b); }
    uint64_t U64() { uint8_t b[8] = {}; Get(b, 8); return le::Load64(b); }
    void Get(void* p, uint32_t n) { m_ok = m_ok && m_file.Read(p, n) == 0; }
    bool Ok() const { return m_ok; }

private:
    CKFile& m_file;
    bool m_ok = true;
};

} // namespace

// LoadState reads the fields in this same order. A new block can go only after the text stack's
// bytes, with kFixedLength raised by its size.
bool CScanFile::SaveState(CKFile& file)
{
    Writer w(file);
    w.U32(static_cast<uint32_t>(m_results.size()));
    for (const auto& r : m_results) {
        if (r->name.empty()) {
            w.U64(r->typeBit);
        } else {
            w.U32(kNamedMarker);
            // The length sits in the upper 16 bits: a name of 5 bytes gives 0x00050000, which
            // LoadState shifts down to 5 again.
            w.U32(static_cast<uint32_t>(r->name.size()) << 16);
        }
        w.U64(r->startSector);
        w.U64(r->size);
        if (!r->name.empty()) {
            w.U64(r->typeBit);
            w.Put(r->name.c_str(), static_cast<uint32_t>(r->name.size()) + 1);
        }
    }
    // Older records hold the JPEG start and scan sector in these two places, so this pair tells
    // LoadState that a length and blocks follow.
    w.U64(UINT64_MAX);
    w.U64(UINT64_MAX - 1);
    w.U64(kFixedLength);
    // An FF ending the sector searched last is kept as the impossible
    // offset bps (a straddling FF D9), so the record keeps its layout.
    w.U64(static_cast<uint64_t>(m_jpegStart));
    w.U64(static_cast<uint64_t>(m_jpegScanSector));
    w.U32(m_jpegLastFF && m_jpegOffset == 0 ? m_bps : m_jpegOffset);
    w.U32(m_jpegBefore);
    w.U64(static_cast<uint64_t>(m_crwStart));
    w.U32(m_crwScanned);
    w.U64(static_cast<uint64_t>(m_mpegStart));
    w.U32(static_cast<uint32_t>(m_zipStarts.size()));
    w.U32(kZipTag);
    for (int64_t s : m_zipStarts)
        w.U64(static_cast<uint64_t>(s));
    w.U64(static_cast<uint64_t>(m_jetStart));
    w.U16(m_jetPage);
    w.U64(static_cast<uint64_t>(m_x3fStart));
    w.U64(static_cast<uint64_t>(m_mp3SkipUntil));
    w.U64(static_cast<uint64_t>(m_textStart));
    w.U64(m_textType);
    w.U8(static_cast<uint8_t>(m_textCarry));
    w.U8(m_textWide);
    // RTF keeps its depth and HTML its state as the stack's count.
    const bool xml = m_textType == (uint64_t{1} << 38);
    // Types other than XML write that many '{' as filler: a depth of 3 gives the count 3 and three
    // braces, of which LoadState keeps only the count.
    const uint8_t count = xml ? static_cast<uint8_t>(m_textStack.size()) : m_textDepth;
    w.U8(count);
    for (uint8_t i = 0; i < count; ++i)
        w.U8(xml ? static_cast<uint8_t>(m_textStack[i]) : '{');
    return w.Ok();
}

bool CScanFile::LoadState(CKFile& file)
{
    // Members whose block a shorter record lacks keep what Reset gave them. A false return leaves
    // in place whatever was read up to then.
    Reset();
    Reader r(file);
    const uint32_t count = r.U32();
    for (uint32_t i = 0; i < count && r.Ok(); ++i) {
        std::unique_ptr<_result> res(new _result);
        const uint64_t first = r.U64();
        if (static_cast<uint32_t>(first) == kNamedMarker) {
            const uint32_t length = static_cast<uint32_t>(first >> 32) >> 16;
            res->startSector = r.U64();
            res->size = r.U64();
            res->typeBit = r.U64();
            std::string name(length + 1, '\0');
            r.Get(&name[0], length + 1);
            // Cuts the name at its first zero byte. The string's own terminator ends the search
            // even when the stored bytes hold no zero.
            name.resize(std::strlen(name.c_str()));
            res->name = name;
        } else {
            res->typeBit = first;
            res->startSector = r.U64();
            res->size = r.U64();
        }
        if (!r.Ok())
            break;
        m_results.push_back(std::move(res));
        m_entries.emplace_back();
    }
    const uint64_t a = r.U64(), b = r.U64(), c = r.U64();
    if (!r.Ok())
        return false;
    if (a != UINT64_MAX || b != UINT64_MAX - 1) {
        // An older file: these were the JPEG state, and nothing follows.
        m_jpegStart = static_cast<int64_t>(a);
        m_jpegScanSector = static_cast<int64_t>(b);
        // The third value packs two fields, the offset in its low 32 bits: 0x0000000300000010
        // gives offset 16 and m_jpegBefore 3.
        m_jpegOffset = static_cast<uint32_t>(c);
        m_jpegBefore = static_cast<uint32_t>(c >> 32);
    } else {
        if (c < 24)
            return false;
        uint64_t left = c;
        // Each block is read when the declared length covers it.
        auto take = [&](uint64_t n) {
            if (left == 0)
                return false;
            // A length of 30 leaves 6 after the JPEG block, too few for the 12 of the next. Later
            // calls then subtract from the huge value and succeed, so the remainder stays far
            // above 4096 and the load is refused further down.
            if (left < n) {
                left = UINT64_MAX; // ends inside a block
                return false;
            }
            left -= n;
            return true;
        };
        if (take(24)) {
            m_jpegStart = static_cast<int64_t>(r.U64());
            m_jpegScanSector = static_cast<int64_t>(r.U64());
            m_jpegOffset = r.U32();
            m_jpegBefore = r.U32();
        }
        if (take(12)) {
            m_crwStart = static_cast<int64_t>(r.U64());
            m_crwScanned = r.U32();
        }
        if (take(8))
            m_mpegStart = static_cast<int64_t>(r.U64());
        if (take(8)) {
            const uint32_t n = r.U32();
            if (r.U32() != kZipTag || n > kMaxZipStarts)
                return false;
            for (uint32_t i = 0; i < n && r.Ok(); ++i)
                m_zipStarts.push_back(static_cast<int64_t>(r.U64()));
        }
        if (take(10)) {
            m_jetStart = static_cast<int64_t>(r.U64());
            m_jetPage = r.U16();
        }
        if (take(8))
            m_x3fStart = static_cast<int64_t>(r.U64());
        if (take(8))
            m_mp3SkipUntil = static_cast<int64_t>(r.U64());
        if (take(19)) {
            m_textStart = static_cast<int64_t>(r.U64());
            m_textType = r.U64();
            m_textCarry = r.U8();
            m_textWide = r.U8();
            const uint8_t n = r.U8();
            // These bytes are read for every type, even where only their count is used, so that
            // whatever follows starts at the right place.
            std::string stack(n, '\0');
            if (n)
                r.Get(&stack[0], n);
            if (m_textType == (uint64_t{1} << 38))
                m_textStack = stack;
            else
                m_textDepth = n;
        }
        // Still this exact value only when the length ends inside the text block: 90 leaves 12 of
        // its 19. An earlier cut is caught by the 4096 limit.
        if (left == UINT64_MAX)
            return false;
        // Blocks of a later version are passed over.
        if (left > 4096)
            return false;
        for (; left > 0 && r.Ok(); --left)
            r.U8();
    }
    if (!r.Ok())
        return false;
    // Undoes SaveState's impossible offset: with 512-byte sectors a stored 512 becomes offset 0
    // with m_jpegLastFF set, while 511 stays an offset.
    if (m_jpegOffset >= m_bps) {
        m_jpegOffset = 0;
        m_jpegLastFF = true;
    }
    // The pack chain of an MPEG stream is not part of the record: a stream
    // in progress is looked for again from its next pack header.
    m_mpegStart = -1;
    // A start is not restored together with a zero m_jetPage; it becomes -1, as the MPEG start
    // does.
    if (m_jetPage == 0)
        m_jetStart = -1;
    return true;
}
