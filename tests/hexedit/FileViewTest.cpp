// File views: runs against istat, edits against mtype and fsck.fat, what
// lies past the runs, holes, resident, compressed and deleted files.
#include "tests/hexedit/HexTestEnv.h"
#include "ui/hexedit/HexEditing.h"

#include <sstream>

using namespace hextest;

namespace {

// Opens a mapped disk image through the kernel, builds a view context over one file and checks
// what the view shows and stores against outside references: istat listings, xxd, reference
// copies, mtype, fsck.fat and cmp. Tests that flush edits work on a ScratchDisk, where the kernel
// maps the copy and the untouched original stays as the reference. Edits sit in the context until
// WriteModifiedBlocks, so the tools run after it. The context goes first, then Release, then the
// kernel. The constant is the partition's byte offset in an image, 2048 * 512 = 1048576.
constexpr uint64_t kPartitionStart = 2048 * 512ull;

// The sectors istat lists for a file.
std::vector<uint64_t> IstatSectors(const std::string& name)
{
    std::istringstream in(kvtest::ReadFileBytes(Fixture(name)));
    std::string line;
    bool inSectors = false;
    std::vector<uint64_t> sectors;
    while (std::getline(in, line)) {
        // The match counts at position 0 alone, so a line that merely contains the word does not
        // start the list.
        if (line.rfind("Sectors:", 0) == 0) {
            inSectors = true;
            continue;
        }
        if (!inSectors)
            continue;
        std::istringstream words(line);
        uint64_t s;
        // Extraction stops at the first word that is not a number, so a text line after the list
        // adds nothing.
        while (words >> s)
            sectors.push_back(s);
    }
    return sectors;
}

// Runs a command that must exit with 0 and gives back its output. It uses EXPECT because a fatal
// assertion needs a function returning void, so after a failure the caller goes on with whatever
// was printed.
std::string Shell(const std::string& command)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool(command, &out), 0) << command << "\n" << out;
    return out;
}

} // namespace

TEST(FileViews, FragmentedFileRunsAndEditsAgainstTheTools)
{
    ScratchDisk disk("fat.img", "hexedit-frag");
    const std::string &original = disk.original, &image = disk.image;
    MappedKernel& k = disk.kernel;
    ASSERT_TRUE(k.opened);
    Drive* drive = k.GetDrive(0);
    ASSERT_NE(drive, nullptr);
    File* file = k.GetFile(drive, "FRAG.BIN");
    ASSERT_NE(file, nullptr);
    auto c = CreateFileViewContext(file);
    ASSERT_NE(c, nullptr);
    // The run lists are read through the concrete file context, hence the cast.
    auto* fc = dynamic_cast<CViewContextFile*>(c.get());
    ASSERT_NE(fc, nullptr);
    EXPECT_TRUE(c->IsWritable());
    EXPECT_EQ(c->GetUnitLabel(), u"Cluster");
    EXPECT_EQ(c->GetSize(), 36864u);
    EXPECT_EQ(c->GetBlockSize(), 512u);
    EXPECT_EQ(fc->GetRunStarts().size(), 2u);

    // The runs cover exactly the sectors istat lists, in order.
    std::vector<uint64_t> sectors;
    // This adds one entry per cluster, while istat lists sectors. The two lists can be equal
    // because a cluster here is one sector: 36864 bytes make 72 entries.
    for (size_t r = 0; r < fc->GetRunStarts().size(); ++r)
        for (uint64_t i = 0; i < fc->GetRunLengths()[r]; ++i)
            sectors.push_back(drive->ClusterToSector(fc->GetRunStarts()[r] + i));
    EXPECT_EQ(sectors, IstatSectors("frag.istat"));

    // Lines at the start, where the first run ends and at the end equal the image.
    const std::string fileBytes = kvtest::ReadFileBytes(Fixture("frag.bin"));
    for (int64_t line : {int64_t(0), int64_t(639), int64_t(640), c->GetLineCount() - 1}) {
        HexLinePtr l = c->GetLine(line);
        ASSERT_TRUE(l) << line;
        const uint64_t offset = static_cast<uint64_t>(line) * 16;
        const uint64_t sector = sectors[offset / 512];
        EXPECT_EQ(HexOf(l->GetData(), 16), XxdHex(original, kPartitionStart + sector * 512 + offset % 512, 16))
            << line;
        EXPECT_EQ(HexOf(l->GetData(), 16), HexOf(reinterpret_cast<const uint8_t*>(fileBytes.data()) + offset, 16));
    }

    CHexEditing e;
    e.Attach(c.get());
    std::string expected = fileBytes;
    const std::vector<uint8_t> across = Pattern(8, 21);
    // Bytes 10236 to 10239 fall in the first run and 10240 to 10243 in the second, so one paste
    // has to land in two separate places on the disk.
    ASSERT_EQ(e.Paste(10240 - 4, across.data(), 8).stored, 8u) << "across the two runs";
    std::memcpy(&expected[10240 - 4], across.data(), 8);
    ASSERT_EQ(e.StoreByte(36863, 0x7E).stored, 1u);
    expected[36863] = 0x7E;
    // Past its end: refused.
    const HexStoreResult past = e.Paste(36860, across.data(), 8);
    EXPECT_EQ(past.stored, 4u);
    EXPECT_TRUE(past.cutAtEnd);
    // The four bytes that fit are 36860 to 36863, so the 0x7E stored just before is overwritten
    // and the expected text must follow.
    std::memcpy(&expected[36860], across.data(), 4);
    EXPECT_EQ(e.StoreByte(36864, 1).stored, 0u);
    EXPECT_FALSE(c->GetLine(c->GetLineCount()));
    // The tools below read the image file itself, so the edits have to be written out before them.
    EXPECT_EQ(c->WriteModifiedBlocks().failed, 0u);

    // mtools takes the byte offset of the volume after "@@", so it can read the partition inside
    // the whole disk image.
    const std::string part = "\"" + image + "\"@@" + std::to_string(kPartitionStart);
    EXPECT_EQ(Shell("mtype -i " + part + " ::FRAG.BIN"), expected);
    const std::string volume = kvtest::ScratchDir("hexedit-frag-fsck") + "/vol.img";
    // fsck.fat gets the volume as a file of its own. Skipping 2048 sectors of 512 bytes lands on
    // the same start as kPartitionStart.
    Shell("dd if=\"" + image + "\" of=\"" + volume + "\" bs=512 skip=2048 count=61440 status=none");
    std::string fsck;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n \"" + volume + "\"", &fsck), 0) << fsck;
    c.reset();
    // MappedKernel's destructor resets the root in its body, while its lists of files, folders and
    // drives are destroyed after that. Release empties them while the kernel still lives.
    k.Release();
}

