// Writing through the path interface of tool-made FAT volumes: names of
// every kind, folders that grow, writes, shrinking, deleting and the label,
// judged afterwards by fsck.fat and mtools.
#include "FatTestSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

using namespace fattest;

CKDateTime Time(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second)
{
    CKDateTime t;
    t.Set(year, month, day, hour, minute, second);
    return t;
}

const CKDateTime kWhen = Time(2023, 5, 17, 14, 30, 42);

std::string Pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + seed * 7 + i / 509) & 0xFF);
    return s;
}

// The contents mtools reads for the paths, in one run of the tool.
std::map<std::string, std::string> Mtype(const std::string& image, const std::vector<std::string>& paths)
{
    const std::string dir = kvtest::ScratchDir("mtype");
    std::string script = "export MTOOLS_SKIP_CHECK=1\n";
    for (size_t i = 0; i < paths.size(); ++i)
        script += "mtype -i " + Quote(image) + " " + Quote("::/" + paths[i]) + " > " + Quote(dir + "/" + std::to_string(i)) +
                  " || exit 1\n";
    std::string log;
    EXPECT_EQ(kvtest::RunTool(script, &log), 0) << log;
    std::map<std::string, std::string> out;
    for (size_t i = 0; i < paths.size(); ++i)
        out[paths[i]] = Bytes(dir + "/" + std::to_string(i));
    return out;
}

int Fsck(const std::string& image, std::string* out)
{
    return kvtest::RunTool("fsck.fat -n " + Quote(image), out);
}

struct Image {
    const char* name;
    uint8_t code;
    // Where the new files go: the FAT12 image's root has only 64 slots.
    const char16_t* folder;
};

class FatWrite : public ::testing::TestWithParam<Image> {};

