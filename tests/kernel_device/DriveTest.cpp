// The volume base class over mapped images: boot-sector overrides, names,
// the entry table, and the saved state with the checks that refuse crafted
// state files.
#include "tests/kernel_device/DeviceFixtures.h"

#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/base/FileSystemCodes.h"


using namespace devtest;

namespace {

// Checks what the volume base class does with sectors, names, entries and saved state, on volumes
// mounted from FAT32 and NTFS disk images. A test first calls Load to describe the mapped disk,
// then opens a CKDevice on it; a CKPartition, made by the test or by the device, then mounts the
// volume through the recording factory. The volume belongs to its partition, so a drive pointer is
// good only while that partition lives. For saved state, SaveBytes yields a good record, Patched
// damages it at known offsets and LoadBytes hands the result to LoadState through a scratch file.
class Drive : public MapTest {
protected:
    // The FAT32 fixture's partition and the volume made from its copy.
    RecordingDrive* MountFat32(CKDevice& device, std::unique_ptr<CKPartition>& part)
    {
        // The partition starts at image sector 2048 and holds 96256 sectors. The volume counts
        // from that start, so its sector 5 is image sector 2053.
        part.reset(new CKPartition(&device, 0, 0, 2048, 96256, FsCode::Fat32, 0x0C, nullptr));
        return static_cast<RecordingDrive*>(part->GetVolume());
    }

