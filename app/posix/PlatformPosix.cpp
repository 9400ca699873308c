// The host build's operating-system layer of the application core.
#include "app/Platform.h"
#include "app/TextConvert.h"
#include "kernel/base/ErrorCodes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
std::string HostPath(const std::u16string& path);
} // namespace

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
    return !path.empty() && stat(HostPath(path).c_str(), &st) == 0;
}

std::FILE* OpenFile(const std::u16string& path, const char* mode)
{
    return std::fopen(HostPath(path).c_str(), mode);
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

// Threads, folders and the registry flag of the host build.
#include <errno.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
namespace {

struct HostThread {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool closed = false; // the handle was closed while the thread ran
    std::thread thread;
};

std::string HostPath(const std::u16string& path)
{
    // The drive Z: is the host's root, as in the kernel's host layer and
    // under wine.
    std::u16string rest = path;
    if (rest.size() >= 2 && (rest[0] == u'Z' || rest[0] == u'z') && rest[1] == u':')
        rest.erase(0, 2);
    std::string p = Utf8FromU16(rest);
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

} // namespace

ThreadHandle StartThread(ThreadProc proc, void* arg, bool)
{
    auto* t = new HostThread;
    try {
        t->thread = std::thread([t, proc, arg] {
            proc(arg);
            bool closed;
            {
                std::lock_guard<std::mutex> g(t->lock);
                t->done = true;
                closed = t->closed;
                t->ended.notify_all();
            }
            if (closed)
                delete t; // detached: nobody else holds the object
        });
    } catch (...) {
        delete t;
        return nullptr;
    }
    return t;
}

bool WaitThread(ThreadHandle thread, uint32_t timeoutMs)
{
    auto* t = static_cast<HostThread*>(thread);
    if (!t)
        return true;
    std::unique_lock<std::mutex> g(t->lock);
    if (timeoutMs == kWaitForever)
        t->ended.wait(g, [t] { return t->done; });
    else
        t->ended.wait_for(g, std::chrono::milliseconds(timeoutMs), [t] { return t->done; });
    return t->done;
}

void CloseThread(ThreadHandle thread)
{
    auto* t = static_cast<HostThread*>(thread);
    if (!t)
        return;
    // A closed handle lets the thread run on by itself, as on Windows.
    std::thread own = std::move(t->thread);
    bool done;
    {
        std::lock_guard<std::mutex> g(t->lock);
        done = t->done;
        t->closed = !done;
    }
    if (done) {
        own.join();
        delete t;
    } else {
        own.detach(); // the thread deletes the object when it ends
    }
}

uint32_t PathAttributes(const std::u16string& path)
{
    struct stat st;
    if (path.empty() || stat(HostPath(path).c_str(), &st) != 0)
        return kNoAttributes;
    return S_ISDIR(st.st_mode) ? kFolderAttribute : 0x80;
}

uint32_t MoveFileOver(const std::u16string& from, const std::u16string& to)
{
    if (std::rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0)
        return 0;
    return errno == ENOENT ? kFileNotFound : kAccessDenied;
}

bool RemoveFile(const std::u16string& path) { return !path.empty() && std::remove(HostPath(path).c_str()) == 0; }

uint32_t MakeFolder(const std::u16string& path)
{
    if (mkdir(HostPath(path).c_str(), 0777) == 0)
        return 0;
    switch (errno) {
    case EEXIST:
        return kAlreadyExists;
    case ENAMETOOLONG:
        return kFilenameTooLong;
    case EINVAL:
        return kInvalidName;
    case ENOENT:
        return kPathNotFound;
    default:
        return kAccessDenied;
    }
}

bool ReadWinPEFlag()
{
    return false;
}

std::u16string DocumentsFolder()
{
    // The host has no shell folders: the home folder stands for it.
    const char* home = std::getenv("HOME");
    return home ? U16FromUtf8(home) : std::u16string();
}

} // namespace platform
