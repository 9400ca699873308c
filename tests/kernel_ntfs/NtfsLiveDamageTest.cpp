// Volumes mkntfs made and ntfs-3g filled, each damaged by one fixed change
// that ntfs-3g does not notice (it mounts, lists and reads every file as
// before): the $MFT's bitmap calls live records free, $Bitmap calls free
// the clusters of $UpCase, of a folder's index, of an ordinary file, of a
// named stream, of a piece of a file another record holds, of an
// attribute list, or two files' runs share clusters. Written through the
// path interface, every change is refused as a corrupted disk structure
// before anything is written, the user is told once what is damaged, and
// the image stays byte for byte as it was: ntfs-3g and ntfsls read the
// same files with the same bytes. A sound volume's checks run once a
// mount: not again after the driver's own label or boot-sector write, but
// again after another writer's write.
#include "NtfsTestSupport.h"

#include "kernel/base/CKDateTime.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "tests/support/FakeEvents.h"

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace ntfstest;

namespace {

CKString P(const std::u16string& s) { return CKString((u"C:\\" + s).c_str()); }

CKDateTime When()
{
    CKDateTime t;
    t.FromFileTime(133000000000000000ull);
    return t;
}

uint64_t DeviceBytes(const char* function)
{
    uint64_t n = 0;
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        n += c.function == function ? c.length : 0;
    return n;
}

int64_t RecordOfPath(CKDriveNTFS* d, int64_t folder, const std::u16string& name)
{
    uint64_t ref = 0;
    return d->LookupName(folder, name.data(), static_cast<uint32_t>(name.size()), ref, nullptr) == 0
               ? static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull)
               : -1;
}

// Bytes of the image to write: offset, new byte.
using Patches = std::map<uint64_t, uint8_t>;

// Where byte n of a stream lies in the image.
uint64_t StreamByteAt(CKDriveNTFS* d, const CKHandleNTFS& h, int64_t n)
{
    const uint32_t ss = d->GetSectorSize();
    const int64_t sector = h.StreamToVolumeSector(n / ss);
    EXPECT_GE(sector, 0) << "byte " << n;
    return static_cast<uint64_t>(sector) * ss + static_cast<uint64_t>(n % ss);
}

// The $Bitmap bits of clusters [start, start + count) cleared.
void ClearClusters(CKDriveNTFS* d, const std::string& image, int64_t start, int64_t count, Patches& p)
{
    for (int64_t c = start; c < start + count; ++c) {
        const uint64_t at = StreamByteAt(d, *d->GetBitmapHandle(), c / 8);
        if (p.count(at) == 0)
            p[at] = static_cast<uint8_t>(ReadPiece(image, at, 1)[0]);
        p[at] &= static_cast<uint8_t>(~(1u << (c % 8)));
    }
}

// Every cluster of the stream's runs (or its last cluster alone, or one
// in the middle) marked free.
enum class Which { All, Last, Middle };

void ClearStream(CKDriveNTFS* d, const std::string& image, int64_t record, uint32_t type, const std::u16string& name,
                 Which which, Patches& p)
{
    CKHandleNTFS h(d, 0);
    ASSERT_TRUE(d->OpenAttribute(record, type, name.empty() ? nullptr : name.data(),
                                 static_cast<uint32_t>(name.size()), h, true))
        << "record " << record;
    ASSERT_FALSE(h.IsResident()) << "record " << record;
    std::vector<sDataRun> held;
    for (const sDataRun& r : h.Runs())
        if ((r.flags & sDataRun::kSparse) == 0)
            held.push_back(r);
    ASSERT_FALSE(held.empty());
    if (which == Which::All) {
        for (const sDataRun& r : held)
            ClearClusters(d, image, r.start, r.count, p);
    } else if (which == Which::Last) {
        ClearClusters(d, image, held.back().start + held.back().count - 1, 1, p);
    } else {
        int64_t total = 0;
        for (const sDataRun& r : held)
            total += r.count;
        int64_t k = total / 2;
        for (const sDataRun& r : held) {
            if (k < r.count) {
                ClearClusters(d, image, r.start + k, 1, p);
                break;
            }
            k -= r.count;
        }
    }
}

struct sDamage {
    const char* what;
    const char* image;
    uint32_t sectorSize;
    // The files the refused script writes into and deletes.
    const char16_t* written;
    const char16_t* deleted;
    // What the message names.
    const char* told;
    void (*damage)(CKDriveNTFS* d, const std::string& image, Patches& p);
};

