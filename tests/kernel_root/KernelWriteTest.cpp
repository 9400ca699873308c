// Reads that follow the kernel's own writes on volumes it mounts itself
// (tool-made FAT12, FAT16 and FAT32 images with no partition table, which
// the system lists no volume for), in one run, judged afterwards by
// fsck.fat -n, mdir and mtype: nothing may answer from what the volume was
// before the write.
#include "tests/kernel_root/RootTestSupport.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/devices/CKDevices.h"
#include "kernel/fs/fat/FatFormat.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/CKTextBuffer.h"

#include <cctype>

using namespace roottest;

namespace {

std::string WriteFixture(const std::string& name) { return kvtest::FixtureFile("kernel_root_writes", name); }

std::string Mtools(const std::string& command, const std::string& image, const std::string& path)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool(command + " -i " + Quote(image) + " " + Quote("::" + path), &out), 0) << out;
    return out;
}

bool FsckAccepts(const std::string& image, std::string* out)
{
    return kvtest::RunTool("fsck.fat -n " + Quote(image), out) == 0;
}

// The whole of a kernel path read through the kernel file object; the
// error of the open when it fails.
std::string ReadKernelFile(const CKString& path, uint16_t* error = nullptr)
{
    CKFile f;
    const uint16_t e = f.Open(path, true);
    if (error)
        *error = e;
    std::string bytes;
    if (e != 0)
        return bytes;
    char c = 0;
    while (!f.IsEof() && f.Read(&c, 1) == 0)
        bytes += c;
    return bytes;
}

uint16_t WriteKernelFile(const CKString& path, const std::string& bytes)
{
    CKFile f;
    const CKDateTime t;
    uint16_t error = f.CreateEx(path, 0, 0x20, t, t, t);
    if (error == 0)
        error = f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const uint16_t closed = f.Close();
    return error != 0 ? error : closed;
}

// The File facade of a path below the root ("DIR\\OLD.TXT"), or null.
File* FindFile(Folder& root, const std::vector<std::u16string>& path)
{
    std::unique_ptr<Folder> owned;
    Folder* folder = &root;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const int32_t index = folder->FindFolder(path[i].c_str());
        if (index < 0)
            return nullptr;
        owned.reset(folder->GetFolder(static_cast<uint32_t>(index)));
        folder = owned.get();
    }
    const int32_t index = folder->FindFile(path.back().c_str());
    return index < 0 ? nullptr : folder->GetFile(static_cast<uint32_t>(index));
}

std::string FacadeBytes(File& file)
{
    tVECTOR<uint8_t> data;
    EXPECT_TRUE(file.ReadData(0, 1 << 20, data));
    return Bytes(data);
}

// Sets the FAT entry (12, 16 or 32 bits) of a cluster that lies at byte at
// of a FAT sector's bytes.
void StoreFatEntry(std::string& sector, size_t at, uint32_t bits, uint32_t cluster, uint32_t value)
{
    uint8_t* p = reinterpret_cast<uint8_t*>(&sector[0]) + at;
    if (bits == 12) {
        const uint16_t pair = le::Load16(p);
        le::Store16(p, (cluster & 1) ? static_cast<uint16_t>((pair & 0x000F) | (value << 4))
                                     : static_cast<uint16_t>((pair & 0xF000) | (value & 0x0FFF)));
    } else if (bits == 16) {
        le::Store16(p, static_cast<uint16_t>(value));
    } else {
        le::Store32(p, value);
    }
}

uint32_t LoadFatEntry(const std::string& sector, size_t at, uint32_t bits, uint32_t cluster)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(sector.data()) + at;
    if (bits == 12)
        return (cluster & 1) ? le::Load16(p) >> 4 : le::Load16(p) & 0x0FFFu;
    return bits == 16 ? le::Load16(p) : le::Load32(p) & 0x0FFFFFFFu;
}

