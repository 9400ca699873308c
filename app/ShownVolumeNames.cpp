#include "app/ShownVolumeNames.h"

#include "app/ShownDeviceNames.h"
#include "app/ShownNameTable.h"
#include "app/TextSplice.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace shownvolume {
namespace {

// Guards the marks below (OwnMarks).
std::mutex g_marksLock;

// Kept to the end of the process: the log may still be written while
// static objects go.
CShownNameTable& Names()
{
    static auto* names = new CShownNameTable;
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
    std::lock_guard<std::mutex> g(g_marksLock);
    for (const std::u16string& own : OwnMarks())
        if (own.size() <= end && text.compare(end - own.size(), own.size(), own) == 0)
            return true;
    return false;
}

// The text with the found volumes' '#' marks dropped ("DATA #0 (E:)" ->
// "DATA 0 (E)"), as the trees show those volumes: the letter of the volume
// a found one lies at loses its colon, which would name that volume.
std::u16string WithoutFoundMarks(const std::u16string& text)
{
    CTextSplice out(text);
    for (size_t at = text.find(u'#'); at != std::u16string::npos; at = text.find(u'#', at + 1)) {
        const size_t end = FoundMarkEnd(text, at);
        if (end == 0 || IsOwnMark(text, end))
            continue;
        out.Replace(at, at + 1, std::u16string());
        // "(E:)": the colon before the closing parenthesis goes too.
        if (end >= 4 && text[end - 4] == u'(' && IsLetter(text[end - 3]))
            out.Replace(end - 2, end - 1, std::u16string());
    }
    return out.Result();
}

// The names this thread gives volumes while a scope lasts, innermost last.
thread_local std::vector<std::pair<std::u16string, std::u16string>>* t_scoped = nullptr;

// The name a scope of this thread gives the kernel name; empty when none.
std::u16string ScopedName(const std::u16string& kernelName)
{
    if (!t_scoped)
        return std::u16string();
    for (auto it = t_scoped->rbegin(); it != t_scoped->rend(); ++it)
        if (it->first == kernelName)
            return it->second;
    return std::u16string();
}

// The text with the volumes of this thread's scopes named as they give:
// their kernel name where a volume's name stands, before a "\" or alone.
std::u16string WithScopedNames(const std::u16string& text)
{
    if (!t_scoped || t_scoped->empty())
        return text;
    CTextSplice out(text);
    for (size_t i = 0; i < text.size(); ++i) {
        // Not in parentheses after a volume's name ("DATA (E:)"): that is
        // the volume the kernel name stands for itself.
        if (i > 0 && (!OpensName(text[i - 1]) || text[i - 1] == u'('))
            continue;
        for (auto it = t_scoped->rbegin(); it != t_scoped->rend(); ++it) {
            const std::u16string& kernel = it->first;
            const size_t after = i + kernel.size();
            if (text.compare(i, kernel.size(), kernel) != 0 ||
                (after < text.size() && text[after] != u'\\' && !ClosesName(text[after])))
                continue;
            out.Replace(i, after, it->second);
            i = after - 1;
            break;
        }
    }
    return out.Result();
}

// The name remembered for a kernel name; empty when none was.
std::u16string RememberedName(const std::u16string& kernelName)
{
    return Names().Find(kernelName);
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
            std::lock_guard<std::mutex> g(g_marksLock);
            OwnMarks().insert(display);
        }
    }
    if (!number)
        return;
    Names().Set(kernelName, shown);
}

CNameScope::CNameScope(const std::u16string& kernelName, const std::u16string& shown,
                       const std::u16string& kernelDisplay)
{
    if (kernelName.empty() || shown.empty() || kernelName == shown)
        return;
    if (!t_scoped)
        t_scoped = new std::vector<std::pair<std::u16string, std::u16string>>;
    t_scoped->emplace_back(kernelName, shown);
    ++m_pushed;
    if (!kernelDisplay.empty() && kernelDisplay != shown) {
        t_scoped->emplace_back(kernelDisplay, shown);
        ++m_pushed;
    }
}

CNameScope::~CNameScope()
{
    if (m_pushed == 0 || !t_scoped)
        return;
    t_scoped->resize(t_scoped->size() - std::min(t_scoped->size(), m_pushed));
    if (t_scoped->empty()) {
        delete t_scoped;
        t_scoped = nullptr;
    }
}

void ForgetAll()
{
    Names().Clear();
    std::lock_guard<std::mutex> g(g_marksLock);
    OwnMarks().clear();
}

std::u16string InText(const std::u16string& original)
{
    const std::u16string text = WithoutFoundMarks(WithScopedNames(showndevice::InText(original)));
    CTextSplice out(text);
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
            if (i > 1 && text[i - 2] == u' ' && from > out.Copied()) {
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
        out.Replace(from, to, with);
        i = to - 1;
    }
    return out.Result();
}

std::u16string InPath(const std::u16string& path)
{
    const size_t end = std::min(path.find(u'\\'), path.size());
    const std::u16string first = path.substr(0, end);
    if (const std::u16string scoped = ScopedName(first); !scoped.empty())
        return scoped + path.substr(end);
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
