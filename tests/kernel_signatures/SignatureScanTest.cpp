// The signature finder over a FAT32 volume whose files the tools wrote and
// then deleted: every planted file of a covered type is found at its start
// sector with its type and exact size, recovered byte for byte through the
// found-files folder, and nothing starts at a neighbour of another format.
#include "tests/kernel_signatures/SignatureTestSupport.h"

#include "kernel/api/File.h"
#include "kernel/api/Folder.h"
#include "kernel/scan/signatures/CScanFile.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <fstream>
#include <map>
#include <set>

using namespace sigtest;

namespace {

// These tests scan disk images for files by signature and hold the results against the list of
// planted files: where each starts, its type, its size, and what recovery writes out. The FAT32
// image is scanned once for the whole suite, and the fixture's tests read that one run through
// static members, so none of them may alter it in a way another would notice. The NTFS and mask
// tests build a disk and run of their own.
class SignatureScan : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The order matters: the run is built on the device the disk hands out, so the disk has to
        // exist first and is deleted last.
        s_disk = new scantest::ScanDisk(Fixture("fat32.img"));
        s_run = new scantest::ScanRun(s_disk->Device());
        s_flags = ScanFiles(*s_run, kAllTypes);
    }
    static void TearDownTestSuite()
    {
        delete s_run;
        delete s_disk;
        s_run = nullptr;
        s_disk = nullptr;
    }
    static scantest::ScanDisk* s_disk;
    static scantest::ScanRun* s_run;
    static uint8_t s_flags;
};

scantest::ScanDisk* SignatureScan::s_disk = nullptr;
scantest::ScanRun* SignatureScan::s_run = nullptr;
uint8_t SignatureScan::s_flags = 0;

} // namespace

namespace {

// Each planted file of a covered type is found at its start with its type
// and size; nothing starts at a neighbour.
void ExpectPlantedFound(scantest::ScanRun& run, const std::vector<sPlanted>& planted)
{
    // The planted entry's bit selects the check: -1 expects no result at that sector, -2 expects
    // two, and zero or more is the shift of the expected type bit. Results that start at no
    // planted sector are not looked at here.
    const std::vector<sResult> results = Results(run);
    for (const sPlanted& p : planted) {
        std::vector<sResult> here;
        for (const sResult& r : results)
            if (r.start == static_cast<uint64_t>(p.sector))
                here.push_back(r);
        if (p.bit == -1) {
            EXPECT_TRUE(here.empty()) << p.name << " is a neighbour: " << ToString(here);
        } else if (p.bit == -2) {
            // Jet: found as MDB and SDB, both starting with the original.
            ASSERT_EQ(2u, here.size()) << p.name << ": " << ToString(here);
            // The two results are told apart by position, so this relies on bit 33 coming before
            // bit 34 in the list. The size is only a lower bound, unlike the exact match below.
            EXPECT_EQ(uint64_t{1} << 33, here[0].bit);
            EXPECT_EQ(uint64_t{1} << 34, here[1].bit);
            EXPECT_GE(here[0].size, p.size) << p.name;
        } else if (p.bit >= 0) {
            // The assertion guards the here[0] reads that follow. On failure it leaves only this
            // helper: later planted files go unchecked, while the calling test carries on.
            ASSERT_EQ(1u, here.size()) << p.name << " at " << p.sector << ": " << ToString(here);
            EXPECT_EQ(uint64_t{1} << p.bit, here[0].bit) << p.name << ": " << ToString(here);
            EXPECT_EQ(p.size, here[0].size) << p.name;
        }
    }
}

} // namespace

TEST_F(SignatureScan, EveryPlantedFileIsFoundAtItsStartWithItsTypeAndSize)
{
    EXPECT_EQ(0, s_flags);
    const std::vector<sPlanted> planted = Planted();
    // Without a minimum count, an empty or cut-down list would let the loop pass with little or
    // nothing compared.
    ASSERT_GT(planted.size(), 20u);
    ExpectPlantedFound(*s_run, planted);
}

TEST(SignatureScanNtfs, FilesRemovedFromNtfsAreFoundAndRecovered)
{
    const std::vector<sPlanted> planted = NtfsPlanted();
    if (planted.empty())
        GTEST_SKIP() << "the fixture could not mount NTFS (no FUSE)";
    scantest::ScanDisk disk(Fixture("ntfs.img"));
    scantest::ScanRun run(disk.Device());
    EXPECT_EQ(0, ScanFiles(run, kAllTypes));
    ExpectPlantedFound(run, planted);
    const std::string target = kvtest::ScratchDir("kernel_signatures_ntfs");
    for (uint32_t i = 0; i < run.Scanner().GetFoundFileCount(); ++i) {
        std::unique_ptr<File> f(run.Scanner().GetFoundFile(i));
        for (const sPlanted& p : planted) {
            // A found file's id is its start sector, which ties it back to the planted entry.
            // Entries with a negative bit are not recovered here.
            if (p.bit < 0 || f->GetId() != static_cast<uint64_t>(p.sector))
                continue;
            const std::string path = target + "/" + p.name;
            EXPECT_EQ(0, f->Recover(KernelPath(path))) << p.name;
            EXPECT_TRUE(ReadFile(Fixture("src/" + p.name)) == ReadFile(path)) << p.name << " differs";
        }
    }
}

