// A lettered volume the system lists on no device (CKDriveXXX): its facts
// come from the system (the device map), its files from the system's folder
// listing. On the host the folder of the letter is the fixture's tree; under
// wine the map names Z:, wine's own drive of the Linux root, and the tree is
// reached by its path.
#include "tests/kernel_root/RootTestSupport.h"

#include "kernel/api/CIFile.h"
#include "kernel/api/CIFolder.h"
#include "kernel/volumes/CKDrives.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/fs/oslisted/CKDriveXXX.h"

using namespace roottest;

namespace {

#ifdef _WIN32
constexpr char kLetter = 'Z';
#else
constexpr char kLetter = 'Q';
#endif

std::string Time(const CKDateTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

CKEntry* EntryOf(File* file) { return dynamic_cast<CIFile*>(file)->GetEntry(); }

class OsVolumeTest : public RootTest {
protected:
    void SetUp() override
    {
        RootTest::SetUp();
#ifndef _WIN32
        PosixSetDriveFolder(u'Q', Fixture("tree").c_str());
#endif
        Load(std::string("volume ") + kLetter + " file=qvol.img\n");
    }
    void TearDown() override
    {
#ifndef _WIN32
        PosixSetDriveFolder(u'Q', nullptr);
#endif
        RootTest::TearDown();
    }

    // The kernel's entry of the fixture's tree on the volume.
    static CKEntry* Tree()
    {
#ifdef _WIN32
        return GetKernelDrives()->FindEntry(CKString(kvtest::NativePathU16(Fixture("tree")).c_str()), false);
#else
        return GetKernelDrives()->FindEntry(u"Q:", false);
#endif
    }
};

} // namespace

TEST_F(OsVolumeTest, FactsComeFromTheSystemAndThereIsNoPartition)
{
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(DeviceStatusLines(), std::vector<std::string>{std::string("Analyzing device ") + kLetter + ":"});
    std::unique_ptr<Devices> devices(m_root->GetDevices());
    EXPECT_EQ(devices->GetCount(), 0u);
    std::unique_ptr<Drives> drives(m_root->GetDrives());
    ASSERT_EQ(drives->GetCount(), 1u);
    std::unique_ptr<Drive> drive(drives->GetDrive(0));

    EXPECT_EQ(Text(drive->GetName()), std::string(1, kLetter) + ":");
    EXPECT_EQ(Text(drive->GetLabel()), "QVOL");
    EXPECT_EQ(Text(drive->GetDisplayName()), std::string("QVOL (") + kLetter + ":)");
    EXPECT_EQ(Text(drive->GetSerialNumber()), "0BAD-F00D");
    EXPECT_EQ(drive->GetFileSystem(), 2);
    EXPECT_EQ(drive->GetBytesPerSector(), 512);
    EXPECT_EQ(drive->GetTotalSectors(), 2880u);
    EXPECT_FALSE(drive->GetGuidName().IsEmpty());

    // Nothing of a partition: place values -1, partition facts 0, no
    // related facades -- and never a read through a partition that is not
    // there.
    EXPECT_TRUE(drive->HasNoPartition());
    EXPECT_FALSE(drive->IsPrimary());
    EXPECT_EQ(drive->GetFirstSector(), -1);
    EXPECT_EQ(drive->GetPartitionSectorCount(), -1);
    EXPECT_EQ(drive->GetPartitionType(), 0);
    EXPECT_EQ(drive->LoadScanData(u"x.scan"), 0u);
    EXPECT_EQ(drive->SaveScanData(u"x.scan"), 0u);
    EXPECT_EQ(drive->GetDevice(), nullptr);
    EXPECT_EQ(drive->GetPartition(), nullptr);
    EXPECT_EQ(drive->CreateImage(u"x.img", 0, 0, 0, 0, u"", 0, 0, 1, false), 1);
    tVECTOR<uint8_t> pattern;
    pattern.Add(0x55);
    EXPECT_EQ(drive->FindData(0, 0, pattern), 0u);

    // Sectors come from the system's volume itself.
    tVECTOR<uint8_t> sector;
    ASSERT_EQ(drive->ReadSector(0, sector), 0);
    EXPECT_EQ(Bytes(sector), Dd(Fixture("qvol.img"), 0, 1));

    // The label is the system's: set through it, seen again by a fresh
    // look at the volume.
    EXPECT_TRUE(drive->SetLabel(u"RENAMED"));
    EXPECT_EQ(Text(drive->GetLabel()), "RENAMED");
    EXPECT_EQ(Text(CKDriveXXX(static_cast<uint8_t>(kLetter - 'A')).GetLabel()), "RENAMED");

    // Mount and Scan leave the entry table as it is.
    CKDrive* kernel = CIDrive::KernelObjectOf(drive.get());
    ASSERT_NE(Tree(), nullptr);
    const uint32_t entries = kernel->GetEntryCount();
    EXPECT_TRUE(drive->Mount(1));
    EXPECT_EQ(drive->Scan(2), 0);
    EXPECT_EQ(kernel->GetEntryCount(), entries);
}

TEST_F(OsVolumeTest, FolderListsEveryItemWithShortNamesSizesAndTimes)
{
    ASSERT_NE(Open(), nullptr);
    CKEntry* tree = Tree();
    ASSERT_NE(tree, nullptr);
    CIFolder folder(tree);

    ASSERT_EQ(folder.GetFolderCount(false), 1u);
    std::unique_ptr<Folder> sub(folder.GetFolder(0));
    EXPECT_EQ(Text(sub->GetName()), "Sub Dir");
    EXPECT_EQ(Time(sub->GetModificationTime()), "2020-01-02 03:04:06");
    EXPECT_NE(sub->GetAttributes() & 0x10, 0u);

    // Folders first, then the files by name; ".profile" is a file like any
    // other, not a listing's own entry.
    ASSERT_EQ(folder.GetFileCount(false), 3u);
    const char* names[] = {".profile", "data.bin", "Long File Name.txt"};
    const uint64_t sizes[] = {5, 1000, 3000};
    for (uint32_t i = 0; i < 3; ++i) {
        std::unique_ptr<File> file(folder.GetFile(i));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(Text(file->GetName()), names[i]);
        EXPECT_EQ(file->GetSize(), sizes[i]) << names[i];
        EXPECT_EQ(Time(file->GetModificationTime()), "2021-03-04 05:06:08") << names[i];
        EXPECT_FALSE(file->IsDeleted());
        tVECTOR<uint64_t> firsts, counts;
        EXPECT_FALSE(file->GetExtents(firsts, counts));
    }
    EXPECT_GE(folder.FindFile(u".PROFILE"), 0);

    // The system's 8.3 aliases: none for a name that is one already.
    std::unique_ptr<File> longName(folder.GetFile(2));
    const std::string alias = Text(EntryOf(longName.get())->GetShortName());
#ifdef _WIN32
    EXPECT_TRUE(alias.size() <= 12 && alias.find('~') != std::string::npos &&
                alias.substr(alias.size() - 4) == ".TXT")
        << alias;
#else
    EXPECT_EQ(alias, "LONGFI~1.TXT");
    std::unique_ptr<File> dotName(folder.GetFile(0));
    EXPECT_EQ(Text(EntryOf(dotName.get())->GetShortName()), "PROFIL~1");
    EXPECT_NE(dotName->GetAttributes() & 0x2, 0u) << "the host marks dot names hidden";
    std::unique_ptr<File> shortName(folder.GetFile(1));
    EXPECT_EQ(Text(EntryOf(shortName.get())->GetShortName()), "");
#endif

    // File data comes through the system by path.
    std::unique_ptr<File> data(folder.GetFile(1));
    tVECTOR<uint8_t> bytes;
    ASSERT_TRUE(data->ReadData(0, 4096, bytes));
    EXPECT_EQ(Bytes(bytes), kvtest::ReadFileBytes(Fixture("tree/data.bin")));
    ASSERT_TRUE(data->ReadData(990, 4096, bytes));
    EXPECT_EQ(bytes.GetCount(), 10u);

    ASSERT_EQ(sub->GetFileCount(false), 1u);
    std::unique_ptr<File> inner(sub->GetFile(0));
    EXPECT_EQ(Text(inner->GetName()), "inner.txt");
    EXPECT_EQ(inner->GetSize(), 6u);
}

TEST_F(OsVolumeTest, SavedStateListsTheSameEntriesAgain)
{
    ASSERT_NE(Open(), nullptr);
    ASSERT_NE(Tree(), nullptr);
    Tree()->GetTotalItemCount();
    CKDrive* drive = GetKernelDrives()->GetAt(0);
    const uint32_t entries = drive->GetEntryCount();
    ASSERT_GT(entries, 4u);

    const CKString path = ProgramPath(kvtest::ScratchDir("root-state") + "/xxx.state");
    {
        CKFile file;
        ASSERT_EQ(file.Create(path), 0);
        ASSERT_TRUE(drive->SaveState(file));
    }
    CKDriveXXX fresh(static_cast<uint8_t>(kLetter - 'A'));
    EXPECT_EQ(fresh.GetEntryCount(), 1u);
    {
        CKFile file;
        ASSERT_EQ(file.Open(path, true), 0);
        ASSERT_TRUE(fresh.LoadState(file));
    }
    ASSERT_EQ(fresh.GetEntryCount(), entries);
    for (uint32_t i = 0; i < entries; ++i)
        EXPECT_EQ(Text(fresh.GetEntry(i)->GetPath()), Text(drive->GetEntry(i)->GetPath())) << i;

    // A damaged state leaves the root alone.
    {
        CKFile file;
        ASSERT_EQ(file.Open(path, false), 0);
        ASSERT_EQ(file.SetSize(200), 0);
    }
    {
        CKFile file;
        ASSERT_EQ(file.Open(path, true), 0);
        EXPECT_FALSE(fresh.LoadState(file));
    }
    EXPECT_EQ(fresh.GetEntryCount(), 1u);
}
