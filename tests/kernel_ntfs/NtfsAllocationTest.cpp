// Clusters and MFT records taken and given back on copies of the fixture
// volumes, judged by ntfsfix, ntfsresize and ntfscat.
#include "NtfsTestSupport.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"
#include "kernel/volumes/CKFile.h"
#include "tests/support/ImageFiles.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

using namespace ntfstest;

namespace {

class NtfsAllocation : public ::testing::TestWithParam<int> {};

std::string Q(const std::string& s) { return kvtest::ShellQuote(s); }

// An in-use record without attributes.
std::vector<uint8_t> BareRecord(uint32_t size)
{
    std::vector<uint8_t> r(size);
    std::memcpy(r.data(), "FILE", 4);
    le::Store16(r.data() + ntfs::kRecUsaOffset, 48);
    le::Store16(r.data() + ntfs::kRecUsaCount, static_cast<uint16_t>(size / 512 + 1));
    le::Store16(r.data() + ntfs::kRecSequence, 1);
    le::Store16(r.data() + ntfs::kRecFirstAttribute, 56);
    le::Store16(r.data() + ntfs::kRecFlags, ntfs::kRecInUse);
    le::Store32(r.data() + ntfs::kRecBytesInUse, 64);
    le::Store32(r.data() + ntfs::kRecAllocated, size);
    le::Store32(r.data() + 56, ntfs::kEndMarker);
    return r;
}

} // namespace

// A file grown by clusters we allocate reads its old bytes and zeros; the
// records taken (growing the MFT) and freed again come back with a raised
// sequence number; the checkers and our free count agree with the disk.
TEST_P(NtfsAllocation, GrowFileAndCycleRecords)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    const int64_t big = RecordOf(c, "big.bin");
    std::string before;
    int64_t grownSize = 0;
    int64_t freeAfter = 0;
    std::vector<int64_t> taken;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        CKHandleNTFS h(d, 0);
        ASSERT_TRUE(d->OpenAttribute(big, ntfs::kData, nullptr, 0, h, true));
        before = ReadHandle(h);
        const int64_t freeBefore = d->GetFreeClusters();
        const int64_t add = 3 + 20000 / c;
        ASSERT_EQ(d->AllocateClusters(&h, add), 0);
        EXPECT_EQ(d->GetFreeClusters(), freeBefore - add);
        grownSize = h.GetAllocatedSize();
        std::vector<uint8_t> rec(d->GetRecordSize());
        uint16_t flags = 0, mask = 0;
        ASSERT_EQ(d->ReadFileRecord(big, rec.data(), true, &mask, &flags), 0);
        const uint32_t at = ntfs::FindAttributeByName(rec.data(), d->GetRecordSize(), ntfs::kData, nullptr, 0);
        ASSERT_NE(at, 0u);
        // The initialized size stays: the grown part reads as zeros.
        const int64_t initialized = static_cast<int64_t>(le::Load64(rec.data() + at + ntfs::kAttrInitializedSize));
        ASSERT_TRUE(ntfs::SetNonResidentRuns(rec.data(), d->GetRecordSize(), at, h.EncodeRuns(),
                                             h.GetTotalClusters() - 1, grownSize, grownSize, initialized));
        ASSERT_EQ(d->WriteMftRecord(big, rec.data()), 0);

        // Records until the MFT has grown twice.
        const int64_t records = d->GetRecordCount();
        while (d->GetRecordCount() <= records + 1 && taken.size() < 400) {
            int64_t r = -1;
            ASSERT_EQ(d->AllocateMftRecord(r), 0);
            ASSERT_GE(r, 24);
            ASSERT_LT(r, d->GetRecordCount());
            ASSERT_EQ(d->WriteMftRecord(r, BareRecord(d->GetRecordSize()).data()), 0);
            taken.push_back(r);
        }
        EXPECT_GT(d->GetRecordCount(), records);
        for (int64_t r : taken)
            ASSERT_EQ(d->FreeMftRecord(r, 0), 0);
        freeAfter = d->GetFreeClusters();
        d->EndWrite();
    }
    ExpectConsistent(copy);
    std::string cat;
    ASSERT_EQ(kvtest::RunTool("ntfscat " + Q(copy) + " big.bin", &cat), 0);
    EXPECT_EQ(static_cast<int64_t>(cat.size()), grownSize);
    EXPECT_TRUE(cat.substr(0, before.size()) == before);
    EXPECT_EQ(cat.find_first_not_of('\0', before.size()), std::string::npos);
    MountedNtfs m(copy);
    ASSERT_NE(m.Drive(), nullptr);
    EXPECT_EQ(m.Drive()->GetFreeClusters(), freeAfter);
    std::vector<uint8_t> rec(m.Drive()->GetRecordSize());
    ASSERT_EQ(m.Drive()->ReadMftRecord(taken.back(), rec.data()), 0);
    EXPECT_EQ(le::Load16(rec.data() + ntfs::kRecSequence), 2);
    EXPECT_EQ(le::Load16(rec.data() + ntfs::kRecFlags), 0);
}

