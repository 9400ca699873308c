// Partition actions on scratch copies of tool-made disks, judged by the
// independent tools (sfdisk -d, cmp) and the device map's call record.
#include "app/ApplicationLog.h"
#include "app/VisualingThread.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/api/File.h"
#include "kernel/api/Folder.h"
#include "kernel/api/Scanner.h"
#include "nodes/DeviceManagerOptions.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodeQuestions.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/PartitionActions.h"
#include "nodes/SearchContext.h"
#include "tests/nodes/NodeTestEnv.h"
#include "tests/support/ImageFiles.h"

#include <algorithm>
#include <regex>
#include <thread>

using namespace nodetest;
using nodetext::Of;

namespace {
void NoSleep(uint32_t) {}

// The node module's visualiser: the messages of the operations.
class RecordingVisualiser : public CVisualingThread {
public:
    void Message(int32_t level, const std::u16string& text) override
    {
        lines.emplace_back(level, U8(text));
        // Whether another thread could take the kernel lock meanwhile.
        if (probeLock)
            std::thread([this] {
                std::unique_lock<std::recursive_mutex> lock(KernelLock(), std::try_to_lock);
                if (lock.owns_lock())
                    lockFree = true;
            }).join();
    }
    void Finish(const std::u16string& text, const std::u16string& key) override
    {
        finishes.emplace_back(U8(text), U8(key));
    }
    std::vector<std::pair<std::string, std::string>> finishes;
    bool probeLock = false;
    bool lockFree = false;
    bool Has(int32_t level) const
    {
        for (const auto& l : lines)
            if (l.first == level)
                return true;
        return false;
    }
    std::vector<std::pair<int32_t, std::string>> lines;
};

struct sSfEntry {
    int64_t start, size;
    std::string type;
    bool bootable;
    bool operator==(const sSfEntry& o) const
    {
        return start == o.start && size == o.size && type == o.type && bootable == o.bootable;
    }
};

class NodeOpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = kvtest::ScratchDir("nodeops");
        for (const char* image : {"mbr.img", "gpt.img", "whole.img", "full.img", "deleted.img", "lost.img"})
            ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(Fixture(image)) + " " +
                                      kvtest::ShellQuote(dir + "/" + image)),
                      0);
        SetModuleVisualiser(kModuleNodes, &visualiser);
        SetPlatformSleep(&NoSleep);
    }
    void Open(const std::string& extra = std::string())
    {
        Platform().Reset();
        ASSERT_TRUE(DeviceMap::LoadText("disk 0 mbr.img\ndisk 1 gpt.img\ndisk 3 whole.img\ndisk 5 full.img\ndisk 6 deleted.img\ndisk 7 lost.img\n"
                                        "volume C on=disk0 partition=1\nvolume D on=disk0 partition=2\n" +
                                            extra,
                                        kvtest::NativePathU16(dir).c_str()))
            << DeviceMap::LastError();
        ASSERT_NO_FATAL_FAILURE(OpenRootNode(events, tree, kernel, root));
    }
    void TearDown() override
    {
        root.reset();
        kernel.reset();
        Platform().Reset();
        DeviceMap::Unload();
        SetModuleVisualiser(kModuleNodes, nullptr);
        SetPlatformSleep(nullptr);
    }

    CNodeDevice* Disk(int n)
    {
        const std::string name = "\\\\.\\PhysicalDrive" + std::to_string(n);
        CNodeDevices* list = root->GetDeviceList();
        for (int32_t i = 0; i < list->GetChildCount(); ++i)
            if (Col(list->GetChild(i), nodecolumn::kDevicePlatform) == name)
                return static_cast<CNodeDevice*>(list->GetChild(i));
        return nullptr;
    }
    // The partition node starting at this sector, looked for in the
    // container too; with free space asked for, only a free-space record.
    static CNodePartition* At(CNode* n, int64_t first, bool free = false)
    {
        for (int32_t i = 0; i < n->GetChildCount(); ++i) {
            auto* p = dynamic_cast<CNodePartition*>(n->GetChild(i));
            if (!p)
                continue;
            if (Col(p, nodecolumn::kFirstSector) == std::to_string(first) &&
                (Col(p, nodecolumn::kFileSystem) == "Unallocated") == free)
                return p;
            if (Col(p, nodecolumn::kFileSystem) == "Extended")
                if (CNodePartition* inner = At(p, first, free))
                    return inner;
        }
        return nullptr;
    }

    std::string Image(const std::string& name) { return dir + "/" + name; }
    std::vector<sSfEntry> Sfdisk(const std::string& image, std::string* text = nullptr)
    {
        std::string out;
        EXPECT_EQ(kvtest::RunTool("sfdisk -d " + kvtest::ShellQuote(Image(image)), &out), 0);
        if (text)
            *text = out;
        std::vector<sSfEntry> entries;
        const std::regex re(R"(start= *(\d+), size= *(\d+), type=(\w+)(, bootable)?)");
        std::istringstream in(out);
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, re))
                entries.push_back({std::stoll(m[1]), std::stoll(m[2]), m[3], m[4].matched});
        return entries;
    }
    // Start and size of every used partition of the tree, in tree order.
    static void TreeEntries(CNode* n, std::vector<std::pair<int64_t, int64_t>>& out)
    {
        for (int32_t i = 0; i < n->GetChildCount(); ++i) {
            auto* p = dynamic_cast<CNodePartition*>(n->GetChild(i));
            if (!p || Col(p, nodecolumn::kFileSystem) == "Unallocated")
                continue;
            out.emplace_back(std::stoll(Col(p, nodecolumn::kFirstSector)),
                             std::stoll(Col(p, nodecolumn::kTotalSectors)));
            if (Col(p, nodecolumn::kFileSystem) == "Extended")
                TreeEntries(p, out);
        }
    }
    // The tree of the device equals what sfdisk says (the container's own
    // size as the table gives it).
    void ExpectTreeMatches(int disk, const std::string& image)
    {
        std::vector<std::pair<int64_t, int64_t>> tree, table;
        TreeEntries(Disk(disk), tree);
        for (const sSfEntry& e : Sfdisk(image))
            table.emplace_back(e.start, e.size);
        std::sort(tree.begin(), tree.end());
        std::sort(table.begin(), table.end());
        EXPECT_EQ(tree, table);
    }

    std::string dir;
    RecordingVisualiser visualiser;
    kvtest::FakeEvents events;
    std::unique_ptr<CIRoot> kernel;
    FakeTree tree;
    std::unique_ptr<CNodeRoot> root;
};

// The device's own row of the found partition starting at this sector.
CNodeDetectedDrive* FindingAt(CNodeDevice* disk, int64_t first)
{
    for (int32_t i = 0; disk && i < disk->GetChildCount(); ++i)
        if (auto* found = dynamic_cast<CNodeDetectedDrive*>(disk->GetChild(i));
            found && Col(found, nodecolumn::kOffsetInSectors) == std::to_string(first))
            return found;
    return nullptr;
}

// The labels of the tree items below an item, depth first.
std::string ItemsBelow(const FakeTree::Item* item)
{
    std::string all;
    for (const FakeTree::Item* c : item->children)
        all += c->text + "\n" + ItemsBelow(c);
    return all;
}

const std::vector<sSfEntry> kMbrTable = {
    {2048, 16384, "6", false},   {18432, 81920, "c", true},  {100352, 49152, "5", false},
    {102400, 8192, "1", false},  {120832, 8192, "1", false},
};
} // namespace

