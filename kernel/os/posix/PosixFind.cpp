// Folder listings (FindFirstFileW and its kin) in the host's Win32-like layer.
#include "kernel/os/posix/PosixInternal.h"

#include "kernel/base/AsciiChars.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <vector>

namespace posixwin {
namespace {

// Answers a folder search from a list of names taken once at its start. FindFirstFileW splits the
// pattern into folder and mask, gathers the matching names and the folder's aliases in a
// FindState, returns the first entry and puts the state into the handle table. FindNextFileW moves
// the same state forward, and FindClose takes it out of the table. Sizes, times and attributes are
// read when an entry is handed out, so names that appear later are not returned and items deleted
// since are skipped.
struct FindState : Object {
    std::string folder;             // host folder, without a trailing '/'
    std::vector<std::string> names; // what is left to return, in order
    size_t next = 0;
    std::map<std::string, std::u16string> aliases; // 8.3 aliases by name
};

// Windows wildcard match, case-insensitive: '*' any run, '?' one unit.
bool Glob(const char16_t* m, size_t mn, const char16_t* s, size_t sn)
{
    // Greedy match that remembers the last '*' (starM) and where its run ends so far (starS); on a
    // mismatch the run grows by one unit and the rest of the mask is tried again. With mask "a*b"
    // and name "acbb" the '*' first takes nothing, then "c", then "cb", and the final "b" matches.
    size_t mi = 0, si = 0, starM = SIZE_MAX, starS = 0;
    while (si < sn) {
        if (mi < mn && (m[mi] == u'?' || UpperAscii(m[mi]) == UpperAscii(s[si]))) {
            ++mi;
            ++si;
        } else if (mi < mn && m[mi] == u'*') {
            starM = mi++;
            starS = si;
        } else if (starM != SIZE_MAX) {
            mi = starM + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (mi < mn && m[mi] == u'*')
        ++mi;
    return mi == mn;
}

bool Matches(const std::u16string& mask, const std::u16string& name)
{
    if (mask == u"*" || mask == u"*.*")
        return true;
    if (Glob(mask.data(), mask.size(), name.data(), name.size()))
        return true;
    // "stem.*" also finds "stem" without an extension, as on Windows.
    return mask.size() >= 2 && mask.compare(mask.size() - 2, 2, u".*") == 0 &&
           name.find(u'.') == std::u16string::npos && Glob(mask.data(), mask.size() - 2, name.data(), name.size());
}

std::string Join(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Fills the find data of one name; false when it vanished or cannot be named.
bool Fill(const std::string& folder, const std::string& name, const std::u16string& alias, WIN32_FIND_DATAW* data)
{
    std::string path = Join(folder, name);
    struct stat st;
    // stat follows a link, so the entry describes its target; lstat is the fallback that keeps a
    // dangling link in the listing.
    if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0)
        return false;
    std::u16string wide = FromHostBytes(name.data(), name.size());
    if (wide.size() >= MAX_PATH)
        return false;
    // The zeros also end both names below, since the copies bring no terminator.
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = AttributesOf(st, path, name.c_str());
    data->ftCreationTime = CreationTimeOf(-1, path, st);
    data->ftLastAccessTime = ToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data->ftLastWriteTime = ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    std::copy(wide.begin(), wide.end(), data->cFileName);
    if (alias.size() < 14)
        std::copy(alias.begin(), alias.end(), data->cAlternateFileName);
    return true;
}

// Steps past a name before trying it, so one that Fill refuses is dropped and the loop goes on to
// the next. On false, data is untouched and each caller sets its own error code.
bool NextEntry(FindState& f, WIN32_FIND_DATAW* data)
{
    while (f.next < f.names.size()) {
        const std::string& name = f.names[f.next++];
        const auto alias = f.aliases.find(name);
        if (Fill(f.folder, name, alias == f.aliases.end() ? std::u16string() : alias->second, data))
            return true;
    }
    return false;
}

} // namespace
} // namespace posixwin

using namespace posixwin;

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string p(pattern);
    size_t cut = p.find_last_of(u"\\/");
    std::u16string folderPart, mask;
    if (cut != std::u16string::npos) {
        // The separator stays with the folder: for "\x" the folder is "\", where an empty text
        // would be refused by ResolvePath.
        folderPart = p.substr(0, cut + 1);
        mask = p.substr(cut + 1);
    } else if (p.size() >= 2 && p[1] == u':') {
        // "C:*.txt" searches the top of the drive, as "C:\*.txt" does; no current folder is kept
        // per drive.
        folderPart = p.substr(0, 2) + u"\\";
        mask = p.substr(2);
    } else {
        folderPart = u".";
        mask = p;
    }
    if (mask.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string folder;
    DWORD error = 0;
    bool driveRoot = false;
    // Only the folder part goes through here, because ResolvePath refuses '*' and '?' in a name.
    if (!ResolvePath(folderPart.c_str(), folder, error, &driveRoot)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // The mask itself must be a name, wildcards apart.
    for (char16_t c : mask)
        if (c < 0x20 || c == u'<' || c == u'>' || c == u'|' || c == u'"' || c == u':') {
            SetLastError(ERROR_INVALID_NAME);
            return INVALID_HANDLE_VALUE;
        }

    auto f = std::make_shared<FindState>();
    f->folder = folder;
    if (mask.find_first_of(u"*?") == std::u16string::npos) {
        std::string name = ToHostBytes(mask.data(), mask.size());
        std::string path = Join(folder, name);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            SetLastErrorFromErrno(errno, path);
            return INVALID_HANDLE_VALUE;
        }
        f->names.push_back(name);
    } else {
        DIR* dir = opendir(folder.c_str());
        if (!dir) {
            SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
            return INVALID_HANDLE_VALUE;
        }
        std::vector<std::string> names;
        bool dot = false, dotdot = false;
        while (struct dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            std::u16string wide = FromHostBytes(name.data(), name.size());
            if (!Matches(mask, wide))
                continue;
            // A drive's own folder lists no "." and "..", others list them first.
            if (name == "." || name == "..") {
                if (!driveRoot)
                    (name == "." ? dot : dotdot) = true;
                continue;
            }
            names.push_back(name);
        }
        closedir(dir);
        // readdir promises no order; sorting by host bytes makes listings repeatable.
        std::sort(names.begin(), names.end());
        if (dot)
            f->names.push_back(".");
        if (dotdot)
            f->names.push_back("..");
        f->names.insert(f->names.end(), names.begin(), names.end());
    }
    // Built from the whole folder and not from the matches, so an item's alias number does not
    // depend on the mask.
    f->aliases = ShortNameAliases(folder);
    // The first entry is filled before the state becomes a handle, so a search that finds nothing
    // leaves nothing to close.
    if (!NextEntry(*f, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return AddObject(f);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data)
{
    // A handle of another kind gives null here, like an unknown one. The shared pointer keeps the
    // state alive during the call even if FindClose runs meanwhile.
    std::shared_ptr<posixwin::FindState> f = Find<posixwin::FindState>(find);
    if (!f || !data)
        return Fail(f ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    if (!NextEntry(*f, data))
        return Fail(ERROR_NO_MORE_FILES);
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    // The kind is checked first, so that FindClose cannot remove some other object from the table.
    if (!Find<posixwin::FindState>(find) || !RemoveObject(find))
        return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}
