// Listings and contents of tool-made FAT12, FAT16 and FAT32 volumes against
// what mtools reads from the same images, the file deleted with mdel, and a
// folder of more slots than FAT's own rule allows against fls and mdir.
#include "FatTestSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/fs/fat/CKEntryFAT.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace fattest;

struct Volume {
    const char* name;
    uint8_t code;
};

const Volume kVolumes[] = {
    {"fat12", FsCode::Fat12}, {"fat16", FsCode::Fat16}, {"fat32", FsCode::Fat32}, {"root100", FsCode::Fat12}};

bool IsAscii(const std::string& s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class FatListing : public ::testing::TestWithParam<Volume> {};

TEST_P(FatListing, EqualsMdirAndMtools)
{
    const Volume v = GetParam();
    MountedFat mounted(Fixture(std::string(v.name) + ".img"), v.code);
    CKDriveFAT* drive = mounted.Drive();
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->GetFileSystem(), v.code);

    std::string label;
    const std::map<std::string, sListed> expected = MdirListing(Bytes(Fixture(std::string(v.name) + ".mdir")), &label);
    const std::map<std::string, sListed> actual = Tree(drive, false);
    EXPECT_EQ(kvtest::Utf8(drive->GetLabel()), label);
    ASSERT_GT(expected.size(), 70u);
    std::vector<std::string> want, got;
    for (const auto& [path, l] : expected)
        want.push_back(path);
    for (const auto& [path, l] : actual)
        got.push_back(path);
    EXPECT_EQ(got, want);
    for (const auto& [path, e] : expected) {
        const auto it = actual.find(path);
        if (it == actual.end())
            continue;
        const sListed& a = it->second;
        EXPECT_EQ(a.folder, e.folder) << path;
        EXPECT_EQ(a.size, e.size) << path;
        EXPECT_EQ(a.date, e.date) << path;
        EXPECT_EQ(a.time, e.time) << path;
        // mtools shows 8.3 names in its own code page (and in the case the
        // entry asks for); ours are the ANSI code page's.
        if (IsAscii(e.shortName)) {
            EXPECT_EQ(Upper(a.shortName), Upper(e.shortName)) << path;
        }
        EXPECT_EQ(a.entry->GetState(), 0) << path;
    }

    // Every file's content as mtools reads it.
    std::istringstream files(Bytes(Fixture(std::string(v.name) + ".files")));
    std::string line;
    int compared = 0;
    while (std::getline(files, line)) {
        const size_t tab = line.find('\t');
        const std::string index = line.substr(0, tab);
        const std::string path = line.substr(tab + 1 + 3); // after "::/"
        const auto it = actual.find(path);
        ASSERT_NE(it, actual.end()) << path;
        uint16_t error = 0;
        const std::string data = ReadAll(it->second.entry, &error);
        EXPECT_EQ(error, 0) << path;
        EXPECT_TRUE(data == Bytes(Fixture(std::string(v.name) + ".data/" + index))) << path;
        ++compared;
    }
    EXPECT_GT(compared, 70);
}

TEST_P(FatListing, DeletedFileIsListedAndReadBack)
{
    const Volume v = GetParam();
    MountedFat mounted(Fixture(std::string(v.name) + ".img"), v.code);
    CKDriveFAT* drive = mounted.Drive();
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(Tree(drive, true).count("deleted file.bin"), 0u) << "not listed before a scan";
    EXPECT_EQ(drive->Scan(1), 0);
    const std::map<std::string, sListed> all = Tree(drive, true);
    const auto it = all.find("deleted file.bin");
    ASSERT_NE(it, all.end());
    const sListed& d = it->second;
    EXPECT_TRUE(d.deleted);
    EXPECT_EQ(d.size, 7000u);
    EXPECT_EQ(d.shortName.substr(0, 1), "_");
    std::istringstream facts(Bytes(Fixture(std::string(v.name) + ".deleted")));
    std::string name, size, first;
    std::getline(facts, name, '\t');
    std::getline(facts, size, '\t');
    std::getline(facts, first);
    EXPECT_EQ(d.entry->startLocation, std::stoull(first));
    EXPECT_TRUE(ReadAll(d.entry) == Bytes(Fixture(std::string(v.name) + ".deleted.bin")));
    // The deleted B.BIN whose place the fragmented file took is listed too,
    // but its clusters are in use again.
    for (const auto& [path, l] : all) {
        if (l.deleted && path != "deleted file.bin") {
            EXPECT_NE(l.entry->GetState() & CKDriveFAT::kStateMismatch, 0) << path;
        }
    }
}