class KernelWriteTest : public RootTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The parameter's image (a scratch copy) as disk 0, and when asked a
    // second volume (the FAT12 image) as disk 1; the drive of disk 0.
    void OpenVolumes(bool withSource = false)
    {
        m_image = kvtest::ScratchCopyOf(WriteFixture(GetParam()), std::string("rootw-") + GetParam());
        std::string map = "disk 0 \"" + m_image + "\"\n";
        if (withSource) {
            m_source = kvtest::ScratchCopyOf(WriteFixture("fat12.img"), "rootw-source");
            map += "disk 1 \"" + m_source + "\"\n";
        }
        Load(map);
        ASSERT_NE(Open(), nullptr);
        m_drives.reset(m_root->GetDrives());
        ASSERT_EQ(m_drives->GetCount(), withSource ? 2u : 1u);
        m_drive.reset(m_drives->GetDrive(0));
        ASSERT_EQ(Text(m_drive->GetName()), "1:");
        ASSERT_EQ(m_drive->GetGuidName().GetLength(), 0u) << "the kernel must mount it, not the system";
    }

    // The listing after a fresh scan.
    Folder* Rescanned()
    {
        m_drive->Scan(1);
        return m_drive->GetRootFolder();
    }

    void ExpectSound()
    {
        std::string out;
        EXPECT_TRUE(FsckAccepts(m_image, &out)) << out;
    }

    uint32_t FatBits() const { return std::string(GetParam()).find("12") != std::string::npos   ? 12
                                      : std::string(GetParam()).find("16") != std::string::npos ? 16
                                                                                                 : 32; }

    std::string m_image, m_source;
    std::unique_ptr<Drives> m_drives;
    std::unique_ptr<Drive> m_drive;
};

} // namespace

TEST_P(KernelWriteTest, FoldersCreatedInOneRunAreSeenAtOnce)
{
    OpenVolumes();
    EXPECT_EQ(m_root->FolderExists(u"1:\\DIR"), 1u);
    EXPECT_EQ(m_root->CreateFolder(u"1:\\NEWDIR"), 0);
    EXPECT_EQ(m_root->FolderExists(u"1:\\NEWDIR"), 1u);
    EXPECT_EQ(m_root->FileExists(u"1:\\NEWDIR"), 0u);
    EXPECT_EQ(m_root->CreateFolder(u"1:\\NEWDIR"), 80);
    // Nested, each inside the one made just before.
    EXPECT_EQ(m_root->CreateFolder(u"1:\\NEWDIR\\Inner folder"), 0);
    EXPECT_EQ(m_root->CreateFolder(u"1:\\NEWDIR\\Inner folder\\DEEP"), 0);
    EXPECT_EQ(m_root->FolderExists(u"1:\\newdir\\inner folder\\deep"), 1u);

    std::unique_ptr<Folder> root(Rescanned());
    ASSERT_NE(root, nullptr);
    const int32_t made = root->FindFolder(u"NEWDIR");
    ASSERT_GE(made, 0);
    std::unique_ptr<Folder> newdir(root->GetFolder(static_cast<uint32_t>(made)));
    EXPECT_GE(newdir->FindFolder(u"Inner folder"), 0);

    ExpectSound();
    EXPECT_NE(Mtools("mdir -b", m_image, "/NEWDIR/Inner folder").find("DEEP"), std::string::npos);
}