TEST_P(FatWrite, NamesFoldersWritesShrinkDeleteLabel)
{
    const Image v = GetParam();
    const std::string image = ScratchCopy(std::string(v.name) + ".img");
    const std::u16string base = u"X:\\" + std::u16string(v.folder);
    std::string prefix = kvtest::Utf8(v.folder);
    for (char& c : prefix)
        c = c == '\\' ? '/' : c;
    auto P = [&](const std::u16string& rest) { return CKString((base + rest).c_str()); };
    const std::u16string longest = std::u16string(251, u'n') + u".dat";
    const std::string big = Pattern(50000, 1);
    std::map<std::string, std::string> written;
    {
        MountedFat mounted(image, v.code);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        const uint64_t freeBefore = d->GetFreeSpace();
        d->BeginWrite();
        ASSERT_EQ(WriteNew(d, P(u"SHORT.TXT"), "short name\r\n", kWhen), 0);
        written[prefix + "SHORT.TXT"] = "short name\r\n";
        ASSERT_EQ(WriteNew(d, P(u"lower.txt"), "lower case\r\n", kWhen), 0);
        written[prefix + "lower.txt"] = "lower case\r\n";
        ASSERT_EQ(WriteNew(d, P(longest), "longest", kWhen), 0);
        written[prefix + kvtest::Utf8(longest.c_str())] = "longest";
        ASSERT_EQ(WriteNew(d, P(u"\u00dcn\u00efc\u00f6d\u00e9 \u2713 \u540d\u524d.bin"), big, kWhen), 0);
        written[prefix + "\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 \xE2\x9C\x93 \xE5\x90\x8D\xE5\x89\x8D.bin"] = big;
        ASSERT_EQ(WriteNew(d, P(u"empty.dat"), "", kWhen), 0);
        written[prefix + "empty.dat"] = "";

        // A new folder, grown past its first cluster; the 255-character name
        // first, while only "." and ".." are there.
        ASSERT_EQ(d->CreateFile(P(u"New Folder"), 0, 0x10, kWhen, kWhen, kWhen), 0);
        ASSERT_EQ(WriteNew(d, P(u"New Folder\\" + longest), "inside", kWhen), 0);
        written[prefix + "New Folder/" + kvtest::Utf8(longest.c_str())] = "inside";
        for (int i = 0; i < 40; ++i) {
            const std::string name = "entry number " + std::to_string(i) + " of the folder.txt";
            const std::u16string wide(name.begin(), name.end());
            ASSERT_EQ(WriteNew(d, P(u"New Folder\\" + wide), name, kWhen), 0) << name;
            written[prefix + "New Folder/" + name] = name;
        }
        ASSERT_EQ(d->CreateFile(P(u"New Folder\\Sub"), 0, 0x10, kWhen, kWhen, kWhen), 0);
        ASSERT_EQ(WriteNew(d, P(u"New Folder\\Sub\\deep.bin"), Pattern(3000, 2), kWhen), 0);
        written[prefix + "New Folder/Sub/deep.bin"] = Pattern(3000, 2);

        // Shrinking gives clusters back; growing again takes new ones.
        KDriveFileHandle h = nullptr;
        ASSERT_EQ(d->OpenFile(P(u"\u00dcn\u00efc\u00f6d\u00e9 \u2713 \u540d\u524d.bin"), h), 0);
        const uint64_t freeFull = d->GetFreeSpace();
        ASSERT_EQ(d->SetFileSize(h, 1000), 0);
        EXPECT_GT(d->GetFreeSpace(), freeFull);
        uint64_t size = 0;
        EXPECT_EQ(d->GetFileSize(h, size), 0);
        EXPECT_EQ(size, 1000u);
        ASSERT_EQ(d->SetFilePointer(h, 1000), 0);
        ASSERT_EQ(d->WriteFile(h, 5, "12345"), 0);
        uint64_t position = 0;
        EXPECT_EQ(d->GetFilePointer(h, position), 0);
        EXPECT_EQ(position, 1005u);
        CKDateTime created;
        EXPECT_EQ(d->GetFileTime(h, created), 0);
        EXPECT_EQ(created.ToDosDateTime(), kWhen.ToDosDateTime());
        ASSERT_EQ(d->CloseFile(h), 0);
        written[prefix + "\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 \xE2\x9C\x93 \xE5\x90\x8D\xE5\x89\x8D.bin"] =
            big.substr(0, 1000) + "12345";

        // A file written and deleted again leaves nothing behind.
        ASSERT_EQ(WriteNew(d, P(u"goes away.bin"), Pattern(9000, 3), kWhen), 0);
        EXPECT_TRUE(d->FileExists(P(u"GOES AWAY.BIN"), false));
        ASSERT_EQ(d->DeleteFile(P(u"goes away.bin"), false), 0);
        EXPECT_FALSE(d->FileExists(P(u"goes away.bin"), false));
        EXPECT_TRUE(d->FileExists(P(u"New Folder"), true));
        EXPECT_FALSE(d->FileExists(P(u"New Folder"), false));

        ASSERT_TRUE(d->SetLabel(CKString(u"New Label")));
        d->EndWrite();
        EXPECT_LT(d->GetFreeSpace(), freeBefore);
        EXPECT_EQ(kvtest::Utf8(d->GetLabel()), "New Label");
    }

    std::string out;
    EXPECT_EQ(Fsck(image, &out), 0) << out;
    std::string label;
    const std::map<std::string, sListed> listing = MdirListing(RunMdir(image), &label);
    EXPECT_EQ(label, "NEW LABEL");
    std::vector<std::string> paths;
    for (const auto& [path, data] : written) {
        const auto it = listing.find(path);
        ASSERT_NE(it, listing.end()) << path;
        EXPECT_EQ(it->second.size, data.size()) << path;
        EXPECT_EQ(it->second.date, "2023-05-17") << path;
        EXPECT_EQ(it->second.time, "14:30") << path;
        paths.push_back(path);
    }
    const std::map<std::string, std::string> contents = Mtype(image, paths);
    for (const auto& [path, data] : written)
        EXPECT_TRUE(contents.at(path) == data) << path;
    EXPECT_EQ(listing.count(prefix + "goes away.bin"), 0u);
    EXPECT_EQ(listing.at(prefix + "SHORT.TXT").shortName, "SHORT.TXT");
    EXPECT_EQ(listing.at(prefix + "lower.txt").shortName, "LOWER.TXT");
    EXPECT_TRUE(listing.at(prefix + "New Folder").folder);

    // Mounted again, the volume lists what mdir lists.
    MountedFat again(image, v.code);
    const std::map<std::string, sListed> ours = Tree(again.Drive(), false);
    EXPECT_EQ(ours.size(), listing.size());
    for (const auto& [path, l] : listing)
        EXPECT_EQ(ours.count(path), 1u) << path;
    EXPECT_EQ(kvtest::Utf8(again.Drive()->GetLabel()), "NEW LABEL");
    // The boot sector says so too (and on FAT32 its copy).
    const std::string boot = Bytes(image).substr(0, 7 * 512);
    const size_t at = v.code == FsCode::Fat32 ? 71 : 43;
    EXPECT_EQ(boot.substr(at, 11), "NEW LABEL  ");
    if (v.code == FsCode::Fat32) {
        EXPECT_EQ(boot.substr(6 * 512 + at, 11), "NEW LABEL  ");
    }
    // The empty file has no cluster.
    const auto empty = ours.find(prefix + "empty.dat");
    ASSERT_NE(empty, ours.end());
    EXPECT_EQ(empty->second.entry->startLocation, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, FatWrite,
                         ::testing::Values(Image{"fat12", FsCode::Fat12, u"Dir1\\"}, Image{"fat16", FsCode::Fat16, u""},
                                           Image{"fat32", FsCode::Fat32, u""}),
                         [](const ::testing::TestParamInfo<Image>& info) { return std::string(info.param.name); });

TEST(FatWriteRules, ErrorsAndRefusals)
{
    const std::string image = ScratchCopy("fat16.img");
    MountedFat mounted(image, FsCode::Fat16);
    CKDriveFAT* d = mounted.Drive();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->CreateFile(CKString(u"X:\\a.txt"), 0, 0, kWhen, kWhen, kWhen), 5) << "outside write mode";
    KDriveFileHandle none = nullptr;
    EXPECT_EQ(d->OpenFile(CKString(u"X:\\readme.txt"), none), 5);
    EXPECT_FALSE(d->SetLabel(CKString(u"X")));
    d->BeginWrite();
    EXPECT_FALSE(d->Mount(1)) << "no mounting in write mode";
    EXPECT_EQ(d->Scan(1), 2);
    EXPECT_EQ(d->CreateFile(CKString(u"a.txt"), 0, 0, kWhen, kWhen, kWhen), 15);
    EXPECT_EQ(d->CreateFile(CKString(u"X:\\readme.txt"), 0, 0, kWhen, kWhen, kWhen), 80);
    EXPECT_EQ(d->CreateFile(CKString(u"X:\\README.TXT"), 0, 0, kWhen, kWhen, kWhen), 80);
    EXPECT_EQ(d->CreateFile(CKString(u"X:\\readme.txt\\x"), 0, 0, kWhen, kWhen, kWhen), 3);
    EXPECT_EQ(d->CreateFile(CKString(u"X:\\nowhere\\x"), 0, 0, kWhen, kWhen, kWhen), 3);
    EXPECT_EQ(d->CreateFile(CKString(u"X:\\a?b"), 0, 0, kWhen, kWhen, kWhen), 123);
    const std::u16string tooLong = u"X:\\" + std::u16string(256, u'z');
    EXPECT_EQ(d->CreateFile(CKString(tooLong.c_str()), 0, 0, kWhen, kWhen, kWhen), 123);
    EXPECT_EQ(d->CreateFile(CKString(u"X:\\huge.bin"), 0x100000000ull, 0, kWhen, kWhen, kWhen), 112);
    KDriveFileHandle h = nullptr;
    EXPECT_EQ(d->OpenFile(CKString(u"X:\\missing.txt"), h), 2);
    EXPECT_EQ(d->OpenFile(CKString(u"X:\\Dir1"), h), 123);
    EXPECT_EQ(d->OpenFile(CKString(u"X:\\Dir9\\x.txt"), h), 3);
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(d->OpenFile(CKString(u"X:\\readme.txt"), h), 0);
    KDriveFileHandle second = h;
    EXPECT_EQ(d->OpenFile(CKString(u"X:\\readme.txt"), second), 6) << "the slot is taken";
    EXPECT_EQ(d->SetFileSize(h, 0x100000000ull), 112);
    char buffer[64] = {};
    EXPECT_EQ(d->ReadFile(h, 19, buffer), 0);
    EXPECT_EQ(std::string(buffer), "a lower-case name\r\n");
    EXPECT_EQ(d->ReadFile(h, 1, buffer), 38);
    EXPECT_EQ(d->CloseFile(h), 0);
    EXPECT_EQ(d->ReadFile(nullptr, 1, buffer), 6);
    EXPECT_EQ(d->DeleteFile(CKString(u"X:\\Dir1"), true), 1);
    EXPECT_EQ(d->DeleteFile(CKString(u"X:\\Dir1"), false), 123);
    EXPECT_EQ(d->DeleteFile(CKString(u"X:\\missing"), false), 2);
    EXPECT_FALSE(d->SetLabel(CKString(u"BAD*LABEL")));
    // No label at all: the root's label slot goes, the boot sector says NO NAME.
    EXPECT_TRUE(d->SetLabel(CKString(u"")));
    d->EndWrite();
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << out;
    const std::string mdir = RunMdir(image);
    EXPECT_EQ(MdirListing(mdir).count("Dir1"), 1u);
    EXPECT_NE(mdir.find("has no label"), std::string::npos) << mdir;
    EXPECT_EQ(Bytes(image).substr(43, 11), "NO NAME    ");
}

