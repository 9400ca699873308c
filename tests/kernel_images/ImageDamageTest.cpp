// Damaged images: cut chunks, flipped header, index, description and zlib
// bytes, hostile descriptor numbers. Each gives a clear answer: Open
// refuses it, or the blocks it spoils read as errors (zeros), never the
// image's own bytes passed off as sectors.
#include "tests/kernel_images/ImagesTestSupport.h"

#include "kernel/base/Events.h"

#include <functional>

using namespace imgtest;

namespace {

// At 63 sectors a block this makes 32 blocks, 0 to 31, the last with only 2000 - 31 * 63 = 47
// sectors.
constexpr int64_t kSectors = 2000;
constexpr uint32_t kBlock = 63 * 512;

// Reads a little-endian number from its highest byte down: the bytes 34 12 give 0x1234. The width
// is at most 8, and the caller must keep at + width within the string.
uint64_t Get(const std::string& b, size_t at, int width)
{
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

// Overwrites bytes in place, low byte first, and never lengthens the string. Bits beyond the width
// are dropped.
void Put(std::string& b, size_t at, uint64_t v, int width)
{
    for (int i = 0; i < width; ++i, v >>= 8)
        b[at + i] = static_cast<char>(v & 0xFF);
}

// The header checksum of a first chunk as its fields and index now stand.
void Reseal(std::string& chunk)
{
    // Rounds up to whole blocks: 2000 sectors in blocks of 63 give (2000 + 62) / 63 = 32. Call
    // this after the fields are changed, since both the count and the sum are taken from the chunk
    // as it stands.
    const uint64_t blocks = (Get(chunk, 16, 8) + Get(chunk, 14, 2) - 1) / Get(chunk, 14, 2);
    uint64_t sum = 0x5656485307AF0A08ull + Get(chunk, 8, 2) + Get(chunk, 10, 2) + Get(chunk, 12, 2) +
                   Get(chunk, 14, 2) + Get(chunk, 16, 8) + Get(chunk, 24, 2) + Get(chunk, 26, 4);
    const size_t index = Get(chunk, 10, 2);
    // The second condition ends the loop at the last whole entry in the chunk, so a case that
    // claims 2^58 sectors neither reads past the string nor loops for that many blocks.
    for (uint64_t i = 0; i < blocks && index + 8 * i + 8 <= chunk.size(); ++i)
        sum += Get(chunk, index + 8 * i, 8);
    Put(chunk, 30, sum, 8);
}

// Gives the byte offset of a block's stored data: the low four bytes of its 8-byte index entry,
// times 256. It follows the index offset in the header, so that field must still be intact.
size_t BlockData(const std::string& chunk, int block)
{
    return static_cast<size_t>(Get(chunk, Get(chunk, 10, 2) + 8 * block, 4)) * 256;
}

// An image held in memory for a case to damage; chunks[0] is the file ending in .001.
struct sFiles {
    std::string descriptor;
    std::vector<std::string> chunks;
};

// One damage and the answer expected. The reason is looked for only when Open refuses, and
// badBlocks is used only when it succeeds. A negative entry covers a tail: -20 stands for block 20
// and all after it, while 0 stands for block 0 alone.
struct sCase {
    const char* name;
    bool compressed;
    std::function<void(sFiles&)> damage;
    uint8_t open;                // Open's answer
    const char* reason;          // part of the reason for 2
    std::vector<int> badBlocks;  // blocks that read as errors (from the first, "-N": N and all later)
};

// Changes the first match only. A missing text fails the test, so a case can't pass with its
// damage not applied; the ASSERT leaves just this function, not its caller.
void Replace(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

class ImageDamage : public ImageTest {};

} // namespace

TEST_F(ImageDamage, EachDamageHasAClearAnswer)
{
    // Cases that call Reseal make the checksum fit the changed fields, so the answer comes from
    // the field itself and not from the checksum. Those at offsets 42, 62 and 66 need no Reseal,
    // as the sum leaves these bytes out. Raw chunks hold 4 blocks: cutting chunks[1] to kBlock +
    // 1000 keeps block 4 and spoils 5 onwards, and emptying chunks[4] loses block 16 onwards. With
    // 2500 sectors claimed, block 31 should have 63 sectors but only 47 are stored, so it is bad
    // too.
    const std::vector<sCase> cases = {
        {"intact compressed", true, [](sFiles&) {}, 0, "", {}},
        {"intact raw", false, [](sFiles&) {}, 0, "", {}},
        {"header sector size 300", true, [](sFiles& f) { Put(f.chunks[0], 12, 300, 2); Reseal(f.chunks[0]); }, 2, "impossible", {}},
        {"header sector size 65536 as 0", true, [](sFiles& f) { Put(f.chunks[0], 12, 0, 2); Reseal(f.chunks[0]); }, 2, "impossible", {}},
        {"header mark", true, [](sFiles& f) { Put(f.chunks[0], 62, 0x1234, 2); }, 2, "impossible", {}},
        {"header checksum", true, [](sFiles& f) { f.chunks[0][30] ^= 1; }, 2, "checksum", {}},
        {"index entry flipped", true, [](sFiles& f) { f.chunks[0][Get(f.chunks[0], 10, 2) + 8 * 3] ^= 4; }, 2, "checksum", {}},
        {"index for 2^58 sectors", true, [](sFiles& f) { Put(f.chunks[0], 16, uint64_t(1) << 58, 8); Reseal(f.chunks[0]); }, 2, "impossible", {}},
        {"index past the first chunk", true, [](sFiles& f) { Put(f.chunks[0], 16, 1000000, 8); Reseal(f.chunks[0]); }, 2, "index", {}},
        {"description byte count", true, [](sFiles& f) { Put(f.chunks[0], 42, 60000, 4); }, 2, "description", {}},
        {"description length", true, [](sFiles& f) { Put(f.chunks[0], 66, 30000, 2); }, 2, "description", {}},
        {"data offset 0", true, [](sFiles& f) { Put(f.chunks[0], 10, 0, 2); Reseal(f.chunks[0]); }, 2, "places", {}},
        {"stored length past the buffer", true,
         [](sFiles& f) { Put(f.chunks[0], Get(f.chunks[0], 10, 2) + 8 * 5 + 4, 0x100000, 4); Reseal(f.chunks[0]); }, 0, "", {5}},
        {"zlib bytes flipped", true,
         [](sFiles& f) { f.chunks[0][BlockData(f.chunks[0], 7) + 30] ^= 0x55; f.chunks[0][BlockData(f.chunks[0], 7) + 31] ^= 0x0F; }, 0, "", {7}},
        {"compressed chunk cut", true, [](sFiles& f) { f.chunks[0].resize(BlockData(f.chunks[0], 20) + 10); }, 0, "", {-20}},
        {"raw chunk cut inside a block", false, [](sFiles& f) { f.chunks[1].resize(kBlock + 1000); }, 0, "", {-5}},
        {"raw chunk cut on a block", false, [](sFiles& f) { f.chunks[4].resize(0); }, 0, "", {-16}},
        {"descriptor sector size 65536", false, [](sFiles& f) { Replace(f.descriptor, "BYTES_PER_SECTOR=512", "BYTES_PER_SECTOR=65536"); }, 2, "impossible", {}},
        {"descriptor sector count huge", false,
         [](sFiles& f) { Replace(f.descriptor, "NUMBER_OF_SECTORS=2000", "NUMBER_OF_SECTORS=1000000000000000"); }, 2, "impossible", {}},
        {"descriptor sector count negative", false,
         [](sFiles& f) { Replace(f.descriptor, "NUMBER_OF_SECTORS=2000", "NUMBER_OF_SECTORS=-2000"); }, 2, "impossible", {}},
        {"descriptor more sectors than chunks", false,
         [](sFiles& f) { Replace(f.descriptor, "NUMBER_OF_SECTORS=2000", "NUMBER_OF_SECTORS=2500"); }, 0, "", {-31}},
        {"descriptor sectors per track huge", false,
         [](sFiles& f) { Replace(f.descriptor, "SECTORS_PER_TRACK=63", "SECTORS_PER_TRACK=99999999"); }, 0, "", {}},
        {"descriptor 5000 files", false, [](sFiles& f) { Replace(f.descriptor, "NUMBER_OF_FILES=", "NUMBER_OF_FILES=500"); }, 2, "more chunk files", {}},
        {"descriptor no files", false, [](sFiles& f) { Replace(f.descriptor, "FILE1=", "FILEX="); }, 2, "no chunk", {}},
        {"first chunk missing", false, [](sFiles& f) { f.chunks[0].clear(); }, 2, "first chunk", {}},
    };

    Load();
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    const std::string packed = PathIn("packed"), raw = PathIn("raw");
    // The cases look up blocks 7 and 20 of this image in chunks[0], so it must not be split before
    // them.
    ASSERT_EQ(disk->CreateImage(ProgramPath(packed), 0, 1, 0, kSectors, u"note", 0, 0, 1, false), 0);
    // Chunks of four uncompressed blocks spread the 32 blocks over 8 files, which lets a case
    // damage a later chunk alone.
    ASSERT_EQ(disk->CreateImage(ProgramPath(raw), 4 * kBlock, 0, 0, kSectors, u"", 0, 0, 1, false), 0);
    // Expected sectors come from the disk itself, not from an undamaged image, so a fault shared
    // by writing and reading would still show.
    const std::string source = Dd(Fixture("disk.img"), 0, kSectors);
    // Damaged blocks raise errors in the reads and in Verify; a standing answer lets both go on to
    // the blocks after them.
    events.defaultError = ErrorAnswer::Ignore;

    for (size_t n = 0; n < cases.size(); ++n) {
        const sCase& c = cases[n];
        SCOPED_TRACE(c.name);
        const std::string from = c.compressed ? packed : raw;
        // Each case writes its damaged copy to a directory of its own, so packed and raw stay as
        // made for the cases that follow.
        const std::string dir = PathIn("case" + std::to_string(n));
        Shell("mkdir -p " + Quote(dir));
        sFiles files;
        files.descriptor = kvtest::ReadFileBytes(from);
        for (int i = 1; i < 100; ++i) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%03d", i);
            const std::string bytes = kvtest::ReadFileBytes(from + suffix);
            // The first missing or empty chunk ends the list; the numbers run without gaps from
            // .001.
            if (bytes.empty())
                break;
            files.chunks.push_back(bytes);
        }
        c.damage(files);
        // The file names are kept because the descriptor lists its chunks by name.
        const std::string base = dir + "/" + (c.compressed ? "packed" : "raw");
        WriteFile(base, files.descriptor);
        for (size_t i = 0; i < files.chunks.size(); ++i) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%03u", static_cast<unsigned>(i + 1));
            // An emptied first chunk isn't written at all, which makes the "first chunk missing"
            // case; a later one is written as an empty file.
            if (!files.chunks[i].empty() || i > 0)
                WriteFile(base + suffix, files.chunks[i]);
        }
        events.ClearCalls();
        events.QueueFileName(u"");
        // No case expects 0xFF, so an answer that Open never set can't pass for a real one.
        uint8_t opened = 0xFF;
        std::unique_ptr<Image> image = OpenImage(ProgramPath(base), &opened);
        ASSERT_EQ(opened, c.open) << Text(image->GetOpenError());
        if (c.open != 0) {
            EXPECT_NE(Text(image->GetOpenError()).find(c.reason), std::string::npos) << Text(image->GetOpenError());
            EXPECT_EQ(image->GetDevice(0), nullptr) << "nothing can be restored from it";
            continue;
        }
        std::unique_ptr<Device> device(image->GetDevice(0));
        ASSERT_NE(device, nullptr);
        // The device with 2500 sectors is compared only over the 2000 that the source string
        // holds.
        const int64_t sectors = std::min<int64_t>(device->GetTotalSectors(), kSectors);
        const uint32_t perBlock = Kernel(device.get()).GetSectorsPerTrack();
        for (int64_t s = 0; s < sectors; s += perBlock) {
            // The table numbers blocks of 63 sectors whatever geometry the descriptor claims: a
            // read from sector 315 belongs to block 5.
            const int block = static_cast<int>(s / 63);
            bool bad = false;
            for (int b : c.badBlocks)
                bad |= b >= 0 ? b == block : block >= -b;
            uint16_t error = 0;
            // Shortens the last read: from sector 1953 only 47 remain.
            const int64_t n = std::min<int64_t>(perBlock, sectors - s);
            const std::string got = ReadAll(Kernel(device.get()), s, n, &error);
            if (bad) {
                EXPECT_NE(error, 0) << "block " << block;
                // An error alone isn't enough: none of the image's own bytes may reach the caller,
                // so the whole block must read as zeros.
                EXPECT_TRUE(got == std::string(got.size(), '\0')) << "block " << block << " reads as zeros";
            } else {
                EXPECT_EQ(error, 0) << "block " << block;
                EXPECT_TRUE(got == source.substr(static_cast<size_t>(s) * 512, got.size())) << "block " << block;
            }
        }
        const int32_t verified = image->Verify();
        // Verify has to agree with the reads: 0 only for an image without bad blocks and with its
        // true sector count.
        if (c.badBlocks.empty() && device->GetTotalSectors() == kSectors)
            EXPECT_EQ(verified, 0);
        else
            EXPECT_NE(verified, 0);
    }
}

