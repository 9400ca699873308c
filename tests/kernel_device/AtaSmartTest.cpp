// ATA identity and S.M.A.R.T. attributes through the device map's answers
// to the system's S.M.A.R.T. control codes: identify blocks built here with
// the ATA layout, well-formed ones judged against hdparm --Istdin, hostile
// ones against the rules for untrusted words; data and threshold pages with
// used and empty slots; failing calls; the device objects' forwarding.
#include "tests/kernel_device/DeviceFixtures.h"

#include "kernel/base/AtaNames.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/os/AtaSmart.h"
#include "kernel/os/DriveInformation.h"

#include <fstream>
#include <map>

using namespace devtest;

namespace {

// 256 IDENTIFY words and what they are meant to show.
struct sIdentify {
    // Words keep their numeric value here; byte order matters only when Bytes writes them out.
    uint16_t w[256] = {};
    // ATA texts hold the first character of each pair in the high byte, so "QX" becomes 0x5158 and
    // lies in the block as 58 51. The text is padded with blanks, or cut, to exactly two
    // characters a word.
    void Text(uint32_t first, uint32_t words, const std::string& s)
    {
        std::string padded = s;
        padded.resize(words * 2, ' ');
        for (uint32_t i = 0; i < words; ++i)
            w[first + i] = static_cast<uint16_t>(static_cast<uint8_t>(padded[2 * i]) << 8 |
                                                 static_cast<uint8_t>(padded[2 * i + 1]));
    }
    // Stores each word low byte first whatever the host's byte order, which gives the 512 bytes a
    // drive would return.
    std::string Bytes() const
    {
        std::string b(512, '\0');
        for (uint32_t i = 0; i < 256; ++i)
            le::Store16(reinterpret_cast<uint8_t*>(&b[2 * i]), w[i]);
        return b;
    }
    // The words as hdparm --Istdin takes them: hexadecimal, 8 a line.
    std::string HexWords() const
    {
        std::string out;
        char word[8];
        for (uint32_t i = 0; i < 256; ++i) {
            // Four digits, a separator and the terminating zero take 6 of the 8 bytes. Words 7, 15
            // and so on end their line.
            std::snprintf(word, sizeof word, "%04x%c", w[i], (i % 8 == 7) ? '\n' : ' ');
            out += word;
        }
        return out;
    }
};

// The baseline that the cases change: a 28-bit LBA drive of ATA version 7 with S.M.A.R.T. on. A
// case states only the words that differ, so a change here shifts the expected values of several
// tests.
sIdentify WellFormed(const std::string& model, const std::string& serial, const std::string& firmware)
{
    sIdentify id;
    id.Text(10, 10, serial);
    id.Text(23, 4, firmware);
    id.Text(27, 20, model);
    id.w[49] = 0x0200;
    // Words 60 and 61 form the 28-bit sector count, low word first: 0x00125678, which is 1,201,784
    // sectors.
    id.w[60] = 0x5678;
    id.w[61] = 0x0012;
    // Bits 1 to 7 are set, and the highest one gives the major version 7.
    id.w[80] = 0x00FE;
    id.w[81] = 0x0021;
    id.w[82] = 0x4001; // S.M.A.R.T. supported
    // Bit 14 set with bit 15 clear marks this word as valid; word 87 below carries the same mark.
    // Without it the readers must not rely on the feature bits.
    id.w[83] = 0x4000;
    id.w[85] = 0x0001; // and enabled
    id.w[87] = 0x4000;
    return id;
}

std::string WriteScratch(const std::string& folder, const std::string& name, const std::string& bytes)
{
    const std::string path = folder + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a tool or the device map opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// hdparm's lines "Label: value", the value trimmed.
std::map<std::string, std::string> Hdparm(const std::string& hexWords, const std::string& folder)
{
    const std::string file = WriteScratch(folder, "words.txt", hexWords);
    std::string out;
    kvtest::RunTool("hdparm --Istdin < " + Quote(file), &out);
    std::map<std::string, std::string> lines;
    size_t pos = 0;
    while (pos < out.size()) {
        // The last line may lack a newline; it then ends with the output.
        size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        // The split is at the first colon, so a value may contain more of them. Lines without one,
        // such as headings, are passed over.
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto trim = [](std::string s) {
            const size_t a = s.find_first_not_of(" \t");
            const size_t b = s.find_last_not_of(" \t");
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        lines[trim(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
    return lines;
}

// A S.M.A.R.T. data page with attribute slots and capability bytes, and
// its threshold page.
struct sSmartPages {
    std::string data = std::string(512, '\0');
    std::string thresholds = std::string(512, '\0');
    // Entries are 12 bytes long and start at byte 2, so slot 2 begins at byte 26. The layout is
    // id, two flag bytes, value, worst and six raw bytes, low byte first; raw bits above 48 are
    // dropped. The threshold page uses the same offset for the id and its threshold.
    void Slot(uint32_t slot, uint8_t id, uint16_t flags, uint8_t value, uint8_t worst, uint64_t raw, uint8_t threshold)
    {
        uint8_t* e = reinterpret_cast<uint8_t*>(&data[2 + slot * 12]);
        e[0] = id;
        le::Store16(e + 1, flags);
        e[3] = value;
        e[4] = worst;
        for (int i = 0; i < 6; ++i)
            e[5 + i] = static_cast<uint8_t>(raw >> (8 * i));
        thresholds[2 + slot * 12] = static_cast<char>(id);
        thresholds[2 + slot * 12 + 1] = static_cast<char>(threshold);
    }
};

class AtaTest : public MapTest {
protected:
    // disk 0 answering with these blocks; more map lines after it.
    void MapDisk(const sIdentify& id, const sSmartPages& pages, const std::string& extra = std::string())
    {
        m_folder = kvtest::ScratchDir("ata");
        // The image is 128 sectors of 512 bytes and has nothing to do with the capacity the
        // identify words claim.
        const std::string image = WriteScratch(m_folder, "disk.img", std::string(64 * 1024, '\0'));
        const std::string line = "disk 0 " + Quote(kvtest::NativePath(image)) +
                                 " identify=" + Quote(kvtest::NativePath(WriteScratch(m_folder, "id.bin", id.Bytes()))) +
                                 " smart=" + Quote(kvtest::NativePath(WriteScratch(m_folder, "s.bin", pages.data))) +
                                 " thresholds=" +
                                 Quote(kvtest::NativePath(WriteScratch(m_folder, "t.bin", pages.thresholds))) + extra +
                                 "\n";
        std::string map = line;
        // Quote quotes for a shell with apostrophes, while the map line is given double quotes, so
        // the finished line is converted as a whole, the extra text included.
        for (char& c : map)
            if (c == '\'')
                c = '"';
        Load(map);
    }
    // Set by MapDisk, so a test that hands it to Hdparm must map the disk first.
    std::string m_folder;
};

std::string U8(const CKString& s) { return kvtest::Utf8(s); }

} // namespace

// The same words go two ways: as a binary block through the device map into the reader, and as
// hexadecimal text into hdparm. The tool's output then supplies the expected values, apart from
// the version and the S.M.A.R.T. state, which no case changes.
TEST_F(AtaTest, WellFormedIdentityAgreesWithHdparm)
{
    struct sCase {
        const char* what;
        std::function<void(sIdentify&)> change;
    };
    const sCase cases[] = {
        {"28-bit only", [](sIdentify&) {}},
        {"48-bit larger",
         [](sIdentify& id) {
             // 0x4400 adds the 48-bit feature to the validity mark. Words 100 to 102 then count
             // 0x174702000 sectors, which is 6,248,472,576 and more than 28 bits can hold.
             id.w[83] = 0x4400;
             id.w[100] = 0x2000;
             id.w[101] = 0x7470;
             id.w[102] = 0x0001; // 2,000,000,000 + ...
         }},
        {"48-bit smaller than 28-bit",
         [](sIdentify& id) {
             // The 48-bit count is only 4096, so the 28-bit count of 1,201,784 must win.
             id.w[83] = 0x4400;
             id.w[100] = 0x1000;
         }},
        {"4096-byte logical sectors",
         [](sIdentify& id) {
             id.w[83] = 0x4400;
             id.w[100] = 0x8000;
             id.w[101] = 0x0100;
             // Bit 14 marks word 106 as valid and bit 12 says that words 117 and 118 give the
             // logical sector size. That size is counted in words, so 0x0800 is 2048 words or 4096
             // bytes.
             id.w[106] = 0x5000;
             id.w[117] = 0x0800;
         }},
        {"long texts", [](sIdentify& id) {
             // The model has exactly 40 characters and the serial number below exactly 20, so
             // neither field has a padding blank to trim.
             id.Text(27, 20, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd");
             id.Text(10, 10, "S/N-0000000000000001");
         }},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        sIdentify id = WellFormed("Quorvex Test Disk 2000", "QX0001", "1.02");
        c.change(id);
        sSmartPages pages;
        MapDisk(id, pages);
        sAtaIdentifyInfo info;
        ASSERT_EQ(GetAtaIdentifyInfo(kDisk0, info), 1u);
        std::map<std::string, std::string> h = Hdparm(id.HexWords(), m_folder);
        EXPECT_EQ(U8(info.model), h["Model Number"]);
        EXPECT_EQ(U8(info.serial), h["Serial Number"]);
        EXPECT_EQ(U8(info.firmware), h["Firmware Revision"]);
        // The label must match hdparm's inner blanks exactly. A missing label yields an empty
        // string, on which stoull throws and the test fails.
        uint64_t sectors = std::stoull(h["LBA    user addressable sectors"]);
        // When both counts are printed the larger one is expected, which is the rule the reader
        // follows as well.
        if (h.count("LBA48  user addressable sectors"))
            sectors = std::max<uint64_t>(sectors, std::stoull(h["LBA48  user addressable sectors"]));
        EXPECT_EQ(info.sectors, sectors);
        // hdparm may print no sector size; 512 bytes is then the expected one.
        const std::string size = h.count("Logical  Sector size") ? h["Logical  Sector size"] : "512 bytes";
        EXPECT_EQ(std::to_string(info.sectorBytes) + " bytes", size);
        EXPECT_EQ(info.capacity, sectors * info.sectorBytes);
        EXPECT_EQ(U8(info.ataStandard), h["Used"]);
        EXPECT_EQ(info.ataVersion, 7);
        EXPECT_EQ(info.smartSupport, 1);
    }
}

// Each case breaks one rule of the words and states the value the reader must fall back to. The
// call itself still has to succeed, since odd words are no reason to report a failed read.
TEST_F(AtaTest, HostileIdentityFollowsTheRules)
{
    struct sCase {
        const char* what;
        std::function<void(sIdentify&)> change;
        // In bytes; 0 stands for a drive without LBA.
        uint64_t capacity;
        // 255 means that the words name no version, while 0 comes with a reserved minor version.
        uint8_t version;
        const char* standard;
    };
    const uint64_t lba28 = 0x00125678;
    // In the first case bits 14 and 15 are both set, so words 83 and 106 do not count as valid.
    // What remains is the count of words 60 and 61, 0xFFFFFFFF, at 512 bytes a sector.
    const sCase cases[] = {
        {"all words 0xFFFF", [](sIdentify& id) { std::fill(std::begin(id.w), std::end(id.w), 0xFFFF); },
         0xFFFFFFFFull * 512, 255, ""},
        {"word 103 set",
         [](sIdentify& id) {
             id.w[83] = 0x4400;
             // Four words of ones would be 2^64 - 1 sectors, beyond the 48 bits allowed, so the
             // 28-bit count is used instead.
             id.w[100] = id.w[101] = id.w[102] = id.w[103] = 0xFFFF;
         },
         lba28 * 512, 7, "ATA/ATAPI-7 T13 1532D revision 4a"},
        {"logical size of zero words",
         [](sIdentify& id) {
             id.w[106] = 0x5000;
             // A sector size of zero would make the capacity zero; the reader goes back to 512
             // bytes.
             id.w[117] = id.w[118] = 0;
         },
         lba28 * 512, 7, "ATA/ATAPI-7 T13 1532D revision 4a"},
        {"logical size of 2^32 - 1 words",
         [](sIdentify& id) {
             id.w[106] = 0x5000;
             // 2^32 - 1 words would be a sector of nearly 8 GiB, so the size falls back to 512
             // bytes here too.
             id.w[117] = id.w[118] = 0xFFFF;
         },
         lba28 * 512, 7, "ATA/ATAPI-7 T13 1532D revision 4a"},
        {"no LBA", [](sIdentify& id) { id.w[49] = 0; }, 0, 7, "ATA/ATAPI-7 T13 1532D revision 4a"},
        {"word 81 of 0, word 80 of 0x007E",
         [](sIdentify& id) {
             // The highest bit set is now bit 6, hence version 6. Word 81 of 0 names no minor
             // version and leaves the text empty.
             id.w[80] = 0x007E;
             id.w[81] = 0;
         },
         lba28 * 512, 6, ""},
        {"word 81 of 35", [](sIdentify& id) { id.w[81] = 35; }, lba28 * 512, 7, ""},
        {"word 81 of 0xFFFF", [](sIdentify& id) { id.w[81] = 0xFFFF; }, lba28 * 512, 7, ""},
        {"word 81 reserved", [](sIdentify& id) { id.w[81] = 0x1D; }, lba28 * 512, 0, "reserved"},
        {"word 80 of 0", [](sIdentify& id) { id.w[80] = 0; }, lba28 * 512, 255, ""},
        {"word 80 of 1", [](sIdentify& id) {
             id.w[80] = 1;
             id.w[81] = 0;
         },
         lba28 * 512, 1, ""},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        sIdentify id = WellFormed("M", "S", "F");
        c.change(id);
        MapDisk(id, sSmartPages());
        sAtaIdentifyInfo info;
        ASSERT_EQ(GetAtaIdentifyInfo(kDisk0, info), 1u);
        EXPECT_EQ(info.capacity, c.capacity);
        EXPECT_EQ(info.ataVersion, c.version);
        EXPECT_EQ(U8(info.ataStandard), c.standard);
    }

    // Texts of control bytes, no blanks and no zeros: kept as they are,
    // each at its full length.
    sIdentify id = WellFormed("", "", "");
    // Both bytes run from 1 to 31 and so are never zero or a blank. Word 27, the first of the
    // model, holds 27 % 31 + 1 = 28 and 34 % 31 + 1 = 4, which are the two characters checked
    // below. The loop covers the serial number, the firmware and the model, with the words between
    // them.
    for (uint32_t w = 10; w <= 46; ++w)
        id.w[w] = static_cast<uint16_t>((w % 31 + 1) << 8 | ((w + 7) % 31 + 1));
    MapDisk(id, sSmartPages());
    sAtaIdentifyInfo info;
    ASSERT_EQ(GetAtaIdentifyInfo(kDisk0, info), 1u);
    EXPECT_EQ(info.model.GetLength(), 40u);
    EXPECT_EQ(info.serial.GetLength(), 20u);
    EXPECT_EQ(info.firmware.GetLength(), 8u);
    EXPECT_EQ(info.model[0], static_cast<char16_t>(27 % 31 + 1));
    EXPECT_EQ(info.model[1], static_cast<char16_t>((27 + 7) % 31 + 1));
}

TEST_F(AtaTest, SmartSupportCapabilitiesAndAttributes)
{
    // Slot 1 is left empty between used ones: the id list must skip it and go on, not stop there.
    sSmartPages pages;
    pages.Slot(0, 1, 0x000B, 100, 99, 0, 16);               // pre-failure, on-line
    pages.Slot(2, 3, 0x0000, 150, 140, 0x123456789ABCull, 21); // advisory, off-line
    pages.Slot(3, 194, 0x0002, 72, 50, 0x0000000A011Cull, 0);   // 284 -> 28
    pages.Slot(4, 5, 0x0033, 36, 36, 12, 36);                 // value at threshold: failing now
    pages.Slot(5, 9, 0x0032, 90, 20, 0x00000000FFFFull, 20);  // worst reached it once
    pages.Slot(6, 3, 0x0000, 1, 1, 1, 1);                     // a second slot of id 3: never read
    // The capability bytes lie behind the attribute slots. Bytes 366 and 371 stay zero as they
    // feed none of the checked fields.
    pages.data[362] = 0x82;
    pages.data[363] = 0x11;
    // The off-line time takes two bytes, low byte first, so 0x34 and 0x12 read as 0x1234.
    pages.data[364] = 0x34;
    pages.data[365] = 0x12;
    pages.data[367] = 0x5B;
    pages.data[368] = 0x03;
    pages.data[369] = 0x00;
    pages.data[370] = 0x01;
    pages.data[372] = 2;
    pages.data[373] = 180;
    pages.data[374] = 5;
    MapDisk(WellFormed("M", "S", "F"), pages);

    sAtaIdentifyInfo info;
    ASSERT_EQ(GetAtaIdentifyInfo(kDisk0, info), 1u);
    EXPECT_EQ(info.smartSupport, 1);
    EXPECT_EQ(info.offlineStatus, 0x82);
    EXPECT_EQ(info.selfTestStatus, 0x11);
    EXPECT_EQ(info.offlineTime, 0x1234);
    EXPECT_EQ(info.offlineCapability, 0x5B);
    EXPECT_EQ(info.smartCapability, 3);
    EXPECT_EQ(info.errorLogging, 1);
    EXPECT_EQ(info.shortTestTime, 2);
    EXPECT_EQ(info.extendedTestTime, 180);
    EXPECT_EQ(info.conveyanceTestTime, 5);

    tVECTOR<unsigned char> ids;
    ASSERT_EQ(GetSmartAttributeIdList(kDisk0, ids), 1u);
    // The ids are copied to a standard vector so that one comparison covers count, order and
    // values. Id 3 is expected twice, because the list keeps duplicates.
    std::vector<int> got;
    for (uint32_t i = 0; i < ids.GetCount(); ++i)
        got.push_back(*ids.GetAt(i));
    EXPECT_EQ(got, (std::vector<int>{1, 3, 194, 5, 9, 3}));

    struct sExpect {
        uint8_t id;
        const char* name;
        uint8_t value, worst, threshold;
        bool advisory, offline;
        uint8_t status;
        uint64_t raw;
    };
    // Status is 2 when the value has reached the threshold (36 against 36), 1 when only the worst
    // value has (20 against 20, value 90), and otherwise 0. Id 3 keeps just the low 16 bits of its
    // raw value, 0x9ABC. Id 194 keeps 0x011C, which is 284, and divides it by ten to 28.
    const sExpect expected[] = {
        {1, "Raw read error rate", 100, 99, 16, false, false, 0, 0},
        {3, "Spinup time", 150, 140, 21, true, true, 0, 0x9ABC},
        {194, "HDA temperature", 72, 50, 0, true, false, 0, 28},
        {5, "Reallocated sector count", 36, 36, 36, false, false, 2, 12},
        {9, "Power-on hours count", 90, 20, 20, true, false, 1, 0xFFFF},
    };
    for (const sExpect& e : expected) {
        SCOPED_TRACE(int(e.id));
        CKString name;
        // No expected status is 9, so a status that was not written would show.
        uint8_t value = 0, worst = 0, threshold = 0, status = 9;
        bool advisory = false, offline = false;
        uint64_t raw = 0;
        ASSERT_EQ(ReadSmartAttribute(kDisk0, e.id, name, value, worst, threshold, advisory, offline, status, raw), 1u);
        EXPECT_EQ(U8(name), e.name);
        EXPECT_EQ(value, e.value);
        EXPECT_EQ(worst, e.worst);
        EXPECT_EQ(threshold, e.threshold);
        EXPECT_EQ(advisory, e.advisory);
        EXPECT_EQ(offline, e.offline);
        EXPECT_EQ(status, e.status);
        EXPECT_EQ(raw, e.raw);
    }
    CKString name;
    uint8_t value = 0, worst = 0, threshold = 0, status = 0;
    bool advisory = false, offline = false;
    uint64_t raw = 0;
    // Id 0 marks an empty slot. The page has such slots, so a plain search would find one; the
    // request must be refused. Id 7 is simply not in the page.
    EXPECT_EQ(ReadSmartAttribute(kDisk0, 0, name, value, worst, threshold, advisory, offline, status, raw), 0u);
    EXPECT_EQ(ReadSmartAttribute(kDisk0, 7, name, value, worst, threshold, advisory, offline, status, raw), 0u);

    // S.M.A.R.T. announced but off; word 87 not valid: the drive is asked
    // (the map answers "not exceeded").
    sIdentify off = WellFormed("M", "S", "F");
    // Word 82 still announces support and word 87 is still valid, so the cleared enable bit is
    // believed and gives 3.
    off.w[85] = 0;
    MapDisk(off, pages);
    ASSERT_EQ(GetAtaIdentifyInfo(kDisk0, info), 1u);
    EXPECT_EQ(info.smartSupport, 3);
    sIdentify unannounced = WellFormed("M", "S", "F");
    unannounced.w[87] = 0;
    MapDisk(unannounced, pages);
    ASSERT_EQ(GetAtaIdentifyInfo(kDisk0, info), 1u);
    EXPECT_EQ(info.smartSupport, 1);
    // The line adds a fault to the loaded map: the status command now fails. With word 87 invalid
    // there is no other source, and the answer becomes 2.
    DeviceMap::AddLines("ioctl disk0 SMART_SEND_DRIVE_COMMAND 31\n");
    ASSERT_EQ(GetAtaIdentifyInfo(kDisk0, info), 1u);
    EXPECT_EQ(info.smartSupport, 2);
}

TEST_F(AtaTest, FailedCallsAnswerZeroAndTheDefaults)
{
    sSmartPages pages;
    pages.Slot(0, 194, 0, 50, 40, 30, 0);
    // The numbers are the results of successive calls of that control code, where 0 lets a call
    // through. The first entry needs two failures because a failed identify command is followed by
    // a second kind.
    const std::vector<std::string> faults = {
        "ioctl disk0 SMART_RCV_DRIVE_DATA 31 31", // both identify commands
        "ioctl disk0 SMART_RCV_DRIVE_DATA 0 31",  // identify, then the data page
        "ioctl disk0 SMART_GET_VERSION 1 1 1 1",
    };
    for (const std::string& fault : faults) {
        SCOPED_TRACE(fault);
        MapDisk(WellFormed("M", "S", "F"), pages);
        ASSERT_TRUE(DeviceMap::AddLines(fault + "\n"));
        sAtaIdentifyInfo info;
        // Old contents show whether a failed call resets the record or leaves the caller with the
        // previous drive's data.
        info.model = u"stale";
        info.ataVersion = 3;
        const uint32_t result = GetAtaIdentifyInfo(kDisk0, info);
        if (fault.find("GET_VERSION") != std::string::npos) {
            // Without the bus position the command goes to the master.
            EXPECT_EQ(result, 1u);
            continue;
        }
        EXPECT_EQ(result, 0u);
        EXPECT_TRUE(info.model.IsEmpty());
        EXPECT_EQ(info.ataVersion, 255);
        EXPECT_EQ(info.capacity, 0u);
    }
    MapDisk(WellFormed("M", "S", "F"), pages);
    ASSERT_TRUE(DeviceMap::AddLines("ioctl disk0 SMART_RCV_DRIVE_DATA 31\n"));
    tVECTOR<unsigned char> ids;
    // An entry from before the call must be gone after it fails, as a caller might use the list
    // without looking at the result.
    ids.Add(7);
    EXPECT_EQ(GetSmartAttributeIdList(kDisk0, ids), 0u);
    EXPECT_EQ(ids.GetCount(), 0u);
    // The data page read, the threshold page not.
    ASSERT_TRUE(DeviceMap::AddLines("ioctl disk0 SMART_RCV_DRIVE_DATA 0 31\n"));
    CKString name;
    uint8_t value = 0, worst = 0, threshold = 0, status = 0;
    bool advisory = false, offline = false;
    uint64_t raw = 0;
    // The data page was read and holds raw 30 for this id, yet none of it may come out without the
    // threshold page.
    EXPECT_EQ(ReadSmartAttribute(kDisk0, 194, name, value, worst, threshold, advisory, offline, status, raw), 0u);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(raw, 0u);
}

TEST_F(AtaTest, BusPositionFollowsTheLowestBitOfTheDeviceMap)
{
    struct sCase {
        uint32_t map;
        uint32_t result;
        bool ata, primary, master;
    };
    // Bits 0 to 3 are ATA devices in the order primary master, primary slave, secondary master,
    // secondary slave; bits 4 to 7 repeat that order for the others. 0x0C has bits 2 and 3 set,
    // and bit 2 decides: secondary master. An empty map gives no position.
    const sCase cases[] = {
        {0x01, 1, true, true, true},    {0x02, 1, true, true, false},   {0x04, 1, true, false, true},
        {0x08, 1, true, false, false},  {0x10, 1, false, true, true},   {0x20, 1, false, true, false},
        {0x40, 1, false, false, true},  {0x80, 1, false, false, false}, {0x0C, 1, true, false, true},
        {0x00, 0, false, false, false},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.map);
        // The leading blank matters, because the text is appended to the disk's own line. The
        // number is written in decimal, so 0x0C becomes idemap=12.
        MapDisk(WellFormed("M", "S", "F"), sSmartPages(), " idemap=" + std::to_string(c.map));
        bool ata = false, primary = false, master = false;
        ASSERT_EQ(GetAtaBusPosition(kDisk0, ata, primary, master), c.result);
        if (c.result == 0)
            continue;
        EXPECT_EQ(ata, c.ata);
        EXPECT_EQ(primary, c.primary);
        EXPECT_EQ(master, c.master);
        sAtaIdentifyInfo info;
        // The identify command must reach the drive at whatever position the map gives.
        EXPECT_EQ(GetAtaIdentifyInfo(kDisk0, info), 1u);
    }
}

TEST(AtaNames, AttributeNamesAndMinorVersions)
{
    EXPECT_EQ(kvtest::Utf8(CKString(GetSmartAttributeName(13))), "Soft read error rate");
    EXPECT_EQ(kvtest::Utf8(CKString(GetSmartAttributeName(201))), "Soft read error rate");
    EXPECT_EQ(kvtest::Utf8(CKString(GetSmartAttributeName(250))), "Read error retry rate");
    EXPECT_TRUE(CKString(GetSmartAttributeName(0)).IsEmpty());
    EXPECT_TRUE(CKString(GetSmartAttributeName(14)).IsEmpty());
    // Starts at a value that none of the checks expects, so that each check proves the call wrote
    // it.
    uint8_t version = 9;
    EXPECT_EQ(kvtest::Utf8(CKString(GetAtaMinorVersionText(0x21, version))), "ATA/ATAPI-7 T13 1532D revision 4a");
    EXPECT_EQ(version, 7);
    EXPECT_EQ(kvtest::Utf8(CKString(GetAtaMinorVersionText(34, version))),
              "ATA/ATAPI-6 published, ANSI INCITS 361-2002");
    EXPECT_EQ(version, 6);
    // A number without a text sets the version to 0. The identity test above still expects 7 for
    // word 81 of 35, which then comes from word 80.
    EXPECT_TRUE(CKString(GetAtaMinorVersionText(35, version)).IsEmpty());
    EXPECT_EQ(version, 0);
}
