#include "app/ShownDeviceNames.h"

#include "app/ShownNameTable.h"
#include "app/TextSplice.h"
#include "kernel/base/DeviceKindName.h"
#include "kernel/base/KernelMessages.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace showndevice {
namespace {

// Kept to the end of the process: the log may still be written while
// static objects go.
CShownNameTable& Names()
{
    static auto* names = new CShownNameTable;
    return *names;
}

// Whether this thread reads the devices, the device it announced last
// then, and the innermost mount scope.
thread_local int t_reading = 0;
thread_local std::u16string t_announced;
thread_local CMountScope* t_scope = nullptr;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsWordChar(char16_t c)
{
    return IsDigit(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool StartsWith(const std::u16string& text, size_t at, const std::u16string& part)
{
    return !part.empty() && text.compare(at, part.size(), part) == 0;
}

// The kinds the kernel names by kind and number, with the device id each
// number stands for (the inverse of the kernel's numbering: floppies by
// their id, disks from 80h, CD/DVD drives down from 7Fh).
struct sNumberedKind {
    uint8_t kind;
    int first;
    int step;
    int last; // the highest number the kind has
};
constexpr sNumberedKind kNumberedKinds[] = {
    {kKindFloppy, 0x00, 1, 25},
    {kKindFixedDisk, 0x80, 1, 127},
    {kKindRemovableDisk, 0x80, 1, 127},
    {kKindCdrom, 0x7F, -1, 0x7F - 26},
};

// A disk, floppy or CD/DVD drive the kernel names by kind and number
// ("Hard Disk 5") by its kind and BIOS number ("Hard Disk (85h)"); empty
// for any other name.
std::u16string ByNumber(const std::u16string& name)
{
    for (const sNumberedKind& k : kNumberedKinds) {
        const std::u16string kind = GetDeviceKindName(k.kind);
        if (name.size() < kind.size() + 2 || name.size() > kind.size() + 4 || !StartsWith(name, 0, kind + u" "))
            continue;
        int value = 0;
        for (size_t i = kind.size() + 1; i < name.size(); ++i) {
            if (!IsDigit(name[i]))
                return std::u16string();
            value = value * 10 + (name[i] - u'0');
        }
        if (value > k.last)
            return std::u16string();
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02xh", k.first + k.step * value);
        return kind + u" (" + std::u16string(hex, hex + std::char_traits<char>::length(hex)) + u")";
    }
    return std::u16string();
}

// The remembered kernel names, longest first, and what each shows as.
std::vector<std::pair<std::u16string, std::u16string>> Snapshot()
{
    std::vector<std::pair<std::u16string, std::u16string>> names = Names().All();
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return names;
}

// Where the device name of an "Analyzing device " status ends: before its
// letter list (" (C:,D:)"), or at its end.
size_t AnnouncedNameEnd(const std::u16string& rest)
{
    if (rest.size() < 4 || rest.back() != u')')
        return rest.size();
    const size_t open = rest.rfind(u" (");
    if (open == std::u16string::npos)
        return rest.size();
    for (size_t i = open + 2; i + 1 < rest.size(); ++i)
        if (rest[i] != u':' && rest[i] != u',' && !(rest[i] >= u'A' && rest[i] <= u'Z'))
            return rest.size();
    return open;
}

} // namespace

void Remember(const std::u16string& kernelName, const std::u16string& shown)
{
    if (kernelName.empty() || shown.empty() || shown == kernelName)
        return;
    Names().Set(kernelName, shown);
}

void ForgetAll()
{
    Names().Clear();
}

std::u16string Name(const std::u16string& kernelName)
{
    if (std::u16string shown = Names().Find(kernelName); !shown.empty())
        return shown;
    const std::u16string numbered = ByNumber(kernelName);
    return numbered.empty() ? kernelName : numbered;
}

std::u16string InText(const std::u16string& text)
{
    const auto names = Snapshot();
    CTextSplice out(text);
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && IsWordChar(text[i - 1]))
            continue;
        // A name already shown stays as it is, the kernel's name inside it
        // too ("QKV Image Volume (Virtual F:)" holds "Virtual F:"): the
        // texts pass here more than once on their way to the log.
        size_t shownLength = 0;
        for (const auto& named : names)
            if (named.second.size() > shownLength && StartsWith(text, i, named.second))
                shownLength = named.second.size();
        if (shownLength > 0) {
            i += shownLength - 1;
            continue;
        }
        for (const auto& [kernel, shown] : names) {
            if (!StartsWith(text, i, kernel) ||
                (i + kernel.size() < text.size() && IsWordChar(text[i + kernel.size()])))
                continue;
            out.Replace(i, i + kernel.size(), shown);
            i += kernel.size() - 1;
            break;
        }
    }
    return out.Result();
}

std::u16string InStatus(const std::u16string& text)
{
    const std::u16string device = GetKernelMessage(KernelMsg::AnalyzingDevice);
    const std::u16string volume = GetKernelMessage(KernelMsg::AnalyzingVolume);
    // A new reading of the devices; an empty status (after each volume
    // mounted) ends nothing.
    if (text == GetKernelMessage(KernelMsg::AnalyzingDevices)) {
        t_announced.clear();
        return text;
    }
    if (StartsWith(text, 0, device)) {
        // Read before the views show any device: named by Name.
        const std::u16string rest = text.substr(device.size());
        const size_t end = AnnouncedNameEnd(rest);
        const std::u16string name = rest.substr(0, end);
        if (t_reading > 0)
            t_announced = name;
        return device + showndevice::Name(name) + rest.substr(end);
    }
    const std::u16string disk = t_scope ? t_scope->DeviceName() : t_reading > 0 ? t_announced : std::u16string();
    if (!StartsWith(text, 0, volume) || text.size() == volume.size() || disk.empty())
        return InText(text);
    return InText(text) + u" on " + showndevice::Name(disk);
}

CDevicesReading::CDevicesReading()
{
    ++t_reading;
    t_announced.clear();
}

CDevicesReading::~CDevicesReading()
{
    --t_reading;
    t_announced.clear();
}

CMountScope::CMountScope(const std::u16string& kernelDeviceName) : m_name(kernelDeviceName), m_outer(t_scope)
{
    t_scope = this;
}

CMountScope::~CMountScope() { t_scope = m_outer; }

} // namespace showndevice
