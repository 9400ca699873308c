// The LDM record slots field by field, built here from the documented
// layout: revision-4 disk records carry their GUID as 16 bytes and match the
// private header's GUID text by value; the volume field after the type text
// is length-prefixed (empty, or "8000000000000000"); numbers over 8 bytes and
// texts past the 128-byte slot are refused. An image's one disk gets its
// dynamic partitions through AddDynamicPartitions.
#include "tests/kernel_arrays/ArraysTestSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKDynamicDatabase.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/devices/LdmRecords.h"
#include "tests/support/Utf8Text.h"

#include <cstring>

using namespace arrtest;

namespace {

struct sSlot {
    std::string bytes;

    explicit sSlot(uint8_t type, uint8_t flags = 0)
    {
        bytes = std::string("VBLK") + std::string(4, '\0') + std::string("\0\0\0\x07", 4) + std::string(4, '\0');
        bytes += std::string("\0\0", 2) + static_cast<char>(flags) + static_cast<char>(type) + std::string(4, '\0');
    }
    sSlot& Num(uint64_t v)
    {
        std::string b;
        for (; v; v >>= 8)
            b.insert(b.begin(), static_cast<char>(v & 0xFF));
        if (b.empty())
            b = std::string(1, '\0');
        bytes += static_cast<char>(b.size()) + b;
        return *this;
    }
    sSlot& Text(const std::string& s)
    {
        bytes += static_cast<char>(s.size()) + s;
        return *this;
    }
    sSlot& Raw(const std::string& s)
    {
        bytes += s;
        return *this;
    }
    sSlot& Zeros(size_t n) { return Raw(std::string(n, '\0')); }
    ldm::sSlotRecord Parse() const
    {
        std::string slot = bytes;
        slot.resize(128, '\0');
        ldm::sSlotRecord r;
        ldm::ParseSlot(reinterpret_cast<const uint8_t*>(slot.data()), r);
        return r;
    }
};

sSlot Volume(const std::string& lengthPrefixed)
{
    sSlot s(0x51);
    s.Num(23).Text("Volume5").Text("raid5").Text(lengthPrefixed).Raw(std::string("ACTIVE") + std::string(8, '\0'));
    s.Raw(std::string("\x04\0\x01\0\0\0\0", 7)).Num(1).Zeros(16).Num(4096).Zeros(4).Raw("\x07").Zeros(16);
    return s;
}

} // namespace

TEST(LdmRecords, VolumeFieldAfterTheTypeIsLengthPrefixed)
{
    for (const char* field : {"", "8000000000000000"}) {
        const ldm::sSlotRecord r = Volume(field).Parse();
        ASSERT_EQ(r.type, 0x51) << field;
        EXPECT_EQ(r.volume.id, 23u);
        EXPECT_EQ(r.volume.size, 4096u) << field;
        EXPECT_EQ(r.volume.fileSystem, FsCode::Ntfs) << field;
        EXPECT_EQ(kvtest::Utf8(r.volume.name), "Volume5");
    }
    // The texts after the GUID name the volume when present.
    EXPECT_EQ(kvtest::Utf8(Volume("").Text("A").Text("Bname").Parse().volume.name), "Bname");
    EXPECT_EQ(kvtest::Utf8(Volume("").Text("Aname").Text("").Parse().volume.name), "Aname");
}

TEST(LdmRecords, RevisionFourDisksMatchTheHeaderGuidByValue)
{
    const uint8_t guid[16] = {0x0e, 0x4f, 0x6b, 0x1e, 0x63, 0xa3, 0x4d, 0x21,
                              0x9a, 0x49, 0x2a, 0x1d, 0x5b, 0x6a, 0x00, 0x02};
    sSlot s(0x44);
    s.Num(4).Text("Disk2").Raw(std::string(reinterpret_cast<const char*>(guid), 16));
    const ldm::sSlotRecord r = s.Parse();
    ASSERT_EQ(r.type, 0x34);
    EXPECT_EQ(r.disk.id, 4u);
    EXPECT_TRUE(r.disk.guidRecord);
    EXPECT_TRUE(ldm::SameGuidText(r.disk.diskId, CKString(u"0E4F6B1E-63A3-4D21-9A49-2A1D5B6A0002")));
    EXPECT_FALSE(ldm::SameGuidText(r.disk.diskId, CKString(u"0e4f6b1e-63a3-4d21-9a49-2a1d5b6a0003")));
    EXPECT_FALSE(ldm::SameGuidText(CKString(u"x"), CKString(u"x")));
}

TEST(LdmRecords, LengthsThatLeaveTheSlotOrTheNumberAreRefused)
{
    // A 9-byte number.
    sSlot nine(0x32);
    nine.Raw(std::string("\x09") + std::string(9, '\x01'));
    EXPECT_EQ(nine.Parse().type, 0);
    // A name running past the slot's end.
    sSlot past(0x33);
    past.Num(9).Raw("\xF0").Raw("Disk1-01");
    EXPECT_EQ(past.Parse().type, 0);
    // Fields cut by the slot's end.
    sSlot cut(0x33);
    cut.Num(9).Text(std::string(90, 'x')).Zeros(12);
    EXPECT_EQ(cut.Parse().type, 0);
    // A continued record (entry 1) and a slot whose record id is 0.
    sSlot continued(0x33);
    continued.bytes[13] = 1;
    continued.Num(9).Text("p").Zeros(28).Num(1).Num(1).Num(1);
    EXPECT_EQ(continued.Parse().type, 0);
    // A stripe size of 2^32 is read as it is (the volume builder refuses it).
    sSlot comp(0x32, 0x10);
    comp.Num(14).Text("Volume3-01").Text("ACTIVE").Raw("\x01").Zeros(4).Num(3).Zeros(16).Num(13).Zeros(1);
    comp.Num(1ull << 32).Num(3);
    const ldm::sSlotRecord c = comp.Parse();
    ASSERT_EQ(c.type, 0x32);
    EXPECT_EQ(c.component.stripeSize, 1ull << 32);
    EXPECT_EQ(c.component.children, 3);
    EXPECT_EQ(c.component.parent, 13u);
}

TEST_F(KernelTest, AnImageDiskGetsItsOwnDynamicPartitions)
{
    // The disk read alone, as the image device reads its one disk.
    ASSERT_TRUE(Open({"ldm/disk3.img"}));
    GetDynamicDatabase().Reset();
    std::unique_ptr<Device> disk = DeviceAt(0);
    CKDevice* k = Kernel(disk.get());
    k->ReadPartitionTable(0, 0);
    EXPECT_GT(GetDynamicDatabase().GetVolumeCount(), 0u);
    const uint32_t before = k->GetPartitionCount(PartFilter::Dynamic);
    GetDynamicDatabase().AddDynamicPartitions(k);
    EXPECT_EQ(k->GetPartitionCount(PartFilter::Dynamic), before + 2);
    EXPECT_EQ(GetDynamicDatabase().GetDiskCount(), 0u);
    // Another device than the matched one gets nothing.
    k->ReadPartitionTable(0, 0);
    GetDynamicDatabase().AddDynamicPartitions(nullptr);
    EXPECT_EQ(k->GetPartitionCount(PartFilter::Dynamic), before + 2);
}
