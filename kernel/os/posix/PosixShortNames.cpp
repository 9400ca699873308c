// 8.3 aliases for the host's folder listings, made the way Windows makes
// them for names that do not fit 8.3: the first characters of the name in
// upper case, "~" and a number, and the first three characters of the
// extension.
#include "kernel/os/posix/PosixInternal.h"

#include "kernel/base/AsciiChars.h"

#include <algorithm>
#include <dirent.h>
#include <set>
#include <vector>

namespace posixwin {
namespace {

// Characters an 8.3 name may hold besides letters and digits.
bool IsShortNameSymbol(char16_t c)
{
    return c == u'!' || c == u'#' || c == u'$' || c == u'%' || c == u'&' || c == u'\'' || c == u'(' || c == u')' ||
           c == u'-' || c == u'@' || c == u'^' || c == u'_' || c == u'`' || c == u'{' || c == u'}' || c == u'~';
}

bool IsShortNameChar(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || IsShortNameSymbol(c);
}

std::u16string UpperText(const std::u16string& s)
{
    std::u16string out(s);
    std::transform(out.begin(), out.end(), out.begin(), UpperAscii);
    return out;
}

// An 8.3 name already: 1-8 characters, optionally a dot and 1-3 more.
bool IsShortName(const std::u16string& name)
{
    const size_t dot = name.find(u'.');
    const std::u16string stem = name.substr(0, dot);
    const std::u16string ext = dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || ext.size() > 3 || (dot != std::u16string::npos && ext.empty()))
        return false;
    return std::all_of(stem.begin(), stem.end(), IsShortNameChar) &&
           std::all_of(ext.begin(), ext.end(), IsShortNameChar);
}

// The characters of part that an alias keeps: blanks and dots go, others
// that 8.3 names cannot hold become "_", letters go to upper case.
std::u16string AliasChars(const std::u16string& part)
{
    std::u16string out;
    for (char16_t c : part) {
        if (c == u' ' || c == u'.')
            continue;
        out += IsShortNameChar(c) ? UpperAscii(c) : u'_';
    }
    return out;
}

std::u16string MakeAlias(const std::u16string& name, const std::set<std::u16string>& taken)
{
    // Leading dots belong to no extension (".profile" is all stem).
    size_t begin = name.find_first_not_of(u'.');
    if (begin == std::u16string::npos)
        begin = name.size();
    const std::u16string rest = name.substr(begin);
    const size_t dot = rest.rfind(u'.');
    std::u16string stem = AliasChars(rest.substr(0, dot));
    std::u16string ext = dot == std::u16string::npos ? std::u16string() : AliasChars(rest.substr(dot + 1));
    if (stem.empty())
        stem.assign(1, u'_');
    if (ext.size() > 3)
        ext.resize(3);
    for (uint32_t n = 1; n < 1000000; ++n) {
        std::u16string number;
        for (uint32_t v = n; v; v /= 10)
            number.insert(number.begin(), static_cast<char16_t>(u'0' + v % 10));
        const size_t room = number.size() < 7 ? std::min<size_t>(6, 7 - number.size()) : 0;
        // Built by appends: GCC 12 warns falsely on chained string sums here.
        std::u16string alias(stem, 0, room);
        alias += u'~';
        alias += number;
        if (!ext.empty()) {
            alias += u'.';
            alias += ext;
        }
        if (!taken.count(alias))
            return alias;
    }
    return std::u16string();
}

} // namespace

std::map<std::string, std::u16string> ShortNameAliases(const std::string& hostFolder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(hostFolder.c_str())) {
        while (struct dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());

    // Names that are 8.3 names keep them; the others get numbered aliases
    // that clash with none of those.
    std::set<std::u16string> taken;
    std::vector<std::u16string> wide;
    for (const std::string& name : names) {
        wide.push_back(FromHostBytes(name.data(), name.size()));
        if (IsShortName(wide.back()))
            taken.insert(UpperText(wide.back()));
    }
    std::map<std::string, std::u16string> aliases;
    for (size_t i = 0; i < names.size(); ++i) {
        if (IsShortName(wide[i]))
            continue;
        const std::u16string alias = MakeAlias(wide[i], taken);
        taken.insert(alias);
        aliases[names[i]] = alias;
    }
    return aliases;
}

} // namespace posixwin