TEST_P(KernelWriteTest, FilesWrittenReadBackTheNewBytesUntilDeleted)
{
    OpenVolumes();
    const std::string fresh = "written in this run\r\n";
    ASSERT_EQ(WriteKernelFile(u"1:\\DIR\\NEW.TXT", fresh), 0);
    EXPECT_EQ(ReadKernelFile(u"1:\\DIR\\NEW.TXT"), fresh);
    EXPECT_EQ(m_root->FileExists(u"1:\\DIR\\NEW.TXT"), 1u);

    // Replacing a file present at mount: longer than the old one, so it
    // takes other clusters than the ones the listing knows.
    const std::string old = kvtest::ReadFileBytes(WriteFixture("old.txt"));
    EXPECT_EQ(ReadKernelFile(u"1:\\DIR\\OLD.TXT"), old);
    const std::string replaced(3000, 'R');
    ASSERT_EQ(WriteWholeFile(u"1:\\DIR\\OLD.TXT", replaced.data(), static_cast<uint32_t>(replaced.size())), 0);
    EXPECT_EQ(ReadKernelFile(u"1:\\DIR\\OLD.TXT"), replaced);

    std::unique_ptr<Folder> root(Rescanned());
    ASSERT_NE(root, nullptr);
    std::unique_ptr<File> file(FindFile(*root, {u"DIR", u"OLD.TXT"}));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FacadeBytes(*file), replaced);
    file.reset(FindFile(*root, {u"DIR", u"NEW.TXT"}));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FacadeBytes(*file), fresh);

    // 8.3 names mtools stored without long names, in the OEM code page:
    // listed as mtools lists them, found in either case, and no second
    // entry of such a name.
    file.reset(FindFile(*root, {u"DIR", u"caf\u00e9.txt"}));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Text(file->GetName()), "caf\xC3\xA9.txt");
    file.reset(FindFile(*root, {u"DIR", u"\u00c9T\u00c9.TXT"}));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Text(file->GetName()), "\xC3\x89T\xC3\x89.TXT");
    file.reset();
    root.reset();

    EXPECT_EQ(m_root->RemoveFile(u"1:\\DIR\\NEW.TXT"), 0);
    EXPECT_EQ(m_root->FileExists(u"1:\\DIR\\NEW.TXT"), 0u);
    uint16_t error = 0;
    ReadKernelFile(u"1:\\DIR\\NEW.TXT", &error);
    EXPECT_EQ(error, 2);

    EXPECT_EQ(ReadKernelFile(u"1:\\DIR\\CAF\u00c9.TXT"), old);
    EXPECT_EQ(ReadKernelFile(u"1:\\DIR\\\u00e9t\u00e9.txt"), old);
    EXPECT_EQ(m_root->CreateFolder(u"1:\\DIR\\\u00e9t\u00e9.txt"), 80);
    EXPECT_EQ(WriteKernelFile(u"1:\\DIR\\Caf\u00e9.txt", fresh), 80);

    ExpectSound();
    EXPECT_EQ(Mtools("mtype", m_image, "/DIR/OLD.TXT"), replaced);
    const std::string names = Mtools("LC_ALL=C.UTF-8 mdir -b", m_image, "/DIR");
    EXPECT_EQ(names.find("NEW.TXT"), std::string::npos);
    // One entry of the name (mdir -b lowers only the ASCII letters of an
    // 8.3 name with the lower-case bits: "cafÉ.txt").
    size_t entries = 0;
    for (size_t at = names.find("/DIR/"); at != std::string::npos; at = names.find("/DIR/", at + 1)) {
        std::string start = names.substr(at + 5, 3);
        for (char& c : start)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        entries += start == "caf" ? 1 : 0;
    }
    EXPECT_EQ(entries, 1u) << names;
    EXPECT_EQ(Mtools("LC_ALL=C.UTF-8 mtype", m_image, "/DIR/caf\xC3\xA9.txt"), old);
}

TEST_P(KernelWriteTest, TextStoreLoadsWhatItJustSaved)
{
    OpenVolumes();
    for (const char16_t* value : {u"first", u"second, a longer value than the first one"}) {
        CKTextBuffer saved;
        ASSERT_EQ(saved.SetValue(u"PARAMS", u"NAME", value, kTextEscape), 1);
        ASSERT_EQ(saved.Save(u"1:\\DIR\\STORE.INI", 1), 0);
        CKTextBuffer loaded;
        ASSERT_EQ(loaded.Load(u"1:\\DIR\\STORE.INI"), 0);
        EXPECT_EQ(Text(loaded.GetValue(u"PARAMS", u"NAME", kTextEscape)), Text(CKString(value)));
    }
    ExpectSound();
    EXPECT_NE(Mtools("mtype", m_image, "/DIR/STORE.INI").find("NAME=second, a longer"), std::string::npos);
}

