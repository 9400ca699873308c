// An NTFS volume whose $MFT grew (in place, one run) past the length its
// record 0 gives, both boot sectors gone. While the device scan has not
// gone over the $MFT, the rebuilt volume reads on past that end and takes
// the $MFT for as long as its records go on: every file there lists, reads,
// names its streams (some held by an extension record its attribute list
// names) and gives its clusters as ntfsls, ntfscat and istat did on the
// intact volume, also after the volume's state was saved and loaded.
//
// Simulated (see fixtures.sh): record 0 as mkntfs wrote it, before the
// growth, put back in both the $MFT and $MFTMirr; everything else is as
// mkntfs and the ntfs-3g mount left it. The volume's place and size are
// taken from a full scan of the disk, the found records from a second
// scan that starts past the grown $MFT.
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/scan/partitions/CKFoundPartition.h"
#include "kernel/scan/partitions/CKScanEntryNTFS.h"
#include "kernel/scan/partitions/CScanMFT.h"
#include "kernel/scan/partitions/CScanDriveNTFS.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/CKHandle.h"
#include "tests/kernel_fat/FatTestSupport.h"
#include "tests/kernel_scan/ScanTestSupport.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>

using namespace scantest;

namespace {

constexpr int64_t kFirst = 2048;
constexpr int64_t kCount = 32768;
constexpr int64_t kSectorsPerCluster = 8;

bool HaveGrownDisk() { return std::ifstream(Fixture("mftgrown.layout")).good(); }

// grown.mft: the records record 0 gives the $MFT and those it grew to.
struct sGrownMft {
    int64_t recorded = 0;
    int64_t grown = 0;
    int64_t firstCluster = 0;
};

sGrownMft GrownMft()
{
    sGrownMft m;
    std::ifstream(Fixture("grown.mft")) >> m.recorded >> m.grown >> m.firstCluster;
    return m;
}

// istat's runs by "path" or "path:stream": first cluster and count each.
using RunList = std::vector<std::pair<uint64_t, uint64_t>>;

std::map<std::string, RunList> IstatRuns()
{
    std::map<std::string, RunList> out;
    std::ifstream f(Fixture("grown.extents"));
    std::string line;
    while (std::getline(f, line)) {
        // PATH (may hold spaces) NAME FIRST COUNT
        const size_t c = line.rfind(' ');
        const size_t b = c == std::string::npos || c == 0 ? std::string::npos : line.rfind(' ', c - 1);
        const size_t a = b == std::string::npos || b == 0 ? std::string::npos : line.rfind(' ', b - 1);
        if (a == std::string::npos)
            continue;
        const std::string path = line.substr(0, a);
        const std::string name = line.substr(a + 1, b - a - 1);
        out[name == "-" ? path : path + ":" + name].emplace_back(std::stoull(line.substr(b + 1, c - b - 1)),
                                                                 std::stoull(line.substr(c + 1)));
    }
    return out;
}

RunList OurRuns(CKEntry* entry, int32_t stream)
{
    tVECTOR<uint64_t> firsts, counts;
    RunList out;
    if (!entry->GetExtents(stream, firsts, counts))
        return out;
    for (uint32_t i = 0; i < firsts.GetCount() && i < counts.GetCount(); ++i)
        out.emplace_back(*firsts.GetAt(i), *counts.GetAt(i));
    return out;
}

std::string ReadStream(CKEntry* entry, uint32_t stream)
{
    std::unique_ptr<CKHandle> handle(entry->OpenHandle(static_cast<int32_t>(stream)));
    if (!handle)
        return "(no handle)";
    std::string data(static_cast<size_t>(handle->GetLength()), '\0');
    if (!data.empty() && handle->Read(0, static_cast<uint32_t>(data.size()), &data[0]) != 0)
        return "(read error)";
    return data;
}

CScanDriveNTFS* GrownAt(ScanRun& run)
{
    const std::vector<sVolume> found = run.Found();
    for (uint32_t i = 0; i < found.size(); ++i)
        if (found[i].first == kFirst && found[i].count <= kCount && found[i].count >= kCount - 16 &&
            found[i].code == FsCode::Ntfs)
            return dynamic_cast<CScanDriveNTFS*>(run.Engine().GetFoundPartition(i));
    return nullptr;
}

// Every file and stream of the volume as the tools saw it before the damage.
void ExpectAsTheTools(CKDrive* drive, const sGrownMft& mft)
{
    const auto ours = fattest::Tree(drive, false);
    std::set<std::string> paths;
    for (const auto& [path, listed] : ours)
        if (path.empty() || path[0] != '$')
            paths.insert(path);
    EXPECT_EQ(NtfslsPaths(fattest::Bytes(Fixture("grown.ntfsls"))), paths);
    const std::map<std::string, RunList> istat = IstatRuns();
    for (const auto& [path, listed] : ours) {
        if (listed.folder || path[0] == '$')
            continue;
        SCOPED_TRACE(path);
        // Every file of the volume lies past the $MFT's recorded end.
        EXPECT_GE(static_cast<int64_t>(listed.entry->GetId()), mft.recorded);
        EXPECT_LT(static_cast<int64_t>(listed.entry->GetId()), mft.grown);
        EXPECT_TRUE(fattest::ReadAll(listed.entry) == fattest::Bytes(Fixture("grown.cat/" + path)));
        if (istat.count(path)) {
            EXPECT_EQ(istat.at(path), OurRuns(listed.entry, 0));
        } else {
            EXPECT_TRUE(OurRuns(listed.entry, 0).empty());
        }
    }
    // The named streams, half of them (and the file's name) in the
    // extension record.
    ASSERT_TRUE(ours.count("Docs/streams.bin"));
    CKEntry* streams = ours.at("Docs/streams.bin").entry;
    ASSERT_EQ(15u, streams->GetStreamCount());
    for (uint32_t k = 1; k < streams->GetStreamCount(); ++k) {
        const std::string name = "Docs/streams.bin:" + kvtest::Utf8(streams->GetStreamName(k));
        SCOPED_TRACE(name);
        EXPECT_TRUE(ReadStream(streams, k) == fattest::Bytes(Fixture("grown.cat/" + name)));
        if (istat.count(name)) {
            EXPECT_EQ(istat.at(name), OurRuns(streams, static_cast<int32_t>(k)));
        }
    }
}

} // namespace

