#pragma once
// Devices in texts made elsewhere. The kernel names a disk by its kind and
// number ("Hard Disk 5"), a name no view shows: the views name it by its
// product and BIOS number ("QKV Image Disk (85h)"). The names the views
// show are remembered here as they are given, so that the log and the
// kernel's texts name each device the same way; and the kernel's
// "Analyzing volume NAME" is told the disk the volume lies on.
//
// Thread-safe: the log is written from every thread.
#include <string>

namespace showndevice {

// Remembers the name shown for a kernel device name ("Hard Disk 5" ->
// "QKV Image Disk (85h)"); a later name for the same kernel name replaces
// it. Empty names, and a name shown as the kernel gives it, are not kept.
void Remember(const std::u16string& kernelName, const std::u16string& shown);
// Forgets every name remembered (for tests).
void ForgetAll();

// A kernel device name as the views name it: the name remembered for it;
// before any was (the devices being read at start), a disk, floppy or
// CD/DVD drive by its BIOS number alone ("Hard Disk 5" -> "85h"); any
// other name as it stands.
std::u16string Name(const std::u16string& kernelName);

// The text with every kernel device name a name was remembered for named
// so. A name counts only as a whole: "Hard Disk 1" is not the start of
// "Hard Disk 12". Shown names stay as they are.
std::u16string InText(const std::u16string& text);

// A kernel status line as shown. "Analyzing device NAME (C:,D:)" (the
// devices are read before the views name any) names the device by Name;
// while the calling thread reads the devices (CDevicesReading) that device
// is the disk of the volumes it mounts next. "Analyzing volume NAME" gets
// " on DISK" when this thread knows the disk: the one a mount scope gives,
// else that last device. Any other line as InText gives it.
std::u16string InStatus(const std::u16string& text);

// The disk (its kernel name) whose volumes the calling thread mounts while
// the scope lasts: a device scan, a drive scan, a load. Scopes nest; the
// innermost counts.
class CMountScope {
public:
    explicit CMountScope(const std::u16string& kernelDeviceName);
    ~CMountScope();
    CMountScope(const CMountScope&) = delete;
    CMountScope& operator=(const CMountScope&) = delete;
    const std::u16string& DeviceName() const { return m_name; }

private:
    std::u16string m_name;
    CMountScope* m_outer;
};

// The kernel reads the devices (opens) on the calling thread while the
// scope lasts: each device it announces is the disk of the volumes it
// mounts after it.
class CDevicesReading {
public:
    CDevicesReading();
    ~CDevicesReading();
    CDevicesReading(const CDevicesReading&) = delete;
    CDevicesReading& operator=(const CDevicesReading&) = delete;
};

} // namespace showndevice
