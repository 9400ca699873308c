/*
 * Ties the fixture images to the kernel's device objects for the tests of large sectors. A test
 * maps an image through the RAII disk object, looks up partitions by the first sectors that the
 * layout files list, and hands the mounted volume to the content check. That check compares the
 * volume's tree with the saved listing, then file contents with the source files. One disk 0
 * mapping is shared, so two such objects must not overlap.
 */
#include "tests/kernel_bigsectors/BigSectorsSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "tests/kernel_fat/FatTestSupport.h"
#include "tests/kernel_scan/ScanTestSupport.h"
#include "tests/support/MappedDisk.h"
#include "tests/support/TestEnv.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace bigsec {

std::string Fixture(const std::string& name) { return kvtest::FixtureFile("kernel_bigsectors", name); }

std::string ScratchCopy(const std::string& image, const std::string& name)
{
    const std::string path = kvtest::ScratchDir("kernel_bigsectors_" + name) + "/" + name;
    // A failed copy is recorded without stopping, so the path comes back even then.
    EXPECT_EQ(0, kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(Fixture(image)) + " " +
                                 kvtest::ShellQuote(path)));
    return path;
}

const std::vector<sDisk>& Disks()
{
    static const std::vector<sDisk> disks = {
        {"gpt4k", 4096, true}, {"mbr4k", 4096, false}, {"gpt2k", 2048, true}, {"mbr1k", 1024, false}};
    return disks;
}

std::vector<sPlace> Layout(const std::string& name)
{
    std::vector<sPlace> out;
    std::ifstream f(Fixture(name + ".layout"));
    sPlace p;
    int code = 0;
    // The code is read as an int because extraction into a uint8_t would take one character: "12"
    // would give '1', not 12.
    while (f >> p.first >> p.count >> code) {
        p.code = static_cast<uint8_t>(code);
        out.push_back(p);
    }
    EXPECT_FALSE(out.empty()) << name;
    return out;
}

CKPartition* PartitionAt(CKDevice* device, int64_t first)
{
    for (uint32_t i = 0; CKPartition* p = device->GetPartition(i, PartFilter::Used); ++i)
        if (p->GetFirstSector() == first)
            return p;
    return nullptr;
}

Disk::Disk(const std::string& image, uint32_t bps, const std::string& options)
    : m_device(kvtest::MapImageAsDisk0(image, "kernel_bigsectors", bps,
                                       "sectorsize=" + std::to_string(bps) + (options.empty() ? "" : " " + options)))
{
}

Disk::~Disk()
{
    // The device object goes first, while the mapping it was built over still exists.
    m_device.reset();
    kvtest::UnmapDisk0();
}

void ExpectHoldsWhatTheToolsWrote(CKDrive* drive, uint8_t code, const std::string& disk)
{
    ASSERT_TRUE(drive != nullptr);
    const auto ours = fattest::Tree(drive, false);
    if (code == FsCode::Ntfs) {
        std::set<std::string> paths;
        // Names starting with '$' in the root, NTFS's own metadata files, are left out of the
        // comparison.
        for (const auto& [path, listed] : ours)
            if (path.empty() || path[0] != '$')
                paths.insert(path);
        const std::string listing = fattest::Bytes(Fixture(disk + ".ntfs.ls"));
        // Without FUSE the fixture could not fill the NTFS volume.
        if (listing.empty()) {
            EXPECT_TRUE(paths.empty());
            return;
        }
        EXPECT_EQ(scantest::NtfslsPaths(listing), paths);
    } else {
        const auto theirs = fattest::MdirListing(fattest::Bytes(Fixture(disk + ".fat.mdir")));
        // Equal counts plus every listed path found below rule out extra entries too.
        ASSERT_EQ(theirs.size(), ours.size());
        for (const auto& [path, listed] : theirs) {
            const auto it = ours.find(path);
            ASSERT_TRUE(it != ours.end()) << path;
            EXPECT_EQ(listed.size, it->second.size) << path;
        }
    }
    for (const char* file : {"hello.txt", "big.bin", "Docs/Deep/deep.bin", "Many/file76.txt"}) {
        ASSERT_TRUE(ours.count(file)) << file;
        EXPECT_TRUE(fattest::ReadAll(ours.at(file).entry) == fattest::Bytes(Fixture(std::string("src/") + file)))
            << file;
    }
}

} // namespace bigsec