TEST(MftGrown, RecordsPastTheRecordedEndListAndReadAsTheToolsDid)
{
    if (!HaveGrownDisk())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    const sGrownMft mft = GrownMft();
    // The premise: the $MFT grew in place, as one run, past its record 0's
    // length.
    const std::map<std::string, RunList> istat = IstatRuns();
    ASSERT_TRUE(istat.count("$MFT"));
    ASSERT_EQ(1u, istat.at("$MFT").size());
    ASSERT_EQ(static_cast<uint64_t>(mft.firstCluster), istat.at("$MFT")[0].first);
    ASSERT_GT(mft.grown, mft.recorded);
    ASSERT_GT(mft.recorded, 0);
    ScanDisk disk(Fixture("mftgrown.img"), "readonly");
    // Where the volume lies and how large it is, as the full scan places
    // it (a scan that starts past the $MFT, both boot sectors gone, has
    // only the mirror's copies of the first records to place it by).
    sVirtualPartition placed;
    {
        ScanRun full(disk.Device());
        full.Run(0);
        const CScanMFT* finder = full.Engine().GetMftFinder();
        ASSERT_TRUE(finder != nullptr);
        bool found = false;
        for (uint32_t i = 0; i < finder->GetCandidateCount() && !found; ++i) {
            const sVirtualPartition* c = finder->GetCandidate(i);
            const int64_t size = finder->GetCandidateSize(*c);
            if (c->Start() == kFirst && size <= kCount && size >= kCount - 16) {
                placed = *c;
                placed.values.totalSectors = size;
                found = true;
            }
        }
        ASSERT_TRUE(found);
    }
    placed.values.fileSystem = FsCode::Ntfs;
    // The device scan that found the records starts past the grown $MFT:
    // none of its records is among them.
    const int64_t from = kFirst + static_cast<int64_t>(istat.at("$MFT")[0].first + istat.at("$MFT")[0].second) *
                                      kSectorsPerCluster;
    ScanRun run(disk.Device());
    run.Run(0, from, kFirst + kCount - from);
    CScanMFT* finder = run.Engine().GetMftFinder();
    ASSERT_TRUE(finder != nullptr);
    CScanDriveNTFS* drive = nullptr;
    const sBootSectorInfo values = placed.values;
    CKFoundPartition partition(disk.Device(), placed.segment, placed.relativeStart, values.totalSectors, values,
                               [&](CKPartition* p) -> CKDrive* {
                                   drive = new CScanDriveNTFS(p, &values, finder, placed);
                                   return drive;
                               });
    ASSERT_TRUE(drive != nullptr);
    ASSERT_TRUE(drive->GetMftHandle() != nullptr);
    ASSERT_EQ(1u, drive->GetMftHandle()->GetRunCount());
    ASSERT_EQ(mft.recorded, drive->GetRecordCount());
    ASSERT_EQ(0, drive->Scan(2));
    bool told = false;
    for (const std::string& line : run.events.Lines("SetTaskText"))
        told = told || line.find("$MFT will be verified beyond the existed bounds (" + std::to_string(mft.recorded) +
                                 ") up to ") != std::string::npos;
    EXPECT_TRUE(told);
    // The $MFT is taken for as long as its records go on, its run as long.
    EXPECT_GE(drive->GetRecordCount(), mft.grown);
    EXPECT_GE(drive->GetMftHandle()->GetRun(0).count * kSectorsPerCluster,
              drive->GetRecordCount() * drive->GetSectorsPerRecord());
    {
        SCOPED_TRACE("scanned");
        ExpectAsTheTools(drive, mft);
    }
    // Saved and loaded, the volume still reads those records by number.
    const std::string path = kvtest::ScratchDir("mft-grown-state") + "/drive.state";
    {
        CKFile f;
        ASSERT_EQ(0, f.Create(kvtest::ProgramPath(path)));
        ASSERT_TRUE(drive->SaveState(f));
        f.Close();
    }
    {
        CKFile f;
        ASSERT_EQ(0, f.Open(kvtest::ProgramPath(path), true));
        ASSERT_TRUE(drive->LoadState(f));
        f.Close();
    }
    SCOPED_TRACE("loaded");
    ExpectAsTheTools(drive, mft);
}

