// Volumes ntfs-3g made, damaged by a fixed change of a few bytes, then
// written through the path interface: where a bitmap marks free what the
// volume uses (a folder's $I30 blocks, the system files' clusters), the
// change that would take such a place is refused as a corrupted disk
// structure before anything is written, the user is told once that the
// volume is damaged, and every name listed before is listed after.
// Reading goes on as before.
#include "NtfsTestSupport.h"

#include "kernel/base/CKDateTime.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/volumes/CKEntry.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/Utf8Text.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace ntfstest;

namespace {

std::string Q(const std::string& s) { return kvtest::ShellQuote(s); }

CKString P(const std::string& s) { return CKString((u"C:\\" + std::u16string(s.begin(), s.end())).c_str()); }

CKDateTime When()
{
    CKDateTime t;
    t.FromFileTime(133000000000000000ull);
    return t;
}

// `ntfsfix -n`: its exit code and what it says.
std::string NtfsfixJudgement(const std::string& image)
{
    std::string out;
    const int code = kvtest::RunTool("ntfsfix -n " + Q(image) + " 2>&1", &out);
    return std::to_string(code) + ": " + out.substr(out.find('\n') + 1);
}

// The messages the kernel told, and that one of them says the volume is
// damaged and its files are to be recovered first.
void ExpectToldDamagedOnce(const kvtest::FakeEvents& events)
{
    const std::vector<std::string> told = events.Lines("Message");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("is damaged"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("recover its files first"), std::string::npos) << told[0];
}

struct sFolderCase {
    const char* image;
    const char* folder;
    bool residentBitmap;
    // A new name beside old ones (k: the how-manieth), so that one leaf fills.
    std::string (*name)(int k);
};

std::string NearLongName(int k)
{
    return "a rather long hard link name number 2500 new " + std::to_string(k) + " for the attribute list.bin";
}

std::string NearFileNumber(int k) { return "file number 150 new " + std::to_string(k) + " with a long name.txt"; }

class NtfsDamagedFolder : public ::testing::TestWithParam<sFolderCase> {};

INSTANTIATE_TEST_SUITE_P(Bitmaps, NtfsDamagedFolder,
                         ::testing::Values(sFolderCase{"bitmap.img", "d", false, NearLongName},
                                           sFolderCase{"c4096.img", "many", true, NearFileNumber}),
                         [](const ::testing::TestParamInfo<sFolderCase>& i) {
                             return std::string(i.param.residentBitmap ? "resident" : "inCluster");
                         });

} // namespace

// The first byte of the folder's $I30 bitmap cleared (its first eight
// blocks, all in use, marked free): creates into one place of the folder
// go in until its leaf is full; the create that needs a new block is
// refused with nothing written, and so is every change after it. The
// names ntfs-3g listed are all there, with the ones that went in.
TEST_P(NtfsDamagedFolder, UsedBlocksMarkedFreeAreNeverTaken)
{
    NTFS_REQUIRE_FIXTURE();
    const sFolderCase c = GetParam();
    const std::string copy = ScratchCopy(Fixture(c.image));
    uint64_t bitsAt = 0;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        const std::u16string folder(c.folder, c.folder + std::char_traits<char>::length(c.folder));
        uint64_t ref = 0;
        ASSERT_EQ(d->LookupName(5, folder.data(), static_cast<uint32_t>(folder.size()), ref, nullptr), 0);
        const int64_t record = static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull);
        CKHandleNTFS bits(d, 0);
        ASSERT_TRUE(d->OpenAttribute(record, ntfs::kBitmap, u"$I30", 4, bits, true));
        ASSERT_EQ(bits.IsResident(), c.residentBitmap);
        if (c.residentBitmap) {
            const uint64_t recordAt = RecordAt(d, record);
            std::string raw = ReadPiece(copy, recordAt, d->GetRecordSize());
            std::vector<uint8_t> image(raw.begin(), raw.end());
            ntfs::ApplyFixups(image.data(), d->GetRecordSize());
            const uint32_t at = ntfs::FindAttributeByName(image.data(), d->GetRecordSize(), ntfs::kBitmap, u"$I30", 4);
            ASSERT_NE(at, 0u);
            bitsAt = recordAt + at + le::Load16(image.data() + at + ntfs::kAttrValueOffset);
            ASSERT_LT(bitsAt % 512, 510u) << "the byte is a fixup's";
        } else {
            ASSERT_GE(bits.StreamToVolumeSector(0), 0);
            bitsAt = static_cast<uint64_t>(bits.StreamToVolumeSector(0)) * 512;
        }
    }
    ASSERT_EQ(ReadPiece(copy, bitsAt, 1), std::string(1, '\xff')) << "the first eight blocks are in use";
    WritePiece(copy, bitsAt, std::string(1, '\0'));
    const std::string folderPath = std::string("/") + c.folder;
    // ntfs-3g lists no names of blocks its bitmap marks free; the kernel
    // walks the tree and lists them all.
    const std::vector<std::string> before = ListedNames(copy, folderPath);
    const std::set<std::string> ours = KernelPaths(copy);
    const size_t oursInFolder = std::count_if(ours.begin(), ours.end(), [&](const std::string& p) {
        return p.rfind(folderPath + "/", 0) == 0 && p.find('/', folderPath.size() + 1) == std::string::npos;
    });
    ASSERT_GT(oursInFolder, before.size());
    const std::string judged = NtfsfixJudgement(copy);

    std::vector<std::string> accepted;
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        events.ClearCalls();
        d->BeginWrite();
        uint16_t e = 0;
        for (int k = 0; k < 120 && e == 0; ++k) {
            const std::string name = c.folder + std::string("\\") + c.name(k);
            DeviceMap::ClearCalls();
            e = d->CreateFile(P(name), 100, 0x20, When(), When(), When());
            if (e == 0)
                accepted.push_back(c.name(k));
        }
        EXPECT_EQ(e, kDiskCorrupt) << accepted.size() << " names went in";
        EXPECT_EQ(DeviceWrites(), 0u) << "the refused create wrote";
        // The volume is damaged: nothing else is written either.
        DeviceMap::ClearCalls();
        EXPECT_EQ(d->CreateFile(P("elsewhere.txt"), 10, 0x20, When(), When(), When()), kDiskCorrupt);
        EXPECT_EQ(d->DeleteFile(P(c.folder + std::string("\\") + before.back()), false), kDiskCorrupt);
        EXPECT_EQ(DeviceWrites(), 0u);
        d->EndWrite();
    }
    ExpectToldDamagedOnce(events);
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), accepted.begin(), accepted.end());
    ExpectListed(copy, folderPath, expected);
    std::set<std::string> oursAfter = ours;
    for (const std::string& n : accepted)
        oursAfter.insert(folderPath + "/" + n);
    EXPECT_TRUE(KernelPaths(copy) == oursAfter);
    EXPECT_EQ(NtfsfixJudgement(copy), judged);
}