TEST_F(NodeOpsTest, CreateDeleteAndSetActiveWriteExactlyTheIntendedEntries)
{
    Open();
    ASSERT_EQ(Sfdisk("mbr.img"), kMbrTable);

    // A FAT16 primary in the free space after the container, made active.
    sPartitionActionOptions o;
    o.action = partaction::kCreate;
    o.firstSector = 149504;
    o.sectorCount = 40960;
    o.fileSystem = FsCode::Fat16;
    o.setActive = true;
    CNodePartition* free = At(Disk(0), 149504, true);
    ASSERT_NE(free, nullptr);
    sPartitionActionResult r = RunPartitionAction(free, o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    EXPECT_EQ(U8(r.completion), "New partition has been created successfully");
    EXPECT_EQ(U8(r.key), "msg_part_new");
    std::vector<sSfEntry> t = Sfdisk("mbr.img");
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[3].start, 149504);
    EXPECT_EQ(t[3].size, 40960);
    EXPECT_TRUE(t[3].bootable);
    EXPECT_FALSE(t[1].bootable) << "one active entry";
    EXPECT_TRUE(t[3].type == "6" || t[3].type == "e") << t[3].type;
    ExpectTreeMatches(0, "mbr.img");

    // Delete the second logical drive.
    o = sPartitionActionOptions();
    o.action = partaction::kDelete;
    r = RunPartitionAction(At(Disk(0), 120832), o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    t = Sfdisk("mbr.img");
    ASSERT_EQ(t.size(), 5u);
    for (const sSfEntry& e : t)
        EXPECT_NE(e.start, 120832);
    ExpectTreeMatches(0, "mbr.img");

    // Set the first primary active, then clear every flag. The table
    // changes while no other thread can take the kernel lock.
    o = sPartitionActionOptions();
    o.action = partaction::kSetActive;
    o.setActive = true;
    visualiser.probeLock = true;
    r = RunPartitionAction(At(Disk(0), 2048), o);
    visualiser.probeLock = false;
    ASSERT_EQ(r.result, 0) << U8(r.error);
    EXPECT_FALSE(visualiser.lockFree);
    t = Sfdisk("mbr.img");
    EXPECT_TRUE(t[0].bootable);
    EXPECT_FALSE(t[3].bootable);
    EXPECT_EQ(Col(At(Disk(0), 2048), nodecolumn::kActive), "Yes");
    o.setActive = false;
    r = RunPartitionAction(At(Disk(0), 2048), o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    for (const sSfEntry& e : Sfdisk("mbr.img"))
        EXPECT_FALSE(e.bootable);
    EXPECT_EQ(Col(At(Disk(0), 2048), nodecolumn::kActive), "No");

    // The drive list holds only drive nodes that live in the tree.
    for (int32_t i = 0; i < root->GetDriveList()->GetChildCount(); ++i)
        EXPECT_NE(livenodes::Find(root->GetDriveList()->GetChild(i)->GetSerial()), nullptr);
}

TEST_F(NodeOpsTest, ContainerAndLogicalAreCreatedOnADiskWithRoom)
{
    Open();
    // Delete the container with its logicals first... the fixture's disk
    // keeps its container; the full disk gets none (no free entry), so the
    // whole-disk copy of the FAT16 volume is initialised and used instead.
    sPartitionActionOptions o;
    o.action = partaction::kDelete;
    sPartitionActionResult r = RunPartitionAction(At(Disk(3), 0), o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    std::string text;
    EXPECT_TRUE(Sfdisk("whole.img", &text).empty()) << text;
    EXPECT_NE(text.find("label: dos"), std::string::npos) << text;

    CNodePartition* free = nullptr;
    for (int32_t i = 0; i < Disk(3)->GetChildCount() && !free; ++i)
        if (Col(Disk(3)->GetChild(i), nodecolumn::kFileSystem) == "Unallocated")
            free = static_cast<CNodePartition*>(Disk(3)->GetChild(i));
    ASSERT_NE(free, nullptr);
    o = sPartitionActionOptions();
    o.action = partaction::kCreate;
    o.firstSector = 2048;
    o.sectorCount = 20480;
    o.fileSystem = FsCode::Extended;
    r = RunPartitionAction(free, o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    CNodePartition* container = At(Disk(3), 2048);
    ASSERT_NE(container, nullptr);
    ASSERT_EQ(Col(container, nodecolumn::kFileSystem), "Extended");
    CNodePartition* inside = nullptr;
    for (int32_t i = 0; i < container->GetChildCount() && !inside; ++i)
        if (Col(container->GetChild(i), nodecolumn::kFileSystem) == "Unallocated")
            inside = static_cast<CNodePartition*>(container->GetChild(i));
    ASSERT_NE(inside, nullptr) << "free space inside the new container";
    const int64_t logicalStart = std::stoll(Col(inside, nodecolumn::kFirstSector));
    o.fileSystem = FsCode::Fat32;
    o.firstSector = logicalStart;
    o.sectorCount = 8192;
    r = RunPartitionAction(inside, o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    const std::vector<sSfEntry> t = Sfdisk("whole.img", &text);
    ASSERT_EQ(t.size(), 2u) << text;
    EXPECT_EQ(t[0].start, 2048);
    EXPECT_EQ(t[0].size, 20480);
    EXPECT_TRUE(t[0].type == "5" || t[0].type == "f") << text;
    EXPECT_EQ(t[1].start, logicalStart);
    EXPECT_EQ(t[1].size, 8192);
    EXPECT_TRUE(t[1].type == "b" || t[1].type == "c") << text;
    ExpectTreeMatches(3, "whole.img");
}

// A refused action writes nothing and, but for a format (whose partition
// lets go of its volume first), reads nothing again: the device's nodes
// stay, and a drive scan under them with them.
TEST_F(NodeOpsTest, RefusedActionsChangeNothing)
{
    struct sCase {
        const char* name;
        int disk;
        int64_t target;      // first sector of the target (-1: the device node)
        bool targetFree;
        uint8_t action;
        int64_t first, count;
        uint8_t fileSystem;
        bool ignoreAlignment;
        const char* text;    // the failure's text, from its start
        bool keepsNodes;
    };
    const sCase cases[] = {
        {"start off a track", 0, 149504, true, partaction::kCreate, 149505, 40960, FsCode::Fat16, false,
         "Creating new partition has been failed.\nInvalid partition", true},
        {"overlap", 0, 149504, true, partaction::kCreate, 140000, 40960, FsCode::Fat16, true,
         "Creating new partition has been failed.\n", true},
        {"fifth primary", 5, 34816, true, partaction::kCreate, 34816, 8192, FsCode::Fat16, true,
         "Creating new partition has been failed.\n", true},
        {"second container", 0, 149504, true, partaction::kCreate, 149504, 40960, FsCode::Extended, true,
         "Creating new partition has been failed.\nExtended partition already exists", true},
        {"logical set active", 0, 102400, false, partaction::kSetActive, 0, 0, 0, true,
         "Unable to set active partition.\nPartition record not found", true},
        {"GPT set active", 1, 2048, false, partaction::kSetActive, 0, 0, 0, true,
         "Unable to set active partition.\nBad Device", true},
        {"format code 32", 0, 2048, false, partaction::kFormat, 0, 0, FsCode::Cdfs, true,
         "Partition formatting has been failed.\n", false},
        {"wrong target kind", 0, -1, false, partaction::kCreate, 149504, 40960, FsCode::Fat16, true,
         "Invalid item selected! Operation aborted.", true},
        {"wipe of a used partition", 0, 2048, false, partaction::kWipe, 0, 0, 0, true,
         " Unable to set zero's on non unallocated partition.", true},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        const std::string image = c.disk == 5 ? "full.img" : c.disk == 1 ? "gpt.img" : "mbr.img";
        ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(Image(image)) + " " +
                                  kvtest::ShellQuote(Image("before.img"))),
                  0);
        // The first volume of the MBR disk scanned: its files are a scan result.
        CNodeDrive* scanned = At(Disk(0), 2048)->GetDriveNode();
        ASSERT_NE(scanned, nullptr);
        sScanDriveOptions scan;
        scan.mode = 2;
        scanned->Scan(&scan);
        ASSERT_TRUE(scanned->scanned);
        std::vector<CNode*> nodes;
        for (int32_t i = 0; i < Disk(c.disk)->GetChildCount(); ++i)
            nodes.push_back(Disk(c.disk)->GetChild(i));

        CNode* target = c.target < 0 ? static_cast<CNode*>(Disk(c.disk)) : At(Disk(c.disk), c.target, c.targetFree);
        ASSERT_NE(target, nullptr);
        sPartitionActionOptions o;
        o.action = c.action;
        o.firstSector = c.first;
        o.sectorCount = c.count;
        o.fileSystem = c.fileSystem;
        o.ignoreAlignment = c.ignoreAlignment;
        o.setActive = true;
        const sPartitionActionResult r = RunPartitionAction(target, o);
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(U8(r.error).rfind(c.text, 0), 0u) << U8(r.error);
        EXPECT_EQ(kvtest::RunTool("cmp " + kvtest::ShellQuote(Image(image)) + " " +
                                  kvtest::ShellQuote(Image("before.img"))),
                  0);
        ExpectTreeMatches(c.disk, image);
        if (c.keepsNodes) {
            EXPECT_FALSE(r.reread);
            std::vector<CNode*> after;
            for (int32_t i = 0; i < Disk(c.disk)->GetChildCount(); ++i)
                after.push_back(Disk(c.disk)->GetChild(i));
            EXPECT_EQ(after, nodes);
            EXPECT_EQ(At(Disk(0), 2048)->GetDriveNode(), scanned);
            EXPECT_TRUE(scanned->scanned);
        }
        TearDown();
    }
}

TEST_F(NodeOpsTest, AHeldLetterIsRefusedBeforeTheDriveLosesItsOwn)
{
    Open();
    CNodePartition* p1 = At(Disk(0), 2048);
    ASSERT_NE(p1, nullptr);
    ASSERT_GT(p1->GetChildCount(), 0);
    auto* drive = dynamic_cast<CNodeDrive*>(p1->GetChild(0));
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(U8(drive->GetDriveName()), "C:");
    DeviceMap::ClearCalls();
    sPartitionActionOptions o;
    o.action = partaction::kDriveAttributes;
    o.letter = 3; // D:, held by the FAT32 primary
    o.label = u"PRIMARY16";
    const sPartitionActionResult r = RunPartitionAction(drive, o);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(U8(r.error), "New drive letter assignment has been failed");
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        EXPECT_NE(call.function, "DeleteVolumeMountPointW");
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        EXPECT_NE(call.function, "SetVolumeLabelW") << "refused before anything changes";
    CNodePartition* again = At(Disk(0), 2048);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(U8(again->GetDriveName()), "C:");
}

TEST_F(NodeOpsTest, LetterAndLabelReachTheSystem)
{
    Open();
    auto* drive = dynamic_cast<CNodeDrive*>(At(Disk(0), 18432)->GetChild(0));
    ASSERT_NE(drive, nullptr);
    DeviceMap::ClearCalls();
    sPartitionActionOptions o;
    o.action = partaction::kDriveAttributes;
    o.letter = 10; // K:
    o.label = u"NEWLABEL";
    const sPartitionActionResult r = RunPartitionAction(drive, o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    bool label = false, letter = false;
    for (const sDeviceMapCall& call : DeviceMap::Calls()) {
        if (call.function == "SetVolumeLabelW" && call.text == "NEWLABEL" && call.error == 0)
            label = true;
        if (call.function == "SetVolumeMountPointW" && call.text.rfind("K:", 0) == 0 && call.error == 0)
            letter = true;
    }
    EXPECT_TRUE(label);
    EXPECT_TRUE(letter);
    CNodePartition* again = At(Disk(0), 18432);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(U8(again->GetDriveName()), "K:");

    // Only what changes is written: the label kept, the letter moved.
    const auto calls = [](const std::string& function) {
        std::vector<std::string> out;
        for (const sDeviceMapCall& call : DeviceMap::Calls())
            if (call.function == function)
                out.push_back(call.text + " " + std::to_string(call.error));
        return out;
    };
    auto* same = dynamic_cast<CNodeDrive*>(At(Disk(0), 18432)->GetChild(0));
    ASSERT_NE(same, nullptr);
    o.letter = 11; // L:
    DeviceMap::ClearCalls();
    const sPartitionActionResult kept = RunPartitionAction(same, o);
    ASSERT_EQ(kept.result, 0) << U8(kept.error);
    EXPECT_TRUE(calls("SetVolumeLabelW").empty());
    ASSERT_FALSE(calls("SetVolumeMountPointW").empty());
    EXPECT_EQ(calls("SetVolumeMountPointW").back().rfind("L:", 0), 0u);

    // A drive without a letter: the label goes to the system's volume too
    // (the map keeps it; the image stays a sound FAT volume).
    auto* logical = dynamic_cast<CNodeDrive*>(At(Disk(0), 102400)->GetChild(0));
    ASSERT_NE(logical, nullptr);
    o.letter = 255;
    o.label = u"LOGLABEL";
    DeviceMap::ClearCalls();
    const sPartitionActionResult r2 = RunPartitionAction(logical, o);
    ASSERT_EQ(r2.result, 0) << U8(r2.error);
    const std::string vol = kvtest::ShellQuote(Image("l5.img"));
    ASSERT_EQ(kvtest::RunTool("dd if=" + kvtest::ShellQuote(Image("mbr.img")) + " of=" + vol +
                              " bs=512 skip=102400 count=8192 status=none"),
              0);
    bool labelled = false;
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        labelled = labelled || (call.function == "SetVolumeLabelW" && call.text == "LOGLABEL" && call.error == 0);
    EXPECT_TRUE(labelled);
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + vol), 0);
}

TEST_F(NodeOpsTest, WrittenButNotRefreshedCountsAsDoneWithAWarning)
{
    Open("ioctl disk0 IOCTL_DISK_UPDATE_PROPERTIES 5 5 5 5 5 5 5 5 5 5\n");
    sPartitionActionOptions o;
    o.action = partaction::kSetActive;
    o.setActive = true;
    const sPartitionActionResult r = RunPartitionAction(At(Disk(0), 2048), o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    EXPECT_TRUE(visualiser.Has(kLogWarning));
    EXPECT_TRUE(Sfdisk("mbr.img")[0].bootable);
    EXPECT_EQ(Col(At(Disk(0), 2048), nodecolumn::kActive), "Yes") << "the tree shows the change";
}

TEST_F(NodeOpsTest, FixMbrLeavesAnEmptyTableWithANewSignature)
{
    Open();
    std::string before, after;
    Sfdisk("mbr.img", &before);
    sPartitionActionOptions o;
    o.action = partaction::kInitializeDisk;
    const sPartitionActionResult r = RunPartitionAction(Disk(0), o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    EXPECT_EQ(U8(r.key), "msg_part_init");
    EXPECT_TRUE(Sfdisk("mbr.img", &after).empty()) << after;
    const std::regex id(R"(label-id: (0x[0-9a-f]+))");
    std::smatch a, b;
    ASSERT_TRUE(std::regex_search(before, b, id));
    ASSERT_TRUE(std::regex_search(after, a, id)) << after;
    EXPECT_NE(a[1].str(), b[1].str());
    ExpectTreeMatches(0, "mbr.img");
    for (int32_t i = 0; i < root->GetDriveList()->GetChildCount(); ++i)
        EXPECT_NE(livenodes::Find(root->GetDriveList()->GetChild(i)->GetSerial()), nullptr);
}

// Formats through the node: the volume is what the independent checkers
// call sound, the entry's type follows the file system, the node stays on
// its record, and the other entries are untouched.
TEST_F(NodeOpsTest, AFormattedPartitionIsSoundAndKeepsItsEntry)
{
    struct sCase {
        const char* name;
        int64_t start, size;
        uint8_t fileSystem;
        const char* type;
        const char* column;
        const char* check;
        bool asAction;
    };
    const sCase cases[] = {
        {"FAT32 over the active FAT32", 18432, 81920, FsCode::Fat32, "c", "FAT32", "fsck.fat -n", false},
        {"NTFS over the FAT16 with a letter", 2048, 16384, FsCode::Ntfs, "7", "NTFS", "ntfsfix -n", true},
    };
    Open();
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.name);
        CNodePartition* p = At(Disk(0), c.start);
        ASSERT_NE(p, nullptr);
        sPartitionActionOptions o;
        o.action = partaction::kFormat;
        o.fileSystem = c.fileSystem;
        o.label = u"FORMATTED";
        CNodeDevice* device = Disk(0);
        if (c.asAction) {
            const sPartitionActionResult r = RunPartitionAction(p, o);
            EXPECT_EQ(r.result, 0) << U8(r.error);
            EXPECT_EQ(U8(r.completion), "Partition has been formatted successfully");
        } else {
            // Format alone, without the re-read: the node finds its record again.
            std::lock_guard<std::recursive_mutex> kernel(KernelLock());
            try {
                p->Format(&o);
            } catch (const generic_exception& e) {
                ADD_FAILURE() << U8(e.Describe());
            }
            ASSERT_NE(p->GetPartition(), nullptr);
            EXPECT_EQ(Col(p, nodecolumn::kFirstSector), std::to_string(c.start));
            EXPECT_EQ(Col(p, nodecolumn::kFileSystem), c.column);
            device->Populate(true);
        }
        EXPECT_EQ(o.firstSector, c.start);
        EXPECT_EQ(o.sectorCount, c.size);
        EXPECT_EQ(o.letter, 255);
        ASSERT_NE(At(Disk(0), c.start), nullptr);
        EXPECT_EQ(Col(At(Disk(0), c.start), nodecolumn::kFileSystem), c.column);
        ExpectTreeMatches(0, "mbr.img");

        std::vector<sSfEntry> expected = kMbrTable;
        for (sSfEntry& e : expected)
            if (e.start == c.start)
                e.type = c.type;
        EXPECT_EQ(Sfdisk("mbr.img"), expected);
        const std::string vol = kvtest::ShellQuote(Image("formatted.img"));
        std::string out;
        EXPECT_EQ(kvtest::RunTool("dd if=" + kvtest::ShellQuote(Image("mbr.img")) + " of=" + vol + " bs=512 skip=" +
                                      std::to_string(c.start) + " count=" + std::to_string(c.size) +
                                      " status=none && " + c.check + " " + vol,
                                  &out),
                  0)
            << out;
        if (c.fileSystem == FsCode::Fat32) {
            EXPECT_EQ(kvtest::RunTool("fatlabel " + vol, &out), 0);
            EXPECT_EQ(out.substr(0, 9), "FORMATTED");
        }
    }
    // The untouched volumes stay sound.
    for (const int64_t start : {102400, 120832})
        EXPECT_EQ(kvtest::RunTool("dd if=" + kvtest::ShellQuote(Image("mbr.img")) + " of=" +
                                  kvtest::ShellQuote(Image("l.img")) + " bs=512 skip=" + std::to_string(start) +
                                  " count=8192 status=none && fsck.fat -n " + kvtest::ShellQuote(Image("l.img"))),
                  0);
}

TEST_F(NodeOpsTest, RawImagesEqualTheirSectorsAndNeverLandOnWhatTheyCopy)
{
    Open();
    // The device image of a range, in 1 MiB chunks.
    sImageOptions o;
    o.imageFile = kvtest::ProgramPath(Image("dev.img")).c_str();
    o.chunkSize = 1 << 20;
    o.firstSector = 100;
    o.endSector = 100 + 5000;
    o.lockVolumes = 0;
    const auto image = [](CNode* node, sImageOptions& options) {
        try {
            node->CreateImage(&options);
        } catch (const generic_exception& e) {
            ADD_FAILURE() << U8(e.Describe());
        }
    };
    image(Disk(3), o);
    EXPECT_EQ(kvtest::RunTool("cat " + kvtest::ShellQuote(Image("dev.img")) + ".0* > " +
                              kvtest::ShellQuote(Image("dev.joined")) + " && dd if=" +
                              kvtest::ShellQuote(Image("whole.img")) + " bs=512 skip=100 count=5000 status=none | cmp - " +
                              kvtest::ShellQuote(Image("dev.joined"))),
              0);

    // The whole first partition.
    o = sImageOptions();
    o.imageFile = kvtest::ProgramPath(Image("part.img")).c_str();
    o.lockVolumes = 0;
    image(At(Disk(0), 2048), o);
    EXPECT_EQ(kvtest::RunTool("cat " + kvtest::ShellQuote(Image("part.img")) + ".0* > " +
                              kvtest::ShellQuote(Image("part.joined")) + " && dd if=" +
                              kvtest::ShellQuote(Image("mbr.img")) +
                              " bs=512 skip=2048 count=16384 status=none | cmp - " +
                              kvtest::ShellQuote(Image("part.joined"))),
              0);

    // Targets on a volume over the imaged sectors: refused, nothing written.
    DeviceMap::ClearCalls();
    struct sCase {
        const char* name;
        CNode* node;
        const char16_t* path;
    };
    const sCase cases[] = {
        {"device image onto its own volume", Disk(0), u"D:\\disk0.img"},
        {"partition image onto itself", At(Disk(0), 2048), u"C:\\p1.img"},
        {"drive image onto its drive", At(Disk(0), 18432)->GetChild(0), u"d:\\self.img"},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.name);
        sImageOptions bad;
        bad.imageFile = c.path;
        bad.lockVolumes = 0;
        try {
            c.node->CreateImage(&bad);
            ADD_FAILURE() << "not refused";
        } catch (const generic_exception& e) {
            EXPECT_EQ(U8(e.Describe()), "Unable to create Disk Image on a same disk.\nOperation terminated.");
        }
    }
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        EXPECT_NE(call.function, "WriteFile") << call.target;
    // A device range that misses the volume is no collision.
    EXPECT_FALSE(nodeimage::LandsInRange(Disk(0), u"C:\\x.img", Disk(0)->GetDeviceId(), 0, 2048));
    EXPECT_TRUE(nodeimage::LandsInRange(Disk(0), u"C:\\x.img", Disk(0)->GetDeviceId(), 2047, 2));
}

TEST(NodeImageFlags, EveryFailureHasAText)
{
    const struct {
        uint8_t flags;
        bool drive;
        const char* text;
        int32_t kind;
    } cases[] = {
        {1, false, "Disk Image creation terminated by user.", kExStopped},
        {2 | 8, false, "Invalid Disk Image chunk size.Error writing file.", kExRetryable},
        {16, false, "Disk Image creation has failed.", kExRetryable},
        {64, true, "Disk Image creation has failed.", kExRetryable},
        {0x20, true, "Disk locking critical error.", kExRetryable},
        {0x20 | 4, true, "Disk locking critical error.Error reading sectors.", kExError},
    };
    for (const auto& c : cases) {
        try {
            nodeimage::ThrowFlags(c.flags, c.drive);
            ADD_FAILURE() << int(c.flags);
        } catch (const generic_exception& e) {
            EXPECT_EQ(U8(e.Describe()), c.text);
            EXPECT_EQ(e.Kind(), c.kind);
        }
    }
    EXPECT_NO_THROW(nodeimage::ThrowFlags(0, false));
}

TEST_F(NodeOpsTest, FileSystemScanFindsTheRemovedFileAndModeZeroOnlyReads)
{
    Open();
    CNodePartition* volume = At(Disk(6), 0);
    ASSERT_NE(volume, nullptr);
    ASSERT_GT(volume->GetChildCount(), 0);
    auto* drive = dynamic_cast<CNodeDrive*>(volume->GetChild(0));
    ASSERT_NE(drive, nullptr);

    sScanDriveOptions o;
    o.mode = 0;
    drive->Scan(&o);
    EXPECT_TRUE(drive->IsRead());
    EXPECT_FALSE(drive->scanned);
    EXPECT_EQ(U8(drive->driveResultText), "Scan completed successfully.");

    o.mode = 2;
    drive->Scan(&o);
    EXPECT_FALSE(drive->IsRead());
    EXPECT_TRUE(drive->scanned);
    std::unique_ptr<Folder> root(drive->GetDrive()->GetRootFolder());
    ASSERT_NE(root, nullptr);
    // A removed short name loses its first letter on the disk.
    std::unique_ptr<File> gone;
    for (uint32_t i = 0; i < root->GetFileCount(true) && !gone; ++i) {
        std::unique_ptr<File> f(root->GetFile(i));
        if (f && f->IsDeleted() && U8(Of(f->GetName())).find("ONE.TXT") != std::string::npos)
            gone = std::move(f);
    }
    ASSERT_NE(gone, nullptr) << "the removed file is listed";
    tVECTOR<unsigned char> data;
    ASSERT_TRUE(gone->ReadData(0, static_cast<uint32_t>(gone->GetSize()), data));
    std::string bytes;
    for (uint32_t i = 0; i < data.GetCount(); ++i)
        bytes += static_cast<char>(*data.GetAt(i));
    EXPECT_EQ(bytes, ReadText("gone.txt"));

    // Scanned and not forced: nothing happens.
    o.force = false;
    drive->driveResultText = u"kept";
    drive->Scan(&o);
    EXPECT_EQ(U8(drive->driveResultText), "kept");

    // The low-level scan of a partition's drive covers the partition.
    o.force = true;
    o.lowLevel = true;
    drive->Scan(&o);
    auto* low = dynamic_cast<CNodeSuperScan*>(drive->lastScan);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->sectorCount, std::stoll(Col(volume, nodecolumn::kTotalSectors)));
    EXPECT_TRUE(drive->IsPopulated());
}

