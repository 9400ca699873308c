// A file whose attribute list ntfs-3g keeps outside its record (listed.img:
// one run per cluster, its $DATA over extension records) overwritten,
// grown, shrunk, deleted and made again through the path interface. The
// checkers find the volume sound after each step, ntfscat reads what was
// written, and the volume's other files keep every byte.
#include "NtfsTestSupport.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "tests/support/ImageFiles.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ntfstest;

namespace {

std::string Q(const std::string& s) { return kvtest::ShellQuote(s); }

CKString P(const std::u16string& s) { return CKString((u"C:\\" + s).c_str()); }

std::string Cat(const std::string& image, const std::string& path)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfscat " + Q(image) + " " + Q(path), &out), 0) << path;
    return out;
}

// The value of key in ntfsinfo's dump of the file's attribute (its first
// of that type); empty when it has none.
std::string AttributeValue(const std::string& image, const std::string& path, const std::string& attribute,
                           const std::string& key)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfsinfo -F " + Q(path) + " " + Q(image) + " 2>&1", &out), 0) << out;
    const size_t at = out.find("Dumping attribute " + attribute + " ");
    if (at == std::string::npos)
        return "";
    return ToolValue(out.substr(at), key);
}

// The record ntfsinfo dumps the file's attribute from, -1 without one.
long long HoldingRecord(const std::string& image, const std::string& path, const std::string& attribute)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfsinfo -F " + Q(path) + " " + Q(image) + " 2>&1", &out), 0) << out;
    const std::string head = "Dumping attribute " + attribute + " ";
    const size_t at = out.find(head);
    const size_t from = at == std::string::npos ? at : out.find("from mft record ", at);
    if (from == std::string::npos || out.find('\n', at) < from)
        return -1;
    return std::atoll(out.c_str() + from + 16);
}

// "Yes" or "No": whether the file's $ATTRIBUTE_LIST lies in its record.
std::string ListResident(const std::string& image, const std::string& path)
{
    return AttributeValue(image, path, "$ATTRIBUTE_LIST", "Resident");
}

std::string Random(size_t n, std::mt19937& rng)
{
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// The record of a file in the root, -1 when absent.
int64_t RootRecord(CKDriveNTFS* d, const std::u16string& name)
{
    uint64_t ref = 0;
    if (d->LookupName(5, name.data(), static_cast<uint32_t>(name.size()), ref, nullptr) != 0)
        return -1;
    return static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull);
}

const char* const kOthers[] = {"other.bin", "fill.bin", "keep/small.txt", "keep/middle.bin"};

} // namespace