    RecordingFactory m_factory;
    kvtest::FakeEvents m_events;
    // Declared after m_events because members are built in declaration order and destroyed in
    // reverse: the scope gets the address of a finished object and ends before that object does.
    kvtest::ScopedKernelEvents m_scope{&m_events};
};

std::string Sector(char fill) { return std::string(512, fill); }

std::string ReadVia(CKDrive& drive, uint64_t sector, uint8_t count)
{
    std::string out(count * 512u, '\0');
    EXPECT_EQ(drive.ReadSectors(sector, count, &out[0]), 0) << sector;
    return out;
}

std::string InfoBytes(const CKDrive& drive)
{
    const sBootSectorInfo& info = drive.GetBootSectorInfo();
    return std::string(reinterpret_cast<const char*>(&info), sizeof(info));
}

void WriteFile(const std::string& linuxPath, const std::string& bytes)
{
    FILE* f = std::fopen(kvtest::NativePath(linuxPath).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Saves the drive's state into a scratch file and returns its bytes.
std::string SaveBytes(CKDrive& drive, const std::string& name)
{
    const std::string path = kvtest::ScratchDir("state-" + name) + "/state.bin";
    CKFile file;
    EXPECT_EQ(file.Create(ProgramPath(path)), 0);
    EXPECT_TRUE(drive.SaveState(file));
    file.Close();
    return kvtest::ReadFileBytes(path);
}

bool LoadBytes(CKDrive& drive, const std::string& bytes, const std::string& name)
{
    const std::string path = kvtest::ScratchDir("load-" + name) + "/state.bin";
    WriteFile(path, bytes);
    CKFile file;
    EXPECT_EQ(file.Open(ProgramPath(path), true), 0);
    return drive.LoadState(file);
}

// Returns a damaged copy; the caller's record stays as it was because the string is taken by
// value. Callers name T explicitly: a bare 0 would be deduced as int and overwrite 4 bytes where
// the field may have 1 or 8. The replaced bytes must lie inside the record.
template <typename T>
std::string Patched(std::string bytes, size_t at, T value)
{
    std::memcpy(&bytes[at], &value, sizeof(value));
    return bytes;
}

// Offsets in the saved record: the code byte, then the 136-byte values.
constexpr size_t kValues = 1;
// 1 + 136 = 137: the mount mode follows the values, and the scan mode after it is the last byte of
// the 139-byte record.
constexpr size_t kMountMode = 137;
constexpr size_t kScanMode = 138;

} // namespace

// An override replaces the boot sector (true) or its copy (false) in what reads return, without
// touching the disk, until a write covers that sector.
TEST_F(Drive, Fat32CopyOverrideStandsForSector6)
{
    const std::string image = ScratchCopy("fat32.img");
    Load("disk 0 " + kvtest::NativePath(image) + "\n");
    CKDevice device(Record(kDisk0));
    std::unique_ptr<CKPartition> part;
    RecordingDrive* drive = MountFat32(device, part);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->GetBootCopySector(), 6);

    // The sector passed in is a temporary that is gone after this statement, so the reads below
    // can only succeed if the drive has kept its own copy.
    drive->SetBootSectorOverride(false, reinterpret_cast<const uint8_t*>(Sector('C').data()));
    const std::string disk = Dd(image, 2048 + 5, 3);
    // The string disk holds sectors 5, 6 and 7 as they are in the image, 512 bytes each; only the
    // middle one is replaced in the read.
    EXPECT_EQ(ReadVia(*drive, 5, 3), disk.substr(0, 512) + Sector('C') + disk.substr(1024, 512));
    EXPECT_EQ(ReadVia(*drive, 7, 1), disk.substr(1024, 512));
    EXPECT_EQ(drive->ReadSectorsDirect(6, 1, &std::string(512, '\0')[0]), 0);

    drive->SetBootSectorOverride(true, reinterpret_cast<const uint8_t*>(Sector('P').data()));
    EXPECT_EQ(ReadVia(*drive, 0, 2), Sector('P') + Dd(image, 2048 + 1, 1));

    // Writing a range that holds the copy's sector drops that override.
    const std::string written = Sector('W') + Sector('W');
    EXPECT_EQ(drive->WriteSectors(7, 1, written.data()), 0);
    EXPECT_TRUE(drive->HasBootSectorOverride(false));
    EXPECT_EQ(drive->WriteSectors(5, 2, written.data()), 0);
    EXPECT_FALSE(drive->HasBootSectorOverride(false));
    EXPECT_EQ(ReadVia(*drive, 6, 1), Sector('W'));
    EXPECT_EQ(Dd(image, 2048 + 6, 1), Sector('W'));
    EXPECT_TRUE(drive->HasBootSectorOverride(true));
    EXPECT_EQ(drive->WriteSectors(0, 1, written.data()), 0);
    EXPECT_FALSE(drive->HasBootSectorOverride(true));
}

// The volume is smaller than its partition here: the copy is volume sector 16383, image sector
// 2048 + 16383 = 18431, and not the partition's last sector 20479.
TEST_F(Drive, NtfsCopyOverrideIsWhereTheCopyIsRead)
{
    const std::string image = ScratchCopy("ntfs-wide.img");
    Load("disk 0 " + kvtest::NativePath(image) + "\n");
    CKDevice device(Record(kDisk0));
    CKPartition part(&device, 0, 0, 2048, 20480, FsCode::Ntfs, 0x07, nullptr);
    CKDrive* drive = part.GetVolume();
    ASSERT_NE(drive, nullptr);
    // One rule for the override, the copy the partition compared and the
    // sector mkntfs wrote: the volume's last sector.
    EXPECT_EQ(drive->GetBootCopySector(), 16383);
    EXPECT_EQ(Dd(image, 2048 + 16383, 1), Dd(image, 2048, 1));

    drive->SetBootSectorOverride(false, reinterpret_cast<const uint8_t*>(Sector('N').data()));
    const std::string disk = Dd(image, 2048 + 16382, 3);
    EXPECT_EQ(ReadVia(*drive, 16382, 3), disk.substr(0, 512) + Sector('N') + disk.substr(1024));
    EXPECT_EQ(ReadVia(*drive, 16384, 1), disk.substr(1024)) << "the sector behind the volume is not the copy";
    EXPECT_EQ(drive->WriteSectors(16384, 1, Sector('x').data()), 0);
    EXPECT_TRUE(drive->HasBootSectorOverride(false));
    EXPECT_EQ(drive->WriteSectors(16383, 1, disk.data() + 512), 0);
    EXPECT_FALSE(drive->HasBootSectorOverride(false));
}

// Letters are indexes counted from A = 0, so K is 10; 255 means no letter.
TEST_F(Drive, NamesAndLetters)
{
    Load("disk 0 fat32.img\nvolume K on=disk0 partition=1\n");
    CKDevice device(Record(kDisk0));
    std::unique_ptr<CKPartition> part;
    RecordingDrive* drive = MountFat32(device, part);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(Narrow(drive->GetName()), "K:");
    EXPECT_EQ(Narrow(drive->GetDisplayName()), "FAT32VOL (K:)");
    EXPECT_EQ(Narrow(drive->GetSerialNumber()), "0A0B-0C0D");
    EXPECT_EQ(drive->GetDriveType(), kKindLocalDisk) << "a hard disk's volume is a local disk";
    EXPECT_EQ(part->GetLetter(), 10) << "the partition reports its volume's letter";
    EXPECT_EQ(Narrow(part->GetDisplayName()), "Primary FAT32");
    // GetLetter above already answered 10 from the volume, yet the partition's display name shows
    // a letter only after SetLetter.
    part->SetLetter(10);
    EXPECT_EQ(Narrow(part->GetDisplayName()), "Primary FAT32 (K:)");
    EXPECT_EQ(drive->GetFirstSector(), 2048);
    EXPECT_EQ(drive->GetPartitionSectorCount(), 96256);
    EXPECT_TRUE(drive->IsPrimary());
    EXPECT_TRUE(drive->IsReady());

    Load("disk 0 fat32.img\n");
    std::unique_ptr<CKPartition> unlettered;
    RecordingDrive* numbered = MountFat32(device, unlettered);
    ASSERT_NE(numbered, nullptr);
    EXPECT_EQ(numbered->GetLetterIndex(), 255);
    const std::string name = Narrow(numbered->GetName());
    // The name must be digits followed by one final colon: for "12:" the first non-digit is at
    // index 2, which is size - 1. The size check is needed as well, since a bare ":" would also
    // meet that condition.
    EXPECT_TRUE(name.size() >= 2 && name.back() == ':' &&
                name.find_first_not_of("0123456789") == name.size() - 1)
        << name;
    EXPECT_EQ(Narrow(numbered->GetDisplayName()), "FAT32VOL (" + Narrow(numbered->GetName()) + ")");
}

// The drive comes from the device's own list and not from MountFat32, because ChangeLetter makes
// the device read its table again and that list decides whether the drive survives.
TEST_F(Drive, ChangeLetterMovesRemovesAndGivesLetters)
{
    const std::string image = ScratchCopy("fat32.img");
    Load("disk 0 " + kvtest::NativePath(image) + "\nvolume K on=disk0 partition=1\n");
    CKDevice device(Record(kDisk0));
    CKDrive* drive = device.GetDrive(0);
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(Narrow(drive->GetName()), "K:");
    const auto lettered = [](uint8_t letter) { return Platform().FindDriveInformation(letter) != nullptr; };

    EXPECT_TRUE(drive->ChangeLetter(10)) << "the letter it has";
    EXPECT_TRUE(drive->ChangeLetter(12));
    EXPECT_EQ(Narrow(drive->GetName()), "M:");
    EXPECT_TRUE(lettered(12));
    EXPECT_FALSE(lettered(10));
    EXPECT_EQ(device.GetDrive(0), drive) << "the re-read keeps the unchanged record and its volume";
    EXPECT_TRUE(drive->ChangeLetter(255)) << "removal only";
    EXPECT_EQ(drive->GetLetterIndex(), 255);
    EXPECT_FALSE(lettered(12));
    EXPECT_TRUE(drive->ChangeLetter(10));
    EXPECT_EQ(Narrow(drive->GetName()), "K:");

    // The table changed on disk meanwhile: the re-read after the removal
    // replaces the record and deletes this drive; the letter still goes to
    // the volume, and the deleted drive is not touched.
    const std::string table = "echo 'start=2048, size=90000, type=c' | sfdisk -q --no-reread " + Quote(image);
    ASSERT_EQ(kvtest::RunTool(table), 0) << table;
    // The drive pointer is dangling once this returns, so the checks after it go through the
    // platform and the device instead.
    EXPECT_TRUE(drive->ChangeLetter(12));
    EXPECT_TRUE(lettered(12));
    ASSERT_NE(device.GetPartition(0, PartFilter::Used), nullptr);
    EXPECT_EQ(device.GetPartition(0, PartFilter::Used)->GetSize(), 90000);

    RecordingDrive alone(sVolumeSource{nullptr, FsCode::Fat32, nullptr, 0, 0});
    EXPECT_FALSE(alone.ChangeLetter(3)) << "a volume without partition";
}

TEST_F(Drive, EntryTableBelongsToTheDrive)
{
    struct Counted : CKEntry {
        explicit Counted(int* deleted) : CKEntry(nullptr, nullptr), deleted(deleted) {}
        ~Counted() override { ++*deleted; }
        uint64_t GetId() override { return 0; }
        bool GetExtents(int32_t, tVECTOR<uint64_t>&, tVECTOR<uint64_t>&) override { return false; }
        CKHandle* OpenHandle(int32_t) override { return nullptr; }
        int* deleted;
    };
    Load("disk 0 fat32.img\n");
    CKDevice device(Record(kDisk0));
    std::unique_ptr<CKPartition> part;
    RecordingDrive* drive = MountFat32(device, part);
    ASSERT_NE(drive, nullptr);

    uint8_t mode = 9;
    EXPECT_EQ(drive->GetEntry(0), nullptr);
    EXPECT_EQ(drive->scans, 1) << "an empty table is scanned first";
    // An empty table counts as not scanned even after a scan, though the mode is still reported;
    // once entries exist the same call answers true.
    EXPECT_FALSE(drive->IsScanned(mode));
    EXPECT_EQ(mode, 2);

    int deleted = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(drive->AddEntry(new Counted(&deleted)), i);
    // Entries behind the deleted one move down: index 1 is then the former entry 2, and index 2 is
    // past the end.
    drive->DeleteEntryAt(1);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(drive->GetEntryCount(), 2u);
    EXPECT_TRUE(drive->IsScanned(mode));
    EXPECT_NE(drive->GetEntry(1), nullptr);
    EXPECT_EQ(drive->GetEntry(2), nullptr);
    EXPECT_EQ(drive->scans, 1);
    // Reset by hand while the counter is still alive: deleted is declared after part, so at the
    // end of the scope it would go first, and the entries' destructors write to it.
    part.reset();
    EXPECT_EQ(deleted, 3) << "the partition deletes its volume, the volume its entries";
}

TEST_F(Drive, SavedStateReloadsEqual)
{
    Load("disk 0 fat32.img\n");
    CKDevice device(Record(kDisk0));
    std::unique_ptr<CKPartition> a;
    std::unique_ptr<CKPartition> b;
    RecordingDrive* saved = MountFat32(device, a);
    RecordingDrive* loaded = MountFat32(device, b);
    ASSERT_TRUE(saved && loaded);
    saved->SetModes(2, 2);
    const std::string bytes = SaveBytes(*saved, "roundtrip");
    ASSERT_EQ(bytes.size(), 139u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), FsCode::Fat32);

