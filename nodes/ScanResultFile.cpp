#include "nodes/ScanResultFile.h"

#include "app/FileNames.h"
#include "app/KernelHold.h"
#include "app/Platform.h"
#include "kernel/api/Scanner.h"
#include "nodes/DriveNames.h"
#include "nodes/Node.h"
#include "nodes/NodeText.h"
#include "nodes/RecoverPaths.h"

#include <limits>
#include <mutex>

namespace scanfile {

std::u16string OfferedName(CNode* node)
{
    std::u16string stamp;
    MakeUniqueName(stamp);
    const std::u16string name = drivename::FileNameBase(node) + u" " + stamp + u".scaninfo";
    std::u16string clean;
    for (char16_t c : name)
        if (c != u':')
            clean += c;
    return clean;
}

bool HasExtension(const std::u16string& path, const std::u16string& ext)
{
    if (path.size() < ext.size())
        return false;
    for (size_t i = 0; i < ext.size(); ++i) {
        char16_t a = path[path.size() - ext.size() + i], b = ext[i];
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z')
            b = static_cast<char16_t>(b - u'A' + u'a');
        if (a != b)
            return false;
    }
    return true;
}

std::u16string CompanionFor(const std::u16string& reference, std::u16string& fileValue)
{
    const size_t slash = reference.find_last_of(u"\\/");
    const size_t nameAt = slash == std::u16string::npos ? (reference.size() >= 2 && reference[1] == u':' ? 2 : 0)
                                                        : slash + 1;
    const size_t dot = reference.rfind(u'.');
    std::u16string path = dot != std::u16string::npos && dot >= nameAt ? reference.substr(0, dot) : reference;
    path += u".scan";
    path = MakeUniqueFileName(path, [](const std::u16string& p) { return platform::PathExists(p); });
    if (path.empty() || platform::PathExists(path))
        return std::u16string();
    const size_t at = path.find_last_of(u"\\/");
    fileValue = at == std::u16string::npos ? path.substr(nameAt) : path.substr(at + 1);
    return path;
}

bool IsBareCompanionName(const std::u16string& value)
{
    if (value.size() <= 5 || !HasExtension(value, u".scan"))
        return false;
    for (char16_t c : value)
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
            c == u'>' || c == u'|')
            return false;
    // ".scan" alone or names of dots only are no file names.
    return value.find_first_not_of(u'.') < value.size() - 5;
}

bool ReadSessionHeader(Scanner* scanner, const std::u16string& companion, sSessionHeader& h)
{
    if (!scanner)
        return false;
    CKString deviceText;
    uint8_t mode = 0;
    int32_t unallocated = 0;
    uint64_t first = 0, count = 0, processed = 0;
    {
        CKernelHold kernel;
        if (!scanner->ReadSessionInfo(CKString(companion.c_str()), deviceText, mode, unallocated, h.start, h.end,
                                      h.fileSystemMask, h.signatureMask, first, count, processed))
            return false;
    }
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (first > kMax || count > kMax || processed > kMax || first > kMax - count)
        return false;
    h.firstSector = static_cast<int64_t>(first);
    h.sectorCount = static_cast<int64_t>(count);
    h.processed = static_cast<int64_t>(processed);
    return true;
}

std::u16string FormatError(const std::u16string& path)
{
    return nodetext::Fill(u"Unable to load Scan Result from '%s' - invalid file format.", path);
}

std::u16string NotFound(const std::u16string& path)
{
    return nodetext::Fill(u"Unable to load Scan Result.\nFile '%s' not found.", path);
}

std::u16string DataError(const std::u16string& path)
{
    return nodetext::Fill(u"Unable to load Scan Result data from '%s' - invalid file format.", path);
}

} // namespace scanfile
