// Volume helpers over mapped images: volume facts, readiness, labels, the
// lock-dismount-unlock sequence, partition-table refresh and drive letters,
// asserted on the calls the map received.
#include "tests/kernel_platform/PlatformTestSupport.h"

#include "kernel/os/DeviceApi.h"

using namespace pltest;

namespace {

// Device id of the map's disk 0. The ids below 26 in these tests are letter indexes, and 127
// stands for the CD drive.
constexpr uint8_t kDisk0 = 128;

// Map text for one machine with each kind of drive. The default image name is resolved against the
// fixture directory; a test that changes the disk passes the path of a scratch copy instead. B:
// has no medium, and D: is the logical drive that starts at sector 20480.
std::string Machine(const std::string& disk0 = "disk0.img")
{
    return "disk 0 " + disk0 +
           "\n"
           "cdrom 0 cd.iso letter=E\n"
           "floppy A floppy.img\n"
           "floppy B - nomedia\n"
           "volume C on=disk0 partition=1\n"
           "volume D on=disk0 partition=2\n"
           "volume R file=vol.img removable\n";
}

// Letter index as the helpers take it: 'A' gives 0, 'C' gives 2, 'Z' gives 25. Capitals only,
// since 'c' would give 34, beyond the letters and beyond the 32 bits HasLetter can shift.
uint8_t L(char letter) { return static_cast<uint8_t>(letter - 'A'); }

CKString Root(char letter)
{
    const char16_t root[4] = {static_cast<char16_t>(letter), u':', u'\\', 0};
    return CKString(root);
}

// Asks the system's letter mask, where bit 0 is A:, so C: tests the value 4. The platform's own
// volume records play no part, so the tests can check both views separately.
bool HasLetter(char letter) { return (DeviceApi().GetLogicalDrives() & (1u << L(letter))) != 0; }

class Volumes : public MapTest {
protected:
    // Records can only be collected once the map is loaded. The calls are cleared last, so that a
    // test counts its own calls and none from the enumeration.
    void LoadMachine(const std::string& disk0 = "disk0.img")
    {
        Load(Machine(disk0));
        Platform().CollectDriveInformation(true);
        DeviceMap::ClearCalls();
    }
};

} // namespace