// Records are read past the recorded end of a one-run $MFT by number (so
// that an attribute list's extension records are found) but never for an
// orphan's number, nor past the volume's end.
TEST(MftGrown, RecordsByNumberPastTheEndButNotOrphansOrPastTheVolume)
{
    if (!HaveGrownDisk())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    const sGrownMft mft = GrownMft();
    ScanDisk disk(Fixture("mftgrown.img"), "readonly");
    ScanRun run(disk.Device());
    run.Run(0);
    CScanDriveNTFS* drive = GrownAt(run);
    ASSERT_TRUE(drive != nullptr) << ToString(run.Found());
    ASSERT_EQ(mft.recorded, drive->GetRecordCount());
    std::vector<uint8_t> record(drive->GetRecordSize());
    // The last record the $MFT grew to, its number in its header.
    ASSERT_EQ(0, drive->ReadMftRecord(mft.grown - 1, record.data()));
    EXPECT_EQ(0, std::memcmp(record.data(), "FILE", 4));
    EXPECT_EQ(static_cast<uint32_t>(mft.grown - 1), le::Load32(record.data() + 44));
    EXPECT_NE(0, drive->ReadMftRecord(CKScanEntryNTFS::kOrphanBase + 1, record.data()));
    EXPECT_NE(0, drive->ReadMftRecord(kCount, record.data()));
    EXPECT_NE(0, drive->ReadMftRecord(-1, record.data()));
}