// Eight live records from 24 on, one byte of the $MFT's bitmap, marked free.
void LiveRecordsFree(CKDriveNTFS* d, const std::string& image, Patches& p)
{
    std::vector<uint8_t> r(d->GetRecordSize());
    for (int64_t byte = 3; byte * 8 + 8 <= d->GetRecordCount(); ++byte) {
        bool all = true;
        for (int64_t k = byte * 8; k < byte * 8 + 8 && all; ++k) {
            uint16_t flags = 0, mask = 0;
            all = d->ReadFileRecord(k, r.data(), true, &mask, &flags) == 0 &&
                  (le::Load16(r.data() + ntfs::kRecFlags) & ntfs::kRecInUse) != 0;
        }
        if (all) {
            const uint64_t at = StreamByteAt(d, *d->GetMftBitmapHandle(), byte);
            ASSERT_EQ(ReadPiece(image, at, 1), std::string(1, '\xff'));
            p[at] = 0;
            return;
        }
    }
    FAIL() << "no eight live records in a row";
}

void UpCaseFree(CKDriveNTFS* d, const std::string& image, Patches& p)
{
    ClearStream(d, image, 10, ntfs::kData, u"", Which::All, p);
}

void RootIndexFree(CKDriveNTFS* d, const std::string& image, Patches& p)
{
    ClearStream(d, image, ntfs::kRootRecord, ntfs::kIndexAllocation, u"$I30", Which::All, p);
}

void SecureFree(CKDriveNTFS* d, const std::string& image, Patches& p)
{
    ClearStream(d, image, 9, ntfs::kData, u"$SDS", Which::Last, p);
}

void FileMiddleFree(CKDriveNTFS* d, const std::string& image, Patches& p)
{
    ClearStream(d, image, RecordOfPath(d, 5, u"big.bin"), ntfs::kData, u"", Which::Middle, p);
}

void FileLastFree(CKDriveNTFS* d, const std::string& image, Patches& p)
{
    ClearStream(d, image, RecordOfPath(d, 5, u"frag1.bin"), ntfs::kData, u"", Which::Last, p);
}

void FolderIndexFree(CKDriveNTFS* d, const std::string& image, Patches& p)
{
    ClearStream(d, image, RecordOfPath(d, 5, u"many"), ntfs::kIndexAllocation, u"$I30", Which::All, p);
}

void StreamFree(CKDriveNTFS* d, const std::string& image, Patches& p)
{
    ClearStream(d, image, RecordOfPath(d, 5, u"streams.txt"), ntfs::kData, u"s3", Which::All, p);
}

// A piece of listed.bin's $DATA far from its start: an extension record holds it.
void ListedPieceFree(CKDriveNTFS* d, const std::string& image, Patches& p)
{
    ClearStream(d, image, RecordOfPath(d, 5, u"listed.bin"), ntfs::kData, u"", Which::Last, p);
}

void ListFree(CKDriveNTFS* d, const std::string& image, Patches& p)
{
    const sOutsideList list = OutsideList(d, u"target.bin");
    ASSERT_GE(list.record, 0);
    const int64_t first = static_cast<int64_t>(list.at / d->GetClusterSize());
    ClearClusters(d, image, first, (static_cast<int64_t>(list.size) + d->GetClusterSize() - 1) / d->GetClusterSize(),
                  p);
}