// Needs no map, as only the name decides. Trailing blanks are ignored ("FAT  " gives 2), but other
// text after them is not ("FAT x" gives 255). Unknown, empty and null names all give 255.
TEST(FileSystemNames, GiveTheirCodes)
{
    const struct {
        const char16_t* name;
        uint8_t code;
    } cases[] = {{u"FAT", 2},   {u"FAT  ", 2}, {u"FAT12", 2}, {u"FAT16", 4}, {u"FAT32", 8}, {u"NTFS", 16},
                 {u"CDFS", 32}, {u"UDF", 64},  {u"FAT x", 255}, {u"exFAT", 255}, {u"", 255}, {nullptr, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(FileSystemCodeFromName(c.name), c.code) << Narrow(CKString(c.name ? c.name : u"(null)"));
}

// Total sectors are counted in the volume's own sector size: the CD has 376832 / 2048 = 184
// sectors, not the 736 that 512-byte sectors would give.
TEST_F(Volumes, FactsAndKindsComeFromTheImages)
{
    LoadMachine();
    const struct {
        char letter;
        uint8_t kind;
        uint8_t fileSystem;
        const char* label;
        uint32_t serial;
        uint16_t bytesPerSector;
        int64_t total;
    } cases[] = {
        {'A', 1, 2, "FLOPPY", 0xABCD1234, 512, 2880},
        {'C', 2, 2, "DISK0P1", 0x11112222, 512, 16384}, // FAT16, which the system calls "FAT"
        {'D', 2, 2, "LOGICAL", 0x33334444, 512, 12288},
        {'E', 4, 32, "KVCD", 0, 2048, 376832 / 2048},
        {'R', 3, 2, "VOLUME", 0x55556666, 512, 8192},
    };
    for (const auto& c : cases) {
        // A new object for each drive, so that no value left from the drive before can satisfy a
        // check.
        sVolumeFacts facts;
        EXPECT_TRUE(QueryVolumeInformation(Root(c.letter), facts)) << c.letter;
        EXPECT_EQ(GetDriveKind(Root(c.letter)), c.kind) << c.letter;
        EXPECT_EQ(facts.fileSystem, c.fileSystem) << c.letter;
        EXPECT_EQ(Narrow(facts.label), c.label) << c.letter;
        EXPECT_EQ(facts.serialNumber, c.serial) << c.letter;
        EXPECT_EQ(facts.bytesPerSector, c.bytesPerSector) << c.letter;
        EXPECT_EQ(facts.totalSectors, c.total) << c.letter;
    }
    // A letter without a volume gives kind 255, and the failed query leaves an empty label and
    // file system code 255.
    EXPECT_EQ(GetDriveKind(Root('Q')), 255);
    sVolumeFacts none;
    EXPECT_FALSE(QueryVolumeInformation(Root('Q'), none));
    EXPECT_TRUE(none.label.IsEmpty());
    EXPECT_EQ(none.fileSystem, 255);

    // The volume records carry the same serial numbers.
    EXPECT_EQ(Platform().FindDriveInformation(L('D'))->serialNumber, 0x33334444u);
    EXPECT_EQ(Platform().FindDriveInformation(L('R'))->kind, kKindRemovableDisk);
}

TEST_F(Volumes, ReadinessAndLabels)
{
    LoadMachine();
    EXPECT_TRUE(IsDriveReady(Root('C')));
    EXPECT_TRUE(IsDriveReady(Root('E'))) << "a CD letter with a disc reads its 2048-byte sector 0";
    // Scripts 99 failures with code 21. A single one could be made good by a retry, as the
    // transfer tests show, so the count has to outlast the retries.
    AddLines("fail C: 99 21\n");
    EXPECT_FALSE(IsDriveReady(Root('C')));

    // A drive without a medium is not ready, also once the enumeration
    // has met it not ready.
    EXPECT_FALSE(IsDriveReady(Root('B')));
    uint8_t sector[512];
    EXPECT_EQ(TransferSectors(0, L('B'), 0, 1, sector, sizeof sector, 512, 1, 1, 1, 0), ERROR_NOT_READY);

    // The second argument says how to read the first: false for a letter index, true for the
    // number of a volume record. The lock, dismount and unlock helpers follow the same rule.
    EXPECT_TRUE(SetOsVolumeLabel(L('C'), false, CKString(u"NEWLABEL")));
    sVolumeFacts facts;
    QueryVolumeInformation(Root('C'), facts);
    EXPECT_EQ(Narrow(facts.label), "NEWLABEL");
    const int32_t d = RecordOfLetter('D');
    ASSERT_GE(d, 0);
    EXPECT_TRUE(SetOsVolumeLabel(static_cast<uint32_t>(d), true, CKString(u"BYRECORD")));
    QueryVolumeInformation(Root('D'), facts);
    EXPECT_EQ(Narrow(facts.label), "BYRECORD");
    EXPECT_FALSE(SetOsVolumeLabel(L('E'), false, CKString(u"NOPE"))) << "a CD cannot be labelled";
    EXPECT_FALSE(SetOsVolumeLabel(26, false, CKString(u"NOPE")));
    const std::vector<sDeviceMapCall> labels = CallsOf("SetVolumeLabelW");
    // Four requests but three calls: one of the two refused requests ends before it reaches the
    // system.
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].text, "NEWLABEL");
    // Searching at position 0 only makes this a test for the prefix. The request by record reaches
    // the volume by its volume name, not by its letter.
    EXPECT_EQ(labels[1].target.rfind("\\\\?\\Volume{", 0), 0u) << labels[1].target;
}

