// Writing both copies of a GPT: what sgdisk says of the result, the
// limits of the entry array, and the copy in use.
#include "kernel/devices/GptTable.h"
#include "kernel/base/LittleEndian.h"
#include "tests/kernel_ptables/GptTestSupport.h"
#include "tests/support/FakeEvents.h"

#include <gtest/gtest.h>
#include <memory>

using namespace pttest;

namespace {

// A disk that refuses every write that would pass its end.
class EndCheckingDisk : public MemoryDisk {
public:
    using MemoryDisk::MemoryDisk;
    // Counts a write that runs past the last sector, then hands it to the base class. A write
    // ending exactly at the end is fine: 32767 + 1 = 32768.
    uint16_t WriteSectors(int64_t lba, uint32_t count, const void* buffer) override
    {
        if (lba + count > GetTotalSectors())
            ++beyondEnd;
        return MemoryDisk::WriteSectors(lba, count, buffer);
    }
    int beyondEnd = 0;
};

} // namespace

TEST(GptWrite, RewritingTheToolsTableGivesTheSameSectors)
{
    MemoryDisk original(Fixture("gpt.img"));
    MemoryDisk disk(Fixture("gpt.img"));
    auto table = std::make_unique<sGptTable>();
    int64_t lba = 1;
    ASSERT_TRUE(ReadGptTable(disk, lba, *table));
    ASSERT_TRUE(WriteGptTable(disk, *table));
    // Two copies, each with one header sector and 128 * 128 / 512 = 32 array sectors, make 66.
    EXPECT_EQ(disk.writes, 66u);
    EXPECT_TRUE(disk.Bytes() == original.Bytes()) << "sgdisk's own layout is the one written";
}

TEST(GptWrite, TheCopyInUseRebuildsThePrimaryInsideTheDisk)
{
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    const std::string path = ScratchCopy("gpt-badcrc.img");
    EndCheckingDisk disk(path);
    auto table = std::make_unique<sGptTable>();
    int64_t lba = 1;
    ASSERT_TRUE(ReadGptTable(disk, lba, *table));
    // Confirms that the table came from the copy, so the write below has to place the primary from
    // a header that lives at the other end of the disk.
    ASSERT_EQ(lba, disk.GetTotalSectors() - 1);
    ASSERT_TRUE(WriteGptTable(disk, *table));
    EXPECT_EQ(disk.beyondEnd, 0);
    disk.Save(path);
    std::string report;
    EXPECT_TRUE(SgdiskClean(path, &report)) << report;
    EXPECT_TRUE(disk.Bytes() == MemoryDisk(Fixture("gpt.img")).Bytes());
}

TEST(GptWrite, EntryArrayBeyondItsAreaIsRefused)
{
    MemoryDisk disk(Fixture("gpt.img"));
    auto table = std::make_unique<sGptTable>();
    int64_t lba = 1;
    ASSERT_TRUE(ReadGptTable(disk, lba, *table));
    // The array may take 32 whole sectors: 132 entries need 33, and 6 entries fill only 768 bytes,
    // which is no whole number of sectors, while 4 fill exactly one.
    const struct {
        uint32_t count;
        uint32_t size;
        bool written;
    } cases[] = {{132, 128, false}, {136, 128, false}, {0, 128, false}, {6, 128, false},
                 {128, 256, false}, {4, 128, true},    {128, 128, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        table->header.entryCount = c.count;
        table->header.entrySize = c.size;
        // Reset for each case, so that a refusal is seen to write nothing at all.
        disk.writes = 0;
        EXPECT_EQ(WriteGptTable(disk, *table), c.written);
        EXPECT_EQ(disk.writes != 0, c.written);
    }
}

TEST(GptWrite, UsableRangeOverlappingAnEntryArrayIsRefused)
{
    MemoryDisk disk(Fixture("gpt.img"));
    auto table = std::make_unique<sGptTable>();
    int64_t lba = 1;
    ASSERT_TRUE(ReadGptTable(disk, lba, *table));
    const sGptHeader good = table->header;
    // The primary array occupies sectors 2 to 33, so 34 is the lowest valid start.
    table->header.firstUsableLba = 33;
    EXPECT_FALSE(WriteGptTable(disk, *table));
    table->header = good;
    // The copy's array starts at 32735, right after the last usable sector 32734.
    table->header.lastUsableLba = 32735;
    EXPECT_FALSE(WriteGptTable(disk, *table));
    EXPECT_EQ(disk.writes, 0u);
    // Fewer entries leave more room: the copy's array moves up to the last
    // sector, and sgdisk accepts it.
    table->header = good;
    table->header.entryCount = 64;
    ASSERT_TRUE(WriteGptTable(disk, *table));
    const std::string path = kvtest::ScratchDir("ptables-64") + "/gpt64.img";
    disk.Save(path);
    // 64 entries take 16 sectors, so the array starts at 32751 and ends just before the header.
    EXPECT_EQ(le::Load64(disk.Sector(32767) + 72), 32767u - 16);
    std::string report;
    EXPECT_TRUE(SgdiskClean(path, &report)) << report;
}