// Record 6's run list rewritten in place to name a cluster of zeros: ntfs-3g
// still mounts the volume and reads every file, the kernel lists and reads
// it too, but every change is refused and the image stays as it was.
TEST(NtfsDamagedBitmap, BitmapRunOverZerosRefusesEveryChange)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Image(4096));
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        const uint32_t recordSize = d->GetRecordSize();
        const uint64_t recordAt = RecordAt(d, ntfs::kBitmapRecord);
        std::string raw = ReadPiece(copy, recordAt, recordSize);
        std::vector<uint8_t> image(raw.begin(), raw.end());
        ntfs::ApplyFixups(image.data(), recordSize);
        const uint32_t at = ntfs::FindAttributeOffset(image.data(), recordSize, ntfs::kData);
        ASSERT_NE(at, 0u);
        ASSERT_EQ(d->GetBitmapHandle()->GetRunCount(), 1u);
        const sDataRun run = d->GetBitmapHandle()->GetRun(0);
        // The last clusters of the volume that hold zeros and that many.
        const std::string zeros(static_cast<size_t>(run.count) * d->GetClusterSize(), '\0');
        int64_t target = d->GetClusterCount() - run.count;
        while (target > run.start + run.count &&
               ReadPiece(copy, static_cast<uint64_t>(target) * d->GetClusterSize(), zeros.size()) != zeros)
            --target;
        ASSERT_GT(target, run.start + run.count);
        // The pairs: a header byte, the length, the cluster, in as many bytes as before.
        const uint32_t pairs = at + le::Load16(image.data() + at + ntfs::kAttrPairsOffset);
        const uint8_t header = image[pairs];
        const uint32_t lengthBytes = header & 15, clusterBytes = header >> 4;
        ASSERT_LT(target, int64_t{1} << (8 * clusterBytes - 1)) << "the cluster needs more bytes";
        uint32_t changed = 0;
        for (uint32_t i = 0; i < clusterBytes; ++i) {
            const uint8_t b = static_cast<uint8_t>(target >> (8 * i));
            if (static_cast<uint8_t>(raw[pairs + 1 + lengthBytes + i]) != b) {
                raw[pairs + 1 + lengthBytes + i] = static_cast<char>(b);
                ++changed;
            }
        }
        ASSERT_GE(changed, 1u);
        ASSERT_LE(changed, 3u);
        ASSERT_LT((pairs + 1 + lengthBytes + clusterBytes) % 512, 510u) << "a fixup's byte";
        WritePiece(copy, recordAt, raw);
    }
    const std::string listedBefore = ListedTree(copy);
    ASSERT_FALSE(listedBefore.empty()) << "ntfsls no longer reads the volume";
    const std::string before = Bytes(copy);

    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        // Reading as before: the listing, and a file's bytes.
        std::set<std::string> names;
        ASSERT_EQ(d->Scan(2), 0);
        for (uint32_t i = 0; i < d->GetEntryCount(); ++i)
            names.insert(kvtest::Utf8(d->GetEntry(i)->GetName()));
        for (const char* n : {"big.bin", "many", "streams.txt", "comp", "newdir1"})
            EXPECT_EQ(names.count(n), 1u) << n;
        events.ClearCalls();
        d->BeginWrite();
        EXPECT_EQ(d->CreateFile(P("new.bin"), 3000, 0x20, When(), When(), When()), kDiskCorrupt);
        EXPECT_EQ(d->CreateFile(P("new folder"), 0, 0x10, When(), When(), When()), kDiskCorrupt);
        EXPECT_EQ(WriteAt(d, u"big.bin", 0, std::string(3000, 'w')), kDiskCorrupt);
        EXPECT_EQ(Resize(d, u"small.txt", 5000), kDiskCorrupt);
        EXPECT_EQ(d->DeleteFile(P("frag1.bin"), false), kDiskCorrupt);
        EXPECT_FALSE(d->SetLabel(CKString(u"CHANGED")));
        d->EndWrite();
        ExpectToldDamagedOnce(events);
        for (const sRefStream& s : RefStreams(4096)) {
            if (!s.name.empty())
                continue;
            CKHandleNTFS h(d, 0);
            ASSERT_TRUE(d->OpenAttribute(s.record, ntfs::kData, nullptr, 0, h, true)) << s.record;
            EXPECT_TRUE(ReadHandle(h) == Bytes(Image(4096) + ".data/" + s.key + ".ntfscat")) << s.record;
        }
    }
    EXPECT_TRUE(Bytes(copy) == before) << "the image changed";
    EXPECT_EQ(ListedTree(copy), listedBefore);
    // ntfs-3g mounts it and reads the files as before.
    const std::string dir = kvtest::ScratchDir("ntfs-damaged-mount");
    std::string out;
    ASSERT_EQ(kvtest::RunTool("ntfs-3g -o ro " + Q(copy) + " " + Q(dir) + " 2>&1", &out), 0) << out;
    std::istringstream paths(Bytes(Image(4096) + ".paths"));
    size_t read = 0;
    for (std::string line; std::getline(paths, line);) {
        const size_t tab = line.find('\t');
        const int64_t record = std::stoll(line.substr(0, tab));
        for (const sRefStream& s : RefStreams(4096))
            if (s.record == record && s.name.empty()) {
                EXPECT_TRUE(Bytes(dir + "/" + line.substr(tab + 1)) == Bytes(Image(4096) + ".data/" + s.key + ".ntfscat"))
                    << line;
                ++read;
            }
    }
    kvtest::RunTool("umount " + Q(dir));
    EXPECT_GE(read, 10u);
}

