// GPT reading from tool-made images: the table against sgdisk, the copy
// when the primary is damaged, the question when both are sound but
// differ, and headers and entries that lie.
#include "kernel/base/Crc32.h"
#include "kernel/devices/GptGuid.h"
#include "kernel/devices/GptRecords.h"
#include "kernel/devices/GptTable.h"
#include "kernel/devices/GptTypes.h"
#include "kernel/base/LittleEndian.h"
#include "tests/kernel_ptables/GptTestSupport.h"
#include "tests/support/FakeEvents.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <zlib.h>

using namespace pttest;

namespace {

// Every row starts where the one before it ends, except after the first: 34 + 2014 = 2048, while
// the next row starts at 4096, because the partition between them is hidden. The last row ends at
// 22528 + 10207 = 32735, one past the last usable sector.
const std::vector<std::string> kGptRecords = {
    "a0 0+34 n2014 c0 t00",     // before the reserved partition, which is not shown
    "a0 0+4096 n8192 c16 t00",  // "Basic data partition"
    "a0 0+12288 n2048 c0 t00",
    "a0 0+14336 n4096 c16 t00", // basic data named "My Data"
    "a1 0+18432 n2048 c16 t00", // EFI system partition
    "a0 0+20480 n2048 c255 t00",
    "a0 0+22528 n10207 c0 t00", // up to the last usable sector 32734
};

// gpt.img, read once.
const MemoryDisk& GptImage()
{
    // Callers that edit sectors copy this disk first, so damage done in one test or case can't
    // reach the next.
    static const MemoryDisk disk(Fixture("gpt.img"));
    return disk;
}

// Construction does the whole read. ReadGptTable takes headerLba by reference: it goes in as 1 and
// comes back as the LBA of the header actually used, which is how the tests tell the primary from
// the copy. After a failed read the records stay empty and partitions stays 0.
struct Read {
    std::unique_ptr<sGptTable> table = std::make_unique<sGptTable>();
    int64_t headerLba = 1;
    bool ok = false;
    PartInfoList records;
    sGptLdmInfo ldm;
    uint32_t partitions = 0;

    explicit Read(MemoryDisk& disk)
    {
        ok = ReadGptTable(disk, headerLba, *table);
        if (ok)
            partitions = BuildGptRecords(*table, records, ldm, disk.GetSystemName());
    }
};

std::string Guid(const uint8_t* bytes)
{
    // 32 hex digits, 4 hyphens and the terminating zero make 37.
    char text[37];
    FormatGuid(bytes, text);
    return text;
}

} // namespace

TEST(GptRead, ToolMadeTableReadsAsSgdiskShowsIt)
{
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    MemoryDisk disk = GptImage();
    Read r(disk);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.headerLba, 1);
    EXPECT_EQ(Guid(r.table->header.diskGuid), "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(r.table->header.entryCount, 128u);
    EXPECT_EQ(r.table->header.firstUsableLba, 34u);
    EXPECT_EQ(r.table->header.lastUsableLba, 32734u);
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const sToolEntry tool = SgdiskEntry(Fixture("gpt.img"), n);
        // sgdisk numbers partitions from 1, the entry array from 0.
        const uint8_t* entry = r.table->Entry(static_cast<uint32_t>(n - 1));
        const sGptEntry e = LoadGptEntry(entry);
        EXPECT_EQ(Guid(e.typeGuid), tool.typeGuid);
        EXPECT_EQ(Guid(e.uniqueGuid), tool.uniqueGuid);
        EXPECT_EQ(static_cast<int64_t>(e.firstLba), tool.first);
        EXPECT_EQ(static_cast<int64_t>(e.lastLba), tool.last);
        EXPECT_EQ(EntryName(entry), tool.name);
    }
    EXPECT_EQ(RecordTexts(r.records), kGptRecords);
    // Five entries were compared above but four are counted, since the reserved partition is left
    // out of the records.
    EXPECT_EQ(r.partitions, 4u);
    EXPECT_FALSE(r.ldm.Found());
    // A sound table with matching copies must be read silently, with neither a message nor a
    // question.
    EXPECT_TRUE(events.Lines("Message").empty());
    EXPECT_EQ(events.Count("Confirm"), 0u);
}

TEST(GptRead, BrokenPrimaryHeaderGivesTheListFromTheCopy)
{
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    MemoryDisk disk(Fixture("gpt-badcrc.img"));
    // 23 is the Windows code for a CRC error, which the message below spells out. The field checks
    // report 13, invalid data, instead.
    EXPECT_EQ(CheckGptHeader(disk.Sector(1), disk.GetTotalSectors()), 23);
    Read r(disk);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.headerLba, disk.GetTotalSectors() - 1);
    EXPECT_EQ(r.table->headerLba, disk.GetTotalSectors() - 1);
    // The loaded header names its own sector, so 32767 shows that the fields too came from the
    // copy and not just the position.
    EXPECT_EQ(r.table->header.myLba, 32767u);
    EXPECT_EQ(RecordTexts(r.records), kGptRecords);
    EXPECT_EQ(events.Lines("Message"),
              std::vector<std::string>{"Message(1, \"Error (data error (cyclic redundancy check)) reading sector 1 on "
                                       "\\\\.\\PhysicalDrive0.\")"});
}