// The entry table of a tool-made volume: a released folder in the middle of
// the table, then the whole tree, list again as before, deleted entries
// included, and the table stays numbered in order.
TEST(FatEntries, ReleasedFoldersListTheSameAgain)
{
    MountedFat mounted(Fixture("fat16.img"), FsCode::Fat16);
    CKDriveFAT* drive = mounted.Drive();
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(drive->Scan(1), 0);
    const auto listing = [&]() {
        std::vector<std::string> lines;
        for (const auto& [path, l] : Tree(drive, true))
            lines.push_back(path + " " + l.shortName + " " + std::to_string(l.size) + " " + l.date + " " + l.time +
                            (l.deleted ? " deleted" : ""));
        return lines;
    };
    const auto inOrder = [&]() {
        for (uint32_t i = 0; i < drive->GetEntryCount(); ++i)
            if (drive->GetEntry(i)->GetOwnIndex() != static_cast<int32_t>(i))
                return false;
        return true;
    };
    const std::vector<std::string> first = listing();
    ASSERT_GT(first.size(), 70u);
    const uint32_t full = drive->GetEntryCount();

    CKEntry* dir1 = Tree(drive, true).at("Dir1").entry;
    dir1->ReleaseChildren();
    EXPECT_FALSE(dir1->IsExpanded());
    EXPECT_LT(drive->GetEntryCount(), full);
    EXPECT_TRUE(inOrder());
    EXPECT_EQ(listing(), first);
    EXPECT_EQ(drive->GetEntryCount(), full);

    drive->GetEntry(0)->ReleaseChildren();
    EXPECT_EQ(drive->GetEntryCount(), 1u);
    EXPECT_EQ(listing(), first);
    EXPECT_TRUE(inOrder());
}

// Up to a few lines of what one sorted list has and the other lacks.
std::string Difference(const std::vector<std::string>& got, const std::vector<std::string>& want)
{
    std::vector<std::string> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    std::string text = std::to_string(missing.size()) + " missing, " + std::to_string(extra.size()) + " extra";
    for (size_t i = 0; i < missing.size() && i < 3; ++i)
        text += "\n  missing " + missing[i];
    for (size_t i = 0; i < extra.size() && i < 3; ++i)
        text += "\n  extra " + extra[i];
    return text;
}

// mtools writes a folder past FAT's 65,536 slots: all of it is listed,
// live entries as mdir lists them and, after a scan, the deleted ones too
// as fls lists them.
TEST(FatBigFolder, ListsEverySlotPastFatsOwnLimit)
{
    MountedFat mounted(Fixture("bigfolder.img"), FsCode::Fat32);
    CKDriveFAT* drive = mounted.Drive();
    ASSERT_NE(drive, nullptr);
    CKEntry* big = drive->GetEntry(0)->FindChild(CKString(u"Big"), false);
    ASSERT_NE(big, nullptr);

    std::vector<std::string> want, got;
    std::istringstream mdir(Bytes(Fixture("bigfolder.mdirb")));
    for (std::string line; std::getline(mdir, line);)
        if (line.rfind("::/", 0) == 0 && line.back() != '/')
            want.push_back(line.substr(3));
    // The slots mtools wrote: "." and "..", then per file its long-name
    // pieces of 13 characters (ASCII names) and its short slot; the deleted
    // ones (mdel leaves their slots) are 150 more names of the same length.
    uint64_t slots = 2;
    for (const std::string& path : want)
        slots += (path.size() - 4 + 12) / 13 + 1;
    slots += 150 * ((want.front().size() - 4 + 12) / 13 + 1);
    ASSERT_GT(slots, 65536u);
    {
        std::unique_ptr<CKHandle> handle(big->OpenHandle(0));
        ASSERT_NE(handle, nullptr);
        EXPECT_GE(handle->GetLength(), slots * 32);
    }
    for (const auto& [path, l] : Tree(drive, false))
        if (!l.folder)
            got.push_back(path);
    std::sort(want.begin(), want.end());
    ASSERT_EQ(want.size(), 5050u);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << Difference(got, want);

    // fls: "r/r * 670:<TAB>Big/name" for a deleted file; its own entries
    // ("$FAT1", the label) aside.
    want.clear();
    got.clear();
    std::istringstream fls(Bytes(Fixture("bigfolder.fls")));
    for (std::string line; std::getline(fls, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string path = line.substr(tab + 1);
        if (path.empty() || path[0] == '$' || path.find("(Volume Label Entry)") != std::string::npos)
            continue;
        want.push_back(path + (line.substr(0, tab).find(" * ") != std::string::npos ? " (deleted)" : ""));
    }
    ASSERT_EQ(drive->Scan(1), 0);
    for (const auto& [path, l] : Tree(drive, true))
        got.push_back(path + (l.deleted ? " (deleted)" : ""));
    std::sort(want.begin(), want.end());
    ASSERT_EQ(want.size(), 5201u);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << Difference(got, want);
}

INSTANTIATE_TEST_SUITE_P(Images, FatListing, ::testing::ValuesIn(kVolumes),
                         [](const ::testing::TestParamInfo<Volume>& info) { return std::string(info.param.name); });

} // namespace
