// Mutation campaign over the places the scanner reads on a small disk of
// FAT12, FAT16, NTFS and FAT32 volumes: boot-sector fields (hidden and
// total sectors at 0, 2^32 - 1, 2^63 and 2^64 - 1 among them) of the boot
// sectors and their copies, the first bytes of the FATs, and the NTFS
// system records ($MFT, $MFTMirr, $Volume, the root, $Bitmap). Each case
// scans the damaged disk in a random mode, mounts what it found and runs
// the plausibility checks (NTFS deep) on the damaged volume: every
// scan ends under the watchdog, and no result is empty or passes the
// device's end. KV_FUZZ_CASES and KV_FUZZ_SEED run more or other cases.
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/scan/verify/FsVerify.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/kernel_scan/ScanTestSupport.h"
#include "tests/support/FuzzEnv.h"
#include "tests/support/TestEnv.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>

using namespace scantest;

namespace {

struct sField {
    uint32_t offset;
    uint32_t size;
};

const sField kFatFields[] = {{11, 2}, {13, 1}, {14, 2}, {16, 1}, {17, 2}, {19, 2}, {22, 2},
                             {28, 4}, {32, 4}, {36, 4}, {44, 4}, {50, 2}, {510, 2}};
const sField kNtfsFields[] = {{11, 2}, {13, 1}, {28, 4}, {40, 8}, {48, 8}, {56, 8}, {64, 1}, {68, 1}, {510, 2}};
const uint64_t kSpecial[] = {0, 1, 2, 6, 0x7F, 0xFF, 0x7FFFFFFF, 0xFFFFFFFFull, 0x100000000ull,
                             0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull};

class Patcher {
public:
    explicit Patcher(const std::string& path) : m_path(path) {}
    ~Patcher() { Restore(); }

