// Volume and device enumeration over mapped images: ids, names, numbers,
// letters and identify texts, stable positions, and the devices made of
// volumes that lie on no probed device; the map's S.M.A.R.T. answers.
#include "tests/kernel_platform/PlatformTestSupport.h"

#include "kernel/os/DeviceApi.h"

#include <cstddef>
#include <cstring>

using namespace pltest;

namespace {

// ATA IDENTIFY data whose texts are stored as the drive stores them: two
// characters per word, swapped, padded with blanks.
std::string IdentifyBytes(const std::string& model, const std::string& firmware, const std::string& serial)
{
    std::string b(512, '\0');
    auto put = [&](size_t offset, size_t n, std::string text) {
        text.resize(n, ' ');
        for (size_t i = 0; i < n; i += 2) {
            b[offset + i] = text[i + 1];
            b[offset + i + 1] = text[i];
        }
    };
    put(20, 20, serial);
    put(46, 8, firmware);
    put(54, 40, model);
    b[0] = 0x40; // fixed ATA device
    return b;
}

class Enumeration : public MapTest {
protected:
    void LoadMachine()
    {
        const std::string identify = kvtest::ScratchDir("identify") + "/identify.bin";
        WriteBytes(identify, IdentifyBytes("KV TEST MODEL", "FW1.0", "SER123"));
        Load("disk 0 disk0.img identify=" + identify +
             "\n"
             "disk 1 disk1.img vendor=ACME product=\"Flash Disk\" revision=2.1 serial=SN42\n"
             "disk 2 - nomedia removable\n"
             "cdrom 0 cd.iso letter=E\n"
             "cdrom 1 - nomedia letter=F\n"
             "floppy A floppy.img\n"
             "volume C on=disk0 partition=1\n"
             "volume D on=disk0 partition=2\n"
             "volume - on=disk1 offset=1M length=4M\n");
    }
};

std::vector<std::string> RecordNames()
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < Platform().GetDriveInformationCount(); ++i)
        names.push_back(Narrow(Platform().GetDriveInformation(i)->volumeName));
    return names;
}

} // namespace

