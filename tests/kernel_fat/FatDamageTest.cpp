// Damaged volumes and interrupted writes: folders that point back at an
// ancestor, folder chains that loop or run through the whole volume, a
// folder sector that cannot be read, live files whose chain breaks, a boot
// sector held in memory while the FAT is written, a flush that fails when
// write mode ends, and a saved state reloaded after the disk changed.
#include "FatTestSupport.h"

#include "kernel/volumes/CKFile.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/CKHandleFAT.h"
#include "tests/support/FakeEvents.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <gtest/gtest.h>

namespace {

using namespace fattest;

void Patch(const std::string& image, uint64_t offset, const void* bytes, size_t n)
{
    FILE* f = std::fopen(kvtest::NativePath(image).c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(offset), SEEK_SET);
    std::fwrite(bytes, 1, n, f);
    std::fclose(f);
}

// Byte offset of the short slot of an entry (its first slot is the entry's
// id; long-name slots come before the short one).
uint64_t ShortSlotOffset(CKEntry* e)
{
    const uint64_t id = e->GetId();
    const uint32_t longSlots = e->GetName().IsEqual(e->GetShortName().c_str()) ? 0 : 1;
    return (id / 16) * 512 + (id % 16 + longSlots) * 32;
}

// The FAT16 image's FAT entries are 2 bytes from sector 1 (one reserved).
void SetFat16(const std::string& image, uint32_t cluster, uint16_t value, const sFatGeometry& g)
{
    uint8_t v[2];
    le::Store16(v, value);
    for (uint32_t copy = 0; copy < g.fatCount; ++copy)
        Patch(image, (g.reservedSectors + copy * g.sectorsPerFat) * 512ull + cluster * 2ull, v, 2);
}

TEST(FatDamage, FolderPointingAtItsAncestorDoesNotLoop)
{
    const std::string image = ScratchCopy("fat16.img");
    uint64_t sub2Slot = 0;
    uint32_t dir1 = 0;
    {
        MountedFat m(image, FsCode::Fat16);
        const std::map<std::string, sListed> tree = Tree(m.Drive(), false);
        dir1 = static_cast<uint32_t>(tree.at("Dir1").entry->startLocation);
        sub2Slot = ShortSlotOffset(tree.at("Dir1/Sub2").entry);
    }
    // Dir1\Sub2 now names Dir1's own cluster.
    uint8_t cluster[2];
    le::Store16(cluster, static_cast<uint16_t>(dir1));
    Patch(image, sub2Slot + 26, cluster, 2);
    MountedFat m(image, FsCode::Fat16);
    CKEntry* root = m.Drive()->GetEntry(0);
    const uint32_t items = root->GetTotalItemCount();
    EXPECT_GT(items, 70u);
    EXPECT_LT(items, 200u);
    const std::map<std::string, sListed> tree = Tree(m.Drive(), false);
    ASSERT_EQ(tree.count("Dir1/Sub2"), 1u);
    EXPECT_TRUE(tree.at("Dir1/Sub2").entry->RepeatsAncestor());
    EXPECT_EQ(tree.at("Dir1/Sub2").entry->GetChildCount(true, true) + tree.at("Dir1/Sub2").entry->GetChildCount(false, true),
              0u);
}

TEST(FatDamage, LoopingFolderChainListsEachEntryOnce)
{
    const std::string image = ScratchCopy("fat16.img");
    std::vector<uint32_t> chain;
    sFatGeometry g;
    {
        MountedFat m(image, FsCode::Fat16);
        g = m.Drive()->Geometry();
        CKFatTable& t = m.Drive()->Table();
        for (uint32_t c = static_cast<uint32_t>(Tree(m.Drive(), false).at("Many").entry->startLocation);
             c >= 2 && c <= g.lastCluster; c = t.Get(c))
            chain.push_back(c);
    }
    ASSERT_GE(chain.size(), 2u);
    // The folder's last cluster links back to its first.
    SetFat16(image, chain.back(), static_cast<uint16_t>(chain.front()), g);
    MountedFat m(image, FsCode::Fat16);
    const std::map<std::string, sListed> tree = Tree(m.Drive(), false);
    size_t many = 0;
    for (const auto& [path, l] : tree)
        many += path.rfind("Many/", 0) == 0;
    EXPECT_EQ(many, 60u);
}

// A folder whose chain runs through every free cluster of a 160 MiB volume
// and back to its start: the folder is read up to its bound only (64 MiB),
// lists nothing but what its first cluster holds, and ends.
TEST(FatDamage, FolderChainThroughTheWholeVolumeIsBounded)
{
    const std::string image = BlankImage("wholechain.img", 160ull * 2048);
    ASSERT_EQ(kvtest::RunTool("mkfs.fat -F 32 -s 1 " + Quote(image) + " >/dev/null"), 0);
    ASSERT_EQ(kvtest::RunTool("MTOOLS_SKIP_CHECK=1 mmd -i " + Quote(image) + " ::D"), 0);
    sFatGeometry g;
    uint32_t first = 0;
    {
        MountedFat m(image, FsCode::Fat32);
        g = m.Drive()->Geometry();
        CKEntry* dir = m.Drive()->GetEntry(0)->FindChild(CKString(u"D"), false);
        ASSERT_NE(dir, nullptr);
        first = static_cast<uint32_t>(dir->startLocation);
    }
    std::string fat(g.sectorsPerFat * 512ull, '\0');
    {
        std::ifstream in(kvtest::NativePath(image), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(g.reservedSectors * 512ull));
        ASSERT_TRUE(in.read(&fat[0], static_cast<std::streamsize>(fat.size())));
    }
    uint32_t at = first;
    uint64_t linked = 1;
    for (uint32_t c = 2; c <= g.lastCluster; ++c) {
        if (c == first || (le::Load32(fat.data() + c * 4ull) & 0x0FFFFFFF) != 0)
            continue;
        le::Store32(&fat[at * 4ull], c);
        at = c;
        ++linked;
    }
    le::Store32(&fat[at * 4ull], first);
    ASSERT_GT(linked * 512, 64ull << 20) << "the chain is no longer than the bound";
    for (uint32_t copy = 0; copy < g.fatCount; ++copy)
        Patch(image, (g.reservedSectors + copy * g.sectorsPerFat) * 512ull, fat.data(), fat.size());

    MountedFat m(image, FsCode::Fat32);
    CKEntry* dir = m.Drive()->GetEntry(0)->FindChild(CKString(u"D"), false);
    ASSERT_NE(dir, nullptr);
    std::unique_ptr<CKHandle> handle(dir->OpenHandle(0));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->GetLength(), 64ull << 20);
    EXPECT_EQ(dir->GetChildCount(true, true) + dir->GetChildCount(false, true), 0u);
}