TEST(GptRead, HeadersThatLieAreRefused)
{
    // The sector count of gpt.img. As a compile-time constant it can be used in the lambdas below
    // without a capture.
    const int64_t total = 32768;
    // Some rows aim at arithmetic that overflows. 0x80000000 entries of 128 bytes come to 0 in 32
    // bits. An array of 32 sectors starting at ~0 - 5 would end at sector 26 after wrapping.
    // "Entries past the end" starts on the disk, at 32758, but would run to 32790.
    const struct {
        const char* what;
        std::function<void(uint8_t*)> edit;
        uint16_t error;
    } cases[] = {
        {"132 entries", [](uint8_t* h) { le::Store32(h + 80, 132); }, 13},
        {"entry size 256", [](uint8_t* h) { le::Store32(h + 84, 256); }, 13},
        {"6 entries", [](uint8_t* h) { le::Store32(h + 80, 6); }, 13},
        {"no entries", [](uint8_t* h) { le::Store32(h + 80, 0); }, 13},
        {"huge count", [](uint8_t* h) { le::Store32(h + 80, 0x80000000u); }, 13},
        {"header size 93", [](uint8_t* h) { le::Store32(h + 12, 93); }, 13},
        {"reserved", [](uint8_t* h) { le::Store32(h + 20, 1); }, 13},
        {"signature", [](uint8_t* h) { h[0] = 'X'; }, 13},
        {"my LBA past the end", [](uint8_t* h) { le::Store64(h + 24, total); }, 13},
        {"alternate past the end", [](uint8_t* h) { le::Store64(h + 32, ~0ull); }, 13},
        {"last usable past the end", [](uint8_t* h) { le::Store64(h + 48, total); }, 13},
        {"usable range backwards", [](uint8_t* h) { le::Store64(h + 40, 40000); }, 13},
        {"entries past the end", [](uint8_t* h) { le::Store64(h + 72, total - 10); }, 13},
        {"entries at LBA 0", [](uint8_t* h) { le::Store64(h + 72, 0); }, 13},
        {"entry array LBA wraps", [](uint8_t* h) { le::Store64(h + 72, ~0ull - 5); }, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDisk disk = GptImage();
        // EditHeader repairs the CRC, so the refusal has to come from the field check (13) and not
        // from the checksum (23).
        EditHeader(disk, 1, c.edit);
        EXPECT_EQ(CheckGptHeader(disk.Sector(1), total), c.error);
        // The copy still serves.
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scope(&events);
        Read r(disk);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.headerLba, total - 1);
        EXPECT_EQ(RecordTexts(r.records), kGptRecords);
        // Both copies lying: no table at all.
        EditHeader(disk, total - 1, c.edit);
        Read none(disk);
        EXPECT_FALSE(none.ok);
        EXPECT_EQ(none.records.GetCount(), 0u);
    }
}

TEST(GptRead, DamagedEntryArrayFallsBackToTheCopy)
{
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    MemoryDisk disk = GptImage();
    // Byte 200 of the array is byte 72 of the second entry, inside its name. The sector numbers
    // stay valid and the header's own CRC still matches, so only the array CRC can reveal the
    // change.
    disk.Sector(2)[200] ^= 1; // inside the primary entry array
    Read r(disk);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.headerLba, 32767);
    EXPECT_EQ(RecordTexts(r.records), kGptRecords);
    // The message names sector 2, where the array starts, and not the header in sector 1.
    EXPECT_EQ(events.Lines("Message"),
              std::vector<std::string>{"Message(1, \"Error (data error (cyclic redundancy check)) reading sector 2 on "
                                       "\\\\.\\PhysicalDrive0.\")"});

    // A disk cut short: the copy is gone and the primary names sectors
    // beyond the end.
    MemoryDisk cut = GptImage();
    // With 20000 sectors left, the primary's last usable sector 32734 lies off the disk, and the
    // new last sector 19999 falls inside the EFI partition, where there is no header.
    cut.Bytes().resize(20000 * 512);
    Read none(cut);
    EXPECT_FALSE(none.ok);
}