// init.bin's one run moved into big.bin's clusters: both files hold them,
// and $Bitmap marks them in use.
void CrossLinked(CKDriveNTFS* d, const std::string& image, Patches& p)
{
    CKHandleNTFS big(d, 0);
    ASSERT_TRUE(d->OpenAttribute(RecordOfPath(d, 5, u"big.bin"), ntfs::kData, nullptr, 0, big, true));
    ASSERT_GE(big.GetRunCount(), 1u);
    const int64_t record = RecordOfPath(d, 5, u"init.bin");
    const uint32_t size = d->GetRecordSize();
    const uint64_t recordAt = RecordAt(d, record);
    std::string raw = ReadPiece(image, recordAt, size);
    std::vector<uint8_t> r(raw.begin(), raw.end());
    ntfs::ApplyFixups(r.data(), size);
    const uint32_t at = ntfs::FindAttributeByName(r.data(), size, ntfs::kData, nullptr, 0);
    ASSERT_NE(at, 0u);
    ASSERT_EQ(r[at + ntfs::kAttrNonResident], 1);
    const uint32_t pairs = at + le::Load16(r.data() + at + ntfs::kAttrPairsOffset);
    const uint32_t lengthBytes = r[pairs] & 15, clusterBytes = r[pairs] >> 4;
    ASSERT_EQ(r[pairs + 1 + lengthBytes + clusterBytes], 0) << "init.bin has more than one run";
    const int64_t target = big.GetRun(0).start + 5;
    ASSERT_LT(target, int64_t{1} << (8 * clusterBytes - 1)) << "the cluster needs more bytes";
    for (uint32_t i = 0; i < clusterBytes; ++i) {
        const uint32_t o = pairs + 1 + lengthBytes + i;
        ASSERT_LT(o % 512, 510u) << "a fixup's byte";
        p[recordAt + o] = static_cast<uint8_t>(target >> (8 * i));
    }
}

const sDamage kDamages[] = {
    {"liveRecordsFreeInMftBitmap", "c4096.img", 512, u"big.bin", u"frag2.bin", "while the record is in use",
     LiveRecordsFree},
    {"upcaseClustersFree", "c4096.img", 512, u"big.bin", u"frag2.bin", "\"$UpCase\" (MFT record 10) free", UpCaseFree},
    {"rootIndexFree", "c4096.img", 512, u"big.bin", u"frag2.bin", "(MFT record 5) free", RootIndexFree},
    {"secureStreamFree", "c65536.img", 512, u"big.bin", u"frag2.bin", "\"$Secure\" (MFT record 9) free", SecureFree},
    {"fileMiddleClusterFree", "c4096.img", 512, u"small.txt", u"frag2.bin", "\"big.bin\"", FileMiddleFree},
    {"fileLastClusterFree", "c65536.img", 512, u"big.bin", u"frag2.bin", "\"frag1.bin\"", FileLastFree},
    {"folderIndexFree", "c4096.img", 512, u"big.bin", u"frag2.bin", "\"many\"", FolderIndexFree},
    {"folderIndexFreeOn4096ByteSectors", "s4096.img", 4096, u"big.bin", u"frag2.bin", "\"many\"", FolderIndexFree},
    {"namedStreamFree", "c4096.img", 512, u"big.bin", u"frag2.bin", "\"streams.txt\"", StreamFree},
    {"pieceInExtensionRecordFree", "c512.img", 512, u"big.bin", u"frag2.bin", "\"listed.bin\"", ListedPieceFree},
    {"attributeListFree", "listed.img", 512, u"keep\\middle.bin", u"keep\\small.txt", "\"target.bin\"", ListFree},
    {"crossLinked", "c4096.img", 512, u"small.txt", u"frag2.bin", "are held by", CrossLinked},
};

void PrintTo(const sDamage& d, std::ostream* os) { *os << d.what; }

class NtfsLiveDamage : public ::testing::TestWithParam<sDamage> {};

INSTANTIATE_TEST_SUITE_P(Damages, NtfsLiveDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<sDamage>& i) { return std::string(i.param.what); });

} // namespace