TEST(NtfsListWrite, OutsideListFileOverwrittenDeletedAndMadeAgain)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string fixture = Fixture("listed.img");
    ASSERT_EQ(ListResident(fixture, "/target.bin"), "No") << "the fixture's file keeps its list outside its record";
    {
        std::string dump;
        ASSERT_EQ(kvtest::RunTool("ntfsinfo -v -F /target.bin " + Q(fixture) + " 2>&1", &dump), 0) << dump;
        EXPECT_GE(std::atoi(ToolValue(dump, "Total runs").c_str()), 600) << "a cluster a run";
    }
    const std::string copy = ScratchCopy(fixture);
    std::map<std::string, std::string> others;
    for (const char* n : kOthers)
        others[n] = Cat(fixture, n);
    ASSERT_EQ(others["keep/small.txt"], "kept resident\n");
    auto othersKept = [&](const char* step) {
        for (const char* n : kOthers)
            EXPECT_TRUE(Cat(copy, n) == others[n]) << n << " after " << step;
    };
    std::mt19937 rng(41);
    std::string content = Cat(fixture, "target.bin");
    ASSERT_EQ(content.size(), 700u * 512);
    const int64_t freeBefore = [&] {
        MountedNtfs m(copy);
        return m.Drive() != nullptr ? m.Drive()->GetFreeClusters() : -1;
    }();

    // Overwritten whole, grown by a few clusters, then cut.
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        // Rewritten within its clusters: its records stay as they are.
        const int64_t record = RootRecord(d, u"target.bin");
        std::vector<uint8_t> before(d->GetRecordSize()), after(d->GetRecordSize());
        ASSERT_EQ(d->ReadMftRecord(record, before.data()), 0);
        content = Random(content.size(), rng);
        EXPECT_EQ(WriteAt(d, u"target.bin", 0, content), 0);
        ASSERT_EQ(d->ReadMftRecord(record, after.data()), 0);
        EXPECT_TRUE(before == after);
        const std::string tail = Random(3 * 512 + 100, rng);
        EXPECT_EQ(WriteAt(d, u"target.bin", content.size(), tail), 0);
        content += tail;
        EXPECT_EQ(WriteAt(d, u"target.bin", 1000, "in the middle"), 0);
        content.replace(1000, 13, "in the middle");
        EXPECT_EQ(Resize(d, u"target.bin", 500 * 512 + 7), 0);
        content.resize(500 * 512 + 7);
        d->EndWrite();
    }
    ExpectConsistent(copy);
    EXPECT_TRUE(Cat(copy, "target.bin") == content);
    EXPECT_EQ(ListResident(copy, "/target.bin"), "No") << "the list stays outside the record";
    // The name lies in an extension record (ntfs-3g moved it there) and takes the new size.
    EXPECT_NE(HoldingRecord(copy, "/target.bin", "$FILE_NAME"), HoldingRecord(copy, "/target.bin", "$STANDARD_INFORMATION"));
    EXPECT_EQ(AttributeValue(copy, "/target.bin", "$FILE_NAME", "Data Size"),
              std::to_string(content.size()) + " (0x" + [&] {
                  char hex[32];
                  std::snprintf(hex, sizeof hex, "%zx", content.size());
                  return std::string(hex);
              }() + ")");
    othersKept("overwrite");
    {
        MountedNtfs m(copy);
        ASSERT_NE(m.Drive(), nullptr);
        CKHandle* read = nullptr;
        CKDateTime created;
        ASSERT_EQ(m.Drive()->OpenReadHandle(P(u"target.bin"), read, created), 0);
        std::unique_ptr<CKHandle> owned(read);
        EXPECT_TRUE(ReadHandle(*static_cast<CKHandleNTFS*>(read)) == content);
        const int64_t fuse = FuseFreeClusters(copy);
        if (fuse >= 0) {
            EXPECT_EQ(fuse, m.Drive()->GetFreeClusters());
        }
    }

    // Deleted: its clusters, list clusters and extension records go back.
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        const int64_t record = RootRecord(d, u"target.bin");
        ASSERT_GE(record, 24);
        std::vector<uint8_t> base(d->GetRecordSize());
        uint16_t flags = 0, mask = 0;
        ASSERT_EQ(d->ReadFileRecord(record, base.data(), true, &mask, &flags), 0);
        const uint32_t list = ntfs::FindAttributeOffset(base.data(), d->GetRecordSize(), ntfs::kAttributeList);
        ASSERT_NE(list, 0u);
        ASSERT_NE(base[list + ntfs::kAttrNonResident], 0);
        // As many list clusters as the fixture's list had (one).
        const int64_t listClusters =
            static_cast<int64_t>(le::Load64(base.data() + list + ntfs::kAttrAllocatedSize)) / d->GetClusterSize();
        EXPECT_EQ(listClusters, 1);
        const int64_t records = d->GetFreeMftRecords();
        d->BeginWrite();
        EXPECT_EQ(d->DeleteFile(P(u"target.bin"), false), 0);
        EXPECT_FALSE(d->FileExists(P(u"target.bin"), false));
        d->EndWrite();
        EXPECT_EQ(d->GetFreeClusters(), freeBefore + 700 + listClusters);
        if (records >= 0) {
            EXPECT_GT(d->GetFreeMftRecords(), records + 1) << "the base and its extension records";
        }
    }
    ExpectConsistent(copy);
    std::string listing;
    EXPECT_EQ(kvtest::RunTool("ntfsls -a " + Q(copy) + " 2>&1", &listing), 0) << listing;
    EXPECT_EQ(("\n" + listing).find("\ntarget.bin\n"), std::string::npos) << listing;
    EXPECT_NE(("\n" + listing).find("\nother.bin\n"), std::string::npos) << listing;
    othersKept("delete");
    const int64_t fuseAfter = FuseFreeClusters(copy);
    if (fuseAfter >= 0) {
        EXPECT_EQ(fuseAfter, freeBefore + 701);
    }

    // Made again under its name.
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        CKDateTime t;
        t.FromFileTime(133000000000000000ull);
        ASSERT_EQ(d->CreateFile(P(u"target.bin"), 0, 0x20, t, t, t), 0);
        content = Random(600 * 512 + 300, rng);
        EXPECT_EQ(WriteAt(d, u"target.bin", 0, content), 0);
        d->EndWrite();
    }
    ExpectConsistent(copy);
    EXPECT_TRUE(Cat(copy, "target.bin") == content);
    othersKept("replace");
}

// streams.txt: 60 named streams spread by ntfs-3g over extension records,
// several in one record, under a list outside the base record. s30, in a
// record it shares with five others, is rewritten larger (its new runs go
// elsewhere, its old piece leaves the shared record), s6 in the base record
// in the middle; of two resident ones in that shared record, s31 grows
// there and s32 outgrows it into clusters. The rest keep their bytes. Then the file goes with all its records and clusters.
class NtfsListStreams : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(ClusterSizes, NtfsListStreams, ::testing::ValuesIn(kClusterSizes),
                         [](const ::testing::TestParamInfo<int>& i) { return "c" + std::to_string(i.param); });

