// Mutation campaign over the MFT records the full scan's NTFS finder reads,
// on the disk of three NTFS volumes without boot sectors: FILE header
// fields, update sequences, attribute lengths and offsets, resident value
// places, run lists (clusters at 0, 2^32 and 2^63) and parent references
// that make two folders each other's parent. Each case scans the damaged
// disk in mode 0, lists every rebuilt volume with deleted entries and runs
// its lost-item scan: all under the watchdog, no candidate starting past
// the device or of size 0 or less. KV_FUZZ_CASES and KV_FUZZ_SEED run more.
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/volumes/CKDrive.h"
#include "tests/kernel_fat/FatTestSupport.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/kernel_scan/ScanTestSupport.h"
#include "tests/support/FuzzEnv.h"
#include "tests/support/TestEnv.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>

using namespace scantest;

namespace {

// Patches a scratch disk image in place, scans it and puts the old bytes back, so every case
// starts from the same image. ReadAt, WriteAt and Value move raw little-endian bytes, and
// Attributes finds where a record's attributes start so that damage lands on real fields. The
// shared state is the image file, the list of record sectors and one random generator whose draws
// decide every change. The undo must follow each case, since later cases read the image again.
const uint64_t kSpecial[] = {0, 1, 2, 0x7F, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFFull, 0x100000000ull,
                             0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull};

std::string ReadAt(const std::string& path, uint64_t offset, size_t n)
{
    // The result has n bytes whatever happens: what a short or failed read doesn't fill stays
    // zero.
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    std::string s(n, '\0');
    f.read(&s[0], static_cast<std::streamsize>(n));
    return s;
}

void WriteAt(const std::string& path, uint64_t offset, const std::string& bytes)
{
    // Opening with in as well as out keeps the file's other bytes; out alone would truncate the
    // image.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian, cut to size bytes: 0x100000000 written in 4 bytes becomes 0. The shift limits
// size to 8.
std::string Value(uint64_t v, uint32_t size)
{
    std::string bytes(size, '\0');
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}

// Attribute offsets of a 1024-byte record (its first 512 bytes are enough
// for the header walk of small records).
std::vector<uint32_t> Attributes(const std::string& record)
{
    std::vector<uint32_t> out;
    const uint8_t* r = reinterpret_cast<const uint8_t*>(record.data());
    uint32_t at = le::Load16(r + 20);
    // The walk trusts no field: an offset needs 16 bytes left in the record, and a length must be
    // at least 16 and fit in what remains. Damage by an earlier change can therefore shorten the
    // list or empty it.
    while (at + 16 <= record.size() && out.size() < 16) {
        const uint32_t type = le::Load32(r + at), len = le::Load32(r + at + 4);
        if (type == 0xFFFFFFFF || len < 16 || len > record.size() - at)
            break;
        out.push_back(at);
        at += len;
    }
    return out;
}

} // namespace

TEST(MftFuzz, DamagedRecordsEndCleanly)
{
    if (!std::ifstream(Fixture("mft.layout")).good())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    const std::string intact = Fixture("mft.img");
    const std::string image = ScratchCopy("mft-noboot.img", "mftfuzz.img");
    // Record sectors of each volume's $MFT (first 80 records) and mirror.
    std::vector<uint64_t> records;
    // The volumes' first sectors. Their boot sectors are read from the intact disk because the
    // scanned copy has none; bytes 48 and 56 give the clusters of the $MFT and its mirror.
    for (uint64_t start : {18432ull, 51200ull, 83968ull}) {
        const std::string boot = ReadAt(intact, start * 512, 512);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(boot.data());
        const uint64_t spc = b[13];
        const uint64_t mft = start + le::Load64(b + 48) * spc, mirror = start + le::Load64(b + 56) * spc;
        // A record takes two sectors. Numbers 16 to 63 are left out, so a volume adds 32 $MFT
        // records and 4 mirror records, 108 in all.
        for (uint64_t n = 0; n < 80; ++n)
            if (n < 16 || n >= 64)
                records.push_back(mft + 2 * n);
        for (uint64_t n = 0; n < 4; ++n)
            records.push_back(mirror + 2 * n);
    }

    const uint32_t cases = kvtest::FuzzCases(16);
    std::mt19937_64 rng(kvtest::FuzzSeed(2121));
    kvtest::CaseWatchdog watchdog(std::chrono::seconds(120));
    auto pick = [&](uint64_t n) { return static_cast<uint64_t>(rng() % n); };
    // One draw in three is fully random, the others come from the boundary values.
    auto special = [&]() { return pick(3) == 0 ? rng() : kSpecial[pick(std::size(kSpecial))]; };

    for (uint32_t c = 0; c < cases; ++c) {
        std::vector<std::pair<uint64_t, std::string>> saved;
        // Saves the bytes from the image, not the intact disk, so a second change to the same
        // place saves the first one's damage.
        auto put = [&](uint64_t offset, const std::string& bytes) {
            saved.emplace_back(offset, ReadAt(image, offset, bytes.size()));
            WriteAt(image, offset, bytes);
        };
        std::string what;
        const uint32_t changes = 1 + static_cast<uint32_t>(pick(4));
        for (uint32_t k = 0; k < changes; ++k) {
            const uint64_t sector = records[pick(records.size())];
            const uint64_t base = sector * 512;
            // Read again for each change, so it shows what earlier changes of this case did.
            const std::string record = ReadAt(image, base, 1024);
            const std::vector<uint32_t> attributes = Attributes(record);
            const uint8_t* r = reinterpret_cast<const uint8_t*>(record.data());
            switch (pick(5)) {
            case 0: { // a header field
                static const uint32_t kFields[][2] = {{4, 2}, {6, 2}, {16, 2}, {20, 2}, {22, 2},
                                                      {24, 4}, {28, 4}, {32, 8}, {44, 4}};
                const auto& f = kFields[pick(std::size(kFields))];
                put(base + f[0], Value(special(), f[1]));
                what += " header+" + std::to_string(f[0]);
                break;
            }
            case 1: { // the update sequence: its number or one saved word
                const uint32_t usa = le::Load16(r + 4);
                // Three words are meant: the number and one saved word for each of the two
                // sectors, hence the 6 bytes.
                if (usa + 6 <= 1024)
                    put(base + usa + 2 * pick(3), Value(rng(), 2));
                what += " usa";
                break;
            }
            case 2: { // an attribute's length, flags, name or value place
                if (attributes.empty())
                    break;
                static const uint32_t kFields[][2] = {{4, 4}, {8, 1}, {9, 1}, {10, 2}, {16, 4}, {20, 2},
                                                      {24, 8}, {32, 2}, {34, 2}, {40, 8}, {48, 8}};
                // The pick ignores whether the attribute is resident or how long it is, so a high
                // field of a short one lands in whatever follows it.
                const auto& f = kFields[pick(std::size(kFields))];
                const uint32_t at = attributes[pick(attributes.size())];
                put(base + at + f[0], Value(special(), f[1]));
                what += " attribute " + std::to_string(at) + "+" + std::to_string(f[0]);
                break;
            }
            case 3: { // a run list's first pair: a cluster at 0, 2^32 or 2^63
                for (uint32_t at : attributes) {
                    // Resident attributes have no run list; only the first non-resident one is
                    // changed.
                    if (r[at + 8] == 0)
                        continue;
                    const uint32_t runs = at + le::Load16(r + at + 32);
                    static const uint64_t kClusters[] = {0, 0x100000000ull, 0x8000000000000000ull,
                                                         0x7FFFFFFFFFFFFFFFull};
                    // Header 0x81 means 1 length byte and 8 offset bytes, so the pair is 10 bytes:
                    // one cluster at the chosen place. Offsets are signed, which makes 2^63 the
                    // most negative one.
                    std::string pair = std::string(1, static_cast<char>(0x81)) + Value(1, 1) +
                                       Value(kClusters[pick(std::size(kClusters))], 8);
                    if (runs + pair.size() <= 1020)
                        put(base + runs, pair);
                    what += " runs " + std::to_string(at);
                    break;
                }
                break;
            }
            default: { // a parent reference naming another found record
                for (uint32_t at : attributes) {
                    if (le::Load32(r + at) != 0x30 || r[at + 8] != 0)
                        continue;
                    const uint32_t value = at + le::Load16(r + at + 20);
                    // Records 64 to 73. The top 16 bits of a reference hold the sequence number,
                    // here 1, so 70 is stored as 0x0001000000000046. The number may be the
                    // record's own, making it its own parent.
                    const uint64_t other = 64 + pick(10);
                    if (value + 8 <= 1020)
                        put(base + value, Value(other | (1ull << 48), 8));
                    what += " parent " + std::to_string(other);
                    break;
                }
                break;
            }
            }
        }
        const std::string name = "case " + std::to_string(c) + what;
        SCOPED_TRACE(name);
        watchdog.Start(name);
        {
            // The block ends the scan and closes the disk before the image is restored.
            ScanDisk mapped(image);
            CKDevice& device = *mapped.Device();
            const int64_t total = device.GetTotalSectors();
            ScanRun run(&device);
            EXPECT_EQ(0, run.Run(0) & ScanResult::Stop);
            for (const sVolume& v : run.Found()) {
                EXPECT_GT(v.count, 0) << ToString(v);
                EXPECT_GE(v.first, 0) << ToString(v);
                // Subtracting avoids the overflow that first + count could meet with huge damaged
                // values.
                EXPECT_LE(v.count, total - v.first) << ToString(v);
            }
            for (uint32_t i = 0; i < run.Engine().GetFoundPartitionCount(); ++i) {
                CKDrive* drive = run.Engine().GetFoundPartition(i);
                if (!drive || drive->GetFileSystem() != FsCode::Ntfs)
                    continue;
                fattest::Tree(drive, true);
                drive->Scan(2);
                // Walks the tree again because the lost-item scan may have changed it; neither
                // result is checked, only that the calls end.
                fattest::Tree(drive, true);
            }
        }
        // Newest first: if two changes overlap, the older save holds the undamaged bytes and must
        // be written last.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            WriteAt(image, it->first, it->second);
    }
}
