// The hardware information file over a map with an sfdisk MBR disk (one
// volume labelled "A&B", a sector holding "]]>"), an sgdisk GPT disk, a
// disk whose identify model holds "<&>" and control bytes, and a CD image:
// xmllint accepts it, every sector dump is what dd and xxd show of that
// sector, the identify dump is the identify file, and geometry and
// partitions agree with sfdisk -J and sgdisk -i.
#include "tests/kernel_root/RootTestSupport.h"

#include "tests/support/CaseWatchdog.h"
#include "tests/support/FuzzEnv.h"

#include <map>
#include <random>
#include <regex>

using namespace roottest;

namespace {

std::string Writes(const std::string& name) { return kvtest::FixtureFile("kernel_files", name); }

// The text between the first open and close of a tag after from.
std::string Between(const std::string& text, const std::string& open, const std::string& close, size_t& from)
{
    const size_t a = text.find(open, from);
    if (a == std::string::npos) {
        from = std::string::npos;
        return std::string();
    }
    const size_t b = text.find(close, a + open.size());
    from = b == std::string::npos ? std::string::npos : b + close.size();
    return text.substr(a + open.size(), b == std::string::npos ? std::string::npos : b - a - open.size());
}

std::string Element(const std::string& text, const std::string& tag)
{
    size_t from = 0;
    return Between(text, "<" + tag + ">", "</" + tag + ">", from);
}

// The hexadecimal digits of a dump's rows, lower case, 32 to a row (as
// xxd -p -c 16 prints them).
std::string DumpHex(const std::string& cdata)
{
    std::string out;
    size_t pos = 0;
    while (pos < cdata.size()) {
        size_t end = cdata.find("\r\n", pos);
        if (end == std::string::npos)
            end = cdata.size();
        const std::string row = cdata.substr(pos, end - pos);
        pos = end + 2;
        if (row.size() < 12)
            continue;
        // "0000-0010   " then 16 columns of three characters and "- " after the eighth.
        std::string digits;
        for (size_t i = 12; i + 1 < row.size() && i < 12 + 16 * 3 + 2; ++i) {
            const char c = row[i];
            if (std::isxdigit(static_cast<unsigned char>(c)) && std::isxdigit(static_cast<unsigned char>(row[i + 1]))) {
                digits += static_cast<char>(std::tolower(c));
                digits += static_cast<char>(std::tolower(row[i + 1]));
                ++i;
            }
        }
        out += digits + "\n";
    }
    return out;
}

std::string Xxd(const std::string& image, int64_t sector, uint32_t bytes)
{
    std::string out;
    kvtest::RunTool("dd if=" + Quote(image) + " bs=" + std::to_string(bytes) + " skip=" + std::to_string(sector) +
                        " count=1 status=none | xxd -p -c 16",
                    &out);
    return out;
}

} // namespace

