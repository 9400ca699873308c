// RAID parameter detection over members handed in shuffled: every kind,
// stripe size and order is built as a candidate and scored; the one the
// members were split with scores highest, a stopped analysis goes on at the
// next candidate, and the committed candidate mounts its volume. Most tests
// score with a stand-in that counts how much of the original volume a
// partition reads back (quick, and each candidate one poll of the clock);
// one runs the kernel's own plausibility checks.
#include "tests/kernel_arrays/ArraysTestSupport.h"

#include "kernel/api/CIDevice.h"
#include "kernel/base/CKProgress.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/VirtualDeviceIds.h"
#include "kernel/scan/raid/CKRaid.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Utf8Text.h"

#include <cstring>

using namespace arrtest;

namespace {

// The image is loaded on the first call and kept for the rest of the run. StandInCheck indexes it
// up to sector 4000 without a bounds test, so the fixture must hold at least 4001 * 512 =
// 2,048,512 bytes.
const std::string& Original()
{
    static const std::string bytes = kvtest::ReadFileBytes(Fixture("vol.img"));
    return bytes;
}

// Strong when the partition reads as the volume at a spread of places,
// medium when only its boot sector does.
uint64_t StandInCheck(CKPartition& partition, uint8_t, bool, uint32_t& folders, uint32_t& files, uint64_t& bytes)
{
    kvtest::FakeClock::Advance(1); // one cancellation poll per candidate
    uint8_t sector[512];
    // Pairs such as 15/16, 63/64 and 127/128 straddle multiples of the unit sizes under test, so a
    // wrong order or size is likely to show even when sector 0 happens to match.
    const int64_t places[] = {0, 1, 7, 15, 16, 17, 31, 63, 64, 65, 100, 127, 128, 200, 255, 300, 511, 1000, 4000};
    uint32_t same = 0;
    for (int64_t lba : places)
        if (partition.ReadSectors(lba, 1, sector) == 0 && std::memcmp(sector, &Original()[lba * 512], 512) == 0)
            ++same;
    folders = 2;
    files = 4;
    bytes = static_cast<uint64_t>(same) * 512;
    if (same == sizeof(places) / sizeof(places[0]))
        return 0xF1C07FFD;
    return same > 0 && places[0] == 0 ? 0x11803FFD : 0;
}

class RaidDetectTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        SetRaidVolumeCheck(&StandInCheck);
        kvtest::FakeClock::Set(1000);
        GetKernelProgress().SetClock(&kvtest::FakeClock::Now);
    }
    void TearDown() override
    {
        SetRaidVolumeCheck(nullptr);
        GetKernelProgress().SetClock(nullptr);
        KernelTest::TearDown();
    }

    // The candidate with the most strong partitions (the first of equals).
    static uint32_t Best(Raid& raid, uint32_t& strongCount)
    {
        // 0 is also what comes back when no candidate is strong, so callers must check strongCount
        // before they use the index.
        uint32_t best = 0, bestStrong = 0;
        strongCount = 0;
        for (uint32_t k = 0; k < raid.GetCandidateCount(); ++k) {
            uint32_t strong = 0, medium = 0, weak = 0, files = 0, folders = 0;
            int64_t bytes = 0;
            EXPECT_EQ(raid.GetResult(k, strong, medium, weak, files, folders, bytes), 1u);
            // This counts candidates, not partitions: a total of 1 means the winner stands alone
            // and no tie was settled by position.
            if (strong > 0)
                ++strongCount;
            if (strong > bestStrong) {
                best = k;
                bestStrong = strong;
            }
        }
        return best;
    }

    // The candidate's members as indexes into disks.
    std::vector<int> Order(Raid& raid, uint32_t k, const std::vector<std::unique_ptr<Device>>& disks, uint8_t& kind,
                           uint32_t& stripe)
    {
        tVECTOR<Device*> members;
        tVECTOR<int64_t> offsets, sizes;
        // GetCandidate returns the stripe size and fills the rest. The Device objects it puts in
        // members belong to the caller, who must delete them.
        stripe = raid.GetCandidate(k, kind, members, offsets, sizes);
        std::vector<int> order;
        for (uint32_t i = 0; i < members.GetCount(); ++i) {
            Device* m = *members.GetAt(i);
            int index = -1;
            // These wrappers are not the ones in disks, so the match is made on the kernel device
            // behind each. A null member, or one not found in disks, stays -1.
            for (size_t d = 0; d < disks.size(); ++d)
                if (m && Kernel(m) == Kernel(disks[d].get()))
                    index = static_cast<int>(d);
            order.push_back(index);
            delete m;
        }
        return order;
    }
};

} // namespace

