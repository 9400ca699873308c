// The NTFS volume against the tools of ntfs-3g and sleuthkit, on volumes
// mkntfs made and ntfs-3g filled.
#include "NtfsTestSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/cfcb.h"
#include "tests/support/Utf8Text.h"

#include <dirent.h>
#include <fstream>

using namespace ntfstest;

namespace {

// Checks the driver's view of NTFS volumes against reference data saved beside each image, running
// each test once per fixture cluster size. The parameter picks the image and its companions
// (.info, .cluster, .mft, .data, .bitmap), and MountedNtfs turns the image into a mounted drive.
// Streams are read either through a CKHandleNTFS that OpenAttribute fills or through a cfcb loaded
// by record number. Tests that only read mount the fixture image itself, while those that zero
// sectors or mark clusters work on a scratch copy, so the shared images stay as the fixture made
// them.
class NtfsVolume : public ::testing::TestWithParam<int> {};

std::string Label(CKDrive* d) { return kvtest::Utf8(d->GetLabel()); }

} // namespace

TEST_P(NtfsVolume, FactsEqualNtfsinfoAndNtfscluster)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    MountedNtfs m(Image(c));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    const std::string info = Bytes(Image(c) + ".info");
    const std::string cluster = Bytes(Image(c) + ".cluster");
    EXPECT_EQ(Label(d), ToolValue(info, "Volume Name"));
    // The tools' values are compared as text, so the numbers are formatted to match: major 3 and
    // minor 1 become "3.1".
    EXPECT_EQ(std::to_string(d->GetMajorVersion()) + "." + std::to_string(d->GetMinorVersion()),
              ToolValue(info, "Volume Version"));
    EXPECT_EQ(std::to_string(d->GetSectorSize()), ToolValue(info, "Sector Size"));
    EXPECT_EQ(std::to_string(d->GetClusterSize()), ToolValue(info, "Cluster Size"));
    EXPECT_EQ(std::to_string(d->GetIndexBlockSize()), ToolValue(info, "Index Block Size"));
    EXPECT_EQ(std::to_string(d->GetRecordSize()), ToolValue(info, "MFT Record Size"));
    EXPECT_EQ(std::to_string(d->GetClusterCount()), ToolValue(info, "Volume Size in Clusters"));
    EXPECT_EQ(std::to_string(d->GetFreeClusters()), ToolValue(cluster, "clusters of free space"));
    EXPECT_EQ(std::to_string(d->GetRecordCount()), ToolValue(cluster, "initialized mft records"));
    EXPECT_EQ(d->GetFreeSpace(), std::stoull(ToolValue(cluster, "bytes of free space")));
    // A cluster holds c / 512 sectors, 8 of them at 4096 bytes. The total has to be a whole number
    // of clusters, with no odd sectors left over.
    EXPECT_EQ(d->GetTotalSectors(), static_cast<uint64_t>(d->GetClusterCount()) * (c / 512));
    // Mode 1 is also what the damage test below expects when only the boot sector is lost; it
    // expects 2 once record 0 is zeroed.
    EXPECT_EQ(d->GetMountMode(), 1);
    EXPECT_EQ(d->GetBootSectorMode(), 1u);
    // The root from record 5: a system folder.
    ASSERT_EQ(d->GetEntryCount(), 1u);
    EXPECT_EQ(d->GetEntry(0)->GetId(), 5u);
    // Masking first and then comparing with the same mask demands all of these bits and ignores
    // any others the entry carries.
    EXPECT_EQ(d->GetEntry(0)->flags & 0x200016u, 0x200016u);
}

TEST_P(NtfsVolume, RecordsEqualNtfsundeleteDumps)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    MountedNtfs m(Image(c));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    const std::string dir = Image(c) + ".mft";
    DIR* folder = opendir(dir.c_str());
    ASSERT_NE(folder, nullptr);
    int compared = 0;
    // Each file in the folder is named after the record it dumps, in decimal, so the name itself
    // is parsed as the record number. Entries starting with a dot, such as "." and "..", are not
    // dumps.
    while (dirent* e = readdir(folder)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        const std::string dump = Bytes(dir + "/" + name);
        std::string mine(d->GetRecordSize(), '\0');
        ASSERT_EQ(d->ReadMftRecord(std::stoll(name), reinterpret_cast<uint8_t*>(&mine[0])), 0) << name;
        EXPECT_EQ(mine, dump) << "record " << name;
        ++compared;
    }
    closedir(folder);
    // Without a lower bound an empty dump folder would pass with nothing compared.
    EXPECT_GE(compared, 10);
}

