// Devices in texts made elsewhere: the kernel's names of them ("Hard Disk
// 5") replaced by the names the views show ("QKV Image Disk (85h)"), and
// the volumes the kernel analyses told by the disk they lie on.
#include "app/ApplicationLog.h"
#include "app/EventsMonitor.h"
#include "app/ShownDeviceNames.h"
#include "app/ShownVolumeNames.h"
#include "app/TextConvert.h"
#include "tests/app_core/CoreTestEnv.h"
#include "tests/support/FakeEvents.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

class ShownDeviceNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        showndevice::ForgetAll();
        shownvolume::ForgetAll();
    }
    void TearDown() override
    {
        showndevice::ForgetAll();
        shownvolume::ForgetAll();
    }

    static std::string Shown(const std::string& text) { return Utf8FromU16(showndevice::InText(U16FromUtf8(text))); }
    static std::string Named(const std::string& kernel) { return Utf8FromU16(showndevice::Name(U16FromUtf8(kernel))); }
};

TEST_F(ShownDeviceNames, KernelNamesBecomeTheNamesTheViewsShow)
{
    showndevice::Remember(u"Hard Disk 5", u"QKV Image Disk (85h)");
    showndevice::Remember(u"Hard Disk 1", u"QV DATA DISK (81h)");
    showndevice::Remember(u"Image Hard Disk 5", u"Image Hard Disk 5 (QKV Image Disk)");
    // Shown as the kernel names it: nothing to replace.
    showndevice::Remember(u"Hard Disk 2", u"Hard Disk 2");
    showndevice::Remember(u"", u"X");
    showndevice::Remember(u"Hard Disk 3", u"");
    const std::pair<const char*, const char*> cases[] = {
        {"Device scan started on Hard Disk 5 (QKV Image Disk 1.00 GB)",
         "Device scan started on QKV Image Disk (85h) (QKV Image Disk 1.00 GB)"},
        {"Bad (unreadable) sector 12 detected on Hard Disk 1.",
         "Bad (unreadable) sector 12 detected on QV DATA DISK (81h)."},
        {"Hard Disk 5", "QKV Image Disk (85h)"},
        // Whole names only: another disk's number, a longer word.
        {"Error on Hard Disk 12.", "Error on Hard Disk 12."},
        {"Error on Hard Disk 5x.", "Error on Hard Disk 5x."},
        {"Error on XHard Disk 5.", "Error on XHard Disk 5."},
        // The image of disk 5 is its own device; a name already shown stays.
        {"Opening Image Hard Disk 5", "Opening Image Hard Disk 5 (QKV Image Disk)"},
        {"Opening Image Hard Disk 5 (QKV Image Disk)", "Opening Image Hard Disk 5 (QKV Image Disk)"},
        {"Device 'QKV Image Disk (85h)' scan completed", "Device 'QKV Image Disk (85h)' scan completed"},
        // Nothing remembered: as it stands.
        {"Error on Hard Disk 2, Hard Disk 3 and Hard Disk 4.", "Error on Hard Disk 2, Hard Disk 3 and Hard Disk 4."},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(Shown(text), shown) << text;
        EXPECT_EQ(Shown(Shown(text)), shown) << text;
    }

    // One device's name: the one remembered, else a disk, floppy or CD/DVD
    // drive by its BIOS number (the devices are read before the views show
    // any), else as it stands.
    const std::pair<const char*, const char*> names[] = {
        {"Hard Disk 5", "QKV Image Disk (85h)"}, {"Hard Disk 0", "Hard Disk (80h)"},
        {"Hard Disk 42", "Hard Disk (aah)"},      {"Removable Disk 3", "Removable Disk (83h)"},
        {"Floppy Disk 1", "Floppy Disk (01h)"},   {"CDRom Drive 0", "CDRom Drive (7fh)"},
        {"CDRom Drive 2", "CDRom Drive (7dh)"},   {"Hard Disk 128", "Hard Disk 128"},
        {"Floppy Disk 26", "Floppy Disk 26"},     {"Hard Disk x", "Hard Disk x"},
        {"Hard Disk ", "Hard Disk "},             {"Virtual F:", "Virtual F:"},
        {"Image DATA", "Image DATA"},             {"", ""},
    };
    for (const auto& [kernel, shown] : names)
        EXPECT_EQ(Named(kernel), shown) << kernel;
}

