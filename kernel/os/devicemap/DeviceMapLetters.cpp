// The device map's drive letters: volume names of mount points, permanent
// letters (mount points) and temporary DOS device definitions. Every change
// is recorded and takes effect in the map at once.
#include "kernel/os/devicemap/DeviceMapState.h"

namespace devmap {
namespace {

// Stands in for the calls that look up and change drive letters, keeping two kinds apart: a
// permanent letter stored in its Volume, and a temporary definition in s.dosDefinitions that hides
// it. The calls take the State lock before reading either. Those that change letters build a
// Recorder under that lock and leave through Done, which logs the call, sets the last error and
// gives the result. The two lookups answer directly and record nothing.
struct Recorder {
    State& s;
    sDeviceMapCall call;

    Recorder(State& state, const char* function, const std::u16string& text) : s(state)
    {
        call.function = function;
        call.text = ToUtf8(text);
    }
    BOOL Done(DWORD error)
    {
        // Recording comes first so that the last error set here is what the caller sees.
        call.error = error;
        Record(s, call);
        if (error)
            return Fail(error);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
};

} // namespace

BOOL WINAPI MapGetVolumeNameForVolumeMountPointW(LPCWSTR mountPoint, LPWSTR name, DWORD size)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    const std::u16string point = Text(mountPoint);
    // A mount point ends with a backslash: "X:\" or a volume path.
    if (point.empty() || point.back() != u'\\')
        return Fail(ERROR_INVALID_NAME);
    Volume* v = VolumeOfPath(s, point);
    if (!v)
        return Fail(ERROR_FILE_NOT_FOUND);
    // The GUID name is built without its trailing backslash, which this call has to add.
    if (!CopyOut(VolumeGuidName(v->number) + u"\\", name, size))
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI MapSetVolumeMountPointW(LPCWSTR mountPoint, LPCWSTR name)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    const std::u16string point = Text(mountPoint);
    Recorder r(s, "SetVolumeMountPointW", point + u" " + Text(name));
    const char letter = LetterOf(point, true);
    std::u16string volumeName = Text(name);
    // VolumeOfPath would also take "X:" or the "\\.\" form, so the prefix is tested here to let
    // through volume GUID names alone.
    Volume* v = volumeName.compare(0, 4, u"\\\\?\\") == 0 ? VolumeOfPath(s, volumeName) : nullptr;
    if (!letter || !v)
        return r.Done(ERROR_INVALID_PARAMETER);
    r.call.target = std::string(1, letter) + ":";
    // One letter per volume and one volume per letter.
    if (VolumeByLetter(s, letter))
        return r.Done(ERROR_DIR_NOT_EMPTY);
    for (const auto& d : s.dosDefinitions)
        if (d.first == letter)
            return r.Done(ERROR_DIR_NOT_EMPTY);
    if (v->letter)
        return r.Done(ERROR_INVALID_PARAMETER);
    v->letter = letter;
    return r.Done(0);
}

BOOL WINAPI MapDeleteVolumeMountPointW(LPCWSTR mountPoint)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    const std::u16string point = Text(mountPoint);
    Recorder r(s, "DeleteVolumeMountPointW", point);
    const char letter = LetterOf(point, true);
    // A malformed path gives letter 0, which VolumeByLetter matches to nothing, so it ends as not
    // found. Temporary definitions of the letter stay in place.
    Volume* v = VolumeByLetter(s, letter);
    if (!v)
        return r.Done(ERROR_FILE_NOT_FOUND);
    r.call.target = std::string(1, letter) + ":";
    v->letter = 0;
    return r.Done(0);
}

DWORD WINAPI MapQueryDosDeviceW(LPCWSTR device, LPWSTR target, DWORD size)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    const std::u16string name = Text(device);
    const char letter = name.size() == 2 ? LetterOf(name, false) : 0;
    std::u16string answer;
    // Searching from the back lets the newest definition win; the permanent letter is asked only
    // when there is none.
    for (auto it = s.dosDefinitions.rbegin(); letter && it != s.dosDefinitions.rend() && answer.empty(); ++it)
        if (it->first == letter)
            answer = it->second;
    if (answer.empty()) {
        Volume* v = VolumeByLetter(s, letter);
        if (!v) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        answer = VolumeDeviceName(s, *v);
    }
    // A list of texts, ended by an empty one.
    if (!target || answer.size() + 2 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    CopyOut(answer, target, size);
    target[answer.size() + 1] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(answer.size() + 2);
}

BOOL WINAPI MapDefineDosDeviceW(DWORD flags, LPCWSTR device, LPCWSTR target)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    const std::u16string name = Text(device);
    const std::u16string to = Text(target);
    Recorder r(s, "DefineDosDeviceW", name + u" " + to);
    r.call.code = flags;
    const char letter = name.size() == 2 ? LetterOf(name, false) : 0;
    // Only drive letters with raw targets are stood in for.
    if (!letter || !(flags & DDD_RAW_TARGET_PATH))
        return r.Done(ERROR_INVALID_PARAMETER);
    r.call.target = std::string(1, letter) + ":";
    if (flags & DDD_REMOVE_DEFINITION) {
        // The newest matching definition goes first, which brings back an older one or the
        // permanent letter. Without the exact-match flag the target text is ignored.
        for (auto it = s.dosDefinitions.rbegin(); it != s.dosDefinitions.rend(); ++it)
            if (it->first == letter && (!(flags & DDD_EXACT_MATCH_ON_REMOVE) || Upper(it->second) == Upper(to))) {
                // A reverse iterator's base lies one element further on; stepping once before
                // base() yields the element itself. The erase invalidates the iterators, so the
                // loop is left at once.
                s.dosDefinitions.erase(std::next(it).base());
                return r.Done(0);
            }
        return r.Done(ERROR_FILE_NOT_FOUND);
    }
    if (to.empty())
        return r.Done(ERROR_INVALID_PARAMETER);
    // Definitions for the same letter pile up instead of replacing each other, and the order of
    // the list is their age.
    s.dosDefinitions.emplace_back(letter, to);
    return r.Done(0);
}

} // namespace devmap
