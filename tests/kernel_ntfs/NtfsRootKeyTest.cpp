// Files whose key sits in their folder's $I30 root. ntfs-3g moved the root
// of a folder of 200 long names into an extension record, where it holds
// a key with a subnode: every name resized or written, more names added,
// every name deleted; a file under 200 such names (hard links) resized and
// written; and a root of our own in its base record whose key gives way
// to a longer one than the record has room for. Judged by ntfsls -l (the
// sizes the keys hold), ntfscat and ntfsfix.
#include "NtfsTestSupport.h"

#include "kernel/base/CKDateTime.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "tests/support/ImageFiles.h"

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace ntfstest;

namespace {

std::string Q(const std::string& s) { return kvtest::ShellQuote(s); }

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

const std::string kPad(60, 'x');

uint16_t Create(CKDriveNTFS* d, const std::u16string& path, uint64_t size, bool folder = false)
{
    CKDateTime t;
    t.FromFileTime(133000000000000000ull);
    return d->CreateFile(CKString((u"C:\\" + path).c_str()), size, folder ? 0x10 : 0x20, t, t, t);
}

std::string NameOf(int i) { return kPad + " number " + std::to_string(i) + ".txt"; }

// name -> size as ntfsls -l lists the folder's keys.
std::map<std::string, uint64_t> ListedSizes(const std::string& image, const std::string& folder)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfsls -l -p " + Q(folder) + " " + Q(image) + " 2>&1", &out), 0) << out;
    std::map<std::string, uint64_t> sizes;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // "    SIZE Mon DD HH:MM YYYY NAME"
        std::istringstream fields(line);
        uint64_t size = 0;
        std::string month, day, time, year;
        if (!(fields >> size >> month >> day >> time >> year))
            continue;
        std::string name;
        std::getline(fields, name);
        if (!name.empty() && name[0] == ' ')
            name.erase(0, 1);
        if (name != "." && name != "..")
            sizes[name] = size;
    }
    return sizes;
}

std::string Cat(const std::string& image, const std::string& path)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfscat " + Q(image) + " " + Q(path), &out), 0) << path;
    return out;
}


} // namespace

// Each of the 200 names resized (up, the value leaving the record, or
// down, staying resident) and then written behind its end, the names the
// root holds first, checked after each round; 150 names added; then every
// name deleted.
TEST(NtfsRootKey, EveryNameOfAFolderResizedWrittenAndDeleted)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Fixture("names.img"));
    std::map<std::string, uint64_t> expected = ListedSizes(copy, "/names");
    ASSERT_EQ(expected.size(), 200u);
    std::map<std::string, std::string> content;
    std::vector<std::string> order;
    for (int round = 0; round < 2; ++round) {
        {
            MountedNtfs m(copy);
            CKDriveNTFS* d = m.Drive();
            ASSERT_NE(d, nullptr);
            if (round == 0) {
                const sRootKeys root = RootKeys(d, u"names");
                ASSERT_FALSE(root.names.empty()) << "the fixture's root holds no key";
                ASSERT_TRUE(root.outside && root.large)
                    << "the fixture's root is not in an extension record with subnodes";
                order = root.names;
                for (int i = 1; i <= 200; ++i)
                    if (std::find(order.begin(), order.end(), NameOf(i)) == order.end())
                        order.push_back(NameOf(i));
            }
            d->BeginWrite();
            for (size_t k = 0; k < order.size(); ++k) {
                const std::string& n = order[k];
                ASSERT_EQ(expected.count(n), 1u) << n;
                std::string& c = content[n];
                if (round == 0) {
                    const uint64_t size = k % 2 == 0 ? 5000 : 3;
                    ASSERT_EQ(Resize(d, W("names\\" + n), size), 0) << n;
                    c = "entry " + n.substr(kPad.size() + 8, n.size() - kPad.size() - 12) + "\n";
                    c.resize(size, '\0');
                } else {
                    // A few bytes (a small file stays resident) or many.
                    const std::string more(k % 3 == 0 ? 20 : 6000, static_cast<char>('a' + k % 26));
                    ASSERT_EQ(WriteAt(d, W("names\\" + n), c.size() + 100, more), 0) << n;
                    c += std::string(100, '\0') + more;
                }
                expected[n] = c.size();
            }
            if (round == 1) {
                // New names split blocks up to the root in its extension record.
                const size_t rootKeys = RootKeys(d, u"names").names.size();
                for (int i = 201; i <= 350; ++i) {
                    ASSERT_EQ(Create(d, W("names\\" + NameOf(i)), static_cast<uint64_t>(i)), 0) << i;
                    order.push_back(NameOf(i));
                    content[NameOf(i)] = std::string(static_cast<size_t>(i), '\0');
                    expected[NameOf(i)] = static_cast<uint64_t>(i);
                }
                EXPECT_GT(RootKeys(d, u"names").names.size(), rootKeys) << "no split reached the root";
            }
            d->EndWrite();
        }
        ExpectConsistent(copy);
        EXPECT_EQ(ListedSizes(copy, "/names"), expected) << "round " << round;
    }
    for (size_t k = 0; k < order.size(); k += k < 6 ? 1 : 17)
        EXPECT_EQ(Cat(copy, "names/" + order[k]), content[order[k]]) << order[k];

    // Deleted in a seeded order, but whenever the root holds a name that
    // one goes next, so its keys give way to their predecessors again and
    // again; checked halfway and at the end.
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    size_t fromRoot = 0;
    for (const size_t stop : {size_t{175}, size_t{0}}) {
        {
            MountedNtfs m(copy);
            CKDriveNTFS* d = m.Drive();
            ASSERT_NE(d, nullptr);
            d->BeginWrite();
            while (order.size() > stop) {
                std::string n = order.back();
                const sRootKeys root = RootKeys(d, u"names");
                if (!root.names.empty()) {
                    n = root.names[0];
                    ++fromRoot;
                }
                const auto it = std::find(order.begin(), order.end(), n);
                ASSERT_NE(it, order.end()) << n;
                ASSERT_EQ(d->DeleteFile(CKString((u"C:\\names\\" + W(n)).c_str()), false), 0) << n;
                order.erase(it);
                expected.erase(n);
            }
            d->EndWrite();
        }
        ExpectConsistent(copy);
        EXPECT_EQ(ListedSizes(copy, "/names"), expected);
    }
    EXPECT_GT(fromRoot, 1u);
}