TEST_F(NodeOpsTest, TheRemovedPartitionIsFoundAndItsRestoreEndsAsTheKernelAnswers)
{
    Open();
    ASSERT_TRUE(Sfdisk("lost.img").empty());
    CNodeDevice* disk = Disk(7);
    ASSERT_NE(disk, nullptr);
    std::unique_ptr<Scanner> scanner;
    {
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        scanner.reset(disk->GetDevice()->CreateScanner());
        ASSERT_NE(scanner, nullptr);
        scanner->SetParameters(0, 0, 0, 0, 0x1E, 0, 1);
        EXPECT_EQ(scanner->Run(), 0);
    }
    // Where sfdisk had it.
    const std::regex re(R"(start= *(\d+), size= *(\d+))");
    std::smatch m;
    const std::string before = ReadText("lost-before.txt");
    ASSERT_TRUE(std::regex_search(before, m, re));
    std::unique_ptr<CNodeDetectedDrive> found;
    for (uint32_t i = 0; i < scanner->GetFoundPartitionCount() && !found; ++i) {
        auto node = std::make_unique<CNodeDetectedDrive>(scanner.get(), disk, static_cast<int32_t>(i), false, nullptr);
        if (Col(node.get(), nodecolumn::kOffsetInSectors) == m[1].str())
            found = std::move(node);
    }
    ASSERT_NE(found, nullptr) << "no finding at sector " << m[1].str();
    EXPECT_EQ(Col(found.get(), nodecolumn::kTotalSectors), m[2].str());
    EXPECT_EQ(found->GetType(), nodetype::kDetected);
    EXPECT_FALSE(found->MatchesExisting());
    EXPECT_NE(U8(found->GetDetails()).find("Attributes found: Boot; "), std::string::npos) << U8(found->GetDetails());
    sPartitionFilter filter;
    EXPECT_TRUE(found->MatchesPartitionFilter(filter));
    filter.fileSystemMask = FsCode::Ntfs;
    EXPECT_FALSE(found->MatchesPartitionFilter(filter));

    const std::string copy = "cp --sparse=always " + kvtest::ShellQuote(Image("lost.img")) + " " +
                             kvtest::ShellQuote(Image("before.img"));
    const std::string same = "cmp " + kvtest::ShellQuote(Image("lost.img")) + " " + kvtest::ShellQuote(Image("before.img"));
    ASSERT_EQ(kvtest::RunTool(copy), 0);

    // The backup cannot be saved and the user does not go on: the restore
    // ends without writing and says so.
    std::vector<std::string> asked;
    nodequestion::SetAsker([&](const std::u16string& caption, const std::u16string&, uint32_t, uint32_t) {
        asked.push_back(U8(caption));
        return static_cast<uint32_t>(kMbNo);
    });
    sRestorePartOptions o;
    o.backup = true;
    o.letter = 255;
    EXPECT_FALSE(found->RestorePartition(&o));
    nodequestion::SetAsker(nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{"Error"});
    EXPECT_EQ(kvtest::RunTool(same), 0);
    for (const auto& line : visualiser.lines)
        EXPECT_EQ(line.second.find("Drive letter '"), std::string::npos) << "no letter was given";

    // Without a backup the kernel asks which boot sector to write; nobody
    // chooses one, so the restore ends cancelled and nothing is written.
    o.backup = false;
    EXPECT_FALSE(found->RestorePartition(&o));
    EXPECT_EQ(kvtest::RunTool(same), 0);
    found.reset();
}

// The views, on their own thread, read nodes only under the kernel lock:
// a broadcast sent while the sender holds it would keep them waiting.
bool KernelLockFreeElsewhere()
{
    bool free = false;
    std::thread other([&] {
        free = KernelLock().try_lock();
        if (free)
            KernelLock().unlock();
    });
    other.join();
    return free;
}

