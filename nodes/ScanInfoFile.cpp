/*
 * Keeps an INI-like text file in memory as a list of sections, each a list of key and value pairs,
 * and turns it back into text. Both lists keep their order, and an index beside each maps the
 * case-folded name to a position. Names and values stay encoded in memory: Get and Set encode what
 * they are given, Get decodes what it answers, while Parse and Text handle the stored form without
 * converting it. Set changes memory only; the file changes when Write is called.
 */
#include "nodes/ScanInfoFile.h"

#include "app/Platform.h"
#include "app/TextConvert.h"

#include <cstdio>
#include <memory>

namespace {
// The escaped marks include those Parse splits on: a raw ']' would end a section name early and a
// raw '=' would end a key early. A blank matters only at an edge, where Trim would drop it.
bool NeedsEscape(unsigned char c, bool edge)
{
    if (c < 0x20 || c >= 0x7F)
        return true;
    switch (c) {
    case '%': case '[': case ']': case '=': case ';': case '"': return true;
    case ' ': return edge;
    default: return false;
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    // Lines are split at '\n' alone, so a CRLF file leaves a '\r' here to be dropped.
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// Keys are compared without regard to ASCII case, as the system's profile
// functions do; the stored spelling is the first one.
std::string Folded(const std::string& s)
{
    std::string out(s);
    // In encoded names this also levels the hex digits of escapes, so "%c3" finds "%C3". Letters
    // outside ASCII keep their case: their two forms have different escapes.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}
} // namespace

std::string EncodeScanInfoText(const std::u16string& text)
{
    const std::string bytes = Utf8FromU16(text);
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned, because a negative char would give a negative index into kHex below.
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Byte 0x3D ('=') becomes "%3D", from its high half 3 and low half 13.
        if (NeedsEscape(c, i == 0 || i + 1 == bytes.size())) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::u16string DecodeScanInfoText(const std::string& text)
{
    // Bytes are gathered first and converted at the end, since one character may span several
    // escapes, as "%C3%A9" does.
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() + 0 && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return U16FromUtf8(bytes);
}

bool CScanInfoFile::Read()
{
    // Cleared before the file is opened, so a failed read leaves no sections, not the earlier
    // ones.
    m_sections.clear();
    m_index.clear();
    std::FILE* f = platform::OpenFile(m_path, "rb");
    if (!f)
        return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> hold(f, &std::fclose);
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (text.size() + n > kMaxBytes)
            return false;
        text.append(buffer, n);
    }
    // fread answers 0 at the end and on an error alike; without this test a partly read file would
    // be parsed as whole.
    if (std::ferror(f))
        return false;
    Parse(text);
    return true;
}

// Adds to the sections already held and clears nothing; Read does the clearing beforehand.
void CScanInfoFile::Parse(const std::string& text)
{
    sSection* current = nullptr;
    size_t from = 0;
    // A UTF-8 byte-order mark is not part of the first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        from = 3;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(from, end - from));
        from = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos) {
                // With no current section, the keys under a broken heading are skipped and do not
                // fall into the section before it.
                current = nullptr;
                continue;
            }
            const std::string name = Trim(line.substr(1, close - 1));
            current = Find(name);
            if (!current) {
                m_index.emplace(Folded(name), m_sections.size());
                m_sections.push_back(sSection{name, {}, {}});
                // Adding a section may move the others in memory, so this pointer is taken after
                // the push and set anew at every heading.
                current = &m_sections.back();
            } else {
                // Named again: its keys are not read a second time.
                current = nullptr;
            }
            continue;
        }
        // Only the first '=' splits: "a=b=c" gives key "a" and value "b=c".
        const size_t eq = line.find('=');
        if (!current || eq == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, eq));
        if (key.empty() || current->index.count(Folded(key)))
            continue;
        current->index.emplace(Folded(key), current->keys.size());
        current->keys.emplace_back(key, Trim(line.substr(eq + 1)));
    }
}

// The index holds positions, which stay right when the vector grows. The pointer answered is good
// only until the next section is added.
CScanInfoFile::sSection* CScanInfoFile::Find(const std::string& name)
{
    auto it = m_index.find(Folded(name));
    return it == m_index.end() ? nullptr : &m_sections[it->second];
}

const CScanInfoFile::sSection* CScanInfoFile::Find(const std::string& name) const
{
    auto it = m_index.find(Folded(name));
    return it == m_index.end() ? nullptr : &m_sections[it->second];
}

std::u16string CScanInfoFile::Get(const std::u16string& section, const std::u16string& key) const
{
    const sSection* s = Find(EncodeScanInfoText(section));
    if (!s)
        return std::u16string();
    auto it = s->index.find(Folded(EncodeScanInfoText(key)));
    return it == s->index.end() ? std::u16string() : DecodeScanInfoText(s->keys[it->second].second);
}

bool CScanInfoFile::HasSection(const std::u16string& section) const { return Find(EncodeScanInfoText(section)); }

void CScanInfoFile::Set(const std::u16string& section, const std::u16string& key, const std::u16string& value)
{
    const std::string name = EncodeScanInfoText(section);
    sSection* s = Find(name);
    if (!s) {
        m_index.emplace(Folded(name), m_sections.size());
        m_sections.push_back(sSection{name, {}, {}});
        s = &m_sections.back();
    }
    const std::string k = EncodeScanInfoText(key);
    auto it = s->index.find(Folded(k));
    if (it != s->index.end()) {
        // Only the value is replaced; the key keeps its place and its first spelling.
        s->keys[it->second].second = EncodeScanInfoText(value);
        return;
    }
    s->index.emplace(Folded(k), s->keys.size());
    s->keys.emplace_back(k, EncodeScanInfoText(value));
}

std::string CScanInfoFile::Text() const
{
    std::string out;
    for (const sSection& s : m_sections) {
        out += "[" + s.name + "]\r\n";
        for (const auto& [k, v] : s.keys)
            out += k + "=" + v + "\r\n";
    }
    return out;
}

bool CScanInfoFile::Write() const
{
    if (m_path.empty())
        return false;
    const std::u16string sibling = m_path + u".new";
    const std::string text = Text();
    std::FILE* f = platform::OpenFile(sibling, "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that it runs even after a short write. It also flushes buffered data,
    // so its failure means the sibling may be incomplete and must not replace the file.
    ok = std::fclose(f) == 0 && ok;
    if (ok)
        ok = platform::MoveFileOver(sibling, m_path) == 0;
    if (!ok)
        platform::RemoveFile(sibling);
    return ok;
}

// A bare name can be appended to each form of the answer: "C:\a\b.scaninfo" gives "C:\a\",
// "C:b.scaninfo" gives "C:", and a name alone gives an empty text.
std::u16string CScanInfoFile::GetFolder() const
{
    const size_t slash = m_path.find_last_of(u"\\/");
    if (slash != std::u16string::npos)
        return m_path.substr(0, slash + 1);
    if (m_path.size() >= 2 && m_path[1] == u':')
        return m_path.substr(0, 2);
    return std::u16string();
}

void CScanInfoFile::RemoveCreated()
{
    for (const std::u16string& path : m_created)
        platform::RemoveFile(path);
    // Forgotten once handled, so a second call does not delete files made later at these paths.
    m_created.clear();
}