TEST(FileViews, SmallAndEmptyFilesEndWhereTheyEnd)
{
    MappedKernel k(kvtest::ReadFileBytes(Fixture("fat.map")));
    ASSERT_TRUE(k.opened);
    Drive* drive = k.GetDrive(0);
    auto small = CreateFileViewContext(k.GetFile(drive, "SMALL.BIN"));
    ASSERT_NE(small, nullptr);
    // The size is 100 bytes: six full lines hold 96, and the seventh holds the remaining 4.
    EXPECT_EQ(small->GetLineCount(), 7);
    EXPECT_EQ(small->GetShownLineCount(), 7);
    EXPECT_EQ(small->GetLastLineBytes(), 4);
    EXPECT_EQ(small->GetLineByteCount(6), 4u);
    EXPECT_EQ(small->GetBlockCount(), 1);
    const uint8_t b = 1;
    // Offset 100 lies in the file's one block but just past its last byte, 99. The limit is the
    // file size, not the block's end.
    EXPECT_EQ(small->WriteRange(100, &b, 1).stored, 0u) << "the cluster's slack is not the file's";
    EXPECT_EQ(small->WriteRange(99, &b, 1).stored, 1u);
    small.reset();
    auto empty = CreateFileViewContext(k.GetFile(drive, "EMPTY.BIN"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetLineCount(), 0);
    EXPECT_EQ(empty->GetShownLineCount(), 0);
    // With no lines the last line still counts as 16 bytes wide, so this value says nothing unless
    // the line count is checked first.
    EXPECT_EQ(empty->GetLastLineBytes(), 16);
    EXPECT_FALSE(empty->GetLine(0));
    EXPECT_EQ(empty->WriteRange(0, &b, 1).stored, 0u);
    empty.reset();
    k.Release();
}

TEST(FileViews, AChainCutShortShowsTheRestUnreadable)
{
    ScratchDisk disk("cut.img", "hexedit-cut");
    const std::string &original = disk.original, &image = disk.image;
    MappedKernel& k = disk.kernel;
    ASSERT_TRUE(k.opened);
    Drive* drive = k.GetDrive(0);
    File* file = k.GetFile(drive, "CUT.BIN");
    ASSERT_NE(file, nullptr);
    auto c = CreateFileViewContext(file);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetSize(), 2560u);
    HexLineState state;
    EXPECT_TRUE(c->GetLine(0, &state));
    EXPECT_FALSE(c->GetLine(32, &state)) << "no run covers the second cluster";
    EXPECT_EQ(state, HexLineState::Unreadable);
    const std::vector<uint8_t> bytes(2560, 0xCC);
    // The range spans all 2560 bytes, five clusters. The first 512 are stored and the other 2048
    // passed over, which the skipped flag reports.
    const HexStoreResult r = c->WriteRange(0, bytes.data(), bytes.size());
    EXPECT_EQ(r.stored, 512u) << "only the cluster the chain still holds";
    EXPECT_TRUE(r.skipped);
    EXPECT_EQ(c->WriteModifiedBlocks().written, 1u);
    // Nothing else was written: the volume's boot sector (cluster 0 was never
    // taken for the missing ones) and everything but the file's first cluster.
    const std::vector<uint64_t> sectors = IstatSectors("cut.istat");
    ASSERT_EQ(sectors.size(), 1u);
    const uint64_t at = kPartitionStart + sectors[0] * 512;
    EXPECT_EQ(XxdHex(image, kPartitionStart, 512), XxdHex(original, kPartitionStart, 512));
    const std::string diff = CmpList(original, image);
    std::istringstream lines(diff);
    unsigned long long offset;
    std::string a, b;
    while (lines >> offset >> a >> b) {
        // cmp counts bytes from 1, so a change in the cluster's first byte is listed as at + 1.
        // The two byte values are read just to reach the next offset.
        ASSERT_GE(offset - 1, at);
        ASSERT_LT(offset - 1, at + 512);
    }
    c.reset();
    k.Release();
}

