#include "tests/kernel_bigsectors/BigSectorsSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/os/DriveInformation.h"
#include "tests/kernel_fat/FatTestSupport.h"
#include "tests/support/TestEnv.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace bigsec {

std::string Fixture(const std::string& name) { return kvtest::FixtureFile("kernel_bigsectors", name); }

std::string ScratchCopy(const std::string& image, const std::string& name)
{
    const std::string path = kvtest::ScratchDir("kernel_bigsectors_" + name) + "/" + name;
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
    while (f >> p.first >> p.count >> code) {
        p.code = static_cast<uint8_t>(code);
        out.push_back(p);
    }
    EXPECT_FALSE(out.empty()) << name;
    return out;
}

Disk::Disk(const std::string& image, uint32_t bps, const std::string& options)
{
    Platform().Reset();
    const std::string map = "disk 0 " + image + " sectorsize=" + std::to_string(bps) +
                            (options.empty() ? "" : " " + options) + "\n";
    EXPECT_TRUE(DeviceMap::LoadText(map, kvtest::NativePathU16(kvtest::FixtureDir("kernel_bigsectors")).c_str()))
        << DeviceMap::LastError();
    Platform().CollectDriveInformation(true);
    std::ifstream f(kvtest::NativePath(image), std::ios::binary | std::ios::ate);
    EXPECT_TRUE(f.good()) << image;
    const uint64_t bytes = f.good() ? static_cast<uint64_t>(f.tellg()) : 0;
    sDeviceInformation info;
    info.deviceId = 128;
    info.kind = kKindFixedDisk;
    info.heads = 255;
    info.sectorsPerTrack = 63;
    info.bytesPerSector = bps;
    info.totalSectors = static_cast<int64_t>(bytes / bps);
    info.system_name = CKString(u"80h");
    m_device.reset(new CKDevice(info));
}

Disk::~Disk()
{
    m_device.reset();
    DeviceMap::Unload();
    Platform().Reset();
}

std::set<std::string> NtfslsPaths(const std::string& text)
{
    std::set<std::string> out;
    std::istringstream lines(text);
    std::string line, folder;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        if (line.front() == '/' && line.back() == ':') {
            folder = line.substr(1, line.size() - 2);
            if (!folder.empty())
                folder += "/";
            continue;
        }
        if (line != "." && line != "..")
            out.insert(folder + line);
    }
    return out;
}

void ExpectHoldsWhatTheToolsWrote(CKDrive* drive, uint8_t code, const std::string& disk)
{
    ASSERT_TRUE(drive != nullptr);
    const auto ours = fattest::Tree(drive, false);
    if (code == FsCode::Ntfs) {
        std::set<std::string> paths;
        for (const auto& [path, listed] : ours)
            if (path.empty() || path[0] != '$')
                paths.insert(path);
        const std::string listing = fattest::Bytes(Fixture(disk + ".ntfs.ls"));
        // Without FUSE the fixture could not fill the NTFS volume.
        if (listing.empty()) {
            EXPECT_TRUE(paths.empty());
            return;
        }
        EXPECT_EQ(NtfslsPaths(listing), paths);
    } else {
        const auto theirs = fattest::MdirListing(fattest::Bytes(Fixture(disk + ".fat.mdir")));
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
