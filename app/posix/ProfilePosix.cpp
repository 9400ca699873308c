// The host build's INI back end. It follows the rules of the Windows profile
// functions that the program relies on; files are UTF-8 with CR LF lines.
#include "app/Platform.h"
#include "app/TextConvert.h"

#include <mutex>

namespace platform {
namespace {

constexpr size_t kMaxValue = 4095;   // the readers' buffers hold 4096 characters
constexpr size_t kMaxSection = 4094; // the section reader's, less its two terminators

// The public functions take this lock and the helpers do not. It is not recursive, so a function
// that holds it must not call another public one.
std::mutex g_lock; // one reader or writer at a time, as the system serialises its own

struct IniLines {
    std::vector<std::u16string> lines;
    bool existed = false;
};

// A file that cannot be opened gives no lines, so readers find no section and writers start from
// an empty list.
IniLines Load(const std::u16string& path)
{
    IniLines ini;
    std::FILE* f = OpenFile(path, "rb");
    if (!f)
        return ini;
    ini.existed = true;
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    std::fclose(f);
    // The UTF-8 byte order mark is not text; left in, it would stand before the '[' of a header on
    // the first line.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    std::u16string text = U16FromUtf8(bytes);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos)
            end = text.size();
        std::u16string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        // The loop runs once more after a final line feed: "a\r\n" gives "a" and then an empty
        // rest, which is dropped here. Otherwise every load and store would add a blank line at
        // the end. A real blank line has its own line feed and is kept.
        if (end < text.size() || !line.empty())
            ini.lines.push_back(std::move(line));
        start = end + 1;
    }
    return ini;
}

// Rewrites the whole file, since opening with "wb" empties it first. The lines must come without
// line ends, which are added here, after the last line too.
bool Store(const std::u16string& path, const std::vector<std::u16string>& lines)
{
    std::string bytes;
    for (const auto& l : lines) {
        bytes += Utf8FromU16(l);
        bytes += "\r\n";
    }
    std::FILE* f = OpenFile(path, "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose may be what writes the last buffered bytes, so its failure counts as well; it is
    // called even after a short write, to release the file.
    return std::fclose(f) == 0 && ok;
}

// The name of a section header line, or false when the line is none.
bool SectionName(const std::u16string& line, std::u16string_view& name)
{
    std::u16string_view t = TrimBlanks(line);
    if (t.size() < 2 || t.front() != u'[')
        return false;
    // The first ']' ends the name and what follows it is ignored: "[a] x" is the header of section
    // a.
    size_t close = t.find(u']');
    if (close == std::u16string_view::npos)
        return false;
    name = TrimBlanks(t.substr(1, close - 1));
    return true;
}

bool IsComment(const std::u16string& line)
{
    std::u16string_view t = TrimBlanks(line);
    return !t.empty() && t.front() == u';';
}

// Index of the first header of the section, or npos.
size_t FindSection(const std::vector<std::u16string>& lines, const std::u16string& section)
{
    // With two headers of the same name only the first is found, so lines under the second are
    // neither read nor changed.
    for (size_t i = 0; i < lines.size(); ++i) {
        std::u16string_view name;
        if (SectionName(lines[i], name) && EqualsNoCase(name, TrimBlanks(section)))
            return i;
    }
    return std::u16string::npos;
}

// One past the last line of the section that starts at header.
size_t SectionEnd(const std::vector<std::u16string>& lines, size_t header)
{
    size_t i = header + 1;
    std::u16string_view name;
    while (i < lines.size() && !SectionName(lines[i], name))
        ++i;
    return i;
}

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". Both views point into the
// line and are good only until it is changed or moved.
bool KeyOf(const std::u16string& line, std::u16string_view& key, std::u16string_view& value)
{
    size_t eq = line.find(u'=');
    if (eq == std::u16string::npos || IsComment(line))
        return false;
    std::u16string_view l(line);
    key = TrimBlanks(l.substr(0, eq));
    value = TrimBlanks(l.substr(eq + 1));
    return true;
}

} // namespace

std::u16string ProfileGetString(const std::u16string& path, const std::u16string& section, const std::u16string& key)
{
    std::lock_guard<std::mutex> lock(g_lock);
    IniLines ini = Load(path);
    size_t header = FindSection(ini.lines, section);
    if (header == std::u16string::npos)
        return {};
    size_t end = SectionEnd(ini.lines, header);
    for (size_t i = header + 1; i < end; ++i) {
        std::u16string_view k, v;
        if (!KeyOf(ini.lines[i], k, v) || !EqualsNoCase(k, TrimBlanks(key)))
            continue;
        // Quotes round the whole value are not part of it.
        if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        // The first matching key wins. The quotes come off before the cut, so they do not use up
        // any of the limit.
        return std::u16string(v.substr(0, kMaxValue));
    }
    // A missing section, a missing key and an empty value all look the same to the caller.
    return {};
}

// Appends to the caller's list without clearing it. False means that nothing was added: the
// section is missing or holds only blanks and comments.
bool ProfileGetSection(const std::u16string& path, const std::u16string& section, std::vector<std::u16string>& lines)
{
    std::lock_guard<std::mutex> lock(g_lock);
    IniLines ini = Load(path);
    size_t header = FindSection(ini.lines, section);
    if (header == std::u16string::npos)
        return false;
    size_t end = SectionEnd(ini.lines, header);
    size_t used = 0;
    bool any = false;
    for (size_t i = header + 1; i < end; ++i) {
        std::u16string_view t = TrimBlanks(ini.lines[i]);
        if (t.empty() || IsComment(ini.lines[i]))
            continue;
        // Each line costs its length plus one terminator, as in the system's buffer. Two lines of
        // 2046 characters cost 2047 each and just fit in 4094; a line that does not fit is left
        // out whole.
        if (used + t.size() + 1 > kMaxSection)
            break; // the system cuts a long section at its buffer
        lines.emplace_back(t);
        used += t.size() + 1;
        any = true;
    }
    return any;
}

bool ProfileWriteString(const std::u16string& path, const std::u16string& section, const std::u16string& key,
                        const std::u16string& value)
{
    if (path.empty())
        return false;
    // Held from the load to the store, so that another thread's write cannot fall between them and
    // be lost.
    std::lock_guard<std::mutex> lock(g_lock);
    IniLines ini = Load(path);
    std::u16string entry = std::u16string(TrimBlanks(key)) + u"=" + value;
    size_t header = FindSection(ini.lines, section);
    if (header == std::u16string::npos) {
        ini.lines.push_back(u"[" + std::u16string(TrimBlanks(section)) + u"]");
        ini.lines.push_back(entry);
        return Store(path, ini.lines);
    }
    size_t end = SectionEnd(ini.lines, header);
    // Tracks the last line that is not blank, so a new key goes above the blank lines before the
    // next section. With the header at 0, "a=1" at 1 and a blank at 2, the entry is inserted at 2.
    size_t last = header;
    for (size_t i = header + 1; i < end; ++i) {
        std::u16string_view k, v;
        if (KeyOf(ini.lines[i], k, v) && EqualsNoCase(k, TrimBlanks(key))) {
            // The whole line is replaced, so the key takes the caller's spelling; later duplicates
            // of the key stay as they are.
            ini.lines[i] = entry;
            return Store(path, ini.lines);
        }
        if (!TrimBlanks(ini.lines[i]).empty())
            last = i;
    }
    ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(last + 1), entry);
    return Store(path, ini.lines);
}

bool ProfileWriteSection(const std::u16string& path, const std::u16string& section,
                         const std::vector<std::u16string>& lines)
{
    if (path.empty())
        return false;
    std::lock_guard<std::mutex> lock(g_lock);
    IniLines ini = Load(path);
    size_t header = FindSection(ini.lines, section);
    if (header == std::u16string::npos) {
        ini.lines.push_back(u"[" + std::u16string(TrimBlanks(section)) + u"]");
        ini.lines.insert(ini.lines.end(), lines.begin(), lines.end());
        return Store(path, ini.lines);
    }
    size_t end = SectionEnd(ini.lines, header);
    // Everything below the header goes, comments and blank lines included, while the header keeps
    // its spelling. An empty list leaves a bare header.
    ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(header + 1),
                    ini.lines.begin() + static_cast<std::ptrdiff_t>(end));
    ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(header + 1), lines.begin(), lines.end());
    return Store(path, ini.lines);
}

} // namespace platform