// The device scan tells the views of its findings with the kernel lock free;
// its findings join the device's children, borrowing the scan's scanner,
// and go with their scan.
TEST_F(NodeOpsTest, ScanFindingsAreAnnouncedOutsideTheLockAndBorrowersGoWithTheirScan)
{
    Open();
    CNodeDevice* disk = Disk(7);
    ASSERT_NE(disk, nullptr);
    const int32_t children = disk->GetChildCount();
    std::vector<std::tuple<uint32_t, void*, void*, bool>> sent;
    nodenotify::SetSender([&](uint32_t message, uint32_t, void* w, void* l) {
        sent.emplace_back(message, w, l, KernelLockFreeElsewhere());
    });
    sScanDeviceOptions d;
    d.endSector = std::stoll(Col(disk, nodecolumn::kTotalSectors));
    CNodeSuperScan* scan = disk->Scan(&d);
    ASSERT_NE(scan, nullptr);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::make_tuple(35209u, static_cast<void*>(scan->GetScanner()), static_cast<void*>(disk), true));
    EXPECT_EQ(CNodeSuperScan::OwnerOf(scan->GetScanner()), scan);
    EXPECT_EQ(disk->GetScan(disk->GetScanCount() - 1), scan);

    // The two partitions sfdisk deleted, after the device's own rows.
    ASSERT_EQ(disk->GetChildCount(), children + 2);
    auto* borrowed = dynamic_cast<CNodeDetectedDrive*>(disk->GetChild(children));
    ASSERT_NE(borrowed, nullptr);
    EXPECT_EQ(borrowed->GetScanner(), scan->GetScanner());
    const uint64_t serial = borrowed->GetSerial();
    const Scanner* scanner = scan->GetScanner();
    sent.clear();
    EXPECT_TRUE(disk->RemoveScan(scan));
    EXPECT_FALSE(disk->RemoveScan(scan));
    EXPECT_EQ(livenodes::Find(serial), nullptr);
    EXPECT_EQ(disk->GetChildCount(), children);
    EXPECT_EQ(CNodeSuperScan::OwnerOf(scanner), nullptr);
    // The views are told to drop what names a node that is gone.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::make_tuple(35773u, static_cast<void*>(nullptr), static_cast<void*>(nullptr), true));
    nodenotify::SetSender(nullptr);

    // Findings the device made again itself (a re-read) go with the scan too.
    scan = disk->Scan(&d);
    ASSERT_NE(scan, nullptr);
    disk->Populate(true);
    EXPECT_EQ(disk->GetChildCount(), children + 2);
    EXPECT_TRUE(disk->RemoveScan(scan));
    EXPECT_EQ(disk->GetChildCount(), children);
}

// A device scan's entry lists what it found, as its device shows it: the
// findings under the device, the table's drive where an entry holds the
// volume found; rows read again as the device reads its table anew.
TEST_F(NodeOpsTest, ADeviceScanListsWhatItFoundWhereItsDeviceShowsIt)
{
    Open();
    const auto rows = [](CNodeSuperScan* scan) {
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        return scan->GetListedChildren().Nodes();
    };
    const auto live = [](const std::vector<CNode*>& nodes) {
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        return std::all_of(nodes.begin(), nodes.end(), [](CNode* n) { return livenodes::Find(n->GetSerial()) == n; });
    };

    // The two partitions sfdisk deleted: the device's own rows of them.
    CNodeDevice* lost = Disk(7);
    ASSERT_NE(lost, nullptr);
    const int32_t children = lost->GetChildCount();
    sScanDeviceOptions d;
    d.endSector = std::stoll(Col(lost, nodecolumn::kTotalSectors));
    CNodeSuperScan* scan = lost->Scan(&d);
    ASSERT_NE(scan, nullptr);
    std::vector<CNode*> listed = rows(scan);
    ASSERT_EQ(listed.size(), scan->GetScanner()->GetFoundPartitionCount());
    EXPECT_EQ(Col(scan, nodecolumn::kPartitionsDetected), std::to_string(listed.size()));
    std::vector<std::string> starts;
    for (CNode* row : listed) {
        EXPECT_EQ(row->GetType(), nodetype::kDetected);
        EXPECT_EQ(row->GetParent(), lost) << "the device's row, not one of its own";
        starts.push_back(Col(row, nodecolumn::kOffsetInSectors));
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<std::string>{"2048", "86016"}));
    EXPECT_EQ(scan->GetChildCount(), 0) << "no partition of its own in the tree";
    // Read again, the device makes its rows anew: the list follows.
    lost->Populate(true);
    const std::vector<CNode*> again = rows(scan);
    EXPECT_EQ(again.size(), listed.size());
    EXPECT_TRUE(live(again));

    // A disk that is one volume: the table holds what the scan found, the
    // row is that volume's drive.
    CNodeDevice* whole = Disk(6);
    ASSERT_NE(whole, nullptr);
    d.endSector = std::stoll(Col(whole, nodecolumn::kTotalSectors));
    CNodeSuperScan* held = whole->Scan(&d);
    ASSERT_NE(held, nullptr);
    CNodePartition* volume = At(whole, 0);
    ASSERT_TRUE(volume && volume->GetChildCount() > 0);
    EXPECT_EQ(rows(held), std::vector<CNode*>{volume->GetChild(0)});
    EXPECT_EQ(Col(held, nodecolumn::kPartitionsDetected), "1");
    // Its report numbers as it counts.
    const std::string report = U8(held->GetDetails());
    EXPECT_NE(report.find("Partitions Detected: 1; "), std::string::npos) << report;
    EXPECT_NE(report.find("    1) "), std::string::npos) << report;
    EXPECT_EQ(report.find("    2) "), std::string::npos) << report;

    // A second scan finds the same volumes: the device shows them once, as
    // the first found them, and both scans list those rows. The first gone,
    // the device shows them as the second found them, which lists them.
    d.endSector = std::stoll(Col(lost, nodecolumn::kTotalSectors));
    CNodeSuperScan* second = lost->Scan(&d);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(rows(second), rows(scan));
    EXPECT_EQ(lost->GetChildCount(), children + 2);
    EXPECT_TRUE(lost->RemoveScan(scan));
    EXPECT_EQ(lost->GetChildCount(), children + 2);
    listed = rows(second);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(live(listed));
    for (CNode* row : listed)
        EXPECT_EQ(static_cast<CNodeDetectedDrive*>(row)->GetScanner(), second->GetScanner());

    // The scans gone, nothing of them is shown anywhere.
    EXPECT_TRUE(lost->RemoveScan(second));
    EXPECT_EQ(lost->GetChildCount(), children);
    EXPECT_TRUE(whole->RemoveScan(held));
}

// The finding of the device scan, and a virtual partition over the same
// sectors, restored through the command's run: the entry sfdisk had comes
// back, the node is gone, the device shows the partition and its volume is
// whole with the file copied in before.
class NodeRestoreTest : public NodeOpsTest {
protected:
    void RestoreAndCheck(bool isVirtual);
};

void NodeRestoreTest::RestoreAndCheck(bool isVirtual)
{
    // The entries sfdisk had: the FAT32 partition, then the NTFS one.
    const std::regex re(R"(start= *(\d+), size= *(\d+), type=(\w+))");
    const std::string before = ReadText("lost-before.txt");
    std::vector<sSfEntry> lost;
    for (std::sregex_iterator it(before.begin(), before.end(), re), end; it != end; ++it)
        lost.push_back({std::stoll((*it)[1].str()), std::stoll((*it)[2].str()), (*it)[3].str(), false});
    ASSERT_EQ(lost.size(), 2u);
    // A virtual partition is placed over the FAT32 one only.
    if (isVirtual)
        lost.resize(1);
    const std::string quoted = kvtest::ShellQuote(Image("lost.img"));
    const std::string part = kvtest::ShellQuote(Image("part.img"));
    Open();
    CNodeDevice* disk = Disk(7);
    ASSERT_NE(disk, nullptr);
    CNodeSuperScan* scan = nullptr;
    if (!isVirtual) {
        sScanDeviceOptions d;
        d.endSector = std::stoll(Col(disk, nodecolumn::kTotalSectors));
        scan = disk->Scan(&d);
        ASSERT_NE(scan, nullptr);
    }
    std::vector<sSfEntry> restored;
    for (size_t n = 0; n < lost.size(); ++n) {
        const sSfEntry& e = lost[n];
        SCOPED_TRACE(e.type);
        const std::string first = std::to_string(e.start);
        CNodeDetectedDrive* node =
            isVirtual ? disk->CreateVirtualPartition(FsCode::Fat32, e.start, e.size) : FindingAt(disk, e.start);
        ASSERT_NE(node, nullptr) << "no finding at " << first;
        // The volume's own boot sector is the one written.
        events.QueueChooseBootSector([](tVECTOR<unsigned char>& p, tVECTOR<unsigned char>&, tVECTOR<unsigned char>& t) {
            for (uint32_t i = 0; i < p.GetCount() && i < t.GetCount(); ++i)
                *t.GetAt(i) = *p.GetAt(i);
            return true;
        });
        // The first comes back active and as F:, the second plain.
        sRestorePartOptions o;
        o.letter = n == 0 ? 5 : 255;
        o.setActive = n == 0;
        visualiser.lines.clear();
        DeviceMap::ClearCalls();
        std::vector<std::tuple<uint32_t, uint32_t, void*>> sent;
        bool lockFree = true;
        nodenotify::SetSender([&](uint32_t message, uint32_t group, void* w, void*) {
            sent.emplace_back(message, group, w);
            lockFree = lockFree && KernelLockFreeElsewhere();
        });
        const sPartitionActionResult r = RunRestorePartition(node, o);
        nodenotify::SetSender(nullptr);
        EXPECT_EQ(sent, (std::vector<std::tuple<uint32_t, uint32_t, void*>>{
                            {35172, 0x4000, disk}, {35169, 2, disk}, {35173, 2, disk}}));
        // The views read the device under the kernel lock on their own thread.
        EXPECT_TRUE(lockFree);
        EXPECT_EQ(r.result, 0) << U8(r.error);
        EXPECT_EQ(U8(r.completion), "Partition has been restored successfully");
        EXPECT_EQ(U8(r.key), "msg_part_restored");
        bool restoredLine = false, letterLine = false;
        for (const auto& line : visualiser.lines) {
            restoredLine = restoredLine || line.second == "Partition has been successfully restored!";
            letterLine = letterLine || line.second == "Drive letter 'F' is assigned to the recovered partition.";
        }
        EXPECT_TRUE(restoredLine);
        EXPECT_EQ(letterLine, n == 0);
        bool mounted = false;
        for (const sDeviceMapCall& call : DeviceMap::Calls())
            mounted = mounted || (call.function == "SetVolumeMountPointW" && call.text.rfind("F:", 0) == 0 &&
                                  call.error == 0);
        EXPECT_EQ(mounted, n == 0);

        // The finding's node is gone; the device shows the partition.
        if (isVirtual) {
            for (int32_t i = 0; i < disk->GetChildCount(); ++i)
                EXPECT_EQ(dynamic_cast<CNodeDetectedDrive*>(disk->GetChild(i)), nullptr);
        } else {
            EXPECT_EQ(FindingAt(disk, e.start), nullptr);
        }
        restored.push_back(e);
        restored.back().bootable = n == 0;
        ExpectTreeMatches(7, "lost.img");
        if (!isVirtual) {
            // The device was read again: the findings not restored yet are
            // still under it, the restored one is a partition.
            std::vector<std::string> shown;
            for (int32_t i = 0; i < disk->GetChildCount(); ++i)
                if (auto* f = dynamic_cast<CNodeDetectedDrive*>(disk->GetChild(i)))
                    shown.push_back(Col(f, nodecolumn::kOffsetInSectors));
            for (size_t k = 0; k < lost.size(); ++k) {
                const bool there = std::find(shown.begin(), shown.end(), std::to_string(lost[k].start)) != shown.end();
                EXPECT_EQ(there, k > n) << lost[k].start;
            }
        }
        EXPECT_EQ(Sfdisk("lost.img"), restored);
        std::string out;
        EXPECT_EQ(kvtest::RunTool("sfdisk -V " + quoted, &out), 0) << out;

        // The volume is sound and holds the file copied in before.
        const bool fat = e.type == "c";
        EXPECT_EQ(kvtest::RunTool("dd if=" + quoted + " of=" + part + " bs=512 skip=" + first +
                                      " count=" + std::to_string(e.size) + " status=none && " +
                                      (fat ? "fsck.fat -n " : "ntfsfix -n ") + part,
                                  &out),
                  0)
            << out;
        EXPECT_EQ(kvtest::RunTool(fat ? "mdir -b -i " + part + " ::" : "ntfsls " + part, &out), 0) << out;
        EXPECT_NE(out.find("KEPT.TXT"), std::string::npos) << out;
        EXPECT_EQ(kvtest::RunTool(fat ? "mtype -i " + part + " ::KEPT.TXT" : "ntfscat " + part + " KEPT.TXT", &out),
                  0);
        EXPECT_EQ(out, ReadText("kept.txt"));
    }
}