TEST_F(Enumeration, DisksCdsAndFloppyGetTheirIdsNamesAndLetters)
{
    LoadMachine();
    DeviceList list;
    list.Collect();
    ASSERT_EQ(list.records.GetCount(), 6u);
    const uint8_t order[] = {0, 128, 129, 130, 127, 126};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ((*list.records.GetAt(i))->deviceId, order[i]) << i;

    const sDeviceInformation* floppy = list.ById(0);
    EXPECT_EQ(floppy->kind, kKindFloppy);
    EXPECT_EQ(floppy->lbaMode, 0u);
    EXPECT_EQ(Narrow(floppy->system_name), "00h");
    EXPECT_EQ(Narrow(floppy->platform_name), "\\\\.\\A:");
    EXPECT_EQ(floppy->heads, 2u);
    EXPECT_EQ(floppy->sectorsPerTrack, 18u);
    EXPECT_EQ(floppy->totalSectors, 2880);
    EXPECT_EQ(floppy->letterStarts[0], 0);

    const sDeviceInformation* disk0 = list.ById(128);
    EXPECT_EQ(disk0->kind, kKindFixedDisk);
    EXPECT_EQ(disk0->lbaMode, 1u);
    EXPECT_EQ(Narrow(disk0->system_name), "80h");
    EXPECT_EQ(Narrow(disk0->platform_name), "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(disk0->heads, 255u);
    EXPECT_EQ(disk0->sectorsPerTrack, 63u);
    EXPECT_EQ(disk0->bytesPerSector, 512u);
    EXPECT_EQ(disk0->totalSectors, 32768);
    EXPECT_EQ(disk0->letterStarts['C' - 'A'], 2048);
    EXPECT_EQ(disk0->letterStarts['D' - 'A'], 20480);
    EXPECT_EQ(disk0->letterStarts['E' - 'A'], -1);
    EXPECT_EQ(Narrow(disk0->bios_name), "KV TEST MODEL");
    EXPECT_EQ(Narrow(disk0->bios_version), "FW1.0");
    EXPECT_EQ(Narrow(disk0->bios_serial), "SER123");
    EXPECT_EQ(disk0->identifyLength, 512);
    EXPECT_EQ(disk0->identify[0], 0x40); // kept raw, not swapped

    // No IDENTIFY: the texts come from the storage descriptor.
    const sDeviceInformation* disk1 = list.ById(129);
    EXPECT_EQ(Narrow(disk1->system_name), "81h");
    EXPECT_EQ(Narrow(disk1->bios_name), "ACME Flash Disk");
    EXPECT_EQ(Narrow(disk1->bios_version), "2.1");
    EXPECT_EQ(Narrow(disk1->bios_serial), "SN42");
    EXPECT_GT(disk1->identifyLength, 36);
    // The device's own size, not the cylinder product (16065): the GPT
    // backup header in the last sector stays within reach.
    EXPECT_EQ(disk1->totalSectors, 16384);

    const sDeviceInformation* reader = list.ById(130);
    EXPECT_EQ(Narrow(reader->system_name), "82h");
    EXPECT_EQ(reader->totalSectors, 0);

    const sDeviceInformation* cd = list.ById(127);
    EXPECT_EQ(cd->kind, kKindCdrom);
    EXPECT_EQ(Narrow(cd->system_name), "7Fh");
    EXPECT_EQ(Narrow(cd->platform_name), "\\\\.\\CDROM0");
    EXPECT_EQ(cd->bytesPerSector, 2048u);
    EXPECT_EQ(cd->totalSectors, 376832 / 2048);
    EXPECT_EQ(cd->letterStarts['E' - 'A'], 0);

    // A drive without a disc is listed, empty, with its letter.
    const sDeviceInformation* emptyCd = list.ById(126);
    EXPECT_EQ(Narrow(emptyCd->system_name), "7Eh");
    EXPECT_EQ(Narrow(emptyCd->platform_name), "\\\\.\\CDROM1");
    EXPECT_EQ(emptyCd->totalSectors, 0);
    EXPECT_EQ(emptyCd->letterStarts['F' - 'A'], 0);
    ASSERT_NE(Platform().FindDriveInformation('F' - 'A'), nullptr);
    EXPECT_EQ(Platform().FindDriveInformation('F' - 'A')->ready, 0u);
    EXPECT_EQ(Platform().FindDriveInformation('F' - 'A')->bytesPerSector, 2048u);
}

TEST_F(Enumeration, VolumeRecordsKeepTheirPositionsAndNumbers)
{
    LoadMachine();
    DeviceList first;
    first.Collect();
    const std::vector<std::string> names = RecordNames();
    // A:, C:, D:, E:, F: and the volume without a letter.
    ASSERT_EQ(names.size(), 6u);
    CKPlatform& p = Platform();
    const char letters[] = {'A', 'C', 'D', 'E', 'F'};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(p.GetDriveInformation(i)->letter, letters[i] - 'A') << i;
    const sDriveInformation* unlettered = p.GetDriveInformation(5);
    EXPECT_EQ(unlettered->letter, kNoLetter);
    EXPECT_EQ(unlettered->deviceId, 129);
    EXPECT_EQ(unlettered->startSector, 2048);
    EXPECT_EQ(unlettered->length, 8192);
    EXPECT_EQ(names[5].rfind("\\\\?\\Volume{", 0), 0u) << names[5];
    EXPECT_EQ(p.FindDriveInformation('C' - 'A')->serialNumber, 0x11112222u);
    EXPECT_EQ(Narrow(p.GetVolumeName('D' - 'A', false)), names[2]);

    // Volumes without a letter get running numbers above 25.
    int32_t index = -2;
    CKString name;
    EXPECT_EQ(LookupVolume(true, 0, 129, 2048, index, name), 27u);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(Narrow(name), names[5]);
    EXPECT_EQ(LookupVolume(true, 0, 128, 2048, index, name), 2u);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(LookupVolume(true, 0, 128, 99, index, name), 28u);
    EXPECT_EQ(index, -1);

    // A second enumeration: same volumes, same positions, numbering anew.
    DeviceList second;
    second.Collect();
    EXPECT_EQ(RecordNames(), names);
    EXPECT_EQ(LookupVolume(false, 0, 0, 0, index, name), 27u);
}

TEST_F(Enumeration, VolumesOnNoProbedDeviceStandForThemselves)
{
    Load("volume K file=vol.img number=5\n"
         "volume L file=vol.img readonly\n");
    DeviceList list;
    list.Collect();
    ASSERT_EQ(list.records.GetCount(), 2u);

    // On disk 5, which no probe opened: a virtual device of its own.
    const sDeviceInformation* k = list.ByName("Virtual K:");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->deviceId, 'K' - 'A');
    EXPECT_EQ(k->kind, kKindVirtual);
    EXPECT_EQ(k->lbaMode, 1u);
    EXPECT_EQ(Narrow(k->platform_name), "\\\\.\\K:");
    EXPECT_EQ(k->totalSectors, 8192);
    EXPECT_EQ(k->letterStarts['K' - 'A'], 0);
    int32_t index = -2;
    CKString name;
    EXPECT_EQ(LookupVolume(true, 0, 'K' - 'A', 12345, index, name), static_cast<uint32_t>('K' - 'A'));

    // On no device at all: a drive by itself.
    const sDeviceInformation* l = list.ByName("Drive L:");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->deviceId, kNoDevice);
    EXPECT_EQ(l->kind, kKindFixedDisk);
    EXPECT_EQ(l->heads, 1u);
    EXPECT_EQ(l->totalSectors, 8192);
    EXPECT_TRUE(l->platform_name.IsEmpty());
    EXPECT_EQ(l->identifyLength, 0);
    EXPECT_EQ(LookupVolume(true, 0x55556666, kNoDevice, 0, index, name), static_cast<uint32_t>('L' - 'A'));
}