TEST_P(NtfsListStreams, StreamsRewrittenThenFileDeleted)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    ASSERT_EQ(ListResident(Image(c), "/streams.txt"), "No");
    const std::string copy = ScratchCopy(Image(c));
    std::mt19937 rng(43);
    const std::string s30 = Random(20000, rng);
    std::string s6;
    ASSERT_EQ(kvtest::RunTool("ntfscat -a 0x80 -n s6 " + Q(Image(c)) + " /streams.txt", &s6), 0);
    ASSERT_GT(s6.size(), 100u);
    s6.replace(50, 6, "middle");
    // Resident ones in that shared record: one stays there, one outgrows it.
    std::string s31, s32;
    ASSERT_EQ(kvtest::RunTool("ntfscat -a 0x80 -n s31 " + Q(Image(c)) + " /streams.txt", &s31), 0);
    ASSERT_EQ(s31, "value 31");
    s31 += " and more";
    const std::string s32Old = "value 32";
    s32 = s32Old + Random(5000, rng);
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        KDriveFileHandle h = nullptr;
        ASSERT_EQ(d->OpenFile(P(u"streams.txt"), h), 0);
        // s6 keeps its runs in the base record: no extension record is taken.
        const int64_t records = d->GetFreeMftRecords();
        EXPECT_GE(records, 0);
        EXPECT_EQ(d->SetStreamPointer(h, CKString(u"s6"), 50), 0);
        EXPECT_EQ(d->WriteStream(h, CKString(u"s6"), 6, "middle"), 0);
        EXPECT_EQ(d->GetFreeMftRecords(), records);
        EXPECT_EQ(d->WriteStream(h, CKString(u"s30"), static_cast<uint32_t>(s30.size()), s30.data()), 0);
        EXPECT_EQ(d->SetStreamPointer(h, CKString(u"s31"), 8), 0);
        EXPECT_EQ(d->WriteStream(h, CKString(u"s31"), 9, " and more"), 0);
        EXPECT_EQ(d->SetStreamPointer(h, CKString(u"s32"), s32Old.size()), 0);
        EXPECT_EQ(d->WriteStream(h, CKString(u"s32"), 5000, s32.data() + s32Old.size()), 0);
        d->CloseFile(h);
        d->EndWrite();
        // One s30 attribute left among the file's records: the old piece is
        // gone from the record it shared (no checker looks there).
        const int64_t base = RootRecord(d, u"streams.txt");
        int held = 0;
        std::vector<uint8_t> r(d->GetRecordSize());
        for (int64_t n = 24; n < d->GetRecordCount(); ++n) {
            uint16_t flags = 0, mask = 0;
            if (d->ReadFileRecord(n, r.data(), true, &mask, &flags) != 0 ||
                (n != base && static_cast<int64_t>(le::Load64(r.data() + ntfs::kRecBaseReference) & 0xFFFFFFFFFFFFull) != base))
                continue;
            for (uint32_t at = ntfs::FindAttributeOffset(r.data(), d->GetRecordSize(), ntfs::kData); at != 0;) {
                held += ntfs::AttributeNameIs(r.data(), d->GetRecordSize(), at, u"s30", 3) ? 1 : 0;
                const uint32_t next = at + le::Load32(r.data() + at + ntfs::kAttrLength);
                at = next + 8 < d->GetRecordSize() ? ntfs::FindAttributeOffset(r.data(), d->GetRecordSize(), ntfs::kData, next) : 0;
            }
        }
        EXPECT_EQ(held, 1);
    }
    ExpectConsistent(copy);
    for (const sRefStream& s : RefStreams(c)) {
        if (s.record != RecordOf(c, "streams.txt"))
            continue;
        std::string out;
        const std::string args = s.name.empty() ? "" : "-a 0x80 -n " + s.name + " ";
        EXPECT_EQ(kvtest::RunTool("ntfscat " + args + Q(copy) + " /streams.txt", &out), 0) << s.name;
        const std::map<std::string, std::string> changed = {{"s30", s30}, {"s6", s6}, {"s31", s31}, {"s32", s32}};
        const auto it = changed.find(s.name);
        const std::string expected = it != changed.end()
                                         ? it->second
                                         : Bytes(Fixture("c" + std::to_string(c) + ".img.data/" + s.key + ".ntfscat"));
        EXPECT_TRUE(out == expected) << "stream '" << s.name << "'";
    }
    int64_t free = -1;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        EXPECT_EQ(d->DeleteFile(P(u"streams.txt"), false), 0);
        d->EndWrite();
        free = d->GetFreeClusters();
    }
    ExpectConsistent(copy);
    std::string listing;
    EXPECT_EQ(kvtest::RunTool("ntfsls -a " + Q(copy) + " 2>&1", &listing), 0) << listing;
    EXPECT_EQ(("\n" + listing).find("\nstreams.txt\n"), std::string::npos) << listing;
    const int64_t fuse = FuseFreeClusters(copy);
    if (fuse >= 0) {
        EXPECT_EQ(fuse, free);
    }
}

