// The device map's stand-ins for opening device and volume paths and for
// transfers on them. Transfers obey what raw devices ask: whole sectors at
// sector-aligned offsets; they see the map's injected faults first.
#include "kernel/os/devicemap/DeviceMapState.h"

namespace devmap {
namespace {

// Opens device and volume paths as map handles and serves reads, writes, seeks and closes on them
// from the images behind the devices. MapCreateFileW turns a path into a Handle holding a device
// index or a volume number; later calls look the handle up again and ask ReachOf for the device
// and the byte window it covers. Reads and writes share Transfer, which checks access, media,
// alignment, scripted failures and bad sectors in a fixed order before it touches the image. Map
// state is used under the State lock, and calls are recorded there with their outcome.
constexpr DWORD kReadRights = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteRights = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;

bool DigitsOnly(const std::u16string& s)
{
    // Nine digits at most, so ToNumber cannot overflow: 999999999 still fits in 32 bits.
    if (s.empty() || s.size() > 9)
        return false;
    for (char16_t c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

uint32_t ToNumber(const std::u16string& s)
{
    uint32_t v = 0;
    for (char16_t c : s)
        v = v * 10 + static_cast<uint32_t>(c - u'0');
    return v;
}

int DeviceOf(const State& s, Kind kind, uint32_t number)
{
    // Gives an index into s.devices, with -1 for no match because 0 is a valid index.
    for (size_t i = 0; i < s.devices.size(); ++i)
        if (s.devices[i].kind == kind && s.devices[i].number == number)
            return static_cast<int>(i);
    return -1;
}

std::string VolumeTarget(const Volume& v)
{
    // This text is also the key of the fault scripts, so it has to agree with what Target in the
    // parser builds: "C:" for a lettered volume, "volume3" for volume 3 without a letter.
    return v.letter ? std::string(1, v.letter) + ":" : "volume" + std::to_string(v.number);
}

// What a handle reaches: its device, and the window on it.
struct Reach {
    Device* device = nullptr;
    uint64_t base = 0;
    uint64_t limit = 0;
};

bool ReachOf(State& s, const Handle& h, Reach& r)
{
    if (h.search)
        return false;
    if (h.volume) {
        // The handle keeps the volume's number, not a pointer: SyncVolumes may erase the volume
        // while the handle is open, and the lookup then fails cleanly.
        Volume* v = VolumeByNumber(s, h.volumeNumber);
        if (!v)
            return false;
        r.device = &s.devices[v->device];
        r.base = v->offset;
        r.limit = v->length;
    } else {
        r.device = &s.devices[h.device];
        // A device handle covers the whole device, so base stays 0.
        r.limit = r.device->size;
    }
    return true;
}

BOOL Transfer(HANDLE file, void* buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped, bool write)
{
    State& s = S();
    std::unique_lock<std::recursive_mutex> g(s.lock);
    Put(done, 0);
    sDeviceMapCall call;
    call.function = write ? "WriteFile" : "ReadFile";
    call.length = count;
    auto fail = [&](DWORD error) {
        call.error = error;
        Record(s, call);
        return Fail(error);
    };
    Handle* h = FindHandle(s, file);
    if (!h)
        return fail(ERROR_INVALID_HANDLE);
    call.target = h->target;
    const uint64_t offset =
        overlapped ? (static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset : h->position;
    call.offset = offset;
    Reach r;
    if (!ReachOf(s, *h, r))
        return fail(ERROR_INVALID_HANDLE);
    // The access asked for at open time is tested here, so a handle opened with access 0 can exist
    // but transfers nothing.
    if (!(h->access & (write ? kWriteRights : kReadRights)))
        return fail(ERROR_ACCESS_DENIED);
    Device& d = *r.device;
    if (d.noMedia)
        return fail(ERROR_NOT_READY);
    if (!buffer || offset % d.bytesPerSector != 0 || count % d.bytesPerSector != 0)
        return fail(ERROR_INVALID_PARAMETER);
    // A scripted failure is used up only by a transfer that passed the checks above; a misaligned
    // call leaves failCount as it was.
    auto script = s.scripts.find(h->target);
    if (script != s.scripts.end() && script->second.failCount > 0) {
        --script->second.failCount;
        return fail(script->second.failCode);
    }
    if (write && d.readOnly)
        return fail(ERROR_WRITE_PROTECT);
    // Reads end quietly at the end of the device; writes beyond it change
    // nothing at all.
    uint64_t n = 0;
    // Comparing the space left avoids the overflow that offset + count could cause. With a limit
    // of 1474560, a 1024-byte read at 1474048 is cut to 512 bytes; at or past the limit n stays 0.
    if (offset < r.limit)
        n = r.limit - offset < count ? r.limit - offset : count;
    if (write && n < count)
        return fail(ERROR_SECTOR_NOT_FOUND);
    if (n > 0) {
        // Bad sectors are numbered on the device, so the volume's base is added first. With
        // 512-byte sectors, base 32256, offset 512 and n 1024, the transfer covers sectors 64 to
        // 65.
        const uint64_t first = (r.base + offset) / d.bytesPerSector;
        const uint64_t last = (r.base + offset + n - 1) / d.bytesPerSector;
        // The map is ordered, so the first entry not below first decides: if it lies past last, no
        // bad sector is hit. A hit fails the whole transfer and done stays 0.
        auto bad = d.badSectors.lower_bound(first);
        if (bad != d.badSectors.end() && bad->first <= last)
            return fail(bad->second);
        if (write) {
            // These entries fail writes alone; the ones checked above fail both directions.
            bad = d.badWrites.lower_bound(first);
            if (bad != d.badWrites.end() && bad->first <= last)
                return fail(bad->second);
        }
        bool ok;
        if (write) {
            ok = WriteImage(d, r.base + offset, buffer, static_cast<uint32_t>(n));
        } else {
            // The image is read outside the map's lock, in turn with the
            // other reads of this handle only. The map is not changed or
            // unloaded while its devices are being read.
            const HANDLE image = d.file;
            // A copy of the shared pointer keeps the mutex alive if another thread closes the
            // handle during the read.
            const std::shared_ptr<std::mutex> turns = h->reads;
            g.unlock();
            {
                std::lock_guard<std::mutex> turn(*turns);
                ok = ReadImageFile(image, r.base + offset, buffer, static_cast<uint32_t>(n));
            }
            // The error is fetched before the lock is taken again and put back afterwards, so that
            // the calls in between cannot replace it.
            const DWORD error = ok ? 0 : GetLastError();
            g.lock();
            // The old pointer may dangle after the unlocked read, as MapCloseHandle erases the
            // entry; the position below must be written through a fresh lookup.
            h = FindHandle(s, file);
            if (!h)
                return fail(ERROR_INVALID_HANDLE);
            SetLastError(error);
        }
        if (!ok) {
            const DWORD error = GetLastError();
            return fail(error ? error : ERROR_IO_DEVICE);
        }
    }
    Put(done, static_cast<DWORD>(n));
    // A transfer with OVERLAPPED takes its offset from there and leaves the handle's own position
    // alone.
    if (overlapped) {
        overlapped->Internal = 0;
        overlapped->InternalHigh = static_cast<ULONG_PTR>(n);
    } else
        h->position = offset + n;
    Record(s, call);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace

HANDLE WINAPI MapCreateFileW(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD, HANDLE)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    const std::u16string path = Text(name);
    sDeviceMapCall call;
    call.function = "CreateFileW";
    call.code = access;
    call.text = ToUtf8(path);

    Handle h;
    h.access = access;
    DWORD error = ERROR_FILE_NOT_FOUND;
    const std::u16string up = Upper(path);
    const bool devicePath = up.size() > 4 && up[0] == u'\\' && up[1] == u'\\' && (up[2] == u'.' || up[2] == u'?') &&
                            up[3] == u'\\';
    const std::u16string rest = devicePath ? up.substr(4) : std::u16string();
    int device = -1;
    Volume* volume = nullptr;
    // The substr calls are reached only after the prefix has matched, so a short path cannot make
    // them throw.
    if (devicePath && rest.compare(0, 13, u"PHYSICALDRIVE") == 0 && DigitsOnly(rest.substr(13)))
        device = DeviceOf(s, Kind::Disk, ToNumber(rest.substr(13)));
    else if (devicePath && rest.compare(0, 5, u"CDROM") == 0 && DigitsOnly(rest.substr(5)))
        device = DeviceOf(s, Kind::Cdrom, ToNumber(rest.substr(5)));
    else if (devicePath && LetterOf(rest, false) && rest.size() == 2)
        volume = VolumeOfPath(s, rest);
    else if (devicePath && rest.compare(0, 7, u"VOLUME{") == 0 && up.back() != u'\\')
        volume = VolumeOfPath(s, path);

    // Creation modes that would make or truncate a file are refused even if the path names a known
    // device.
    if (creation != OPEN_EXISTING && creation != OPEN_ALWAYS)
        error = ERROR_ACCESS_DENIED;
    else if (device >= 0) {
        h.device = static_cast<size_t>(device);
        h.target = s.devices[h.device].name;
        error = 0;
    } else if (volume) {
        h.volume = true;
        h.volumeNumber = volume->number;
        h.target = VolumeTarget(*volume);
        error = 0;
    }
    call.target = h.target;
    call.error = error;
    Record(s, call);
    if (error) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return AddHandle(s, h);
}

BOOL WINAPI MapReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped)
{
    return Transfer(file, buffer, count, done, overlapped, false);
}

BOOL WINAPI MapWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped)
{
    // Transfer only reads from the buffer when writing.
    return Transfer(file, const_cast<void*>(buffer), count, done, overlapped, true);
}

BOOL WINAPI MapSetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    sDeviceMapCall call;
    call.function = "SetFilePointerEx";
    Handle* h = FindHandle(s, file);
    Reach r;
    if (!h || !ReachOf(s, *h, r)) {
        call.error = ERROR_INVALID_HANDLE;
        Record(s, call);
        return Fail(ERROR_INVALID_HANDLE);
    }
    call.target = h->target;
    int64_t base = 0;
    // The end of a volume handle is the volume's length, not the size of its disk.
    if (method == FILE_CURRENT)
        base = static_cast<int64_t>(h->position);
    else if (method == FILE_END)
        base = static_cast<int64_t>(r.limit);
    else if (method != FILE_BEGIN)
        call.error = ERROR_INVALID_PARAMETER;
    int64_t target = 0;
    // Positions past the end or off a sector boundary are accepted here; the next transfer judges
    // them.
    if (!call.error && (__builtin_add_overflow(base, distance.QuadPart, &target) || target < 0))
        call.error = ERROR_NEGATIVE_SEEK;
    call.offset = static_cast<uint64_t>(target);
    Record(s, call);
    if (call.error)
        return Fail(call.error);
    h->position = static_cast<uint64_t>(target);
    if (position)
        position->QuadPart = target;
    return TRUE;
}

BOOL WINAPI MapCloseHandle(HANDLE object)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    sDeviceMapCall call;
    call.function = "CloseHandle";
    Handle* h = FindHandle(s, object);
    if (!h) {
        call.error = ERROR_INVALID_HANDLE;
        Record(s, call);
        return Fail(ERROR_INVALID_HANDLE);
    }
    // The name is copied before the erase, which destroys the Handle that h points to.
    call.target = h->target;
    s.handles.erase(reinterpret_cast<uintptr_t>(object));
    Record(s, call);
    return TRUE;
}

} // namespace devmap