TEST_F(Enumeration, SkippedFloppiesAndCdsBecomeDrivesByThemselves)
{
    LoadMachine();
    DeviceList list;
    list.Collect(true, false, true);
    ASSERT_EQ(list.records.GetCount(), 6u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_GE((*list.records.GetAt(i))->deviceId, 128) << i;
    for (const char* name : {"Drive A:", "Drive E:", "Drive F:"}) {
        const sDeviceInformation* d = list.ByName(name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(d->deviceId, kNoDevice);
    }
    EXPECT_EQ(list.ByName("Drive E:")->kind, kKindCdrom);
    EXPECT_EQ(list.ByName("Drive E:")->bytesPerSector, 2048u);
}

TEST_F(Enumeration, ZeroGeometryDoesNotStopTheEnumeration)
{
    Load("disk 0 disk0.img heads=0 sectors=0\n"
         "floppy A floppy.img heads=1\n"
         "volume C on=disk0 partition=1\n");
    DeviceList list;
    list.Collect();
    const sDeviceInformation* disk = list.ById(128);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->heads, 0u);
    EXPECT_EQ(disk->sectorsPerTrack, 0u);
    EXPECT_EQ(disk->totalSectors, 32768);
    EXPECT_EQ(disk->letterStarts['C' - 'A'], 2048);
    EXPECT_EQ(Platform().FindDriveInformation('C' - 'A')->length, 16384);
    // A floppy takes what the map leaves open from its image's format.
    const sDeviceInformation* floppy = list.ById(0);
    ASSERT_NE(floppy, nullptr);
    EXPECT_EQ(floppy->heads, 1u);
    EXPECT_EQ(floppy->sectorsPerTrack, 18u);
}

// A disk that gives no partition facts still reports its own size, so the
// GPT backup header in its last sector stays in reach; the cylinder
// product (16065 sectors here) is the last resort.
TEST_F(Enumeration, DiskTotalIsTheDeviceSize)
{
    const struct {
        const char* faults;
        int64_t total;
    } cases[] = {
        {"ioctl disk1 IOCTL_DISK_GET_PARTITION_INFO 1\n", 16384},
        {"ioctl disk1 IOCTL_DISK_GET_PARTITION_INFO 1\nioctl disk1 IOCTL_DISK_GET_LENGTH_INFO 1\n", 16384},
        {"ioctl disk1 IOCTL_DISK_GET_PARTITION_INFO 1\nioctl disk1 IOCTL_DISK_GET_LENGTH_INFO 1\n"
         "ioctl disk1 IOCTL_DISK_GET_DRIVE_GEOMETRY_EX 1\n",
         16065},
    };
    for (const auto& c : cases) {
        Load("disk 1 disk1.img\n");
        AddLines(c.faults);
        DeviceList list;
        list.Collect();
        const sDeviceInformation* disk = list.ById(129);
        ASSERT_NE(disk, nullptr) << c.faults;
        EXPECT_EQ(disk->totalSectors, c.total) << c.faults;
    }
}

// A disk of a sector size the kernel refuses (520 bytes, as some disks
// are formatted) is still listed, with that size and no sectors to read.
TEST_F(Enumeration, ADiskOfAnUnreadSectorSizeIsListedWithoutSectors)
{
    Load("disk 1 disk1.img sectorsize=520\n");
    DeviceList list;
    list.Collect();
    const sDeviceInformation* disk = list.ById(129);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->bytesPerSector, 520u);
    EXPECT_EQ(disk->totalSectors, 0);
}