TEST(FileViews, ADeletedFileIsReadOnly)
{
    MappedKernel k(kvtest::ReadFileBytes(Fixture("fat.map")));
    ASSERT_TRUE(k.opened);
    Drive* drive = k.GetDrive(0);
    File* gone = k.GetFile(drive, "GONE.BIN");
    if (!gone) // the listing names a deleted entry by its first letter lost
        gone = k.GetFile(drive, "_ONE.BIN");
    ASSERT_NE(gone, nullptr);
    // Makes sure the name found the deleted entry, since a live file would make the read-only
    // checks below meaningless.
    ASSERT_TRUE(gone->IsDeleted());
    auto c = CreateFileViewContext(gone);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->IsWritable());
    EXPECT_NE(c->GetReadOnlyReason().find(u"deleted"), std::u16string::npos);
    const uint8_t b = 1;
    // The refusal comes back as its own flag, so a caller can tell it from a store that found no
    // room.
    EXPECT_TRUE(c->WriteRange(0, &b, 1).readOnly);
    c.reset();
    k.Release();
}

TEST(FileViews, NtfsHolesResidentAndCompressedFiles)
{
    ScratchDisk disk("ntfs.img", "hexedit-ntfs");
    const std::string &original = disk.original, &image = disk.image;
    MappedKernel& k = disk.kernel;
    ASSERT_TRUE(k.opened);
    Drive* drive = k.GetDrive(0);
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(drive->GetFileSystem(), 16);

    // A hole reads as zeros; the file equals what ntfs-3g read.
    File* hole = k.GetFile(drive, "hole.bin");
    ASSERT_NE(hole, nullptr);
    auto c = CreateFileViewContext(hole);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsWritable());
    const std::string ref = kvtest::ReadFileBytes(Fixture("hole.bin.ref"));
    std::vector<uint8_t> all(ref.size() + 16);
    // Starts as true, so the check below passes only if ReadRange itself clears it.
    bool unreadable = true;
    ASSERT_EQ(c->ReadRange(all.data(), ref.size(), 0, ref.size(), &unreadable), ref.size());
    EXPECT_FALSE(unreadable);
    EXPECT_EQ(std::memcmp(all.data(), ref.data(), ref.size()), 0);
    const std::vector<uint8_t> bytes(64, 0xAB);
    // Offset 8192 lies in the hole. It reads as zeros, but no cluster stands behind it that could
    // take the bytes, and so no block becomes modified.
    EXPECT_EQ(c->WriteRange(8192, bytes.data(), 64).stored, 0u) << "a hole takes no stores";
    EXPECT_EQ(c->WriteModifiedBlocks().written, 0u);
    c.reset();

    // A resident file: no run holds its bytes; nothing is read or written.
    File* small = k.GetFile(drive, "small.txt");
    ASSERT_NE(small, nullptr);
    c = CreateFileViewContext(small);
    ASSERT_NE(c, nullptr);
    HexLineState state;
    // NTFS can keep a small file's data inside its MFT record, so there is no cluster for the view
    // to read.
    EXPECT_FALSE(c->GetLine(0, &state));
    EXPECT_EQ(state, HexLineState::Unreadable);
    EXPECT_EQ(c->WriteRange(0, bytes.data(), 4).stored, 0u);
    EXPECT_EQ(c->WriteModifiedBlocks().written, 0u);
    c.reset();

    // A compressed file: its runs hold stored bytes; the view is read-only.
    Folder* comp = k.GetFolder(drive, "comp");
    ASSERT_NE(comp, nullptr);
    File* text = k.GetFileIn(comp, "text.txt");
    ASSERT_NE(text, nullptr);
    c = CreateFileViewContext(text);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->IsWritable());
    EXPECT_NE(c->GetReadOnlyReason().find(u"compressed"), std::u16string::npos);
    EXPECT_TRUE(c->WriteRange(0, bytes.data(), 4).readOnly);
    EXPECT_EQ(c->WriteModifiedBlocks().written, 0u);
    c.reset();
    k.Release();

    // Starts at -1 so that a 0 can come only from cmp, which exits with 0 when the files are
    // identical. The comparison covers the refused stores of all three files above.
    int status = -1;
    CmpList(original, image, 0, 0, &status);
    EXPECT_EQ(status, 0) << "nothing was written to the volume";
}
