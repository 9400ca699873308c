// The platform object: the system's name, device paths, the handle cache,
// and the device map's file handling (errors, the environment).
#include "tests/kernel_platform/PlatformTestSupport.h"

#include "kernel/api/DeviceMapStatus.h"
#include "kernel/os/DeviceApi.h"
#include "kernel/base/LocalClock.h"
#include "kernel/os/OsVersion.h"

#include <cstdlib>
#include <ctime>

using namespace pltest;

TEST(OsNames, EveryKnownVersionAndTheNewerOnes)
{
    const struct {
        bool nt;
        uint32_t major, minor;
        uint8_t product;
        const char* servicePack;
        uint16_t architecture;
        const char* name;
    } cases[] = {
        {false, 4, 0, 0, " C", 0, "Windows 95 OSR2"},
        {false, 4, 0, 0, " A", 0, "Windows 95"},
        {false, 4, 10, 0, " A", 0, "Windows 98 SE"},
        {false, 4, 10, 0, "", 0, "Windows 98"},
        {false, 4, 90, 0, "", 0, "Windows ME"},
        {false, 5, 0, 0, "", 0, ""},
        {true, 4, 0, 1, "", 0, "Windows NT"},
        {true, 5, 0, 1, "", 0, "Windows 2000"},
        {true, 5, 1, 1, "", 0, "Windows XP"},
        {true, 5, 2, 1, "", 9, "Windows XP x64"},
        {true, 5, 2, 3, "", 0, "Windows Server 2003"},
        {true, 5, 2, 3, "", 6, "Windows Server 2003 Itanium"},
        {true, 5, 2, 3, "", 9, "Windows Server 2003 x64"},
        {true, 6, 0, 1, "", 0, "Windows Vista"},
        {true, 6, 0, 3, "", 0, "Windows Server 2008"},
        {true, 6, 1, 1, "", 9, "Windows 7"},
        {true, 6, 1, 2, "", 9, "Windows Server 2008 R2"},
        // Systems after Windows 7 are named by their version.
        {true, 6, 2, 1, "", 9, "Windows NT 6.2"},
        {true, 6, 3, 1, "", 9, "Windows NT 6.3"},
        {true, 10, 0, 1, "", 9, "Windows NT 10.0"},
        {true, 5, 3, 1, "", 0, ""},
    };
    for (const auto& c : cases) {
        sOsVersion v;
        v.windowsNt = c.nt;
        v.major = c.major;
        v.minor = c.minor;
        v.productType = c.product;
        std::snprintf(v.servicePack, sizeof v.servicePack, "%s", c.servicePack);
        EXPECT_EQ(Narrow(OsNameFor(v, c.architecture)), c.name) << c.major << "." << c.minor;
    }
}

TEST(OsNames, TheRunningSystemIsKnown)
{
    EXPECT_EQ(Platform().GetPlatformStatus(), CKPlatform::kReady);
    EXPECT_EQ(Platform().IsWindowsNT(), 1u);
    const std::string name = Narrow(Platform().GetOsName());
    EXPECT_EQ(name.rfind("Windows", 0), 0u) << name;
    sOsVersion v;
    ASSERT_TRUE(QueryOsVersion(v));
    // wine reports Windows 10, as would the real thing: never the 6.2
    // that GetVersionEx tells programs without a manifest.
    EXPECT_GE(v.major * 100 + v.minor, 601u) << name;
}

// The local clock against the system's UTC seconds, in a few zones.
TEST(LocalClock, IsUtcShiftedByTheZoneAndItsDaylightTime)
{
    auto shiftNow = [] { return static_cast<int64_t>(GetLocalUnixTime()) - static_cast<int64_t>(std::time(nullptr)); };
    // The tests run in UTC.
    EXPECT_NEAR(static_cast<double>(shiftNow()), 0.0, 2.0);
#ifndef _WIN32
    // Another zone, without and with daylight saving time (the second in
    // force all year round): the daylight bias counts only while it is.
    const struct {
        const char* zone;
        int64_t shift;
    } cases[] = {{"IST-5:30", 19800}, {"XST8", -28800}, {"XST5XDT,0/0,J365/25", -14400}};
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_NEAR(static_cast<double>(shiftNow()), static_cast<double>(c.shift), 2.0) << c.zone;
    }
    setenv("TZ", "UTC", 1);
    tzset();
