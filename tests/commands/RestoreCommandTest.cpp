// The partition restore command: its settings, its report, the analysis of
// the boot sectors the kernel offers (sectors made by mkfs.fat and mkntfs),
// the choice it makes from them, and its thread over the findings of a real
// scan of a disk whose partitions sfdisk removed.
#include "app/MessageButtons.h"
#include "app/Platform.h"
#include "kernel/api/CIRoot.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodeQuestions.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/ScanDriveOptions.h"
#include "tests/commands/CommandsTestEnv.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestEnv.h"
#include "ui/commands/RestorePartCommand.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using commandtest::SettingsTest;
using commandtest::U8;

namespace {

std::string Quote(const std::string& s) { return kvtest::ShellQuote(s); }

std::string IniValue(const std::string& key)
{
    std::string out;
    if (kvtest::RunTool("crudini --get " + Quote(commandtest::LinuxSettingsPath()) + " restore " + key, &out) != 0)
        return "(missing)";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

void Fill(tVECTOR<unsigned char>& v, const std::string& bytes, size_t count = std::string::npos)
{
    v.RemoveAll();
    for (size_t i = 0; i < bytes.size() && i < count; ++i)
        v.Add(static_cast<unsigned char>(bytes[i]));
}

std::string Bytes(tVECTOR<unsigned char>& v)
{
    std::string out;
    for (uint32_t i = 0; i < v.GetCount(); ++i)
        out += static_cast<char>(*v.GetAt(i));
    return out;
}

// The first sector of volumes the independent tools made.
struct sMadeSectors {
    std::string fat12, fat16, fat32, ntfs;
};

const sMadeSectors& MadeSectors()
{
    static const sMadeSectors made = [] {
        const std::string dir = kvtest::ScratchDir("restore-sectors");
        // IMG in the command is the image's path.
        const auto make = [&](const std::string& name, std::string command) {
            const std::string image = Quote(dir + "/" + name);
            for (size_t at; (at = command.find("IMG")) != std::string::npos;)
                command.replace(at, 3, image);
            std::string out;
            EXPECT_EQ(kvtest::RunTool("rm -f " + image + " && " + command + " 2>&1", &out), 0) << out;
            return kvtest::ReadFileBytes(dir + "/" + name).substr(0, 512);
        };
        sMadeSectors m;
        m.fat12 = make("f12.img", "mkfs.fat -C -F 12 -s 4 -h 63 IMG 4096");
        m.fat16 = make("f16.img", "mkfs.fat -C -F 16 -s 2 -h 63 IMG 16384");
        m.fat32 = make("f32.img", "mkfs.fat -C -F 32 -s 1 -h 63 IMG 40960");
        m.ntfs = make("ntfs.img", "truncate -s 16M IMG && mkntfs -q -Q -F -p 63 -H 255 -S 63 IMG");
        return m;
    }();
    return made;
}

class RestoreOptions : public SettingsTest {};

} // namespace

TEST_F(RestoreOptions, DefaultsSaveAndLoad)
{
    CRestorePartOptions o(&monitor);
    EXPECT_TRUE(o.backup);
    EXPECT_TRUE(o.autoSync);
    EXPECT_EQ(o.backupFolder, platform::DocumentsFolder());
    EXPECT_TRUE(o.backupFile.empty());
    EXPECT_EQ(o.letter, 255);
    EXPECT_FALSE(o.setActive || o.createExtended);
    EXPECT_EQ(o.extendedStart, 0);
    EXPECT_EQ(o.extendedSize, 0);
    EXPECT_EQ(o.GetTarget(), nullptr);

    o.backup = false;
    o.autoSync = false;
    o.backupFolder = u"D:\\Backups";
    // What a restore chooses for itself is not kept.
    o.letter = 5;
    o.setActive = true;
    o.backupFile = u"D:\\Backups\\disk.mbr";
    o.Save();
    EXPECT_EQ(IniValue("bkp"), "0");
    EXPECT_EQ(IniValue("auto_sync"), "0");
    EXPECT_EQ(IniValue("bkp_path"), "D:\\Backups");
    CRestorePartOptions again(&monitor);
    EXPECT_FALSE(again.backup);
    EXPECT_FALSE(again.autoSync);
    EXPECT_EQ(again.backupFolder, u"D:\\Backups");
    EXPECT_EQ(again.letter, 255);
    EXPECT_FALSE(again.setActive);
    EXPECT_TRUE(again.backupFile.empty());
}

// Values spoilt by hand or by another program read as the defaults.
TEST_F(RestoreOptions, SpoiltValuesReadAsTheirDefaults)
{
    const std::u16string documents = platform::DocumentsFolder();
    struct Case {
        std::string bkp, autoSync, path;
        bool backup, sync;
        std::u16string folder;
    };
    const std::string longPath = "C:\\" + std::string(5000, 'x');
    const std::vector<Case> cases = {
        {"2", "yes", "relative\\folder", true, true, documents},
        {"-1", "", "", true, true, documents},
        {"1x", "01", longPath, true, true, documents},
        {"0", "1", "\\\\server\\share", false, true, u"\\\\server\\share"},
        {"1", "0", "E:\\", true, false, u"E:\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bkp + " " + c.autoSync + " " + c.path.substr(0, 20));
        GetSettings().WriteString(u"restore", u"bkp", U16FromUtf8(c.bkp));
        GetSettings().WriteString(u"restore", u"auto_sync", U16FromUtf8(c.autoSync));
        GetSettings().WriteString(u"restore", u"bkp_path", U16FromUtf8(c.path));
        CRestorePartOptions o(&monitor);
        EXPECT_EQ(o.backup, c.backup);
        EXPECT_EQ(o.autoSync, c.sync);
        EXPECT_EQ(o.backupFolder, c.folder);
    }
}

TEST_F(RestoreOptions, Report)
{
    struct Case {
        uint8_t letter;
        bool backup, container, sync;
        std::vector<std::string> lines;
    };
    const auto pad = [](const std::string& s) { return std::string(40 - s.size(), ' ') + s; };
    const std::vector<Case> cases = {
        {5, true, true, true,
         {"Restore partition options:", "  Drive Letter:   " + pad("F"), "  Set Active:     " + pad("Yes"),
          "  Backup MBR:     " + pad("Yes"), "    to:           " + pad("C:\\b\\disk.mbr"),
          "  Create Extended:" + pad("Yes"),
          "    in range:     from sector 86015 with size 40961 sectors",
          "  Synchronization:" + pad("Auto")}},
        // No letter shows as a blank; the lines of what is off are left out.
        {255, false, false, false,
         {"Restore partition options:", "  Drive Letter:   " + pad(" "), "  Set Active:     " + pad("No"),
          "  Backup MBR:     " + pad("No"), "  Create Extended:" + pad("No"), "  Synchronization:" + pad("Manual")}},
    };
    for (const Case& c : cases) {
        CRestorePartOptions o(&monitor);
        o.letter = c.letter;
        o.setActive = c.letter != 255;
        o.backup = c.backup;
        o.backupFile = u"C:\\b\\disk.mbr";
        o.createExtended = c.container;
        o.extendedStart = 86015;
        o.extendedSize = 40961;
        o.autoSync = c.sync;
        std::u16string text;
        o.Describe(text);
        std::string expected;
        for (const auto& line : c.lines)
            expected += line + "\n";
        EXPECT_EQ(U8(text), expected);
    }
}

TEST_F(RestoreOptions, AnalysisOfMadeSectors)
{
    const sMadeSectors& made = MadeSectors();
    for (const std::string* sector : {&made.fat12, &made.fat16, &made.fat32, &made.ntfs}) {
        SCOPED_TRACE(sector == &made.ntfs ? "ntfs" : sector->substr(82, 5) + sector->substr(54, 5));
        ASSERT_EQ(sector->size(), 512u);
        CRestorePartOptions o(&monitor);
        tVECTOR<unsigned char> primary, copy, templ;
        Fill(primary, *sector);
        Fill(copy, *sector);
        Fill(templ, *sector);
        // Sound, identical, matching.
        EXPECT_TRUE(o.AnalyzeBootSectors(primary, copy, templ));
        EXPECT_TRUE(o.primary.plausible);
        EXPECT_TRUE(o.copy.plausible);
        EXPECT_TRUE(o.primary.matchesTemplate);
        EXPECT_TRUE(o.copy.matchesTemplate);
        EXPECT_TRUE(o.primaryEqualsCopy);

        // A template of another size matches neither.
        std::string other = *sector;
        if (sector == &made.ntfs)
            other[40] = static_cast<char>(other[40] ^ 8);
        else
            other[0x11] = static_cast<char>(other[0x11] ^ 0x10); // root entries
        Fill(templ, other);
        EXPECT_TRUE(o.AnalyzeBootSectors(primary, copy, templ));
        EXPECT_FALSE(o.primary.matchesTemplate);
        EXPECT_FALSE(o.copy.matchesTemplate);

        // A copy of 100 bytes is no sector (its bytes are not read as 512),
        // and the verdicts of the run before do not stay.
        Fill(templ, *sector);
        Fill(copy, *sector, 100);
        EXPECT_FALSE(o.AnalyzeBootSectors(primary, copy, templ));
        EXPECT_FALSE(o.copy.IsPresent());
        EXPECT_FALSE(o.copy.plausible);
        EXPECT_FALSE(o.copy.matchesTemplate);
        EXPECT_FALSE(o.primaryEqualsCopy);
        EXPECT_TRUE(o.primary.plausible);
        EXPECT_EQ(o.GetVerdicts().copyPresent, false);

        // No primary at all: none of its verdicts is left.
        primary.RemoveAll();
        Fill(copy, *sector);
        EXPECT_FALSE(o.AnalyzeBootSectors(primary, copy, templ));
        EXPECT_FALSE(o.primary.IsPresent());
        EXPECT_FALSE(o.primary.plausible);
        EXPECT_FALSE(o.primary.matchesTemplate);
        EXPECT_TRUE(o.copy.plausible);

        // A damaged sector (no signature) is not plausible.
        std::string broken = *sector;
        broken[510] = 0;
        Fill(primary, broken);
        o.AnalyzeBootSectors(primary, copy, templ);
        EXPECT_FALSE(o.primary.plausible);
        EXPECT_FALSE(o.primaryEqualsCopy);
    }
}

namespace {
int g_dialogShown = 0;
int WritingDialog(CRestorePartOptions* o)
{
    ++g_dialogShown;
    // The dialog writes its choice into the template's vector.
    Fill(*o->templ.vector, std::string(512, 'D'));
    return 1;
}
} // namespace

// What the restore writes: the template's vector as the choice leaves it.
TEST_F(RestoreOptions, ChoiceLeftInTheTemplate)
{
    const std::string sound = MadeSectors().fat32;
    std::string damaged = sound;
    damaged[510] = damaged[511] = 0;
    std::string otherTemplate = sound;
    otherTemplate[0x20] = static_cast<char>(otherTemplate[0x20] ^ 1); // total sectors
    const std::string multi = sound + std::string(1024, 'm');
    struct Case {
        const char* what;
        std::string primary, copy, templ;
        bool autoSync;
        bool answer;
        std::string written; // the template's bytes after the choice
        int dialogs;
    };
    const std::vector<Case> cases = {
        {"identical sound sectors: nothing written", multi, sound, sound, true, true, "", 0},
        {"damaged copy: the primary", multi, damaged, sound, true, true, multi, 0},
        {"damaged primary: the copy", damaged, sound, sound, true, true, sound, 0},
        {"both damaged: the template", damaged, damaged, otherTemplate, true, true, otherTemplate, 0},
        {"another layout: the user", sound, sound, otherTemplate, true, true, std::string(512, 'D'), 1},
        {"manual: the user", sound, sound, sound, false, true, std::string(512, 'D'), 1},
    };
    const auto previous = CRestorePartOptions::SetSyncDialog(&WritingDialog);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_dialogShown = 0;
        CRestorePartOptions o(&monitor);
        o.autoSync = c.autoSync;
        tVECTOR<unsigned char> p, k, t;
        Fill(p, c.primary);
        Fill(k, c.copy);
        Fill(t, c.templ);
        EXPECT_EQ(o.ChooseBootSector(p, k, t), c.answer);
        EXPECT_TRUE(Bytes(t) == c.written);
        EXPECT_EQ(g_dialogShown, c.dialogs);
        EXPECT_EQ(o.templ.vector, nullptr); // the kernel's vectors are not kept
    }
    // Without a dialog the open choice stops the restore, nothing chosen.
    CRestorePartOptions::SetSyncDialog(nullptr);
    CRestorePartOptions o(&monitor);
    o.autoSync = false;
    tVECTOR<unsigned char> p, k, t;
    Fill(p, sound);
    Fill(k, sound);
    Fill(t, sound);
    EXPECT_FALSE(o.ChooseBootSector(p, k, t));
    EXPECT_TRUE(Bytes(t) == sound);
    CRestorePartOptions::SetSyncDialog(previous);
}

namespace {

CRestorePartOptions* g_restore = nullptr;

// The program's chooser: the data object's restore set answers.
bool TestChooser(CApplicationData*, tVECTOR<unsigned char>& p, tVECTOR<unsigned char>& c, tVECTOR<unsigned char>& t)
{
    return g_restore && g_restore->ChooseBootSector(p, c, t);
}

std::string Fixture(const std::string& name) { return kvtest::FixtureFile("nodes", name); }

// lost.img of the node tests: a FAT32 volume at 2048 (81920 sectors) and an
// NTFS one at 86016 (40960), both removed by sfdisk --delete.
class RestoreRun : public SettingsTest {
protected:
    static constexpr int64_t kFat = 2048, kFatSize = 81920, kNtfs = 86016, kNtfsSize = 40960;

