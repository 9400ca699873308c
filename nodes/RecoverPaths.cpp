/*
 * Splits Windows paths into parts and builds free file names from them by putting a counter
 * between base name and extension. The other helpers all go through SplitPath, directly or by way
 * of MakeUniqueFileName, so its length limits decide when a path is handed back whole.
 */
#include "nodes/RecoverPaths.h"

#include "app/Platform.h"

#include <cstdio>

namespace {
// Both limits are exclusive: a part of 255 characters passes and a candidate of 260 is refused.
constexpr size_t kMaxPath = 260;
constexpr size_t kMaxPart = 256;
constexpr int32_t kLastCounter = 999999;

bool SystemFileExists(const std::u16string& path)
{
    const uint32_t attributes = platform::PathAttributes(path);
    return attributes != platform::kNoAttributes && !(attributes & platform::kFolderAttribute);
}
} // namespace

// "C:\v1.2\a.tar.gz" gives "C:", "\v1.2\", "a.tar" and ".gz". The dot is searched for only after
// the last separator, so a dotted folder name yields no extension. The parts are filled in even
// when the answer is false.
bool SplitPath(const std::u16string& path, sPathParts& parts)
{
    parts = sPathParts();
    size_t at = 0;
    if (path.size() >= 2 && path[1] == u':') {
        parts.drive = path.substr(0, 2);
        at = 2;
    }
    const size_t slash = path.find_last_of(u"\\/");
    size_t nameAt = at;
    // A separator inside the two drive characters does not count as a folder.
    if (slash != std::u16string::npos && slash >= at) {
        parts.folder = path.substr(at, slash + 1 - at);
        nameAt = slash + 1;
    }
    const std::u16string name = path.substr(nameAt);
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) {
        parts.base = name;
    } else {
        parts.base = name.substr(0, dot);
        parts.extension = name.substr(dot);
    }
    return parts.folder.size() < kMaxPart && parts.base.size() < kMaxPart && parts.extension.size() < kMaxPart;
}

std::u16string MakeUniqueFileName(const std::u16string& path, const FileExistsFunction& exists)
{
    sPathParts parts;
    if (!SplitPath(path, parts))
        return path;
    auto taken = [&](const std::u16string& p) { return exists ? exists(p) : SystemFileExists(p); };
    if (!taken(path))
        return path;
    // "C:\a.txt" becomes "C:\a(000001).txt" at the first try.
    const std::u16string head = parts.drive + parts.folder + parts.base;
    for (int32_t counter = 1; counter <= kLastCounter; ++counter) {
        char number[16];
        std::snprintf(number, sizeof number, "(%06d)", static_cast<int>(counter));
        std::u16string candidate = head;
        for (const char* c = number; *c; ++c)
            candidate.push_back(static_cast<char16_t>(*c));
        candidate += parts.extension;
        if (candidate.size() >= kMaxPath)
            return path;
        if (!taken(candidate))
            return candidate;
    }
    return std::u16string();
}

std::u16string FreeFileName(const std::u16string& path)
{
    const std::u16string free = MakeUniqueFileName(path);
    if (free != path)
        return free;
    // An unchanged path can mean free, too long or occupied by a folder, which SystemFileExists
    // does not count as a file. Asking for the attributes tells these apart: only a path with
    // nothing there is returned.
    return platform::PathAttributes(path) == platform::kNoAttributes ? path : std::u16string();
}

std::u16string GetFileExtension(const std::u16string& path)
{
    sPathParts parts;
    return SplitPath(path, parts) ? parts.extension : path;
}

std::u16string GetPathFolder(const std::u16string& path, bool withoutDrive)
{
    sPathParts parts;
    if (!SplitPath(path, parts))
        return path;
    return withoutDrive ? parts.folder : parts.drive + parts.folder;
}
