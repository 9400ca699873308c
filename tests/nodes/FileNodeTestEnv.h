#pragma once
// The machine of the file-node tests: the volumes of the filenodes fixture
// (FAT16 as F:, a FAT32 partition of disk 0 as G:, NTFS as N: and the deep
// NTFS chain as D:) opened by the kernel, a root node over them, and what
// the independent tools said of each volume.
#include "app/KernelHold.h"
#include "kernel/api/CIRoot.h"
#include "kernel/api/Device.h"
#include "kernel/api/KernelInterfaces.h"
#include "kernel/api/Scanner.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "nodes/RecoverOptions.h"
#include "nodes/ScanDriveOptions.h"
#include "app/AppModules.h"
#include "tests/nodes/NodeTestEnv.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>
#include <atomic>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace filetest {

using nodetest::U8;

inline std::string Fixture(const std::string& name = std::string())
{
    return kvtest::FixtureFile("filenodes", name);
}

inline std::string Text(const std::string& name) { return kvtest::ReadFileBytes(Fixture(name)); }

inline bool NtfsReady() { return !Text("ntfs.img").empty() && Text("NTFS.SKIPPED").empty(); }

// A folder as the program's destination: the Z: path of the host layers,
// the wine path under wine.
inline std::u16string Dest(const std::string& linuxPath)
{
    const CKString path = kvtest::ProgramPath(linuxPath);
    return path.c_str() ? std::u16string(path.c_str()) : std::u16string();
}

// One entry as fls prints it: "d" or "r", deleted, path below the root.
struct sEntry {
    char type;
    bool deleted;
    std::string path;
    bool operator<(const sEntry& o) const
    {
        return path != o.path ? path < o.path : (type != o.type ? type < o.type : deleted < o.deleted);
    }
    bool operator==(const sEntry& o) const { return type == o.type && deleted == o.deleted && path == o.path; }
};

inline std::string Show(const sEntry& e) { return std::string(1, e.type) + (e.deleted ? " * " : "   ") + e.path; }

// The entries of an fls -r -p listing, without the file system's own
// (names starting with "$", the volume label) and without ".." folders.
inline std::set<sEntry> FlsEntries(const std::string& listing)
{
    std::set<sEntry> out;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.size() < 4)
            continue;
        const std::string path = line.substr(tab + 1);
        if (path.empty() || path[0] == '$' || path.find("(Volume Label Entry)") != std::string::npos)
            continue;
        const char type = line[2] == 'd' ? 'd' : 'r';
        const bool deleted = line.find(" * ") != std::string::npos && line.find(" * ") < tab;
        out.insert({type, deleted, path});
    }
    return out;
}

// path<TAB>value lines.
inline std::map<std::string, std::string> Pairs(const std::string& text)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.rfind('\t');
        if (tab != std::string::npos)
            out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}

// Every node below a folder (all children, or only the filtered ones), as
// fls entries; walked with a stack of its own.
inline std::set<sEntry> TreeEntries(CNodeFolder* top, bool filtered)
{
    std::set<sEntry> out;
    std::vector<std::pair<CNodeFolder*, std::string>> stack{{top, std::string()}};
    while (!stack.empty()) {
        auto [folder, prefix] = stack.back();
        stack.pop_back();
        CNodes& children = filtered ? folder->CNode::GetChildren().GetFiltered() : folder->CNode::GetChildren();
        for (CNode* c : children.Nodes()) {
            const std::string path = prefix + U8(c->GetName());
            if (auto* f = dynamic_cast<CNodeFolder*>(c)) {
                out.insert({'d', f->GetInfo().deleted, path});
                stack.push_back({f, path + "/"});
            } else if (auto* file = dynamic_cast<CNodeFile*>(c)) {
                out.insert({'r', file->IsDeleted(), path});
            }
        }
    }
    return out;
}

// sha1 of every file below a Linux folder: path<TAB>sha1.
inline std::map<std::string, std::string> Sha1Below(const std::string& folder)
{
    std::string listing;
    kvtest::RunTool("cd " + kvtest::ShellQuote(folder) +
                        " && find . -type f | sed 's|^\\./||' | sort | while IFS= read -r p; do printf '%s\\t%s\\n' "
                        "\"$p\" \"$(sha1sum < \"$p\" | cut -d' ' -f1)\"; done",
                    &listing);
    return Pairs(listing);
}

