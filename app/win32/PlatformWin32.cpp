// The Windows operating-system layer of the application core.
#include "app/Platform.h"
#include "kernel/base/WideText.h"

#include <windows.h>
#include <shlobj.h>

namespace platform {

std::u16string ModuleFolder()
{
    wchar_t buf[2048];
    DWORD n = ::GetModuleFileNameW(nullptr, buf, 2048);
    // A result as large as the buffer means that the path was cut, which counts as failure.
    if (n == 0 || n >= 2048)
        return {};
    std::u16string path(AsU16(buf), n);
    size_t slash = path.rfind(u'\\');
    if (slash == std::u16string::npos)
        return {};
    // The backslash stays, so a file name can be appended directly: "C:\App\a.exe" gives
    // "C:\App\".
    return path.substr(0, slash + 1);
}

bool IsQualifiedPath(const std::u16string& name)
{
    // "C:a" counts as qualified; "a/b" does not, as only the colon and the backslash are looked
    // for.
    return name.find_first_of(u":\\") != std::u16string::npos;
}

bool PathExists(const std::u16string& path)
{
    return !path.empty() && ::GetFileAttributesW(AsWide(path.c_str())) != INVALID_FILE_ATTRIBUTES;
}

std::FILE* OpenFile(const std::u16string& path, const char* mode)
{
    // Widens the mode character by character, which is right for plain ASCII modes such as "rb".
    std::wstring m(mode, mode + std::char_traits<char>::length(mode));
    return ::_wfopen(AsWide(path.c_str()), m.c_str());
}

std::u16string SystemErrorText(uint32_t code)
{
    // The system has a success text for code 0, which must not appear as an error.
    if (code == 0)
        return {};
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast and the
    // LocalFree below. Inserts are ignored because no arguments are passed for marks such as %1.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                               reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string out;
    if (n && text)
        out.assign(AsU16(text), n);
    if (text)
        ::LocalFree(text);
    return out;
}

bool LocalTime(int64_t seconds, std::tm& out)
{
    __time64_t t = static_cast<__time64_t>(seconds);
    return _localtime64_s(&out, &t) == 0;
}

std::u16string ProfileGetString(const std::u16string& path, const std::u16string& section, const std::u16string& key)
{
    wchar_t buf[4096];
    // The size counts the terminator, so a value is cut at 4095 characters. A missing key gives
    // the empty default.
    DWORD n = ::GetPrivateProfileStringW(AsWide(section.c_str()), AsWide(key.c_str()), L"", buf, 4096,
                                         AsWide(path.c_str()));
    return std::u16string(AsU16(buf), n);
}

bool ProfileGetSection(const std::u16string& path, const std::u16string& section, std::vector<std::u16string>& lines)
{
    wchar_t buf[4096];
    DWORD n = ::GetPrivateProfileSectionW(AsWide(section.c_str()), buf, 4096, AsWide(path.c_str()));
    if (n == 0)
        return false;
    const wchar_t* p = buf;
    // The block holds null-terminated lines and ends with an empty one. For "a=1" and "b=2", p
    // steps from 0 to 4 to 8, where the walk ends. Lines are added to what the list already holds.
    while (p < buf + n && *p) {
        std::u16string line(AsU16(p));
        p += line.size() + 1;
        lines.push_back(std::move(line));
    }
    return true;
}

bool ProfileWriteString(const std::u16string& path, const std::u16string& section, const std::u16string& key,
                        const std::u16string& value)
{
    // The system takes a null key or value as an order to delete. c_str() is never null, so an
    // empty value is written as an empty value.
    return ::WritePrivateProfileStringW(AsWide(section.c_str()), AsWide(key.c_str()), AsWide(value.c_str()),
                                        AsWide(path.c_str())) != FALSE;
}

bool ProfileWriteSection(const std::u16string& path, const std::u16string& section,
                         const std::vector<std::u16string>& lines)
{
    std::u16string block;
    for (const auto& l : lines) {
        block += l;
        block += u'\0';
    }
    // Closes the list with a second null: "a=1" and "b=2" become "a=1\0b=2\0\0". An empty list
    // gives an empty block, which clears the section.
    block += u'\0';
    return ::WritePrivateProfileSectionW(AsWide(section.c_str()), AsWide(block.data()), AsWide(path.c_str())) != FALSE;
}

} // namespace platform

// Threads, folders and the registry flag.
#include <new>

namespace platform {
namespace {

// Carries both values to the new thread. It lives on the heap because StartThread may return
// before the thread reads it.
struct ThreadStart {
    ThreadProc proc;
    void* arg;
};

DWORD WINAPI ThreadEntry(LPVOID p)
{
    // Copied and freed before the procedure runs, so nothing is left behind even if that never
    // returns.
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    return start.proc(start.arg);
}

} // namespace

ThreadHandle StartThread(ThreadProc proc, void* arg, bool aboveNormal)
{
    // Running out of memory gives a null handle, like a failed CreateThread, and no exception.
    auto* start = new (std::nothrow) ThreadStart{proc, arg};
    if (!start)
        return nullptr;
    HANDLE h = ::CreateThread(nullptr, 0, &ThreadEntry, start, 0, nullptr);
    if (!h) {
        // No thread was made to free the block. After a success it belongs to the thread and must
        // not be touched here.
        delete start;
        return nullptr;
    }
    // The thread is already running, so its first steps may still have normal priority.
    if (aboveNormal)
        ::SetThreadPriority(h, THREAD_PRIORITY_ABOVE_NORMAL);
    return h;
}

bool WaitThread(ThreadHandle thread, uint32_t timeoutMs)
{
    // A null handle counts as ended, so a thread that never started holds nobody up. A timeout
    // gives false.
    return !thread || ::WaitForSingleObject(thread, timeoutMs == kWaitForever ? INFINITE : timeoutMs) == WAIT_OBJECT_0;
}

void CloseThread(ThreadHandle thread)
{
    // Gives up the handle only; a running thread goes on.
    if (thread)
        ::CloseHandle(thread);
}

uint32_t PathAttributes(const std::u16string& path)
{
    if (path.empty())
        return kNoAttributes;
    DWORD a = ::GetFileAttributesW(AsWide(path.c_str()));
    return a == INVALID_FILE_ATTRIBUTES ? kNoAttributes : a;
}

uint32_t MakeFolder(const std::u16string& path)
{
    // 0 means that the folder was made; one that already exists comes back as an error code for
    // the caller to sort out.
    return ::CreateDirectoryW(AsWide(path.c_str()), nullptr) ? 0 : ::GetLastError();
}

uint32_t MoveFileOver(const std::u16string& from, const std::u16string& to)
{
    // Replaces an existing target and returns only once the move is on the disk. Without the copy
    // flag, a move to another volume fails.
    return ::MoveFileExW(AsWide(from.c_str()), AsWide(to.c_str()), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : ::GetLastError();
}

bool RemoveFile(const std::u16string& path) { return !path.empty() && ::DeleteFileW(AsWide(path.c_str())) != 0; }

bool ReadWinPEFlag()
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Trevanic Technologies", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD value = 0, size = sizeof value, type = 0;
    LONG r = ::RegQueryValueExW(key, L"WinPE", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    ::RegCloseKey(key);
    // Only a DWORD of 1 counts. The type is tested too, since four bytes of another type would
    // also fit into value.
    return r == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value && value == 1;
}

std::u16string DocumentsFolder()
{
    wchar_t path[MAX_PATH + 1] = {};
    // The folder comes without a closing backslash, unlike ModuleFolder's result; a failure gives
    // an empty text.
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return std::u16string(AsU16(path));
}

} // namespace platform