// A restore onto the disk holding the image's chunks is refused before a
// sector is written.
TEST_F(ImageDamage, RestoreOntoItsOwnChunksIsRefused)
{
    // The restores below write to disk0, so it is a scratch copy and the shared fixture stays
    // unchanged.
    const std::string disk0 = kvtest::ScratchCopyOf(Fixture("disk.img"), "images-own");
    Load(std::string(), disk0);
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    const std::string base = PathIn("own");
    // Chunks of 64 blocks, about 2 MB, split the disk over several files, so there is a second
    // chunk to name elsewhere.
    ASSERT_EQ(disk->CreateImage(ProgramPath(base), 64 * kBlock, 0, 0, 0, u"", 0, 0, 1, false), 0);
    // The second chunk named on C:, the first volume of disk0.
    std::string descriptor = kvtest::ReadFileBytes(base);
    // Only the name in the descriptor changes; the chunk file itself isn't moved to C:.
    Replace(descriptor, "FILE2=own.002", "FILE2=C:\\own.002");
    WriteFile(base, descriptor);
    std::unique_ptr<Image> image = OpenImage(ProgramPath(base));
    std::unique_ptr<Device> device(image->GetDevice(0));
    ASSERT_NE(device, nullptr);
    // Taken once the image exists and before either restore, so a difference can only come from
    // them.
    const std::string before = kvtest::ReadFileBytes(disk0);
    EXPECT_EQ(disk->CopyFrom(0, 0, device.get(), 0, false, false, false), 0x02);
    // This range starts right behind the first volume, which holds the named chunk. Only bit 0x02,
    // the refusal, is tested, so other result bits don't fail the test.
    EXPECT_EQ(disk->CopyFrom(kFatStart + kFatSectors, 0, device.get(), kFatStart + kFatSectors, false, false, false) & 0x02, 0)
        << "a range beside the volume is fine";
    // Compares up to the end of the first volume only, since the second restore may write to the
    // sectors behind it.
    EXPECT_TRUE(kvtest::ReadFileBytes(disk0).substr(0, (kFatStart + kFatSectors) * 512) ==
                before.substr(0, (kFatStart + kFatSectors) * 512));
}
