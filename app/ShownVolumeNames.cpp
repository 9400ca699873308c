#include "app/ShownVolumeNames.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

namespace shownvolume {
namespace {

std::mutex g_namesLock;

// Kept to the end of the process: the log may still be written while
// static objects go.
std::map<std::u16string, std::u16string>& Names()
{
    static auto* names = new std::map<std::u16string, std::u16string>;
    return *names;
}

// Display names shown with a '#' of their own before their volume's name
// ("NO #1 (E:)"): no found volume's mark.
std::set<std::u16string>& OwnMarks()
{
    static auto* marks = new std::set<std::u16string>;
    return *marks;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A volume number is at most this long ("11:"); longer runs are no name.
constexpr size_t kMaxDigits = 4;

// Where a name may start and end: the characters around a name or path
// in a sentence, never those inside a word, a number or a time.
bool OpensName(char16_t c) { return std::u16string_view(u" (['\"<\t=,").find(c) != std::u16string_view::npos; }

bool ClosesName(char16_t c) { return std::u16string_view(u"\\)'\".,;]>").find(c) != std::u16string_view::npos; }

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsNumberName(const std::u16string& name)
{
    if (name.size() < 2 || name.size() > kMaxDigits + 1 || name.back() != u':')
        return false;
    for (size_t i = 0; i + 1 < name.size(); ++i)
        if (!IsDigit(name[i]))
            return false;
    return true;
}

// The end of a found volume's mark that starts at text[at] ("#0 (E:)",
// "#12 (11:)": a '#' after a blank, digits, a volume's name in
// parentheses); 0 where none starts.
size_t FoundMarkEnd(const std::u16string& text, size_t at)
{
    if (text[at] != u'#' || at == 0 || text[at - 1] != u' ')
        return 0;
    size_t i = at + 1;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    if (i == at + 1 || i - at - 1 > 9 || text.compare(i, 2, u" (") != 0)
        return 0;
    i += 2;
    if (i + 1 < text.size() && IsLetter(text[i]) && text[i + 1] == u':') {
        i += 2;
    } else {
        const size_t digits = i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        if (i == digits || i - digits > kMaxDigits || i >= text.size() || text[i] != u':')
            return 0;
        ++i;
    }
    return i < text.size() && text[i] == u')' ? i + 1 : 0;
}

// Whether the display name ending at `end` was remembered as shown with
// its '#'.
bool IsOwnMark(const std::u16string& text, size_t end)
{
    std::lock_guard<std::mutex> g(g_namesLock);
    for (const std::u16string& own : OwnMarks())
        if (own.size() <= end && text.compare(end - own.size(), own.size(), own) == 0)
            return true;
    return false;
}

// The text with the found volumes' '#' marks dropped ("DATA #0 (E:)" ->
// "DATA 0 (E:)"), as the trees show those volumes.
std::u16string WithoutFoundMarks(const std::u16string& text)
{
    std::u16string out;
    size_t copied = 0;
    for (size_t at = text.find(u'#'); at != std::u16string::npos; at = text.find(u'#', at + 1)) {
        const size_t end = FoundMarkEnd(text, at);
        if (end == 0 || IsOwnMark(text, end))
            continue;
        out.append(text, copied, at - copied);
        copied = at + 1;
    }
    if (copied == 0)
        return text;
    out.append(text, copied, std::u16string::npos);
    return out;
}

// The name remembered for a kernel name; empty when none was.
std::u16string RememberedName(const std::u16string& kernelName)
{
    std::lock_guard<std::mutex> g(g_namesLock);
    const auto it = Names().find(kernelName);
    return it == Names().end() ? std::u16string() : it->second;
}

} // namespace

void Remember(const std::u16string& kernelName, const std::u16string& shown, const std::u16string& kernelDisplay)
{
    if (shown.empty())
        return;
    const bool number = IsNumberName(kernelName);
    // Shown as the kernel names it: a '#' before the volume's name is the
    // name's own.
    if (kernelDisplay.empty() || kernelDisplay == shown) {
        const std::u16string display = number ? shown + u" (" + kernelName + u")" : shown;
        const size_t mark = display.rfind(u" #");
        if (mark != std::u16string::npos && FoundMarkEnd(display, mark + 1) == display.size()) {
            std::lock_guard<std::mutex> g(g_namesLock);
            OwnMarks().insert(display);
        }
    }
    if (!number)
        return;
    std::lock_guard<std::mutex> g(g_namesLock);
    Names()[kernelName] = shown;
}

void ForgetAll()
{
    std::lock_guard<std::mutex> g(g_namesLock);
    Names().clear();
    OwnMarks().clear();
}

std::u16string InText(const std::u16string& original)
{
    const std::u16string text = WithoutFoundMarks(original);
    std::u16string out;
    size_t copied = 0; // text before this is in out
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsDigit(text[i]) || (i > 0 && !OpensName(text[i - 1])))
            continue;
        size_t colon = i;
        while (colon < text.size() && IsDigit(text[colon]))
            ++colon;
        const size_t after = colon + 1;
        if (colon - i > kMaxDigits || colon >= text.size() || text[colon] != u':' ||
            (after < text.size() && !ClosesName(text[after]))) {
            i = colon;
            continue;
        }
        const std::u16string shown = RememberedName(text.substr(i, after - i));
        const char16_t next = after < text.size() ? text[after] : u'\0';
        size_t from = i, to = after;
        std::u16string with;
        if (i > 0 && text[i - 1] == u'(' && next == u')') {
            // After a volume's name the parentheses go with the number.
            from = i - 1;
            to = after + 1;
            if (i > 1 && text[i - 2] == u' ' && from > copied) {
                --from;
            } else if (!shown.empty()) {
                with = u"(" + shown + u")";
            }
        } else if (next == u'\\' || !shown.empty()) {
            // Before a path a number without a name goes too.
            with = shown;
        } else {
            i = colon;
            continue;
        }
        if (out.empty() && copied == 0)
            out.reserve(text.size());
        out.append(text, copied, from - copied);
        out += with;
        copied = to;
        i = to - 1;
    }
    if (copied == 0)
        return text;
    out.append(text, copied, std::u16string::npos);
    return out;
}

std::u16string InPath(const std::u16string& path)
{
    const size_t end = std::min(path.find(u'\\'), path.size());
    const std::u16string first = path.substr(0, end);
    if (!IsNumberName(first))
        return path;
    const std::u16string shown = RememberedName(first);
    // A bare number no name was given for stays: without a path after it
    // nothing would be left to show.
    if (shown.empty() && end == path.size())
        return path;
    return shown + path.substr(end);
}

} // namespace shownvolume
