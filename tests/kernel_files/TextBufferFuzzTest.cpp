// Damaged and crafted text-store files: random bytes, byte-order marks of
// each kind (whole, cut, doubled), truncated and invalid UTF-8, odd UTF-16
// lengths, huge lines, "[" and "=" in odd places, every cut of a small
// file. Each file loads or is refused cleanly (an empty ANSI store), a
// loaded text answers queries inside its bounds, a value set reads back
// as it was set, and saving in every encoding loads back the same text
// (ANSI: the same bytes), or the larger file is refused by its size.
//
// KV_FUZZ_CASES sets the number of mutated files and KV_FUZZ_SEED moves
// the seed (tests/support/FuzzEnv.h); CI runs the defaults.
#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/CKTextBuffer.h"
#include "tests/kernel_os/OsTestSupport.h"
#include "tests/support/FuzzEnv.h"

#include <random>
#include <string>

namespace {

using Bytes = std::string;

std::u16string U16(const CKString& s) { return std::u16string(s.c_str(), s.GetLength()); }
CKString Text(const std::u16string& s)
{
    CKString out;
    out.AppendN(s.c_str(), static_cast<uint32_t>(s.size()), false);
    return out;
}

const char kUtf8Mark[] = "\xEF\xBB\xBF", kLeMark[] = "\xFF\xFE", kBeMark[] = "\xFE\xFF";

// The descriptor as the image writer makes it, in UTF-8 (two- and
// three-byte characters in a value).
const Bytes kDescriptor = "[PARAMS]\r\nNAME=Caf\xC3\xA9 \xE2\x82\xAC x\r\nSIZE=1024\r\nNOTE=a&#x0D;&#x0A;b\r\n"
                          "[FILES]\r\nimg.001\r\n";

Bytes Utf16(const Bytes& utf8Text, bool big)
{
    // Only the characters of the seeds: one-, two- and three-byte forms.
    Bytes out = big ? kBeMark : kLeMark;
    for (size_t i = 0; i < utf8Text.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8Text[i]);
        uint32_t c = b;
        size_t n = 1;
        if (b >= 0xE0)
            c = b & 0x0F, n = 3;
        else if (b >= 0xC0)
            c = b & 0x1F, n = 2;
        for (size_t k = 1; k < n; ++k)
            c = c << 6 | (static_cast<unsigned char>(utf8Text[i + k]) & 0x3F);
        i += n;
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += big ? hi : lo;
        out += big ? lo : hi;
    }
    return out;
}

std::vector<Bytes> Seeds()
{
    return {kDescriptor, kUtf8Mark + kDescriptor, Utf16(kDescriptor, false), Utf16(kDescriptor, true),
            "[A]\r\nX=1\r\n[B]\r\n[A]\r\nX=2\r\n=\r\n[]\r\n[\r\n]=[\r\n"};
}

void Mutate(std::mt19937& rng, Bytes& b)
{
    static const char* const pieces[] = {"[",          "]",        "=",        "\r",        "\n",   "\r\n[A]\r\n",
                                         "X=",         "\r\nX=",   "&#x",      "&#x0D;",    "&#xZZ;", "\xEF\xBB\xBF",
                                         "\xFF\xFE",   "\xFE\xFF", "\xEF\xBB", "\xC3",      "\xE2\x82", "\xF0\x9F\x98\x80",
                                         "\xC0\x80",   "\xE0\x80\x80", "\xED\xA0\x80", "\x80", "\xFF", ""};
    const uint32_t steps = 1 + rng() % 4;
    for (uint32_t s = 0; s < steps; ++s) {
        const size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
        switch (rng() % 8) {
        case 0: // random bytes
            for (uint32_t k = 1 + rng() % 6; k > 0 && !b.empty(); --k)
                b[rng() % b.size()] = static_cast<char>(rng());
            break;
        case 1: { // a piece of structure or encoding, inserted
            const char* p = pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
            b.insert(at, *p ? Bytes(p) : Bytes(1, '\0'));
            break;
        }
        case 2: // cut
            b.resize(rng() % (b.size() + 1));
            break;
        case 3: { // a mark at the start (one of each kind, cut, or twice)
            const char* marks[] = {kUtf8Mark, kLeMark, kBeMark, "\xEF\xBB", "\xFF", "\xFE", "\xEF"};
            b.insert(0, marks[rng() % 7]);
            break;
        }
        case 4: { // a huge line, up to the largest file and just past it
            const size_t room = CKTextBuffer::kMaxFileSize - std::min<size_t>(b.size(), CKTextBuffer::kMaxFileSize);
            const size_t n = rng() % 4 == 0 ? room + rng() % 3 : rng() % (room + 1);
            const char fill[] = {'x', '[', '=', '\r', '\n', '&'};
            b.insert(at, Bytes(n, fill[rng() % 6]));
            break;
        }
        case 5: // an odd length
            if (!b.empty())
                b.erase(at < b.size() ? at : b.size() - 1, 1);
            break;
        case 6: // random bytes of random length
            for (uint32_t k = rng() % 64; k > 0; --k)
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(rng()));
            break;
        default: // a byte of a boundary kind
        {
            static const unsigned char edge[] = {0x00, 0x0D, 0x0A, 0x5B, 0x5D, 0x3D, 0x7F, 0x80,
                                                 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0};
            if (!b.empty())
                b[rng() % b.size()] = static_cast<char>(edge[rng() % sizeof(edge)]);
        }
        }
    }
}