#endif
}

TEST(DevicePaths, ByIdRange)
{
    const struct {
        uint8_t id;
        const char* path;
    } cases[] = {{0, "\\\\.\\A:"},
                 {25, "\\\\.\\Z:"},
                 {128, "\\\\.\\PhysicalDrive0"},
                 {191, "\\\\.\\PhysicalDrive63"},
                 {192, ""},
                 {254, ""},
                 {127, "\\\\.\\CDROM0"},
                 {118, "\\\\.\\CDROM9"},
                 {255, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(CKPlatform::GetDevicePath(c.id)), c.path) << int(c.id);
}

class HandleCache : public MapTest {};

TEST_F(HandleCache, OpensOnceAndHandsOverTheVolumeHandle)
{
    Load("disk 0 disk0.img\nvolume C on=disk0 partition=1\n");
    CKPlatform& p = Platform();
    EXPECT_EQ(p.GetDeviceHandle(kNoDevice), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DeviceMap::Calls().empty()) << "id 255 never opens anything";

    HANDLE disk = p.GetDeviceHandle(128);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    EXPECT_EQ(p.GetDeviceHandle(128), disk);
    EXPECT_EQ(CallsOf("CreateFileW", "disk0").size(), 1u);
    const std::vector<sDeviceMapCall> opens = CallsOf("CreateFileW", "disk0");
    EXPECT_EQ(opens[0].text, "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(opens[0].code, GENERIC_READ | GENERIC_WRITE);

    // The enumeration leaves C:'s record with an open handle; the letter
    // takes that one over instead of opening a second.
    p.CollectDriveInformation(true);
    const sDriveInformation* c = p.FindDriveInformation('C' - 'A');
    ASSERT_NE(c, nullptr);
    HANDLE recordHandle = c->handle;
    ASSERT_NE(recordHandle, INVALID_HANDLE_VALUE);
    DeviceMap::ClearCalls();
    EXPECT_EQ(p.GetDeviceHandle('C' - 'A'), recordHandle);
    EXPECT_EQ(c->handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(p.GetVolumeHandle(0), recordHandle);
    EXPECT_TRUE(CallsOf("CreateFileW").empty());

    // Closing all: every cached handle once (the logical drive's record,
    // C: and the disk), and nothing stale.
    p.CloseAllHandles();
    const std::vector<sDeviceMapCall> closes = CallsOf("CloseHandle");
    EXPECT_EQ(closes.size(), 3u);
    for (const sDeviceMapCall& close : closes)
        EXPECT_EQ(close.error, 0u) << close.target;
}

class MapFiles : public MapTest {};

TEST_F(MapFiles, BadMapsLeaveNoDevices)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"disk 0 disk0.img\nfloppy Q floppy.img\n", "line 2"},
        {"tape 0 disk0.img\n", "unknown keyword"},
        {"disk 0\n", "line 1"},
        {"disk 0 no-such-image.img\n", "cannot open image"},
        {"disk 0 disk0.img\ndisk 0 disk1.img\n", "twice"},
        {"disk 0 disk0.img colour=red\n", "unknown option"},
        {"disk 0 disk0.img sectorsize=500\n", "bad sector size"},
        {"disk 0 disk0.img sectorsize=131072\n", "bad sector size"},
        {"cdrom 0 cd.iso sectorsize=520\n", "unknown option"},
        {"disk 0 disk0.img\nvolume C on=disk0 partition=7\n", "no partition 7"},
        {"disk 0 disk0.img\nvolume C on=disk0 partition=1\nvolume C file=vol.img\n", "letter C"},
        {"disk 0 disk0.img\nvolume K on=disk0 offset=100\n", "multiple of 512"},
        {"disk 0 disk0.img\nbad disk9 5 23\n", "no device"},
        {"cdrom 0 -\n", "nomedia"},
    };
    for (const auto& c : cases) {
        Platform().Reset();
        EXPECT_FALSE(DeviceMap::LoadText(c.text, kvtest::NativePathU16(Fixture()).c_str())) << c.text;
        EXPECT_NE(DeviceMap::LastError().find(c.error), std::string::npos) << c.text << ": " << DeviceMap::LastError();
        // Never the real devices: the map stays in force, empty.
        EXPECT_TRUE(DeviceMap::IsActive());
        EXPECT_EQ(DeviceApi().GetLogicalDrives(), 0u);
        EXPECT_EQ(Platform().GetDeviceHandle(128), INVALID_HANDLE_VALUE);
    }
    EXPECT_FALSE(DeviceMap::Load(kvtest::NativePathU16(Fixture("missing.map")).c_str()));
    EXPECT_NE(DeviceMap::LastError().find("cannot read"), std::string::npos);
}

