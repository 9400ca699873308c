// BOOT.INI correction over lettered volumes whose partitions come from
// sfdisk disks in the map: the boot paths are tied to partitions by their
// start, a partition added in front renumbers them, the old file is kept
// as BOOT.INI.000, and a file that cannot be corrected stays byte for byte.
// The letter's files are a scratch folder: on the host through the host
// layer's drive table, under wine through a drive link in the prefix.
#include "tests/kernel_root/RootTestSupport.h"

#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKDevices.h"
#include "kernel/os/Win32Api.h"

#include "tests/support/CaseWatchdog.h"
#include "tests/support/FuzzEnv.h"

#include <cstdlib>
#include <random>

using namespace roottest;

namespace {

constexpr char kLetter = 'K';
constexpr uint32_t kBit = 1u << (kLetter - 'A');

std::string Writes(const std::string& name) { return kvtest::FixtureFile("kernel_files", name); }

const std::string kBootIni = "[boot loader]\r\n"
                             "timeout=5\r\n"
                             "default=multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS\r\n"
                             "[operating systems]\r\n"
                             "multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS=\"Microsoft Windows XP\" /fastdetect\r\n"
                             "multi(0)disk(0)rdisk(1)partition(1)\\WINDOWS=\"On a disk that is not there\"\r\n"
                             "C:\\=\"Earlier system\"\r\n";

std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// count lines of 4000 characters (a file the corrected text of which no
// kernel string could hold: it must not be tracked, or it would be cut).
std::string LongComments(uint32_t count)
{
    std::string lines;
    for (uint32_t i = 0; i < count; ++i)
        lines += "; " + std::string(3998, 'c') + "\r\n";
    return lines;
}

class BootIniTest : public RootTest {
protected:
    void SetUp() override
    {
        RootTest::SetUp();
        m_folder = kvtest::ScratchDir("root-bootini");
#ifdef _WIN32
        const char* prefix = std::getenv("WINEPREFIX");
        if (!prefix || !*prefix)
            GTEST_SKIP() << "no wine prefix to link a drive letter in";
        m_link = std::string(prefix) + "/dosdevices/" + static_cast<char>(kLetter - 'A' + 'a') + ":";
        ASSERT_EQ(kvtest::RunTool("ln -sfn " + Quote(m_folder) + " " + Quote(m_link)), 0);
#else
        const char16_t letter[] = {static_cast<char16_t>(kLetter), 0};
        PosixSetDriveFolder(letter[0], m_folder.c_str());
#endif
    }
    void TearDown() override
    {
#ifdef _WIN32
        if (!m_link.empty())
            kvtest::RunTool("rm -f " + Quote(m_link));
#else
        PosixSetDriveFolder(static_cast<char16_t>(kLetter), nullptr);
#endif
        RootTest::TearDown();
    }

    // disk 0 a scratch copy of the image, its partition given the letter.
    void MapDisk(const std::string& image, uint32_t partition)
    {
        m_disk = kvtest::ScratchCopyOf(Writes(image), "root-boot-" + image);
        Load("disk 0 \"" + m_disk + "\"\nvolume " + kLetter + " on=disk0 partition=" + std::to_string(partition) +
             "\n");
        ASSERT_NE(Open(), nullptr);
    }

    void PutBootIni(const std::string& text) { std::ofstream(m_folder + "/BOOT.INI", std::ios::binary) << text; }
    std::string Read(const std::string& name) { return kvtest::ReadFileBytes(m_folder + "/" + name); }

    // A primary partition (type 7) in the free space the fixture left, in
    // the table's third slot (written as dd would; sfdisk -V must accept
    // it); the kernel reads the table again.
    void AddPartitionInFront(const std::string& gapFile)
    {
        std::ifstream in(Writes(gapFile));
        uint32_t start = 0, size = 0;
        in >> start >> size;
        uint8_t entry[16] = {0, 0xFE, 0xFF, 0xFF, 7, 0xFE, 0xFF, 0xFF};
        for (int i = 0; i < 4; ++i) {
            entry[8 + i] = static_cast<uint8_t>(start >> (8 * i));
            entry[12 + i] = static_cast<uint8_t>(size >> (8 * i));
        }
        {
            std::fstream disk(m_disk, std::ios::in | std::ios::out | std::ios::binary);
            disk.seekp(446 + 2 * 16);
            disk.write(reinterpret_cast<const char*>(entry), sizeof entry);
        }
        std::string out;
        ASSERT_EQ(kvtest::RunTool("sfdisk -V " + Quote(m_disk), &out), 0) << out;
        GetKernelDevices()->GetAt(0)->ReadPartitionTable(0, 0);
    }

    void RemoveThirdSlot()
    {
        {
            std::fstream disk(m_disk, std::ios::in | std::ios::out | std::ios::binary);
            disk.seekp(446 + 2 * 16);
            const char zeros[16] = {};
            disk.write(zeros, sizeof zeros);
        }
        GetKernelDevices()->GetAt(0)->ReadPartitionTable(0, 0);
    }