// Lock, dismount and unlock share one cached handle for the volume. The lock opens it, the
// dismount leaves a mark that stops a second dismount, and the unlock closes the handle and drops
// the mark.
TEST_F(Volumes, LockDismountUnlock)
{
    LoadMachine();
    EXPECT_FALSE(LockVolume(26, false));
    EXPECT_FALSE(DismountVolume(30, false));
    EXPECT_FALSE(UnlockVolume(26, false));
    EXPECT_TRUE(DeviceMap::Calls().empty()) << "no system call for a letter index above Z:";

    // Dismounting twice sends one dismount; the unlock after a dismount
    // sends nothing but closes the handle.
    EXPECT_TRUE(LockVolume(L('C'), false));
    EXPECT_TRUE(DismountVolume(L('C'), false));
    EXPECT_TRUE(Platform().IsDismounted(L('C'), false));
    EXPECT_TRUE(DismountVolume(L('C'), false));
    EXPECT_TRUE(UnlockVolume(L('C'), false));
    EXPECT_EQ(ControlsTo("C:"), (std::vector<uint32_t>{FSCTL_LOCK_VOLUME, FSCTL_DISMOUNT_VOLUME}));
    EXPECT_EQ(CallsOf("CloseHandle", "C:").size(), 1u);
    EXPECT_FALSE(Platform().IsDismounted(L('C'), false));

    // The mark went with the handle: the next round dismounts again.
    DeviceMap::ClearCalls();
    EXPECT_TRUE(LockVolume(L('C'), false));
    EXPECT_TRUE(DismountVolume(L('C'), false));
    EXPECT_TRUE(UnlockVolume(L('C'), false));
    EXPECT_EQ(ControlsTo("C:"), (std::vector<uint32_t>{FSCTL_LOCK_VOLUME, FSCTL_DISMOUNT_VOLUME}));
    // One open serves all three steps, and it is needed because the unlock before closed the
    // earlier handle.
    EXPECT_EQ(CallsOf("CreateFileW", "C:").size(), 1u);

    // Without a dismount the unlock is sent.
    DeviceMap::ClearCalls();
    EXPECT_TRUE(LockVolume(L('D'), false));
    EXPECT_TRUE(UnlockVolume(L('D'), false));
    EXPECT_EQ(ControlsTo("D:"), (std::vector<uint32_t>{FSCTL_LOCK_VOLUME, FSCTL_UNLOCK_VOLUME}));
    EXPECT_EQ(CallsOf("CloseHandle", "D:").size(), 1u);
}

TEST_F(Volumes, UnlockByRecordClosesTheLetterHandle)
{
    LoadMachine();
    const int32_t c = RecordOfLetter('C');
    // RecordOfLetter gives -1 when there is no record, which the cast below would turn into a huge
    // record number.
    ASSERT_GE(c, 0);
    const uint32_t record = static_cast<uint32_t>(c);
    // The second round proves that the first left nothing behind: a mark still set would suppress
    // its dismount code.
    for (int round = 0; round < 2; ++round) {
        DeviceMap::ClearCalls();
        EXPECT_TRUE(LockVolume(record, true));
        EXPECT_TRUE(DismountVolume(record, true));
        EXPECT_TRUE(DismountVolume(record, true));
        EXPECT_TRUE(UnlockVolume(record, true));
        // The handle the lock was taken on is closed, so the system can
        // mount the volume again, and the next round dismounts anew.
        EXPECT_EQ(ControlsTo("C:"), (std::vector<uint32_t>{FSCTL_LOCK_VOLUME, FSCTL_DISMOUNT_VOLUME})) << round;
        EXPECT_EQ(CallsOf("CloseHandle", "C:").size(), 1u) << round;
        EXPECT_FALSE(Platform().IsDismounted(record, true));
    }
}