    void Put(uint64_t offset, const std::string& bytes)
    {
        m_saved.emplace_back(offset, Read(offset, bytes.size()));
        std::fstream f(m_path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void PutValue(uint64_t offset, uint32_t size, uint64_t value)
    {
        std::string bytes(size, '\0');
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        Put(offset, bytes);
    }
    std::string Read(uint64_t offset, size_t n) const
    {
        std::ifstream f(m_path, std::ios::binary);
        f.seekg(static_cast<std::streamoff>(offset));
        std::string s(n, '\0');
        f.read(&s[0], static_cast<std::streamsize>(n));
        return s;
    }
    void Restore()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            std::fstream f(m_path, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(static_cast<std::streamoff>(it->first));
            f.write(it->second.data(), static_cast<std::streamsize>(it->second.size()));
        }
        m_saved.clear();
    }

private:
    std::string m_path;
    std::vector<std::pair<uint64_t, std::string>> m_saved;
};

// The sectors of a volume the scanner looks at.
struct sPlaces {
    sVolume volume;
    std::vector<uint64_t> bootSectors; // primary and copy
    std::vector<uint64_t> fatSectors;  // FAT first sectors; NTFS $MFT and $MFTMirr record 0
    std::vector<uint64_t> records;     // NTFS system records (1024 bytes)
};

sPlaces PlacesOf(const Patcher& disk, const sVolume& v)
{
    sPlaces p;
    p.volume = v;
    const uint64_t start = static_cast<uint64_t>(v.first);
    const std::string boot = disk.Read(start * 512, 512);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(boot.data());
    p.bootSectors.push_back(start);
    if (v.code == FsCode::Ntfs) {
        p.bootSectors.push_back(start + static_cast<uint64_t>(v.count) - 1);
        const uint64_t spc = b[13];
        const uint64_t mft = start + le::Load64(b + 48) * spc, mirror = start + le::Load64(b + 56) * spc;
        p.fatSectors = {mft, mirror};
        // $MFT, $MFTMirr, $Volume, the root and $Bitmap records, and the mirror's $Volume.
        p.records = {mft, mft + 2, mft + 6, mft + 10, mft + 12, mirror + 6};
    } else {
        if (v.code == FsCode::Fat32)
            p.bootSectors.push_back(start + 6);
        const uint64_t fat = start + le::Load16(b + 14);
        const uint64_t perFat = v.code == FsCode::Fat32 ? le::Load32(b + 36) : le::Load16(b + 22);
        p.fatSectors = {fat, fat + perFat};
    }
    return p;
}

} // namespace

TEST(ScanFuzz, DamagedDisksEndCleanly)
{
    const std::string image = ScratchCopy("fuzz.img", "fuzz.img");
    Patcher disk(image);
    const std::vector<sVolume> layout = Layout("fuzz.img");
    ASSERT_EQ(4u, layout.size());
    std::vector<sPlaces> places;
    for (const sVolume& v : layout)
        places.push_back(PlacesOf(disk, v));

    const uint32_t cases = kvtest::FuzzCases(24);
    std::mt19937_64 rng(kvtest::FuzzSeed(2026));
    kvtest::CaseWatchdog watchdog(std::chrono::seconds(120));
    auto pick = [&](uint64_t n) { return static_cast<uint64_t>(rng() % n); };

    for (uint32_t c = 0; c < cases; ++c) {
        const sPlaces& target = places[pick(places.size())];
        const bool ntfs = target.volume.code == FsCode::Ntfs;
        std::string what;
        const uint32_t changes = 1 + static_cast<uint32_t>(pick(3));
        for (uint32_t k = 0; k < changes; ++k) {
            switch (pick(4)) {
            case 0:
            case 1: { // a boot-sector field, in the primary, the copy or both
                const sField field = ntfs ? kNtfsFields[pick(std::size(kNtfsFields))]
                                          : kFatFields[pick(std::size(kFatFields))];
                const uint64_t value = pick(4) == 0 ? rng() : kSpecial[pick(std::size(kSpecial))];
                const size_t which = pick(target.bootSectors.size() + 1);
                for (size_t s = 0; s < target.bootSectors.size(); ++s)
                    if (which == s || which == target.bootSectors.size())
                        disk.PutValue(target.bootSectors[s] * 512 + field.offset, field.size, value);
                what += " field " + std::to_string(field.offset) + "=" + std::to_string(value);
                break;
            }
            case 2: { // the first bytes of a FAT, or of an MFT record
                const uint64_t sector = target.fatSectors[pick(target.fatSectors.size())];
                std::string bytes(8, '\0');
                for (char& ch : bytes)
                    ch = static_cast<char>(pick(3) == 0 ? 0xFF : rng());
                disk.Put(sector * 512 + pick(ntfs ? 64 : 8), bytes);
                what += " fat " + std::to_string(sector);
                break;
            }
            default: { // a system record's offsets and lengths, or a random byte of the boot sector
                if (!target.records.empty()) {
                    const uint64_t record = target.records[pick(target.records.size())];
                    const uint32_t at = static_cast<uint32_t>(pick(1024 / 2)) * 2;
                    disk.PutValue(record * 512 + at, 2, pick(2) ? rng() : kSpecial[pick(std::size(kSpecial))]);
                    what += " record+" + std::to_string(at);
                } else {
                    const uint64_t at = target.bootSectors[0] * 512 + pick(512);
                    disk.Put(at, std::string(1, static_cast<char>(rng())));
                    what += " byte " + std::to_string(at);
                }
                break;
            }
            }
        }
        const uint8_t mode = static_cast<uint8_t>(pick(3));
        const std::string name = "case " + std::to_string(c) + " mode " + std::to_string(mode) + what;
        SCOPED_TRACE(name);
        watchdog.Start(name);
        {
            ScanDisk mapped(image);
            CKDevice& device = *mapped.Device();
            const int64_t total = device.GetTotalSectors();
            ScanRun run(&device);
            EXPECT_EQ(0, run.Run(mode) & ScanResult::Stop);
            for (const sVolume& v : run.Found()) {
                EXPECT_GT(v.count, 0) << ToString(v);
                EXPECT_GE(v.first, 0) << ToString(v);
                EXPECT_LE(v.count, total - v.first) << ToString(v);
            }
            for (uint32_t i = 0; i < run.Engine().GetFoundPartitionCount(); ++i)
                run.Engine().GetFoundPartition(i);
            uint32_t folders = 0, files = 0;
            uint64_t bytes = 0;
            const sVolume& v = target.volume;
            if (ntfs)
                VerifyNtfsVolume(false, device, v.first, v.count, true, folders, files, bytes);
            else
                VerifyFatVolume(device, v.first, v.count, v.code, true, folders, files, bytes);
        }
        disk.Restore();
    }
}