// What the program says at start: the reason of the last load, nothing
// after a good one or without a map.
TEST_F(MapFiles, TheLoadErrorIsWhatTheProgramShows)
{
    EXPECT_FALSE(DeviceMap::LoadText("disk 0 disk0.img\nbogus line here\n", kvtest::NativePathU16(Fixture()).c_str()));
    EXPECT_EQ(kvtest::Utf8(GetDeviceMapError()), "line 2: unknown keyword \"bogus\"");
    EXPECT_FALSE(DeviceMap::LoadText("disk 0 gone.img\n", kvtest::NativePathU16(Fixture()).c_str()));
    EXPECT_EQ(kvtest::Utf8(GetDeviceMapError()), "line 1: cannot open image gone.img");
    EXPECT_TRUE(DeviceMap::LoadText("disk 0 disk0.img\n", kvtest::NativePathU16(Fixture()).c_str()));
    EXPECT_TRUE(GetDeviceMapError().IsEmpty());
    DeviceMap::Unload();
    EXPECT_TRUE(GetDeviceMapError().IsEmpty());
}

TEST_F(MapFiles, CommentsQuotesAndSizes)
{
    Load("# a comment line\n"
         "\n"
         "disk 0 \"disk0.img\"   # the first disk\r\n"
         "volume K on=disk0 offset=1M length=0x800000\n");
    Platform().CollectDriveInformation(true);
    const sDriveInformation* k = Platform().FindDriveInformation('K' - 'A');
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->startSector, 2048);
    EXPECT_EQ(k->length, 16384);
}

// Run by its own CTest entry with KV_DEVICE_MAP naming the fixture's map.
TEST(EnvironmentMap, TheProgramSeesTheMappedDevices)
{
    ASSERT_NE(std::getenv(DeviceMap::kEnvironmentVariable), nullptr) << "run by the environment entry only";
    EXPECT_TRUE(DeviceMap::IsActive()) << DeviceMap::LastError();
    EXPECT_TRUE(DeviceMap::LastError().empty()) << DeviceMap::LastError();
    DeviceList list;
    list.Collect();
    ASSERT_EQ(list.records.GetCount(), 4u);
    EXPECT_NE(list.ById(0), nullptr);
    EXPECT_NE(list.ById(128), nullptr);
    EXPECT_NE(list.ById(129), nullptr);
    ASSERT_NE(list.ById(127), nullptr);
    EXPECT_EQ(list.ById(128)->letterStarts['C' - 'A'], 2048);
    EXPECT_EQ(list.ById(128)->letterStarts['D' - 'A'], 20480);
    EXPECT_EQ(list.ById(127)->letterStarts['E' - 'A'], 0);
    Platform().Reset();
}

// Run by its own CTest entries with KV_DEVICE_MAP naming a map that cannot
// be loaded and KV_EXPECT_MAP_ERROR the reason it must give: no device at
// all, and the reason where the program reads it at start.
TEST(BadEnvironmentMap, NoDeviceAndTheReasonIsGiven)
{
    const char* expected = std::getenv("KV_EXPECT_MAP_ERROR");
    ASSERT_NE(expected, nullptr) << "run by the bad-map entries only";
    EXPECT_EQ(kvtest::Utf8(GetDeviceMapError()), expected);
    EXPECT_TRUE(DeviceMap::IsActive()) << "never the real devices";
    DeviceList list;
    list.Collect();
    EXPECT_EQ(list.records.GetCount(), 0u);
    Platform().Reset();
}

#ifndef _WIN32
// Without a map the host has no raw devices at all.
TEST(NoMap, TheHostHasNoDevices)
{
    Platform().Reset();
    DeviceMap::Unload();
    ASSERT_FALSE(DeviceMap::IsActive());
    DeviceList list;
    list.Collect();
    EXPECT_EQ(list.records.GetCount(), 0u);
    EXPECT_EQ(Platform().GetDriveInformationCount(), 0u);
    Platform().Reset();
}
#endif
