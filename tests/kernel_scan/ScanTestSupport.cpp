/*
 * Supplies both sides of a scan test's comparison. The expected volumes are parsed from text files
 * stored beside the fixture image, while the actual ones come from a scanner run over that image
 * mapped as disk 0. Both end up as sVolume lists, which Contains compares and ToString prints for
 * failure messages. A ScanDisk has to outlive the ScanRun built on its device, since its
 * destructor releases that device and unmaps the disk.
 */
#include "tests/kernel_scan/ScanTestSupport.h"

#include "kernel/api/CIDevice.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "tests/support/MappedDisk.h"
#include "tests/support/TestEnv.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace scantest {

std::string Fixture(const std::string& name) { return kvtest::FixtureFile("kernel_scan", name); }

std::string ScratchCopy(const std::string& image, const std::string& name)
{
    const std::string dir = kvtest::ScratchDir("kernel_scan_" + name);
    const std::string path = dir + "/" + name;
    // A failed copy is only recorded as a test failure; the path is returned regardless.
    EXPECT_EQ(0, kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(Fixture(image)) + " " +
                                 kvtest::ShellQuote(path)));
    return path;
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
            // The root heading "/:" leaves an empty folder, so its names get no prefix, while
            // "/Docs:" gives "Docs/". Front and back differ here, so the line has at least two
            // characters and the subtraction cannot wrap.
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

std::string ToString(const sVolume& v)
{
    return std::to_string(v.first) + "+" + std::to_string(v.count) + "/" + std::to_string(v.code);
}

std::string ToString(const std::vector<sVolume>& list)
{
    std::string s;
    for (const sVolume& v : list)
        s += ToString(v) + " ";
    return s;
}

std::vector<sVolume> Layout(const std::string& image)
{
    std::vector<sVolume> out;
    const std::string base = image.substr(0, image.rfind('.'));
    std::ifstream f(Fixture(base + ".layout"));
    sVolume v;
    // Read as an int because extracting into a uint8_t would take a single character, turning "16"
    // into the code of '1'.
    int code = 0;
    // Stops at the first incomplete triple; a file that cannot be opened gives an empty list.
    while (f >> v.first >> v.count >> code) {
        v.code = static_cast<uint8_t>(code);
        out.push_back(v);
    }
    return out;
}

std::vector<sVolume> TestdiskFound(const std::string& image)
{
    const std::string base = image.substr(0, image.rfind('.'));
    std::ifstream f(Fixture(base + ".testdisk"));
    std::vector<sVolume> out;
    std::string line;
    bool inList = false;
    // " 1 * FAT16 <32M   0  32 33     1  37 36      16384 [LABEL]"
    const std::regex entry(R"(^\s*\d+ [*PLED] (.*?)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)(\s.*)?$)");
    while (std::getline(f, line)) {
        // Entries count only between this marker and the next blank line. A later marker opens the
        // list again, and volumes already taken are not added twice.
        if (line.find("interface_write()") != std::string::npos) {
            inList = true;
            continue;
        }
        std::smatch m;
        if (inList && std::regex_match(line, m, entry)) {
            const int64_t c = std::stoll(m[2]), h = std::stoll(m[3]), s = std::stoll(m[4]);
            sVolume v;
            // Cylinder, head and sector become a sector number with 255 heads and 63 sectors per
            // track; sectors count from 1. For 0/32/33 that is (0 * 255 + 32) * 63 + 33 - 1 =
            // 2048.
            v.first = (c * 255 + h) * 63 + s - 1;
            // Groups 5 to 7 are the end position, which the size makes redundant: 1/37/36 is
            // sector 18431, and 18431 - 2048 + 1 = 16384.
            v.count = std::stoll(m[8]);
            const std::string type = m[1];
            v.code = type.find("FAT12") != std::string::npos   ? 2
                     : type.find("FAT16") != std::string::npos ? 4
                     : type.find("FAT32") != std::string::npos ? 8
                     : type.find("NTFS") != std::string::npos  ? 16
                                                               : 0;
            // Extended containers are listed too; they hold no volume.
            if (v.code != 0 && std::find(out.begin(), out.end(), v) == out.end())
                out.push_back(v);
        } else if (inList && line.empty()) {
            inList = false;
        }
    }
    return out;
}

namespace {

// The map line's options with the sector size of a disk of other than 512.
std::string WithSectorSize(const std::string& options, uint32_t bytesPerSector)
{
    if (bytesPerSector == 512)
        return options;
    return "sectorsize=" + std::to_string(bytesPerSector) + (options.empty() ? "" : " " + options);
}

} // namespace

ScanDisk::ScanDisk(const std::string& image, const std::string& options, const std::string& faults,
                   uint32_t bytesPerSector)
    : m_device(kvtest::MapImageAsDisk0(image, "kernel_scan", bytesPerSector, WithSectorSize(options, bytesPerSector),
                                       faults))
{
    DeviceMap::ClearCalls();
}

ScanDisk::~ScanDisk()
{
    // Released by hand because members are destroyed after the destructor's body, which would be
    // after the unmapping.
    m_device.reset();
    kvtest::UnmapDisk0();
}

// The sink is installed before the scanner is created; events is declared ahead of m_scope, so it
// already exists when its address is taken.
ScanRun::ScanRun(CKDevice* device) : m_scope(new kvtest::ScopedKernelEvents(&events))
{
    CIDevice facade(device);
    m_scanner.reset(static_cast<CIScanner*>(facade.CreateScanner()));
    EXPECT_TRUE(m_scanner != nullptr);
}

ScanRun::~ScanRun()
{
    // The scanner goes while the sink is still installed.
    m_scanner.reset();
    m_scope.reset();
}

uint8_t ScanRun::Run(uint8_t mode, int64_t first, int64_t count, bool unallocatedOnly, uint8_t fsMask)
{
    // Setting parameters clears earlier results, so a stopped scan is resumed through
    // Scanner().Run() instead. The sixth argument, where signature scans pass their file mask,
    // stays 0.
    m_scanner->SetParameters(mode, unallocatedOnly ? 1 : 0, static_cast<uint64_t>(first),
                             static_cast<uint64_t>(count), fsMask, 0, 0);
    return m_scanner->Run();
}

std::vector<sVolume> ScanRun::Found()
{
    std::vector<sVolume> out;
    for (uint32_t i = 0; i < Engine().GetFoundPartitionCount(); ++i) {
        sVolume v;
        EXPECT_TRUE(Engine().GetFoundPartitionPlace(i, v.first, v.count, v.code));
        out.push_back(v);
    }
    return out;
}

bool Contains(const std::vector<sVolume>& have, const std::vector<sVolume>& want, std::string* missing)
{
    bool all = true;
    for (const sVolume& v : want)
        if (std::find(have.begin(), have.end(), v) == have.end()) {
            // The loop goes on after a miss so that missing names all absent volumes; it is
            // appended to, not cleared, and may be null.
            all = false;
            if (missing)
                *missing += ToString(v) + " ";
        }
    return all;
}

} // namespace scantest