TEST_F(RaidDetectTest, StripeMembersInShuffledOrderAreFoundAgain)
{
    // Disks 0, 1, 2 hold members 2, 0, 1 of a stripe of 16-sector units.
    ASSERT_TRUE(Open({"stripe16.2", "stripe16.0", "stripe16.1"}));
    // disks owns the devices and members only points at them. Declared before raid, disks is
    // destroyed after it, so the pointers stay valid for as long as raid lives.
    std::vector<std::unique_ptr<Device>> disks;
    tVECTOR<Device*> members;
    tVECTOR<int64_t> offsets, sizes;
    tVECTOR<uint32_t> stripes;
    for (uint32_t i = 0; i < 3; ++i) {
        disks.push_back(DeviceAt(i));
        members.Add(disks.back().get());
        offsets.Add(16);
    }
    Put<uint32_t>(stripes, {4, 8, 16, 32});
    std::unique_ptr<Raid> raid(m_root->GetRaid());
    ASSERT_NE(raid, nullptr);
    ASSERT_EQ(raid->SetParameters(3, stripes, members, offsets, sizes, 0), 1u);
    EXPECT_EQ(raid->GetCandidateCount(), 4u * 6u);
    EXPECT_EQ(raid->Analyze(), 0u);
    EXPECT_EQ(raid->GetEvaluatedCount(), 24u);
    uint32_t strongCount = 0;
    const uint32_t best = Best(*raid, strongCount);
    EXPECT_EQ(strongCount, 1u);
    uint8_t kind = 0;
    uint32_t stripe = 0;
    // Position i names the disk that holds stripe member i: member 0 is on disk 1, member 1 on
    // disk 2 and member 2 on disk 0.
    EXPECT_EQ(Order(*raid, best, disks, kind, stripe), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(stripe, 16u);
    // Candidates never take a virtual-device id.
    EXPECT_EQ(GetHeldVirtualDeviceIdCount(), 0u);
}

TEST_F(RaidDetectTest, Raid5FoundAfterAStopAndTheCommittedCandidateListsAsMdir)
{
    // Left-symmetric RAID 5 of 64-sector units over 4 members, handed in as
    // 3, 1, 0, 2.
    ASSERT_TRUE(Open({"raid5-ls4.3", "raid5-ls4.1", "raid5-ls4.0", "raid5-ls4.2"}));
    std::vector<std::unique_ptr<Device>> disks;
    tVECTOR<Device*> members;
    tVECTOR<int64_t> none;
    tVECTOR<uint32_t> stripes;
    for (uint32_t i = 0; i < 4; ++i) {
        disks.push_back(DeviceAt(i));
        members.Add(disks.back().get());
    }
    Put<uint32_t>(stripes, {32, 64});
    std::unique_ptr<Raid> raid(m_root->GetRaid());
    ASSERT_NE(raid, nullptr);
    // Kind 9 asks for four RAID 5 layouts at once, and each candidate reports its own kind, 5 to
    // 8. Empty offset and size lists are accepted.
    ASSERT_EQ(raid->SetParameters(9, stripes, members, none, none, 0), 1u);
    ASSERT_EQ(raid->GetCandidateCount(), 4u * 2u * 24u);

    // The user stops after 50 candidates; the next run starts at 50.
    for (int i = 0; i < 49; ++i)
        events.QueueCancelled(false);
    // The 50th answer ends the run once candidate 49, counting from 0, is scored; Analyze then
    // returns 1.
    events.QueueCancelled(true);
    EXPECT_EQ(raid->Analyze(), 1u);
    EXPECT_EQ(raid->GetEvaluatedCount(), 50u);
    uint32_t strong = 0, medium = 0, weak = 0, files = 0, folders = 0;
    int64_t bytes = 0;
    ASSERT_EQ(raid->GetResult(50, strong, medium, weak, files, folders, bytes), 1u);
    EXPECT_EQ(strong + medium + weak + files, 0u);
    bool stoppedShown = false;
    for (const kvtest::FakeEvents::Call& c : events.Calls())
        for (const std::string& a : c.args)
            stoppedShown = stoppedShown || a == "Analiz Raid stopped";
    EXPECT_TRUE(stoppedShown);
    // Kinds vary slowest, so kind 5 takes up candidates 0 to 47 here (2 sizes * 24 orders). The
    // winner was therefore scored before the stop, and the second run must keep the earlier
    // results while it adds 50 to 191.
    EXPECT_EQ(raid->Analyze(), 0u);
    EXPECT_EQ(raid->GetEvaluatedCount(), 192u);

    uint32_t strongCount = 0;
    const uint32_t best = Best(*raid, strongCount);
    EXPECT_EQ(strongCount, 1u);
    uint8_t kind = 0;
    uint32_t stripe = 0;
    EXPECT_EQ(Order(*raid, best, disks, kind, stripe), (std::vector<int>{2, 1, 3, 0}));
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(stripe, 64u);

    // Committed, the candidate mounts its FAT volume.
    std::unique_ptr<Device> device(raid->GetDevice(best, 1));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(kvtest::Utf8(device->GetDisplayName()), "Physical Raid5 (LS)" + std::to_string(best));
    // Members appear in candidate order as 80h plus the disk index, so order 2, 1, 3, 0 gives 82h,
    // 81h, 83h, 80h.
    EXPECT_EQ(kvtest::Utf8(device->GetBiosVersion()), "[82h]+[81h]+[83h]+[80h]");
    CKPartition* volume = Kernel(device.get())->GetPartition(0, PartFilter::All);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(VolumeList(volume->GetVolume()), ListFile(Fixture("vol.list")));
    // Checked while device is still alive: even the committed array holds no virtual-device id.
    EXPECT_EQ(GetHeldVirtualDeviceIdCount(), 0u);
}

TEST_F(RaidDetectTest, CandidateSpaceAndHostileParameters)
{
    ASSERT_TRUE(Open({"raid5-ls.0", "raid5-ls.1", "raid5-ls.2"}));
    std::unique_ptr<Device> d0 = DeviceAt(0), d1 = DeviceAt(1), d2 = DeviceAt(2);
    std::unique_ptr<Raid> raid(m_root->GetRaid());
    ASSERT_NE(raid, nullptr);
    tVECTOR<Device*> three, two, oneMissing, twoMissing, thirteen, eleven;
    tVECTOR<int64_t> none, negative;
    tVECTOR<uint32_t> noStripes, zero, odd, huge;
    Put<Device*>(three, {d0.get(), d1.get(), d2.get()});
    Put<Device*>(two, {d0.get(), d1.get()});
    Put<Device*>(oneMissing, {d0.get(), nullptr, d2.get()});
    Put<Device*>(twoMissing, {d0.get(), nullptr, nullptr});
    for (int i = 0; i < 13; ++i)
        thirteen.Add(d0.get());
    for (int i = 0; i < 11; ++i)
        eleven.Add(d0.get());
    Put<int64_t>(negative, {-1, 0, 0});
    Put<uint32_t>(zero, {16, 0});
    Put<uint32_t>(odd, {16, 24});
    Put<uint32_t>(huge, {1u << 31});

    // Three members, all RAID 5 layouts, the default stripe sizes.
    ASSERT_EQ(raid->SetParameters(9, noStripes, three, none, none, 0), 1u);
    // 4 layouts * 8 default stripe sizes (1 to 128, doubling) * 3! orders = 192.
    EXPECT_EQ(raid->GetCandidateCount(), 192u);
    std::vector<std::unique_ptr<Device>> disks;
    disks.push_back(DeviceAt(0));
    disks.push_back(DeviceAt(1));
    disks.push_back(DeviceAt(2));
    uint8_t kind = 0;
    uint32_t stripe = 0;
    tVECTOR<Device*> members;
    tVECTOR<int64_t> offsets, sizes;
    struct sRow {
        uint32_t k;
        uint8_t kind;
        uint32_t stripe;
        std::vector<int> order;
    };
    // Kind varies slowest and order fastest: k = layout * 48 + size * 6 + order. 191 = 3 * 48 + 7
    // * 6 + 5 is the last layout, size 128 and the last order, while 6 is the first order of size
    // 2.
    const sRow rows[] = {{0, 5, 1, {0, 1, 2}},  {5, 5, 1, {2, 1, 0}},   {6, 5, 2, {0, 1, 2}},
                         {48, 6, 1, {0, 1, 2}}, {191, 8, 128, {2, 1, 0}}};
    for (const sRow& r : rows) {
        // The lambda is called on the spot. It also sets the outer kind and stripe, which is why
        // those are checked after it, and it frees the member devices GetCandidate handed out.
        auto got = [&]() {
            std::vector<int> order;
            tVECTOR<Device*> m;
            stripe = raid->GetCandidate(r.k, kind, m, offsets, sizes);
            for (uint32_t i = 0; i < m.GetCount(); ++i) {
                for (size_t d = 0; d < disks.size(); ++d)
                    if (Kernel(*m.GetAt(i)) == Kernel(disks[d].get()))
                        order.push_back(static_cast<int>(d));
                delete *m.GetAt(i);
            }
            return order;
        }();
        EXPECT_EQ(got, r.order) << r.k;
        EXPECT_EQ(kind, r.kind) << r.k;
        EXPECT_EQ(stripe, r.stripe) << r.k;
    }
    // Indexes run to 191; one past the end returns 0 and clears kind.
    EXPECT_EQ(raid->GetCandidate(192, kind, members, offsets, sizes), 0u);
    EXPECT_EQ(kind, 0);
    std::unique_ptr<Device> twelve(raid->GetDevice(12, 0));
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(kvtest::Utf8(twelve->GetDisplayName()), "Physical Raid5 (LS)12");
    twelve.reset();

    // A span of three: six orders of stripe size 1.
    ASSERT_EQ(raid->SetParameters(2, odd, three, none, none, 0), 1u);
    EXPECT_EQ(raid->GetCandidateCount(), 6u);
    EXPECT_EQ(raid->GetCandidate(3, kind, members, offsets, sizes), 1u);
    for (uint32_t i = 0; i < members.GetCount(); ++i)
        delete *members.GetAt(i);
    // RAID 5 with one member missing names it BAD.
    ASSERT_EQ(raid->SetParameters(5, huge, oneMissing, none, none, 0), 1u);
    EXPECT_EQ(raid->GetDevice(0, 0), nullptr) << "2^31-sector units: no whole row on the members";
    // 24 is not a power of two, and one bad size refuses the whole list although 16 alone is
    // accepted below.
    ASSERT_EQ(raid->SetParameters(5, odd, oneMissing, none, none, 0), 0u);
    tVECTOR<uint32_t> sixteen;
    Put<uint32_t>(sixteen, {16});
    ASSERT_EQ(raid->SetParameters(5, sixteen, oneMissing, none, none, 0), 1u);
    std::unique_ptr<Device> degraded(raid->GetDevice(0, 0));
    ASSERT_NE(degraded, nullptr);
    EXPECT_EQ(kvtest::Utf8(degraded->GetBiosVersion()), "[80h]+[BAD]+[82h]");
    degraded.reset();

    struct sHostile {
        const char* what;
        uint8_t kind;
        const tVECTOR<uint32_t>* stripes;
        const tVECTOR<Device*>* members;
        const tVECTOR<int64_t>* offsets;
    };
    // 13! = 6,227,020,800 does not fit in 32 bits, but 4 * 8 * 11! = 1,277,337,600 and 11! =
    // 39,916,800 do, so the last two rows depend on a limit lower than 32-bit overflow.
    const sHostile hostile[] = {
        {"kind 0", 0, &noStripes, &three, &none},
        {"kind 4", 4, &noStripes, &three, &none},
        {"kind 10", 10, &noStripes, &three, &none},
        {"stripe of one member", 3, &noStripes, &oneMissing, &none},
        {"raid5 of two", 5, &noStripes, &two, &none},
        {"stripe size 0", 3, &zero, &three, &none},
        {"raid5 stripe size 24", 9, &odd, &three, &none},
        {"stripe with a member missing", 3, &noStripes, &oneMissing, &none},
        {"raid5 with two missing", 5, &noStripes, &twoMissing, &none},
        {"negative offset", 3, &noStripes, &three, &negative},
        {"13! candidates", 3, &noStripes, &thirteen, &none},
        {"4 x 8 x 11! candidates", 9, &noStripes, &eleven, &none},
        {"11! candidates, more than the program can hold", 2, &noStripes, &eleven, &none},
    };
    for (const sHostile& h : hostile) {
        // Before the first row raid still holds the six candidates of the degraded array, so a
        // refusal must also drop the old set, not merely leave it unchanged.
        EXPECT_EQ(raid->SetParameters(h.kind, *h.stripes, *h.members, *h.offsets, none, 0), 0u) << h.what;
        EXPECT_EQ(raid->GetCandidateCount(), 0u) << h.what;
        // With nothing to score, Analyze returns 1, the same value as for a run the user stopped.
        EXPECT_EQ(raid->Analyze(), 1u) << h.what;
        EXPECT_EQ(raid->GetDevice(0, 1), nullptr) << h.what;
    }
    EXPECT_EQ(GetHeldVirtualDeviceIdCount(), 0u);
}

TEST_F(RaidDetectTest, ThePlausibilityChecksScoreTheTrueStripeHighest)
{
    // The kernel's own checks instead of the stand-in.
    SetRaidVolumeCheck(nullptr);
    ASSERT_TRUE(Open({"stripe16.2", "stripe16.0", "stripe16.1"}));
    std::vector<std::unique_ptr<Device>> disks;
    tVECTOR<Device*> members;
    tVECTOR<int64_t> offsets, sizes;
    tVECTOR<uint32_t> stripes;
    for (uint32_t i = 0; i < 3; ++i) {
        disks.push_back(DeviceAt(i));
        members.Add(disks.back().get());
        offsets.Add(16);
    }
    Put<uint32_t>(stripes, {8, 16, 32});
    std::unique_ptr<Raid> raid(m_root->GetRaid());
    ASSERT_NE(raid, nullptr);
    ASSERT_EQ(raid->SetParameters(3, stripes, members, offsets, sizes, 1), 1u);
    EXPECT_EQ(raid->Analyze(), 0u);
    uint32_t strongCount = 0;
    const uint32_t best = Best(*raid, strongCount);
    EXPECT_EQ(strongCount, 1u);
    uint8_t kind = 0;
    uint32_t stripe = 0;
    EXPECT_EQ(Order(*raid, best, disks, kind, stripe), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(stripe, 16u);
    uint32_t strong = 0, medium = 0, weak = 0, files = 0, folders = 0;
    int64_t bytes = 0;
    ASSERT_EQ(raid->GetResult(best, strong, medium, weak, files, folders, bytes), 1u);
    EXPECT_GT(files, 0u);
}