    loaded->SetModes(1, 0);
    loaded->BeginWrite();
    ASSERT_TRUE(LoadBytes(*loaded, bytes, "roundtrip"));
    EXPECT_EQ(InfoBytes(*loaded), InfoBytes(*saved));
    EXPECT_EQ(loaded->GetMountMode(), 2);
    uint8_t mode = 0;
    loaded->IsScanned(mode);
    EXPECT_EQ(mode, 2);
    EXPECT_FALSE(loaded->IsModified()) << "a loaded state starts unmodified";
    EXPECT_EQ(SaveBytes(*loaded, "again"), bytes);
}

TEST_F(Drive, CraftedStatesAreRefusedAndChangeNothing)
{
    Load("disk 0 fat32.img\n");
    CKDevice device(Record(kDisk0));
    std::unique_ptr<CKPartition> part;
    RecordingDrive* drive = MountFat32(device, part);
    ASSERT_NE(drive, nullptr);
    const std::string good = SaveBytes(*drive, "good");
    ASSERT_EQ(good.size(), 139u);
    drive->SetModes(1, 1);
    const std::string before = InfoBytes(*drive);

    std::string unterminated = good;
    // Writes 33 UTF-16 units of 'A' at record offsets 9 to 74 (1 + 8 + 2 * i, with i up to 32), so
    // that no zero is left to end the label. Patched returns a new string, which swap puts in
    // place for the next round.
    for (size_t i = 0; i < 33; ++i)
        Patched<uint16_t>(unterminated, kValues + 8 + 2 * i, 0x41).swap(unterminated);
    // Apart from the all-ones record, each case spoils the good one in one respect. Where another
    // file system or an unknown code is tried, the code byte and the first byte of the values are
    // set alike, so that the refusal cannot come from the two disagreeing. 96257 sectors is one
    // more than the partition's 96256, and 3 sectors per cluster is not a power of two.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", std::string()},
        {"truncated values", good.substr(0, 100)},
        {"no scan mode", good.substr(0, 138)},
        {"sectors per cluster 0", Patched<uint8_t>(good, kValues + 110, 0)},
        {"sectors per cluster 3", Patched<uint8_t>(good, kValues + 110, 3)},
        {"another file system", Patched<uint8_t>(Patched<uint8_t>(good, 0, FsCode::Ntfs), kValues, FsCode::Ntfs)},
        {"code and values disagree", Patched<uint8_t>(good, kValues, FsCode::Fat16)},
        {"unknown code", Patched<uint8_t>(Patched<uint8_t>(good, 0, 3), kValues, 3)},
        {"bytes per sector 0", Patched<uint16_t>(good, kValues + 96, 0)},
        {"bytes per sector 4096", Patched<uint16_t>(good, kValues + 96, 4096)},
        {"no reserved sectors", Patched<uint16_t>(good, kValues + 98, 0)},
        {"no FAT", Patched<uint8_t>(good, kValues + 100, 0)},
        {"FAT of 0 sectors", Patched<uint32_t>(good, kValues + 104, 0)},
        {"no sectors", Patched<int64_t>(good, kValues + 88, 0)},
        {"negative sectors", Patched<int64_t>(good, kValues + 88, -5)},
        {"more sectors than the partition", Patched<int64_t>(good, kValues + 88, 96257)},
        {"mount mode 0", Patched<uint8_t>(good, kMountMode, 0)},
        {"mount mode 3", Patched<uint8_t>(good, kMountMode, 3)},
        {"scan mode 9", Patched<uint8_t>(good, kScanMode, 9)},
        {"label without end", unterminated},
        {"all ones", std::string(139, '\xFF')},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(LoadBytes(*drive, c.bytes, "crafted")) << c.what;
        EXPECT_EQ(InfoBytes(*drive), before) << c.what;
        EXPECT_EQ(drive->GetMountMode(), 1) << c.what;
        EXPECT_EQ(drive->GetFileSystem(), FsCode::Fat32) << c.what;
    }
    EXPECT_TRUE(LoadBytes(*drive, good, "good")) << "the untouched state still loads";
}

