// The plausibility test of boot sectors, over boot sectors made by
// mkfs.fat and mkntfs (fixture) and damaged copies of them.
#include "app/BootSectorCheck.h"
#include "kernel/base/LittleEndian.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct ToolSector {
    std::vector<uint8_t> bytes;
    int64_t partition = 0; // sectors of the volume the tool made
};

// Reads a pair of fixture files: the raw sector and a decimal sector count. Text that is not a
// number gives 0, which the first test refuses before using the count.
ToolSector Load(const std::string& name)
{
    ToolSector s;
    std::string bin = kvtest::ReadFileBytes(kvtest::FixtureFile("app_core", name + ".bin"));
    s.bytes.assign(bin.begin(), bin.end());
    s.partition = std::atoll(kvtest::ReadFileBytes(kvtest::FixtureFile("app_core", name + ".size")).c_str());
    return s;
}

// NTFS keeps a 64-bit count at offset 40. FAT has a 16-bit count at offset 19, which is 0 when the
// volume uses the 32-bit one at offset 32.
int64_t VolumeSectors(const ToolSector& s, bool ntfs)
{
    if (ntfs)
        return static_cast<int64_t>(le::Load64(s.bytes.data() + 40));
    int64_t total = le::Load16(s.bytes.data() + 19);
    return total ? total : le::Load32(s.bytes.data() + 32);
}

TEST(BootSectorCheck, ToolMadeBootSectorsAndDamagedOnes)
{
    const struct {
        const char* name;
        uint8_t code;
    } tools[] = {{"fat12", 2}, {"fat16", 4}, {"fat32", 8}, {"ntfs", 16}};
    for (const auto& t : tools) {
        SCOPED_TRACE(t.name);
        ToolSector s = Load(t.name);
        ASSERT_EQ(s.bytes.size(), 512u);
        ASSERT_GT(s.partition, 0);
        const uint8_t* b = s.bytes.data();
        EXPECT_TRUE(IsValidBootSector(t.code, b, s.partition, 512));
        // 255 has the bits of all four codes set and must still be refused, so a code counts only
        // as a whole value.
        EXPECT_FALSE(IsValidBootSector(255, b, s.partition, 512));
        // The partition one sector shorter than the volume.
        EXPECT_FALSE(IsValidBootSector(t.code, b, VolumeSectors(s, t.code == 16) - 1, 512));

        // Each kind of damage starts from a fresh copy, so a refusal can be traced to that one
        // field.
        std::vector<uint8_t> bad = s.bytes;
        // Offset 510 holds the first byte of the 55 AA boot signature.
        bad[510] = 0;
        EXPECT_FALSE(IsValidBootSector(t.code, bad.data(), s.partition, 512));
        bad = s.bytes;
        bad[13] = 3; // sectors per cluster not a power of two
        EXPECT_FALSE(IsValidBootSector(t.code, bad.data(), s.partition, 512));
        bad = s.bytes;
        // 500 is not a possible sector size.
        le::Store16(bad.data() + 11, 500);
        EXPECT_FALSE(IsValidBootSector(t.code, bad.data(), s.partition, 512));
    }
}

