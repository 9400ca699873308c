// An NTFS volume formatted again by mistake (mkntfs -Q over a volume the
// ntfs-3g mount filled): the scan over its partition, as a drive's Low
// Level Scan runs it, finds the volume again, and the volume rebuilt from
// the records it found holds the old folders under their names, where they
// were, with their files; fls's listing of the volume before the second
// format is the reference.
#include "kernel/base/FileSystemCodes.h"
#include "kernel/scan/partitions/CKScanEntryNTFS.h"
#include "kernel/scan/partitions/CScanDriveNTFS.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFile.h"
#include "tests/kernel_fat/FatTestSupport.h"
#include "tests/kernel_scan/ScanTestSupport.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace scantest;

namespace {

constexpr int64_t kReformatFirst = 2048;
constexpr int64_t kReformatCount = 32768;

struct sFlsLine {
    bool folder = false;
    uint64_t record = 0;
};

// "d/d 64-144-2:<TAB>alpha" lines of the user's files and folders, by path.
std::map<std::string, sFlsLine> OldTree()
{
    std::map<std::string, sFlsLine> out;
    std::istringstream in(fattest::Bytes(Fixture("quickfmt.fls")));
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.size() < 5 || line[tab + 1] == '$')
            continue;
        sFlsLine l;
        l.folder = line[0] == 'd';
        l.record = std::stoull(line.substr(4));
        out[line.substr(tab + 1)] = l;
    }
    return out;
}

CScanDriveNTFS* FoundAgain(ScanRun& run)
{
    const std::vector<sVolume> found = run.Found();
    for (uint32_t i = 0; i < found.size(); ++i)
        if (found[i].first == kReformatFirst && found[i].code == FsCode::Ntfs)
            return dynamic_cast<CScanDriveNTFS*>(run.Engine().GetFoundPartition(i));
    return nullptr;
}

} // namespace

TEST(MftReformat, OldFoldersKeepTheirNamesAndPlaces)
{
    if (!std::ifstream(Fixture("quickfmt.layout")).good())
        GTEST_SKIP() << "the reformatted NTFS disk needs the ntfs-3g mount (FUSE)";
    const std::map<std::string, sFlsLine> old = OldTree();
    ASSERT_EQ(old.size(), 8u) << "top.txt, alpha (2 files), beta/b1.txt, beta/gamma (1 file)";
    ScanDisk disk(Fixture("quickfmt.img"), "readonly");
    ScanRun run(disk.Device());
    // The partition and one sector more, as the drive's Low Level Scan.
    run.Run(0, kReformatFirst, kReformatCount + 1, false, FsCode::Fat16 | FsCode::Fat32 | FsCode::Ntfs);
    CScanDriveNTFS* drive = FoundAgain(run);
    ASSERT_TRUE(drive != nullptr) << ToString(run.Found());
    EXPECT_EQ(kvtest::Utf8(drive->GetLabel()), "NEWNTFS");
    EXPECT_EQ(0, drive->Scan(2));

    const auto ours = fattest::Tree(drive, true);
    for (const auto& [path, listed] : ours)
        EXPECT_EQ(path.find("FOLDER0"), std::string::npos) << "a folder named by its record number: " << path;
    for (const auto& [path, want] : old) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(ours.count(path)) << "not in its place";
        CKEntry* e = ours.at(path).entry;
        EXPECT_EQ(want.folder, e->IsFolder());
        if (want.folder) {
            // The folder's own record, under the number fls gave it, with
            // its own times.
            EXPECT_EQ(want.record, e->GetId());
            EXPECT_GE(e->created.year, 2020) << "the record's creation time";
            EXPECT_NE(e->flags & EntryFlag::Found, 0u) << "found again, as its files";
            CKScanEntryNTFS* scanned = static_cast<CKScanEntryNTFS*>(e);
            EXPECT_GT(scanned->GetDiskPosition(), 0);
            EXPECT_TRUE(scanned->ReadsAtPosition());
        } else {
            EXPECT_TRUE(fattest::ReadAll(e) == fattest::Bytes(Fixture("quickfmt.src/" + path)));
        }
    }
    // gamma lies inside beta, not beside it.
    ASSERT_TRUE(ours.count("beta/gamma"));
    EXPECT_EQ(ours.at("beta/gamma").entry->GetParent(), ours.at("beta").entry);

    // A saved state brings the folders back read from where they lie.
    const std::string file = kvtest::ScratchDir("kernel_scan_reformat") + "/state.bin";
    {
        CKFile f;
        ASSERT_EQ(f.Create(kvtest::ProgramPath(file)), 0);
        ASSERT_TRUE(drive->SaveState(f));
    }
    CKFile f;
    ASSERT_EQ(f.Open(kvtest::ProgramPath(file), true), 0);
    ASSERT_TRUE(drive->LoadState(f));
    const auto loaded = fattest::Tree(drive, true);
    ASSERT_TRUE(loaded.count("beta/gamma/g1.bin"));
    EXPECT_TRUE(static_cast<CKScanEntryNTFS*>(loaded.at("beta/gamma").entry)->ReadsAtPosition());
    EXPECT_TRUE(fattest::ReadAll(loaded.at("beta/gamma/g1.bin").entry) ==
                fattest::Bytes(Fixture("quickfmt.src/beta/gamma/g1.bin")));
}