TEST_F(NodeRestoreTest, AFindingOfTheDeviceScanComesBackWholeAndItsNodeGoes) { RestoreAndCheck(false); }

// A disk whose sector 0 is gone: its scan writes nothing; a restore asks
// once whether to initialise it. No ends the restore with nothing written;
// Yes writes a standard MBR and the entry, and the other finding of the
// same scan stays under the device for the next restore, which asks nothing.
TEST_F(NodeRestoreTest, ADiskWithoutATableIsInitialisedAtItsFirstRestoreOnly)
{
    const std::string quoted = kvtest::ShellQuote(Image("lost.img"));
    ASSERT_EQ(kvtest::RunTool("dd if=/dev/zero of=" + quoted + " bs=512 count=1 conv=notrunc status=none"), 0);
    ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + quoted + " " + kvtest::ShellQuote(Image("before.img"))), 0);
    const std::string same = "cmp " + quoted + " " + kvtest::ShellQuote(Image("before.img"));
    Open();
    CNodeDevice* disk = Disk(7);
    ASSERT_NE(disk, nullptr);
    EXPECT_FALSE(disk->IsInitialized());
    sScanDeviceOptions d;
    d.endSector = std::stoll(Col(disk, nodecolumn::kTotalSectors));
    ASSERT_NE(disk->Scan(&d), nullptr);
    EXPECT_EQ(kvtest::RunTool(same), 0) << "the scan wrote";
    // The findings, which the scan put under the device.
    const auto finding = [&](int64_t first) -> CNodeDetectedDrive* {
        for (int32_t i = 0; i < disk->GetChildCount(); ++i)
            if (auto* f = dynamic_cast<CNodeDetectedDrive*>(disk->GetChild(i));
                f && Col(f, nodecolumn::kOffsetInSectors) == std::to_string(first))
                return f;
        return nullptr;
    };
    ASSERT_NE(finding(2048), nullptr);
    ASSERT_NE(finding(86016), nullptr);

    std::vector<std::string> asked;
    uint32_t answer = kMbNo;
    nodequestion::SetAsker([&](const std::u16string& caption, const std::u16string& text, uint32_t buttons, uint32_t) {
        asked.push_back(U8(caption));
        EXPECT_EQ(buttons, static_cast<uint32_t>(kMbYesNo));
        EXPECT_NE(U8(text).find("standard MBR"), std::string::npos) << U8(text);
        return answer;
    });
    sRestorePartOptions o;
    sPartitionActionResult r = RunRestorePartition(finding(2048), o);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.errorKind, kExCancelled);
    EXPECT_EQ(asked, std::vector<std::string>{"Restoring detected partition"});
    EXPECT_EQ(kvtest::RunTool(same), 0) << "No wrote";
    ASSERT_NE(finding(2048), nullptr);

    // Yes: one question, then the entry; the NTFS finding stays.
    const auto ownBootSector = [](tVECTOR<unsigned char>& p, tVECTOR<unsigned char>&, tVECTOR<unsigned char>& t) {
        for (uint32_t i = 0; i < p.GetCount() && i < t.GetCount(); ++i)
            *t.GetAt(i) = *p.GetAt(i);
        return true;
    };
    asked.clear();
    answer = kMbYes;
    events.QueueChooseBootSector(ownBootSector);
    r = RunRestorePartition(finding(2048), o);
    EXPECT_EQ(r.result, 0) << U8(r.error);
    EXPECT_EQ(asked, std::vector<std::string>{"Restoring detected partition"});
    EXPECT_TRUE(disk->IsInitialized());
    EXPECT_EQ(finding(2048), nullptr);
    ASSERT_NE(finding(86016), nullptr);

    asked.clear();
    events.QueueChooseBootSector(ownBootSector);
    r = RunRestorePartition(finding(86016), o);
    EXPECT_EQ(r.result, 0) << U8(r.error);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(finding(86016), nullptr);
    nodequestion::SetAsker(nullptr);
    ExpectTreeMatches(7, "lost.img");
    std::string out;
    EXPECT_EQ(kvtest::RunTool("sfdisk -V " + quoted, &out), 0) << out;
    const std::vector<sSfEntry> table = Sfdisk("lost.img");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(std::make_pair(table[0].start, table[0].size), std::make_pair(int64_t{2048}, int64_t{81920}));
    EXPECT_EQ(std::make_pair(table[1].start, table[1].size), std::make_pair(int64_t{86016}, int64_t{40960}));
}

TEST_F(NodeRestoreTest, AVirtualPartitionComesBackWholeAndLeavesItsDevice) { RestoreAndCheck(true); }

// What the windows show of a finding and of a virtual partition: the
// attribute rows and boxes as the scanner found the structures, the one
// information page, the menu without restore for a virtual partition, and
// only the node's own commands on.
TEST_F(NodeOpsTest, AFindingShowsItsAttributesPageMenuAndCommands)
{
    Open();
    const std::regex re(R"(start= *(\d+), size= *(\d+))");
    std::smatch m;
    const std::string before = ReadText("lost-before.txt");
    ASSERT_TRUE(std::regex_search(before, m, re));
    sScanDeviceOptions d;
    d.endSector = std::stoll(Col(Disk(7), nodecolumn::kTotalSectors));
    CNodeSuperScan* scan = Disk(7)->Scan(&d);
    ASSERT_NE(scan, nullptr);
    CNodeDetectedDrive* found = FindingAt(Disk(7), std::stoll(m[1].str()));
    ASSERT_NE(found, nullptr);
    CNodeDetectedDrive* placed =
        Disk(7)->CreateVirtualPartition(FsCode::Fat32, std::stoll(m[1].str()), std::stoll(m[2].str()));
    ASSERT_NE(placed, nullptr);

    // The FAT rows, in order, each as the attributes say.
    std::unique_ptr<CPropertyItem> rows = found->BuildProperties();
    ASSERT_NE(rows, nullptr);
    CPropertyItem* group = rows->Find(u"Partition attributes");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(rows->GetChild(rows->GetChildCount() - 1), group);
    EXPECT_EQ(group->flags, CPropertyItem::kExpanded);
    const std::vector<std::pair<std::string, uint32_t>> fatRows = {
        {"Primary Boot Sector", 0x1}, {"Copy Boot Sector", 0x2}, {"FAT", 0x4}, {"Copy FAT", 0x100}, {"Root Folder", 0x20}};
    ASSERT_EQ(group->GetChildCount(), fatRows.size());
    for (size_t i = 0; i < fatRows.size(); ++i) {
        EXPECT_EQ(U8(group->GetChild(i)->name), fatRows[i].first);
        EXPECT_EQ(U8(group->GetChild(i)->value), (found->GetAttributes() & fatRows[i].second) ? "Yes" : "No");
    }
    EXPECT_EQ(U8(group->GetChild(0)->value), "Yes") << "the boot sector is what the scan found";

    // One page; its texts and the boxes (the NTFS-only ones hidden).
    for (CNodeDetectedDrive* n : {found, placed}) {
        FakeSheet sheet;
        n->AddPropertyPages(sheet);
        ASSERT_EQ(sheet.pages.size(), 1u);
        EXPECT_EQ(sheet.pages[0].dialogId, 10676u);
        EXPECT_EQ(sheet.pages[0].title, "General");
    }
    std::vector<std::pair<int32_t, std::u16string>> texts;
    found->GetPageTexts(10676, texts);
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[1].first, 1066);
    EXPECT_EQ(U8(texts[1].second), Col(found, nodecolumn::kName));
    EXPECT_EQ(U8(texts[5].second), "FAT32");
    std::vector<int32_t> shown, checked;
    for (const sAttributeBox& b : found->GetAttributeBoxes()) {
        if (b.shown)
            shown.push_back(b.control);
        if (b.checked)
            checked.push_back(b.control);
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{1188, 1189, 1193, 1194, 1195}));
    EXPECT_NE(std::find(checked.begin(), checked.end(), 1188), checked.end());

    // Menus: a virtual partition can be neither restored nor copied.
    FakeMenu foundMenu, placedMenu;
    found->BuildContextMenu(foundMenu);
    placed->BuildContextMenu(placedMenu);
    const std::vector<std::string> tail = {"-", "Search...:4008", "Create Raw Disk Image:4028", "Open in Hex Editor:4010",
                                           "-", "Active Table>[1:4048|2:4049]"};
    std::vector<std::string> foundLines = {"Scan:4025", "Restore Partition:4064"};
    std::vector<std::string> placedLines = {"Scan:4025"};
    for (auto* lines : {&foundLines, &placedLines})
        lines->insert(lines->end(), tail.begin(), tail.end());
    foundLines.push_back("Create Virtual Copy:4045");
    for (auto* lines : {&foundLines, &placedLines})
        lines->insert(lines->end(), {"Modify:4046", "Exclude:4047", "-", "Properties:4078"});
    EXPECT_FALSE(found->MatchesExisting());
    EXPECT_EQ(foundMenu.Lines(), foundLines);
    EXPECT_EQ(placedMenu.Lines(), placedLines);

    // Only the node's own table; the "Active Table" items name the file
    // system's tables, as a drive's do, the one mounted checked.
    RecordingUI ui;
    placed->UpdateUI(ui);
    EXPECT_EQ(ui.Enabled(), (std::set<uint32_t>{4025, 4024, 4008, 4078, 4045, 4046, 4047, 4010, 4048, 4049, 4144}));
    EXPECT_EQ(ui.texts, (std::map<uint32_t, std::string>{{4048, "FAT 1"}, {4049, "FAT 2"}}));
    EXPECT_EQ(ui.Checked(), std::set<uint32_t>{4048});
    RecordingUI foundUi;
    found->UpdateUI(foundUi);
    EXPECT_TRUE(foundUi.enabled[4064]);
    EXPECT_TRUE(foundUi.enabled[4028]);

    // The NTFS finding (the table's second partition): "$MFT" and "$MFT
    // Mirror"; choosing the mirror mounts the volume from it, and the
    // volume is read as before.
    ASSERT_TRUE(std::regex_search(before.cbegin() + m.position(0) + m.length(0), before.cend(), m, re));
    CNodeDetectedDrive* ntfs = FindingAt(Disk(7), std::stoll(m[1].str()));
    ASSERT_NE(ntfs, nullptr);
    RecordingUI first;
    ntfs->UpdateUI(first);
    EXPECT_EQ(first.texts, (std::map<uint32_t, std::string>{{4048, "$MFT"}, {4049, "$MFT Mirror"}}));
    EXPECT_EQ(first.Checked(), std::set<uint32_t>{4048});
    for (uint8_t table : {uint8_t{2}, uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(table));
        ASSERT_TRUE(ntfs->SetActiveTable(table));
        EXPECT_EQ(ntfs->GetDrive()->GetActiveTable(), table);
        RecordingUI after;
        ntfs->UpdateUI(after);
        EXPECT_EQ(after.texts, (std::map<uint32_t, std::string>{{4048, "$MFT"}, {4049, "$MFT Mirror"}}));
        EXPECT_EQ(after.Checked(), std::set<uint32_t>{table == 1 ? 4048u : 4049u});
        sScanDriveOptions read;
        read.mode = 0;
        ntfs->Scan(&read);
        std::unique_ptr<Folder> root(ntfs->GetDrive()->GetRootFolder());
        ASSERT_NE(root, nullptr);
        bool kept = false;
        for (uint32_t i = 0; i < root->GetFileCount(true) && !kept; ++i) {
            std::unique_ptr<File> f(root->GetFile(i));
            kept = f && U8(Of(f->GetName())) == "KEPT.TXT";
        }
        EXPECT_TRUE(kept);
    }
}