// Every stream the fixture listed equals ntfscat's and icat's copies, read
// through OpenAttribute and through cfcb.
TEST_P(NtfsVolume, StreamsEqualNtfscatAndIcat)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    MountedNtfs m(Image(c));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    const std::vector<sRefStream> streams = RefStreams(c);
    ASSERT_GE(streams.size(), 70u);
    for (const sRefStream& s : streams) {
        SCOPED_TRACE("record " + std::to_string(s.record) + " stream '" + s.name + "'");
        const std::string ntfscat = Bytes(Image(c) + ".data/" + s.key + ".ntfscat");
        const std::string icat = Bytes(Image(c) + ".data/" + s.key + ".icat");
        // Widens byte by byte, which gives the right UTF-16 only for ASCII stream names.
        std::u16string name(s.name.begin(), s.name.end());
        CKHandleNTFS h(d, 0);
        // The unnamed stream is asked for with a null name and length 0, not with a pointer to an
        // empty string.
        ASSERT_TRUE(d->OpenAttribute(s.record, ntfs::kData, name.empty() ? nullptr : name.c_str(),
                                     static_cast<uint32_t>(name.size()), h, true));
        uint16_t result = 0;
        const std::string mine = ReadHandle(h, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(mine.size(), ntfscat.size());
        // Comparing inside EXPECT_TRUE keeps a mismatch from dumping whole streams into the log;
        // the size check before it still shows a wrong length.
        EXPECT_TRUE(mine == ntfscat);
        EXPECT_TRUE(mine == icat);

        cfcb file(d);
        ASSERT_EQ(file.Load(s.record, true), 0);
        sFAttribute* a = file.FindDataStream(CKString(name.c_str()));
        ASSERT_NE(a, nullptr);
        std::string viaCfcb(static_cast<size_t>(a->GetDataSize()), '\0');
        // Read takes no offset, so every call has to go on where the last one stopped. A stream of
        // 150000 bytes is read as 65536, 65536 and 18928.
        for (size_t at = 0; at < viaCfcb.size(); at += 65536) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(65536, viaCfcb.size() - at));
            EXPECT_EQ(a->Read(n, &viaCfcb[at]), 0);
        }
        EXPECT_TRUE(viaCfcb == ntfscat);
    }
}

TEST_P(NtfsVolume, FileShapesAsWritten)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    MountedNtfs m(Image(c));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    // One cfcb is loaded again and again here, so each Load must fully replace what the previous
    // file left in it, including its streams and its attribute list state.
    cfcb file(d);
    ASSERT_EQ(file.Load(RecordOf(c, "small.txt"), true), 0);
    ASSERT_NE(file.DefaultData(), nullptr);
    EXPECT_TRUE(file.DefaultData()->IsResident());
    ASSERT_EQ(file.Load(RecordOf(c, "streams.txt"), true), 0);
    EXPECT_EQ(file.GetStreamCount(), 61);
    EXPECT_NE(file.GetFileFlags() & cfcb::kNamedStreams, 0u);
    EXPECT_TRUE(file.HasAttributeList());
    ASSERT_EQ(file.Load(RecordOf(c, "sparse.bin"), true), 0);
    ASSERT_NE(file.DefaultData(), nullptr);
    ASSERT_TRUE(file.DefaultData()->handle);
    EXPECT_FALSE(file.DefaultData()->handle->IsCompressed());
    // NTFS compresses files only where clusters are at most 4096 bytes, so larger cluster sizes
    // have no compressed file to check.
    if (c <= 4096) {
        ASSERT_EQ(file.Load(RecordOf(c, "comp/text.txt"), true), 0);
        ASSERT_TRUE(file.DefaultData()->handle);
        EXPECT_TRUE(file.DefaultData()->handle->IsCompressed());
    }
    if (c == 512) {
        ASSERT_EQ(file.Load(RecordOf(c, "listed.bin"), true), 0);
        EXPECT_TRUE(file.HasAttributeList());
        // The runs are too many for one record, so both the record table and the joined run count
        // have to cover the extension records as well.
        EXPECT_GT(file.RecordTable().size(), 10u);
        EXPECT_GT(file.DefaultData()->handle->GetRunCount(), 1000u);
    }
    // $Boot's data begin at cluster 0, which other streams read as a hole.
    {
        CKHandleNTFS boot(d, 0);
        ASSERT_TRUE(d->OpenAttribute(ntfs::kBootRecord, ntfs::kData, nullptr, 0, boot, true));
        uint16_t result = 0;
        const std::string got = ReadHandle(boot, &result);
        EXPECT_EQ(result, 0);
        // The volume starts at offset 0 of the image, so the stream must equal the first bytes of
        // the image file.
        EXPECT_TRUE(got == Bytes(Image(c)).substr(0, got.size()));
        EXPECT_EQ(got.substr(3, 4), "NTFS");
    }
    // An extension record is no file of its own.
    cfcb root(d);
    ASSERT_EQ(root.Load(ntfs::kRootRecord, true), 0);
    EXPECT_TRUE(root.IsDirectory());
    EXPECT_NE(root.IndexRoot(), nullptr);
    // The root is its own parent. Equality with the bare record number also means that no sequence
    // number sits in the upper 16 bits of the value.
    EXPECT_EQ(root.GetParentReference(), ntfs::kRootRecord);
}

