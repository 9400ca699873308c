// The writer's edges: a stopped compressed image, a disk that fills up in
// the middle of a chunk, the last chunk name, and sector sizes an image
// cannot have.
#include "tests/kernel_images/ImagesTestSupport.h"

#include "kernel/base/Events.h"
#include "kernel/volumes/CKImage.h"
#include "kernel/volumes/ImageWriter.h"

using namespace imgtest;

namespace {

class ImageEdge : public ImageTest {};

// A device of 1000 sectors over memory (256 bytes each unless told).
class SmallSectorDevice : public CKDevice {
public:
    explicit SmallSectorDevice(uint32_t bytesPerSector = 256)
    {
        m_kind = kKindFixedDisk;
        m_bytesPerSector = bytesPerSector;
        m_sectorsPerTrack = 255;
        m_totalSectors = 1000;
    }
    uint16_t ReadSectors(int64_t, uint8_t count, void* buffer) override
    {
        std::memset(buffer, 0x42, static_cast<size_t>(count) * m_bytesPerSector);
        return 0;
    }
};

} // namespace

// Stopped after 50 blocks: a consistent, shorter image whose header and
// descriptor count the sectors written.
TEST_F(ImageEdge, StoppedCompressedImageHoldsItsWrittenPart)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    for (int i = 0; i < 50; ++i)
        events.QueueCancelled(false);
    events.QueueCancelled(true);
    const std::string base = PathIn("stopped");
    const uint8_t result = disk->CreateImage(ProgramPath(base), 0, 1, 0, 0, u"", 0, 0, 1, false);
    EXPECT_EQ(result & 1, 1);
    const std::string descriptor = kvtest::ReadFileBytes(base);
    const size_t at = descriptor.find("NUMBER_OF_SECTORS=");
    ASSERT_NE(at, std::string::npos);
    const int64_t sectors = std::stoll(descriptor.substr(at + 18));
    EXPECT_GT(sectors, 0);
    EXPECT_LT(sectors, kDiskSectors);
    EXPECT_EQ(sectors % 63, 0);
    const std::string source = Dd(Fixture("disk.img"), 0, static_cast<uint64_t>(sectors));
    WriteFile(PathIn("stopped.source"), source);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("python3 " + Quote(SourceDir() + "/tests/kernel_images/walk_image.py") + " " +
                                  Quote(base + ".001") + " " + Quote(PathIn("stopped.walked")),
                              &out),
              0)
        << out;
    EXPECT_NE(out.find("sectors=" + std::to_string(sectors)), std::string::npos) << out;
    EXPECT_EQ(descriptor.substr(descriptor.find("[CHECK]\r\n") + 9, 9), PythonAdler(PathIn("stopped.source")));

    std::unique_ptr<Image> image = OpenImage(ProgramPath(base));
    EXPECT_EQ(image->Verify(), 0);
    std::unique_ptr<Device> device(image->GetDevice(0));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetTotalSectors(), sectors);
    EXPECT_TRUE(ReadAll(Kernel(device.get()), 0, sectors) == source);
}

// The first chunk's folder fills up (a small tmpfs): the chunk keeps its
// whole blocks, the image goes on with .002 in the folder given, and the
// descriptor there lists full paths.
TEST_F(ImageEdge, DiskFullGoesOnInANewFolder)
{
    const std::string small = PathIn("small");
    const std::string large = PathIn("large");
    Shell("mkdir -p " + Quote(small) + " " + Quote(large));
    if (kvtest::RunTool("mount -t tmpfs -o size=1m tmpfs " + Quote(small)) != 0)
        GTEST_SKIP() << "no tmpfs mount here";
    struct Unmount {
        std::string dir;
        ~Unmount() { kvtest::RunTool("umount " + ShellQuote(dir)); }
        static std::string ShellQuote(const std::string& s) { return kvtest::ShellQuote(s); }
    } unmount{small};
    Load();
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    events.QueueFolder(ProgramPath(large).c_str());
    const uint8_t result = disk->CreateImage(ProgramPath(small + "/img"), 0, 0, 0, 8000, u"", 0, 0, 1, false);
    EXPECT_EQ(result, 0) << ::testing::PrintToString(events.Lines("Error"));
    const std::vector<std::string> asked = events.Lines("AskFolder");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Disk is full. Enter new path for img.002"), std::string::npos) << asked[0];
    const std::string first = kvtest::ReadFileBytes(small + "/img.001");
    const std::string second = kvtest::ReadFileBytes(large + "/img.002");
    EXPECT_EQ(first.size() % (63 * 512), 0u) << "cut back to its last whole block";
    EXPECT_GT(first.size(), 0u);
    EXPECT_TRUE(first + second == Dd(Fixture("disk.img"), 0, 8000));
    const std::string descriptor = kvtest::ReadFileBytes(large + "/img");
    EXPECT_NE(descriptor.find("FILE1=" + Text(ProgramPath(small + "/img.001"))), std::string::npos) << descriptor;
    std::unique_ptr<Image> image = OpenImage(ProgramPath(large + "/img"));
    std::unique_ptr<Device> device(image->GetDevice(0));
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(ReadAll(Kernel(device.get()), 0, 8000) == Dd(Fixture("disk.img"), 0, 8000));
}

// Chunk 1000 would be named .001 again: the writer stops before it.
TEST_F(ImageEdge, StopsBeforeTheThousandthChunk)
{
    Load("disk 2 \"" + Fixture("disk.img") + "\" sectors=1 readonly\n");
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(2);
    ASSERT_EQ(disk->GetSectorsPerTrack(), 1u);
    events.defaultConfirm = ConfirmAnswer::YesToAll;
    const std::string base = PathIn("many");
    const uint8_t result = disk->CreateImage(ProgramPath(base), 1, 0, 0, 1001, u"", 0, 0, 1, false);
    EXPECT_EQ(result & 1, 1);
    EXPECT_TRUE(kvtest::ReadFileBytes(base + ".001") == Dd(Fixture("disk.img"), 0, 1)) << "chunk .001 is intact";
    EXPECT_TRUE(kvtest::ReadFileBytes(base + ".999") == Dd(Fixture("disk.img"), 998, 1));
    const std::vector<std::string> errors = events.Lines("Error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("many.1000"), std::string::npos) << errors[0];
}

// 256-byte sectors would make blocks whose zlib form outgrows any fixed
// buffer: such images are neither made nor read. Empty ranges make none.
TEST_F(ImageEdge, OnlyStandardSectorSizes)
{
    SmallSectorDevice device;
    sImageRequest request;
    request.descriptorPath = ProgramIn("small");
    request.ratio = 1;
    request.count = 1000;
    EXPECT_EQ(device.CreateImage(request), ImageResult::NotSupported);
    // The writer's own guards: no count, or a start at the end.
    SmallSectorDevice standard(512);
    request.count = 0;
    EXPECT_EQ(standard.CreateImage(request), ImageResult::NotSupported);
    request.count = 1;
    request.start = 1000;
    EXPECT_EQ(standard.CreateImage(request), ImageResult::NotSupported);
    EXPECT_EQ(Shell("ls " + Quote(scratch)), "target.img\n");
    for (const char* bps : {"256", "65536", "513", "-512"}) {
        CKImage image;
        const std::string text = std::string(".[PARAMS]\r\nBYTES_PER_SECTOR=") + bps +
                                 "\r\nNUMBER_OF_SECTORS=10\r\n[FILES]\r\nFILE1=" + Text(ProgramPath(target)) + "\r\n";
        EXPECT_EQ(image.Open(CKString(text.c_str())), 2) << bps;
    }
}