TEST(SignatureScanMask, OnlyTheMasksDetectorsRun)
{
    scantest::ScanDisk disk(Fixture("fat32.img"));
    scantest::ScanRun run(disk.Device());
    EXPECT_EQ(0, ScanFiles(run, uint64_t{1} << 4));
    uint32_t jpegs = 0;
    for (const sPlanted& p : Planted())
        jpegs += p.bit == 4 ? 1 : 0;
    const std::vector<sResult> results = Results(run);
    // The totals must be equal, so one extra hit anywhere on the volume fails the test, even away
    // from a planted sector.
    EXPECT_EQ(jpegs, results.size()) << ToString(results);
    for (const sResult& r : results)
        EXPECT_EQ(uint64_t{1} << 4, r.bit);
}

TEST_F(SignatureScan, FoundFilesRecoverByteForByteFromTheirFolder)
{
    const std::vector<sPlanted> planted = Planted();
    const std::string target = kvtest::ScratchDir("kernel_signatures_recovered");
    std::unique_ptr<Folder> folder(s_run->Scanner().GetFoundFilesFolder(kAllTypes));
    ASSERT_TRUE(folder);
    EXPECT_EQ(u"Found Files.CDR.MPEG.BMP.CRW.JPG.PST.QBW.TIF.DNG.CR2.NEF.ORF.RAW.PEF.ARW.SRF.SR2.X3F.RAF.MRW.AVI.WAV.ANI."
              u"MPG.ZIP.PPTX.XLSX.DOCX.PPT.XLS.DOC.VSD.RPT.MDB.SDB.MOV.MP3.RTF.XML.HTM.3G2.3GP.CDC.DCF.JP2.JPA.JPM.JPX."
              u"M4A.M4B.M4P.M4V.MAF.MP4.MPG.MQV.SDV",
              std::u16string(folder->GetName().c_str()));
    const uint32_t count = folder->GetFileCount(true);
    EXPECT_EQ(s_run->Scanner().GetFoundFileCount(), count);
    EXPECT_EQ(0u, folder->GetFileCount(false)); // found files count as deleted
    // Bit 8 is masked out of the result, so both 0 and 8 pass, while 9 leaves 1 and fails.
    EXPECT_EQ(0, folder->Recover(KernelPath(target), false, false) & ~8);
    std::map<uint64_t, std::string> byStart;
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<File> f(folder->GetFile(i));
        ASSERT_TRUE(f);
        // Two results can share a start, as the -2 entries do; the one with the lower index keeps
        // the name.
        if (byStart.find(f->GetId()) == byStart.end())
            byStart[f->GetId()] = kvtest::Utf8(f->GetName());
    }
    for (const sPlanted& p : planted) {
        if (p.bit < 0 && p.bit != -2)
            continue;
        auto it = byStart.find(static_cast<uint64_t>(p.sector));
        ASSERT_NE(it, byStart.end()) << p.name;
        const std::string original = ReadFile(Fixture("src/" + p.name));
        const std::string copy = ReadFile(target + "/" + it->second);
        // A -2 entry's copy may run past the original, so only the leading part is compared. A
        // copy that is too short still fails, because substr then returns less than the original.
        if (p.bit == -2)
            EXPECT_EQ(original, copy.substr(0, original.size())) << p.name;
        else
            EXPECT_TRUE(original == copy) << p.name << " recovered as " << it->second << " differs";
    }
}

TEST_F(SignatureScan, NamesComeFromTheFileOrTheResultNumber)
{
    bool named = false;
    for (const sResult& r : Results(*s_run))
        named = named || r.name == "Artist_Title One.MP3";
    EXPECT_TRUE(named) << ToString(Results(*s_run));
    std::unique_ptr<File> first(s_run->Scanner().GetFoundFile(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(u"File0000001.JPG", std::u16string(first->GetName().c_str()));
    // Indexes run from 0 to count - 1, so the count itself is the first one out of range and must
    // give null. The number in a generated name is one higher than the index: index 0 gives
    // File0000001.
    EXPECT_EQ(nullptr, s_run->Scanner().GetFoundFile(s_run->Scanner().GetFoundFileCount()));
    // Every result was announced, numbered in order.
    uint32_t announced = 0;
    for (const auto& call : s_run->events.Calls())
        announced += call.name == "OnSignatureFileFound" ? 1 : 0;
    EXPECT_EQ(s_run->Scanner().GetFoundFileCount(), announced);
}

TEST_F(SignatureScan, FindsAtLeastAsManyPlantedFilesAsPhotorec)
{
    std::ifstream f(kvtest::NativePath(Fixture("photorec.txt")));
    std::set<int64_t> theirs;
    int64_t s = 0;
    // Reading stops at the end or at the first token that is not a number. A file that cannot be
    // opened leaves the set empty, which leads to the skip below.
    while (f >> s)
        theirs.insert(s);
    if (theirs.empty())
        GTEST_SKIP() << "photorec found nothing or is missing";
    std::set<int64_t> ours;
    for (const sResult& r : Results(*s_run))
        ours.insert(static_cast<int64_t>(r.start));
    uint32_t theirCount = 0, ourCount = 0;
    for (const sPlanted& p : Planted()) {
        if (p.bit < 0)
            continue;
        // Only planted sectors count, so extra hits elsewhere help neither side. The totals are
        // compared, not the files: with planted starts 10, 20 and 30, finding 10 and 20 is enough
        // against 20 and 30.
        theirCount += theirs.count(p.sector) ? 1 : 0;
        ourCount += ours.count(p.sector) ? 1 : 0;
    }
    RecordProperty("photorec", static_cast<int>(theirCount));
    RecordProperty("ours", static_cast<int>(ourCount));
    EXPECT_GE(ourCount, theirCount);
}
