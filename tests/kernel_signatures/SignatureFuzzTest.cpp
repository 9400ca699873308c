// Mutation campaign over the signature detectors: the fixture's files laid
// out sector by sector on a small disk, then damaged with fixed seeds --
// random header bytes, header fields set to 0, 1 or their largest value
// (lengths, counts, offsets, IFD and DIFAT links among them), areas filled
// with FF as erased flash is, and a file's first sector copied into the
// disk's last one. Every scan for all types ends under the watchdog, and no
// result starts or ends past the device end. KV_FUZZ_CASES and
// KV_FUZZ_SEED run more or other cases.
#include "tests/kernel_signatures/SignatureTestSupport.h"

#include "tests/support/CaseWatchdog.h"
#include "tests/support/FuzzEnv.h"

#include <random>

using namespace sigtest;

namespace {

const char* const kFiles[] = {"a-base.jpg", "a-prog.jpg",   "c-bmp.bmp",     "c-tif.tif",    "f-dng.tif",
                              "g-meta.xml", "n-doc.html",   "n-doc.rtf",     "h-tone.wav",   "i-short.mp3",
                              "j-clip.avi", "j-clip.mp4",   "j-clip.vob",    "k-comment.zip", "l-office.docx",
                              "m-ole.doc",  "m-sixty.xls",  "o-ansi.pst",    "o-uni.pst",    "o-books.qbw",
                              "o-base.mdb", "o-draw.cdr",   "o-cam.crw",     "o-cam.x3f",    "o-cam.raf",
                              "o-cam.mrw",  "o-cam.orf",    "o-cursor.ani",  "o-track.cdxa", "j-tag.mp3"};

} // namespace

TEST(SignatureFuzz, DamagedFilesEndEveryScanInsideTheDevice)
{
    std::string base;
    std::vector<uint64_t> starts;
    for (const char* name : kFiles) {
        const std::string data = ReadFile(Fixture(std::string("src/") + name));
        if (data.empty())
            continue;
        starts.push_back(base.size());
        base += data;
        base.resize((base.size() + 511) / 512 * 512, '\0');
    }
    ASSERT_GT(starts.size(), 10u);
    const uint64_t sectors = base.size() / 512 + 16;
    base.resize(sectors * 512, '\0');

    const uint32_t cases = kvtest::FuzzCases(100);
    std::mt19937_64 rng(kvtest::FuzzSeed(22));
    kvtest::CaseWatchdog watchdog(std::chrono::seconds(120));
    const uint64_t kValues[] = {0, 1, 0xFF, 0xFFFF, 0xFFFFFFFFull, 0x7FFFFFFF, 8};
    for (uint32_t c = 0; c < cases; ++c) {
        std::string image = base;
        const uint32_t kind = static_cast<uint32_t>(rng() % 4);
        const uint32_t edits = 1 + static_cast<uint32_t>(rng() % 8);
        for (uint32_t e = 0; e < edits; ++e) {
            const uint64_t file = starts[rng() % starts.size()];
            switch (kind) {
            case 0: // header bytes
                image[file + rng() % 64] = static_cast<char>(rng());
                break;
            case 1: { // a field of 2 or 4 bytes in the first sector: 0, 1 or its largest value
                const uint64_t at = file + (rng() % 126) * 4;
                const uint64_t v = kValues[rng() % (sizeof kValues / sizeof kValues[0])];
                const uint32_t width = rng() % 2 ? 4 : 2;
                for (uint32_t i = 0; i < width; ++i)
                    image[at + i] = static_cast<char>(v >> (8 * i));
                break;
            }
            case 2: { // erased flash after a header
                const uint64_t at = file + 2 + rng() % 512;
                const uint64_t n = std::min<uint64_t>(512 * (1 + rng() % 64), image.size() - at);
                image.replace(at, n, std::string(n, '\xFF'));
                break;
            }
            default: // a header in the last sector
                image.replace(image.size() - 512, 512, base.substr(file, 512));
                break;
            }
        }
        const std::string name = "fuzz case " + std::to_string(c) + " kind " + std::to_string(kind);
        SCOPED_TRACE(name);
        watchdog.Start(name);
        const std::string path = MakeImage("fuzz", sectors, {{0, image}});
        scantest::ScanDisk disk(path);
        scantest::ScanRun run(disk.Device());
        ScanFiles(run, kAllTypes);
        for (const sResult& r : Results(run)) {
            EXPECT_LT(r.start, sectors);
            EXPECT_LE(r.start * 512 + r.size, sectors * 512) << ToString({r});
        }
    }
}
