// A FAT32 volume made by mkfs.fat and filled by mtools, with its first
// table, its second or both zeroed: a first table that leaves the folders'
// clusters free, which the copy still chains, gives way to the copy (the
// user may still choose it); with no table left, what TSK's fls and icat
// read exactly is read exactly here too.
#include "FatTestSupport.h"

#include "kernel/base/FileSystemCodes.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace fattest;

// Every file of the fixture image (its name without ".img") as mtools
// read it, by path.
std::map<std::string, std::string> FixtureFiles(const std::string& image)
{
    std::map<std::string, std::string> out;
    std::istringstream files(Bytes(Fixture(image + ".files")));
    for (std::string line; std::getline(files, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos && line.compare(tab + 1, 3, "::/") == 0)
            out[line.substr(tab + 4)] = Bytes(Fixture(image + ".data/" + line.substr(0, tab)));
    }
    return out;
}

// A copy of the fixture image whose tables named in `zeroed` (bit 0 the
// first, bit 1 the second) are overwritten with zeros from byte `keep` on:
// 8 keeps the two reserved entries (media byte, clean flags) only, 512 the
// first sector's entries too.
std::string WithZeroedTables(const std::string& name, unsigned zeroed, uint32_t keep = 8)
{
    const std::string image = ScratchCopy(name + ".img");
    sFatGeometry g;
    {
        MountedFat m(image, FsCode::Fat32);
        g = m.Drive()->Geometry();
    }
    const std::string zeros(g.sectorsPerFat * 512ull - keep, '\0');
    FILE* f = std::fopen(kvtest::NativePath(image).c_str(), "r+b");
    EXPECT_NE(f, nullptr);
    for (uint32_t copy = 0; f != nullptr && copy < 2; ++copy) {
        if ((zeroed & (1u << copy)) == 0)
            continue;
        std::fseek(f, static_cast<long>((g.reservedSectors + copy * g.sectorsPerFat) * 512ull + keep), SEEK_SET);
        std::fwrite(zeros.data(), 1, zeros.size(), f);
    }
    if (f != nullptr)
        std::fclose(f);
    return image;
}

// The files of the listing whose content is exactly what was put in.
std::set<std::string> ReadExactly(CKDrive* drive, const std::map<std::string, std::string>& expected)
{
    std::set<std::string> out;
    for (const auto& [path, listed] : Tree(drive, false)) {
        const auto it = expected.find(path);
        if (!listed.folder && it != expected.end() && ReadAll(listed.entry) == it->second)
            out.insert(path);
    }
    return out;
}

} // namespace

TEST(FatZeroedTable, AZeroedTableGivesWayToTheOtherCopy)
{
    const struct {
        const char* image;
        unsigned zeroed;
        uint8_t mode;
    } cases[] = {{"fat32z", 1, 2}, {"fat32z", 2, 1}, {"fat32", 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.image) + ", zeroed table " + std::to_string(c.zeroed));
        const std::map<std::string, std::string> expected = FixtureFiles(c.image);
        ASSERT_GE(expected.size(), 45u);
        const std::string image = WithZeroedTables(c.image, c.zeroed);
        std::string fsck;
        kvtest::RunTool("fsck.fat -n " + Quote(image), &fsck);
        EXPECT_NE(fsck.find("FATs differ"), std::string::npos) << fsck;
        MountedFat m(image, FsCode::Fat32);
        CKDriveFAT* d = m.Drive();
        EXPECT_EQ(c.mode, d->GetMountMode());
        std::set<std::string> all;
        for (const auto& [path, data] : expected)
            all.insert(path);
        EXPECT_EQ(all, ReadExactly(d, expected));
        if (c.mode == 2) {
            // The user's choice of the zeroed table stands, with what it
            // shows (on fat32 the split folder and the fragmented file are
            // beyond it); the copy comes back as chosen.
            ASSERT_TRUE(d->Mount(1));
            EXPECT_EQ(1, d->GetMountMode());
            if (std::string(c.image) == "fat32") {
                EXPECT_NE(all, ReadExactly(d, expected));
            }
            ASSERT_TRUE(d->Mount(2));
            EXPECT_EQ(all, ReadExactly(d, expected));
        }
    }
}

// Without the tables, live files and folders whose chain the table leaves
// free are read from their first cluster on, through free clusters: every
// file that TSK's fls lists and icat reads exactly is read exactly here,
// and the contiguous files of the folders' first clusters are all read.
TEST(FatZeroedTable, BothTablesZeroedReadAtLeastWhatTskReads)
{
    const std::map<std::string, std::string> expected = FixtureFiles("fat32z");
    for (const uint32_t keep : {8u, 512u}) {
        SCOPED_TRACE("tables zeroed from byte " + std::to_string(keep));
        const std::string image = WithZeroedTables("fat32z", 3, keep);
        // fls's live files, each read by icat into a file named by its
        // inode (one shell run: the tools are started once from wine too).
        const std::string dir = kvtest::ScratchDir("fat-tsk");
        const std::string run = "cd " + Quote(dir) + " && fls -r -p -u " + Quote(image) +
                                " > fls.txt; grep '^r/r ' fls.txt | while IFS= read -r l; do n=${l#r/r }; "
                                "n=${n%%:*}; icat " + Quote(image) + " \"$n\" > \"icat-$n\" 2>/dev/null; done; true";
        std::string log;
        ASSERT_EQ(kvtest::RunTool(run, &log), 0) << log;
        std::set<std::string> tsk;
        std::istringstream lines(Bytes(dir + "/fls.txt"));
        for (std::string line; std::getline(lines, line);) {
            // "r/r 1234:<TAB>DOCS/F1.BIN"
            const size_t colon = line.find(":\t");
            if (line.rfind("r/r ", 0) != 0 || colon == std::string::npos)
                continue;
            const auto it = expected.find(line.substr(colon + 2));
            if (it != expected.end() && Bytes(dir + "/icat-" + line.substr(4, colon - 4)) == it->second)
                tsk.insert(it->first);
        }
        MountedFat m(image, FsCode::Fat32);
        EXPECT_EQ(1, m.Drive()->GetMountMode());
        const std::set<std::string> ours = ReadExactly(m.Drive(), expected);
        for (const std::string& path : tsk)
            EXPECT_TRUE(ours.count(path)) << path << " is read exactly by icat";
        // Every folder of this volume fits its first cluster, every file
        // lies in one piece.
        EXPECT_EQ(expected.size(), ours.size());
        std::printf("tables zeroed from byte %u: %zu of %zu files read exactly (TSK: %zu)\n", keep, ours.size(),
                    expected.size(), tsk.size());
    }
}
