// Resident streams resized and written across their record's limit on
// copies of the fixture volumes: from empty, small, full-record and
// non-resident starts to sizes around the largest value the record holds
// (zero among them), each file judged by ntfscat, the image by ntfsfix and
// ntfsresize. On 512-byte clusters a full-record value is longer than a
// cluster, so its move into clusters must keep every byte of it.
#include "NtfsTestSupport.h"

#include "kernel/base/CKDateTime.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"

#include <random>
#include <string>
#include <vector>

using namespace ntfstest;

namespace {

class NtfsResidentSize : public ::testing::TestWithParam<int> {};

CKString P(const std::u16string& s) { return CKString((u"C:\\" + s).c_str()); }

std::u16string Name(size_t i)
{
    const std::string s = "r" + std::to_string(100 + i) + ".bin";
    return std::u16string(s.begin(), s.end());
}

// The default $DATA of the file's record: resident or not; its record's
// bytes in use.
struct sDataState {
    bool found = false;
    bool resident = false;
    uint32_t inUse = 0;
};

sDataState DataState(CKDriveNTFS* d, const std::u16string& name)
{
    sDataState s;
    uint64_t ref = 0;
    if (d->LookupName(5, name.data(), static_cast<uint32_t>(name.size()), ref, nullptr) != 0)
        return s;
    std::vector<uint8_t> rec(d->GetRecordSize());
    uint16_t mask = 0, flags = 0;
    if (d->ReadFileRecord(ntfs::RecordOf(ref), rec.data(), true, &mask, &flags) != 0)
        return s;
    const uint32_t at = ntfs::FindAttributeByName(rec.data(), d->GetRecordSize(), ntfs::kData, nullptr, 0);
    s.found = at != 0;
    s.resident = at != 0 && rec[at + ntfs::kAttrNonResident] == 0;
    s.inUse = le::Load32(rec.data() + ntfs::kRecBytesInUse);
    return s;
}

} // namespace

TEST_P(NtfsResidentSize, SizesAroundTheRecordLimit)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    std::mt19937 rng(static_cast<uint32_t>(c));
    auto text = [&](size_t n) {
        std::string s(n, '\0');
        for (char& ch : s)
            ch = static_cast<char>(rng() | 1); // never a zero: a lost byte shows
        return s;
    };
    struct sCase {
        uint64_t start;  // written first (limit: the largest value the record holds)
        uint64_t target; // then the size set, or (write) grown by a write
        bool write;
        std::string expected;
        bool resident = false;
    };
    std::vector<sCase> cases;
    uint32_t recordSize = 0, limit = 0;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        recordSize = d->GetRecordSize();
        d->BeginWrite();
        CKDateTime t;
        t.FromFileTime(133000000000000000ull);
        // An empty file's record: the value may take what the record has left.
        ASSERT_EQ(d->CreateFile(P(u"probe.bin"), 0, 0x20, t, t, t), 0);
        const sDataState empty = DataState(d, u"probe.bin");
        ASSERT_TRUE(empty.found && empty.resident);
        limit = recordSize - empty.inUse;
        ASSERT_GT(limit, 300u);
        if (c == 512) {
            ASSERT_GT(limit, 512u) << "a full record's value must be longer than a cluster here";
        }
        const uint64_t starts[] = {0, 300, limit, 5000};
        const int64_t deltas[] = {-1, 0, 1};
        std::vector<uint64_t> targets = {0, 1, recordSize / 2 - 1, recordSize - 1, recordSize, recordSize + 1};
        for (int64_t delta : deltas)
            targets.push_back(static_cast<uint64_t>(limit + delta));
        for (uint64_t start : starts)
            for (uint64_t target : targets)
                for (bool write : {false, true})
                    if (!write || target > start)
                        cases.push_back({start, target, write, {}});
        for (size_t i = 0; i < cases.size(); ++i) {
            sCase& k = cases[i];
            const std::u16string name = Name(i);
            ASSERT_EQ(d->CreateFile(P(name), 0, 0x20, t, t, t), 0);
            const std::string first = text(static_cast<size_t>(k.start));
            if (!first.empty()) {
                ASSERT_EQ(WriteAt(d, name, 0, first), 0) << i;
            }
            ASSERT_EQ(DataState(d, name).resident, k.start <= limit) << i;
            if (k.write) {
                // A write of the last byte grows the value; the gap reads as zeros.
                const std::string last = text(1);
                ASSERT_EQ(WriteAt(d, name, k.target - 1, last), 0) << i;
                k.expected = first + std::string(static_cast<size_t>(k.target - 1 - k.start), '\0') + last;
            } else {
                ASSERT_EQ(Resize(d, name, k.target), 0) << i;
                k.expected = first.substr(0, static_cast<size_t>(std::min(k.start, k.target)));
                k.expected.resize(static_cast<size_t>(k.target), '\0');
            }
            // A value stays in its record while it fits; a non-resident one
            // comes back only below half a record.
            k.resident = k.start <= limit ? k.target <= limit : k.target < recordSize / 2 && k.target <= limit;
            const sDataState now = DataState(d, name);
            EXPECT_TRUE(now.found) << i;
            EXPECT_EQ(now.resident, k.resident)
                << "case " << i << ": " << k.start << " -> " << k.target << (k.write ? " by a write" : "");
        }
        d->EndWrite();
    }
    ExpectConsistent(copy);
    for (size_t i = 0; i < cases.size(); ++i) {
        const sCase& k = cases[i];
        const std::u16string n = Name(i);
        std::string out;
        ASSERT_EQ(kvtest::RunTool("ntfscat " + kvtest::ShellQuote(copy) + " " + std::string(n.begin(), n.end()), &out),
                  0);
        EXPECT_TRUE(out == k.expected) << "case " << i << ": " << k.start << " -> " << k.target
                                       << (k.write ? " by a write" : "") << ", " << out.size() << " bytes read, "
                                       << k.expected.size() << " expected";
    }
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, NtfsResidentSize, ::testing::ValuesIn(kClusterSizes),
                         [](const ::testing::TestParamInfo<int>& i) { return "c" + std::to_string(i.param); });
