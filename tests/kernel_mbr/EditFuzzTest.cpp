// Mutation campaign over the MBR editors: damaged sector 0 and EBR chains,
// edited and backed up under a watchdog. No write leaves the disk or lands
// outside whole sectors, a refused edit writes nothing but a new signature,
// and no table sfdisk refuses is made from one it accepted.
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/PartitionCodes.h"
#include "tests/kernel_mbr/MbrTestSupport.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/support/FuzzEnv.h"

#include <cstdio>
#include <random>
#include <set>

using namespace mbrtest;

namespace {

struct sOrigin {
    const char* image;
    std::vector<int64_t> tables; // sector 0 and the EBRs
};

// Mutate aims only at the sectors listed here, so each list has to name sectors inside its image:
// Repair later copies the same sectors back out of the bytes read from that image.
const sOrigin kOrigins[] = {
    {"ext.img", {0, 6144, 12288}},
    {"linkonly.img", {0, 6144, 12288, 20000, 22000}},
};

class EditFuzz : public MbrDevice {
protected:
    // Puts the original bytes back into the sectors a case changed.
    void Repair(const std::string& original, const std::set<int64_t>& sectors)
    {
        // "r+b" changes sectors in place; a mode that truncates would lose the rest of the image.
        FILE* f = std::fopen(kvtest::NativePath(path).c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        for (int64_t lba : sectors) {
            std::fseek(f, static_cast<long>(lba * 512), SEEK_SET);
            std::fwrite(original.data() + lba * 512, 1, 512, f);
        }
        std::fclose(f);
    }

    // Makes one to three small changes to the image file, each in one of the origin's table
    // sectors. A sector goes into `dirty` before it is written, so that Repair can undo the case;
    // a sector hit twice is kept once.
    void Mutate(std::mt19937& rng, const sOrigin& origin, std::set<int64_t>& dirty)
    {
        FILE* f = std::fopen(kvtest::NativePath(path).c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        const int64_t total = 32768;
        // The draw below uses `rng() % 15`, the length of this list, so the two must change
        // together. 32767 and 32768 are the last sector of a disk of `total` sectors and the one
        // after it; 0xFFFFFFFF overflows 32 bits as soon as anything is added to it.
        const uint32_t interesting[] = {0, 1, 62, 63, 2048, 4096, 6144, 8192, 12288, 20480, 32767, 32768, 40000,
                                        0x7FFFFFFF, 0xFFFFFFFF};
        for (int k = 1 + rng() % 3; k > 0; --k) {
            const int64_t lba = origin.tables[rng() % origin.tables.size()];
            dirty.insert(lba);
            // The four 16-byte entries start at byte 446, so this gives 446, 462, 478 or 494.
            const uint32_t entry = 446 + 16 * (rng() % 4);
            uint8_t bytes[4];
            long at = 0;
            uint32_t count = 1;
            switch (rng() % 4) {
            case 0: // a type byte
                at = static_cast<long>(lba * 512 + entry + 4);
                // One draw in three forces the container type 0x05, which a purely random byte
                // would rarely hit.
                bytes[0] = static_cast<uint8_t>(rng() % 3 == 0 ? 0x05 : rng());
                break;
            case 1: // a start or size field
                // Start is at byte 8 of an entry and size at byte 12: the size field of the second
                // entry is at 462 + 12 = 474.
                at = static_cast<long>(lba * 512 + entry + 8 + 4 * (rng() % 2));
                le::Store32(bytes, rng() % 2 ? interesting[rng() % 15] : static_cast<uint32_t>(rng() % total));
                count = 4;
                break;
            case 2: // the mark
                at = static_cast<long>(lba * 512 + 510 + rng() % 2);
                bytes[0] = static_cast<uint8_t>(rng());
                break;
            default: // anywhere in the table
                // Bytes 440 to 511: the disk signature, the four entries and the mark.
                at = static_cast<long>(lba * 512 + 440 + rng() % 72);
                bytes[0] = static_cast<uint8_t>(rng());
                break;
            }
            std::fseek(f, at, SEEK_SET);
            std::fwrite(bytes, 1, count, f);
        }
        std::fclose(f);
    }
};

} // namespace

// Each case damages the image, opens it afresh, makes one random edit, checks what was written and
// then repairs the image, so that damage never adds up from case to case.
TEST_F(EditFuzz, DamagedTablesAreEditedSafelyOrNotAtAll)
{
    kvtest::CaseWatchdog watchdog(std::chrono::seconds(60));
    const uint32_t cases = kvtest::FuzzCases(60);
    uint32_t done = 0, refused = 0;
    for (size_t o = 0; o < sizeof(kOrigins) / sizeof(kOrigins[0]); ++o) {
        const sOrigin& origin = kOrigins[o];
        path = ScratchCopy(origin.image);
        const std::string original = kvtest::ReadFileBytes(path);
        // Each image has a seed of its own, so its sequence does not depend on how many cases ran
        // on the image before it.
        std::mt19937 rng(kvtest::FuzzSeed(0xED17u + static_cast<uint32_t>(o)));
        for (uint32_t i = 0; i < cases; ++i) {
            const std::string what = std::string(origin.image) + " case " + std::to_string(i);
            watchdog.Start(what);
            std::set<int64_t> dirty;
            Mutate(rng, origin, dirty);
            // Asked before the edit, because sfdisk's verdict afterwards means something only for
            // a table it accepted to begin with.
            const bool acceptedBefore = SfdiskClean(path);
            auto device = Open("disk 0 \"" + path + "\"\n");
            ASSERT_TRUE(device) << what;
            const int64_t total = device->GetTotalSectors();
            uint8_t result = 0;
            // The largest pair, 29999 + 8192 = 38191, ends past sector 32768, so ranges that leave
            // the disk are tried too.
            const int64_t start = static_cast<int64_t>(rng() % 30000), size = 1 + static_cast<int64_t>(rng() % 8192);
            std::vector<int64_t> used;
            for (uint32_t k = 0; CKPartition* p = device->GetPartition(k, PartFilter::Used); ++k)
                used.push_back(p->GetFirstSector());
            // Mostly a partition that exists, so that deleting and retyping get past the lookup;
            // with none in use, the random start serves.
            const int64_t some = used.empty() ? start : used[rng() % used.size()];
            switch (rng() % 6) {
            case 0:
                result = device->CreatePartition(start, size, FsCode::Fat16, 0, true, false, 255);
                break;
            case 1: { // a free gap's start, as the user would pick it
                int64_t gap = start;
                for (uint32_t k = 0; CKPartition* p = device->GetPartition(k, PartFilter::Free); ++k)
                    if (rng() % 2 == 0)
                        gap = p->GetFirstSector();
                result = device->CreatePartition(gap, size, rng() % 4 ? FsCode::Fat16 : FsCode::Extended, 0, true,
                                                 false, 255);
                break;
            }
            case 2:
                result = device->DeletePartition(some);
                break;
            case 3:
                // Starts at 6144 or 4096, with sizes from 16384 to 28672: 4096 + 28672 ends at
                // 32768, while 6144 + 28672 = 34816 goes beyond it.
                result = device->ResizeExtendedPartition(6144 - 2048 * static_cast<int64_t>(rng() % 2),
                                                         16384 + 4096 * static_cast<int64_t>(rng() % 4), true);
                break;
            case 4:
                result = device->SetPartitionType(some, FsCode::Ntfs, 0);
                break;
            default: {
                result = device->SetActivePartition(some);
                const std::string backup = kvtest::ScratchDir("mbr-fuzz-backup") + "/b.mbr";
                // Its result is not checked: the backup has to finish on a damaged chain before
                // the watchdog's time is up.
                device->BackupPartitionTable(KernelPath(backup));
                break;
            }
            }
            for (const sDeviceMapCall& c : Writes()) {
                EXPECT_EQ(c.offset % 512, 0u) << what;
                EXPECT_EQ(c.length % 512, 0u) << what;
                EXPECT_LE(c.offset + c.length, static_cast<uint64_t>(total) * 512) << what;
                // Sectors the edit wrote join those Mutate changed, since Repair has to restore
                // both.
                for (uint64_t s = c.offset / 512; s < (c.offset + c.length) / 512; ++s)
                    dirty.insert(static_cast<int64_t>(s));
                // RefreshFailed and LetterFailed may come with writes anywhere, as Done does; any
                // other result may have written at offset 0 alone.
                if (result != PartResult::Done && result != PartResult::RefreshFailed &&
                    result != PartResult::LetterFailed) {
                    EXPECT_EQ(c.offset, 0u) << what << ": a refused edit (" << int(result) << ") wrote";
                }
            }
            if (result == PartResult::Done) {
                ++done;
                std::string report;
                if (acceptedBefore) {
                    EXPECT_TRUE(SfdiskClean(path, &report)) << what << "\n" << report;
                }
            } else {
                // Counts every result but Done, RefreshFailed and LetterFailed included.
                ++refused;
            }
            device.reset();
            Repair(original, dirty);
            // A failed ASSERT in Mutate or Repair leaves just that helper, so this check is what
            // ends the campaign, at the first failing case.
            if (::testing::Test::HasFailure())
                return;
        }
    }
    std::printf("done %u, refused %u\n", done, refused);
}