// The two partitions one scan found on the disk are read: a partition made
// after them and deleted again, and the restore of the FAT32 one, each read
// the disk's table again, and the findings not restored keep their files,
// folder rows and scan times throughout; a session saved then holds the
// NTFS one's file scan. The FAT32 volume, a partition now, is offered for
// restore nowhere: a new scan of the disk leaves it out of the disk's
// rows, and its finding in that scan has no Restore in its menu, the
// command greyed, and a restore of it writes nothing.
TEST_F(NodeRestoreTest, AFindingKeepsItsFilesWhileTheTableChangesAndARestoredOneIsOfferedNoMore)
{
    Open();
    CNodeDevice* disk = Disk(7);
    ASSERT_NE(disk, nullptr);
    sScanDeviceOptions d;
    d.endSector = std::stoll(Col(disk, nodecolumn::kTotalSectors));
    ASSERT_NE(disk->Scan(&d), nullptr);
    // Both findings read: their files, the time of the read, their rows.
    struct sRead {
        int64_t first;
        std::string finished, rows;
    };
    std::vector<sRead> reads = {{2048, "", ""}, {86016, "", ""}};
    for (sRead& one : reads) {
        CNodeDetectedDrive* found = FindingAt(disk, one.first);
        ASSERT_NE(found, nullptr) << one.first;
        sScanDriveOptions read;
        read.force = true;
        read.mode = 1;
        found->Scan(&read);
        found->Populate(false);
        ASSERT_TRUE(found->scanned);
        ASSERT_NE(found->GetRootFolder(), nullptr);
        one.finished = U8(ScanTimeText(found->finishTime, 1));
        ASSERT_NE(found->GetTreeItem(), nullptr);
        one.rows = ItemsBelow(static_cast<const FakeTree::Item*>(found->GetTreeItem()));
    }
    ASSERT_NE(reads[1].rows.find("$Extend\n"), std::string::npos) << reads[1].rows;
    const auto keptAfter = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const sRead& one : reads) {
            SCOPED_TRACE(one.first);
            CNodeDetectedDrive* now = FindingAt(disk, one.first);
            ASSERT_NE(now, nullptr);
            EXPECT_TRUE(now->scanned) << "read again from nothing";
            ASSERT_NE(now->GetRootFolder(), nullptr);
            bool kept = false;
            for (CNode* c : now->GetRootFolder()->GetChildren().Nodes())
                kept = kept || U8(c->GetDisplayName()) == "KEPT.TXT";
            EXPECT_TRUE(kept);
            EXPECT_EQ(U8(ScanTimeText(now->finishTime, 1)), one.finished);
            const auto* item = static_cast<const FakeTree::Item*>(now->GetTreeItem());
            ASSERT_NE(item, nullptr);
            EXPECT_FALSE(item->deleted);
            EXPECT_EQ(ItemsBelow(item), one.rows);
        }
    };

    // A FAT16 partition in the free space after the two, then deleted.
    sPartitionActionOptions o;
    o.action = partaction::kCreate;
    o.firstSector = 129024;
    o.sectorCount = 40960;
    o.fileSystem = FsCode::Fat16;
    // The disk's free space: the whole of it, its table being empty.
    CNodePartition* free = nullptr;
    for (int32_t i = 0; i < disk->GetChildCount() && !free; ++i)
        if (auto* p = dynamic_cast<CNodePartition*>(disk->GetChild(i));
            p && Col(p, nodecolumn::kFileSystem) == "Unallocated")
            free = p;
    ASSERT_NE(free, nullptr);
    sPartitionActionResult r = RunPartitionAction(free, o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    ASSERT_NE(At(disk, 129024), nullptr);
    keptAfter("create");
    o = sPartitionActionOptions();
    o.action = partaction::kDelete;
    r = RunPartitionAction(At(disk, 129024), o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    keptAfter("delete");

    // The FAT32 finding restored.
    events.QueueChooseBootSector([](tVECTOR<unsigned char>& p, tVECTOR<unsigned char>&, tVECTOR<unsigned char>& t) {
        for (uint32_t i = 0; i < p.GetCount() && i < t.GetCount(); ++i)
            *t.GetAt(i) = *p.GetAt(i);
        return true;
    });
    sRestorePartOptions restore;
    r = RunRestorePartition(FindingAt(disk, 2048), restore);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    EXPECT_EQ(FindingAt(disk, 2048), nullptr);
    reads.erase(reads.begin());
    keptAfter("restore");
    const std::vector<sSfEntry> table = Sfdisk("lost.img");
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].start, 2048);

    // The session keeps the file scan of the NTFS finding.
    const std::string session = dir + "/kept.rvx";
    const CKString programDir = kvtest::ProgramPath(dir);
    root->SaveSession(nullptr, std::u16string(programDir.c_str()) + u"\\kept.rvx");
    EXPECT_TRUE(std::regex_search(kvtest::ReadFileBytes(session), std::regex(R"(sector_first *= *86016)")))
        << kvtest::ReadFileBytes(session);

    // A new scan finds the FAT32 volume again: its table entry keeps it
    // out of the disk's rows; the NTFS one is still the one read.
    CNodeSuperScan* again = disk->Scan(&d);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(FindingAt(disk, 2048), nullptr);
    keptAfter("scan again");
    Scanner* scanner = again->GetScanner();
    CNodeDetectedDrive* held = nullptr;
    std::unique_ptr<CNodeDetectedDrive> probe;
    for (uint32_t i = 0; i < scanner->GetFoundPartitionCount() && !held; ++i) {
        probe = std::make_unique<CNodeDetectedDrive>(scanner, disk, static_cast<int32_t>(i), false, again);
        if (Col(probe.get(), nodecolumn::kOffsetInSectors) == "2048")
            held = probe.get();
    }
    ASSERT_NE(held, nullptr) << "the scan found the FAT32 volume again";
    EXPECT_FALSE(held->IsRestorable());
    EXPECT_TRUE(FindingAt(disk, 86016)->IsRestorable());
    FakeMenu menu;
    held->BuildContextMenu(menu);
    for (const std::string& line : menu.Lines())
        EXPECT_EQ(line.find("Restore"), std::string::npos) << line;
    RecordingUI ui;
    held->UpdateUI(ui);
    EXPECT_FALSE(ui.enabled[4064]);
    RecordingUI other;
    FindingAt(disk, 86016)->UpdateUI(other);
    EXPECT_TRUE(other.enabled[4064]);
    const auto sum = [&] {
        std::string out;
        kvtest::RunTool("sha1sum < " + kvtest::ShellQuote(Image("lost.img")), &out);
        return out;
    };
    const std::string image = sum();
    r = RunRestorePartition(held, restore);
    EXPECT_NE(r.result, 0);
    EXPECT_NE(U8(r.error).find("in the partition table already"), std::string::npos) << U8(r.error);
    EXPECT_EQ(sum(), image) << "nothing written";
    probe.reset();
}

// The backup through the save dialog and back through the open dialog: a
// partition deleted after the save is in the table again, as sfdisk says.
TEST_F(NodeOpsTest, ABackupSavedThroughTheDialogBringsTheTableBack)
{
    Open();
    auto kindAndText = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const generic_exception& e) {
            return std::to_string(e.Kind()) + "|" + U8(e.Describe());
        }
        return std::string();
    };
    // No dialog answers: both are cancelled, logged only.
    EXPECT_EQ(kindAndText([&] { Disk(0)->SavePartitioningBackup(u""); }),
              "8|Saving Device Partitioning Backup is canceled.");
    EXPECT_EQ(kindAndText([&] { Disk(0)->LoadPartitioningBackup(u""); }),
              "8|Load Device Partitioning Backup has been canceled by user");

    std::vector<nodequestion::sFileQuestion> asked;
    // The path as the program (and the kernel) sees it.
    const std::u16string chosen = Of(kvtest::ProgramPath(dir + "/disk0.mbr"));
    nodequestion::SetFileAsker([&](const nodequestion::sFileQuestion& q) {
        asked.push_back(q);
        return chosen;
    });
    EXPECT_EQ(kindAndText([&] { Disk(0)->SavePartitioningBackup(u""); }), "");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].save);
    EXPECT_EQ(U8(asked[0].title), "Save Device Partitioning Backup");
    EXPECT_EQ(U8(asked[0].initialName), Col(Disk(0), nodecolumn::kPlainName) + ".mbr");
    EXPECT_EQ(U8(asked[0].filter), "Device Partitioning Backup (*.mbr)|*.mbr||");
    EXPECT_EQ(kvtest::RunTool("test -s " + kvtest::ShellQuote(dir + "/disk0.mbr")), 0);
    sPartitionActionOptions o;
    o.action = partaction::kDelete;
    ASSERT_EQ(RunPartitionAction(At(Disk(0), 2048), o).result, 0);
    ASSERT_NE(Sfdisk("mbr.img"), kMbrTable);
    EXPECT_EQ(kindAndText([&] { Disk(0)->LoadPartitioningBackup(u""); }), "");
    nodequestion::SetFileAsker(nullptr);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[1].save);
    EXPECT_EQ(U8(asked[1].title), "Load Device Partitioning Backup");
    EXPECT_EQ(Sfdisk("mbr.img"), kMbrTable);
    ExpectTreeMatches(0, "mbr.img");
    EXPECT_EQ(Col(At(Disk(0), 2048), nodecolumn::kFileSystem), "FAT16");
}