TEST_F(RootTest, HardwareInformationFileIsValidXmlAndShowsTheSectorsAsTheyAre)
{
    const std::string folder = kvtest::ScratchDir("root-hwinfo");
    std::string identify(512, '\0');
    const char model[] = "<&>\x01\x02 Mod\xE9l\x1F\x7F"; // words: high byte first
    for (size_t i = 0; i + 1 < sizeof(model); i += 2) {
        identify[54 + i] = model[i + 1];
        identify[54 + i + 1] = model[i];
    }
    identify[98] = 0;
    identify[99] = 0x02;
    std::ofstream(folder + "/id.bin", std::ios::binary) << identify;
    const std::string mbr = Writes("hw-mbr.img"), gpt = Writes("hw-gpt.img");
    Load("disk 0 \"" + mbr + "\"\ndisk 1 \"" + gpt + "\"\ndisk 2 \"" + gpt + "\" identify=\"" +
         kvtest::NativePath(folder + "/id.bin") + "\"\ncdrom 0 cd.iso letter=E\n");
    ASSERT_NE(Open(), nullptr);
    const std::string xml = folder + "/hardware.xml";
    const CKString path = ProgramPath(xml);
    ASSERT_EQ(m_root->ExportHardwareInfo(u"Korvelis test", path, u""), 1u);

    std::string out;
    EXPECT_EQ(kvtest::RunTool("xmllint --noout " + Quote(xml), &out), 0) << out;
    const std::string text = kvtest::ReadFileBytes(xml);
    // No style sheet named: the file refers to none.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\r\n<hardware_info>\r\n", 0), 0u);
    EXPECT_EQ(text.find("xml-stylesheet"), std::string::npos);
    EXPECT_EQ(Element(text, "application"), "Korvelis test");
    EXPECT_EQ(Element(text, "kernel"), "08.12.31");
    // The name start-up shows: systems after Windows 7 by their number
    // ("Windows NT 10.0"), whatever the wine prefix reports.
    EXPECT_EQ(Element(text, "platform"), Text(m_root->GetPlatformName()));
    EXPECT_FALSE(Element(text, "platform").empty());
    EXPECT_NE(text.find("<volume_label>A&amp;B</volume_label>"), std::string::npos);
    EXPECT_NE(text.find("<bios_name>&lt;&amp;&gt;"), std::string::npos);
    EXPECT_NE(text.find("</log_info>\r\n</hardware_info>\r\n"), std::string::npos);

    // Device by device: every sector dump against dd and xxd of its image.
    const std::map<std::string, std::string> images = {
        {"PhysicalDrive0", mbr}, {"PhysicalDrive1", gpt}, {"PhysicalDrive2", gpt}};
    size_t from = 0;
    uint32_t devices = 0, dumps = 0;
    while (true) {
        const std::string device = Between(text, "<device>", "</device>", from);
        if (from == std::string::npos)
            break;
        ++devices;
        const std::string platform = Element(device, "platform_name");
        std::string image;
        for (const auto& [name, file] : images)
            if (platform.find(name) != std::string::npos)
                image = file;
        if (image.empty())
            continue; // the CD drive: read through the map as 2048-byte sectors
        size_t at = 0;
        while (true) {
            const std::string head = Between(device, "<sector number=\"", "\"", at);
            if (at == std::string::npos)
                break;
            const std::string cdata = Between(device, "<![CDATA[\r\n", "]]></sector>", at);
            SCOPED_TRACE(platform + " sector " + head);
            EXPECT_EQ(DumpHex(cdata), Xxd(image, std::stoll(head), 512));
            ++dumps;
        }
        if (platform.find("PhysicalDrive2") != std::string::npos) {
            size_t b = 0;
            const std::string bios = Between(device, "<bios_data size=\"512\"><![CDATA[\r\n", "]]></bios_data>", b);
            std::string expected;
            kvtest::RunTool("xxd -p -c 16 " + Quote(folder + "/id.bin"), &expected);
            EXPECT_EQ(DumpHex(bios), expected);
        }
    }
    EXPECT_EQ(devices, 4u);
    EXPECT_GT(dumps, 10u);

    // The "]]>" of sector 63 shows as "]]." in the character column.
    EXPECT_NE(text.find("   before ]]. and .\r\n"), std::string::npos);
    EXPECT_EQ(text.find("]]>", text.find("<devices>")), text.find("]]></", text.find("<devices>")));

    // Partitions against sfdisk and sgdisk.
    std::string json;
    kvtest::RunTool("sfdisk -J " + Quote(mbr), &json);
    std::regex part("\"start\":\\s*(\\d+),\\s*\"size\":\\s*(\\d+)");
    for (std::sregex_iterator it(json.begin(), json.end(), part), end; it != end; ++it) {
        const std::string expect = "<first_sector>" + (*it)[1].str() + "</first_sector>\r\n<total_sectors>" +
                                   (*it)[2].str() + "</total_sectors>";
        EXPECT_NE(text.find(expect), std::string::npos) << expect;
    }
    for (int n : {1, 2}) {
        std::string info;
        kvtest::RunTool("sgdisk -i " + std::to_string(n) + " " + Quote(gpt), &info);
        std::smatch first, size;
        ASSERT_TRUE(std::regex_search(info, first, std::regex("First sector: (\\d+)")));
        ASSERT_TRUE(std::regex_search(info, size, std::regex("Partition size: (\\d+) sectors")));
        const std::string expect = "<first_sector>" + first[1].str() + "</first_sector>\r\n<total_sectors>" +
                                   size[1].str() + "</total_sectors>";
        EXPECT_NE(text.find(expect), std::string::npos) << expect;
    }
    EXPECT_NE(text.find("<total_sectors>65536</total_sectors>\r\n<bytes_per_sector>512</bytes_per_sector>"),
              std::string::npos);

    // A style sheet the setting names is referred to, its address kept
    // inside its quotes.
    ASSERT_EQ(m_root->ExportHardwareInfo(u"Korvelis test", path, u"sheets/hw.xsl?a=1&b=\"2\""), 1u);
    EXPECT_EQ(kvtest::RunTool("xmllint --noout " + Quote(xml), &out), 0) << out;
    EXPECT_EQ(kvtest::ReadFileBytes(xml).rfind("<?xml version=\"1.0\"?>\r\n<?xml-stylesheet type=\"text/xsl\" "
                                               "href=\"sheets/hw.xsl?a=1&amp;b=&quot;2&quot;\"?>\r\n<hardware_info>",
                                               0),
              0u);

    // A file that cannot be written.
    const CKString nowhere = ProgramPath(folder + "/missing/hardware.xml");
    EXPECT_EQ(m_root->ExportHardwareInfo(u"x", nowhere, u""), 0u);
}