TEST(FatDamage, UnreadableFolderSectorEndsTheListingThere)
{
    const std::string image = ScratchCopy("fat16.img");
    MountedFat m(image, FsCode::Fat16);
    CKEntry* many = m.Drive()->GetEntry(0)->FindChild(CKString(u"Many"), false);
    ASSERT_NE(many, nullptr);
    // The ninth sector of the folder (its third cluster) cannot be read:
    // the 31 entries whose slots lie in the eight sectors before it are
    // listed (". and ..", then four slots each).
    std::unique_ptr<CKHandle> handle(many->OpenHandle(0));
    uint64_t bad = 0, runLeft = 0;
    ASSERT_TRUE(static_cast<CKHandleFAT*>(handle.get())->Stream().Locate(8, bad, runLeft));
    ASSERT_TRUE(DeviceMap::AddLines("bad disk0 " + std::to_string(bad) + " 23\n")) << DeviceMap::LastError();
    EXPECT_EQ(many->GetChildCount(false, true), 31u);
    const std::map<std::string, sListed> tree = Tree(m.Drive(), false);
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(tree.count("Many/file number 0" + std::to_string(i) + " with a long name.txt"), 1u) << i;
}

TEST(FatDamage, BrokenLiveChainIsNeitherGuessedNorExtended)
{
    const std::string image = ScratchCopy("fat16.img");
    sFatGeometry g;
    uint32_t first = 0;
    {
        MountedFat m(image, FsCode::Fat16);
        g = m.Drive()->Geometry();
        first = static_cast<uint32_t>(Tree(m.Drive(), false).at("Dir1/big.bin").entry->startLocation);
    }
    // big.bin's chain ends after its first cluster: the entry claims free.
    SetFat16(image, first, 0, g);
    MountedFat m(image, FsCode::Fat16);
    CKDriveFAT* d = m.Drive();
    CKEntry* big = Tree(d, false).at("Dir1/big.bin").entry;
    EXPECT_NE(big->GetState() & CKDriveFAT::kStateMismatch, 0);
    uint16_t error = 0;
    const std::string data = ReadAll(big, &error);
    EXPECT_EQ(error, 23);
    EXPECT_EQ(data.substr(4096), std::string(data.size() - 4096, '\0')) << "nothing read from free clusters";


    // A table that calls a live file's cluster free would hand it out to
    // the next file: nothing is written to such a volume.
    const uint64_t freeBefore = d->GetFreeSpace();
    const std::string before = Bytes(image);
    d->BeginWrite();
    KDriveFileHandle h = nullptr;
    EXPECT_EQ(d->OpenFile(CKString(u"X:\\Dir1\\big.bin"), h), kDiskCorrupt);
    EXPECT_EQ(d->CreateFile(CKString(u"X:\\Dir1\\new.bin"), 5000, 0x20, When(), When(), When()), kDiskCorrupt);
    d->EndWrite();
    EXPECT_EQ(d->GetFreeSpace(), freeBefore);
    EXPECT_TRUE(Bytes(image) == before);
}

