// The signature finder on small images built byte by byte: the window's
// edges, a stop answered inside a detector, the found-files folders under a
// running scan, recovery onto the scanned device, and the detectors' hostile
// and edge cases (loops, sums that wrap, sizes past the device end).
#include "tests/kernel_signatures/SignatureTestSupport.h"

#include "kernel/api/File.h"
#include "kernel/api/Folder.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/scan/signatures/CKEntryFound.h"
#include "kernel/scan/signatures/CScanFile.h"
#include "kernel/scan/sessions/ScanSessionReader.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKDrives.h"
#include "kernel/volumes/CKFile.h"

#include <fstream>
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

using namespace sigtest;

namespace {

uint64_t Bit(int b) { return uint64_t{1} << b; }

struct sExpect {
    int bit;
    uint64_t start;
    uint64_t size;
};

// Scans the image for the mask and compares every result.
void ExpectResults(const std::string& name, uint64_t sectors, const std::vector<sPatch>& patches, uint64_t mask,
                   const std::vector<sExpect>& want)
{
    SCOPED_TRACE(name);
    const std::string image = MakeImage(name, sectors, patches);
    scantest::ScanDisk disk(image);
    scantest::ScanRun run(disk.Device());
    EXPECT_EQ(0, ScanFiles(run, mask));
    const std::vector<sResult> have = Results(run);
    std::string wanted;
    for (const sExpect& w : want)
        wanted += "bit" + std::to_string(w.bit) + "@" + std::to_string(w.start) + "+" + std::to_string(w.size) + " ";
    std::vector<sResult> plain;
    for (const sResult& r : have)
        plain.push_back(sResult{r.bit, r.start, r.size, std::string()});
    EXPECT_EQ(wanted, ToString(plain));
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// A BMP header: file size, pixel offset, image size, bits per pixel.
std::string Bmp(uint32_t fileSize, uint32_t offset, uint32_t imageSize, uint16_t bpp)
{
    std::string h(54, '\0');
    h.replace(0, 2, "BM");
    h.replace(2, 4, Le32(fileSize));
    h.replace(10, 4, Le32(offset));
    h.replace(18, 4, Le32(4));
    h.replace(22, 4, Le32(4));
    h.replace(28, 2, Le16(bpp));
    h.replace(34, 4, Le32(imageSize));
    return h;
}

// An MPEG-1 layer III frame header, 128 kbit/s, 44.1 kHz: 417 bytes.
std::string Mp3Frames(int count)
{
    std::string frame = std::string("\xFF\xFB\x90\x00", 4) + Repeat('\x11', 413);
    std::string out;
    for (int i = 0; i < count; ++i)
        out += frame;
    return out;
}

std::string Atom(const char* type, uint32_t size, const std::string& body = "")
{
    return Be32(size) + type + body;
}

} // namespace

TEST(SignatureWindow, EmptyWindowsAndBytesPastTheDeviceEndAreNull)
{
    const std::string image = MakeImage("window", 8, {{0, "ABCD"}, {8 * 512 - 4, "WXYZ"}});
    scantest::ScanDisk disk(image);
    scantest::ScanRun run(disk.Device());
    CScanFile& finder = run.Engine().GetFileFinder();
    // Windows count from sector 0 here: nothing held yet, none empty.
    EXPECT_EQ(nullptr, finder.GetWindow(0, 0));
    const uint8_t* w = finder.GetWindow(0, 4);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(0, std::memcmp(w, "ABCD", 4));
    const uint8_t* last = finder.GetWindow(8 * 512 - 4, 4);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(0, std::memcmp(last, "WXYZ", 4));
    EXPECT_EQ(nullptr, finder.GetWindow(8 * 512 - 3, 4));
    EXPECT_EQ(nullptr, finder.GetWindow(8 * 512, 1));
    EXPECT_EQ(nullptr, finder.GetWindow(100, 2 * 512));
}

TEST(SignatureWindow, AbortAnsweredInADetectorsReadStopsTheScan)
{
    // A WAV whose size points 1000 sectors on, where the disk cannot be read.
    const std::string image =
        MakeImage("abort", 2000, {{0, "RIFF" + Le32(1000 * 512 - 8) + "WAVEfmt "}});
    scantest::ScanDisk disk(image, "", "bad disk0 1000 23\n");
    scantest::ScanRun run(disk.Device());
    run.events.QueueError(ErrorAnswer::Abort);
    const uint8_t flags = ScanFiles(run, Bit(21), 0, 10);
    EXPECT_EQ(ScanResult::Stop | ScanResult::ReadError, flags & 3);
    EXPECT_EQ(0u, run.Scanner().GetProcessedSectors());
    EXPECT_EQ(0u, run.Scanner().GetFoundFileCount());
}

TEST(SignatureWindow, AStopInsideASectorsDetectorsResumesAtThatDetector)
{
    // Sector 0 is an MRW header (recorded from the header alone) whose
    // bytes 4-7 read as a QuickTime "free" atom; the atom's size leads the
    // QuickTime walk, a later detector, to an unreadable sector, where the
    // scan is stopped. Resumed, in this run and from a saved state, the MRW
    // is not recorded twice.
    std::string mrw = std::string("\0MRMfree", 8) + std::string(16, '\0');
    mrw += std::string("\x00\x10\x00\x10", 4) + std::string(4, '\0') + "\x0C";
    const std::string image = MakeImage("resume", 12000, {{0, mrw}});
    scantest::ScanDisk disk(image, "", "bad disk0 9897 23\n");
    const uint64_t mask = Bit(19) | Bit(35);
    const std::string stateFile = kvtest::ScratchDir("kernel_signatures_resume") + "/state.bin";
    {
        scantest::ScanRun run(disk.Device());
        run.events.QueueError(ErrorAnswer::Abort);
        EXPECT_EQ(ScanResult::Stop, ScanFiles(run, mask, 0, 4) & ScanResult::Stop);
        EXPECT_EQ("bit19@0+" + std::to_string(12000 * 512) + " ", ToString(Results(run)));
        CKFile out;
        ASSERT_EQ(0, out.Create(KernelPath(stateFile)));
        EXPECT_TRUE(run.Engine().GetFileFinder().SaveState(out));
        out.Close();
        // The same run goes on (the unreadable sector is ignored now).
        EXPECT_EQ(0, run.Scanner().Run() & ScanResult::Stop);
        EXPECT_EQ("bit19@0+" + std::to_string(12000 * 512) + " ", ToString(Results(run)));
    }
    {
        scantest::ScanRun run(disk.Device());
        run.Scanner().SetParameters(0, 0, 0, 4, 0, mask, 0);
        CKFile in;
        uint64_t size = 0;
        ASSERT_EQ(0, in.Open(KernelPath(stateFile), true));
        ASSERT_EQ(0, in.GetSize(size));
        ScanSessionReader reader(in, size);
        ASSERT_TRUE(run.Engine().GetFileFinder().LoadState(reader, 0));
        EXPECT_TRUE(reader.AtEnd());
        in.Close();
        EXPECT_EQ(0, run.Scanner().Run() & ScanResult::Stop);
        EXPECT_EQ("bit19@0+" + std::to_string(12000 * 512) + " ", ToString(Results(run)));
    }
}

TEST(SignatureFolders, AFolderHeldDuringTheScanListsLaterFiles)
{
    const std::string jpeg = std::string("\xFF\xD8\xFF\xDA\x00\x02", 6) + "data" + std::string("\xFF\xD9", 2);
    const std::string image = MakeImage("folders", 64, {{0, jpeg}, {10 * 512, jpeg}, {20 * 512, jpeg}});
    scantest::ScanDisk disk(image);
    scantest::ScanRun run(disk.Device());
    std::unique_ptr<Folder> folder;
    std::unique_ptr<File> first;
    uint32_t countAtFirst = 0;
    run.events.onCall = [&](const kvtest::FakeEvents::Call& call) {
        if (call.name != "OnSignatureFileFound" || folder)
            return;
        folder.reset(run.Scanner().GetFoundFilesFolder(Bit(4)));
        countAtFirst = folder->GetFileCount(true);
        first.reset(folder->GetFile(0));
    };
    EXPECT_EQ(0, ScanFiles(run, Bit(4)));
    ASSERT_TRUE(folder);
    EXPECT_EQ(1u, countAtFirst);
    EXPECT_EQ(3u, folder->GetFileCount(true));
    EXPECT_EQ(u"Found Files.JPG", std::u16string(folder->GetName().c_str()));
    EXPECT_EQ(u"File0000001.JPG", std::u16string(first->GetName().c_str()));
    EXPECT_EQ(12u, first->GetSize());
    // Found files count as deleted: the folder's own search skips them.
    EXPECT_EQ(-1, folder->FindFile(CKString(u"File0000002.JPG")));
    // A read across the sector end of a found file.
    tVECTOR<unsigned char> data;
    std::unique_ptr<File> third(folder->GetFile(2));
    ASSERT_TRUE(third->ReadData(4, 8, data));
    ASSERT_EQ(8u, data.GetCount());
    EXPECT_EQ(0, std::memcmp(data.GetAt(0), jpeg.data() + 4, 8));
}

TEST(SignatureFolders, FoldersAndFilesHeldOverANewScanStayUsable)
{
    // A folder and a file taken from one scan are still held when the
    // scanner is set up again (which clears the results) and scans again.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xDA\x00\x02", 6) + "data" + std::string("\xFF\xD9", 2);
    const std::string image = MakeImage("heldreset", 64, {{0, jpeg}, {10 * 512, jpeg}});
    scantest::ScanDisk disk(image);
    scantest::ScanRun run(disk.Device());
    EXPECT_EQ(0, ScanFiles(run, Bit(4)));
    std::unique_ptr<Folder> folder(run.Scanner().GetFoundFilesFolder(Bit(4)));
    ASSERT_TRUE(folder);
    ASSERT_EQ(2u, folder->GetFileCount(true));
    std::unique_ptr<File> file(folder->GetFile(1));
    ASSERT_TRUE(file);
    EXPECT_EQ(0, ScanFiles(run, Bit(4), 5, 20));
    EXPECT_EQ(1u, run.Scanner().GetFoundFileCount());
    EXPECT_EQ(1u, folder->GetFileCount(true));
    EXPECT_EQ(u"File0000002.JPG", std::u16string(file->GetName().c_str()));
    tVECTOR<unsigned char> data;
    ASSERT_TRUE(file->ReadData(0, 12, data));
    ASSERT_EQ(12u, data.GetCount());
    EXPECT_EQ(0, std::memcmp(data.GetAt(0), jpeg.data(), 12));
    std::unique_ptr<File> now(folder->GetFile(0));
    ASSERT_TRUE(now);
    EXPECT_EQ(12u, now->GetSize());
}

TEST(SignatureFolders, NamesAreCleanedAndNumbered)
{
    const std::string image = MakeImage("names", 16, {});
    scantest::ScanDisk disk(image);
    scantest::ScanRun run(disk.Device());
    CScanFile& finder = run.Engine().GetFileFinder();
    finder.AddFoundFile(Bit(4), 1, 100, "");
    finder.AddFoundFile(Bit(37), 2, 100, "a:b?.txt");
    finder.AddFoundFile(Bit(30), 3, 100, "Report.doc");
    finder.AddFoundFile(Bit(38), 4, 100, "\x01\x02");
    finder.AddFoundFile(Bit(38), 5, 100000, ".xml");
    ASSERT_EQ(5u, finder.GetFoundFileCount());
    EXPECT_EQ("a_b_.txt", finder.GetResult(1)->name);
    EXPECT_EQ("", finder.GetResult(3)->name);
    // Past the device end a size is cut at the end.
    EXPECT_EQ(uint64_t{(16 - 5) * 512}, finder.GetResult(4)->size);
    CKEntry* report = finder.GetFoundEntry(2);
    EXPECT_EQ("Report.doc", kvtest::Utf8(report->GetName()));
    EXPECT_EQ("F0000003.doc", kvtest::Utf8(report->GetShortName()));
    EXPECT_EQ("F0000001.JPG", kvtest::Utf8(finder.GetFoundEntry(0)->GetShortName()));
    EXPECT_EQ("File0000005.xml", kvtest::Utf8(finder.GetFoundEntry(4)->GetName()));
    EXPECT_EQ(nullptr, finder.GetFoundEntry(5));
    CKEntry* folder = finder.GetFolder(Bit(4) | Bit(7));
    EXPECT_EQ("Found Files.JPG.TIF", kvtest::Utf8(folder->GetName()));
    EXPECT_EQ("FOUND.JPG", kvtest::Utf8(folder->GetShortName()));
    EXPECT_EQ(nullptr, folder->FindChild(CKString(u"File0000001.JPG"), false));
    EXPECT_EQ(finder.GetFoundEntry(0), folder->FindChild(CKString(u"file0000001.jpg"), true));
    const std::vector<std::string> announced = run.events.Lines("OnSignatureFileFound");
    ASSERT_EQ(5u, announced.size());
    EXPECT_EQ("OnSignatureFileFound(16, 1, 100, \"File0000001.JPG\")", announced[0]);
    EXPECT_EQ("OnSignatureFileFound(137438953472, 2, 100, \"a_b_.txt\")", announced[1]);
    EXPECT_EQ("OnSignatureFileFound(274877906944, 5, 5632, \"File0000005.xml\")", announced[4]);
}

// A volume of the scanned device without a letter: the kernel has only its
// own paths there, which would write over what is being recovered.
TEST(SignatureFolders, RecoveryOntoTheScannedDeviceIsRefused)
{
    const std::string image = kvtest::ScratchDir("kernel_signatures_refuse") + "/fat32.img";
    ASSERT_EQ(0, kvtest::RunTool("cp " + kvtest::ShellQuote(Fixture("fat32.img")) + " " + kvtest::ShellQuote(image)));
    const std::string before = ReadFile(image);
    {
        scantest::ScanDisk disk(image);
        CKDrives drives;
        SetKernelDrives(&drives);
        std::unique_ptr<CKPartition> part(new CKPartition(disk.Device(), 0, 0, 0, disk.Device()->GetTotalSectors(),
                                                          FsCode::Fat32, 0x0C, nullptr));
        ASSERT_NE(nullptr, part->GetVolume());
        scantest::ScanRun run(disk.Device());
        ScanFiles(run, Bit(4));
        ASSERT_GT(run.Scanner().GetFoundFileCount(), 0u);
        const CKString target = part->GetVolume()->GetName() + u"\\copy.jpg";
        std::unique_ptr<File> file(run.Scanner().GetFoundFile(0));
        EXPECT_EQ(1, file->Recover(target) & 1) << kvtest::Utf8(target);
        std::unique_ptr<Folder> folder(run.Scanner().GetFoundFilesFolder(Bit(4)));
        EXPECT_EQ(1, folder->Recover(part->GetVolume()->GetName() + u"\\found", false, false) & 1);
        part.reset();
        SetKernelDrives(nullptr);
    }
    EXPECT_TRUE(before == ReadFile(image));
}

TEST(SignatureDetectors, HeaderOnlyFormatsAndTheirEdges)
{
    // BMP: 2 bits per pixel is none; a sum that wraps in 32 bits is none.
    ExpectResults("bmp", 16, {{0, Bmp(1000, 54, 64, 24)}, {2 * 512, Bmp(1000, 54, 64, 2)},
                              {4 * 512, Bmp(0xFFFFFFF0u, 0xFFFFFFF0u, 0x20, 24)}},
                  Bit(2), {{2, 0, 1000}});
    // A size from the file stops at the device end.
    ExpectResults("bmp-end", 8, {{7 * 512, Bmp(0xFFFFFF00u, 54, 64, 24)}}, Bit(2), {{2, 7, 512}});
    // RIFF: AVI with 0 frames is none; WAV with an ID3v1 tag behind it is
    // 128 bytes longer; AVIX chunks belong to the AVI.
    std::string avi = "RIFF" + Le32(2000 - 8) + "AVI LIST" + Le32(200) + "hdrlavih" + Le32(56);
    avi += Le32(40000) + Repeat('\0', 12) + Le32(25) + Repeat('\0', 4) + Le32(1) + Repeat('\0', 4) + Le32(64) +
           Le32(48);
    std::string noFrames = avi;
    noFrames.replace(48, 4, Le32(0));
    ExpectResults("riff", 64,
                  {{0, avi}, {2000, "RIFF" + Le32(3000 - 8) + "AVIX"}, {10 * 512, noFrames},
                   {20 * 512, "RIFF" + Le32(1000 - 8) + "WAVEfmt "}, {20 * 512 + 1000, "TAG"}},
                  Bit(20) | Bit(21), {{20, 0, 5000}, {21, 20, 1128}});
    // MRW, QBW and RIFF sizes that pass 32 bits, and a RAF pair before its
    // header's end: cut at the device end, or none.
    ExpectResults("sums", 32,
                  {{0, std::string("\0MRM", 4) + Be32(1000) + Repeat('\0', 16) + "\xFF\xFF\xFF\xFF" +
                           Repeat('\0', 4) + "\xFF"},
                   {4 * 512, Repeat('\0', 36) + Le32(1) + Repeat('\0', 12) + Le32(0xFFFFFFFFu) + Repeat('\0', 40) +
                                 "MAUI"},
                   {8 * 512, "RIFF" + Le32(0xFFFFFFFFu) + "CDXA"},
                   {12 * 512, "FUJIFILMCCD-RAW " + Repeat('\0', 68) + Be32(40) + Be32(10)}},
                  Bit(19) | Bit(6) | Bit(23) | Bit(18), {{19, 0, 32 * 512}, {6, 4, 28 * 512}, {23, 8, 24 * 512}});
}

TEST(SignatureDetectors, QuickTimeAtoms)
{
    const std::string ftyp = Atom("ftyp", 16, "mp42" + Le32(0));
    const std::string moov = Atom("moov", 8);
    // A 64-bit mdat size (size 1), then an atom of size 0 ends the walk.
    const std::string big = Be32(1) + "mdat" + Be32(0) + Be32(16 + 100) + Repeat('\x55', 100);
    ExpectResults("mov", 32,
                  {{0, ftyp + moov + big + Atom("free", 0)},
                   {8 * 512, ftyp + Atom("mdat", 8) + Atom("free", 3)},
                   {16 * 512, Atom("ftyp", 16, "qt  " + Le32(0)) + Atom("mdat", 20) + Repeat('\0', 12) + moov}},
                  Bit(35) | Bit(53), {{53, 0, 16 + 8 + 116}, {35, 16, 16 + 20 + 8}});
}

TEST(SignatureDetectors, EndlessStatesRestartAtTheNextHeader)
{
    // A JPEG without its end, then a whole one; an X3F without its
    // directory, then a whole one.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xDA\x00\x02", 6) + "data";
    std::string x3f = "FOVb" + Repeat('\x44', 508) + "SECd" + Le32(0x200) + Le32(1) + Repeat('\x45', 12) + Le32(512);
    ExpectResults("restart", 64,
                  {{0, jpeg}, {10 * 512, jpeg + std::string("\xFF\xD9", 2)}, {20 * 512, "FOVb"}, {30 * 512, x3f}},
                  Bit(4) | Bit(17), {{4, 10, 12}, {17, 30, 512 + 12 + 12 + 4}});
    // FF D9 split over a sector end, and erased flash (all FF) after a
    // JPEG header: a bounded walk, no file.
    std::string split = jpeg + Repeat('\x22', 512 - jpeg.size() - 1) + "\xFF";
    ExpectResults("split", 64, {{0, split}, {512, "\xD9"}, {10 * 512, "\xFF\xD8" + Repeat('\xFF', 20 * 512)}},
                  Bit(4), {{4, 0, 513}});
}

TEST(SignatureDetectors, TiffWalksAreBoundedAndChecked)
{
    // IFD at 8 whose next IFD is itself; a second file whose two IFDs link
    // to each other; a third whose strip count claims 2^30 strips (its
    // offset list alone reaches past the device end, where it is cut).
    auto ifd = [](uint32_t next, uint32_t stripCount) {
        return std::string("II*\0", 4) + Le32(8) + Le16(2) + Le16(273) + Le16(4) + Le32(stripCount) + Le32(100) +
               Le16(279) + Le16(4) + Le32(stripCount) + Le32(100) + Le32(next);
    };
    std::string twoLinked = ifd(40, 1);
    twoLinked += Repeat('\0', 40 - twoLinked.size()) + Le16(0) + Le32(8);
    ExpectResults("tiff", 64, {{0, ifd(8, 1)}, {8 * 512, twoLinked}, {16 * 512, ifd(0, 0x40000000)}}, 0x1FF80,
                  {{7, 0, 200}, {7, 8, 200}, {7, 16, 48 * 512}});
}

TEST(SignatureDetectors, ZipSumsAndArchivesInsideArchives)
{
    // An end record whose directory size and offset wrap in 32 bits to its
    // own place: no archive.
    std::string eocd = std::string("PK\x05\x06", 4) + Le16(0) + Le16(0) + Le16(1) + Le16(1) + Le32(0x80000000u) +
                       Le32(0x80000010u + 512) + Le16(0);
    ExpectResults("zipwrap", 16, {{0, std::string("PK\x03\x04", 4)}, {512 + 16, eocd}}, Bit(24), {});
    // An archive whose second entry's local header lies at a sector start:
    // once the archive is recorded, that header is no archive start of its
    // own, and a later end record that would fit it finds nothing.
    auto end = [](uint32_t dirSize, uint32_t dirOffset) {
        return std::string("PK\x05\x06", 4) + Le16(0) + Le16(0) + Le16(1) + Le16(1) + Le32(dirSize) +
               Le32(dirOffset) + Le16(0);
    };
    const std::string local = std::string("PK\x03\x04", 4);
    ExpectResults("zipinner", 32,
                  {{0, local}, {512, local}, {612, std::string("PK\x01\x02", 4)}, {1024, end(412, 612)},
                   {10 * 512, end(100, 4508)}},
                  Bit(24), {{24, 0, 1046}});
}

TEST(SignatureDetectors, Mp3RunsAndTheirTags)
{
    // At the device start without a tag: 25 frames are under 10 s, none.
    ExpectResults("mp3short", 64, {{0, Mp3Frames(25)}}, Bit(36), {});
    // With a tag the whole run is the file; Lyrics3 v2 and ID3v1 follow.
    const std::string tag = std::string("ID3\x03\0\0\0\0\0\0", 10);
    const std::string lyrics = "LYRICSBEGININD0000211000021LYRICS200";
    ExpectResults("mp3tag", 64, {{0, tag + Mp3Frames(3) + lyrics + "TAG" + Repeat('x', 125)}}, Bit(36),
                  {{36, 0, 10 + 3 * 417 + 36 + 128}});
    // Lyrics fields of length 0 without an end: the walk stops.
    std::string endless = "LYRICSBEGIN";
    for (int i = 0; i < 2000; ++i)
        endless += "IND00000";
    ExpectResults("mp3lyrics", 64, {{0, tag + Mp3Frames(2) + endless}}, Bit(36), {{36, 0, 10 + 2 * 417}});
}

TEST(SignatureDetectors, TextDocuments)
{
    // Upper-case HTML; RTF; wide XML with CDATA over a sector end.
    const std::string html = "<HTML><BODY>x</BODY></HTML>\n";
    const std::string rtf = "{\\rtf1 {\\b bold} \\{ text}";
    auto wide = [](const std::string& s) {
        std::string w;
        for (char c : s)
            w += std::string{c, '\0'};
        return w;
    };
    std::string xml = "\xFF\xFE" + wide("<?xml v?><a>");
    xml += wide(Repeat('y', (512 - xml.size() - 2) / 2)) + wide("<![CDATA[z]]></a>");
    ExpectResults("text", 64, {{0, html}, {4 * 512, rtf}, {8 * 512, xml}}, Bit(37) | Bit(38) | Bit(39),
                  {{39, 0, html.size()}, {37, 4, rtf.size()}, {38, 8, xml.size()}});
}

TEST(SignatureDetectors, OleWithASelfLinkedFatList)
{
    // 200 FAT sectors claimed: the list goes on in DIFAT sector 0, which
    // names itself as the next one. The directory (sector 1) holds a
    // Workbook stream; FAT sector 2 marks sectors 0-2 used.
    std::string header = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + Repeat('\0', 20) + Le16(0xFFFE) +
                         Le16(9) + Repeat('\0', 12) + Le32(200) + Le32(1) + Repeat('\0', 16) + Le32(0) + Le32(1);
    header += Le32(2);
    for (int i = 1; i < 109; ++i)
        header += Le32(0xFFFFFFFFu);
    std::string difat;
    for (int i = 0; i < 127; ++i)
        difat += Le32(0xFFFFFFFFu);
    difat += Le32(0);
    std::string name;
    for (char c : std::string("Workbook"))
        name += std::string{c, '\0'};
    std::string dir = name + Repeat('\0', 64 - name.size()) + Le16(18) + std::string("\x02", 1);
    std::string fat = Le32(0xFFFFFFFCu) + Le32(0xFFFFFFFEu) + Le32(0xFFFFFFFDu);
    for (int i = 3; i < 128; ++i)
        fat += Le32(0xFFFFFFFFu);
    ExpectResults("ole", 64, {{0, header}, {512, difat}, {1024, dir}, {1536, fat}}, Bit(29), {{29, 0, 2048}});
}

TEST(SignatureState, AFileInProgressIsFoundAfterTheStateIsLoaded)
{
    // A JPEG over sectors 4-9 whose FF D9 straddles 8/9, a text document
    // over 20-21 and a ZIP header at 30; the scan stops after sector 8 and
    // 25, and each part is continued by a new scanner from the saved state.
    std::string jpeg = std::string("\xFF\xD8\xFF\xDA\x00\x02", 6) + Repeat('\x22', 5 * 512 - 7) + "\xFF";
    std::string html = "<html>" + Repeat('x', 600) + "</html>";
    const std::string image = MakeImage("state", 64, {{4 * 512, jpeg}, {9 * 512, "\xD9"}, {20 * 512, html}});
    const std::string stateFile = kvtest::ScratchDir("kernel_signatures_state") + "/state.bin";
    scantest::ScanDisk disk(image);
    {
        scantest::ScanRun run(disk.Device());
        ScanFiles(run, Bit(4) | Bit(39), 0, 9);
        run.Engine().GetFileFinder().AddFoundFile(Bit(37), 1, 10, "named.rtf");
        CKFile out;
        ASSERT_EQ(0, out.Create(KernelPath(stateFile)));
        EXPECT_TRUE(run.Engine().GetFileFinder().SaveState(out));
        out.Close();
    }
    {
        scantest::ScanRun run(disk.Device());
        run.Scanner().SetParameters(0, 0, 9, 30, 0, Bit(4) | Bit(39), 0);
        CKFile in;
        uint64_t size = 0;
        ASSERT_EQ(0, in.Open(KernelPath(stateFile), true));
        ASSERT_EQ(0, in.GetSize(size));
        ScanSessionReader reader(in, size);
        ASSERT_TRUE(run.Engine().GetFileFinder().LoadState(reader, 9));
        EXPECT_TRUE(reader.AtEnd());
        in.Close();
        EXPECT_EQ(0, run.Scanner().Run());
        EXPECT_EQ("bit37@1+10(named.rtf) bit4@4+2561 bit39@20+" + std::to_string(html.size()) + " ",
                  ToString(Results(run)));
    }
    // A short record fails.
    {
        scantest::ScanRun run(disk.Device());
        const std::string bytes = ReadFile(stateFile);
        const std::string cutFile = kvtest::ScratchDir("kernel_signatures_statecut") + "/cut.bin";
        {
            std::ofstream f(kvtest::NativePath(cutFile), std::ios::binary);
            f.write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 5));
        }
        CKFile in;
        ASSERT_EQ(0, in.Open(KernelPath(cutFile), true));
        ScanSessionReader reader(in, bytes.size() - 5);
        EXPECT_FALSE(run.Engine().GetFileFinder().LoadState(reader, 9));
        EXPECT_EQ(0u, run.Engine().GetFileFinder().GetFoundFileCount());
    }
}