// A volume's sector size is the disk's: one of the four sizes and the one
// of the device it lies on.
TEST(BootSectorCheck, BytesPerSectorAsTheDiskGivesThem)
{
    const struct {
        const char* name;
        uint8_t code;
        uint32_t own;
    } tools[] = {{"fat32", 8, 512}, {"ntfs", 16, 512}, {"fat32_4k", 8, 4096}, {"ntfs_4k", 16, 4096}};
    for (const auto& t : tools) {
        SCOPED_TRACE(t.name);
        ToolSector s = Load(t.name);
        ASSERT_EQ(le::Load16(s.bytes.data() + 11), t.own);
        for (uint32_t device : {512u, 1024u, 4096u})
            EXPECT_EQ(IsValidBootSector(t.code, s.bytes.data(), s.partition, device), device == t.own) << device;
        // A device size of 0 means there is nothing to compare with; the sector's own value is
        // then enough.
        EXPECT_TRUE(IsValidBootSector(t.code, s.bytes.data(), s.partition, 0));
    }
    // The size must be in the accepted set and match the device. 8192 is refused even on a device
    // of 8192, and a device of 0 lifts only the match, so 256 still fails.
    const struct {
        int64_t value;
        uint32_t device;
        bool plausible;
    } cases[] = {{512, 512, true},   {4096, 4096, true}, {2048, 0, true},   {4096, 512, false},
                 {512, 4096, false}, {8192, 8192, false}, {256, 0, false}, {0, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsPlausibleBytesPerSector(c.value, c.device), c.plausible) << c.value << " on " << c.device;
}

TEST(BootSectorCheck, FatWithoutAFatIsRefused)
{
    for (const char* name : {"fat12", "fat16"}) {
        SCOPED_TRACE(name);
        ToolSector s = Load(name);
        uint8_t code = std::string(name) == "fat12" ? 2 : 4;
        std::vector<uint8_t> bad = s.bytes;
        // Offset 22 is the 16-bit count of sectors per FAT.
        le::Store16(bad.data() + 22, 0);
        EXPECT_FALSE(IsValidBootSector(code, bad.data(), s.partition, 512));
        // A FAT larger than the partition's clusters can need.
        int64_t clusters = s.partition / s.bytes[13];
        // The largest FAT size accepted. A FAT12 entry takes 1.5 bytes, so a 512-byte sector holds
        // 1024 / 3 entries: 2847 clusters plus 2 reserved entries give 8547 / 1024, rounded up to
        // 9. A FAT16 sector holds 256 entries, so 16384 clusters give 64.
        int64_t need = code == 2 ? ((clusters + 2) * 3 + 1023) / 1024 : clusters / 256;
        le::Store16(bad.data() + 22, static_cast<uint16_t>(need));
        EXPECT_TRUE(IsValidBootSector(code, bad.data(), s.partition, 512));
        le::Store16(bad.data() + 22, static_cast<uint16_t>(need + 1));
        EXPECT_FALSE(IsValidBootSector(code, bad.data(), s.partition, 512));
    }
    ToolSector s = Load("fat32");
    std::vector<uint8_t> bad = s.bytes;
    // FAT32 keeps its FAT size in a 32-bit field and must have 0 here.
    le::Store16(bad.data() + 22, 1);
    EXPECT_FALSE(IsValidBootSector(8, bad.data(), s.partition, 512));
    bad = s.bytes;
    bad[16] = 3; // three FATs
    EXPECT_FALSE(IsValidBootSector(8, bad.data(), s.partition, 512));
    // Windows reserves thousands of sectors on FAT32; none, or all, is no volume.
    bad = s.bytes;
    le::Store16(bad.data() + 14, 6158);
    EXPECT_TRUE(IsValidBootSector(8, bad.data(), s.partition, 512));
    le::Store16(bad.data() + 14, 0);
    EXPECT_FALSE(IsValidBootSector(8, bad.data(), s.partition, 512));
    // Reserved sectors must stay below the total, so that something is left for the volume: 1000
    // of 1000 fails, 999 passes.
    EXPECT_FALSE(IsPlausibleReservedSectors(1000, 1000));
    EXPECT_TRUE(IsPlausibleReservedSectors(999, 1000));
}

TEST(BootSectorCheck, NtfsFieldsOutsideTheVolume)
{
    ToolSector s = Load("ntfs");
    const uint8_t* b = s.bytes.data();
    // Clusters are numbered from 0, so the last valid number is one less than this count.
    int64_t clusters = static_cast<int64_t>(le::Load64(b + 40)) / b[13];
    std::vector<uint8_t> bad = s.bytes;
    le::Store64(bad.data() + 48, static_cast<uint64_t>(clusters)); // the MFT one cluster past the end
    EXPECT_FALSE(IsValidBootSector(16, bad.data(), s.partition, 512));
    le::Store64(bad.data() + 48, static_cast<uint64_t>(clusters - 1));
    EXPECT_TRUE(IsValidBootSector(16, bad.data(), s.partition, 512));
    bad = s.bytes;
    // Offset 56 is the first cluster of the MFT mirror; cluster 0 is taken by the boot sector.
    le::Store64(bad.data() + 56, 0);
    EXPECT_FALSE(IsValidBootSector(16, bad.data(), s.partition, 512));
    bad = s.bytes;
    // Offset 64 gives the size of a file record, which can't be zero.
    bad[64] = 0;
    EXPECT_FALSE(IsValidBootSector(16, bad.data(), s.partition, 512));
    bad = s.bytes;
    // As a signed byte this is -64, and a negative value means a size of two to the power of its
    // absolute value, in bytes.
    bad[68] = 0xC0; // 2^64-byte index records
    EXPECT_FALSE(IsValidBootSector(16, bad.data(), s.partition, 512));
    bad = s.bytes;
    bad[36] = 0;
    EXPECT_FALSE(IsValidBootSector(16, bad.data(), s.partition, 512));
    bad = s.bytes;
    le::Store64(bad.data() + 40, 2048);
    EXPECT_FALSE(IsValidBootSector(16, bad.data(), s.partition, 512));
}

} // namespace