// A name taken from the text (between "[" and "]", or before "=") or made up.
std::u16string PickName(std::mt19937& rng, const std::u16string& text, char16_t open, char16_t close)
{
    if (!text.empty() && rng() % 3 != 0) {
        size_t from = open ? text.find(open, rng() % text.size()) : rng() % text.size();
        if (from != std::u16string::npos) {
            from += open ? 1 : 0;
            const size_t to = text.find(close, from);
            if (to != std::u16string::npos && to - from < 40)
                return text.substr(from, to - from);
        }
    }
    static const char16_t* const names[] = {u"PARAMS", u"files", u"A", u"B", u"NAME", u"x", u"", u"\u00E9t\u00E9"};
    return names[rng() % 8];
}

std::u16string RandomValue(std::mt19937& rng)
{
    static const char16_t units[] = {u'a', u'[', u']', u'=', u'\r', u'\n', u'&', u'#', u'x', u';', u'0',
                                     0x01,  0x1F,  0x7F,  0xE9,  0x20AC, 0xD800, 0xDFFF, 0xFFFF, u' '};
    std::u16string v;
    for (uint32_t k = rng() % 24; k > 0; --k)
        v += units[rng() % (sizeof(units) / sizeof(units[0]))];
    return v;
}

bool IsEmptyAnsi(const CKTextBuffer& t) { return t.GetLength() == 0 && t.GetEncoding() == CKTextBuffer::kAnsi; }

