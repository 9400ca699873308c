// The layout records of MBR disks read from tool-made images: the entries
// and the extended chain against sfdisk, the free gaps, damaged chains,
// volumes from sector 0 and the devices that are one volume.
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/devices/MbrLayout.h"
#include "tests/kernel_ptables/PtablesTestSupport.h"
#include "tests/support/FakeEvents.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace pttest;

namespace {

constexpr int64_t kTrack = 63;

std::string Hex(uint8_t type)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    if (type >> 4)
        s += digits[type >> 4];
    return s + digits[type & 15];
}

struct Walk {
    PartInfoList records;
    sMbrFacts facts;
    int gptProbes = 0;
    int64_t gptLba = -1;
    bool walked = true;

    void Run(ISectorIo& io, bool gptAnswer = false)
    {
        sMbrProbes probes;
        probes.tryGpt = [this, gptAnswer](int64_t lba) {
            ++gptProbes;
            gptLba = lba;
            return gptAnswer;
        };
        walked = ReadMbrRecords(io, records, facts, probes);
    }
};

// Writes one table entry (and the 0xAA55 mark) into a sector.
void PutEntry(MemoryDisk& disk, int64_t lba, int index, uint8_t status, uint8_t type, uint32_t start, uint32_t size)
{
    uint8_t* s = disk.Sector(lba);
    uint8_t* e = s + 446 + 16 * index;
    e[0] = status;
    e[4] = type;
    le::Store32(e + 8, start);
    le::Store32(e + 12, size);
    s[510] = 0x55;
    s[511] = 0xAA;
}

// No gap may overlap a used record.
void ExpectGapsOutsidePartitions(const PartInfoList& list)
{
    for (const _part_info& g : Gaps(list))
        for (const _part_info& p : Used(list)) {
            if (p.fileSystem == FsCode::Extended)
                continue;
            EXPECT_TRUE(PartInfoEnd(g) <= PartInfoFirst(p) || PartInfoFirst(g) >= PartInfoEnd(p))
                << RecordText(g) << " overlaps " << RecordText(p);
        }
}

// Walks the disk and adds the gaps, which must all lie outside the
// partitions; their texts.
std::vector<std::string> GapTexts(MemoryDisk& disk)
{
    Walk w;
    w.Run(disk);
    AddMbrGaps(w.records, kTrack, disk.GetTotalSectors());
    ExpectGapsOutsidePartitions(w.records);
    std::vector<std::string> gaps;
    for (const _part_info& g : Gaps(w.records))
        gaps.push_back(RecordText(g));
    return gaps;
}

} // namespace

