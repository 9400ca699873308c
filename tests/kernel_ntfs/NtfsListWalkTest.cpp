// The one bounds rule for $ATTRIBUTE_LIST entries, which the record
// loader, the attribute opener and the writers share: a table of list
// values, sound and hostile, with the entries the walk gives and where it
// stops. Nothing is read outside the value (the host build checks with
// AddressSanitizer: each value lives in a buffer of exactly its size).
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsAttributeListWalk.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace ntfs;

namespace {

// Builds one list entry, sound by default. A length of 0 asks for the real one, rounded up to a
// multiple of 8: "s1" needs 26 + 4 = 30 bytes and gets 32. Any other length is stored as given, so
// a case can make it wrong.
std::vector<uint8_t> Entry(uint32_t type, const std::u16string& name, uint32_t length = 0, uint8_t nameOffset = 26,
                           int64_t record = 30)
{
    if (length == 0)
        length = (26 + 2 * static_cast<uint32_t>(name.size()) + 7) & ~7u;
    // Large enough for the name even when the stated length is not: "abcd" with length 32 still
    // gets 34 bytes.
    std::vector<uint8_t> e(std::max<uint32_t>(length, 26 + 2 * static_cast<uint32_t>(name.size())));
    le::Store32(e.data() + kListType, type);
    le::Store16(e.data() + kListLength, static_cast<uint16_t>(length));
    e[kListNameLength] = static_cast<uint8_t>(name.size());
    e[kListNameOffset] = nameOffset;
    // Puts sequence number 3 above the 48-bit record number, so a reader that fails to mask it off
    // does not get 30.
    le::Store64(e.data() + kListReference, static_cast<uint64_t>(record) | (static_cast<uint64_t>(3) << 48));
    // Units that would fall outside the buffer are left out; with a name offset of 250 in a
    // 32-byte entry nothing is written.
    for (size_t i = 0; i < name.size() && nameOffset + 2 * i + 1 < e.size(); ++i)
        le::Store16(e.data() + nameOffset + 2 * i, name[i]);
    e.resize(length < e.size() ? e.size() : length);
    return e;
}

// Adds no padding, so the next entry begins where the previous buffer ends, which need not be
// where its length field says.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(NtfsListWalk, OneBoundsRule)
{
    const std::vector<uint8_t> si = Entry(0x10, u""), fn = Entry(0x30, u""), data = Entry(0x80, u"s1");
    std::vector<uint8_t> longName = Entry(0x80, std::u16string(255, u'x'));
    struct sCase {
        const char* what;
        std::vector<uint8_t> list;
        size_t entries; // taken before the walk stops
        bool broken;
    };
    std::vector<uint8_t> shortTail = Join({si, fn});
    // 25 zero bytes are one short of the 26 that an entry's fixed part takes.
    shortTail.resize(shortTail.size() + 25);
    std::vector<uint8_t> past = Join({si, Entry(0x30, u"", 48)});
    // The second entry still claims 48 bytes, but only 40 are left in the value.
    past.resize(past.size() - 8);
    // Unsound bytes must end in broken, while running out exactly, a type of 4096 or an end marker
    // is a regular end. Most bad entries break a single rule: 552 is a multiple of 8 and fully
    // present, so only the upper limit can refuse it.
    const std::vector<sCase> cases = {
        {"empty", {}, 0, false},
        {"three sound entries", Join({si, fn, data}), 3, false},
        {"a 255-character name", Join({si, longName}), 2, false},
        {"bytes too few for an entry at the end", shortTail, 2, true},
        {"length below 26", Join({si, Entry(0x30, u"", 24), data}), 1, true},
        {"length not a multiple of 8", Join({si, Entry(0x30, u"", 36), data}), 1, true},
        {"length above 546", Join({si, Entry(0x80, u"", 552)}), 1, true},
        {"length past the value", past, 1, true},
        {"name past the entry", Join({si, Entry(0x80, u"abcd", 32)}), 1, true},
        {"name offset past the entry", Join({si, Entry(0x80, u"a", 32, 250)}), 1, true},
        {"a type of 4096 ends the list", Join({si, Entry(0x1000, u""), fn}), 1, false},
        {"an end marker ends it, its length unread", Join({si, Entry(0xFFFFFFFF, u"", 3)}), 1, false},
    };
    for (const sCase& k : cases) {
        // A buffer of exactly the value's size: one byte past it is caught.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[k.list.size() + (k.list.empty() ? 1 : 0)]);
        std::copy(k.list.begin(), k.list.end(), bytes.get());
        // The empty list is passed as a null pointer with size 0, so the walk must not touch the
        // pointer then.
        AttributeListWalk walk(k.list.empty() ? nullptr : bytes.get(), k.list.size());
        size_t n = 0;
        while (walk.Next()) {
            ++n;
            EXPECT_LE(walk.Offset() + walk.Length(), k.list.size()) << k.what;
            // Every entry in the table is built with the default record number.
            EXPECT_EQ(walk.Record(), 30) << k.what;
        }
        EXPECT_EQ(n, k.entries) << k.what;
        EXPECT_EQ(walk.Broken(), k.broken) << k.what;
        // A finished walk is in exactly one of the two states.
        EXPECT_EQ(walk.Ended(), !k.broken) << k.what;
        EXPECT_FALSE(walk.Next()) << k.what << ": a stopped walk stays stopped";
    }
}

TEST(NtfsListWalk, NamesCompareWithoutAsciiCase)
{
    // A named and an unnamed entry of the same type, so that each kind of query meets both a match
    // and a mismatch.
    const std::vector<uint8_t> list = Join({Entry(0x80, u"Zone.Identifier"), Entry(0x80, u"")});
    AttributeListWalk walk(list.data(), list.size());
    ASSERT_TRUE(walk.Next());
    EXPECT_EQ(walk.Name(), u"Zone.Identifier");
    EXPECT_TRUE(walk.NameIs(u"zone.identifier", 15));
    // A name that is only a prefix, one character short, must not match.
    EXPECT_FALSE(walk.NameIs(u"zone.identifie", 14));
    // A null name of length 0 asks for the unnamed attribute, not for any name.
    EXPECT_FALSE(walk.NameIs(nullptr, 0));
    ASSERT_TRUE(walk.Next());
    EXPECT_TRUE(walk.NameIs(nullptr, 0));
    EXPECT_FALSE(walk.Next());
    EXPECT_TRUE(walk.Ended());
}