TEST(FatDamage, BootSectorInMemoryStaysInMemory)
{
    const std::string image = ScratchCopy("fat32.img");
    const std::string before = Bytes(image).substr(0, 512);
    {
        MountedFat m(image, FsCode::Fat32);
        CKDriveFAT* d = m.Drive();
        uint8_t sector[512];
        ASSERT_EQ(d->ReadBootSector(true, sector), 0);
        std::memcpy(sector + 71, "IN MEMORY  ", 11);
        ASSERT_EQ(d->WriteBootSector(true, sector, false), 0);
        d->BeginWrite();
        ASSERT_EQ(d->CreateFile(CKString(u"X:\\new file.txt"), 5000, 0x20, When(), When(), When()), 0);
        d->EndWrite();
        uint8_t seen[512];
        ASSERT_EQ(d->ReadBootSector(true, seen), 0);
        EXPECT_EQ(std::memcmp(seen + 71, "IN MEMORY  ", 11), 0);
    }
    EXPECT_TRUE(Bytes(image).substr(0, 512) == before);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << out;
}

TEST(FatDamage, FailedFlushAtEndOfWriteModeIsKeptAndRetried)
{
    const std::string image = ScratchCopy("fat16.img");
    MountedFat m(image, FsCode::Fat16);
    CKDriveFAT* d = m.Drive();
    const sFatGeometry g = d->Geometry();
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    const uint32_t cluster = d->FindFreeCluster(1);
    auto onDisk = [&](uint32_t copy) {
        return le::Load16(Bytes(image).data() + (g.reservedSectors + copy * g.sectorsPerFat) * 512ull + cluster * 2);
    };
    d->BeginWrite();
    ASSERT_TRUE(d->SetFatEntry(cluster, CKFatTable::kEndOfChain));
    const uint64_t fatSector = g.reservedSectors + cluster * 2 / 512;
    ASSERT_TRUE(DeviceMap::AddLines("bad disk0 " + std::to_string(fatSector) + " 31\n")) << DeviceMap::LastError();
    d->EndWrite();
    EXPECT_EQ(events.Count("Message"), 1u);
    EXPECT_TRUE(d->Table().IsDirty()) << "the change stays cached";
    EXPECT_EQ(d->GetFatEntry(cluster), CKFatTable::kEndOfChain);
    // The sector can be written again.
    Platform().Reset();
    ASSERT_TRUE(DeviceMap::LoadText("disk 0 " + image + "\n", kvtest::NativePathU16(Fixture("")).c_str()));
    d->BeginWrite();
    d->EndWrite();
    EXPECT_FALSE(d->Table().IsDirty());
    EXPECT_EQ(onDisk(0), 0xFFFF);
    EXPECT_EQ(onDisk(1), 0xFFFF);
    // Given back, the volume is whole again.
    d->BeginWrite();
    ASSERT_TRUE(d->SetFatEntry(cluster, 0));
    d->EndWrite();
    EXPECT_EQ(onDisk(0), 0);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << out;
}