TEST(MbrRecords, ToolMadeLayoutsMatchSfdiskWithTheirGaps)
{
    const struct {
        const char* image;
        std::vector<std::string> gaps; // sorted by absolute start
    } cases[] = {
        {"primary.img", {"a0 0+63 n1985 c0 t00", "a0 0+18432 n2048 c0 t00", "a0 0+28672 n4096 c0 t00"}},
        // 2048-aligned logical drives: each gap keeps a track free for its
        // own EBR before it and for the next EBR after it.
        {"extended.img",
         {"a0 0+63 n1985 c0 t00", "a0 6144+63 n1922 c0 t00", "a0 12288+63 n1922 c0 t00", "a0 18432+63 n3970 c0 t00",
          "a0 26624+63 n4033 c0 t00", "a0 0+30720 n2048 c0 t00"}},
        // Track-aligned: logical drives one track after their EBR leave no
        // gap; the free area shows one track after the previous end.
        {"track.img", {"a0 24255+63 n3969 c0 t00", "a0 0+32130 n638 c0 t00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        MemoryDisk disk(Fixture(c.image));
        Walk w;
        w.Run(disk);
        EXPECT_TRUE(w.walked);
        EXPECT_TRUE(w.facts.signatureValid);
        EXPECT_EQ(w.gptProbes, 0);
        EXPECT_EQ(w.facts.diskSignature, le::Load32(disk.Sector(0) + 440));
        AddMbrGaps(w.records, kTrack, disk.GetTotalSectors());

        const std::vector<sToolPartition> tool = SfdiskPartitions(Fixture(c.image));
        std::vector<_part_info> used = Used(w.records);
        ASSERT_EQ(used.size(), tool.size());
        for (size_t i = 0; i < tool.size(); ++i) {
            SCOPED_TRACE(RecordText(used[i]));
            EXPECT_EQ(PartInfoFirst(used[i]), tool[i].start);
            EXPECT_EQ(used[i].size, tool[i].size);
            EXPECT_EQ(Hex(used[i].partitionType), tool[i].type);
            EXPECT_EQ(used[i].active == 1, tool[i].bootable);
            EXPECT_EQ(used[i].fileSystem, PartitionTypeToFsCode(used[i].partitionType));
            // Logical drives (after the primary and the container) count
            // from their EBR, everything else from 0.
            EXPECT_EQ(used[i].segment != 0, std::string(c.image) != "primary.img" && i >= 2);
        }
        std::vector<std::string> gaps;
        for (const _part_info& g : Gaps(w.records))
            gaps.push_back(RecordText(g));
        EXPECT_EQ(gaps, c.gaps);
        // The whole list is sorted.
        for (uint32_t i = 1; i < w.records.GetCount(); ++i)
            EXPECT_LE(PartInfoFirst(*w.records.GetAt(i - 1)), PartInfoFirst(*w.records.GetAt(i)));
        ExpectGapsOutsidePartitions(w.records);
    }
}

TEST(MbrRecords, DamagedChainsEndWithAMessage)
{
    const struct {
        const char* image;
        size_t logicals;
        const char* message;
    } cases[] = {
        {"ebr-self.img", 1, "Message(1, \"Error (the data is invalid) reading sector 6144 on \\\\.\\PhysicalDrive0.\")"},
        {"ebr-loop.img", 3, "Message(1, \"Error (the data is invalid) reading sector 6144 on \\\\.\\PhysicalDrive0.\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scope(&events);
        MemoryDisk disk(Fixture(c.image));
        Walk w;
        w.Run(disk);
        size_t logicals = 0;
        for (const _part_info& r : Used(w.records))
            logicals += r.segment != 0;
        EXPECT_EQ(logicals, c.logicals);
        EXPECT_EQ(events.Lines("Message"), std::vector<std::string>{c.message});
        AddMbrGaps(w.records, kTrack, disk.GetTotalSectors());
        ExpectGapsOutsidePartitions(w.records);
    }
}

TEST(MbrRecords, ChainIsCutWhereTheContainerEnds)
{
    // A container of 8 sectors holds at most 4 EBRs; here every sector is
    // an EBR linking to the next, each with a one-sector logical drive.
    MemoryDisk disk(uint32_t(64));
    PutEntry(disk, 0, 0, 0, 0x05, 16, 8);
    for (uint32_t i = 0; i < 8; ++i) {
        PutEntry(disk, 16 + i, 0, 0, 0x06, 0, 1);
        PutEntry(disk, 16 + i, 1, 0, 0x05, i + 1, 1);
    }
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    Walk w;
    w.Run(disk);
    size_t logicals = 0;
    for (const _part_info& r : Used(w.records))
        logicals += r.segment != 0;
    EXPECT_EQ(logicals, 4u);
    EXPECT_EQ(events.Lines("Message"),
              std::vector<std::string>{"Message(1, \"Error (the data is invalid) reading sector 20 on \\\\.\\PhysicalDrive0.\")"});

    // A link out of the container is not followed.
    MemoryDisk outside(uint32_t(64));
    PutEntry(outside, 0, 0, 0, 0x0F, 16, 8);
    PutEntry(outside, 16, 0, 0, 0x07, 1, 4);
    PutEntry(outside, 16, 1, 0, 0x05, 30, 4);
    events.ClearCalls();
    Walk o;
    o.Run(outside);
    EXPECT_EQ(RecordTexts(o.records), (std::vector<std::string>{"a0 0+16 n8 c1 t0f", "a0 16+1 n4 c16 t07"}));
    EXPECT_EQ(events.Lines("Message"),
              std::vector<std::string>{"Message(1, \"Error (the data is invalid) reading sector 46 on \\\\.\\PhysicalDrive0.\")"});
}

TEST(MbrRecords, OverlappingEntriesLeaveNoGapInsideAPartition)
{
    MemoryDisk disk(uint32_t(40960));
    PutEntry(disk, 0, 0, 0, 0x07, 2048, 18432); // 2048 .. 20480
    PutEntry(disk, 0, 1, 0, 0x06, 4096, 4096);  // inside the first
    PutEntry(disk, 0, 2, 0, 0x0F, 24576, 12288);
    // Logical drives overlapping the same way inside the container.
    PutEntry(disk, 24576, 0, 0, 0x07, 63, 8000);
    PutEntry(disk, 24576, 1, 0, 0x05, 1000, 2000);
    PutEntry(disk, 25576, 0, 0, 0x06, 63, 500);
    EXPECT_EQ(GapTexts(disk), (std::vector<std::string>{"a0 0+63 n1985 c0 t00", "a0 0+20480 n4096 c0 t00",
                                                        "a0 32639+63 n4162 c0 t00", "a0 0+36864 n4096 c0 t00"}));

    // A primary laid over the container bounds the gaps inside it like a
    // logical drive.
    MemoryDisk over(uint32_t(40960));
    PutEntry(over, 0, 0, 0, 0x07, 2048, 8192); // 2048 .. 10240
    PutEntry(over, 0, 1, 0, 0x0F, 4096, 12288); // 4096 .. 16384
    PutEntry(over, 4096, 0, 0, 0x06, 8000, 1000); // 12096 .. 13096
    EXPECT_EQ(GapTexts(over), (std::vector<std::string>{"a0 0+63 n1985 c0 t00", "a0 10240+63 n1730 c0 t00",
                                                        "a0 13096+63 n3225 c0 t00", "a0 0+16384 n24576 c0 t00"}));
}

TEST(MbrRecords, GapsStayOnTheDiskAndInsideTheirContainer)
{
    MemoryDisk disk(uint32_t(40960));
    PutEntry(disk, 0, 0, 0, 0x07, 2048, 8192);
    PutEntry(disk, 0, 1, 0, 0x0F, 12288, 8192); // 12288 .. 20480
    PutEntry(disk, 0, 2, 0, 0x06, 24576, 4096); // 24576 .. 28672
    PutEntry(disk, 0, 3, 0, 0x07, 50000, 1000); // past the end
    PutEntry(disk, 12288, 0, 0, 0x07, 63, 1000);
    PutEntry(disk, 12288, 1, 0, 0x05, 2048, 2048);
    // A logical drive the chain puts outside its container, over the
    // primary at 24576.
    PutEntry(disk, 14336, 0, 0, 0x06, 12000, 2000);
    EXPECT_EQ(GapTexts(disk), (std::vector<std::string>{"a0 0+63 n1985 c0 t00", "a0 0+10240 n2048 c0 t00",
                                                        "a0 13351+63 n7066 c0 t00", "a0 0+20480 n4096 c0 t00",
                                                        "a0 0+28672 n12288 c0 t00"}));

    // A container reaching past the end of the disk.
    MemoryDisk cut(uint32_t(40960));
    PutEntry(cut, 0, 0, 0, 0x05, 30720, 20480);
    PutEntry(cut, 30720, 0, 0, 0x07, 63, 2000);
    EXPECT_EQ(GapTexts(cut), (std::vector<std::string>{"a0 0+63 n30657 c0 t00", "a0 32783+63 n8114 c0 t00"}));
}

TEST(MbrRecords, SectorZeroDecidesBeforeTheChain)
{
    // A superfloppy: one FAT16 record over the whole device.
    {
        MemoryDisk disk(Fixture("superfloppy.img"));
        Walk w;
        w.Run(disk);
        AddMbrGaps(w.records, kTrack, disk.GetTotalSectors());
        EXPECT_EQ(RecordTexts(w.records), std::vector<std::string>{"a1 0+0 n8192 c4 t00"});
    }
    // Four empty entries: one gap from the second track on.
    {
        MemoryDisk disk(Fixture("blank.img"));
        Walk w;
        w.Run(disk);
        EXPECT_TRUE(w.facts.signatureValid);
        EXPECT_EQ(w.facts.diskSignature, 0x0b1a0c00u);
        AddMbrGaps(w.records, kTrack, disk.GetTotalSectors());
        EXPECT_EQ(RecordTexts(w.records), std::vector<std::string>{"a0 0+63 n32705 c0 t00"});
    }
    // No mark: a message, and the same single gap.
    {
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scope(&events);
        MemoryDisk disk(uint32_t(4096));
        Walk w;
        w.Run(disk);
        EXPECT_FALSE(w.facts.signatureValid);
        AddMbrGaps(w.records, kTrack, disk.GetTotalSectors());
        EXPECT_EQ(RecordTexts(w.records), std::vector<std::string>{"a0 0+63 n4033 c0 t00"});
        EXPECT_EQ(events.Lines("Message"),
                  std::vector<std::string>{"Message(0, \"Bad signature in sector 0 on \\\\.\\PhysicalDrive0.\")"});
    }
    // A GPT disk is handed to the GPT reader with its header LBA; when that
    // fails, the protective entry shows as it is.
    {
        MemoryDisk disk(Fixture("gpt.img"));
        Walk taken;
        taken.Run(disk, true);
        EXPECT_FALSE(taken.walked);
        EXPECT_EQ(taken.gptLba, 1);
        EXPECT_EQ(taken.records.GetCount(), 0u);
        Walk refused;
        refused.Run(disk, false);
        EXPECT_TRUE(refused.walked);
        EXPECT_EQ(RecordTexts(refused.records), std::vector<std::string>{"a0 0+1 n32767 c255 tee"});
    }
    // A protective entry starting at 0 is no GPT.
    {
        MemoryDisk disk(uint32_t(4096));
        PutEntry(disk, 0, 0, 0, 0xEE, 0, 4095);
        Walk w;
        w.Run(disk, true);
        EXPECT_TRUE(w.walked);
        EXPECT_EQ(w.gptProbes, 0);
    }
    // A dynamic disk: the flag and no records.
    {
        MemoryDisk disk(uint32_t(4096));
        PutEntry(disk, 0, 0, 0, 0x42, 63, 4000);
        Walk w;
        w.Run(disk);
        EXPECT_TRUE(w.facts.dynamic);
        EXPECT_EQ(w.records.GetCount(), 0u);
    }
    // A read error ends the walk with a message.
    {
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scope(&events);
        MemoryDisk disk(Fixture("extended.img"));
        disk.Bytes().resize(10000 * 512); // the EBR at 12288 is past the end
        Walk w;
        w.Run(disk);
        EXPECT_EQ(Used(w.records).size(), 3u);
        const std::vector<std::string> lines = events.Lines("Message");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("reading sector 12288"), std::string::npos) << lines[0];
    }
}