// A folder that mtools filled past FAT's 65,536 slots: a name near its end
// is found (no second entry of the same name); a new name goes into the
// slots of a deleted one below the limit, and one longer than any such run
// is refused rather than put past the limit; mtools reads the folder as it
// was, with the new name.
TEST(FatWriteRules, FolderPastFatsOwnLimit)
{
    const std::string image = ScratchCopy("bigfolder.img");
    std::map<std::string, sListed> before = MdirListing(RunMdir(image));
    MountedFat mounted(image, FsCode::Fat32);
    CKDriveFAT* d = mounted.Drive();
    ASSERT_NE(d, nullptr);
    const std::u16string last = u"X:\\Big\\05200-" + std::u16string(144, u'x');
    d->BeginWrite();
    EXPECT_EQ(d->CreateFile(CKString(last.c_str()), 0, 0x20, kWhen, kWhen, kWhen), 80);
    KDriveFileHandle h = nullptr;
    ASSERT_EQ(d->OpenFile(CKString(last.c_str()), h), 0);
    EXPECT_EQ(d->CloseFile(h), 0);
    // 15 slots: the deleted names below the limit left runs of 13.
    const std::u16string tooLong = u"X:\\Big\\" + std::u16string(170, u'n');
    EXPECT_EQ(d->CreateFile(CKString(tooLong.c_str()), 0, 0x20, kWhen, kWhen, kWhen), 1);
    EXPECT_EQ(d->CreateFile(CKString(u"X:\\Big\\new.txt"), 0, 0x20, kWhen, kWhen, kWhen), 0);
    d->EndWrite();
    std::map<std::string, sListed> after = MdirListing(RunMdir(image));
    EXPECT_EQ(after.erase("Big/new.txt"), 1u);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [path, listed] : before)
        EXPECT_EQ(after.count(path), 1u) << path;
}

