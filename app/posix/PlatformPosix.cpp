// The host build's operating-system layer of the application core.
#include "app/Platform.h"
#include "app/TextConvert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace platform {

std::u16string ModuleFolder()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return U16FromUtf8(path.substr(0, slash + 1));
}

bool IsQualifiedPath(const std::u16string& name)
{
    return name.find_first_of(u":\\/") != std::u16string::npos;
}

bool PathExists(const std::u16string& path)
{
    struct stat st;
    return !path.empty() && stat(Utf8FromU16(path).c_str(), &st) == 0;
}

std::FILE* OpenFile(const std::u16string& path, const char* mode)
{
    return std::fopen(Utf8FromU16(path).c_str(), mode);
}

std::u16string SystemErrorText(uint32_t)
{
    return {}; // Windows error codes have no texts on the host
}

bool LocalTime(int64_t seconds, std::tm& out)
{
    time_t t = static_cast<time_t>(seconds);
    return localtime_r(&t, &out) != nullptr;
}

} // namespace platform
