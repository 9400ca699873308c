// The device map's state, loading, call record and image access.
#include "kernel/os/devicemap/DeviceMapState.h"

#include "kernel/base/AsciiChars.h"
#include "kernel/os/Kernel32Table.h"

#include <cstdlib>

namespace devmap {
namespace {

// The largest map file accepted, 1,048,576 bytes; a larger one counts as unreadable.
constexpr DWORD kMaxMapFileBytes = 1 << 20;

// The map named by the environment, as the program's own path, or empty.
std::u16string EnvironmentMapPath()
{
#ifdef _WIN32
    WCHAR buffer[1024];
    const DWORD n = GetEnvironmentVariableW(L"KV_DEVICE_MAP", buffer, 1024);
    if (n == 0 || n >= 1024)
        return std::u16string();
    return std::u16string(AsU16(buffer), n);
#else
    const char* value = std::getenv(DeviceMap::kEnvironmentVariable);
    return value ? FromUtf8(value) : std::u16string();
#endif
}

// The part before the last separator of either kind: "maps/a.txt" gives "maps", a bare "a.txt"
// gives ".", and "/a.txt" keeps its "/" instead of becoming empty.
std::u16string FolderOf(const std::u16string& path)
{
    const size_t cut = path.find_last_of(u"/\\");
    return cut == std::u16string::npos ? std::u16string(u".") : path.substr(0, cut == 0 ? 1 : cut);
}

// Fails when the file cannot be opened, is larger than the limit or yields fewer bytes than its
// size. The content of bytes is meaningful just on success.
bool ReadWholeFile(const std::u16string& path, std::string& bytes)
{
    const sKernel32Table& k = Kernel32();
    HANDLE h = k.CreateFileW(AsWide(path.c_str()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    bool ok = k.GetFileSizeEx(h, &size) && size.QuadPart >= 0 && size.QuadPart <= kMaxMapFileBytes;
    if (ok) {
        bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
        DWORD got = 0;
        // An empty file is a good map without devices; there is nothing to read, so the read is
        // skipped.
        ok = bytes.empty() || (::ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                               got == bytes.size());
    }
    ::CloseHandle(h);
    return ok;
}

// Replaces the whole map and starts a new call record. The map becomes active before parsing and
// stays active when parsing fails.
bool LoadInto(State& s, const std::string& text, const std::u16string& base)
{
    Clear(s);
    s.calls.Clear();
    s.active = true;
    s.lastError.clear();
    if (ParseInto(s, text, base, false))
        return true;
    // Never fall back to the real devices: leave an empty map.
    const std::string why = s.lastError;
    // Drops the devices and volumes that lines before the faulty one may already have added.
    Clear(s);
    s.lastError = why;
    return false;
}

bool LoadFile(State& s, const std::u16string& path)
{
    const std::u16string native = NativePath(path);
    std::string text;
    if (!ReadWholeFile(native, text)) {
        // Loading empty text puts the empty map in force. The error is set afterwards, because
        // LoadInto clears lastError.
        LoadInto(s, std::string(), std::u16string());
        s.lastError = "cannot read the device map " + ToUtf8(native);
        return false;
    }
    return LoadInto(s, text, FolderOf(native));
}

} // namespace

// On Windows just a path that begins with "/" is rewritten: "/maps/a.txt" becomes "Z:\maps\a.txt",
// while "C:/maps" stays as it is. The host build returns its argument unchanged.
std::u16string NativePath(std::u16string path)
{
#ifdef _WIN32
    if (!path.empty() && path[0] == u'/') {
        for (char16_t& c : path)
            if (c == u'/')
                c = u'\\';
        return u"Z:" + path;
    }
#endif
    return path;
}

// The one state shared by the map's services. The first call loads the environment's map inside
// the static initializer, so the loading code is handed the state as an argument: calling S() from
// there would enter the initializer again. Callers take s.lock themselves.
State& S()
{
    static State* state = [] {
        // Never destroyed: handles may still be closed while the process ends.
        State* s = new State;
        const std::u16string path = EnvironmentMapPath();
        if (!path.empty())
            LoadFile(*s, path);
        return s;
    }();
    return *state;
}

// Empties the map but leaves active, lastError and the call record to the callers. The handle
// counter is not reset either, so a handle left over from an earlier map finds no entry instead of
// hitting a new one with the same value.
void Clear(State& s)
{
    // The image files are closed while the list still holds their handles.
    for (Device& d : s.devices)
        CloseImage(d);
    s.devices.clear();
    s.volumes.clear();
    s.handles.clear();
    s.scripts.clear();
    s.dosDefinitions.clear();
    s.nextVolumeNumber = 1;
}

void Record(State& s, sDeviceMapCall call)
{
    s.calls.Add(call);
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

std::string ToUtf8(const std::u16string& text)
{
    if (text.empty())
        return std::string();
    const sKernel32Table& k = Kernel32();
    // The first call measures, the second converts. The length is passed explicitly, so no
    // terminator is counted and n is exactly the size of the result. Text that cannot be converted
    // comes back empty.
    const int n = k.WideCharToMultiByte(CP_UTF8, 0, AsWide(text.data()), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    k.WideCharToMultiByte(CP_UTF8, 0, AsWide(text.data()), static_cast<int>(text.size()), &out[0], n, nullptr,
                          nullptr);
    return out;
}

std::u16string FromUtf8(const std::string& text)
{
    if (text.empty())
        return std::u16string();
    const sKernel32Table& k = Kernel32();
    const int n = k.MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return std::u16string();
    std::u16string out(static_cast<size_t>(n), u'\0');
    k.MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), AsWide(&out[0]), n);
    return out;
}

std::u16string Upper(std::u16string text)
{
    for (char16_t& c : text)
        c = UpperAscii(c);
    return text;
}

size_t Length(const WCHAR* text)
{
    size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

std::u16string Text(const WCHAR* text) { return text ? std::u16string(AsU16(text), Length(text)) : std::u16string(); }

// The size counts characters including the terminating zero: a text of 3 needs 4. On failure
// nothing is written.
bool CopyOut(const std::u16string& text, WCHAR* out, DWORD size)
{
    if (!out || text.size() + 1 > size)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<WCHAR>(text[i]);
    out[text.size()] = 0;
    return true;
}

// Expects d.file to be INVALID_HANDLE_VALUE on entry, as CloseImage leaves it. If no attempt
// succeeds it stays so, and reads and writes of the image then fail.
void OpenImage(Device& d)
{
    if (d.noMedia || d.image.empty())
        return;
    const sKernel32Table& k = Kernel32();
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (!d.readOnly)
        d.file = k.CreateFileW(AsWide(d.image.c_str()), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                               0, nullptr);
    // Reached by entries marked read-only as well as by those whose opening for writing failed.
    if (d.file == INVALID_HANDLE_VALUE) {
        // An image we may not write stands in for a write-protected medium.
        d.file = k.CreateFileW(AsWide(d.image.c_str()), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        if (d.file != INVALID_HANDLE_VALUE)
            d.readOnly = true;
    }
}

void CloseImage(Device& d)
{
    if (d.file != INVALID_HANDLE_VALUE)
        ::CloseHandle(d.file);
    // Reset so that a second close does nothing.
    d.file = INVALID_HANDLE_VALUE;
}

namespace {

// Splits a byte offset into the two halves the API takes: 4 GiB + 512 gives Offset 512 and
// OffsetHigh 1. Each transfer thus names its own position and does not depend on where an earlier
// one left the file pointer.
OVERLAPPED At(uint64_t offset)
{
    OVERLAPPED ov = {};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
}

} // namespace

bool ReadImage(const Device& d, uint64_t offset, void* buffer, uint32_t count)
{
    return ReadImageFile(d.file, offset, buffer, count);
}

// All or nothing for the caller: a read that runs past the end of the image fails, though the
// buffer may already be partly filled.
bool ReadImageFile(HANDLE file, uint64_t offset, void* buffer, uint32_t count)
{
    if (file == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED ov = At(offset);
    DWORD got = 0;
    return ::ReadFile(file, buffer, count, &got, &ov) && got == count;
}

// There is no test of readOnly here: OpenImage opens such an image without write access, so the
// system refuses the write.
bool WriteImage(const Device& d, uint64_t offset, const void* buffer, uint32_t count)
{
    if (d.file == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED ov = At(offset);
    DWORD put = 0;
    return ::WriteFile(d.file, buffer, count, &put, &ov) && put == count;
}

// Sets the last error itself when the handle is unknown.
Handle* FindHandle(State& s, HANDLE h)
{
    auto it = s.handles.find(reinterpret_cast<uintptr_t>(h));
    if (it == s.handles.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}

HANDLE AddHandle(State& s, Handle h)
{
    // Steps of 4 like system handles, in a range of their own.
    const uintptr_t key = s.nextHandle;
    s.nextHandle += 4;
    s.handles.emplace(key, std::move(h));
    return reinterpret_cast<HANDLE>(key);
}

} // namespace devmap

using namespace devmap;

namespace DeviceMap {

bool IsActive()
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    return s.active;
}

sDeviceApi Api()
{
    sDeviceApi api;
// Fills each entry of the table with the function of the same name prefixed by Map:
// DeviceIoControl gets MapDeviceIoControl. A service added to DEVICE_API_ENTRIES without such a
// function does not compile.
#define DEVICE_MAP_ENTRY(name) api.name = &devmap::Map##name;
    DEVICE_API_ENTRIES(DEVICE_MAP_ENTRY)
#undef DEVICE_MAP_ENTRY
    return api;
}

// When this is the first use of the state, S() loads the environment's map before this one
// replaces it.
bool Load(const char16_t* path)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    return LoadFile(s, path ? std::u16string(path) : std::u16string());
}

bool LoadText(const std::string& text, const char16_t* baseFolder)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    return LoadInto(s, text, NativePath(baseFolder ? std::u16string(baseFolder) : std::u16string(u".")));
}

bool AddLines(const std::string& text)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (!s.active) {
        s.lastError = "no device map is in force";
        return false;
    }
    // Unlike LoadInto, a failure here does not clear the map in force.
    return ParseInto(s, text, u".", true);
}

// The environment's map does not come back by itself afterwards, because S() loads it once in the
// life of the process.
void Unload()
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    Clear(s);
    s.calls.Clear();
    s.active = false;
    s.lastError.clear();
}

std::string LastError()
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    return s.lastError;
}

// The list is a copy made under the lock, so later calls do not change it.
std::vector<sDeviceMapCall> Calls()
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    return s.calls.All();
}

void ClearCalls()
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.calls.Clear();
}

} // namespace DeviceMap