TEST(FatWriteRules, ShortNamesAndSlots)
{
    const std::string image = ScratchCopy("fat12.img");
    {
        MountedFat mounted(image, FsCode::Fat12);
        CKDriveFAT* d = mounted.Drive();
        d->BeginWrite();
        ASSERT_EQ(WriteNew(d, CKString(u"X:\\Dir1\\readme.txt"), "x", kWhen), 0);
        ASSERT_EQ(WriteNew(d, CKString(u"X:\\Dir1\\NOTES.TXT"), "y", kWhen), 0);
        // Created with its size, it has its first cluster when named.
        ASSERT_EQ(d->CreateFile(CKString(u"X:\\Dir1\\My Document.html"), 1500, 0x20, kWhen, kWhen, kWhen), 0);
        // Two empty files with generated names: different 8.3 names.
        ASSERT_EQ(WriteNew(d, CKString(u"X:\\Dir1\\first empty file.log"), "", kWhen), 0);
        ASSERT_EQ(WriteNew(d, CKString(u"X:\\Dir1\\second empty file.log"), "", kWhen), 0);
        d->EndWrite();
    }
    const std::map<std::string, sListed> listing = MdirListing(RunMdir(image));
    EXPECT_EQ(listing.at("Dir1/readme.txt").shortName, "README.TXT");
    EXPECT_EQ(listing.count("Dir1/NOTES.TXT"), 1u) << "a strict 8.3 name has no long name";
    const std::string doc = listing.at("Dir1/My Document.html").shortName;
    EXPECT_EQ(doc.size(), 12u);
    EXPECT_EQ(doc.substr(8), ".HTM");
    std::string chain;
    kvtest::RunTool("MTOOLS_SKIP_CHECK=1 mshowfat -i " + Quote(image) + " '::/Dir1/My Document.html'", &chain);
    char hex[9];
    std::snprintf(hex, sizeof(hex), "%08X", static_cast<unsigned>(std::stoul(chain.substr(chain.find('<') + 1))));
    EXPECT_EQ(doc.substr(0, 8), hex) << "the first cluster names it";
    EXPECT_NE(listing.at("Dir1/first empty file.log").shortName, listing.at("Dir1/second empty file.log").shortName);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << out;
}