// c512's listed.bin: a cluster written every other cluster, thousands of
// runs between holes under a list outside its record. Writes stay refused
// (it is sparse), but it is deleted with its records and list clusters.
TEST(NtfsListWrite, SparseFileWithOutsideListDeleted)
{
    NTFS_REQUIRE_FIXTURE();
    ASSERT_EQ(ListResident(Image(512), "/listed.bin"), "No");
    const std::string copy = ScratchCopy(Image(512));
    int64_t free = -1;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        const int64_t before = d->GetFreeClusters();
        d->BeginWrite();
        EXPECT_EQ(d->DeleteFile(P(u"listed.bin"), false), 0);
        d->EndWrite();
        free = d->GetFreeClusters();
        EXPECT_GT(free, before + 4000) << "its clusters and its list's";
    }
    ExpectConsistent(copy);
    std::string listing;
    EXPECT_EQ(kvtest::RunTool("ntfsls -a " + Q(copy) + " 2>&1", &listing), 0) << listing;
    EXPECT_EQ(("\n" + listing).find("\nlisted.bin\n"), std::string::npos) << listing;
    EXPECT_NE(("\n" + listing).find("\nsmall.txt\n"), std::string::npos) << listing;
    const int64_t fuse = FuseFreeClusters(copy);
    if (fuse >= 0) {
        EXPECT_EQ(fuse, free);
    }
}

// A record nearly full of resident named streams whose default stream then
// takes 40 single clusters: the runs go to an extension record, and the
// list naming them no longer fits the record either, so it moves out of it
// into a cluster of its own. (listed.img with target.bin deleted and its
// one large free run taken leaves single clusters only.)
TEST(NtfsListWrite, ListMovesOutOfAFullRecord)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Fixture("listed.img"));
    std::mt19937 rng(47);
    const std::string data = Random(40 * 512, rng);
    int64_t free = -1;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        ASSERT_EQ(d->DeleteFile(P(u"target.bin"), false), 0);
        CKDateTime t;
        t.FromFileTime(133000000000000000ull);
        // The one large free run taken whole: single clusters are left.
        int64_t start = 0, hog = 0;
        d->GetBitmapHandle()->FindLargestFreeRun(start, hog, 0, d->GetClusterCount() - 1);
        ASSERT_GT(hog, 1000);
        ASSERT_GT(d->GetFreeClusters() - d->GetReservedClusters() - hog, 100);
        ASSERT_EQ(d->CreateFile(P(u"hog.bin"), static_cast<uint64_t>(hog) * 512, 0x20, t, t, t), 0);
        ASSERT_EQ(d->CreateFile(P(u"full.bin"), 0, 0x20, t, t, t), 0);
        KDriveFileHandle h = nullptr;
        ASSERT_EQ(d->OpenFile(P(u"full.bin"), h), 0);
        std::vector<CKDriveNTFS::sStreamRoom> room(3);
        room[1] = {300, u"a"};
        room[2] = {300, u"b"};
        EXPECT_EQ(d->MakeRoomForStreams(h, room), 2);
        d->CloseFile(h);
        EXPECT_EQ(WriteAt(d, u"full.bin", 0, data), 0);
        d->EndWrite();
        free = d->GetFreeClusters();
    }
    ExpectConsistent(copy);
    EXPECT_EQ(ListResident(copy, "/full.bin"), "No");
    EXPECT_TRUE(Cat(copy, "full.bin") == data);
    for (const char* s : {"a", "b"}) {
        std::string out;
        EXPECT_EQ(kvtest::RunTool(std::string("ntfscat -a 0x80 -n ") + s + " " + Q(copy) + " /full.bin", &out), 0);
        EXPECT_EQ(out, std::string(300, '\0')) << s;
    }
    const int64_t fuse = FuseFreeClusters(copy);
    if (fuse >= 0) {
        EXPECT_EQ(fuse, free);
    }
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        EXPECT_EQ(d->DeleteFile(P(u"full.bin"), false), 0);
        d->EndWrite();
        EXPECT_EQ(d->GetFreeClusters(), free + 40 + 1);
    }
    ExpectConsistent(copy);
}