// A volume the device map gives as a device of its own is shown with its
// kernel name inside its shown name: named once, however often a text
// comes by on its way to the log.
TEST_F(ShownDeviceNames, AShownNameHoldingTheKernelNameIsNamedOnce)
{
    showndevice::Remember(u"Virtual F:", u"QKV Image Volume (Virtual F:)");
    showndevice::Remember(u"Virtual N:", u"QKV Image Volume (Virtual N:)");
    const std::pair<const char*, const char*> cases[] = {
        {"Device scan started on Virtual F: (QKV Image Volume 16.00 MB)",
         "Device scan started on QKV Image Volume (Virtual F:) (QKV Image Volume 16.00 MB)"},
        {"Device 'QKV Image Volume (Virtual F:)' scan completed", "Device 'QKV Image Volume (Virtual F:)' scan completed"},
        {"Analyzing volume MAPFAT (F:) on QKV Image Volume (Virtual F:)",
         "Analyzing volume MAPFAT (F:) on QKV Image Volume (Virtual F:)"},
        {"Virtual F: and QKV Image Volume (Virtual F:), Virtual N:",
         "QKV Image Volume (Virtual F:) and QKV Image Volume (Virtual F:), QKV Image Volume (Virtual N:)"},
    };
    for (const auto& [text, shown] : cases) {
        std::string once = Shown(text);
        EXPECT_EQ(once, shown) << text;
        EXPECT_EQ(Shown(once), shown) << text;
        EXPECT_EQ(Utf8FromU16(shownvolume::InText(U16FromUtf8(once))), shown) << text;
    }
}

// The kernel's status lines as the frame and the log show them: each
// device read at start by its BIOS number, and each volume analysed with
// the disk it lies on: the device read last, or the disk of the scope the
// thread works in (a scan, a load).
TEST_F(ShownDeviceNames, AnalysedVolumesAreToldByTheirDisk)
{
    coretest::MemoryLog log;
    CEventsMonitor monitor;
    kvtest::FakeEvents listener;
    monitor.AddListener(&listener);
    const auto show = [&](std::initializer_list<const char16_t*> texts) {
        for (const char16_t* text : texts)
            monitor.ShowStatus(text);
    };
    // The kernel opened: nothing shown yet.
    auto reading = std::make_unique<showndevice::CDevicesReading>();
    show({u"Analyzing devices ...", u"Analyzing device Hard Disk 0 (K:,L:)", u"Analyzing volume DEMO-FAT16 (K:)", u"",
          u"Analyzing volume DEMO-FAT32", u"Analyzing device Virtual F:", u"Analyzing volume MAPFAT (F:)"});
    // The views named the disk; a scan on another disk.
    showndevice::Remember(u"Hard Disk 0", u"QKV Image Disk (80h)");
    showndevice::Remember(u"Hard Disk 5", u"QKV Image Disk (85h)");
    show({u"Analyzing devices ...", u"Analyzing device Hard Disk 0", u"Analyzing volume DEMO-FAT32"});
    {
        const showndevice::CMountScope scan(u"Hard Disk 5");
        show({u"Analyzing volume NEWVOL"});
        {
            const showndevice::CMountScope image(u"Image NEWVOL");
            show({u"Analyzing volume NEWVOL"});
        }
        show({u"Analyzing volume NEWVOL #0 (Q:)", u"Analyzing volume ", u"Analyzing devices ...",
              u"Drive scan started on Hard Disk 5"});
    }
    // Once the devices are read, a volume mounted outside a scope is on no
    // disk known.
    show({u"Analyzing device Hard Disk 0"});
    reading.reset();
    show({u"Analyzing volume LATER"});
    // Another thread knows no disk.
    std::thread([&] { monitor.ShowStatus(u"Analyzing volume NEWVOL"); }).join();
    EXPECT_EQ(listener.Lines(), (std::vector<std::string>{
                                    "ShowStatus(\"Analyzing devices ...\")",
                                    "ShowStatus(\"Analyzing device Hard Disk (80h) (K:,L:)\")",
                                    "ShowStatus(\"Analyzing volume DEMO-FAT16 (K:) on Hard Disk (80h)\")",
                                    "ShowStatus(\"\")",
                                    "ShowStatus(\"Analyzing volume DEMO-FAT32 on Hard Disk (80h)\")",
                                    "ShowStatus(\"Analyzing device Virtual F:\")",
                                    "ShowStatus(\"Analyzing volume MAPFAT (F:) on Virtual F:\")",
                                    "ShowStatus(\"Analyzing devices ...\")",
                                    "ShowStatus(\"Analyzing device QKV Image Disk (80h)\")",
                                    "ShowStatus(\"Analyzing volume DEMO-FAT32 on QKV Image Disk (80h)\")",
                                    "ShowStatus(\"Analyzing volume NEWVOL on QKV Image Disk (85h)\")",
                                    "ShowStatus(\"Analyzing volume NEWVOL on Image NEWVOL\")",
                                    "ShowStatus(\"Analyzing volume NEWVOL 0 (Q) on QKV Image Disk (85h)\")",
                                    "ShowStatus(\"Analyzing volume \")",
                                    "ShowStatus(\"Analyzing devices ...\")",
                                    "ShowStatus(\"Drive scan started on QKV Image Disk (85h)\")",
                                    "ShowStatus(\"Analyzing device QKV Image Disk (80h)\")",
                                    "ShowStatus(\"Analyzing volume LATER\")",
                                    "ShowStatus(\"Analyzing volume NEWVOL\")",
                                }));
    // The log names devices as the views do, whoever writes it.
    GetAppLog().Write(kLogInfo, u"Deleting partition 'Primary FAT32' on device 'Hard Disk 5'");
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().back(), "5|Deleting partition 'Primary FAT32' on device 'QKV Image Disk (85h)'");
}

} // namespace
