/*
 * Makes and checks file names and paths, and creates destination folders. CheckDestinationPath is
 * the strict entry: it refuses malformed or overlong paths, accepts an existing folder and hands a
 * missing one to CreateFolderChain, which makes each level from the top down through
 * MakeOneFolder. Failures there are thrown as generic_exception, while the name helpers report
 * through their return value or edit the string in place.
 */
#include "app/FileNames.h"

#include "app/GenericException.h"
#include "app/Platform.h"
#include "app/TextConvert.h"
#include "kernel/base/ErrorCodes.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace {

const char kUniqueAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr uint32_t kUniqueCount = sizeof kUniqueAlphabet - 1;
std::atomic<uint32_t> g_uniqueIndex{0};
std::atomic<MakeFolderFunction> g_makeFolder{nullptr};

uint32_t MakeOneFolder(const std::u16string& path)
{
    // A replacement must return codes as the platform call does: 0 for a folder made,
    // kAlreadyExists for one that was there, since CreateFolderChain decides by them.
    MakeFolderFunction f = g_makeFolder.load();
    return f ? f(path) : platform::MakeFolder(path);
}

std::u16string Replace(const char16_t* pattern, const std::u16string& value)
{
    std::u16string text(pattern);
    size_t at = text.find(u"%s");
    if (at != std::u16string::npos)
        text.replace(at, 2, value);
    return text;
}

[[noreturn]] void ThrowInvalidPath(const std::u16string& path)
{
    throw generic_exception(Replace(u"Path '%s' is invalid.", path), 1, 0);
}

// Where folder creation starts: after "X:\" or after "\\server\share\".
size_t FirstCreatedSeparator(const std::u16string& path)
{
    // In "\\srv\share\a\" the server ends at index 5 and the share at 11, so 13 is returned and
    // the first folder made is "\\srv\share\a\". The share itself is never created.
    if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
        size_t server = path.find(u'\\', 2);
        if (server == std::u16string::npos)
            return std::u16string::npos;
        size_t share = path.find(u'\\', server + 1);
        if (share == std::u16string::npos)
            return std::u16string::npos;
        return path.find(u'\\', share + 1);
    }
    // "C:\a\b\" gives 4, so "C:\a\" is made first; "C:\" has no second separator and gives npos,
    // so nothing is made.
    size_t first = path.find(u'\\');
    return first == std::u16string::npos ? first : path.find(u'\\', first + 1);
}

} // namespace

void MakeUniqueName(std::u16string& text)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char buf[64] = {};
    if (platform::LocalTime(static_cast<int64_t>(now), local))
        std::strftime(buf, sizeof buf, "%Y-%m-%d_%H%M", &local);
    // The time has minute precision, so this suffix tells names of the same minute apart: the
    // first call gets 1, the 33rd Z, and the 34th starts again at 1.
    uint32_t index = g_uniqueIndex.fetch_add(1) % kUniqueCount;
    // If the local time is not available, buf is still empty and the name is the suffix alone.
    size_t n = std::char_traits<char>::length(buf);
    buf[n] = kUniqueAlphabet[index];
    buf[n + 1] = 0;
    text = U16FromAscii(buf);
}

bool IsInvalidFileName(const std::u16string& name)
{
    for (char16_t c : name)
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos)
            return true;
    return false;
}

bool ReplaceInvalidFileNameChars(std::u16string& name, char16_t replacement)
{
    for (char16_t& c : name)
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos)
            c = replacement;
    // True even when nothing had to be replaced.
    return true;
}

void AddTrailingBackslash(std::u16string& path)
{
    // An empty path becomes a single backslash.
    if (path.empty() || path.back() != u'\\')
        path += u'\\';
}

bool IsSameDrive(const std::u16string& a, const std::u16string& b)
{
    if (a.size() < 2 || b.size() < 2)
        return false;
    return EqualsNoCase(a.substr(0, 2), b.substr(0, 2));
}

bool IsAbsoluteFolderPath(const std::u16string& path)
{
    const auto sep = [](char16_t c) { return c == u'\\' || c == u'/'; };
    // The separator is required: "C:\" passes, while "C:" and "C:a" depend on the drive's current
    // folder and do not.
    if (path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
        path[1] == u':' && sep(path[2]))
        return true;
    // "\\server\share": a server and a share name, each not empty.
    if (path.size() < 5 || !sep(path[0]) || !sep(path[1]))
        return false;
    size_t serverEnd = 2;
    while (serverEnd < path.size() && !sep(path[serverEnd]))
        ++serverEnd;
    // Refuses an empty server name and a path that ends at or just after the server, such as
    // "\\srv\".
    if (serverEnd == 2 || serverEnd + 1 >= path.size())
        return false;
    return !sep(path[serverEnd + 1]);
}

int32_t FindSubstring(const std::u16string& text, const std::u16string& part, int32_t start)
{
    // A start equal to the length is allowed, so an empty part is found there.
    if (start < 0 || static_cast<size_t>(start) > text.size())
        return -1;
    size_t at = text.find(part, static_cast<size_t>(start));
    return at == std::u16string::npos ? -1 : static_cast<int32_t>(at);
}

void CheckDestinationPath(const std::u16string& path)
{
    if (path.empty() || path.find_first_of(u":\\") == std::u16string::npos)
        ThrowInvalidPath(path);
    size_t gap = path.find(u"\\ \\");
    if (gap != std::u16string::npos && gap > 0)
        ThrowInvalidPath(path);
    // A longer path would be cut, and a different folder made and filled.
    if (path.size() > kMaxDestinationPath)
        ThrowInvalidPath(path);
    uint32_t attributes = platform::PathAttributes(path);
    if (attributes == platform::kNoAttributes) {
        // CreateFolderChain returns false when it made no folder at all, which is reported here as
        // a failure.
        if (!CreateFolderChain(path))
            throw generic_exception(Replace(u"Unable to create the folder '%s'. Please try another location.", path),
                                    1, 0);
        return;
    }
    if (!(attributes & platform::kFolderAttribute))
        ThrowInvalidPath(path);
}

bool CreateFolderChain(const std::u16string& path)
{
    std::u16string full = path;
    AddTrailingBackslash(full);
    // The extra one is room for the backslash just added, so a path of exactly the maximum length
    // passes.
    if (full.size() > kMaxDestinationPath + 1)
        ThrowInvalidPath(path);
    bool created = false;
    // Each pass cuts the path after the next backslash, so a parent exists before its child:
    // "C:\a\b" makes "C:\a\", then "C:\a\b\".
    for (size_t at = FirstCreatedSeparator(full); at != std::u16string::npos; at = full.find(u'\\', at + 1)) {
        std::u16string folder = full.substr(0, at + 1);
        uint32_t error = MakeOneFolder(folder);
        if (error == 0) {
            created = true;
            continue;
        }
        // Existing levels are passed over without setting created, so the result is true only if
        // at least one folder is new.
        if (error == kAlreadyExists)
            continue;
        if (error == kInvalidName)
            throw generic_exception(u"Invalid directory name.", 0, error);
        char text[96];
        std::snprintf(text, sizeof text, "Error [%ld] occurred during directory creation.", static_cast<long>(error));
        throw generic_exception(U16FromAscii(text), 0, error);
    }
    return created;
}

MakeFolderFunction SetMakeFolderFunction(MakeFolderFunction function)
{
    return g_makeFolder.exchange(function);
}