// With the boot sector zeroed the partition takes the copy; with record 0
// zeroed the volume mounts from $MFTMirr; either way it reads as before.
TEST_P(NtfsVolume, DamagedBootSectorOrMftRecordReadsAsBefore)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    std::string before;
    int64_t freeBefore = 0;
    {
        // The inner block unmounts the intact image before a damaged copy is mounted, since
        // MountedNtfs uses disk 0 of the device map each time.
        MountedNtfs m(Image(c));
        ASSERT_NE(m.Drive(), nullptr);
        freeBefore = m.Drive()->GetFreeClusters();
        CKHandleNTFS h(m.Drive(), 0);
        ASSERT_TRUE(m.Drive()->OpenAttribute(RecordOf(c, "big.bin"), ntfs::kData, nullptr, 0, h, true));
        before = ReadHandle(h);
    }
    const std::string copy = ScratchCopy(Image(c));
    for (int damage = 0; damage < 2; ++damage) {
        SCOPED_TRACE(damage == 0 ? "boot sector zeroed" : "record 0 zeroed");
        // Copying afresh in each round keeps the two kinds of damage apart: the second round has
        // its boot sector back.
        ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(Image(c)) + " " + kvtest::ShellQuote(copy)), 0);
        std::string mftOffset;
        if (damage == 0) {
            ASSERT_EQ(kvtest::RunTool("dd if=/dev/zero of=" + kvtest::ShellQuote(copy) +
                                      " bs=512 count=1 conv=notrunc status=none"), 0);
        } else {
            const std::string boot = Bytes(Image(c)).substr(0, 512);
            int64_t mft = 0;
            // Bytes 48 to 55 of the boot sector hold the first cluster of $MFT, lowest byte first,
            // so the loop starts at the top byte. Cluster 4 on a volume of 4096-byte clusters
            // gives seek 4 * 4096 / 1024 = 16.
            for (int i = 7; i >= 0; --i)
                mft = (mft << 8) | static_cast<uint8_t>(boot[48 + i]);
            ASSERT_EQ(kvtest::RunTool("dd if=/dev/zero of=" + kvtest::ShellQuote(copy) + " bs=1024 count=1 seek=" +
                                      std::to_string(mft * c / 1024) + " conv=notrunc status=none"), 0);
        }
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetMountMode(), damage == 0 ? 1 : 2);
        EXPECT_EQ(d->GetFreeClusters(), freeBefore);
        CKHandleNTFS h(d, 0);
        // Strictness is taken from the mount here, not fixed at true as in the reading of the
        // intact image.
        ASSERT_TRUE(d->OpenAttribute(RecordOf(c, "big.bin"), ntfs::kData, nullptr, 0, h, d->IsStrict()));
        EXPECT_TRUE(ReadHandle(h) == before);
        uint8_t sector[512];
        ASSERT_EQ(d->ReadBootSector(false, sector), 0);
        EXPECT_EQ(sector[510], 0x55);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(sector) + 3, 4), "NTFS");
    }
}