    void SetUp() override
    {
        SettingsTest::SetUp();
        dir = kvtest::ScratchDir("restore-run");
        image = dir + "/lost.img";
        Copy();
        previous = CEventsMonitor::SetBootSectorChooser(&TestChooser);
    }
    void TearDown() override
    {
        g_restore = nullptr;
        CEventsMonitor::SetBootSectorChooser(previous);
        Close();
        SettingsTest::TearDown();
    }
    void Copy()
    {
        ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + Quote(Fixture("lost.img")) + " " + Quote(image)), 0);
    }
    void Close()
    {
        root.reset();
        kernel.reset();
        disk = nullptr;
        results = nullptr;
        Platform().Reset();
        DeviceMap::Unload();
    }
    // The kernel reports to a monitor owned by a data object, as in the program.
    void Open(bool scan = true, int64_t scanEnd = kNtfs + kNtfsSize + 2048)
    {
        Platform().Reset();
        ASSERT_TRUE(DeviceMap::LoadText("disk 7 lost.img\n", kvtest::NativePathU16(dir).c_str()))
            << DeviceMap::LastError();
        kernel = std::make_unique<CIRoot>();
        ASSERT_NE(kernel->Open(&owned, 0, 0, 0), nullptr);
        root = std::make_unique<CNodeRoot>(u"(LOCAL)", kernel.get());
        root->Populate(true);
        CNodeDevices* list = root->GetDeviceList();
        for (int32_t i = 0; i < list->GetChildCount() && !disk; ++i)
            if (list->GetChild(i)->GetColumnText(nodecolumn::kDevicePlatform) == u"\\\\.\\PhysicalDrive7")
                disk = static_cast<CNodeDevice*>(list->GetChild(i));
        ASSERT_NE(disk, nullptr);
        if (!scan)
            return;
        // The scan covers both volumes and stops short of the empty rest.
        sScanDeviceOptions options;
        options.endSector = scanEnd;
        results = disk->Scan(&options);
        ASSERT_NE(results, nullptr);
    }
    // The found partitions the scan put under the disk.
    std::vector<CNodeDetectedDrive*> Findings()
    {
        std::vector<CNodeDetectedDrive*> out;
        for (CNode* c : disk->GetChildren().Nodes())
            if (auto* found = dynamic_cast<CNodeDetectedDrive*>(c))
                out.push_back(found);
        return out;
    }
    CNodeDetectedDrive* Finding(int64_t first)
    {
        for (CNodeDetectedDrive* found : Findings())
            if (found->GetColumnText(nodecolumn::kOffsetInSectors) == U16FromAscii(std::to_string(first)))
                return found;
        return nullptr;
    }
    std::string Sector(int64_t n) { return kvtest::ReadFileBytes(image).substr(static_cast<size_t>(n) * 512, 512); }
    void Zero(int64_t n)
    {
        ASSERT_EQ(kvtest::RunTool("dd if=/dev/zero of=" + Quote(image) + " bs=512 count=1 conv=notrunc status=none seek=" +
                                  std::to_string(n)),
                  0);
    }
    // The independent checker's word on the volume at first.
    int Check(const std::string& tool, int64_t first, int64_t count, std::string& out)
    {
        const std::string part = dir + "/part.img";
        return kvtest::RunTool("dd if=" + Quote(image) + " of=" + Quote(part) + " bs=512 status=none skip=" +
                                   std::to_string(first) + " count=" + std::to_string(count) + " && " + tool + " " +
                                   Quote(part) + " 2>&1",
                               &out);
    }
    uint32_t Restore(CRestorePartOptions& o, CNode* target)
    {
        g_restore = &o;
        o.SetTarget(target);
        return CRestorePartOptions::RestorePartitionThreadProc(&o);
    }

