// Crafted NTFS folders: index subnodes shared by several entries, folders
// that name each other as parent. Listing, scan, paths and saved state end,
// bounded, and list nothing twice.
#include "NtfsTestSupport.h"

#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/CKEntryNTFS.h"
#include "kernel/fs/ntfs/cfcb.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/Utf8Text.h"

#include <fstream>
#include <set>

using namespace ntfstest;

namespace {

// Writes the low bytes of value in little-endian order, lowest first. Opening for both in and out
// keeps the rest of the image, where out alone would truncate it.
void Patch(const std::string& path, uint64_t offset, uint64_t value, int bytes)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    for (int i = 0; i < bytes; ++i)
        f.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Expands the folder before looking the name up among its children; callers check the result for
// null.
CKEntry* Child(CKEntry* folder, const char16_t* name)
{
    bool stop = false;
    folder->ExpandChildren(&stop, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return folder->FindChild(CKString(name), false);
}

// Walks the attribute headers of an MFT record from the offset stored at byte 20, and returns
// where the first one of that type starts. 0 means not found, which no attribute can have as its
// offset since the record header lies there.
uint32_t AttributeIn(const std::string& rec, uint32_t type)
{
    uint32_t off = le::Load16(rec.data() + 20);
    // The bound keeps both loads, type and length, inside the record; 0xFFFFFFFF is the end
    // marker.
    while (off + 8 < rec.size() && le::Load32(rec.data() + off) != 0xFFFFFFFF) {
        if (le::Load32(rec.data() + off) == type)
            return off;
        const uint32_t len = le::Load32(rec.data() + off + 4);
        // A length of zero would keep the walk on the same attribute for ever.
        if (len < 24)
            return 0;
        off += len;
    }
    return 0;
}

// On disk the last two bytes of each 512-byte unit hold the update sequence number, not data, so a
// value reaching them can't be patched in place. Eight bytes at 502 end at 509 and are fine; at
// 504 they cover 510 and 511.
bool AtUnitEnd(uint64_t inRecord, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        if ((inRecord + i) % 512 >= 510)
            return true;
    return false;
}

} // namespace

TEST(NtfsCrafted, SharedAndSelfNamingSubnodesListOnce)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Image(4096));
    // Collected while mounted, applied once that mount is gone, so that the next mount reads the
    // changed index from the start.
    std::vector<std::pair<uint64_t, uint64_t>> patches; // image offset, VCN
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        CKEntry* folder = Child(d->GetEntry(0), u"many");
        ASSERT_NE(folder, nullptr);
        cfcb many(d);
        ASSERT_EQ(many.Load(static_cast<int64_t>(folder->GetId()), true), 0);
        ASSERT_NE(many.IndexAllocation(), nullptr);
        const CKHandleNTFS& h = *many.IndexAllocation()->handle;
        const uint32_t size = d->GetIndexBlockSize();
        const std::string image = Bytes(copy);
        int64_t shared = -1;
        bool selfNamed = false;
        // The counter is both block number and VCN, which holds only while an index block is one
        // cluster long.
        for (int64_t vcn = 0; vcn * size < h.GetDataSize(); ++vcn) {
            const int64_t sector = h.StreamToVolumeSector(vcn * size / 512);
            ASSERT_GE(sector, 0);
            const uint64_t at = static_cast<uint64_t>(sector) * 512;
            std::string block = image.substr(at, size);
            // Undoes the fixups in the copy in memory: the bytes at 510, 1022 and so on come back
            // from the array whose offset is at byte 4, past its first entry, the sequence number
            // itself.
            for (uint32_t u = 1; u <= size / 512; ++u)
                block.replace(u * 512 - 2, 2, block.substr(le::Load16(block.data() + 4) + 2 * u, 2));
            // Both offsets in the node header count from the header, at byte 24 of the block.
            uint32_t e = 24 + le::Load32(block.data() + 24);
            const uint32_t end = 24 + le::Load32(block.data() + 28);
            while (e + 16 <= end) {
                const uint32_t len = le::Load16(block.data() + e + 8);
                const uint16_t flags = le::Load16(block.data() + e + 12);
                if (len < 16)
                    break;
                // Flag 1 marks an entry with a subnode, whose VCN fills the entry's last eight
                // bytes.
                if ((flags & 1) != 0 && !AtUnitEnd(e + len - 8, 8)) {
                    const int64_t sub = static_cast<int64_t>(le::Load64(block.data() + e + len - 8));
                    // The first such entry gets its own block's VCN, a loop. The next keeps its
                    // subnode and all later ones are pointed at it: subnodes 3, 5, 7, 9 found in
                    // block 0 become 0, 5, 5, 5.
                    if (!selfNamed) {
                        patches.push_back({at + e + len - 8, static_cast<uint64_t>(vcn)});
                        selfNamed = true;
                    } else {
                        if (shared < 0)
                            shared = sub;
                        patches.push_back({at + e + len - 8, static_cast<uint64_t>(shared)});
                    }
                }
                // Tested after the subnode, because the last entry of a node has no name but can
                // still have one.
                if (flags & 2)
                    break;
                e += len;
            }
        }
    }
    ASSERT_GE(patches.size(), 2u);
    for (const auto& p : patches)
        Patch(copy, p.first, p.second, 8);
    MountedNtfs m(copy);
    ASSERT_NE(m.Drive(), nullptr);
    CKEntry* folder = Child(m.Drive()->GetEntry(0), u"many");
    ASSERT_NE(folder, nullptr);
    bool stop = false;
    folder->ExpandChildren(&stop, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::set<std::string> names;
    uint32_t count = 0;
    for (uint32_t i = 0;; ++i) {
        CKEntry* f = folder->GetChild(false, i);
        if (f == nullptr)
            break;
        ++count;
        names.insert(kvtest::Utf8(f->GetName()));
    }
    // A name listed twice raises count but not the set's size.
    EXPECT_EQ(names.size(), count);
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 300u);
}

