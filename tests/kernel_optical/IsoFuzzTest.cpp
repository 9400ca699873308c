// Damaged and crafted ISO 9660 discs: the tool-made images with their
// volume descriptors and directory records changed at random (lengths,
// identifier lengths, extents pointing at the root, an ancestor or past the
// end, sizes up to 4 GiB, flags with the directory and multi-extent bits),
// then both trees listed recursively and every file read. Nothing may
// crash, hang, read outside the device or write to it. KV_FUZZ_CASES and
// KV_FUZZ_SEED run more or other cases.
#include "OpticalTestSupport.h"
#include "Watchdog.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "tests/support/FuzzEnv.h"

#include <chrono>
#include <random>

using namespace optest;

namespace {

// Reads the start, a middle piece and the end of a file, never all of a
// file that claims gigabytes.
void ReadSome(CKEntry* e)
{
    std::unique_ptr<CKHandle> h(e->OpenHandle(0));
    if (!h)
        return;
    std::vector<uint8_t> buffer(70001);
    const uint64_t length = h->GetLength();
    for (uint64_t at : {uint64_t{0}, length / 2, length > 70000 ? length - 70000 : 0}) {
        const uint32_t n = static_cast<uint32_t>(length - at < 70000 ? length - at : 70000);
        h->Read(at, n, buffer.data());
        h->Read(at, n + 1, buffer.data()); // past the end
    }
}

// The offsets of the directory records of a clean image: every record of
// every folder's extent.
std::vector<size_t> RecordOffsets(CKDrive* d, const std::string& image)
{
    std::vector<size_t> out;
    for (uint32_t i = 0; i < d->GetEntryCount(); ++i) {
        CKEntry* e = *d->GetEntryTable().GetAt(i);
        if (!e->IsFolder())
            continue;
        const size_t base = static_cast<size_t>(e->startLocation) * 2048;
        for (size_t at = base; at + 34 < image.size() && at < base + 2048 && image[at] != 0;
             at += static_cast<uint8_t>(image[at]))
            out.push_back(at);
    }
    return out;
}

} // namespace

TEST(IsoFuzz, DamagedDiscsEndCleanly)
{
    const char* images[] = {"xo.iso", "jr.iso", "plain.iso"};
    const uint32_t cases = kvtest::FuzzCases(120);
    std::mt19937 rng(kvtest::FuzzSeed(2024));
    for (const char* name : images) {
        const std::string clean = Bytes(Fixture(name));
        std::vector<size_t> records;
        std::vector<uint32_t> folders;
        {
            MemoryDisc disc(clean, 2048, kKindCdrom);
            WholeVolume v(&disc, FsCode::Cdfs);
            for (int mode : {1, 2}) {
                v.Drive()->Mount(static_cast<uint8_t>(mode));
                Tree(v.Drive());
                for (size_t r : RecordOffsets(v.Drive(), clean))
                    records.push_back(r);
                for (uint32_t i = 0; i < v.Drive()->GetEntryCount(); ++i) {
                    CKEntry* e = *v.Drive()->GetEntryTable().GetAt(i);
                    if (e->IsFolder())
                        folders.push_back(static_cast<uint32_t>(e->startLocation));
                }
            }
        }
        ASSERT_FALSE(records.empty());
        const uint32_t blocks = static_cast<uint32_t>(clean.size() / 2048);
        for (uint32_t c = 0; c < cases / 3; ++c) {
            std::string image = clean;
            auto* u = reinterpret_cast<uint8_t*>(&image[0]);
            const int edits = 1 + static_cast<int>(rng() % 6);
            for (int k = 0; k < edits; ++k) {
                const size_t r = records[rng() % records.size()];
                switch (rng() % 10) {
                case 0: u[r] = static_cast<uint8_t>(rng()); break;                       // record length
                case 1: u[r + 32] = static_cast<uint8_t>(rng()); break;                  // identifier length
                case 2: le::Store32(u + r + 2, folders[rng() % folders.size()]); break;  // extent: a folder
                case 3: le::Store32(u + r + 2, blocks - 1 + rng() % 3); break;           // at or past the end
                case 4: le::Store32(u + r + 2, static_cast<uint32_t>(rng())); break;
                case 5: le::Store32(u + r + 10, static_cast<uint32_t>(rng())); break;    // data length
                case 6: le::Store32(u + r + 10, 0xFFFFFFFFu); break;
                case 7: u[r + 25] = static_cast<uint8_t>(rng()); break;                  // flags
                case 8: u[r + 25] |= 0x80; break;                                         // a piece
                default: u[16 * 2048 + rng() % (4 * 2048)] = static_cast<uint8_t>(rng()); break; // descriptors
                }
            }
            MemoryDisc disc(image, 2048, kKindCdrom);
            const auto started = std::chrono::steady_clock::now();
            {
                WholeVolume v(&disc, FsCode::Cdfs);
                CKDrive* d = v.Drive();
                if (!d)
                    continue;
                Watchdog dog(d->GetEntryBudget() + 16, 4 * d->GetEntryBudget() + 100000);
                for (int mode : {1, 2}) {
                    d->Mount(static_cast<uint8_t>(mode));
                    for (const auto& [path, l] : Tree(d))
                        if (!l.folder)
                            ReadSome(l.entry);
                }
                EXPECT_FALSE(dog.tripped) << name << " case " << c;
            }
            EXPECT_EQ(disc.writes, 0u);
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << name << " case " << c;
        }
    }
}