// A low-level scan of a drive scans the first finding that coincides with
// an existing drive for files and tells the windows; with autosave the
// result folder is made. The device scan announces its findings.
TEST_F(NodeOpsTest, ScansAnnounceTheirResultsAndFollowUpOnAnExistingDrive)
{
    Open();
    std::vector<std::pair<uint32_t, uint32_t>> sent;
    std::vector<void*> params;
    nodenotify::SetSender([&](uint32_t message, uint32_t group, void* w, void* l) {
        sent.emplace_back(message, group);
        params.push_back(w);
        params.push_back(l);
    });
    sScanDeviceOptions d;
    d.endSector = std::stoll(Col(Disk(7), nodecolumn::kTotalSectors));
    CNodeSuperScan* scan = Disk(7)->Scan(&d);
    ASSERT_NE(scan, nullptr);
    ASSERT_EQ(sent, (std::vector<std::pair<uint32_t, uint32_t>>{{35209, 8}}));
    // The closing line is the command's: the node writes none.
    for (const auto& line : visualiser.lines)
        EXPECT_EQ(line.second.find("scan completed"), std::string::npos) << line.second;
    EXPECT_EQ(Disk(7)->GetScanCount(), 1);
    EXPECT_EQ(Disk(7)->GetScan(0), scan);
    EXPECT_EQ(params[0], scan->GetScanner());
    EXPECT_EQ(params[1], Disk(7));

    auto* drive = dynamic_cast<CNodeDrive*>(At(Disk(0), 18432)->GetChild(0));
    ASSERT_NE(drive, nullptr);
    sent.clear();
    sScanDriveOptions o;
    o.lowLevel = true;
    o.autosave = true;
    const CKString programDir = kvtest::ProgramPath(dir);
    o.resultFolder = std::u16string(programDir.c_str()) + u"\\results\\low";
    drive->Scan(&o);
    auto* low = dynamic_cast<CNodeSuperScan*>(drive->lastScan);
    ASSERT_NE(low, nullptr);
    CNodeDetectedDrive* existing = nullptr;
    for (int32_t i = 0; i < low->GetChildCount() && !existing; ++i) {
        auto* found = dynamic_cast<CNodeDetectedDrive*>(low->GetChild(i));
        if (found && found->MatchesExisting())
            existing = found;
    }
    ASSERT_NE(existing, nullptr) << U8(low->GetDetails());
    EXPECT_TRUE(existing->scanned);
    EXPECT_TRUE(existing->IsPopulated());
    EXPECT_EQ(sent, (std::vector<std::pair<uint32_t, uint32_t>>{{35210, 0x802}}));
    for (int32_t i = 0; i < low->GetChildCount(); ++i) {
        auto* other = dynamic_cast<CNodeDrive*>(low->GetChild(i));
        if (other && other != existing) {
            EXPECT_FALSE(other->scanned) << "only the first is followed up";
        }
    }
    // The autosave leaves the scan's file and its companion there.
    EXPECT_EQ(kvtest::RunTool("test -d " + kvtest::ShellQuote(dir + "/results/low")), 0);
    std::string saved;
    kvtest::RunTool("cd " + kvtest::ShellQuote(dir + "/results/low") + " && ls", &saved);
    EXPECT_NE(saved.find(".scaninfo\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(".scan\n"), std::string::npos) << saved;
    nodenotify::SetSender(nullptr);
}

// The logged letter change: the letter reaches the system; a held letter
// and anything but A-Z are refused before the drive loses its own.
TEST_F(NodeOpsTest, ALoggedLetterChangeReachesTheSystemOrChangesNothing)
{
    Open();
    auto* drive = dynamic_cast<CNodeDrive*>(At(Disk(0), 18432)->GetChild(0));
    ASSERT_NE(drive, nullptr);
    for (const char16_t refused : {u'C', u'k', u'1'}) {
        DeviceMap::ClearCalls();
        try {
            drive->ChangeLetter(refused);
            ADD_FAILURE() << "changed to " << static_cast<char>(refused);
        } catch (const generic_exception& e) {
            EXPECT_EQ(U8(e.Describe()), "New drive letter assignment has been failed");
        }
        for (const sDeviceMapCall& call : DeviceMap::Calls())
            EXPECT_NE(call.function, "DeleteVolumeMountPointW");
    }
    EXPECT_EQ(U8(drive->GetDriveName()), "D:");
    DeviceMap::ClearCalls();
    visualiser.lines.clear();
    drive->ChangeLetter(u'K');
    bool letter = false;
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        letter = letter || (call.function == "SetVolumeMountPointW" && call.text.rfind("K:", 0) == 0 && call.error == 0);
    EXPECT_TRUE(letter);
    ASSERT_EQ(visualiser.lines.size(), 2u);
    EXPECT_EQ(visualiser.lines[0].second.rfind("Change drive letter '", 0), 0u) << visualiser.lines[0].second;
    EXPECT_NE(visualiser.lines[0].second.find("' to 'K:' for the drive "), std::string::npos);
    EXPECT_EQ(visualiser.lines[1], (std::pair<int32_t, std::string>{kLogSuccess, "New drive letter has been assigned successfully"}));
}

// The partition-actions command: the action on the target, the views told
// around it, its completion and the closing line; refusals end with errors
// and change nothing.
TEST_F(NodeOpsTest, ThePartitionCommandRunsItsActionAndTellsTheViews)
{
    Open();
    RecordingVisualiser commands;
    SetModuleVisualiser(kModuleCommands, &commands);
    std::vector<std::tuple<uint32_t, uint32_t, void*, intptr_t>> sent;
    nodenotify::SetSender([&](uint32_t message, uint32_t group, void* w, void* l) {
        sent.emplace_back(message, group, w, reinterpret_cast<intptr_t>(l));
    });
    CDeviceManagerOptions command(&events, u"korvel");
    EXPECT_EQ(command.values.action, partaction::kCreate);
    EXPECT_EQ(command.values.letter, 255);
    EXPECT_TRUE(command.values.quickFormat);
    EXPECT_TRUE(command.values.ignoreAlignment);

    // The active FAT32 primary loses its flag.
    CNodeDevice* disk = Disk(0);
    command.values.action = partaction::kSetActive;
    command.values.setActive = false;
    command.SetTarget(At(disk, 18432));
    std::u16string report;
    command.Describe(report);
    EXPECT_EQ(U8(report), "Korvelis command options:\n"
                          "  Action:                             Set Active Partition\n"
                          "  Partition:          " +
                              std::string(40 - Col(At(disk, 18432), nodecolumn::kName).size(), ' ') +
                              Col(At(disk, 18432), nodecolumn::kName) +
                              "\n  Set as Active:                                            No\n");
    EXPECT_EQ(command.Run(), 0u);
    std::vector<sSfEntry> expected = kMbrTable;
    expected[1].bootable = false;
    EXPECT_EQ(Sfdisk("mbr.img"), expected);
    using Sent = std::tuple<uint32_t, uint32_t, void*, intptr_t>;
    // The frame drops its selection before the action replaces the nodes.
    EXPECT_EQ(sent, (std::vector<Sent>{{35173, 2, nullptr, 0}, {35774, 32, disk, 1}, {35173, 2, disk, 0},
                                       {35774, 32, nullptr, 0}, {35774, 32, nullptr, 0}}));
    // The target was replaced by the re-read: the command names it no more.
    EXPECT_EQ(command.GetTarget(), nullptr);
    EXPECT_EQ(commands.finishes, (std::vector<std::pair<std::string, std::string>>{
                                     {"Active partition has been set.", "msg_part_active"}, {"", ""}}));

    // Refused: the wrong kind of target, an unknown action, no target.
    const std::string copy = "cp --sparse=always " + kvtest::ShellQuote(Image("mbr.img")) + " " +
                             kvtest::ShellQuote(Image("before.img"));
    ASSERT_EQ(kvtest::RunTool(copy), 0);
    struct sCase {
        const char* name;
        uint8_t action;
        bool target;
        uint32_t result;
    };
    for (const sCase& c : {sCase{"initialise a partition", partaction::kInitializeDisk, true, 2},
                           sCase{"unknown action", 9, true, 6}, sCase{"no target", partaction::kDelete, false, 2}}) {
        SCOPED_TRACE(c.name);
        commands.finishes.clear();
        command.SetDefaults();
        command.values.action = c.action;
        command.SetTarget(c.target ? At(Disk(0), 2048) : nullptr);
        EXPECT_EQ(command.Run(), c.result);
        ASSERT_FALSE(commands.finishes.empty());
        EXPECT_EQ(commands.finishes.back(),
                  (std::pair<std::string, std::string>{"Execution has been completed with errors", ""}));
        EXPECT_EQ(kvtest::RunTool("cmp " + kvtest::ShellQuote(Image("mbr.img")) + " " +
                                  kvtest::ShellQuote(Image("before.img"))),
                  0);
    }
    // A target that a re-read of its device deleted since it was set (a
    // refresh, another command) is no target: its report names nothing and
    // the run writes nothing.
    command.SetDefaults();
    command.values.action = partaction::kDelete;
    command.SetTarget(At(Disk(0), 2048));
    Disk(0)->Populate(true);
    std::u16string stale;
    command.Describe(stale);
    EXPECT_EQ(U8(stale), "Korvelis command options:\n  Action:         " + std::string(40 - 16, ' ') + "Delete Partition\n");
    DeviceMap::ClearCalls();
    commands.finishes.clear();
    EXPECT_EQ(command.Run(), 2u);
    ASSERT_FALSE(commands.finishes.empty());
    EXPECT_EQ(commands.finishes.back(),
              (std::pair<std::string, std::string>{"Execution has been completed with errors", ""}));
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        EXPECT_EQ(call.function.find("Write"), std::string::npos) << call.function;
    EXPECT_EQ(kvtest::RunTool("cmp " + kvtest::ShellQuote(Image("mbr.img")) + " " +
                              kvtest::ShellQuote(Image("before.img"))),
              0);
    ExpectTreeMatches(0, "mbr.img");
    nodenotify::SetSender(nullptr);
    SetModuleVisualiser(kModuleCommands, nullptr);
}

TEST(NodeDetectedTexts, QualityNamesAndDeviceErrorTexts)
{
    EXPECT_EQ(U8(CNodeDetectedDrive::QualityText(1)), "Very Bad");
    EXPECT_EQ(U8(CNodeDetectedDrive::QualityText(8)), "Excellent");
    EXPECT_EQ(U8(CNodeDetectedDrive::QualityText(0)), "Unknown");
    EXPECT_EQ(U8(CNodeDevice::GetErrorText(14)), "Unknown Error");
    EXPECT_EQ(U8(CNodePartition::GetErrorText(14)), "Unable to assign drive letter");
    EXPECT_EQ(U8(CNodePartition::GetErrorText(15)), "Unknown error");
}

TEST_F(NodeOpsTest, DeviceAndLowLevelDriveScansFindPartitionsWhereTheToolsPutThem)
{
    Open();
    const std::regex re(R"(start= *(\d+), size= *(\d+))");
    std::smatch m;
    const std::string before = ReadText("lost-before.txt");
    ASSERT_TRUE(std::regex_search(before, m, re));

    // The device scan finds the removed FAT32 partition.
    sScanDeviceOptions d;
    d.endSector = std::stoll(Col(Disk(7), nodecolumn::kTotalSectors));
    CNodeSuperScan* scan = Disk(7)->Scan(&d);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(U8(scan->resultText), "Scan completed");
    EXPECT_TRUE(scan->completed);
    CNodeDetectedDrive* found = FindingAt(Disk(7), std::stoll(m[1].str()));
    ASSERT_NE(found, nullptr) << U8(scan->GetDetails());
    EXPECT_EQ(Col(found, nodecolumn::kTotalSectors), m[2].str());

    // A virtual partition over the same sectors.
    CNodeDetectedDrive* placed =
        Disk(7)->CreateVirtualPartition(FsCode::Fat32, std::stoll(m[1].str()), std::stoll(m[2].str()));
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(placed->IsVirtual());
    EXPECT_NE(Col(placed, nodecolumn::kName).find("[virtual]"), std::string::npos);
    EXPECT_EQ(placed->GetIcon(), 36);

    // The low-level scan of a drive outside a partition: its range keeps one
    // more sector, but never passes the device's end.
    std::unique_ptr<Drive> volume;
    {
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        ASSERT_GT(Disk(6)->GetDevice()->GetDriveCount(), 0u);
        volume.reset(Disk(6)->GetDevice()->GetDrive(0));
    }
    ASSERT_NE(volume, nullptr);
    CNodeDrive drive(volume.release(), Disk(6));
    sScanDriveOptions o;
    o.lowLevel = true;
    drive.Scan(&o);
    auto* low = dynamic_cast<CNodeSuperScan*>(drive.lastScan);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(root->GetScanCount(), 2) << "the device scan, then this one";
    EXPECT_EQ(low->firstSector, 0);
    EXPECT_EQ(low->sectorCount, std::stoll(Col(Disk(6), nodecolumn::kTotalSectors)));
    // The found files come first; then the volume itself.
    CNode* volumeFound = nullptr;
    for (int32_t i = 0; i < low->GetChildCount() && !volumeFound; ++i)
        if (low->GetChild(i)->GetType() == nodetype::kDetected)
            volumeFound = low->GetChild(i);
    ASSERT_NE(volumeFound, nullptr);
    EXPECT_EQ(Col(volumeFound, nodecolumn::kOffsetInSectors), "0");
    EXPECT_EQ(Col(volumeFound, nodecolumn::kTotalSectors), Col(Disk(6), nodecolumn::kTotalSectors));
}

TEST_F(NodeOpsTest, GptEntriesAreCreatedAndDeletedAndTheTableStaysSound)
{
    Open();
    CNodePartition* free = nullptr;
    for (int32_t i = 0; i < Disk(1)->GetChildCount() && !free; ++i)
        if (Col(Disk(1)->GetChild(i), nodecolumn::kFileSystem) == "Unallocated" && std::stoll(Col(Disk(1)->GetChild(i), nodecolumn::kFirstSector)) >= 34816)
            free = static_cast<CNodePartition*>(Disk(1)->GetChild(i));
    ASSERT_NE(free, nullptr);
    sPartitionActionOptions o;
    o.action = partaction::kCreate;
    o.firstSector = 34816;
    o.sectorCount = 8192;
    o.fileSystem = FsCode::Fat16;
    sPartitionActionResult r = RunPartitionAction(free, o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("sgdisk -v " + kvtest::ShellQuote(Image("gpt.img")), &out), 0);
    EXPECT_NE(out.find("No problems found"), std::string::npos) << out;
    EXPECT_EQ(kvtest::RunTool("sgdisk -i 3 " + kvtest::ShellQuote(Image("gpt.img")), &out), 0);
    EXPECT_NE(out.find("First sector: 34816"), std::string::npos) << out;
    ASSERT_NE(At(Disk(1), 34816), nullptr) << "the tree shows the new entry";

    o = sPartitionActionOptions();
    o.action = partaction::kDelete;
    r = RunPartitionAction(At(Disk(1), 34816), o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    EXPECT_EQ(kvtest::RunTool("sgdisk -v " + kvtest::ShellQuote(Image("gpt.img")), &out), 0);
    EXPECT_NE(out.find("No problems found"), std::string::npos) << out;
    EXPECT_EQ(At(Disk(1), 34816), nullptr);
}

TEST_F(NodeOpsTest, ACreateGoesOnWithoutItsLetterAndStopsAtAFailedFormat)
{
    Open();
    // C: is held: the partition is made without a letter, and still set
    // active.
    sPartitionActionOptions o;
    o.action = partaction::kCreate;
    o.firstSector = 149504;
    o.sectorCount = 40960;
    o.fileSystem = FsCode::Fat16;
    o.letter = 2;
    o.setActive = true;
    sPartitionActionResult r = RunPartitionAction(At(Disk(0), 149504, true), o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    EXPECT_EQ(U8(r.completion), "New partition has been created successfully");
    std::vector<sSfEntry> t = Sfdisk("mbr.img");
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[3].start, 149504);
    EXPECT_TRUE(t[3].bootable);
    EXPECT_EQ(U8(At(Disk(0), 2048)->GetDriveName()), "C:") << "the holder keeps its letter";
    bool warned = false;
    for (const auto& line : visualiser.lines)
        warned = warned || (line.first == kLogWarning && line.second.find("drive letter") != std::string::npos);
    EXPECT_TRUE(warned) << "result 14 is a warning";

    // A format the kernel refuses ends the create; the entry stays. (A
    // logical drive: the main table is full now.)
    CNodePartition* container = At(Disk(0), 100352);
    ASSERT_NE(container, nullptr);
    CNodePartition* free = nullptr;
    for (int32_t i = 0; i < container->GetChildCount(); ++i)
        if (Col(container->GetChild(i), nodecolumn::kFileSystem) == "Unallocated" &&
            (!free || std::stoll(Col(container->GetChild(i), nodecolumn::kTotalSectors)) >
                          std::stoll(Col(free, nodecolumn::kTotalSectors))))
            free = static_cast<CNodePartition*>(container->GetChild(i));
    ASSERT_NE(free, nullptr);
    const int64_t start = std::stoll(Col(free, nodecolumn::kFirstSector));
    o = sPartitionActionOptions();
    o.action = partaction::kCreate;
    o.firstSector = start;
    o.sectorCount = 4096;
    o.fileSystem = FsCode::Fat16;
    o.format = true;
    r = RunPartitionAction(free, o);
    if (r.result != 0)
        EXPECT_EQ(U8(r.error).rfind("Partition formatting has been failed.\n", 0), 0u) << U8(r.error) << " at " << start;
    else
        EXPECT_EQ(kvtest::RunTool("dd if=" + kvtest::ShellQuote(Image("mbr.img")) + " of=" +
                                  kvtest::ShellQuote(Image("new.img")) + " bs=512 skip=" + std::to_string(start) +
                                  " count=4096 status=none && "
                                  "fsck.fat -n " + kvtest::ShellQuote(Image("new.img"))),
                  0);
    t = Sfdisk("mbr.img");
    ASSERT_EQ(t.size(), 7u);
    bool made = false;
    for (const sSfEntry& e : t)
        made = made || e.start == start;
    EXPECT_TRUE(made) << "the entry stays after the failed format";
    ExpectTreeMatches(0, "mbr.img");
}

TEST_F(NodeOpsTest, ARestoreWhoseContainerCannotBeMadeAsksWhileTheMainTableHasRoom)
{
    Open();
    // Three used main entries and free gaps: a second container is refused,
    // and the user is asked whether to go on as a primary partition.
    CNodeDetectedDrive* placed = Disk(0)->CreateVirtualPartition(FsCode::Fat16, 149504, 40960);
    ASSERT_NE(placed, nullptr);
    ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(Image("mbr.img")) + " " +
                              kvtest::ShellQuote(Image("before.img"))),
              0);
    std::vector<std::string> asked;
    nodequestion::SetAsker([&](const std::u16string& caption, const std::u16string&, uint32_t, uint32_t) {
        asked.push_back(U8(caption));
        return static_cast<uint32_t>(kMbNo);
    });
    sRestorePartOptions o;
    o.createExtended = true;
    // Room for the logical drive's table sector before the partition.
    o.extendedStart = 149504 - 2048;
    o.extendedSize = 40960 + 2048;
    // The user's No is a cancel: nothing written, no failure.
    EXPECT_FALSE(placed->RestorePartition(&o));
    nodequestion::SetAsker(nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{"Creating Extended Partition failed"});
    EXPECT_EQ(kvtest::RunTool("cmp " + kvtest::ShellQuote(Image("mbr.img")) + " " +
                              kvtest::ShellQuote(Image("before.img"))),
              0);
}

TEST_F(NodeOpsTest, AReadyDriveIsASearchTarget)
{
    Open();
    auto* drive = dynamic_cast<CNodeDrive*>(At(Disk(0), 2048)->GetChild(0));
    ASSERT_NE(drive, nullptr);
    std::unique_ptr<SearchContext> context;
    try {
        context.reset(drive->GetSearchContext());
    } catch (const generic_exception& e) {
        EXPECT_EQ(U8(e.Describe()), "Unable to retrieve the search context.") << "only a missing search refuses";
        return;
    }
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(U8(context->name), U8(drive->GetName()));
    EXPECT_EQ(context->GetNode(), drive);
    EXPECT_NE(context->search, nullptr);
}

// A finding restored inside a container made for it: sfdisk shows the new
// container holding the logical partition at the finding's sectors, and the
// volume there is whole with the file copied in before.
TEST_F(NodeRestoreTest, AFindingComesBackAsALogicalInsideANewContainer)
{
    const int64_t start = 86016, size = 40960, containerStart = 83968;
    const std::string quoted = kvtest::ShellQuote(Image("lost.img"));
    Open();
    CNodeDevice* disk = Disk(7);
    ASSERT_NE(disk, nullptr);
    // The device holds the node; a restore that writes the entry deletes it.
    CNodeDetectedDrive* node = disk->CreateVirtualPartition(FsCode::Ntfs, start, size);
    ASSERT_NE(node, nullptr);
    events.QueueChooseBootSector([](tVECTOR<unsigned char>& p, tVECTOR<unsigned char>&, tVECTOR<unsigned char>& t) {
        for (uint32_t i = 0; i < p.GetCount() && i < t.GetCount(); ++i)
            *t.GetAt(i) = *p.GetAt(i);
        return true;
    });
    sRestorePartOptions o;
    o.createExtended = true;
    o.extendedStart = containerStart;
    o.extendedSize = start + size - containerStart;
    visualiser.lines.clear();
    const sPartitionActionResult r = RunRestorePartition(node, o);
    EXPECT_EQ(r.result, 0) << U8(r.error);
    bool containerLine = false;
    for (const auto& line : visualiser.lines)
        containerLine = containerLine || line.second == "Extended partition (container) has been successfully created.";
    EXPECT_TRUE(containerLine);

    const std::vector<sSfEntry> t = Sfdisk("lost.img");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].start, containerStart);
    EXPECT_EQ(t[0].size, start + size - containerStart);
    EXPECT_TRUE(t[0].type == "5" || t[0].type == "f") << t[0].type;
    EXPECT_EQ(t[1].start, start);
    EXPECT_EQ(t[1].size, size);
    EXPECT_EQ(t[1].type, "7");
    std::string out;
    EXPECT_EQ(kvtest::RunTool("sfdisk -V " + quoted, &out), 0) << out;
    ExpectTreeMatches(7, "lost.img");

    const std::string part = kvtest::ShellQuote(Image("part.img"));
    EXPECT_EQ(kvtest::RunTool("dd if=" + quoted + " of=" + part + " bs=512 skip=" + std::to_string(start) +
                                  " count=" + std::to_string(size) + " status=none && ntfsfix -n " + part,
                              &out),
              0)
        << out;
    EXPECT_EQ(kvtest::RunTool("ntfscat " + part + " KEPT.TXT", &out), 0);
    EXPECT_EQ(out, ReadText("kept.txt"));
}