    uint32_t Attributes()
    {
        const CKString path = kvtest::NativePathU16(m_folder + "/BOOT.INI").c_str();
        return GetFileAttributesW(reinterpret_cast<LPCWSTR>(path.c_str()));
    }

    std::string m_folder, m_link, m_disk;
};

} // namespace

TEST_F(BootIniTest, PartitionAddedInFrontRenumbersThePathAndKeepsTheOldFile)
{
    MapDisk("boot1.img", 2);
    PutBootIni(kBootIni);
    EXPECT_EQ(m_root->ScanBootIni(), kBit);
    uint32_t rewritten = 7;
    // Nothing moved yet: correct as it is, and not rewritten (the time-out
    // is raised only along with a renumbering).
    EXPECT_EQ(m_root->UpdateBootIni(rewritten), kBit);
    EXPECT_EQ(rewritten, 0u);
    EXPECT_EQ(Read("BOOT.INI"), kBootIni);

    AddPartitionInFront("boot-gap.txt");
    EXPECT_EQ(m_root->UpdateBootIni(rewritten), kBit);
    EXPECT_EQ(rewritten, kBit);
    std::string expected = Replace(kBootIni, "rdisk(0)partition(2)", "rdisk(0)partition(3)");
    expected = Replace(expected, "timeout=5", "timeout=30");
    EXPECT_EQ(Read("BOOT.INI"), expected);
    EXPECT_EQ(Read("BOOT.INI.000"), kBootIni);
    EXPECT_EQ(kvtest::RunTool("cmp " + Quote(m_folder + "/BOOT.INI.000") + " " + Quote(Writes("boot-gap.txt")) + " >/dev/null"), 1);
    EXPECT_EQ(Attributes() & 0x27u, 0x26u);

    // A second update with nothing moved since: the same text again, the
    // previous file kept as BOOT.INI.001.
    EXPECT_EQ(m_root->UpdateBootIni(rewritten), kBit);
    EXPECT_EQ(rewritten, kBit);
    EXPECT_EQ(Read("BOOT.INI"), expected);
    EXPECT_EQ(Read("BOOT.INI.001"), expected);

    // The partition in front goes again: the path is 2 once more.
    RemoveThirdSlot();
    EXPECT_EQ(m_root->UpdateBootIni(rewritten), kBit);
    EXPECT_EQ(rewritten, kBit);
    EXPECT_EQ(Read("BOOT.INI"), Replace(expected, "rdisk(0)partition(3)", "rdisk(0)partition(2)"));
    EXPECT_EQ(Read("BOOT.INI.002"), expected);
}

TEST_F(BootIniTest, TimeOutsSectionsAndPathsThatAreNotTracked)
{
    MapDisk("boot1.img", 2);
    struct sCase {
        const char* what;
        std::string text;
        uint32_t scan;
        std::string prepared; // what the renumbering writes; empty: untouched
    };
    const std::string path2 = "multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS=\"XP\"\r\n";
    const std::string path3 = "multi(0)disk(0)rdisk(0)partition(3)\\WINDOWS=\"XP\"\r\n";
    const sCase cases[] = {
        {"time-out of 45 stays", "[boot loader]\r\ntimeout=45\r\n[operating systems]\r\n" + path2, kBit,
         "[boot loader]\r\ntimeout=45\r\n[operating systems]\r\n" + path3},
        {"no time-out: one is added before the next section", "[Boot Loader]\r\n[operating systems]\r\n" + path2, kBit,
         "[Boot Loader]\r\ntimeout=30\r\n[operating systems]\r\n" + path3},
        {"last line without CR LF", "[operating systems]\r\n" + path2 + "multi(0)", 0, ""},
        {"only rdisk(1)", "[operating systems]\r\nmulti(0)disk(0)rdisk(1)partition(1)\\WINDOWS=\"x\"\r\n", 0, ""},
        {"partition(0)", "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(0)\\WINDOWS=\"x\"\r\n", 0, ""},
        {"36 characters", "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(2)\\\r\n", 0, ""},
        {"outside any section", "multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS=\"x\"\r\n", 0, ""},
        {"longer than a kernel string holds", "[operating systems]\r\n" + path2 + LongComments(17), 0, ""},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The disk as the fixture made it, the file fresh.
        MapDisk("boot1.img", 2);
        kvtest::RunTool("rm -f " + Quote(m_folder) + "/BOOT.INI*");
        PutBootIni(c.text);
        EXPECT_EQ(m_root->ScanBootIni(), c.scan);
        AddPartitionInFront("boot-gap.txt");
        uint32_t rewritten = 0;
        const uint32_t result = m_root->UpdateBootIni(rewritten);
        EXPECT_EQ(Read("BOOT.INI"), c.prepared.empty() ? c.text : c.prepared);
        EXPECT_EQ(result, c.scan);
        EXPECT_EQ(rewritten, c.scan);
    }
}