TEST_P(KernelWriteTest, TwoRecoveriesOfOneFileKeepBothCopies)
{
    OpenVolumes(true);
    std::unique_ptr<Drive> source(m_drives->GetDrive(1));
    ASSERT_EQ(Text(source->GetName()), "2:");
    std::unique_ptr<Folder> sourceRoot(source->GetRootFolder());
    ASSERT_NE(sourceRoot, nullptr);
    std::unique_ptr<File> file(FindFile(*sourceRoot, {u"SRC.BIN"}));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(m_root->CreateFolder(u"1:\\SAVED"), 0);
    EXPECT_EQ(file->Recover(u"1:\\SAVED\\SRC.BIN"), 0);
    EXPECT_EQ(m_root->FileExists(u"1:\\SAVED\\SRC.BIN"), 1u);
    EXPECT_EQ(file->Recover(u"1:\\SAVED\\SRC.BIN"), 0);
    EXPECT_EQ(m_root->FileExists(u"1:\\SAVED\\SRC(00001).BIN"), 1u);

    ExpectSound();
    const std::string expected = kvtest::ReadFileBytes(WriteFixture("src.bin"));
    EXPECT_EQ(Mtools("mtype", m_image, "/SAVED/SRC.BIN"), expected);
    EXPECT_EQ(Mtools("mtype", m_image, "/SAVED/SRC(00001).BIN"), expected);
}

TEST_P(KernelWriteTest, SectorWritesReachReadsFileHandlesAndAllocation)
{
    OpenVolumes();
    // A data sector of SRC.BIN, through the drive's sector write.
    std::unique_ptr<Folder> root(m_drive->GetRootFolder());
    ASSERT_NE(root, nullptr);
    std::unique_ptr<File> file(FindFile(*root, {u"SRC.BIN"}));
    ASSERT_NE(file, nullptr);
    tVECTOR<uint64_t> firsts, counts;
    ASSERT_TRUE(file->GetExtents(firsts, counts));
    ASSERT_GT(firsts.GetCount(), 0u);
    const int64_t dataSector = static_cast<int64_t>(m_drive->ClusterToSector(*firsts.GetAt(0)));
    std::string expected = ReadKernelFile(u"1:\\SRC.BIN");
    ASSERT_EQ(expected.size(), 5000u);
    tVECTOR<uint8_t> sector;
    Fill(sector, 512, 0x5A);
    ASSERT_EQ(m_drive->WriteSector(dataSector, sector), 0);
    expected.replace(0, 512, std::string(512, '\x5A'));
    tVECTOR<uint8_t> back;
    ASSERT_EQ(m_drive->ReadSector(dataSector, back), 0);
    EXPECT_EQ(Bytes(back), std::string(512, '\x5A'));
    EXPECT_EQ(ReadKernelFile(u"1:\\SRC.BIN"), expected);
    EXPECT_EQ(FacadeBytes(*file), expected);

    // The FAT as the volume has read it so far is in its cache; marking the
    // next free cluster bad behind it, through the drive and through the
    // device, must keep the next allocation off that cluster.
    uint32_t next = 0;
    for (uint32_t c = 3; c < 4000 && next == 0; ++c)
        if (m_drive->IsClusterFree(c) && (FatBits() != 12 || (c * 3 / 2) % 512 != 511))
            next = c;
    ASSERT_NE(next, 0u);
    tVECTOR<uint8_t> boot;
    ASSERT_EQ(m_drive->ReadSector(0, boot), 0);
    const uint32_t reserved = le::Load16(boot.GetAt(0) + 14);
    const uint32_t bytesPerEntry = FatBits() == 32 ? 4 : 2;
    const uint64_t offset = FatBits() == 12 ? next * 3 / 2 : static_cast<uint64_t>(next) * bytesPerEntry;
    const int64_t fatSector = reserved + static_cast<int64_t>(offset / 512);
    ASSERT_EQ(m_drive->ReadSector(fatSector, back), 0);
    const uint32_t bad = FatBits() == 12 ? 0xFF7 : FatBits() == 16 ? 0xFFF7 : 0x0FFFFFF7;
    std::string sectorOnly = Bytes(back);
    StoreFatEntry(sectorOnly, static_cast<size_t>(offset % 512), FatBits(), next, bad);
    tVECTOR<uint8_t> patched;
    patched.SetSize(512);
    for (uint32_t i = 0; i < 512; ++i)
        patched.SetAt(i, static_cast<uint8_t>(sectorOnly[i]));
    std::unique_ptr<Device> device(m_drive->GetDevice());
    ASSERT_NE(device, nullptr);
    ASSERT_EQ((FatBits() == 16 ? device->WriteSector(fatSector, patched) : m_drive->WriteSector(fatSector, patched)),
              0);
    EXPECT_FALSE(m_drive->IsClusterFree(next));
    EXPECT_EQ(m_root->CreateFolder(u"1:\\AFTER"), 0);
    EXPECT_EQ(m_root->FolderExists(u"1:\\AFTER"), 1u);
    file.reset();
    root.reset();

    ExpectSound();
    EXPECT_EQ(LoadFatEntry(Dd(m_image, static_cast<uint64_t>(fatSector), 1), static_cast<size_t>(offset % 512),
                           FatBits(), next),
              bad)
        << "the bad mark was overwritten";
}

