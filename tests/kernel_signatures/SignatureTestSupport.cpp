/*
 * Gives the signature tests their input and reads their output back as plain values. The planted
 * file lists come from text fixtures: for the FAT volume each start sector is worked out from the
 * boot sector, for NTFS it is read as it stands. A test calls ScanFiles on a run and then Results
 * on the same run, because the results are read out of that run's engine.
 */
#include "tests/kernel_signatures/SignatureTestSupport.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/scan/signatures/CScanFile.h"
#include "tests/support/TestEnv.h"

#include <fstream>
#include <map>
#include <sstream>

namespace sigtest {

std::string Fixture(const std::string& name) { return kvtest::FixtureFile("kernel_signatures", name); }

std::string ReadFile(const std::string& path)
{
    std::ifstream f(kvtest::NativePath(path), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

CKString KernelPath(const std::string& linuxPath)
{
    std::u16string p = u"Z:";
    for (char c : linuxPath)
        p += c == '/' ? u'\\' : static_cast<char16_t>(c);
    return CKString(p.c_str());
}

std::vector<sPlanted> Planted()
{
    // A file that can't be opened reads as an empty string, so the size check below turns a
    // missing fixture into an empty list.
    const std::string boot = ReadFile(Fixture("fat32.img")).substr(0, 512);
    std::vector<sPlanted> out;
    if (boot.size() < 512)
        return out;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(boot.data());
    // FAT32 boot sector fields: reserved sectors at 14, number of FATs at 16, sectors per FAT at
    // 36, sectors per cluster at 13. With 32 reserved sectors and 2 FATs of 100, the data starts
    // at sector 232.
    const int64_t reserved = le::Load16(b + 14), fats = b[16], fatSize = le::Load32(b + 36), spc = b[13];
    const int64_t dataStart = reserved + fats * fatSize;
    std::ifstream f(kvtest::NativePath(Fixture("planted.txt")));
    sPlanted p;
    int64_t cluster = 0;
    while (f >> p.name >> p.bit >> cluster >> p.size) {
        // Cluster numbers start at 2. With data at 232 and 8 sectors per cluster, cluster 5 begins
        // at 232 + 3 * 8 = 256.
        p.sector = dataStart + (cluster - 2) * spc;
        out.push_back(p);
    }
    return out;
}

std::vector<sPlanted> NtfsPlanted()
{
    std::vector<sPlanted> out;
    std::ifstream f(kvtest::NativePath(Fixture("ntfs-planted.txt")));
    sPlanted p;
    while (f >> p.name >> p.bit >> p.sector >> p.size)
        out.push_back(p);
    return out;
}

std::string MakeImage(const std::string& name, uint64_t sectors, const std::vector<sPatch>& patches)
{
    // One folder per image name and run: campaigns make many images.
    static std::map<std::string, std::string> folders;
    // A second image of the same name in one run goes to the same path and replaces the first.
    std::string& folder = folders[name];
    if (folder.empty())
        folder = kvtest::ScratchDir("kernel_signatures_" + name);
    const std::string path = folder + "/" + name + ".img";
    std::string data(sectors * 512, '\0');
    // Patches apply in list order, so a later one wins where two overlap. One that runs past the
    // end is cut, which keeps the image at its exact size.
    for (const sPatch& p : patches)
        if (p.offset < data.size())
            data.replace(p.offset, std::min<size_t>(p.bytes.size(), data.size() - p.offset),
                         p.bytes.substr(0, data.size() - p.offset));
    std::ofstream f(kvtest::NativePath(path), std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
}

uint8_t ScanFiles(scantest::ScanRun& run, uint64_t mask, int64_t first, int64_t count)
{
    run.Scanner().SetParameters(0, 0, static_cast<uint64_t>(first), static_cast<uint64_t>(count), 0, mask, 0);
    return run.Scanner().Run();
}

std::vector<sResult> Results(scantest::ScanRun& run)
{
    std::vector<sResult> out;
    CScanFile& finder = run.Engine().GetFileFinder();
    for (uint32_t i = 0; i < finder.GetFoundFileCount(); ++i) {
        const CScanFile::_result* r = finder.GetResult(i);
        out.push_back(sResult{r->typeBit, r->startSector, r->size, r->name});
    }
    return out;
}

std::string ToString(const std::vector<sResult>& list)
{
    std::string s;
    for (const sResult& r : list) {
        // Finds the lowest set bit; a value without one prints as bit63.
        int bit = 0;
        while (bit < 63 && !(r.bit >> bit & 1))
            ++bit;
        s += "bit" + std::to_string(bit) + "@" + std::to_string(r.start) + "+" + std::to_string(r.size) +
             (r.name.empty() ? "" : "(" + r.name + ")") + " ";
    }
    return s;
}

// The braces build the string from single characters, so zero bytes stay in it: 0x0012 gives 12
// 00.
std::string Le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16)); }
std::string Be32(uint32_t v)
{
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

} // namespace sigtest