inline std::string Sha1Of(const std::string& file)
{
    std::string out;
    kvtest::RunTool("sha1sum < " + kvtest::ShellQuote(file) + " | cut -d' ' -f1", &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// The node modules' visualiser: messages, finishes and the stop button.
class Recorder : public CVisualingThread {
public:
    void Message(int32_t level, const std::u16string& text) override
    {
        std::lock_guard<std::mutex> hold(lock);
        lines.emplace_back(level, U8(text));
    }
    void Finish(const std::u16string& text, const std::u16string&) override
    {
        std::lock_guard<std::mutex> hold(lock);
        finishes.push_back(U8(text));
    }
    bool IsAborted() override { return stop.load() || CVisualingThread::IsAborted(); }
    bool Logged(const std::string& part)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& l : lines)
            if (l.second.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::mutex lock;
    std::vector<std::pair<int32_t, std::string>> lines;
    std::vector<std::string> finishes;
    std::atomic<bool> stop{false};
};

// The files of a folder of the scratch area as path<TAB>sha1 after the
// recovery; a scratch folder of its own per name.
struct sOut {
    std::string dir;
    std::u16string dest;
    explicit sOut(const std::string& name) : dir(kvtest::ScratchDir("filenodes_" + name)), dest(Dest(dir)) {}
    std::map<std::string, std::string> Files() const { return Sha1Below(dir); }
};

class FileNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Text("DONE").empty()) << "fixture images missing";
        SetModuleVisualiser(kModuleNodes, &recorder);
        SetModuleVisualiser(kModuleNodeLists, &recorder);
        Platform().Reset();
        ASSERT_TRUE(DeviceMap::LoadText(MapText(), kvtest::NativePathU16(Fixture()).c_str()))
            << DeviceMap::LastError();
        ASSERT_NO_FATAL_FAILURE(nodetest::OpenRootNode(events, tree, kernel, root));
    }
    void TearDown() override
    {
        SetModuleVisualiser(kModuleNodes, nullptr);
        SetModuleVisualiser(kModuleNodeLists, nullptr);
        root.reset();
        kernel.reset();
        Platform().Reset();
        DeviceMap::Unload();
    }

    // The device map the machine is made of.
    virtual std::string MapText() { return Text("files.map"); }

    CNodeDrive* Drive(const std::string& name)
    {
        CNodeDrives* list = root->GetDriveList();
        for (int32_t i = 0; list && i < list->GetChildCount(); ++i) {
            auto* d = dynamic_cast<CNodeDrive*>(list->GetChild(i));
            if (d && U8(d->GetDriveName()) == name)
                return d;
        }
        return nullptr;
    }

    static CNodeDevice* DiskAbove(CNodeDrive* drive)
    {
        CNodeDevice* disk = nullptr;
        for (CNode* n = drive ? drive->GetParent() : nullptr; n && !disk; n = n->GetParent())
            disk = dynamic_cast<CNodeDevice*>(n);
        return disk;
    }
    // A device scan over all of the device a drive lies on: one of the
    // device's own scans (its found partitions are the device's rows).
    static CNodeSuperScan* ScanDiskOf(CNodeDrive* drive, uint64_t signatureMask = 0, bool ignoreErrors = false)
    {
        CNodeDevice* disk = DiskAbove(drive);
        if (!disk)
            return nullptr;
        sScanDeviceOptions d;
        d.endSector = std::stoll(U8(disk->GetColumnText(nodecolumn::kTotalSectors)));
        d.signatureMask = signatureMask;
        d.ignoreErrors = ignoreErrors;
        return disk->Scan(&d);
    }
    // A disk-scan node that lists what it found, its found partitions
    // among them, over a scan of all of the device a drive lies on, filed
    // under "Scan Results" as a drive's low-level scan files its own.
    CNodeSuperScan* ListingScanOf(CNodeDrive* drive, uint64_t signatureMask = 0)
    {
        CNodeDevice* disk = DiskAbove(drive);
        if (!disk || !disk->GetDevice())
            return nullptr;
        CKernelHold kernel;
        Scanner* scanner = disk->GetDevice()->CreateScanner();
        if (!scanner)
            return nullptr;
        auto scan = std::make_unique<CNodeSuperScan>(scanner, disk, nullptr);
        const int64_t total = std::stoll(U8(disk->GetColumnText(nodecolumn::kTotalSectors)));
        const uint8_t systems = FsCode::Fat12 | FsCode::Fat16 | FsCode::Fat32 | FsCode::Ntfs;
        scanner->SetParameters(0, 0, 0, static_cast<uint64_t>(total), systems, signatureMask, 0);
        scan->startTime.SetNow();
        scan->firstSector = 0;
        scan->sectorCount = total;
        scan->fileSystemMask = systems;
        scan->signatureMask = signatureMask;
        scan->resultText = scanner->Run() == 0 ? u"Scan completed" : u"Scan completed with errors";
        scan->finishTime.SetNow();
        scan->sectorsDone = static_cast<int64_t>(scanner->GetProcessedSectors());
        scan->completed = scan->sectorsDone >= scan->sectorCount;
        scan->scanned = true;
        scan->Populate(true);
        return root->AddScan(std::move(scan));
    }

    // The drive scanned for deleted items and populated: its root folder.
    CNodeFolder* Scanned(const std::string& name)
    {
        CNodeDrive* d = Drive(name);
        if (!d)
            return nullptr;
        sScanDriveOptions o;
        o.mode = 2;
        d->Scan(&o);
        d->Populate(false);
        return d->GetRootFolder();
    }

    // The recover options of one run into out.
    static sRecoverOptions Options(const sOut& out)
    {
        sRecoverOptions o;
        o.path = out.dest;
        o.BeginRun();
        return o;
    }
    // The sha1s of the three pictures of the FAT32 disk (one of them deleted).
    static std::set<std::string> PictureSha1s()
    {
        const auto sha = Pairs(Text("fat32.sha1"));
        return {sha.at("images/one.jpg"), sha.at("images/two.jpg"), sha.at("images/three.jpg")};
    }
    // A disk scan's found files recovered alone into a scratch folder of
    // that name (the found partitions hidden by an NTFS-only filter, as they
    // recover their own volumes): path<TAB>sha1 of what was written.
    static std::map<std::string, std::string> RecoverFoundFiles(CNodeSuperScan* scan, const std::string& name)
    {
        sOut out(name);
        sRecoverOptions o = Options(out);
        sPartitionFilter ntfs;
        ntfs.fileSystemMask = 16;
        EXPECT_TRUE(scan->ApplyPartitionFilter(ntfs));
        scan->Recover(&o);
        EXPECT_EQ(o.destination, o.path);
        return out.Files();
    }
    // The node below a folder that a path names ("docs/sub"), folders and
    // files alike.
    static CNode* At(CNodeFolder* top, const std::string& path)
    {
        CNode* at = top;
        size_t from = 0;
        while (at && from < path.size()) {
            const size_t slash = path.find('/', from);
            const std::string name = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
            CNode* next = nullptr;
            for (CNode* c : at->CNode::GetChildren().Nodes())
                if (U8(c->GetName()) == name)
                    next = c;
            at = next;
            from = slash == std::string::npos ? path.size() : slash + 1;
        }
        return at;
    }
    static CNodeFolder* FolderAt(CNodeFolder* top, const std::string& path)
    {
        return dynamic_cast<CNodeFolder*>(At(top, path));
    }
    // The items below a tree item, depth first: "  name" per level.
    static std::string ItemsBelow(const nodetest::FakeTree::Item* item, int depth = 0)
    {
        std::string out;
        for (const auto* c : item->children)
            if (!c->deleted)
                out += std::string(static_cast<size_t>(depth) * 2, ' ') + c->text + "\n" + ItemsBelow(c, depth + 1);
        return out;
    }
    // The tree emptied and filled again from the root, as a view opened
    // later fills it; the node's item then.
    const nodetest::FakeTree::Item* FillTreeAgain(CNode* node)
    {
        root->RemoveChildItems(false);
        root->RemoveTreeItem();
        tree.AddTop(root.get());
        root->InsertChildItems();
        return static_cast<const nodetest::FakeTree::Item*>(node->GetTreeItem());
    }

    Recorder recorder;
    kvtest::FakeEvents events;
    std::unique_ptr<CIRoot> kernel;
    nodetest::FakeTree tree;
    std::unique_ptr<CNodeRoot> root;
};

} // namespace filetest