// Mutation campaign: a GPT disk whose protective entry, headers and entry
// arrays are damaged at random (entry positions, counts and sizes beyond
// reason, random bytes): every export is written whole and accepted by
// xmllint.
TEST_F(RootTest, ExportOfDamagedDisksStaysWholeAndValid)
{
    const uint32_t cases = kvtest::FuzzCases(12);
    std::mt19937 rng(kvtest::FuzzSeed(1110));
    kvtest::CaseWatchdog dog("export campaign", std::chrono::seconds(60));
    const std::string folder = kvtest::ScratchDir("root-hwinfo-fuzz");
    const std::string xml = folder + "/hardware.xml";
    for (uint32_t n = 0; n < cases; ++n) {
        dog.Start(n + 1);
        SCOPED_TRACE("case " + std::to_string(n));
        const std::string disk = kvtest::ScratchCopyOf(Writes("hw-gpt.img"), "root-hwinfo-disk");
        {
            std::fstream f(disk, std::ios::in | std::ios::out | std::ios::binary);
            const uint64_t last = 16 * 1024 * 1024 / 512 - 1;
            const uint64_t sectors[] = {0, 1, 2, last, last - 32};
            const uint32_t changes = 1 + rng() % 8;
            for (uint32_t k = 0; k < changes; ++k) {
                const uint64_t sector = sectors[rng() % 5];
                // The fields the export follows, or any byte of the sector.
                static const uint32_t fields[] = {0x1C2, 0x1C6, 72, 76, 80, 84};
                const uint32_t at = rng() % 3 ? fields[rng() % 6] : rng() % 512;
                uint8_t bytes[4];
                for (uint8_t& b : bytes)
                    b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : rng());
                f.seekp(static_cast<std::streamoff>(sector * 512 + at));
                f.write(reinterpret_cast<const char*>(bytes), at + 4 <= 512 ? 4 : 512 - at);
            }
        }
        Load("disk 0 \"" + disk + "\"\n");
        ASSERT_NE(Open(), nullptr);
        ASSERT_EQ(m_root->ExportHardwareInfo(u"fuzz", ProgramPath(xml), u""), 1u);
        std::string out;
        EXPECT_EQ(kvtest::RunTool("xmllint --noout " + Quote(xml), &out), 0) << out;
        Close();
    }
}
