// Volumes a device map gives as devices of their own (volume X file=IMAGE
// number=N, on a disk the map does not have): each is a device named by
// its letter ("Virtual X:") holding one volume, which is a lettered volume
// like any other, of the kind the system gives its letter, listed with
// the drives, scanned, searched and read, deleted files included. The
// images are tool-made (mkfs.fat and mtools, mkntfs and ntfscp).
#include "tests/kernel_root/RootTestSupport.h"

#include "kernel/api/Search.h"
#include "kernel/base/DeviceKindName.h"
#include "kernel/base/FileSystemCodes.h"

using namespace roottest;

namespace {

class MapVolumeDeviceTest : public RootTest {
protected:
    void SetUp() override
    {
        RootTest::SetUp();
        Load("volume F file=mapfat.img number=5\n"
             "volume N file=mapntfs.img number=6 removable\n");
    }

    // The file's bytes as the kernel reads them.
    static std::string Read(File& file)
    {
        tVECTOR<unsigned char> data;
        EXPECT_TRUE(file.ReadData(0, static_cast<uint32_t>(file.GetSize()), data));
        std::string out;
        for (uint32_t i = 0; i < data.GetCount(); ++i)
            out += static_cast<char>(*data.GetAt(i));
        return out;
    }
};

} // namespace

TEST_F(MapVolumeDeviceTest, EachIsADeviceNamedByItsLetterWithALetteredVolume)
{
    ASSERT_NE(Open(), nullptr);
    // The log names each device as the trees do, by its letter.
    EXPECT_EQ(DeviceStatusLines(),
              (std::vector<std::string>{"Analyzing device Virtual F:", "Analyzing device Virtual N:"}));

    std::unique_ptr<Devices> devices(m_root->GetDevices());
    ASSERT_EQ(devices->GetCount(), 2u);
    const struct {
        const char *device, *drive;
        uint8_t fileSystem, driveType;
    } cases[] = {
        {"Virtual F:", "MAPFAT (F:)", FsCode::Fat16, kKindLocalDisk},
        {"Virtual N:", "MAPNTFS (N:)", FsCode::Ntfs, kKindRemovableDisk},
    };
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].device);
        std::unique_ptr<Device> device(devices->GetDevice(i));
        EXPECT_EQ(Text(device->GetDisplayName()), cases[i].device);
        EXPECT_EQ(Text(device->GetSystemName()), cases[i].device);
        EXPECT_EQ(device->GetMediaType(), kKindVirtual);
        ASSERT_EQ(device->GetDriveCount(), 1u);
        std::unique_ptr<Drive> drive(device->GetDrive(0));
        EXPECT_EQ(Text(drive->GetDisplayName()), cases[i].drive);
        EXPECT_EQ(drive->GetFileSystem(), cases[i].fileSystem);
        // Not an unknown kind of drive: the system's kind of its letter.
        EXPECT_EQ(drive->GetDriveType(), cases[i].driveType);
        EXPECT_TRUE(drive->IsReady());
    }

    // Both are among the system's drives.
    std::unique_ptr<Drives> drives(m_root->GetDrives());
    ASSERT_EQ(drives->GetCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        std::unique_ptr<Drive> drive(drives->GetDrive(i));
        EXPECT_EQ(Text(drive->GetName()), i == 0 ? "F:" : "N:");
    }
}

TEST_F(MapVolumeDeviceTest, TheirFilesAreScannedSearchedAndReadDeletedOnesToo)
{
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Drives> drives(m_root->GetDrives());
    ASSERT_EQ(drives->GetCount(), 2u);

    std::unique_ptr<Drive> fat(drives->GetDrive(0));
    ASSERT_EQ(fat->Scan(1), 0);
    std::unique_ptr<Folder> root(fat->GetRootFolder());
    ASSERT_NE(root, nullptr);
    const int32_t plan = root->FindFile(u"PLAN.TXT");
    ASSERT_GE(plan, 0);
    std::unique_ptr<File> planFile(root->GetFile(static_cast<uint32_t>(plan)));
    EXPECT_FALSE(planFile->IsDeleted());
    EXPECT_EQ(Read(*planFile), kvtest::ReadFileBytes(Fixture("map-plan.txt")));
    // mdel left the deleted file's clusters free and its entry marked.
    std::unique_ptr<File> gone;
    for (uint32_t i = 0; i < root->GetFileCount(true) && !gone; ++i) {
        std::unique_ptr<File> f(root->GetFile(i));
        if (f && f->IsDeleted() && f->GetSize() == 40000)
            gone = std::move(f);
    }
    ASSERT_NE(gone, nullptr) << "the deleted GONE.BIN is not listed";
    EXPECT_EQ(Read(*gone), kvtest::ReadFileBytes(Fixture("map-gone.bin")));

    // Searched like any volume.
    std::unique_ptr<Search> search(fat->CreateSearch());
    ASSERT_NE(search, nullptr);
    search->AddMask(u"*.TXT");
    EXPECT_EQ(search->Run(1), 1u);
    std::vector<std::string> found;
    for (File* hit : events.FoundFiles()) {
        found.push_back(Text(hit->GetName()));
        delete hit;
    }
    EXPECT_EQ(found, std::vector<std::string>{"PLAN.TXT"});

    std::unique_ptr<Drive> ntfs(drives->GetDrive(1));
    ASSERT_EQ(ntfs->Scan(1), 0);
    root.reset(ntfs->GetRootFolder());
    ASSERT_NE(root, nullptr);
    const int32_t note = root->FindFile(u"NOTE.TXT");
    ASSERT_GE(note, 0);
    std::unique_ptr<File> noteFile(root->GetFile(static_cast<uint32_t>(note)));
    EXPECT_EQ(Read(*noteFile), kvtest::ReadFileBytes(Fixture("map-note.txt")));
}
