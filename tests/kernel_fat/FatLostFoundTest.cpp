// The drive scan: a folder no slot points to any more turns up under
// "! Lost & Found !" with its files readable; a volume without such folders
// gets no lost-items folder.
#include "FatTestSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/CKEntryFAT.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace fattest;

// Marks the root slots of a FAT16 folder deleted, clears the cluster its
// short slot names and frees that cluster in both FATs. Returns the
// cluster.
uint32_t LoseFolder(const std::string& image, const char* shortName)
{
    std::string bytes = Bytes(image);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint32_t r = le::Load16(b + 14), f = le::Load16(b + 22), entries = le::Load16(b + 17);
    const size_t root = (r + 2ull * f) * 512;
    uint32_t cluster = 0;
    for (size_t slot = 0; slot < entries; ++slot) {
        char* e = &bytes[root + slot * 32];
        // The slot may be deleted already.
        if ((e[0] != shortName[0] && static_cast<uint8_t>(e[0]) != 0xE5) || std::memcmp(e + 1, shortName + 1, 10) != 0 ||
            e[11] == 0x0F)
            continue;
        cluster = le::Load16(e + 26);
        e[0] = static_cast<char>(0xE5);
        le::Store16(e + 26, 0);
        // Its long-name slots before it.
        for (size_t k = slot; k-- > 0 && bytes[root + k * 32 + 11] == 0x0F;)
            bytes[root + k * 32] = static_cast<char>(0xE5);
        break;
    }
    EXPECT_NE(cluster, 0u) << shortName;
    for (uint32_t copy = 0; copy < 2; ++copy)
        le::Store16(&bytes[(r + copy * f) * 512 + cluster * 2], 0);
    FILE* out = std::fopen(kvtest::NativePath(image).c_str(), "wb");
    EXPECT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    return cluster;
}

TEST(FatLostFound, LostFolderIsFoundWithItsFiles)
{
    const std::string image = ScratchCopy("fat16.img");
    const uint32_t cluster = LoseFolder(image, "DIR1       ");
    MountedFat mounted(image, FsCode::Fat16);
    CKDriveFAT* d = mounted.Drive();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Tree(d, false).count("Dir1"), 0u);
    EXPECT_EQ(d->Scan(2), 0);

    CKEntry* root = d->GetEntry(0);
    CKEntry* lost = root->GetChild(true, 0);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(kvtest::Utf8(lost->GetName()), "! Lost & Found !");
    EXPECT_EQ(kvtest::Utf8(lost->GetShortName()), "LOST_FND.!!!");
    EXPECT_EQ(lost->flags, 0x900010u);
    EXPECT_EQ(lost->GetOwnIndex(), 1);

    const std::map<std::string, sListed> all = Tree(d, true);
    const std::string found = "! Lost & Found !/_" + std::to_string(cluster) + ".!!!";
    ASSERT_EQ(all.count(found), 1u);
    EXPECT_EQ(all.at(found).entry->startLocation, cluster);
    EXPECT_EQ(all.at(found).entry->flags & 0xFFFFFF, 0x900010u);
    ASSERT_EQ(all.count(found + "/big.bin"), 1u);
    EXPECT_TRUE(all.at(found + "/big.bin").deleted);
    EXPECT_TRUE(ReadAll(all.at(found + "/big.bin").entry) == FixtureData("fat16", "Dir1/big.bin"));
    ASSERT_EQ(all.count(found + "/Sub2/Deep3/deep.bin"), 1u);
    EXPECT_TRUE(ReadAll(all.at(found + "/Sub2/Deep3/deep.bin").entry) ==
                FixtureData("fat16", "Dir1/Sub2/Deep3/deep.bin"));
    // Found once: the subfolders inside it are no found folders of their own.
    size_t foundFolders = 0;
    for (const auto& [path, l] : all)
        foundFolders += path.rfind("! Lost & Found !/", 0) == 0 && path.find('/', 17) == std::string::npos;
    EXPECT_EQ(foundFolders, 1u);
}

TEST(FatLostFound, DeletedTreeIsFoundOnceWithItsSubfolders)
{
    // The whole tree deleted (every cluster freed), then its root slot
    // reused: the folder and its subfolders are free clusters that look like
    // folders, and only the top one stays under the lost-items folder.
    const std::string image = ScratchCopy("fat16.img");
    std::string out;
    ASSERT_EQ(kvtest::RunTool("MTOOLS_SKIP_CHECK=1 mdeltree -i " + Quote(image) + " ::Dir1", &out), 0) << out;
    const uint32_t cluster = LoseFolder(image, "DIR1       ");
    MountedFat mounted(image, FsCode::Fat16);
    CKDriveFAT* d = mounted.Drive();
    EXPECT_EQ(d->Scan(2), 0);
    const std::map<std::string, sListed> all = Tree(d, true);
    std::vector<std::string> found;
    for (const auto& [path, l] : all)
        if (path.rfind("! Lost & Found !/", 0) == 0 && path.find('/', 17) == std::string::npos)
            found.push_back(path);
    ASSERT_EQ(found, std::vector<std::string>{"! Lost & Found !/_" + std::to_string(cluster) + ".!!!"});
    // An 8.3 name without long-name slots shows deleted as "_eep.bin".
    const std::string deep = found[0] + "/Sub2/Deep3/_eep.bin";
    ASSERT_EQ(all.count(deep), 1u);
    EXPECT_TRUE(ReadAll(all.at(deep).entry) == FixtureData("fat16", "Dir1/Sub2/Deep3/deep.bin"));
    EXPECT_EQ(d->GetEntry(0)->GetChild(true, 0), d->GetEntry(1));
}

TEST(FatLostFound, NothingLostLeavesNoLostItemsFolder)
{
    for (const auto& [name, code] : {std::pair<const char*, uint8_t>{"fat12", FsCode::Fat12}, {"fat32", FsCode::Fat32}}) {
        MountedFat mounted(Fixture(std::string(name) + ".img"), code);
        CKDriveFAT* d = mounted.Drive();
        EXPECT_EQ(d->Scan(2), 0);
        const std::map<std::string, sListed> all = Tree(d, true);
        EXPECT_EQ(all.count("! Lost & Found !"), 0u) << name;
        EXPECT_EQ(all.count("deleted file.bin"), 1u) << name;
        EXPECT_EQ(all.count("Dir1/Sub2/Deep3/deep.bin"), 1u) << name;
    }
}

} // namespace