TEST(NtfsCrafted, MutualParentsGoToLostAndFound)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Image(4096));
    int64_t a = -1, b = -1;
    uint64_t atA = 0;
    uint16_t seqB = 0;
    {
        MountedNtfs m(copy);
        ASSERT_NE(m.Drive(), nullptr);
        CKEntry* tree = Child(m.Drive()->GetEntry(0), u"tree");
        ASSERT_NE(tree, nullptr);
        CKEntry* ea = Child(tree, u"a");
        ASSERT_NE(ea, nullptr);
        CKEntry* eb = Child(ea, u"b");
        ASSERT_NE(eb, nullptr);
        a = static_cast<int64_t>(ea->GetId());
        b = static_cast<int64_t>(eb->GetId());
        atA = RecordAt(m.Drive(), a);
        seqB = le::Load16(Bytes(copy).substr(RecordAt(m.Drive(), b), 1024).data() + 16);
    }
    // a's name now points at b, whose name points at a.
    const std::string rec = Bytes(copy).substr(atA, 1024);
    const uint32_t fn = AttributeIn(rec, 0x30);
    ASSERT_NE(fn, 0u);
    const uint32_t value = fn + le::Load16(rec.data() + fn + 20);
    ASSERT_FALSE(AtUnitEnd(value, 8));
    // A file reference is the record number in the low 48 bits and the sequence number in the top
    // 16: record 70 with sequence 2 gives 0x0002000000000046. The sequence is b's own, so the
    // reference isn't stale.
    Patch(copy, atA + value, static_cast<uint64_t>(b) | (static_cast<uint64_t>(seqB) << 48), 8);
    MountedNtfs m(copy);
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Scan(2), 0);
    bool lost = false;
    for (uint32_t i = 0; i < d->GetEntryCount(); ++i) {
        // The path is asked of every entry, so a walk up the parents that never ended would hang
        // here.
        const std::string path = kvtest::Utf8(d->GetEntry(i)->GetPath());
        if (static_cast<int64_t>(d->GetEntry(i)->GetId()) == a || static_cast<int64_t>(d->GetEntry(i)->GetId()) == b)
            lost = lost || path.find("! Lost & Found !") != std::string::npos;
    }
    EXPECT_TRUE(lost);
    // The table saves and loads: its links are a tree.
    const std::string file = kvtest::ScratchDir("ntfs-crafted") + "/state.bin";
    {
        // Scoped so that the writing CKFile is gone before the state is opened again.
        CKFile f;
        ASSERT_EQ(f.Create(kvtest::ProgramPath(file)), 0);
        ASSERT_TRUE(d->SaveState(f));
    }
    CKFile f;
    ASSERT_EQ(f.Open(kvtest::ProgramPath(file), true), 0);
    EXPECT_TRUE(d->LoadState(f));
}
