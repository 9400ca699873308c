#include "app/ShownVolumeNames.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

namespace shownvolume {
namespace {

std::mutex g_namesLock;

struct sShown {
    std::u16string name;          // as the program shows it
    std::u16string kernelDisplay; // the kernel's own, where it differs
};

// Kept to the end of the process: the log may still be written while
// static objects go.
std::map<std::u16string, sShown>& Names()
{
    static auto* names = new std::map<std::u16string, sShown>;
    return *names;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A volume number is at most this long ("11:"); longer runs are no name.
constexpr size_t kMaxDigits = 4;

// Where a name may start and end: the characters around a name or path
// in a sentence, never those inside a word, a number or a time.
bool OpensName(char16_t c) { return std::u16string_view(u" (['\"<\t=,").find(c) != std::u16string_view::npos; }

bool ClosesName(char16_t c) { return std::u16string_view(u"\\)'\".,;]>").find(c) != std::u16string_view::npos; }

bool IsNumberName(const std::u16string& name)
{
    if (name.size() < 2 || name.size() > kMaxDigits + 1 || name.back() != u':')
        return false;
    for (size_t i = 0; i + 1 < name.size(); ++i)
        if (!IsDigit(name[i]))
            return false;
    return true;
}

// What was remembered for a kernel name; empty when nothing was.
sShown Remembered(const std::u16string& kernelName)
{
    std::lock_guard<std::mutex> g(g_namesLock);
    const auto it = Names().find(kernelName);
    return it == Names().end() ? sShown() : it->second;
}

std::u16string RememberedName(const std::u16string& kernelName) { return Remembered(kernelName).name; }

} // namespace

void Remember(const std::u16string& kernelName, const std::u16string& shown, const std::u16string& kernelDisplay)
{
    if (!IsNumberName(kernelName) || shown.empty())
        return;
    std::lock_guard<std::mutex> g(g_namesLock);
    Names()[kernelName] = sShown{shown, kernelDisplay == shown ? std::u16string() : kernelDisplay};
}

void ForgetAll()
{
    std::lock_guard<std::mutex> g(g_namesLock);
    Names().clear();
}

std::u16string InText(const std::u16string& text)
{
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
        const sShown remembered = Remembered(text.substr(i, after - i));
        const std::u16string& shown = remembered.name;
        const char16_t next = after < text.size() ? text[after] : u'\0';
        size_t from = i, to = after;
        std::u16string with;
        if (i > 0 && text[i - 1] == u'(' && next == u')') {
            // After a volume's name the parentheses go with the number.
            from = i - 1;
            to = after + 1;
            if (i > 1 && text[i - 2] == u' ' && from > copied) {
                --from;
                // The kernel's display name before them is the one shown.
                const std::u16string& own = remembered.kernelDisplay;
                if (!own.empty() && from - copied >= own.size() &&
                    text.compare(from - own.size(), own.size(), own) == 0) {
                    from -= own.size();
                    with = shown;
                }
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
