// The sector transfer in the device's own sector size: CD/DVD drives of the
// device map read their 2048-byte sectors (and refuse writes), disks with
// 4096-byte sectors read and write whole sectors, a size the transfer does
// not take changes nothing, and the kernel root shows a disc's volume.
#include "OpticalTestSupport.h"

#include "kernel/api/CIRoot.h"
#include "kernel/api/KernelInterfaces.h"
#include "tests/support/FakeEvents.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/SectorTransfer.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "tests/support/ImageFiles.h"

using namespace optest;

namespace {

// The device number under which the tests reach the map's "cdrom 0"; the first disk follows
// directly at 128.
constexpr uint8_t kCd0 = 127;
constexpr uint8_t kDisk0 = 128;

// Gives the expected bytes by a second route: dd reads the image file itself, without the kernel's
// transfer. Both first and count are in units of bs, so 16, 2, 2048 yields the 4096 bytes from
// offset 32768.
std::string Dd(const std::string& path, uint64_t first, uint64_t count, uint32_t bs)
{
    const std::string out = kvtest::ScratchDir("optical-dd") + "/dd.bin";
    EXPECT_EQ(kvtest::RunTool("dd if=" + kvtest::ShellQuote(path) + " of=" + kvtest::ShellQuote(out) +
                              " bs=" + std::to_string(bs) + " skip=" + std::to_string(first) +
                              " count=" + std::to_string(count) + " status=none"),
              0);
    return Bytes(out);
}

// The device map and the platform state are global, so each test's map has to be gone before the
// next one starts.
class WideSectors : public ::testing::Test {
protected:
    void Load(const std::string& map)
    {
        Platform().Reset();
        // The second argument is the fixture folder, which lets a map name an image simply as
        // xo.iso. ASSERT_TRUE needs a void function and on failure leaves only Load, not the
        // calling test.
        ASSERT_TRUE(DeviceMap::LoadText(map, kvtest::NativePathU16(Fixture("")).c_str())) << DeviceMap::LastError();
        // The drive information is collected last, since it has to see the drives of the map just
        // loaded.
        Platform().CollectDriveInformation(true);
    }
    // Runs after a failed assertion as well, and after DeviceObjectReadsTheDisc, which never calls
    // Load.
    void TearDown() override
    {
        DeviceMap::Unload();
        Platform().Reset();
    }
};

} // namespace

TEST_F(WideSectors, CdromReadsItsSectorsAndRefusesWrites)
{
    const std::string iso = Fixture("xo.iso");
    Load("cdrom 0 xo.iso letter=E\n");
    std::string data(2 * 2048, '\x55');
    EXPECT_EQ(TransferSectors(0, kCd0, 16, 2, &data[0], static_cast<uint32_t>(data.size()), 2048, 0, 1, 1, 0), 0);
    EXPECT_EQ(data, Dd(iso, 16, 2, 2048));

    // 255 sectors across the end: what lies before the end arrives, the
    // rest is zeros and the error is the last failing sector's.
    const uint64_t sectors = Bytes(iso).size() / 2048;
    // The filler is nonzero so that the zeros expected past the end can only come from the
    // transfer.
    std::string tail(255 * 2048, '\x55');
    // With an image of 200 sectors this starts at 190: sectors 190 to 199 fill the first 20480
    // bytes, and the other 245 sectors must be zeros.
    const uint16_t error =
        TransferSectors(0, kCd0, sectors - 10, 255, &tail[0], static_cast<uint32_t>(tail.size()), 2048, 0, 1, 1, 0);
    EXPECT_NE(error, 0);
    EXPECT_EQ(tail.substr(0, 10 * 2048), Dd(iso, sectors - 10, 10, 2048));
    EXPECT_EQ(tail.substr(10 * 2048), std::string(245 * 2048, '\0'));

    // A sector size the transfer does not take touches nothing.
    std::string untouched(4096, '\x77');
    // The call log is emptied first, so that an empty log afterwards shows that neither refused
    // call reached the device.
    DeviceMap::ClearCalls();
    EXPECT_EQ(TransferSectors(0, kCd0, 16, 1, &untouched[0], 4096, 1000, 0, 1, 1, 0), 122);
    EXPECT_EQ(RawSectorIo(0, kCd0, 16, 1, &untouched[0], 4096, 1000, 0, 1, 1, 0), 122);
    EXPECT_EQ(untouched, std::string(4096, '\x77'));
    EXPECT_TRUE(DeviceMap::Calls().empty());

    // The disc is read-only.
    std::string block(2048, 'w');
    EXPECT_NE(TransferSectors(1, kCd0, 16, 1, &block[0], 2048, 2048, 0, 1, 1, 0), 0);
    EXPECT_EQ(Dd(iso, 16, 1, 2048), Dd(iso, 16, 1, 2048));
    EXPECT_EQ(Bytes(iso).substr(16 * 2048, 2048), Dd(iso, 16, 1, 2048));

    // The letter of a drive with a disc is ready.
    EXPECT_TRUE(IsDriveReady(CKString(u"E:\\")));
}

