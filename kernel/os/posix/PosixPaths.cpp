// Drive letters and path translation of the host's Win32-like layer.
#include "kernel/os/posix/PosixInternal.h"

#include <mutex>
#include <vector>

namespace posixwin {
namespace {

// Turns Windows paths into host paths with a table of 26 drive letters, one host folder each. At
// the start only Z is set, to the host's root; PosixSetDriveFolder sets or clears a letter, and
// one with an empty folder does not exist. ResolvePath copies a drive's entry under the lock and
// then works on text alone, so success does not mean that the result exists. File system name and
// flags are a separate record set by PosixSetDriveVolume; ResolvePath consults it just to allow a
// stream name after a colon.
struct DriveTable {
    std::mutex lock;
    std::string folders[26];
    std::u16string fileSystems[26]; // empty: the host's facts
    DWORD flags[26] = {};
    DriveTable() { folders['Z' - 'A'] = "/"; }
};

DriveTable& Drives()
{
    static DriveTable table;
    return table;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Characters Windows refuses in a file name (':' is refused after the drive).
bool IsBadNameChar(char16_t c)
{
    return c < 0x20 || c == u'*' || c == u'?' || c == u'<' || c == u'>' || c == u'|' || c == u'"' || c == u':';
}

} // namespace

// Collects the path's names in a list and then joins them to the drive's folder. With C on
// "/srv/c", "C:\a\..\b.txt" pushes "a", drops it at "..", pushes "b.txt" and gives "/srv/c/b.txt".
// On failure hostPath is left as it was.
bool ResolvePath(LPCWSTR path, std::string& hostPath, DWORD& error, bool* isDriveRoot)
{
    ForgetFreshlyClosed(); // whatever this call does may change that file
    if (isDriveRoot)
        *isDriveRoot = false;
    if (!path || !path[0]) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    size_t n = 0;
    while (path[n])
        ++n;
    std::u16string p(path, n);
    // The long-path prefix changes nothing here.
    if (p.size() >= 4 && p[0] == u'\\' && p[1] == u'\\' && p[2] == u'?' && p[3] == u'\\')
        p.erase(0, 4);
    // Comes after the prefix is removed; otherwise "\\?\C:\x" would be refused as a network share.
    if (p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
        // Devices ("\\.\...") and network shares do not exist on the host.
        error = (p.size() > 2 && p[2] == u'.') ? ERROR_FILE_NOT_FOUND : ERROR_BAD_NETPATH;
        return false;
    }

    std::string base;
    size_t start = 0;
    bool drive = false;
    bool namedStreams = false;
    if (p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'))) {
        char16_t letter = p[0] >= u'a' ? static_cast<char16_t>(p[0] - u'a' + u'A') : p[0];
        {
            DriveTable& t = Drives();
            std::lock_guard<std::mutex> g(t.lock);
            base = t.folders[letter - u'A'];
            // Both facts are needed: a letter without a file system name refuses the colon
            // whatever its flags say.
            namedStreams = !t.fileSystems[letter - u'A'].empty() && (t.flags[letter - u'A'] & FILE_NAMED_STREAMS) != 0;
        }
        if (base.empty()) {
            error = ERROR_PATH_NOT_FOUND;
            return false;
        }
        // Skips letter and colon, so "C:x" and "C:\x" name the same item.
        start = 2;
        drive = true;
    }

    // Split into names; "." and ".." are resolved by name, and ".." at the
    // top of a drive stays there, as on Windows.
    std::vector<std::u16string> names;
    size_t i = start;
    while (i < p.size()) {
        while (i < p.size() && IsSeparator(p[i]))
            ++i;
        size_t j = i;
        while (j < p.size() && !IsSeparator(p[j]))
            ++j;
        if (j > i) {
            std::u16string name = p.substr(i, j - i);
            // "file:stream" as the last component, on a volume that keeps
            // named streams: one colon with a name on either side.
            const size_t colon = name.find(u':');
            // "log.txt:note" passes, while ":note", "log.txt:", "a:b:c" and a colon in a folder
            // name are refused.
            const bool streamName = namedStreams && j == p.size() && colon != std::u16string::npos && colon > 0 &&
                                    colon + 1 < name.size() && name.find(u':', colon + 1) == std::u16string::npos;
            for (char16_t c : name)
                if (IsBadNameChar(c) && !(streamName && c == u':')) {
                    error = ERROR_INVALID_NAME;
                    return false;
                }
            if (name == u"..") {
                if (!names.empty())
                    names.pop_back();
            } else if (name != u".") {
                names.push_back(name);
            }
        }
        i = j;
    }

    std::string out;
    if (drive) {
        out = base;
        // Judged after ".." is resolved, so "C:\a\.." is the drive's own folder too.
        if (isDriveRoot)
            *isDriveRoot = names.empty();
    } else if (IsSeparator(p[0])) {
        out = "/";
    }
    for (const std::u16string& name : names) {
        // A base such as "/" already ends in '/', and a relative path starts with an empty out and
        // must get no leading '/'.
        if (!out.empty() && out.back() != '/')
            out += '/';
        out += ToHostBytes(name.data(), name.size());
    }
    if (out.empty())
        out = ".";
    hostPath = out;
    return true;
}

DWORD DriveLetterMask()
{
    DriveTable& t = Drives();
    std::lock_guard<std::mutex> g(t.lock);
    // Bit 0 is A; with just Z set the result is 1 << 25, or 0x2000000.
    DWORD mask = 0;
    for (int i = 0; i < 26; ++i)
        if (!t.folders[i].empty())
            mask |= 1u << i;
    return mask;
}

bool DriveVolumeFacts(char16_t letter, std::u16string& fileSystem, DWORD& flags)
{
    if (letter >= u'a' && letter <= u'z')
        letter = static_cast<char16_t>(letter - u'a' + u'A');
    if (letter < u'A' || letter > u'Z')
        return false;
    DriveTable& t = Drives();
    std::lock_guard<std::mutex> g(t.lock);
    if (t.fileSystems[letter - u'A'].empty())
        return false;
    fileSystem = t.fileSystems[letter - u'A'];
    flags = t.flags[letter - u'A'];
    return true;
}

} // namespace posixwin

void PosixSetDriveVolume(char16_t letter, const char16_t* fileSystem, DWORD flags)
{
    if (letter >= u'a' && letter <= u'z')
        letter = static_cast<char16_t>(letter - u'a' + u'A');
    if (letter < u'A' || letter > u'Z')
        return;
    posixwin::DriveTable& t = posixwin::Drives();
    std::lock_guard<std::mutex> g(t.lock);
    // A null name returns the letter to the host's facts, and its flags go with it.
    t.fileSystems[letter - u'A'] = fileSystem ? fileSystem : u"";
    t.flags[letter - u'A'] = fileSystem ? flags : 0;
}

void PosixSetDriveFolder(char16_t letter, const char* folder)
{
    if (letter >= u'a' && letter <= u'z')
        letter = static_cast<char16_t>(letter - u'a' + u'A');
    if (letter < u'A' || letter > u'Z')
        return;
    posixwin::DriveTable& t = posixwin::Drives();
    std::lock_guard<std::mutex> g(t.lock);
    // Null or an empty text removes the letter; later lookups of it fail with
    // ERROR_PATH_NOT_FOUND.
    t.folders[letter - u'A'] = folder ? folder : "";
}
