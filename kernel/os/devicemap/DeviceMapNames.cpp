// How the device map's volumes are named and found: volume GUID paths,
// system device names, drive letters and their temporary DOS definitions.
#include "kernel/os/devicemap/DeviceMapState.h"

#include "kernel/base/AsciiChars.h"

namespace devmap {
namespace {

// Translates between volumes and the names they go by: GUID paths, system device names and drive
// letters. VolumeOfPath is the main way in; for a letter it follows the newest DOS definition
// through VolumeOfDeviceName before it tries the permanent letter, and other paths are compared
// with the generated GUID names. The lookups return pointers into s.volumes, or null when nothing
// matches, so a result must not be kept once its volume may be erased.
std::u16string Decimal(uint64_t v)
{
    std::u16string out;
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    } while (v);
    return out;
}

// The number that follows prefix in text (whole rest), or false.
bool NumberAfter(const std::u16string& text, const std::u16string& prefix, uint32_t& value, size_t* end = nullptr)
{
    if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0)
        return false;
    uint64_t v = 0;
    size_t i = prefix.size();
    // Stopping once v reaches 0xFFFFFFFF keeps the 64-bit sum far from overflow however many
    // digits follow.
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && v < 0xFFFFFFFFu)
        v = v * 10 + static_cast<uint64_t>(text[i++] - u'0');
    // At least one digit is needed. Text after the number is accepted only if the caller passed
    // end to receive its position.
    if (i == prefix.size() || v > 0xFFFFFFFFu || (!end && i != text.size()))
        return false;
    Put(end, i);
    value = static_cast<uint32_t>(v);
    return true;
}

Volume* VolumeOnDevice(State& s, Kind kind, uint32_t number, uint32_t partition)
{
    for (Volume& v : s.volumes) {
        const Device& d = s.devices[v.device];
        // The partition matters for disks alone; other kinds match on the device number.
        if (d.kind == kind && d.number == number && (kind != Kind::Disk || v.partition == partition))
            return &v;
    }
    return nullptr;
}

} // namespace

Volume* VolumeByNumber(State& s, uint32_t number)
{
    for (Volume& v : s.volumes)
        if (v.number == number)
            return &v;
    return nullptr;
}

Volume* VolumeByLetter(State& s, char letter)
{
    // Letter 0 means "no letter", so it must not match the volumes without one.
    for (Volume& v : s.volumes)
        if (letter && v.letter == letter)
            return &v;
    return nullptr;
}

std::u16string VolumeGuidName(uint32_t number)
{
    std::u16string hex;
    // Twelve hex digits need shifts up to 44, hence the 64-bit cast. Number 26 ends in
    // 00000000001a.
    for (int shift = 44; shift >= 0; shift -= 4)
        hex += u"0123456789abcdef"[(static_cast<uint64_t>(number) >> shift) & 0xF];
    return u"\\\\?\\Volume{4b560000-0000-0000-0000-" + hex + u"}";
}

std::u16string VolumeDeviceName(const State& s, const Volume& v)
{
    const Device& d = s.devices[v.device];
    if (d.kind == Kind::Cdrom)
        return u"\\Device\\CdRom" + Decimal(d.number);
    if (d.kind == Kind::Floppy)
        return u"\\Device\\Floppy" + Decimal(d.number);
    return u"\\Device\\HarddiskVolume" + Decimal(v.number);
}

char LetterOf(const std::u16string& path, bool needBackslash)
{
    if (path.size() < 2 || path.size() > 3 || path[1] != u':')
        return 0;
    // "C:\" passes either way, while "C:" passes only when no backslash is needed.
    if (path.size() == 3 ? path[2] != u'\\' : needBackslash)
        return 0;
    const char16_t c = UpperAscii(path[0]);
    return c >= u'A' && c <= u'Z' ? static_cast<char>(c) : 0;
}

Volume* VolumeOfDeviceName(State& s, const std::u16string& target)
{
    const std::u16string t = Upper(target);
    uint32_t a = 0, b = 0;
    size_t end = 0;
    if (NumberAfter(t, u"\\DEVICE\\HARDDISKVOLUME", a)) {
        Volume* v = VolumeByNumber(s, a);
        // CD-ROMs and floppies have volume numbers too but go by other device names, so they are
        // not reachable through this one.
        return v && s.devices[v->device].kind != Kind::Cdrom && s.devices[v->device].kind != Kind::Floppy ? v : nullptr;
    }
    // Partition 0 is refused: volumes that match no partition carry 0, and one of them would be
    // found by mistake.
    if (NumberAfter(t, u"\\DEVICE\\HARDDISK", a, &end) && NumberAfter(t.substr(end), u"\\PARTITION", b))
        return b ? VolumeOnDevice(s, Kind::Disk, a, b) : nullptr;
    if (NumberAfter(t, u"\\DEVICE\\CDROM", a))
        return VolumeOnDevice(s, Kind::Cdrom, a, 0);
    if (NumberAfter(t, u"\\DEVICE\\FLOPPY", a))
        return VolumeOnDevice(s, Kind::Floppy, a, 0);
    return nullptr;
}

Volume* VolumeOfPath(State& s, const std::u16string& path)
{
    if (const char letter = LetterOf(path, false)) {
        // The newest definition decides alone. If its target names no volume the result is null,
        // even when a permanent letter exists.
        for (auto it = s.dosDefinitions.rbegin(); it != s.dosDefinitions.rend(); ++it)
            if (it->first == letter)
                return VolumeOfDeviceName(s, it->second);
        return VolumeByLetter(s, letter);
    }
    std::u16string p = path;
    // Both prefixes are brought to the form VolumeGuidName produces, and one trailing backslash is
    // dropped below.
    if (p.size() > 4 && p[0] == u'\\' && p[1] == u'\\' && (p[2] == u'?' || p[2] == u'.') && p[3] == u'\\')
        p = u"\\\\?\\" + p.substr(4);
    if (!p.empty() && p.back() == u'\\')
        p.pop_back();
    p = Upper(p);
    for (Volume& v : s.volumes)
        if (Upper(VolumeGuidName(v.number)) == p)
            return &v;
    return nullptr;
}

UINT DriveTypeOf(const State& s, const Volume& v)
{
    const Device& d = s.devices[v.device];
    // CD-ROMs are tested first because the parser marks them removable as well.
    if (d.kind == Kind::Cdrom)
        return DRIVE_CDROM;
    if (d.kind == Kind::Floppy || d.removable)
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

} // namespace devmap