// Here the sector size belongs to the device object: ReadSectors takes no size, so the buffer must
// hold count times GetBytesPerSector.
TEST_F(WideSectors, DeviceObjectReadsTheDisc)
{
    MappedDevice cd(Fixture("xo.iso"), true);
    EXPECT_EQ(cd.Device()->GetBytesPerSector(), 2048u);
    std::string data(2048, '\0');
    EXPECT_EQ(cd.Device()->ReadSectors(16, 1, &data[0]), 0);
    EXPECT_EQ(data, Dd(Fixture("xo.iso"), 16, 1, 2048));
}

TEST_F(WideSectors, FourKilobyteDiskReadsAndWritesWholeSectors)
{
    // The test writes to the image, so it works on a scratch copy and leaves the shared fixture
    // unchanged.
    const std::string copy = kvtest::ScratchCopyOf(Fixture("u201.img"), "optical-4k");
    Load("disk 0 \"" + copy + "\" sectorsize=4096\n");
    std::string data(3 * 4096, '\0');
    EXPECT_EQ(TransferSectors(0, kDisk0, 5, 3, &data[0], static_cast<uint32_t>(data.size()), 4096, 1, 255, 63, 0), 0);
    EXPECT_EQ(data, Dd(copy, 5, 3, 4096));
    std::string pattern(2 * 4096, '\0');
    // The factor 13 is odd, so the bytes (1, 14, 27 and so on) run through all 256 values before
    // they repeat.
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>(i * 13 + 1);
    // The neighbours of the written sectors 100 and 101, read before the write. A transfer with a
    // wrong offset or length would change one of them.
    const std::string before = Dd(copy, 99, 1, 4096), after = Dd(copy, 102, 1, 4096);
    EXPECT_EQ(TransferSectors(1, kDisk0, 100, 2, &pattern[0], static_cast<uint32_t>(pattern.size()), 4096, 1, 255, 63,
                              0),
              0);
    EXPECT_EQ(Dd(copy, 100, 2, 4096), pattern);
    EXPECT_EQ(Dd(copy, 99, 1, 4096), before);
    EXPECT_EQ(Dd(copy, 102, 1, 4096), after);
    // A buffer one sector short is refused.
    EXPECT_EQ(TransferSectors(0, kDisk0, 0, 2, &data[0], 4096, 4096, 1, 255, 63, 0), 122);
    // The enumeration keeps the disk's sectors.
    tVECTOR<sDeviceInformation*> devices;
    CollectDeviceInformation(devices, true, false, true);
    bool found = false;
    for (uint32_t i = 0; i < devices.GetCount(); ++i) {
        const sDeviceInformation* d = *devices.GetAt(i);
        if (d->deviceId == kDisk0) {
            found = true;
            EXPECT_EQ(d->bytesPerSector, 4096u);
            EXPECT_GT(d->totalSectors, 0);
        }
    }
    // A non-fatal check, so the loop that deletes the collected entries still runs when the disk
    // is not found.
    EXPECT_TRUE(found);
    for (uint32_t i = 0; i < devices.GetCount(); ++i)
        delete *devices.GetAt(i);
}

TEST_F(WideSectors, RootShowsTheDiscVolumeReady)
{
    Load("cdrom 0 xo.iso letter=E\n");
    kvtest::FakeEvents events;
    {
        // Locals are destroyed in reverse order: the drive list goes before the root, and the
        // events sink declared outside outlives both.
        CIRoot root;
        ASSERT_NE(root.Open(&events, 0, 0, 0), nullptr);
        std::unique_ptr<Drives> drives(root.GetDrives());
        ASSERT_NE(drives, nullptr);
        bool found = false;
        for (uint32_t i = 0; i < drives->GetCount(); ++i) {
            std::unique_ptr<Drive> d(drives->GetDrive(i));
            if (kvtest::Utf8(d->GetName()) != "E:")
                continue;
            found = true;
            EXPECT_TRUE(d->IsReady());
            EXPECT_EQ(d->GetFileSystem(), FsCode::Cdfs);
            EXPECT_EQ(d->GetBytesPerSector(), 2048);
            // The label isoinfo -d prints.
            const std::string info = Bytes(Fixture("xo.d"));
            const size_t at = info.find("Volume id: ");
            ASSERT_NE(at, std::string::npos);
            // "Volume id: " has 11 characters. With the match at 100 and the line end at 115, the
            // label is the 4 characters from 111.
            EXPECT_EQ(kvtest::Utf8(d->GetLabel()), info.substr(at + 11, info.find('\n', at) - at - 11));
            std::unique_ptr<Folder> top(d->GetRootFolder());
            ASSERT_NE(top, nullptr);
            EXPECT_GE(top->FindFolder(u"many"), 0);
        }
        // Without this check the test would pass without testing anything if no drive were named
        // E:.
        EXPECT_TRUE(found);
    }
}