// Bitmap counts and searches equal the bits of ntfscat's $Bitmap; marks on
// a copy change exactly the bits asked for.
TEST_P(NtfsVolume, BitmapEqualsNtfscatBitmap)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string bits = Bytes(Image(c) + ".bitmap");
    const std::string copy = ScratchCopy(Image(c));
    MountedNtfs m(copy);
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    CKHandleNTFS* b = d->GetBitmapHandle();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(static_cast<size_t>(b->GetDataSize()), bits.size());
    // A set bit means a used cluster, and the lowest bit of a byte comes first: cluster 10 is bit
    // 2 of byte 1.
    auto bit = [&](int64_t n) { return (static_cast<uint8_t>(bits[static_cast<size_t>(n / 8)]) >> (n % 8)) & 1; };
    const int64_t clusters = d->GetClusterCount();
    int64_t free = 0;
    int64_t firstFree = -1;
    int64_t lastUsed = 0;
    int64_t bestStart = 0, bestCount = 0, runStart = -1;
    for (int64_t n = 0; n < clusters; ++n) {
        if (!bit(n)) {
            ++free;
            if (firstFree < 0)
                firstFree = n;
            if (runStart < 0)
                runStart = n;
        } else {
            lastUsed = n;
            // A free run is measured when a used cluster ends it. The strict comparison keeps the
            // earliest of equally long runs, so FindLargestFreeRun has to settle ties the same
            // way.
            if (runStart >= 0 && n - runStart > bestCount)
                bestStart = runStart, bestCount = n - runStart;
            runStart = -1;
        }
    }
    // A run reaching the last cluster meets no used cluster to end it, so it is measured after the
    // loop.
    if (runStart >= 0 && clusters - runStart > bestCount)
        bestStart = runStart, bestCount = clusters - runStart;
    EXPECT_EQ(d->GetFreeClusters(), free);
    EXPECT_EQ(b->CountFreeClusters(0, 0, clusters - 1), free);
    // The second argument caps the count, so counting ends at 5, while the 0 in the call before it
    // means no cap.
    EXPECT_EQ(b->CountFreeClusters(0, 5, clusters - 1), 5);
    EXPECT_EQ(b->FindFirstFreeCluster(0, clusters - 1), firstFree);
    EXPECT_EQ(b->FindLastUsedCluster(0, clusters - 1), lastUsed);
    int64_t s = 0, n = 0;
    b->FindLargestFreeRun(s, n, 0, clusters - 1);
    EXPECT_EQ(s, bestStart);
    EXPECT_EQ(n, bestCount);
    for (int64_t k : {int64_t(0), firstFree, lastUsed, clusters - 1})
        EXPECT_EQ(d->IsClusterFree(static_cast<uint64_t>(k)), !bit(k)) << k;
    // The cluster count is the first number past the volume. UINT64_MAX would turn into -1 in a
    // signed type, so both ends of the range check are tried.
    EXPECT_FALSE(d->IsClusterFree(static_cast<uint64_t>(clusters)));
    EXPECT_FALSE(d->IsClusterFree(UINT64_MAX));
    // needed goes in as the clusters wanted and comes back as those still missing: 3 wanted and 3
    // found leaves 0.
    uint32_t needed = 3;
    EXPECT_EQ(b->CountFreeRunAt(bestStart, clusters - 1, &needed), 3u);
    EXPECT_EQ(needed, 0u);

    // Marks: set a free run, clear a used cluster; nothing else changes.
    ASSERT_TRUE(b->MarkClusters(bestStart + 1, 37, true));
    ASSERT_TRUE(b->SetClusterBit(lastUsed, false));
    std::string changed;
    // The volume is still mounted while ntfscat reads the copy, so the marks must have reached the
    // image file by now, not just a cache.
    ASSERT_EQ(kvtest::RunTool("ntfscat " + kvtest::ShellQuote(copy) + " '$Bitmap' 2>/dev/null", &changed), 0);
    ASSERT_EQ(changed.size(), bits.size());
    // Runs over each bit of the stream, including any padding past the last cluster, and stops at
    // the first difference to keep the report short.
    for (int64_t k = 0; k < static_cast<int64_t>(bits.size()) * 8; ++k) {
        const int want = (k > bestStart && k <= bestStart + 37) ? 1 : (k == lastUsed ? 0 : bit(k));
        const int got = (static_cast<uint8_t>(changed[static_cast<size_t>(k / 8)]) >> (k % 8)) & 1;
        if (want != got) {
            ADD_FAILURE() << "bit " << k;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, NtfsVolume, ::testing::ValuesIn(kClusterSizes),
                         [](const ::testing::TestParamInfo<int>& i) { return "c" + std::to_string(i.param); });