// The list of listed.img's file outside its record, the entry of a piece of
// its $DATA changed to name the record just past the $MFT's end, which lies
// in a piece of the $MFT that records are read ahead in: the file is not
// written, and nothing is read past what was read ahead (ASan).
TEST(NtfsDamagedList, EntryNamingARecordPastTheMftEnd)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Fixture("listed.img"));
    uint64_t listAt = 0;
    std::string list;
    int64_t record = 0;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        const int64_t perPiece = 65536 / d->GetRecordSize();
        ASSERT_GE(d->GetRecordCount() % perPiece, 2) << "the record past the end lies in no piece read ahead";
        const sOutsideList outside = OutsideList(d, u"target.bin");
        ASSERT_GE(outside.record, 0);
        record = outside.record;
        listAt = outside.at;
        list = ReadPiece(copy, listAt, outside.size);
        ASSERT_FALSE(list.empty());
        // The first piece of $DATA another record holds: its entry names the
        // record past the end.
        bool changed = false;
        for (size_t e = 0; e + ntfs::kListMinEntry <= list.size() && !changed;) {
            uint8_t* entry = reinterpret_cast<uint8_t*>(&list[e]);
            const uint16_t length = le::Load16(entry + ntfs::kListLength);
            ASSERT_GE(length, ntfs::kListMinEntry);
            const uint64_t holder = le::Load64(entry + ntfs::kListReference);
            if (le::Load32(entry + ntfs::kListType) == ntfs::kData &&
                static_cast<int64_t>(holder & 0xFFFFFFFFFFFFull) != record) {
                le::Store64(entry + ntfs::kListReference,
                            (holder & 0xFFFF000000000000ull) | static_cast<uint64_t>(d->GetRecordCount()));
                changed = true;
            }
            e += length;
        }
        ASSERT_TRUE(changed);
    }
    WritePiece(copy, listAt, list);
    const std::string before = Bytes(copy);
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        CKHandleNTFS h(d, 0);
        d->OpenAttribute(record, ntfs::kData, nullptr, 0, h, true);
        d->BeginWrite();
        EXPECT_NE(WriteAt(d, u"target.bin", 512 * 7 + 5, "middle"), 0);
        EXPECT_NE(Resize(d, u"target.bin", 1000), 0);
        d->EndWrite();
    }
    EXPECT_TRUE(Bytes(copy) == before) << "the image changed";
}