TEST(GptRead, DifferingHeadersAskWhichToUse)
{
    const struct {
        uint8_t answer;
        int64_t headerLba;
        const char* message;
    } cases[] = {
        {1, 1, " Primary GPT Header information is used."},
        {4, 32767, " Information from the Copy of GPT Header is used."},
    };
    for (const auto& c : cases) {
        MemoryDisk disk = GptImage();
        // The CRC is repaired after the flip, so both headers pass their checks and differ only in
        // content. That is the one situation here that leads to a question.
        EditHeader(disk, 32767, [](uint8_t* h) { h[56] ^= 0xFF; }); // the copy's disk GUID
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scope(&events);
        // The answer must be queued before Read is constructed, because the question comes up
        // during the read.
        events.QueueConfirm(c.answer);
        Read r(disk);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.headerLba, c.headerLba);
        EXPECT_EQ(events.Lines("Confirm"),
                  std::vector<std::string>{"Confirm(1, \"Device \\\\.\\PhysicalDrive0: GPT configuration in Primary "
                                           "Header and its Copy differ. Do you want to use the information from "
                                           "Primary Header? (if you get unsatisfactory results, please use another "
                                           "choice)\", 5)"});
        EXPECT_EQ(events.Lines("Message"),
                  std::vector<std::string>{std::string("Message(7, \"Device \\\\.\\PhysicalDrive0: GPT configuration "
                                                       "in Primary Header and its Copy differ.") +
                                           c.message + "\")"});
    }
}

TEST(GptRead, EntriesOutsideTheUsableRangeAreLeftOut)
{
    // The original entry covers 20480 to 22527. In the last row both numbers turn negative when
    // taken as signed (~0 becomes -1), so a signed comparison with the end of the disk would let
    // them through.
    const struct {
        const char* what;
        uint64_t first, last;
    } cases[] = {
        {"past the end", 20480, 40000},
        {"backwards", 22527, 20480},
        {"before the first usable sector", 1, 22527},
        {"whole 64-bit range", 0x8000000000000000ull, ~0ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDisk disk = GptImage();
        // Index 4 is the fifth entry, and both arrays get the same edit, so the copy can't supply
        // the old values.
        EditEntry(disk, 4, [&](uint8_t* e) {
            le::Store64(e + 32, c.first);
            le::Store64(e + 40, c.last);
        });
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scope(&events);
        Read r(disk);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.partitions, 3u);
        // 32735 is the last usable sector plus one, as PartInfoEnd gives the sector after the
        // partition.
        for (const _part_info& p : Used(r.records))
            EXPECT_LE(PartInfoEnd(p), 32735) << RecordText(p);
        EXPECT_EQ(events.Lines("Message").size(), 1u);
    }
}

TEST(GptRead, OverlappingEntriesLeaveNoGapInsideAPartition)
{
    // The Linux partition moved inside the first basic data partition.
    MemoryDisk disk = GptImage();
    // The last sector is inclusive, so 6000 to 7000 makes 1001 sectors, all within the 4096 to
    // 12287 of the first basic data partition.
    EditEntry(disk, 4, [](uint8_t* e) {
        le::Store64(e + 32, 6000);
        le::Store64(e + 40, 7000);
    });
    Read r(disk);
    ASSERT_TRUE(r.ok);
    // No gap may start at 7001, where the inner partition ends, because the outer one runs on to
    // 12288. The space given up at 20480 joins the final gap: 2048 + 10207 = 12255.
    EXPECT_EQ(RecordTexts(r.records),
              (std::vector<std::string>{"a0 0+34 n2014 c0 t00", "a0 0+4096 n8192 c16 t00", "a0 0+6000 n1001 c255 t00",
                                        "a0 0+12288 n2048 c0 t00", "a0 0+14336 n4096 c16 t00",
                                        "a1 0+18432 n2048 c16 t00", "a0 0+20480 n12255 c0 t00"}));
}

TEST(GptRead, TypesAreKnownByTheirGuidAlone)
{
    for (uint8_t i = 0; i < 5; ++i) {
        uint8_t entry[128] = {};
        // The type GUID fills the first 16 bytes of an entry. The rest stays zero, so nothing else
        // can influence the lookup.
        std::memcpy(entry, GetGptTypeRow(i)->guid.bytes, 16);
        EXPECT_EQ(GetGptTypeIndex(entry), i);
    }
    EXPECT_EQ(GetGptTypeRow(5), nullptr);
    uint8_t linux[128] = {};
    std::memcpy(linux, GuidFromText("0FC63DAF-8483-4772-8E79-3D69D8477DE4").bytes, 16);
    EXPECT_EQ(GetGptTypeIndex(linux), GptType::Other);
    char text[37];
    FormatGuid(GetGptTypeRow(GptType::BasicData)->guid.bytes, text);
    EXPECT_STREQ(text, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
}

TEST(GptRead, Crc32IsTheStandardOne)
{
    EXPECT_EQ(Crc32("abc", 3), 0x352441C2u);
    EXPECT_EQ(Crc32("", 0), 0u);
    std::string data(16384, '\0');
    // The shifted term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256
    // is 8. The length, 16384, is that of a full array of 128 entries of 128 bytes.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + (i >> 5));
    EXPECT_EQ(Crc32(data.data(), static_cast<uint16_t>(data.size())),
              static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), 16384)));
}