TEST_F(BootIniTest, FilesThatCannotBeCorrectedStayByteForByte)
{
    // The 9th used partition would become the 10th: no digit for it.
    MapDisk("boot2.img", 9);
    const std::string ninth = "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(9)\\WINDOWS=\"x\"\r\n";
    PutBootIni(ninth);
    EXPECT_EQ(m_root->ScanBootIni(), kBit);
    AddPartitionInFront("boot2-gap.txt");
    uint32_t rewritten = 0;
    EXPECT_EQ(m_root->UpdateBootIni(rewritten), 0u);
    EXPECT_EQ(rewritten, 0u);
    EXPECT_EQ(Read("BOOT.INI"), ninth);

    // The new text cannot be written beside the old one: no name is free.
    MapDisk("boot1.img", 2);
    kvtest::RunTool("rm -rf " + Quote(m_folder) + "/BOOT.INI*");
    PutBootIni(kBootIni);
    EXPECT_EQ(m_root->ScanBootIni(), kBit);
    AddPartitionInFront("boot-gap.txt");
    ASSERT_EQ(kvtest::RunTool("cd " + Quote(m_folder) + " && for i in $(seq 0 99); do mkdir BOOT.INI.~$i; done"), 0);
    EXPECT_EQ(m_root->UpdateBootIni(rewritten), 0u);
    EXPECT_EQ(rewritten, 0u);
    EXPECT_EQ(Read("BOOT.INI"), kBootIni);
    EXPECT_TRUE(Read("BOOT.INI.000").empty());

    // Changed since the scan: its changes are kept, the file left alone.
    kvtest::RunTool("rm -rf " + Quote(m_folder) + "/BOOT.INI.~*");
    const std::string edited = kBootIni + "multi(0)disk(0)rdisk(0)partition(1)\\NEW=\"added by hand\"\r\n";
    PutBootIni(edited);
    EXPECT_EQ(m_root->UpdateBootIni(rewritten), 0u);
    EXPECT_EQ(Read("BOOT.INI"), edited);
    EXPECT_TRUE(Read("BOOT.INI.000").empty());
}

// Mutation campaign: BOOT.INI files damaged at random (bytes, control
// characters, lost CR or LF, long lines, digits, doubled or dropped lines).
// With no partition moved an update never rewrites a file; with one added
// in front a file is either left byte for byte or rewritten with the old
// one kept as BOOT.INI.000.
TEST_F(BootIniTest, DamagedFilesAreReadAndCorrectedSafely)
{
    const uint32_t cases = kvtest::FuzzCases(24);
    std::mt19937 rng(kvtest::FuzzSeed(1111));
    kvtest::CaseWatchdog dog("BOOT.INI campaign", std::chrono::seconds(60));
    for (uint32_t n = 0; n < cases; ++n) {
        dog.Start(n + 1);
        std::string text = kBootIni;
        const uint32_t changes = 1 + rng() % 6;
        for (uint32_t k = 0; k < changes; ++k) {
            const size_t at = rng() % (text.size() + 1);
            switch (rng() % 7) {
            case 0: // any byte
                if (at < text.size())
                    text[at] = static_cast<char>(rng());
                break;
            case 1: // a control byte
                text.insert(at, 1, static_cast<char>(rng() % 32));
                break;
            case 2: // a line end lost
            {
                const size_t cr = text.find('\r', at);
                if (cr != std::string::npos)
                    text.erase(cr, 1 + rng() % 2);
                break;
            }
            case 3: // a long line
                text.insert(at, std::string(rng() % 2 ? 5000 : 300, 'x'));
                break;
            case 4: // another digit
            {
                const size_t d = text.find("partition(", at);
                if (d != std::string::npos)
                    text[d + 10] = static_cast<char>('0' + rng() % 10);
                break;
            }
            case 5: // a line doubled
            {
                const size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
                const size_t from = start == std::string::npos ? 0 : start + 1;
                const size_t end = text.find('\n', from);
                if (end != std::string::npos)
                    text.insert(from, text.substr(from, end - from + 1));
                break;
            }
            default: // cut short
                text.resize(at);
            }
        }
        SCOPED_TRACE("case " + std::to_string(n));
        const bool renumber = n % 4 == 3;
        if (renumber || n == 0)
            MapDisk("boot1.img", 2);
        kvtest::RunTool("rm -rf " + Quote(m_folder) + "/BOOT.INI*");
        PutBootIni(text);
        const uint32_t scanned = m_root->ScanBootIni();
        EXPECT_EQ(scanned & ~kBit, 0u);
        if (renumber)
            AddPartitionInFront("boot-gap.txt");
        uint32_t rewritten = 0;
        const uint32_t result = m_root->UpdateBootIni(rewritten);
        EXPECT_EQ(result & ~scanned, 0u);
        EXPECT_EQ(rewritten & ~result, 0u);
        if (!renumber) {
            EXPECT_EQ(rewritten, 0u);
            EXPECT_EQ(result, scanned);
        }
        if (rewritten == 0)
            EXPECT_EQ(Read("BOOT.INI"), text);
        else
            EXPECT_EQ(Read("BOOT.INI.000"), text);
    }
}