// A try closes the disk, waits 2 seconds, sends the update and, if that works or is unsupported
// (codes 1 and 50), queries the layout. Any other failure leads to a new try, up to five, and the
// last error is returned. With "21 0" the first try ends at the update and the second completes:
// three codes and 4000 ms.
TEST_F(Volumes, RefreshPartitionTableTries)
{
    const struct {
        const char* script;
        uint16_t result;
        std::vector<uint32_t> controls;
        uint32_t waited;
    } cases[] = {
        {"", 0, {IOCTL_DISK_UPDATE_PROPERTIES, IOCTL_DISK_GET_DRIVE_LAYOUT}, 2000},
        // Not supported: the layout query re-reads the table.
        {"ioctl disk0 IOCTL_DISK_UPDATE_PROPERTIES 50\n", 0,
         {IOCTL_DISK_UPDATE_PROPERTIES, IOCTL_DISK_GET_DRIVE_LAYOUT}, 2000},
        // Not ready first: a second try, 4 seconds of waiting in all.
        {"ioctl disk0 IOCTL_DISK_UPDATE_PROPERTIES 21 0\n", 0,
         {IOCTL_DISK_UPDATE_PROPERTIES, IOCTL_DISK_UPDATE_PROPERTIES, IOCTL_DISK_GET_DRIVE_LAYOUT}, 4000},
        {"ioctl disk0 IOCTL_DISK_UPDATE_PROPERTIES 21 21 21 21 21\n", 21,
         std::vector<uint32_t>(5, IOCTL_DISK_UPDATE_PROPERTIES), 10000},
        {"ioctl disk0 IOCTL_DISK_UPDATE_PROPERTIES 1\nioctl disk0 IOCTL_DISK_GET_DRIVE_LAYOUT 87 87 87 87 87\n", 87,
         {IOCTL_DISK_UPDATE_PROPERTIES, IOCTL_DISK_GET_DRIVE_LAYOUT, IOCTL_DISK_UPDATE_PROPERTIES,
          IOCTL_DISK_GET_DRIVE_LAYOUT, IOCTL_DISK_UPDATE_PROPERTIES, IOCTL_DISK_GET_DRIVE_LAYOUT,
          IOCTL_DISK_UPDATE_PROPERTIES, IOCTL_DISK_GET_DRIVE_LAYOUT, IOCTL_DISK_UPDATE_PROPERTIES,
          IOCTL_DISK_GET_DRIVE_LAYOUT},
         10000},
    };
    for (const auto& c : cases) {
        // Loaded anew for each case, so that script lines left from the case before cannot act on
        // this one.
        LoadMachine();
        if (*c.script)
            AddLines(c.script);
        FakeSleep::waits.clear();
        EXPECT_EQ(RefreshPartitionTable(kDisk0), c.result) << c.script;
        EXPECT_EQ(ControlsTo("disk0"), c.controls) << c.script;
        EXPECT_EQ(FakeSleep::Total(), c.waited) << c.script;
        // Each try closes the disk and rebuilds the volume records.
        EXPECT_EQ(CallsOf("CloseHandle", "disk0").size(), FakeSleep::waits.size()) << c.script;
        // The volume records are there again even when the refresh itself failed.
        EXPECT_NE(Platform().FindDriveInformation(L('C')), nullptr);
    }
    EXPECT_EQ(RefreshPartitionTable(5), 0xFFFF) << "no physical disk";
}

TEST_F(Volumes, RefreshSeesTheNewTableAndLettersFollow)
{
    const std::string copy = ScratchCopy("disk0.img");
    LoadMachine(copy);
    std::string table;
    // The table is saved before the deletion, to be written back later.
    ASSERT_EQ(kvtest::RunTool("sfdisk -d " + Quote(copy), &table), 0);
    // sfdisk numbers logical drives from 5, so this is the partition the map calls 2, the one
    // behind D:.
    ASSERT_EQ(kvtest::RunTool("sfdisk -q --delete " + Quote(copy) + " 5"), 0);
    EXPECT_EQ(RefreshPartitionTable(kDisk0), 0);
    EXPECT_EQ(Platform().FindDriveInformation(L('D')), nullptr);
    EXPECT_FALSE(HasLetter('D'));

    // The logical drive comes back without a letter; it gets G: through
    // the drive layout.
    const std::string tableFile = kvtest::ScratchDir("table") + "/table.txt";
    WriteBytes(tableFile, table);
    ASSERT_EQ(kvtest::RunTool("sfdisk -q " + Quote(copy) + " < " + Quote(tableFile)), 0);
    EXPECT_EQ(RefreshPartitionTable(kDisk0), 0);
    EXPECT_FALSE(HasLetter('D'));
    DeviceMap::ClearCalls();
    // The partition is named by its disk and its start in bytes, here 20480 * 512 = 10485760.
    EXPECT_EQ(AssignDriveLetter(kDisk0, 20480ull * 512, L('G')), 0);
    const sDriveInformation* g = Platform().FindDriveInformation(L('G'));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->startSector, 20480);
    // The same serial number as before shows that only the table entry went and came back, not the
    // file system.
    EXPECT_EQ(g->serialNumber, 0x33334444u);
    const std::vector<sDeviceMapCall> defines = CallsOf("DefineDosDeviceW");
    // The letter is first defined as a raw link to the partition, and that link is then removed by
    // exact match, so no other definition of G: can be hit. The mount point is what gives the
    // volume its lasting letter.
    ASSERT_EQ(defines.size(), 2u);
    EXPECT_EQ(defines[0].text, "G: \\Device\\Harddisk0\\Partition2");
    EXPECT_EQ(defines[0].code, static_cast<uint32_t>(DDD_RAW_TARGET_PATH));
    EXPECT_EQ(defines[1].code,
              static_cast<uint32_t>(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE));
    EXPECT_EQ(CallsOf("SetVolumeMountPointW", "G:").size(), 1u);
    // No unlock code follows, because after a dismount the unlock only closes the handle.
    EXPECT_EQ(LockingTo("G:"), (std::vector<uint32_t>{FSCTL_LOCK_VOLUME, FSCTL_DISMOUNT_VOLUME}));
}

