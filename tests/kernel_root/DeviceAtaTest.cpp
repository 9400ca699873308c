// The Device facade's ATA and S.M.A.R.T. answers: a disk answers what the
// kernel's ATA layer reads from its drive, other kinds answer 0.
#include "tests/kernel_root/RootTestSupport.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/os/AtaSmart.h"

using namespace roottest;

namespace {

std::string Block(const std::function<void(uint8_t*)>& fill)
{
    std::string b(512, '\0');
    fill(reinterpret_cast<uint8_t*>(&b[0]));
    return b;
}

std::string Put(const std::string& folder, const std::string& name, const std::string& bytes)
{
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path goes into the map.
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    return "\"" + kvtest::NativePath(folder + "/" + name) + "\"";
}

} // namespace

TEST_F(RootTest, DeviceFacadeAnswersTheDrivesAtaFactsForDisksOnly)
{
    const std::string folder = kvtest::ScratchDir("root-ata");
    const std::string identify = Block([](uint8_t* b) {
        const char model[] = "AB CD"; // read word by word, high byte first: "BAC D"
        // Leaves out the terminator; the zero after D comes from the block's fill. Swapping the
        // last pair puts that zero before D, yet the expected text shows no trace of it.
        std::memcpy(b + 54, model, 5);
        le::Store16(b + 98, 0x0200);
        // ATA word n sits at byte 2n, so this is word 60, the sector count: 0x1000 sectors of 512
        // bytes make the expected capacity of 2097152.
        le::Store16(b + 120, 0x1000);
        le::Store16(b + 160, 0x0040);
        le::Store16(b + 162, 0x0016);
    });
    const std::string smart = Block([](uint8_t* b) {
        // The entry starts at byte 2 with its id; value, worst and raw data follow at 5, 6 and 7.
        // The remaining slots keep id 0 and must not be listed, hence the single id expected
        // below.
        b[2] = 194;
        b[5] = 80;
        b[6] = 70;
        b[7] = 30;
        b[363] = 0x25;
    });
    const std::string thresholds = Block([](uint8_t* b) {
        b[2] = 194;
        b[3] = 75;
    });
    Load("disk 0 disk.img identify=" + Put(folder, "id.bin", identify) + " smart=" + Put(folder, "s.bin", smart) +
         " thresholds=" + Put(folder, "t.bin", thresholds) + " idemap=2\n" + "cdrom 0 cd.iso letter=E\n");
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Devices> devices(m_root->GetDevices());
    std::unique_ptr<Device> disk, cd;
    // Picks by name, so the order of the list does not matter. Whatever is not PhysicalDrive0
    // lands in cd, so the map must hold just these two devices.
    for (uint32_t i = 0; i < devices->GetCount(); ++i) {
        std::unique_ptr<Device> d(devices->GetDevice(i));
        if (Text(d->GetPlatformName()).find("PhysicalDrive0") != std::string::npos)
            disk = std::move(d);
        else
            cd = std::move(d);
    }
    ASSERT_NE(disk, nullptr);
    ASSERT_NE(cd, nullptr);

    CKString model, serial, firmware, standard;
    uint64_t capacity = 0;
    uint8_t version = 0, support = 0, offline = 0, selfTest = 0, offlineCap = 0, errorLog = 0, shortTime = 0,
            extTime = 0, convTime = 0;
    uint16_t offlineTime = 0, smartCap = 0;
    ASSERT_EQ(disk->GetIdentifyInfo(model, serial, firmware, capacity, version, standard, support, offline, selfTest,
                                    offlineTime, offlineCap, smartCap, errorLog, shortTime, extTime, convTime),
              1u);
    sAtaIdentifyInfo direct;
    ASSERT_EQ(GetAtaIdentifyInfo(128, direct), 1u);
    EXPECT_EQ(Text(model), "BAC D");
    EXPECT_EQ(Text(model), Text(direct.model));
    EXPECT_EQ(capacity, 0x1000ull * 512);
    EXPECT_EQ(version, 5);
    EXPECT_EQ(Text(standard), "ATA/ATAPI-5 published, ANSI NCITS 340-2000");
    EXPECT_EQ(selfTest, 0x25);
    // Each flag starts as the opposite of its expected answer, so a call that leaves one unset
    // fails.
    bool ata = false, primary = false, master = true;
    EXPECT_EQ(disk->GetBusPosition(ata, primary, master), 1u);
    EXPECT_TRUE(ata);
    EXPECT_TRUE(primary);
    EXPECT_FALSE(master);
    tVECTOR<uint8_t> ids;
    ASSERT_EQ(disk->GetSmartAttributeIds(ids), 1u);
    ASSERT_EQ(ids.GetCount(), 1u);
    EXPECT_EQ(*ids.GetAt(0), 194);
    CKString name;
    uint8_t value = 0, worst = 0, threshold = 0, status = 0;
    bool advisory = false, offlineFlag = false;
    uint64_t raw = 0;
    ASSERT_EQ(disk->GetSmartAttribute(194, name, value, worst, threshold, advisory, offlineFlag, status, raw), 1u);
    EXPECT_EQ(Text(name), "HDA temperature");
    EXPECT_EQ(value, 80);
    EXPECT_EQ(worst, 70);
    EXPECT_EQ(threshold, 75);
    // The threshold of 75 lies between the value 80 and the worst 70: the attribute is above it
    // now but has been below it, and that case reports 1.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(raw, 30u);

    // Stale values go in first, to show that a refused call still overwrites its outputs: the text
    // is emptied and the version becomes 255.
    model = u"x";
    version = 3;
    EXPECT_EQ(cd->GetIdentifyInfo(model, serial, firmware, capacity, version, standard, support, offline, selfTest,
                                  offlineTime, offlineCap, smartCap, errorLog, shortTime, extTime, convTime),
              0u);
    EXPECT_TRUE(model.IsEmpty());
    EXPECT_EQ(version, 255);
    EXPECT_EQ(cd->GetBusPosition(ata, primary, master), 0u);
    // Makes sure the list is not empty beforehand, so the zero count proves it was cleared.
    ids.Add(1);
    EXPECT_EQ(cd->GetSmartAttributeIds(ids), 0u);
    EXPECT_EQ(ids.GetCount(), 0u);
    EXPECT_EQ(cd->GetSmartAttribute(194, name, value, worst, threshold, advisory, offlineFlag, status, raw), 0u);
}
