// Mutation campaign over the bytes the nodes read themselves: boot sectors
// as the kernel hands them (any length, any content, failed reads) and the
// stored expanded states of property groups.
#include "app/Profile.h"
#include "nodes/NodeDrive.h"
#include "tests/nodes/NodeFakes.h"
#include "tests/nodes/ScriptedDrive.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/support/FuzzEnv.h"
#include "tests/support/TestEnv.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

using namespace nodetest;

// Runs seeded random input through two readers and checks only what must hold whatever was drawn,
// then pins exact results for a few fixed inputs. The boot sector test scripts two reads and
// compares them through the node; the group tests pass flag lists through an ini file that a
// profile reads. Each test draws from one generator, so adding or removing a draw changes every
// later case for the same seed.
TEST(NodeMutations, BootSectorsOfAnyShapeEndInAnAnswer)
{
    kvtest::CaseWatchdog dog("node mutation case", std::chrono::seconds(120));
    // Started once, before the loop, so the limit covers the cases together and not each one.
    dog.Start("all cases");
    std::mt19937 rng(kvtest::FuzzSeed(3201));
    const uint32_t cases = kvtest::FuzzCases(400);
    std::vector<uint8_t> base(512);
    for (size_t i = 0; i < base.size(); ++i)
        base[i] = static_cast<uint8_t>(rng());
    for (uint32_t c = 0; c < cases; ++c) {
        auto* drive = new ScriptedDrive;
        CNodeDrive node(drive, nullptr);
        drive->fileSystem = static_cast<uint8_t>(std::vector<int>{2, 4, 8, 16, 255}[rng() % 5]);
        ScriptedDrive::sRead a{0, 0, -1, 0, base}, b{0, 0, -1, 0, base};
        const uint32_t kind = rng() % 4;
        // The size runs from 1 to 600: never 0, because the flips below take a remainder by it.
        // Growth past 512 appends zeros.
        if (kind == 0)
            b.bytes.resize(rng() % 600 + 1); // short or long sector
        else if (kind == 1)
            b.result = static_cast<uint16_t>(rng() % 40);
        // Up to three single-bit flips. Two can hit the same bit and cancel out, so equality is
        // measured from the bytes afterwards, not inferred from the number of flips.
        for (uint32_t k = rng() % 4; k > 0; --k)
            b.bytes[rng() % b.bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // The list takes copies, so this has to follow the last change to b.
        drive->reads = {a, b};
        const bool same = a.bytes == b.bytes && b.result == 0;
        const bool match = node.CompareBootSectors();
        if (same) {
            EXPECT_TRUE(match) << "case " << c;
        }
        // Full-length sectors that differ get no expectation: for them the case only has to
        // return.
        if (b.result != 0 || b.bytes.size() < 512) {
            EXPECT_FALSE(match) << "case " << c;
        }
    }
}

TEST(NodeMutations, StoredGroupStatesOfAnyTextEndInFlags)
{
    kvtest::CaseWatchdog dog("node mutation case", std::chrono::seconds(120));
    dog.Start("all cases");
    std::mt19937 rng(kvtest::FuzzSeed(3202));
    const uint32_t cases = kvtest::FuzzCases(200);
    const std::string dir = kvtest::ScratchDir("nodes-fuzz");
    const std::string path = dir + "/states.ini";
    CProfile profile(kvtest::NativePathU16(path));
    const char alphabet[] = "0123456789||||-+ x\t";
    for (uint32_t c = 0; c < cases; ++c) {
        std::string value;
        // Four of the 19 characters are bars, so most longer values split into several fields. The
        // subtraction keeps the terminating zero out of the draw.
        for (uint32_t n = rng() % 80; n > 0; --n)
            value += alphabet[rng() % (sizeof alphabet - 1)];
        {
            // The inner scope closes the stream, so the text is in the file before the profile
            // reads it.
            std::ofstream out(path, std::ios::trunc);
            out << "[wnd_explorer]\ndrv=" << value << "\n";
        }
        CPropertyItem root(u"Properties", u"", u"", 0);
        for (int i = 0; i < 4; ++i)
            root.Add(u"Group", u"", u"", 4);
        root.LoadState(&profile, u"drv");
        // Random text may hold more or fewer fields than there are groups; neither may add or
        // remove a group.
        EXPECT_EQ(root.GetChildCount(), 4u);
    }
    // The stored form the list writes: each group its flags.
    {
        std::ofstream out(path, std::ios::trunc);
        out << "[wnd_explorer]\ndrv=4|0|4\n";
    }
    CPropertyItem root(u"Properties", u"", u"", 0);
    for (int i = 0; i < 4; ++i)
        root.Add(u"Group", u"", u"", 4);
    root.LoadState(&profile, u"drv");
    EXPECT_EQ(root.GetChild(0)->flags, 4);
    EXPECT_EQ(root.GetChild(1)->flags, 0);
    EXPECT_EQ(root.GetChild(2)->flags, 4);
    EXPECT_EQ(root.GetChild(3)->flags, 4) << "a group without a stored state keeps its own";
}

TEST(NodeMutations, SavedGroupStatesReadBackUnderTheirKey)
{
    const std::string path = kvtest::ScratchDir("nodes-groups") + "/states.ini";
    CProfile profile(kvtest::NativePathU16(path));
    CPropertyItem root(u"Properties", u"", u"", 0);
    root.Add(u"General", u"", u"", CPropertyItem::kExpanded | CPropertyItem::kGood);
    root.Add(u"Geometry", u"", u"", 0);
    root.Add(u"Scan", u"", u"", CPropertyItem::kExpanded);
    root.SavePropertyGroupState(&profile, u"prt");
    // Expanded is 4 and good is 1, so the first group is written as 5. Every field ends in a bar,
    // the last one too.
    EXPECT_EQ(profile.GetString(u"wnd_explorer", u"prt", u""), u"5|0|4|");
    EXPECT_EQ(root.key, u"prt");
    // An empty key keeps the row's own; a row without one writes nothing.
    root.GetChild(1)->flags = CPropertyItem::kExpanded;
    // The key remembered from the first save is used, so the same entry is overwritten.
    root.SavePropertyGroupState(&profile, u"");
    EXPECT_EQ(profile.GetString(u"wnd_explorer", u"prt", u""), u"5|4|4|");
    CPropertyItem keyless(u"Properties", u"", u"", 0);
    keyless.key.clear();
    keyless.Add(u"Group", u"", u"", CPropertyItem::kExpanded);
    keyless.SavePropertyGroupState(&profile, u"");
    EXPECT_EQ(profile.GetString(u"wnd_explorer", u"", u"none"), u"none");
    // Read back: the expanded bits only.
    CPropertyItem again(u"Properties", u"", u"", 0);
    // Groups start at 0, so an expanded bit can only come from the file: 5|4|4| must load as 4, 4,
    // 4, the 1 in the first field dropped.
    for (int i = 0; i < 3; ++i)
        again.Add(u"Group", u"", u"", 0);
    again.LoadState(&profile, u"prt");
    EXPECT_EQ(again.GetChild(0)->flags, CPropertyItem::kExpanded);
    EXPECT_EQ(again.GetChild(1)->flags, CPropertyItem::kExpanded);
    EXPECT_EQ(again.GetChild(2)->flags, CPropertyItem::kExpanded);
}