// Loads, queries, changes and saves one file's bytes.
void Exercise(std::mt19937& rng, const ostest::Scratch& s, const Bytes& bytes, const std::string& what)
{
    const CKString path = s.Path("in.txt"), out = s.Path("out.txt");
    ASSERT_EQ(WriteWholeFile(path, bytes.data(), static_cast<uint32_t>(bytes.size())), 0) << what;
    CKTextBuffer t;
    t.SetText(u"left over");
    const uint16_t error = t.Load(path);
    if (error != 0) {
        EXPECT_TRUE(error == 13 || error == 122) << what << ": " << error;
        EXPECT_EQ(error == 122, bytes.size() > CKTextBuffer::kMaxFileSize) << what;
        EXPECT_TRUE(IsEmptyAnsi(t)) << what;
        return;
    }
    ASSERT_LE(bytes.size(), CKTextBuffer::kMaxFileSize) << what;
    // (GetText ends at a zero character; the store keeps what follows.)
    const std::u16string loaded = U16(t.GetText());
    ASSERT_LE(loaded.size(), t.GetLength()) << what;
    switch (t.GetEncoding()) {
    case CKTextBuffer::kUtf16Le:
    case CKTextBuffer::kUtf16Be: EXPECT_EQ(t.GetLength(), (bytes.size() - 2) / 2) << what; break;
    case CKTextBuffer::kAnsi: EXPECT_EQ(t.GetLength(), bytes.size()) << what; break;
    default: EXPECT_EQ(t.GetEncoding(), uint32_t(CKTextBuffer::kUtf8)) << what;
    }

    // Queries stay inside the text.
    for (int q = 0; q < 4; ++q) {
        const std::u16string section = PickName(rng, loaded, u'[', u']');
        uint32_t start = 0, end = 0;
        const bool found = t.FindSection(Text(section), start, end);
        EXPECT_TRUE(start <= end && end <= t.GetLength()) << what;
        const std::u16string key = PickName(rng, loaded, 0, u'=');
        if (found && t.FindKey(Text(key), start, end)) {
            EXPECT_TRUE(start <= end && end <= t.GetLength()) << what;
        }
        t.GetValue(Text(section), Text(key), kTextEscape);
        t.GetValue(Text(section), Text(key), nullptr);
    }

    // A value set reads back (names without the characters that end them).
    std::u16string section = PickName(rng, loaded, u'[', u']'), key = PickName(rng, loaded, 0, u'=');
    for (std::u16string* name : {&section, &key})
        for (char16_t& c : *name)
            if (c == u'[' || c == u']' || c == u'=' || c < 0x20)
                c = u'_';
    if (section.empty())
        section = u"S";
    const std::u16string value = RandomValue(rng);
    const std::u16string before = U16(t.GetText());
    // The sections there are (headers at line starts) are all still there
    // after the change.
    std::vector<std::u16string> headers;
    for (size_t at = 0; at < before.size() && headers.size() < 8; ++at) {
        if (before[at] != u'[' || (at > 0 && before[at - 1] != u'\r' && before[at - 1] != u'\n'))
            continue;
        const size_t close = before.substr(at, 64).find(u']');
        if (close != std::u16string::npos && close > 1)
            headers.push_back(before.substr(at + 1, close - 1));
    }
    const int set = t.SetValue(Text(section), Text(key), Text(value), kTextEscape);
    if (set == 0) {
        EXPECT_EQ(U16(t.GetText()), before) << what << ": a refused change changed the text";
    } else {
        if (!key.empty()) {
            // The value, and the line feeds that end its line when it is
            // ended without CR.
            const std::u16string got = U16(t.GetValue(Text(section), Text(key), kTextEscape));
            EXPECT_EQ(got.substr(0, value.size()), value) << what;
            EXPECT_EQ(got.find_first_not_of(u'\n', value.size()), std::u16string::npos) << what;
        }
        uint32_t start = 0, end = 0;
        for (const std::u16string& h : headers)
            EXPECT_TRUE(t.FindSection(Text(h), start, end)) << what << ": section lost";
    }
    EXPECT_LE(t.GetLength(), CKTextBuffer::kMaxLength) << what;

    // Saved in every encoding, loaded back.
    const std::u16string text = U16(t.GetText());
    bool wide = false;
    for (char16_t c : text)
        wide = wide || c >= 0x80;
    const uint32_t request = rng() % 9;
    const uint32_t encoding = request == 0 ? t.GetEncoding() : request;
    const uint16_t saved = t.Save(out, request);
    if (request > 7) {
        EXPECT_EQ(saved, 1) << what;
        return;
    }
    ASSERT_EQ(saved, 0) << what;
    CKTextBuffer back;
    const uint16_t reloaded = back.Load(out);
    uint64_t size = 0;
    {
        CKFile f;
        ASSERT_EQ(f.Open(out, true), 0);
        f.GetSize(size);
    }
    if (size > CKTextBuffer::kMaxFileSize) {
        EXPECT_EQ(reloaded, 122) << what;
        return;
    }
    ASSERT_EQ(reloaded, 0) << what << " request " << request;
    const bool ansi = encoding == CKTextBuffer::kAnsi || (request >= 5 && !wide);
    if (!ansi) {
        EXPECT_EQ(U16(back.GetText()), text) << what << " request " << request;
        EXPECT_EQ(back.GetLength(), t.GetLength()) << what << " request " << request;
    } else if (encoding == CKTextBuffer::kAnsi && t.GetEncoding() == CKTextBuffer::kAnsi && set == 0 &&
               request == 0) {
        // Untouched ANSI text: the same bytes.
        EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("out.txt")), bytes) << what;
    }
}

} // namespace

TEST(TextBufferFuzz, DamagedFilesLoadOrAreRefusedAndRoundTrip)
{
    ostest::Scratch s("text-fuzz");
    std::mt19937 rng(kvtest::FuzzSeed(0x7E47u));
    const std::vector<Bytes> seeds = Seeds();
    // Every cut of every seed.
    for (const Bytes& seed : seeds)
        for (size_t length = 0; length <= seed.size(); ++length)
            ASSERT_NO_FATAL_FAILURE(Exercise(rng, s, seed.substr(0, length), "cut at " + std::to_string(length)));
    const int cases = static_cast<int>(kvtest::FuzzCases(1500));
    for (int i = 0; i < cases; ++i) {
        Bytes b = seeds[rng() % seeds.size()];
        Mutate(rng, b);
        ASSERT_NO_FATAL_FAILURE(Exercise(rng, s, b, "case " + std::to_string(i)));
        if (::testing::Test::HasFailure())
            return;
    }
    // Random bytes alone, behind each mark.
    for (int i = 0; i < cases / 4; ++i) {
        const char* marks[] = {"", kUtf8Mark, kLeMark, kBeMark};
        Bytes b = marks[i % 4];
        for (uint32_t k = rng() % 300; k > 0; --k)
            b += static_cast<char>(rng());
        ASSERT_NO_FATAL_FAILURE(Exercise(rng, s, b, "random " + std::to_string(i)));
    }
}
