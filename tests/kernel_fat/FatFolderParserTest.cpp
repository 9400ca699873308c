// Folder slots into listed entries: long names and their checksum, deleted
// names, the label pass, the "." offset and the end of a folder.
#include "kernel/fs/fat/FatFolderParser.h"
#include "kernel/fs/fat/FatNames.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Plays hand-built 32-byte folder slots through CKFatFolderParser and checks what it lists.
// Folder::Add appends slots in the order they have on disk, and Folder::List feeds them one by one
// to a fresh parser, taking a copy of Listed() each time Feed reports an entry. The parser carries
// long-name pieces from one call to the next, so the slots must arrive in order. The label pass is
// another mode of the same parser, and its test calls Feed directly.
std::u16string Text(const CKString& s) { return std::u16string(s.c_str(), s.GetLength()); }

// The byte count must stay a multiple of 32: List steps by whole slots and hands Feed a bare
// pointer.
struct Folder {
    std::vector<uint8_t> slots;

    // A short entry, preceded by long-name slots when longName is given.
    void Add(const char* name11, uint8_t attributes, uint32_t cluster, uint32_t size, const char16_t* longName = nullptr,
             bool deleted = false, uint8_t caseFlags = 0)
    {
        uint8_t e[32] = {};
        // Copies exactly 11 bytes, so name11 must be padded with blanks to 8 + 3 characters and
        // has no dot.
        std::memcpy(e, name11, 11);
        e[11] = attributes;
        e[12] = caseFlags;
        fat::sFatDirEntry d;
        std::memcpy(&d, e, 32);
        fat::SetStartCluster(d, cluster);
        le::Store32(d.size, size);
        le::Store16(d.modifiedDate, 0x5263);
        std::memcpy(e, &d, 32);
        if (longName != nullptr) {
            const CKString n(longName);
            std::vector<uint8_t> lfn(fat::LongNameSlotCount(n.GetLength()) * 32);
            // The checksum is taken from the intact short name, so this must come before its first
            // byte becomes 0xE5.
            fat::BuildLongNameSlots(n, fat::ShortNameChecksum(e), lfn.data());
            // The mark overwrites the sequence number at the start of each slot, as deleting a
            // file on FAT does.
            if (deleted)
                for (size_t k = 0; k < lfn.size(); k += 32)
                    lfn[k] = 0xE5;
            slots.insert(slots.end(), lfn.begin(), lfn.end());
        }
        if (deleted)
            e[0] = 0xE5;
        slots.insert(slots.end(), e, e + 32);
    }

    std::vector<sFatListedSlot> List(bool withDeleted, uint32_t ownStart = 5)
    {
        CKFatFolderParser parser(false, withDeleted, ownStart, 1000);
        std::vector<sFatListedSlot> out;
        for (size_t k = 0; k < slots.size(); k += 32) {
            // Slot k / 32 gets position 16000 + k / 32, which the tests compare with the listed
            // position.
            const CKFatFolderParser::Result r = parser.Feed(slots.data() + k, 1000 * 16 + k / 32);
            if (r == CKFatFolderParser::kEnd)
                break;
            if (r == CKFatFolderParser::kEntry)
                out.push_back(parser.Listed());
        }
        return out;
    }
};

TEST(FatFolderParser, LongAndShortNames)
{
    Folder f;
    f.Add("README  TXT", 0x20, 7, 100, nullptr, false, 0x18);
    // The name has 33 characters. At 13 per slot it takes three slots, so this entry fills slots 1
    // to 4 and is listed at 16001.
    f.Add("ALONGF~1TEX", 0x20, 8, 200, u"A long file name with spaces.text");
    f.Add("SUB        ", 0x10, 9, 0, u"Sub");
    f.slots.insert(f.slots.end(), 32, 0); // end of folder
    // Must not show up, although it is a valid entry: List stops at the zeroed slot before it.
    f.Add("AFTER   END", 0x20, 10, 1);
    const std::vector<sFatListedSlot> l = f.List(true);
    ASSERT_EQ(l.size(), 3u);
    // Case flags 0x18 turn both name and extension to lower case here, while shortName keeps the
    // stored capitals.
    EXPECT_EQ(Text(l[0].longName), u"readme.txt");
    EXPECT_EQ(Text(l[0].shortName), u"README.TXT");
    EXPECT_EQ(l[0].position, 16000u);
    EXPECT_EQ(Text(l[1].longName), u"A long file name with spaces.text");
    EXPECT_EQ(Text(l[1].shortName), u"ALONGF~1.TEX");
    EXPECT_EQ(l[1].position, 16001u); // its first long-name slot
    EXPECT_EQ(l[1].startCluster, 8u);
    EXPECT_EQ(le::Load32(l[1].entry.size), 200u);
    EXPECT_EQ(Text(l[2].longName), u"Sub");
    EXPECT_EQ(l[2].entry.attributes, 0x10);
}