TEST_P(KernelWriteTest, FormattingOverAMountedVolumeLeavesNoStaleFat)
{
    OpenVolumes();
    std::unique_ptr<Folder> root(m_drive->GetRootFolder());
    ASSERT_NE(root, nullptr);
    std::unique_ptr<File> file(FindFile(*root, {u"SRC.BIN"}));
    ASSERT_NE(file, nullptr);
    tVECTOR<uint64_t> firsts, counts;
    ASSERT_TRUE(file->GetExtents(firsts, counts));
    const uint64_t used = *firsts.GetAt(0);
    EXPECT_FALSE(m_drive->IsClusterFree(used)); // the FAT block is cached now
    tVECTOR<uint8_t> boot;
    ASSERT_EQ(m_drive->ReadSector(0, boot), 0);
    const uint32_t reserved = le::Load16(boot.GetAt(0) + 14);
    file.reset();
    root.reset();

    // The formatter writes through the device, past the volume's back.
    const uint8_t code = FatBits() == 12 ? 2 : FatBits() == 16 ? 4 : 8;
    ASSERT_EQ(FormatFat(GetKernelDevices()->GetAt(0), 0, m_drive->GetTotalSectors(), 0, code, 1, CKString(u"NEW"),
                        true),
              0);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(m_image), &out), 0) << out;
    // Until it is mounted again the volume keeps its old geometry, but what
    // it answers is what the disk now holds there, never the cached FAT.
    const uint64_t offset = FatBits() == 12 ? used * 3 / 2 : used * (FatBits() / 8);
    const std::string sector = Dd(m_image, reserved + offset / 512, 1) + Dd(m_image, reserved + offset / 512 + 1, 1);
    const uint32_t onDisk = LoadFatEntry(sector, static_cast<size_t>(offset % 512), FatBits(), static_cast<uint32_t>(used));
    EXPECT_EQ(m_drive->IsClusterFree(used), onDisk == 0);
}

INSTANTIATE_TEST_SUITE_P(Fat, KernelWriteTest, ::testing::Values("fat12.img", "fat16.img", "fat32.img"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, 5);
                         });