    std::string dir, image;
    int token = 0;
    // Any address stands for the data object: the chooser only passes it on.
    CEventsMonitor owned{reinterpret_cast<CApplicationData*>(&token)};
    CEventsMonitor::BootSectorChooser previous = nullptr;
    std::unique_ptr<CIRoot> kernel;
    std::unique_ptr<CNodeRoot> root;
    CNodeDevice* disk = nullptr;
    CNodeSuperScan* results = nullptr;
};

} // namespace

// Without a found partition there is nothing to restore: the text is only
// logged, and nothing is written.
TEST_F(RestoreRun, NoFoundPartitionNoRestore)
{
    Open(false);
    const std::string before = kvtest::ReadFileBytes(image);
    for (CNode* target : {static_cast<CNode*>(nullptr), static_cast<CNode*>(disk)}) {
        visualiser.Clear();
        CRestorePartOptions o(&owned);
        EXPECT_EQ(Restore(o, target), 2u);
        EXPECT_EQ(visualiser.Lines().back(), "Finish 'Execution has been completed with errors' ''");
        bool logged = false;
        for (const auto& line : log.Lines())
            logged = logged || line.find("No partition is selected to restore! Operation aborted.") != std::string::npos;
        EXPECT_TRUE(logged);
        EXPECT_TRUE(user.Boxes().empty());
    }
    EXPECT_TRUE(kvtest::ReadFileBytes(image) == before);
}