TEST(FatWriteRules, FullRootAndGrowingPastAnEndSlot)
{
    // A FAT12 root of 16 slots: the label and 15 files fill it.
    const std::string image = BlankImage("root16.img", 2880);
    ASSERT_EQ(kvtest::RunTool("mkfs.fat -F 12 -r 16 -n TINY " + Quote(image) + " >/dev/null"), 0);
    {
        MountedFat mounted(image, FsCode::Fat12);
        CKDriveFAT* d = mounted.Drive();
        d->BeginWrite();
        for (int i = 0; i < 15; ++i)
            ASSERT_EQ(WriteNew(d, CKString((u"X:\\F" + std::u16string(1, u'A' + i) + u".TXT").c_str()), "f", kWhen), 0) << i;
        EXPECT_EQ(d->CreateFile(CKString(u"X:\\ONEMORE.TXT"), 0, 0x20, kWhen, kWhen, kWhen), 1);
        d->EndWrite();
    }
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << out;

    // A folder whose end-of-folder slot is followed by a leftover name: the
    // folder grows for a long name, which starts at the end slot, and the
    // leftover stays hidden.
    const std::string f32 = ScratchCopy("fat32.img");
    {
        MountedFat mounted(f32, FsCode::Fat32);
        CKDriveFAT* d = mounted.Drive();
        d->BeginWrite();
        ASSERT_EQ(d->CreateFile(CKString(u"X:\\Grow"), 0, 0x10, kWhen, kWhen, kWhen), 0);
        d->EndWrite();
    }
    std::string chain;
    kvtest::RunTool("MTOOLS_SKIP_CHECK=1 mshowfat -i " + Quote(f32) + " ::/Grow", &chain);
    const uint32_t cluster = static_cast<uint32_t>(std::stoul(chain.substr(chain.find('<') + 1)));
    {
        MountedFat mounted(f32, FsCode::Fat32);
        const uint64_t sector = mounted.Drive()->ClusterToSector(cluster);
        // Slot 3 (after ".", "..", the end slot at 2) holds a leftover name.
        FILE* f = std::fopen(kvtest::NativePath(f32).c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, static_cast<long>(sector * 512 + 3 * 32), SEEK_SET);
        std::fwrite("LEFTOVERTXT\x20", 1, 12, f);
        std::fclose(f);
    }
    {
        MountedFat mounted(f32, FsCode::Fat32);
        CKDriveFAT* d = mounted.Drive();
        d->BeginWrite();
        ASSERT_EQ(WriteNew(d, CKString((u"X:\\Grow\\" + std::u16string(200, u'g')).c_str()), "g", kWhen), 0);
        d->EndWrite();
    }
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(f32), &out), 0) << out;
    const std::map<std::string, sListed> listing = MdirListing(RunMdir(f32));
    EXPECT_EQ(listing.count("Grow/" + std::string(200, 'g')), 1u);
    EXPECT_EQ(listing.count("Grow/LEFTOVER.TXT"), 0u);
}