TEST(FatFolderParser, DeletedNamesAndLeftoverPieces)
{
    Folder f;
    // A deleted name in front of a live entry that took the slot after it.
    f.Add("OLD     TXT", 0x20, 20, 5, u"old deleted name.txt", true);
    f.Add("LIVE    TXT", 0x20, 21, 5);
    // Pieces of a name whose checksum belongs to another entry.
    std::vector<uint8_t> orphan(32);
    // Six characters fit one slot, so the 32-byte buffer is enough.
    fat::BuildLongNameSlots(CKString(u"orphan"), 0x12, orphan.data());
    f.slots.insert(f.slots.end(), orphan.begin(), orphan.end());
    f.Add("PLAIN   BIN", 0x20, 22, 5);
    // A deleted entry with its deleted long name.
    f.Add("GONE    BIN", 0x20, 23, 7000, u"deleted file.bin", true);

    const std::vector<sFatListedSlot> live = f.List(false);
    // The deleted long name must not stick to LIVE.TXT, nor the orphan piece to PLAIN.BIN; both
    // fall back to their short names.
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(Text(live[0].longName), u"LIVE.TXT");
    EXPECT_EQ(Text(live[1].longName), u"PLAIN.BIN");

    const std::vector<sFatListedSlot> all = f.List(true);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all[0].deleted);
    EXPECT_EQ(Text(all[0].longName), u"old deleted name.txt");
    // The first letter was lost to the 0xE5 mark and shows as an underscore; the long name still
    // has it.
    EXPECT_EQ(Text(all[0].shortName), u"_LD.TXT");
    EXPECT_FALSE(all[1].deleted);
    EXPECT_EQ(Text(all[1].longName), u"LIVE.TXT");
    EXPECT_EQ(Text(all[3].longName), u"deleted file.bin");
    EXPECT_EQ(Text(all[3].shortName), u"_ONE.BIN");
}

TEST(FatFolderParser, DotShiftsChildrenAndLabelPassFindsTheLabel)
{
    Folder f;
    f.Add(".          ", 0x10, 10, 0);
    f.Add("..         ", 0x10, 0, 0);
    f.Add("A       TXT", 0x20, 30, 1);
    f.Add("EMPTY   TXT", 0x20, 0, 0);
    // The "." entry says 10 but the folder is read from cluster 15, so its children's start
    // clusters move by 5: 30 becomes 35.
    const std::vector<sFatListedSlot> l = f.List(false, 15);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].startCluster, 35u);
    // Start cluster 0 means the file has no data, so it is not shifted.
    EXPECT_EQ(l[1].startCluster, 0u);

    Folder root;
    root.Add("FILE    TXT", 0x20, 3, 1);
    root.Add("MY LABEL   ", 0x08, 0, 0, nullptr, true);
    root.Add("MY LABEL   ", 0x08, 0, 0);
    CKFatFolderParser label(true, false, 0, 1000);
    CKFatFolderParser::Result r = CKFatFolderParser::kContinue;
    // Stops at the first result other than kContinue. The file and the deleted label must both
    // give kContinue for the live label to be reached.
    for (size_t k = 0; k < root.slots.size() && r == CKFatFolderParser::kContinue; k += 32)
        r = label.Feed(root.slots.data() + k, k / 32);
    EXPECT_EQ(r, CKFatFolderParser::kLabel);
    EXPECT_EQ(Text(label.Label()), u"MY LABEL");
}

} // namespace