// Asking for more clusters than are free changes nothing on disk.
TEST_P(NtfsAllocation, TooManyClustersLeaveTheImage)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        CKHandleNTFS h(d, 0);
        ASSERT_TRUE(d->OpenAttribute(RecordOf(c, "big.bin"), ntfs::kData, nullptr, 0, h, true));
        const uint32_t runs = h.GetRunCount();
        EXPECT_EQ(d->AllocateClusters(&h, d->GetFreeClusters() + 1), 0xFFFF);
        EXPECT_EQ(h.GetRunCount(), runs);
        d->EndWrite();
    }
    EXPECT_EQ(kvtest::RunTool("cmp -s " + Q(Image(c)) + " " + Q(copy)), 0);
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, NtfsAllocation, ::testing::ValuesIn(kClusterSizes),
                         [](const ::testing::TestParamInfo<int>& i) { return "c" + std::to_string(i.param); });

// A large allocation, half the free space: it takes only clusters the
// volume's own $Bitmap (as ntfscat reads it) shows free, each once, and
// exactly as many as asked, whether behind the tail, in the free runs
// outside the MFT zone (largest first) or inside the zone.
TEST(NtfsAllocationPieces, HalfTheFreeSpaceTakesOnlyFreeClustersOnce)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Image(512));
    std::string bitmap;
    ASSERT_EQ(kvtest::RunTool("ntfscat " + Q(copy) + " '$Bitmap'", &bitmap), 0);
    auto wasFree = [&](int64_t cluster) {
        const size_t byte = static_cast<size_t>(cluster / 8);
        return byte < bitmap.size() && (static_cast<uint8_t>(bitmap[byte]) & (1u << (cluster % 8))) == 0;
    };
    MountedNtfs m(copy);
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    d->BeginWrite();
    CKHandleNTFS h(d, 0);
    ASSERT_TRUE(d->OpenAttribute(RecordOf(512, "big.bin"), ntfs::kData, nullptr, 0, h, true));
    const uint32_t before = h.GetRunCount();
    ASSERT_GT(before, 0u);
    const sDataRun tail = h.GetRun(before - 1);
    const int64_t want = d->GetFreeClusters() / 2;
    ASSERT_EQ(d->AllocateClusters(&h, want), 0);
    std::vector<bool> seen(bitmap.size() * 8);
    int64_t total = 0;
    for (uint32_t i = before - 1; i < h.GetRunCount(); ++i) {
        sDataRun r = h.GetRun(i);
        if (i == before - 1) {
            // The old tail, grown in place when the clusters behind it were free.
            ASSERT_EQ(r.start, tail.start);
            r.start = tail.start + tail.count;
            r.count -= tail.count;
        }
        for (int64_t c = r.start; c < r.start + r.count; ++c) {
            ASSERT_TRUE(wasFree(c)) << c;
            ASSERT_FALSE(seen[static_cast<size_t>(c)]) << c;
            seen[static_cast<size_t>(c)] = true;
        }
        total += r.count;
    }
    EXPECT_EQ(total, want);
    d->EndWrite();
}

// A saved state whose $MFT growth step is 0 leaves no room to grow the $MFT
// once its free records are taken: the allocation fails with invalid data
// (13, "the data is invalid"), not with 15, which callers read as a path
// that names no drive.
TEST(NtfsAllocationPieces, ZeroGrowthStepFromAStateIsInvalidData)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Image(4096));
    const std::string file = kvtest::ScratchDir("ntfs-zero-growth") + "/state.bin";
    MountedNtfs m(copy);
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    {
        CKFile f;
        ASSERT_EQ(f.Create(kvtest::ProgramPath(file)), 0);
        ASSERT_TRUE(d->SaveState(f));
    }
    // The NTFS fields follow the drive's part of the state: sector size,
    // cluster, record and index block sizes find them; the growth step is
    // 45 bytes behind the first field.
    std::string state = Bytes(file);
    std::string sizes(14, '\0');
    le::Store16(reinterpret_cast<uint8_t*>(&sizes[0]), static_cast<uint16_t>(d->GetSectorSize()));
    le::Store32(reinterpret_cast<uint8_t*>(&sizes[2]), d->GetClusterSize());
    le::Store32(reinterpret_cast<uint8_t*>(&sizes[6]), d->GetRecordSize());
    le::Store32(reinterpret_cast<uint8_t*>(&sizes[10]), d->GetIndexBlockSize());
    const size_t at = state.find(sizes);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(state.find(sizes, at + 1), std::string::npos);
    const size_t step = at - 4 + 45;
    ASSERT_EQ(le::Load16(reinterpret_cast<const uint8_t*>(&state[step])), d->GetMftGrowthStep());
    state[step] = state[step + 1] = 0;
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(state.data(), static_cast<std::streamsize>(state.size()));
    {
        CKFile f;
        ASSERT_EQ(f.Open(kvtest::ProgramPath(file), true), 0);
        ASSERT_TRUE(d->LoadState(f));
    }
    ASSERT_EQ(d->GetMftGrowthStep(), 0);
    d->BeginWrite();
    const int64_t freeClusters = d->GetFreeClusters();
    uint16_t e = 0;
    for (int i = 0; i < 100000 && e == 0; ++i) {
        int64_t r = -1;
        e = d->AllocateMftRecord(r);
    }
    EXPECT_EQ(e, kInvalidData);
    EXPECT_EQ(d->GetFreeClusters(), freeClusters);
    d->EndWrite();
}