// Wipe ("Kill partition") over the free space after the container: the
// area reads back as zeros (cmp with /dev/zero), every other byte of the
// disk is as before, and the action says so; stopped half-way it says it
// was terminated.
TEST_F(NodeOpsTest, WipeZeroesTheFreeAreaAndNothingElse)
{
    const int64_t first = 149504, count = 262144 - 149504;
    const std::string image = Image("mbr.img"), before = Image("before.img");
    ASSERT_EQ(kvtest::RunTool("head -c $((" + std::to_string(count) + " * 512)) /dev/urandom | dd of=" +
                              kvtest::ShellQuote(image) + " bs=512 seek=" + std::to_string(first) +
                              " conv=notrunc status=none && cp " + kvtest::ShellQuote(image) + " " +
                              kvtest::ShellQuote(before)),
              0);
    auto cmp = [](const std::string& a, uint64_t aFrom, const std::string& b, uint64_t bFrom, uint64_t bytes) {
        return kvtest::RunTool("cmp -n " + std::to_string(bytes) + " -i " + std::to_string(aFrom) + ":" +
                               std::to_string(bFrom) + " " + kvtest::ShellQuote(a) + " " + kvtest::ShellQuote(b));
    };
    // Stopped: the third progress poll cancels (the clock moves on at every
    // look, so that every poll reaches the sink).
    GetKernelProgress().SetClock([]() -> uint32_t {
        static uint32_t t = 1000;
        return t += 2;
    });
    Open();
    events.QueueCancelled(false);
    events.QueueCancelled(false);
    events.QueueCancelled(true);
    sPartitionActionOptions o;
    o.action = partaction::kWipe;
    CNodePartition* free = At(Disk(0), first, true);
    ASSERT_NE(free, nullptr);
    sPartitionActionResult r = RunPartitionAction(free, o);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(U8(r.error), "Killing terminated by user");
    GetKernelProgress().SetClock(nullptr);
    const uint64_t written = 3 * 255 * 512, from = static_cast<uint64_t>(first) * 512;
    EXPECT_EQ(cmp(image, from, "/dev/zero", 0, written), 0);
    EXPECT_EQ(cmp(image, from + written, before, from + written, static_cast<uint64_t>(count) * 512 - written), 0);
    EXPECT_EQ(cmp(image, 0, before, 0, from), 0);
    TearDown();

    Open();
    free = At(Disk(0), first, true);
    ASSERT_NE(free, nullptr);
    r = RunPartitionAction(free, o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    EXPECT_EQ(U8(r.completion), "Selected partition area has been killed by zero's.");
    EXPECT_EQ(cmp(image, static_cast<uint64_t>(first) * 512, "/dev/zero", 0, static_cast<uint64_t>(count) * 512), 0);
    EXPECT_EQ(cmp(image, 0, before, 0, static_cast<uint64_t>(first) * 512), 0);
    EXPECT_EQ(Sfdisk("mbr.img"), kMbrTable);
}

// A virtual partition is listed under its disk in its place by first
// sector, between the table's rows, and is named without a number: no scan
// found it.
TEST_F(NodeOpsTest, AVirtualPartitionIsListedInItsPlaceWithoutANumber)
{
    Open();
    CNodeDevice* disk = Disk(0);
    ASSERT_NE(disk, nullptr);
    CNodeDetectedDrive* placed = disk->CreateVirtualPartition(FsCode::Fat16, 2048, 16384);
    ASSERT_NE(placed, nullptr);
    std::vector<int64_t> firsts;
    int32_t at = -1;
    for (int32_t i = 0; i < disk->GetChildCount(); ++i) {
        firsts.push_back(CNodeDevice::FirstSectorOf(disk->GetChild(i)));
        if (disk->GetChild(i) == placed)
            at = i;
    }
    EXPECT_TRUE(std::is_sorted(firsts.begin(), firsts.end()));
    // After the table's row at the same sector, before the later ones.
    ASSERT_GT(at, 0);
    EXPECT_EQ(firsts[static_cast<size_t>(at)], 2048);
    EXPECT_LT(at + 1, disk->GetChildCount());
    // The label and the letter of the volume at its place, no number.
    EXPECT_EQ(U8(placed->GetColumnText(nodecolumn::kName)), "PRIMARY16 (C) [virtual]");
}