TEST_F(Volumes, DriveLettersMoveAndGo)
{
    LoadMachine();
    EXPECT_EQ(RemoveDriveLetter(26), 0xFFFF);
    EXPECT_EQ(RemoveDriveLetter(L('D')), 0);
    EXPECT_FALSE(HasLetter('D'));
    EXPECT_EQ(CallsOf("DeleteVolumeMountPointW", "D:").size(), 1u);

    // Moving C: to H: keeps the volume: the old target under the new letter.
    DeviceMap::ClearCalls();
    EXPECT_EQ(AssignDriveLetter(kDisk0, 2048ull * 512, L('H')), 0);
    EXPECT_FALSE(HasLetter('C'));
    ASSERT_NE(Platform().FindDriveInformation(L('H')), nullptr);
    EXPECT_EQ(Platform().FindDriveInformation(L('H'))->startSector, 2048);
    ASSERT_EQ(CallsOf("DefineDosDeviceW").size(), 2u);
    // Only the prefix is compared, which leaves the volume's number open.
    EXPECT_EQ(CallsOf("DefineDosDeviceW")[0].text.rfind("H: \\Device\\HarddiskVolume", 0), 0u);

    // A letter above Z: only takes the letter away.
    DeviceMap::ClearCalls();
    EXPECT_EQ(AssignDriveLetter(kDisk0, 2048ull * 512, 26), 0);
    EXPECT_FALSE(HasLetter('H'));
    EXPECT_EQ(CallsOf("DeleteVolumeMountPointW", "H:").size(), 1u);
    EXPECT_TRUE(CallsOf("DefineDosDeviceW").empty());
    EXPECT_EQ(AssignDriveLetter(kDisk0, 2048ull * 512, 26), 0) << "nothing left to remove";
    // Sector 12345 lies inside the first partition, which covers 2048 to 18431, but only the exact
    // start of a partition is accepted.
    EXPECT_EQ(AssignDriveLetter(kDisk0, 12345ull * 512, L('J')), 0xFFFF) << "no partition there";

    // CD: the letter it has already changes nothing; another one moves it.
    DeviceMap::ClearCalls();
    EXPECT_EQ(AssignDriveLetter(127, 0, L('E')), 0);
    EXPECT_TRUE(CallsOf("DefineDosDeviceW").empty());
    EXPECT_TRUE(CallsOf("DeleteVolumeMountPointW").empty());
    EXPECT_EQ(AssignDriveLetter(127, 0, L('F')), 0);
    EXPECT_FALSE(HasLetter('E'));
    ASSERT_NE(Platform().FindDriveInformation(L('F')), nullptr);
    EXPECT_EQ(Platform().FindDriveInformation(L('F'))->kind, kKindCdrom);
    // The calls were cleared before the CD requests and the one for E: defined nothing, so the
    // first entry belongs to the move to F:.
    EXPECT_EQ(CallsOf("DefineDosDeviceW")[0].text, "F: \\Device\\CdRom0");
    // A CD is accepted with offset 0 only, and id 20 is a letter index, neither a physical disk
    // nor the CD drive.
    EXPECT_EQ(AssignDriveLetter(127, 512, L('F')), 0xFFFF);
    EXPECT_EQ(AssignDriveLetter(20, 0, L('F')), 0xFFFF);
}