TEST_F(Drive, CraftedNtfsStatesAreRefused)
{
    Load("disk 0 ntfs-wide.img\n");
    CKDevice device(Record(kDisk0));
    CKPartition part(&device, 0, 0, 2048, 20480, FsCode::Ntfs, 0x07, nullptr);
    CKDrive* drive = part.GetVolume();
    ASSERT_NE(drive, nullptr);
    const std::string good = SaveBytes(*drive, "ntfs");
    // The sizes at 128 and 132 are the last 8 of the 136 bytes of values; the FAT32 patches leave
    // them alone.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"record size 0", Patched<uint32_t>(good, kValues + 128, 0)},
        {"index size 0", Patched<uint32_t>(good, kValues + 132, 0)},
        {"negative MFT", Patched<int64_t>(good, kValues + 112, -1)},
        {"sectors per cluster 0", Patched<uint8_t>(good, kValues + 110, 0)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(LoadBytes(*drive, c.bytes, "ntfs-crafted")) << c.what;
    EXPECT_TRUE(LoadBytes(*drive, good, "ntfs-good"));
}

// A row reads: own index, number of children, how many of them are folders, parent (-1 for none),
// first child (negative for none), folder flag. Children lie in one run with the folders first:
// entry 0 has the run 1 to 2, of which entry 1 is the folder and entry 2 the file.
TEST(SavedEntryLinks, OnlySoundTreesAreLinked)
{
    using L = sSavedEntryLinks;
    // Root 0 with children 1 (folder) and 2; folder 1 with child 3; 4 not
    // expanded under... nothing: a found entry without parent.
    const std::vector<L> sound = {
        {0, 2, 1, -1, 1, true}, {1, 1, 0, 0, 3, true}, {2, 0, 0, 0, -1, false},
        {3, 0, 0, 1, -2, false}, {4, 0, 0, -1, -1, false},
    };
    EXPECT_TRUE(CKDrive::CheckSavedEntryLinks(sound.data(), static_cast<uint32_t>(sound.size())));
    EXPECT_TRUE(CKDrive::CheckSavedEntryLinks(nullptr, 0));

    auto with = [&](size_t i, L l) {
        std::vector<L> v = sound;
        v[i] = l;
        return v;
    };
    // With 5 entries, a run of 2 from entry 4 would need entry 5 and so passes the end. In the
    // cycles each entry lists the next as its child and is named as parent in return, so the
    // single links agree; it takes following the parents upwards to see that no root is reached.
    const struct {
        const char* what;
        std::vector<L> links;
    } cases[] = {
        {"own index moved", with(2, {7, 0, 0, 0, -1, false})},
        {"parent past the end", with(2, {2, 0, 0, 5, -1, false})},
        {"parent below -1", with(2, {2, 0, 0, -3, -1, false})},
        {"own parent", with(4, {4, 0, 0, 4, -1, false})},
        {"children run past the end", with(1, {1, 2, 0, 0, 4, true})},
        {"first child past the end", with(1, {1, 1, 0, 0, 9, true})},
        {"first child below -2", with(1, {1, 1, 0, 0, -7, true})},
        {"more folders than children", with(0, {0, 2, 3, -1, 1, true})},
        {"run of no children", with(1, {1, 0, 0, 0, 3, true})},
        {"children of an unexpanded entry", with(2, {2, 1, 0, 0, -1, false})},
        {"child naming another parent", with(3, {3, 0, 0, 2, -2, false})},
        {"a cycle of parents", {{0, 1, 1, 1, 1, true}, {1, 1, 1, 0, 0, true}}},
        {"a longer cycle", {{0, 1, 1, 2, 1, true}, {1, 1, 1, 0, 2, true}, {2, 1, 1, 1, 0, true}}},
        {"file among the folders of a run", with(2, {2, 0, 0, 0, -1, true})},
        {"folder after the files of a run", with(0, {0, 2, 0, -1, 1, true})},
        {"children of a file", {{0, 1, 0, -1, 1, false}, {1, 0, 0, 0, -1, false}}},
        {"entry outside its parent's run", with(4, {4, 0, 0, 1, -1, false})},
        {"entry of an unlisted folder", with(4, {4, 0, 0, 2, -1, false})},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(CKDrive::CheckSavedEntryLinks(c.links.data(), static_cast<uint32_t>(c.links.size())))
            << c.what;
}