TEST_P(NtfsLiveDamage, EveryChangeIsRefusedAndNothingWritten)
{
    NTFS_REQUIRE_FIXTURE();
    const sDamage& c = GetParam();
    const std::string copy = ScratchCopy(Fixture(c.image));
    Patches patches;
    {
        MountedNtfs m(copy, "", c.sectorSize);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        ASSERT_NO_FATAL_FAILURE(c.damage(d, copy, patches));
    }
    ASSERT_FALSE(patches.empty());
    for (const auto& [at, byte] : patches)
        WritePiece(copy, at, std::string(1, static_cast<char>(byte)));
    // ntfs-3g reads the damaged volume whole.
    const std::set<std::string> before = FuseContents(copy);
    ASSERT_GT(before.size(), 5u) << "ntfs-3g does not read the damaged volume";
    const std::string listed = ListedTree(copy);
    ASSERT_FALSE(listed.empty());
    const std::string bytes = Bytes(copy);

    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    {
        MountedNtfs m(copy, "", c.sectorSize);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        events.ClearCalls();
        DeviceMap::ClearCalls();
        d->BeginWrite();
        EXPECT_EQ(d->CreateFile(P(u"new small.txt"), 10, 0x20, When(), When(), When()), kDiskCorrupt);
        EXPECT_EQ(d->CreateFile(P(u"new big.bin"), 70000, 0x20, When(), When(), When()), kDiskCorrupt);
        EXPECT_EQ(d->CreateFile(P(u"new folder"), 0, 0x10, When(), When(), When()), kDiskCorrupt);
        EXPECT_EQ(WriteAt(d, c.written, 100, std::string(9000, 'w')), kDiskCorrupt);
        EXPECT_EQ(Resize(d, c.written, 200000), kDiskCorrupt);
        EXPECT_EQ(d->DeleteFile(P(c.deleted), false), kDiskCorrupt);
        d->EndWrite();
        EXPECT_FALSE(d->SetLabel(CKString(u"CHANGED")));
        EXPECT_EQ(DeviceWrites(), 0u);
    }
    const std::vector<std::string> told = events.Lines("Message");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("is damaged"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(c.told), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("recover its files first"), std::string::npos) << told[0];
    EXPECT_TRUE(Bytes(copy) == bytes) << "the image changed";
    EXPECT_EQ(ListedTree(copy), listed);
    EXPECT_EQ(FuseContents(copy), before);
}

// The pass over the $MFT runs before the first change of a mount only:
// later changes, in the same or another write session, after the label
// and after a boot-sector write of the driver's own, read no more than
// what they change needs. A write another writer makes through the
// device (here: a folder's index marked free in $Bitmap), which the
// device tells the volume of, has the volume checked again, and the next
// change refused.
TEST(NtfsLiveChecks, RunOnceAMountAndAgainAfterAnotherWriter)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Fixture("bitmap.img"));
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    MountedNtfs m(copy);
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    const uint64_t mftBytes = static_cast<uint64_t>(d->GetRecordCount()) * d->GetRecordSize();
    ASSERT_GT(mftBytes, 8u << 20) << "the $MFT is too small to tell the pass from a change";
    // Reads of one create in a write session of its own.
    int n = 0;
    auto create = [&]() {
        DeviceMap::ClearCalls();
        d->BeginWrite();
        const uint16_t e = d->CreateFile(P(u"made " + std::u16string(1, static_cast<char16_t>(u'a' + n++))), 5000,
                                         0x20, When(), When(), When());
        d->EndWrite();
        EXPECT_EQ(e, 0);
        return DeviceBytes("ReadFile");
    };
    EXPECT_GE(create(), mftBytes) << "the first change reads the whole $MFT";
    EXPECT_LT(create(), mftBytes / 8);
    ASSERT_TRUE(d->SetLabel(CKString(u"LABELLED")));
    EXPECT_LT(create(), mftBytes / 8) << "checked again after the label";
    std::vector<uint8_t> boot(512);
    ASSERT_EQ(d->ReadBootSector(true, boot.data()), 0);
    ASSERT_EQ(d->WriteBootSector(true, boot.data(), true), 0);
    EXPECT_LT(create(), mftBytes / 8) << "checked again after the boot sector";
    EXPECT_TRUE(events.Lines("Message").empty());

    // Another writer marks free the first cluster of folder d's index.
    Patches p;
    CKHandleNTFS index(d, 0);
    ASSERT_TRUE(d->OpenAttribute(RecordOfPath(d, 5, u"d"), ntfs::kIndexAllocation, u"$I30", 4, index, true));
    ClearClusters(d, copy, index.GetRun(0).start, 1, p);
    ASSERT_EQ(p.size(), 1u);
    const uint64_t at = p.begin()->first;
    const uint32_t ss = d->GetSectorSize();
    WritePiece(copy, at, std::string(1, static_cast<char>(p.begin()->second)));
    // As the device tells the volumes on it of its writes.
    const std::string sector = ReadPiece(copy, at / ss * ss, ss);
    d->DeviceSectorsWritten(at / ss, 1, reinterpret_cast<const uint8_t*>(sector.data()));
    DeviceMap::ClearCalls();
    d->BeginWrite();
    EXPECT_EQ(d->CreateFile(P(u"after the other writer"), 10, 0x20, When(), When(), When()), kDiskCorrupt);
    d->EndWrite();
    EXPECT_EQ(DeviceWrites(), 0u);
    const std::vector<std::string> told = events.Lines("Message");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("\"d\""), std::string::npos) << told[0];
}