// A file under 200 names in one folder, one of whose keys the root holds:
// a new size and new bytes reach every key.
TEST(NtfsRootKey, HardLinksTakeNewSizesInEveryKey)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Fixture("names.img"));
    ASSERT_EQ(ListedSizes(copy, "/links").size(), 200u);
    const std::string bytes(9000, 'L');
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        const sRootKeys root = RootKeys(d, u"links");
        ASSERT_EQ(root.names.size(), 1u);
        ASSERT_TRUE(root.outside);
        d->BeginWrite();
        // Through the name the root holds and through another one.
        EXPECT_EQ(Resize(d, W("links\\" + root.names[0]), 20000), 0);
        EXPECT_EQ(WriteAt(d, W("links\\" + NameOf(150)), 0, bytes), 0);
        d->EndWrite();
    }
    ExpectConsistent(copy);
    const std::map<std::string, uint64_t> sizes = ListedSizes(copy, "/links");
    ASSERT_EQ(sizes.size(), 200u);
    for (const auto& [name, size] : sizes)
        EXPECT_EQ(size, 20000u) << name;
    const std::string want = bytes + std::string(20000 - bytes.size(), '\0');
    for (int i : {1, 77, 200})
        EXPECT_EQ(Cat(copy, "links/" + NameOf(i)), want) << i;
}

// A folder of our own whose root, in its base record, holds one key with a
// subnode and little room besides: that key resized, then deleted while
// its predecessor is longer than the root's record has room for, so the
// root's entries move down into a block first.
TEST(NtfsRootKey, LongerPredecessorMovesTheRootDown)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Image(4096));
    std::map<std::string, uint64_t> expected;
    std::string key;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        ASSERT_EQ(Create(d, u"r", 0, true), 0);
        // Names of 200 characters in order until a split puts one into the
        // root: with the folder's index attributes the record then has
        // less room left than a 255-character name needs.
        sRootKeys root;
        for (int i = 0; !root.large || root.names.empty(); ++i) {
            ASSERT_LT(i, 40) << "no key reached the root";
            const std::string n = "k" + std::to_string(100 + i) + std::string(196, 'p');
            ASSERT_EQ(Create(d, W("r\\" + n), 0), 0) << n;
            expected[n] = 0;
            root = RootKeys(d, u"r");
        }
        ASSERT_EQ(root.names.size(), 1u);
        ASSERT_FALSE(root.outside);
        key = root.names[0];
        // Sorts right below the root's key, above the rest of its subtree.
        const std::string longer = key.substr(0, 4) + std::string(251, 'o');
        ASSERT_EQ(Create(d, W("r\\" + longer), 0), 0);
        expected[longer] = 0;
        ASSERT_EQ(RootKeys(d, u"r").names, root.names);
        ASSERT_EQ(Resize(d, W("r\\" + key), 7000), 0);
        ASSERT_EQ(d->DeleteFile(CKString((u"C:\\r\\" + W(key)).c_str()), false), 0);
        expected.erase(key);
        EXPECT_TRUE(RootKeys(d, u"r").names.empty());
        d->EndWrite();
    }
    ExpectConsistent(copy);
    EXPECT_EQ(ListedSizes(copy, "/r"), expected);
}