TEST(FatDamage, ReloadedStateDoesNotWriteAStaleFat)
{
    // The free count kept in the state is stale too: FAT32 writes it into
    // its information sector.
    for (const auto& [name, code] : {std::pair<const char*, uint8_t>{"fat16", FsCode::Fat16}, {"fat32", FsCode::Fat32}}) {
        const std::string image = ScratchCopy(std::string(name) + ".img");
        const std::string state = kvtest::ScratchDir("state") + "/drive.state";
        {
            MountedFat m(image, code);
            CKDriveFAT* d = m.Drive();
            Tree(d, false); // entries and a FAT sector in the cache
            d->GetFatEntry(3);
            CKFile file;
            ASSERT_EQ(file.Create(KernelFilePath(state)), 0);
            ASSERT_TRUE(d->SaveState(file));
            file.Close();
        }
        // Meanwhile the disk changes.
        std::string out;
        ASSERT_EQ(kvtest::RunTool("export MTOOLS_SKIP_CHECK=1; seq 1 20000 > " + Quote(state + ".txt") +
                                      " && mcopy -i " + Quote(image) + " " + Quote(state + ".txt") + " ::LATER.TXT",
                                  &out),
                  0)
            << out;
        {
            MountedFat m(image, code);
            CKDriveFAT* d = m.Drive();
            CKFile file;
            ASSERT_EQ(file.Open(KernelFilePath(state), true), 0);
            ASSERT_TRUE(d->LoadState(file));
            EXPECT_EQ(Tree(d, false).count("Dir1/big.bin"), 1u);
            d->BeginWrite();
            ASSERT_EQ(d->CreateFile(CKString(u"X:\\after load.bin"), 30000, 0x20, When(), When(), When()), 0);
            d->EndWrite();
        }
        EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << name << out;
        EXPECT_EQ(kvtest::RunTool("MTOOLS_SKIP_CHECK=1 mtype -i " + Quote(image) + " ::LATER.TXT | cmp - " +
                                      Quote(state + ".txt"),
                                  &out),
                  0)
            << name << out;
    }
}

} // namespace

namespace {

TEST(FatDamage, ClustersBeyondThePartitionAreNoneOfTheVolume)
{
    // A disk cut to half of what its boot sector promises: the clusters
    // that remain are listed and read, the rest are out of range.
    {
        const std::string image = ScratchCopy("fat16.img");
        ASSERT_EQ(kvtest::RunTool("truncate -s 8M " + Quote(image)), 0);
        MountedFat m(image, FsCode::Fat16);
        CKDriveFAT* d = m.Drive();
        ASSERT_NE(d, nullptr);
        const sFatGeometry& g = d->Geometry();
        EXPECT_EQ(g.lastCluster, (16384 - g.dataStart) / 4 + 1);
        EXPECT_EQ(d->Scan(2), 0);
        const std::map<std::string, sListed> tree = Tree(d, true);
        ASSERT_EQ(tree.count("readme.txt"), 1u);
        EXPECT_EQ(ReadAll(tree.at("readme.txt").entry), "a lower-case name\r\n");
    }
    // The boot sector promises 2^32 sectors with a FAT to match, on a disk
    // of 40 MiB: there is nothing to search, and the scan says so at once
    // (it used to try each of 2^28 clusters).
    const std::string image = ScratchCopy("fat32.img");
    uint8_t v[4];
    for (uint64_t boot : {0ull, 6ull * 512}) {
        le::Store32(v, 0xFFFFFFF0u);
        Patch(image, boot + 32, v, 4);
        le::Store32(v, 0x00800000u);
        Patch(image, boot + 36, v, 4);
    }
    MountedFat m(image, FsCode::Fat32);
    CKDriveFAT* d = m.Drive();
    ASSERT_NE(d, nullptr);
    EXPECT_LE(d->Geometry().lastCluster, 1u);
    const auto t0 = std::chrono::steady_clock::now();
    d->Scan(2);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(d->GetFreeSpace(), 0u);
}

} // namespace