TEST_F(RestoreRun, FindingsComeBackWithTheirBootSectorsMended)
{
    struct Case {
        const char* what;
        std::vector<int64_t> zeroed; // sectors zeroed before the scan
    };
    const std::vector<Case> cases = {{"intact", {}}, {"FAT32 copy and NTFS primary zeroed", {kFat + 6, kNtfs}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Copy();
        const std::string fatBoot = Sector(kFat), ntfsBoot = Sector(kNtfs), ntfsCopy = Sector(kNtfs + kNtfsSize - 1);
        for (int64_t sector : c.zeroed)
            Zero(sector);
        Open();
        for (int64_t first : {kFat, kNtfs}) {
            CNodeDetectedDrive* node = Finding(first);
            ASSERT_NE(node, nullptr) << first;
            const size_t findings = Findings().size();
            visualiser.Clear();
            CRestorePartOptions o(&owned);
            o.backup = false;
            EXPECT_EQ(Restore(o, node), 0u);
            EXPECT_TRUE(visualiser.Has("Finish 'Partition has been restored successfully' 'msg_part_restored'"));
            EXPECT_EQ(Findings().size(), findings - 1);
            EXPECT_EQ(o.GetTarget(), nullptr);
        }
        Close();
        std::string out;
        kvtest::RunTool("sfdisk -d " + Quote(image), &out);
        EXPECT_NE(out.find("start=        2048, size=       81920, type=c"), std::string::npos) << out;
        EXPECT_NE(out.find("start=       86016, size=       40960, type=7"), std::string::npos) << out;
        EXPECT_EQ(kvtest::RunTool("sfdisk -V " + Quote(image), &out), 0) << out;
        // Sound sectors stay as they were; a damaged one takes its twin's bytes.
        EXPECT_TRUE(Sector(kFat) == fatBoot);
        EXPECT_TRUE(Sector(kFat + 6) == fatBoot);
        EXPECT_TRUE(Sector(kNtfs) == ntfsBoot);
        EXPECT_TRUE(Sector(kNtfs + kNtfsSize - 1) == ntfsCopy);
        EXPECT_EQ(Check("fsck.fat -n", kFat, kFatSize, out), 0) << out;
        EXPECT_EQ(out.find("differences between boot sector and its backup"), std::string::npos) << out;
        EXPECT_EQ(Check("ntfsfix -n", kNtfs, kNtfsSize, out), 0) << out;
    }
}

// A container is made with its first sector wiped: one at the partition's
// first sector is refused before anything is written; one a track before it
// holds the partition as a logical drive, with the backup taken first.
TEST_F(RestoreRun, ContainerAroundTheFoundPartition)
{
    Open(true, kNtfs); // the FAT32 volume alone
    CNodeDetectedDrive* node = Finding(kFat);
    ASSERT_NE(node, nullptr);
    const std::string before = kvtest::ReadFileBytes(image);
    CRestorePartOptions o(&owned);
    o.backup = false;
    o.createExtended = true;
    o.extendedStart = kFat;
    o.extendedSize = kFatSize;
    EXPECT_EQ(Restore(o, node), 2u);
    EXPECT_TRUE(kvtest::ReadFileBytes(image) == before);
    EXPECT_TRUE(visualiser.Has("Finish 'Execution has been completed with errors' ''"));
    EXPECT_EQ(Finding(kFat), node); // still found

    const uint32_t track = 63;
    o.extendedStart = kFat - track;
    o.extendedSize = (kFatSize + track + track - 1) / track * track;
    o.backup = true;
    const std::string backup = dir + "/disk7.mbr";
    // The path as the program (and the kernel) sees it.
    o.backupFile = std::u16string(kvtest::ProgramPath(backup).c_str());
    visualiser.Clear();
    EXPECT_EQ(Restore(o, node), 0u);
    EXPECT_TRUE(visualiser.Has("Finish 'Partition has been restored successfully' 'msg_part_restored'"));
    Close();
    std::string out;
    kvtest::RunTool("sfdisk -d " + Quote(image), &out);
    // The container's and the logical drive's types are the kernel's (LBA kinds).
    EXPECT_NE(out.find("start=        1985, size=       82026, type=f"), std::string::npos) << out;
    EXPECT_NE(out.find("start=        2048, size=       81920, type=b"), std::string::npos) << out;
    EXPECT_EQ(kvtest::RunTool("sfdisk -V " + Quote(image), &out), 0) << out;
    EXPECT_EQ(Check("fsck.fat -n", kFat, kFatSize, out), 0) << out;
    EXPECT_EQ(kvtest::RunTool("mtype -i " + Quote(dir + "/part.img") + " ::KEPT.TXT", &out), 0);
    EXPECT_EQ(out, kvtest::ReadFileBytes(Fixture("kept.txt")));
    EXPECT_FALSE(kvtest::ReadFileBytes(backup).empty());
}

// The backup holds the disk as it was before the restore's first write,
// the initialisation of a disk without a table included. A second restore
// given the same file name keeps the first backup and writes beside it;
// only a caller that says the user agreed replaces a file. Loading the
// first backup gives the disk without a table back.
TEST_F(RestoreRun, BackupsHoldTheDiskBeforeTheFirstWriteAndNeverReplaceOneAnother)
{
    Zero(0);
    const std::string bare = kvtest::ReadFileBytes(image);
    Open();
    std::vector<std::string> asked;
    nodequestion::SetAsker([&](const std::u16string& caption, const std::u16string&, uint32_t, uint32_t) {
        asked.push_back(U8(caption));
        return static_cast<uint32_t>(kMbYes);
    });
    const std::string first = dir + "/backups/disk7.mbr", second = dir + "/backups/disk7(000001).mbr";
    std::string afterFirst;
    for (int64_t at : {kFat, kNtfs}) {
        CNodeDetectedDrive* node = Finding(at);
        ASSERT_NE(node, nullptr) << at;
        CRestorePartOptions o(&owned);
        o.backup = true;
        o.backupFile = std::u16string(kvtest::ProgramPath(first).c_str());
        EXPECT_EQ(Restore(o, node), 0u) << at;
        if (afterFirst.empty())
            afterFirst = Sector(0);
    }
    nodequestion::SetAsker(nullptr);
    // The disk's own question, once; no backup failed.
    EXPECT_EQ(asked, std::vector<std::string>{"Restoring detected partition"});
    const auto records = [](const std::string& file) {
        std::vector<std::pair<uint64_t, std::string>> out;
        for (size_t at = 164; at + 520 <= file.size(); at += 520)
            out.emplace_back(le::Load64(file.data() + at), file.substr(at + 8, 512));
        return out;
    };
    // The first: sector 0 of the disk without a table, nothing else.
    const auto before = records(kvtest::ReadFileBytes(first));
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].first, 0u);
    EXPECT_TRUE(before[0].second == std::string(512, '\0'));
    // The second: the table of the first restore, with the FAT32 boot
    // sector and its copy.
    const auto between = records(kvtest::ReadFileBytes(second));
    ASSERT_EQ(between.size(), 3u);
    EXPECT_EQ(between[0].first, 0u);
    EXPECT_TRUE(between[0].second == afterFirst);
    EXPECT_EQ(between[1].first, static_cast<uint64_t>(kFat));
    EXPECT_EQ(between[2].first, static_cast<uint64_t>(kFat + 6));

    // Replacing takes the caller's word.
    const std::string third = dir + "/backups/disk7(000002).mbr";
    disk->SavePartitioningBackup(std::u16string(kvtest::ProgramPath(second).c_str()), true);
    EXPECT_TRUE(kvtest::ReadFileBytes(third).empty());
    const auto replaced = records(kvtest::ReadFileBytes(second));
    ASSERT_FALSE(replaced.empty());
    EXPECT_TRUE(replaced[0].second == Sector(0));
    EXPECT_FALSE(replaced[0].second == afterFirst);

    disk->LoadPartitioningBackup(std::u16string(kvtest::ProgramPath(first).c_str()));
    Close();
    EXPECT_TRUE(kvtest::ReadFileBytes(image) == bare);
}