TEST_F(Enumeration, HostileStorageDescriptorsAreReadInBounds)
{
    const std::string dir = kvtest::ScratchDir("descriptor");
    // 64 bytes: the vendor text runs into the end without a terminator, the
    // product offset lies far outside, the revision offset at the very end,
    // the serial offset inside the fixed part.
    std::string d(64, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            d[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(12, 60);
    put32(16, 0x7FFFFFF0u);
    put32(20, 64);
    put32(24, 20);
    d.replace(60, 4, "ABCD");
    WriteBytes(dir + "/hostile.bin", d);
    WriteBytes(dir + "/short.bin", std::string(10, '\x7F'));
    Load("disk 0 disk0.img descriptor=" + dir + "/hostile.bin\n"
         "disk 1 disk1.img descriptor=" + dir + "/short.bin\n");
    DeviceList list;
    list.Collect();
    const sDeviceInformation* hostile = list.ById(128);
    ASSERT_NE(hostile, nullptr);
    EXPECT_EQ(Narrow(hostile->bios_name), "ABCD");
    EXPECT_TRUE(hostile->bios_version.IsEmpty());
    EXPECT_TRUE(hostile->bios_serial.IsEmpty());
    EXPECT_EQ(hostile->identifyLength, 64);
    const sDeviceInformation* shortOne = list.ById(129);
    ASSERT_NE(shortOne, nullptr);
    EXPECT_TRUE(shortOne->bios_name.IsEmpty());
    EXPECT_EQ(shortOne->identifyLength, 10);
}

// What a disk with identify, S.M.A.R.T. data and thresholds files answers
// to the S.M.A.R.T. interface, and that one without them has none.
TEST_F(Enumeration, MappedDisksAnswerSmartFromTheirFiles)
{
    const std::string dir = kvtest::ScratchDir("smart");
    std::string data(512, '\0'), thresholds(512, '\0');
    for (size_t i = 0; i < 512; ++i) {
        data[i] = static_cast<char>(i * 3 + 1);
        thresholds[i] = static_cast<char>(i * 5 + 2);
    }
    WriteBytes(dir + "/identify.bin", IdentifyBytes("SMART MODEL", "FW2", "S1"));
    WriteBytes(dir + "/smart.bin", data);
    WriteBytes(dir + "/thresholds.bin", thresholds);
    Load("disk 0 disk0.img identify=" + dir + "/identify.bin smart=" + dir + "/smart.bin thresholds=" + dir +
         "/thresholds.bin\n"
         "disk 1 disk1.img\n");
    const sDeviceApi api = DeviceApi();
    const size_t head = offsetof(SENDCMDOUTPARAMS, bBuffer);
    // One command; the data bytes, or "aborted" when the drive refused it.
    auto command = [&](HANDLE h, DWORD code, uint8_t ataCommand, uint8_t feature) -> std::string {
        SENDCMDINPARAMS in;
        std::memset(&in, 0, sizeof in);
        in.cBufferSize = 512;
        in.irDriveRegs.bFeaturesReg = feature;
        in.irDriveRegs.bCylLowReg = 0x4F;
        in.irDriveRegs.bCylHighReg = 0xC2;
        in.irDriveRegs.bDriveHeadReg = 0xA0;
        in.irDriveRegs.bCommandReg = ataCommand;
        std::vector<uint8_t> out(head + 512);
        DWORD returned = 0;
        if (!api.DeviceIoControl(h, code, &in, offsetof(SENDCMDINPARAMS, bBuffer), out.data(),
                                 static_cast<DWORD>(out.size()), &returned, nullptr))
            return "failed";
        if (returned < head || returned > out.size())
            return "bad length";
        SENDCMDOUTPARAMS status;
        std::memcpy(&status, out.data(), head);
        if (status.DriverStatus.bDriverError)
            return "aborted";
        return std::string(reinterpret_cast<const char*>(out.data()) + head, returned - head);
    };
    HANDLE disk0 = api.CreateFileW(AsWide(u"\\\\.\\PhysicalDrive0"), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE disk1 = api.CreateFileW(AsWide(u"\\\\.\\PhysicalDrive1"), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(disk0, INVALID_HANDLE_VALUE);
    ASSERT_NE(disk1, INVALID_HANDLE_VALUE);

    GETVERSIONINPARAMS version;
    DWORD returned = 0;
    ASSERT_TRUE(api.DeviceIoControl(disk0, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, &returned,
                                    nullptr));
    EXPECT_NE(version.bIDEDeviceMap & 0x55, 0);
    EXPECT_FALSE(api.DeviceIoControl(disk1, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, &returned,
                                     nullptr));

    EXPECT_EQ(command(disk0, SMART_RCV_DRIVE_DATA, 0xEC, 0), IdentifyBytes("SMART MODEL", "FW2", "S1"));
    EXPECT_EQ(command(disk0, SMART_RCV_DRIVE_DATA, 0xB0, 0xD0), data);
    EXPECT_EQ(command(disk0, SMART_RCV_DRIVE_DATA, 0xB0, 0xD1), thresholds);
    EXPECT_EQ(command(disk0, SMART_RCV_DRIVE_DATA, 0xA1, 0), "aborted") << "no packet device";
    // RETURN STATUS: the threshold is not exceeded.
    const std::string status = command(disk0, SMART_SEND_DRIVE_COMMAND, 0xB0, 0xDA);
    ASSERT_EQ(status.size(), sizeof(IDEREGS));
    EXPECT_EQ(static_cast<uint8_t>(status[3]), 0x4F);
    EXPECT_EQ(static_cast<uint8_t>(status[4]), 0xC2);
    EXPECT_EQ(command(disk1, SMART_RCV_DRIVE_DATA, 0xEC, 0), "failed");
    api.CloseHandle(disk0);
    api.CloseHandle(disk1);
}