// Names that differ only in case are one name for every character FAT folds
// (accented Latin, Greek, Cyrillic), not just a-z: a second name of another
// case is refused with 80 and finds the first, for names we create and for
// long names mtools created. mtools, which folds them too, reads each name
// in the other case and lists one entry per name.
TEST(FatWriteRules, NamesDifferingInCaseOutsideAscii)
{
    const std::string image = ScratchCopy("fat16.img");
    const std::string scratch = kvtest::ScratchDir("fat-case");
    ASSERT_EQ(kvtest::RunTool("export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8; cd " + Quote(scratch) +
                              " && printf 'by mtools\\n' > f && mcopy -i " + Quote(image) +
                              " f '::/Crème Brûlée.txt' && mmd -i " + Quote(image) + " '::/Αρχεία Ωμέγα'"),
              0);
    struct sCase {
        const char16_t* made;  // created first (by us, or by mtools above)
        const char16_t* other; // the same name in another case
        const char* otherUtf8;
        bool folder;
        bool ours;
    };
    const sCase cases[] = {
        {u"caf\u00e9.txt", u"CAF\u00c9.TXT", "CAF\xC3\x89.TXT", false, true},
        {u"\u0391\u03b8\u03ae\u03bd\u03b1 \u03c0\u03cc\u03bb\u03b7.txt",
         u"\u0391\u0398\u0389\u039d\u0391 \u03a0\u038c\u039b\u0397.TXT",
         "\xCE\x91\xCE\x98\xCE\x89\xCE\x9D\xCE\x91 \xCE\xA0\xCE\x8C\xCE\x9B\xCE\x97.TXT", false, true},
        {u"\u0424\u0410\u0419\u041b", u"\u0444\u0430\u0439\u043b", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB", true, true},
        {u"Cr\u00e8me Br\u00fbl\u00e9e.txt", u"CR\u00c8ME BR\u00dbL\u00c9E.TXT",
         "CR\xC3\x88ME BR\xC3\x9BL\xC3\x89" "E.TXT", false, false},
        {u"\u0391\u03c1\u03c7\u03b5\u03af\u03b1 \u03a9\u03bc\u03ad\u03b3\u03b1",
         u"\u03b1\u03a1\u03a7\u0395\u038a\u0391 \u03c9\u039c\u0388\u0393\u0391",
         "\xCE\xB1\xCE\xA1\xCE\xA7\xCE\x95\xCE\x8A\xCE\x91 \xCF\x89\xCE\x9C\xCE\x88\xCE\x93\xCE\x91", true, false},
    };
    {
        MountedFat mounted(image, FsCode::Fat16);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        for (const sCase& c : cases) {
            const std::u16string made = u"X:\\" + std::u16string(c.made);
            const std::u16string other = u"X:\\" + std::u16string(c.other);
            SCOPED_TRACE(kvtest::Utf8(c.made));
            if (c.ours) {
                if (c.folder)
                    ASSERT_EQ(d->CreateFile(CKString(made.c_str()), 0, 0x10, kWhen, kWhen, kWhen), 0);
                else
                    ASSERT_EQ(WriteNew(d, CKString(made.c_str()), "ours\n", kWhen), 0);
            }
            EXPECT_EQ(d->CreateFile(CKString(other.c_str()), 0, c.folder ? 0x10 : 0x20, kWhen, kWhen, kWhen), 80);
            EXPECT_TRUE(d->FileExists(CKString(other.c_str()), c.folder));
            if (c.folder) {
                // A file inside, reached through the other case.
                ASSERT_EQ(WriteNew(d, CKString((other + u"\\inside.txt").c_str()), "inside\n", kWhen), 0);
            } else {
                KDriveFileHandle h = nullptr;
                ASSERT_EQ(d->OpenFile(CKString(other.c_str()), h), 0);
                char text[16] = {};
                EXPECT_EQ(d->ReadFile(h, c.ours ? 5 : 10, text), 0);
                EXPECT_EQ(std::string(text), c.ours ? "ours\n" : "by mtools\n");
                EXPECT_EQ(d->CloseFile(h), 0);
            }
        }
        // Names of the same letters in another script stay apart.
        ASSERT_EQ(WriteNew(d, CKString(u"X:\\CAFE.TXT"), "plain\n", kWhen), 0);
        d->EndWrite();
    }
    std::string out;
    EXPECT_EQ(Fsck(image, &out), 0) << out;
    const std::map<std::string, sListed> listing = MdirListing(RunMdir(image));
    std::vector<std::string> paths;
    for (const sCase& c : cases) {
        const std::string made = kvtest::Utf8(c.made);
        EXPECT_EQ(listing.count(made), 1u) << made;
        EXPECT_EQ(listing.count(c.otherUtf8), 0u) << c.otherUtf8;
        if (listing.count(made)) {
            EXPECT_EQ(listing.at(made).folder, c.folder) << made;
        }
        paths.push_back(c.folder ? std::string(c.otherUtf8) + "/inside.txt" : std::string(c.otherUtf8));
    }
    EXPECT_EQ(listing.count("CAFE.TXT"), 1u);
    const std::map<std::string, std::string> contents = Mtype(image, paths);
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(contents.at(paths[i]), cases[i].folder ? "inside\n" : cases[i].ours ? "ours\n" : "by mtools\n")
            << paths[i];
}

// 8.3 names are in the OEM code page (850 on this build, as mtools writes
// them). Names mtools stored without long names (lower-case bits, a first
// byte of 0xE5 kept as 0x05, a folder) list and are found by their names in
// either case, and a second entry of such a name is refused. Names we
// create carry their letters into a short name mtools reads back; a name
// with a letter the code page lacks, or one whose 8.3 form the label holds,
// gets a generated short name, none the same as another's.
TEST(FatWriteRules, ShortNamesInTheOemCodePage)
{
    const std::string image = BlankImage("oem16.img", 40960);
    const std::string scratch = kvtest::ScratchDir("fat-oem");
    struct sTheirs {
        const char* made; // as mtools was given it and lists it
        const char16_t* other;
        bool folder;
        const char* bytes; // the 8.3 bytes mtools stored
    };
    const sTheirs theirs[] = {
        {"caf\xC3\xA9.txt", u"CAF\u00c9.TXT", false, "CAF\x90    TXT"},
        {"\xC3\x89T\xC3\x89.TXT", u"\u00e9t\u00e9.txt", false, "\x90T\x90     TXT"},
        {"\xC3\xBEorn.txt", u"\u00deORN.TXT", false, "\xE8ORN    TXT"},
        {"\xC3\xB5la.txt", u"\u00d5LA.TXT", false, "\x05LA     TXT"},
        {"\xC3\x91" "AND\xC3\x9A", u"\u00f1and\u00fa", true, "\xA5" "AND\xE9      "},
    };
    std::string script = "export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8; mkfs.fat -F 16 -n CAFE " + Quote(image) +
                         " >/dev/null && cd " + Quote(scratch);
    for (const sTheirs& t : theirs)
        script += t.folder ? " && mmd -i " + Quote(image) + " " + Quote(std::string("::/") + t.made)
                           : " && printf '%s\\n' " + Quote(t.made) + " > f && mcopy -i " + Quote(image) + " f " +
                                 Quote(std::string("::/") + t.made);
    ASSERT_EQ(kvtest::RunTool(script), 0);
    const std::string stored = Bytes(image);
    for (const sTheirs& t : theirs)
        EXPECT_NE(stored.find(std::string(t.bytes, 11)), std::string::npos) << t.made << ": no short entry";

    struct sOurs {
        const char16_t* name;
        const char* shortName; // as mdir shows it; for a generated one
                               // what follows the 8 hexadecimal digits
        bool generated;
    };
    const sOurs ours[] = {
        {u"na\u00efve.txt", "NA\xC3\x8FVE.TXT", false},
        {u"\u00c0\u00d6.TXT", "\xC3\x80\xC3\x96.TXT", false},
        {u"\u00d8re.\u00e9t\u00e9", "\xC3\x98RE.\xC3\x89T\xC3\x89", false},
        {u"\u00f5.txt", "\xC3\x95.TXT", false},
        {u"x\u20ac1.txt", ".TXT", true},
        {u"x\u20a41.txt", ".TXT", true},
        {u"\u0133.\u00e9t\u00e9", ".\xC3\x89T\xC3\x89", true},
        {u"Cafe", "", true},
    };
    {
        MountedFat mounted(image, FsCode::Fat16);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        const std::map<std::string, sListed> listed = Tree(d, false);
        d->BeginWrite();
        for (const sTheirs& t : theirs) {
            SCOPED_TRACE(t.made);
            ASSERT_EQ(listed.count(t.made), 1u);
            EXPECT_EQ(listed.at(t.made).folder, t.folder);
            const std::u16string other = u"X:\\" + std::u16string(t.other);
            EXPECT_TRUE(d->FileExists(CKString(other.c_str()), t.folder));
            EXPECT_EQ(d->CreateFile(CKString(other.c_str()), 0, t.folder ? 0x10 : 0x20, kWhen, kWhen, kWhen), 80);
            if (!t.folder) {
                KDriveFileHandle h = nullptr;
                ASSERT_EQ(d->OpenFile(CKString(other.c_str()), h), 0);
                char text[32] = {};
                EXPECT_EQ(d->ReadFile(h, static_cast<uint32_t>(std::strlen(t.made)) + 1, text), 0);
                EXPECT_EQ(std::string(text), std::string(t.made) + "\n");
                EXPECT_EQ(d->CloseFile(h), 0);
            }
        }
        for (const sOurs& o : ours) {
            SCOPED_TRACE(kvtest::Utf8(o.name));
            ASSERT_EQ(WriteNew(d, CKString((u"X:\\" + std::u16string(o.name)).c_str()), kvtest::Utf8(o.name), kWhen),
                      0);
        }
        d->EndWrite();
    }
    std::string out;
    EXPECT_EQ(Fsck(image, &out), 0) << out;
    const std::map<std::string, sListed> listing = MdirListing(RunMdir(image));
    EXPECT_EQ(listing.size(), std::size(theirs) + std::size(ours));
    std::set<std::string> shortNames;
    for (const auto& entry : listing)
        shortNames.insert(entry.second.shortName);
    EXPECT_EQ(shortNames.size(), listing.size()) << "every short name once";
    std::vector<std::string> paths;
    for (const sOurs& o : ours) {
        const std::string name = kvtest::Utf8(o.name);
        SCOPED_TRACE(name);
        ASSERT_EQ(listing.count(name), 1u);
        const std::string shortName = listing.at(name).shortName;
        if (o.generated) {
            ASSERT_GE(shortName.size(), 8u);
            EXPECT_EQ(shortName.find_first_not_of("0123456789ABCDEF"), shortName.size() == 8 ? std::string::npos : 8u);
            EXPECT_EQ(shortName.substr(8), o.shortName);
        } else {
            EXPECT_EQ(shortName, o.shortName);
        }
        paths.push_back(name);
    }
    const std::map<std::string, std::string> contents = Mtype(image, paths);
    for (const std::string& p : paths)
        EXPECT_EQ(contents.at(p), p);
    // Our listing after a fresh mount: the names mdir lists, each once.
    MountedFat again(image, FsCode::Fat16);
    const std::map<std::string, sListed> tree = Tree(again.Drive(), false);
    EXPECT_EQ(tree.size(), listing.size());
    for (const auto& entry : listing)
        EXPECT_EQ(tree.count(entry.first), 1u) << entry.first;
}

// Clusters a file grows into held a deleted file's bytes: every way a file
// grows (the size set, a write past the end, a size given at creation, a
// size set within the last cluster) reads zeros there, through our reads
// and through mtools. The grown files really took the deleted file's
// clusters (mshowfat).
TEST(FatWriteRules, GrownFilesReadZerosWhereADeletedFileWas)
{
    const std::string image = ScratchCopy("fat16.img");
    const std::string scratch = kvtest::ScratchDir("fat-grow");
    const std::string old(100000, '\xA5');
    {
        std::ofstream f(scratch + "/old.bin", std::ios::binary);
        f.write(old.data(), static_cast<std::streamsize>(old.size()));
    }
    std::string chains;
    ASSERT_EQ(kvtest::RunTool("export MTOOLS_SKIP_CHECK=1; mcopy -i " + Quote(image) + " " +
                                  Quote(scratch + "/old.bin") + " ::/OLD.BIN && mshowfat -i " + Quote(image) +
                                  " ::/OLD.BIN && mdel -i " + Quote(image) + " ::/OLD.BIN",
                              &chains),
              0)
        << chains;
    const std::string data = Pattern(7000, 4);
    std::map<std::string, std::string> expected;
    {
        MountedFat mounted(image, FsCode::Fat16);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        KDriveFileHandle h = nullptr;
        // The size set on an empty file.
        ASSERT_EQ(d->CreateFile(CKString(u"X:\\sized.bin"), 0, 0x20, kWhen, kWhen, kWhen), 0);
        ASSERT_EQ(d->OpenFile(CKString(u"X:\\sized.bin"), h), 0);
        ASSERT_EQ(d->SetFileSize(h, 60000), 0);
        std::string read(60000, 'x');
        ASSERT_EQ(d->ReadFile(h, 60000, &read[0]), 0);
        EXPECT_TRUE(read == std::string(60000, '\0'));
        ASSERT_EQ(d->CloseFile(h), 0);
        expected["sized.bin"] = std::string(60000, '\0');
        // A write past the end: the gap before it.
        ASSERT_EQ(WriteNew(d, CKString(u"X:\\gap.bin"), data, kWhen), 0);
        h = nullptr;
        ASSERT_EQ(d->OpenFile(CKString(u"X:\\gap.bin"), h), 0);
        ASSERT_EQ(d->SetFilePointer(h, 30000), 0);
        ASSERT_EQ(d->WriteFile(h, 5, "tail!"), 0);
        ASSERT_EQ(d->CloseFile(h), 0);
        expected["gap.bin"] = data + std::string(30000 - data.size(), '\0') + "tail!";
        // A size given at creation.
        ASSERT_EQ(d->CreateFile(CKString(u"X:\\created.bin"), 20000, 0x20, kWhen, kWhen, kWhen), 0);
        expected["created.bin"] = std::string(20000, '\0');
        // A few bytes written, then the size set within their cluster and past it.
        ASSERT_EQ(WriteNew(d, CKString(u"X:\\small.bin"), "abc", kWhen), 0);
        h = nullptr;
        ASSERT_EQ(d->OpenFile(CKString(u"X:\\small.bin"), h), 0);
        ASSERT_EQ(d->SetFileSize(h, 300), 0);
        ASSERT_EQ(d->SetFileSize(h, 9000), 0);
        ASSERT_EQ(d->CloseFile(h), 0);
        expected["small.bin"] = "abc" + std::string(8997, '\0');
        d->EndWrite();
    }
    std::string out;
    EXPECT_EQ(Fsck(image, &out), 0) << out;
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : expected)
        paths.push_back(path);
    const std::map<std::string, std::string> contents = Mtype(image, paths);
    for (const auto& [path, bytes] : expected)
        EXPECT_TRUE(contents.at(path) == bytes) << path;
    // Every cluster the deleted file had now belongs to one of the files.
    std::string now;
    for (const std::string& path : paths) {
        std::string chain;
        kvtest::RunTool("MTOOLS_SKIP_CHECK=1 mshowfat -i " + Quote(image) + " ::/" + path, &chain);
        now += chain;
    }
    const auto clusters = [](const std::string& text) {
        std::set<unsigned long> out;
        for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
            const size_t end = text.find('>', at);
            const std::string run = text.substr(at + 1, end - at - 1);
            const size_t dash = run.find('-');
            const unsigned long first = std::stoul(run.substr(0, dash));
            const unsigned long last = dash == std::string::npos ? first : std::stoul(run.substr(dash + 1));
            for (unsigned long c = first; c <= last; ++c)
                out.insert(c);
        }
        return out;
    };
    const std::set<unsigned long> before = clusters(chains);
    const std::set<unsigned long> after = clusters(now);
    ASSERT_FALSE(before.empty()) << chains;
    for (unsigned long c : before)
        EXPECT_EQ(after.count(c), 1u) << "cluster " << c << " of the deleted file";
}

} // namespace
