// Images of a disk, a partition and a sector range, raw (one file or
// chunks) and compressed, read back through the image device and judged by
// dd, cat, python3's zlib and a python walker of the compressed format.
#include "tests/kernel_images/ImagesTestSupport.h"

#include <functional>

using namespace imgtest;

namespace {

constexpr uint32_t kLockVolume = 0x90018;
constexpr uint32_t kUnlockVolume = 0x9001C;

size_t CountIoctl(const std::string& target, uint32_t code)
{
    size_t n = 0;
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        n += c.function == "DeviceIoControl" && c.target == target && c.code == code && c.error == 0;
    return n;
}

std::string Descriptor(const std::string& path) { return kvtest::ReadFileBytes(path); }

// The section name with its line end is nine characters long, and so is the sum, as in
// "1A2B-3C4D". A descriptor without the section gives an empty string, which fails the comparison
// with a real sum.
std::string CheckOf(const std::string& descriptor)
{
    const size_t at = descriptor.find("[CHECK]\r\n");
    return at == std::string::npos ? std::string() : descriptor.substr(at + 9, 9);
}

// Probes .001, .002 and on, and stops at the first file that is missing or empty, so a chunk
// behind a gap goes unseen. The order matters, because Joined puts the files together as listed.
std::vector<std::string> Chunks(const std::string& base)
{
    std::vector<std::string> chunks;
    for (int i = 1; i < 1000; ++i) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%03d", i);
        if (kvtest::ReadFileBytes(base + suffix).empty())
            break;
        chunks.push_back(base + suffix);
    }
    return chunks;
}

// Gives cat and the quoted names as text for the shell. One caller drops the first four characters
// to get the names alone, so the text must keep its "cat " prefix. With no files it would be a
// bare cat reading standard input; callers check the chunks first.
std::string Joined(const std::vector<std::string>& files)
{
    std::string command = "cat";
    for (const std::string& f : files)
        command += " " + Quote(f);
    return command;
}

class ImageWrite : public ImageTest {};

} // namespace

TEST_F(ImageWrite, ImagesReadBackAsTheSource)
{
    // A count of 0 means the rest of the source, and a chunkSize of 0 asks for no split. Where
    // what is 1, first counts from the start of the partition.
    const struct {
        const char* name;
        int what; // 0 device, 1 partition, 2 sector range of the device
        int64_t first, count;
        int64_t chunkSize;
        uint8_t level;
        const char* type;
    } cases[] = {
        {"disk-raw", 0, 0, 0, 0, 0, "DEVICE"},
        {"disk-raw-split", 0, 0, 0, 3 * 1024 * 1024 + 4096, 0, "DEVICE"},
        {"disk-zlib1", 0, 0, 0, 0, 1, "DEVICE"},
        {"part-zlib9-split", 1, 0, 0, 256 * 1024, 9, "PARTITION"},
        {"range-raw", 2, 1000, 5000, 1024 * 1024, 0, "SECTORS"},
        {"range-zlib1", 2, 1000, 5000, 0, 1, "SECTORS"},
        {"part-range-raw", 1, 100, 300, 0, 0, "SECTORS"},
    };
    Load();
    ASSERT_NE(Open(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Device> disk = DeviceAt(0);
        const std::string base = PathIn(c.name);
        // Turns the case into sectors of the whole disk for dd. The partition range 100, 300
        // becomes 2148, 300; a zero count becomes 16384 for the partition and 32768 for the disk.
        const int64_t sourceFirst = c.what == 1 ? kFatStart + c.first : c.first;
        const int64_t count = c.count ? c.count : c.what == 1 ? kFatSectors : kDiskSectors;
        DeviceMap::ClearCalls();
        uint8_t result = 0xFF;
        if (c.what == 1) {
            std::unique_ptr<Part> part(disk->GetPartition(0, 4));
            ASSERT_NE(part, nullptr);
            result = part->CreateImage(ProgramPath(base), c.chunkSize, c.level, c.first, c.count, u"part image", 0, 1,
                                       1, false);
            EXPECT_GE(CountIoctl("C:", kLockVolume), 1u) << "the volume is locked while imaged";
            EXPECT_GE(CountIoctl("C:", kUnlockVolume), 1u);
        } else {
            result = disk->CreateImage(ProgramPath(base), c.chunkSize, c.level, c.first, c.count, u"", 0, 0, 1, false);
        }
        ASSERT_EQ(result, 0);
        // The expected bytes come from the fixture through dd and not through the kernel device,
        // so a wrong read in the kernel cannot agree with itself.
        const std::string source = Dd(Fixture("disk.img"), static_cast<uint64_t>(sourceFirst), static_cast<uint64_t>(count));
        const std::string sourceFile = PathIn(std::string(c.name) + ".source");
        WriteFile(sourceFile, source);

        const std::string descriptor = Descriptor(base);
        EXPECT_NE(descriptor.find(std::string("IMAGE_TYPE=") + c.type + "\r\n"), std::string::npos) << descriptor;
        EXPECT_NE(descriptor.find("NUMBER_OF_SECTORS=" + std::to_string(count) + "\r\n"), std::string::npos);
        // The sum is taken over the plain sectors, so the zlib cases must give the same value as a
        // raw image of the same range would.
        EXPECT_EQ(CheckOf(descriptor), PythonAdler(sourceFile));

        const std::vector<std::string> chunks = Chunks(base);
        ASSERT_FALSE(chunks.empty());
        // range-raw holds 5000 * 512 = 2,560,000 bytes, which at 1,048,576 a chunk needs at least
        // three. Raw chunks split on whole blocks (DescriptionAndSmallChunks counts them), so a
        // chunk may be shorter than chunkSize and its size is checked as an upper bound.
        if (c.chunkSize) {
            EXPECT_GT(chunks.size(), 1u);
            for (const std::string& chunk : chunks)
                EXPECT_LE(kvtest::ReadFileBytes(chunk).size(), static_cast<size_t>(c.chunkSize));
        }
        if (c.level == 0) {
            // Both sums read standard input, so sha1sum prints "-" as the name on each side and
            // the whole lines can be compared.
            EXPECT_EQ(Shell(Joined(chunks) + " | sha1sum"), Shell("sha1sum < " + Quote(sourceFile)));
        } else {
            // The walker unpacks the chunks into one file without the kernel's code. substr(4)
            // takes "cat " off the joined command and leaves the quoted chunk names as arguments.
            const std::string walked = PathIn(std::string(c.name) + ".walked");
            std::string out;
            const int status =
                kvtest::RunTool("python3 " + Quote(SourceDir() + "/tests/kernel_images/walk_image.py") + " --level " +
                                    std::to_string(c.level) + " " + Joined(chunks).substr(4) + " " + Quote(walked),
                                &out);
            EXPECT_EQ(status, 0) << out;
            EXPECT_EQ(Shell("cmp " + Quote(walked) + " " + Quote(sourceFile) + " && echo same"), "same\n");
        }

        uint8_t opened = 0xFF;
        std::unique_ptr<Image> image = OpenImage(ProgramPath(base), &opened);
        ASSERT_EQ(opened, 0) << Text(image->GetOpenError());
        EXPECT_EQ(image->Verify(), 0);
        std::unique_ptr<Device> device(image->GetDevice(0));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetTotalSectors(), count);
        EXPECT_EQ(device->GetMediaType(), 8);
        uint16_t error = 0;
        const std::string back = ReadAll(Kernel(device.get()), 0, count, &error);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(back == source) << "the image device reads what was imaged";

        // The FAT volume on it lists as mdir lists the source.
        if (c.what == 0 || (c.what == 1 && c.count == 0)) {
            // The sector ranges are left out because they do not hold the whole volume. It spans
            // sectors 2048 to 18431, while the range 1000 to 5999 ends inside it and the partition
            // range starts 100 sectors in.
            ASSERT_GE(device->GetDriveCount(), 1u);
            std::unique_ptr<Drive> drive(device->GetDrive(0));
            ASSERT_NE(drive, nullptr);
            std::unique_ptr<Folder> root(drive->GetRootFolder());
            ASSERT_NE(root, nullptr);
            std::vector<std::string> lines;
            ListTree(root.get(), "::/", lines);
            std::sort(lines.begin(), lines.end());
            std::string listed;
            for (const std::string& l : lines)
                listed += l + "\n";
            EXPECT_EQ(listed, Shell("cat " + Quote(Fixture("root.txt"))));
        }
        device.reset();
        EXPECT_EQ(image->Close(false), 1u);
    }
}

// A raw single-file image is the range itself and has no descriptor.
// A stop after some volumes were locked (the next one refused and the user
// aborted) leaves none of them locked: the image writer's and the clone's
// source locks alike. C: locks, D: behind it refuses.
TEST_F(ImageWrite, LocksTakenAreReleasedWhenAStopFollows)
{
    // D: is put on partition 2 and its lock calls are scripted to fail, which raises the question
    // that Abort answers. CountIoctl skips such calls because their error is not 0.
    Load("volume D on=disk0 partition=2\nioctl D: FSCTL_LOCK_VOLUME 5 5 5 5\n");
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    std::unique_ptr<Device> target = DeviceAt(1);
    struct Case {
        const char* name;
        std::function<uint8_t()> run;
    };
    // The calls are wrapped so that they run inside the loop, after the call list is emptied and
    // the answer queued. Sectors 18000 to 18999 start within C:, which ends at 18431, and run past
    // it, so the volume behind it is reached too.
    const Case cases[] = {
        {"image", [&] { return disk->CreateImage(ProgramIn("stopped"), 0, 1, 18000, 1000, u"", 0, 1, 1, false); }},
        {"clone", [&] { return target->CopyFrom(0, 0, disk.get(), 0, false, true, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceMap::ClearCalls();
        events.QueueError(ErrorAnswer::Abort);
        EXPECT_EQ(c.run(), 0x21);
        EXPECT_EQ(CountIoctl("C:", kLockVolume), 1u);
        EXPECT_EQ(CountIoctl("C:", kUnlockVolume), 1u) << "the volume locked before the stop is free again";
        EXPECT_EQ(CountIoctl("D:", kUnlockVolume), 0u) << "the one that refused was never held";
    }
}

TEST_F(ImageWrite, RawSingleFileIsTheRange)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    const std::string path = PathIn("single.img");
    // With the last argument true, the chunk size of 1000 and level 9 must have no effect: 3000 *
    // 512 = 1,536,000 plain bytes land in the one file.
    ASSERT_EQ(disk->CreateImage(ProgramPath(path), 1000, 9, 200, 3000, u"", 0, 0, 1, true), 0);
    EXPECT_TRUE(kvtest::ReadFileBytes(path) == Dd(Fixture("disk.img"), 200, 3000));
    EXPECT_TRUE(kvtest::ReadFileBytes(path + ".001").empty());
}

// The description lands in the header, the descriptor and GetInfo;
// 1,000 sectors in 102,400-byte chunks split on whole blocks.
TEST_F(ImageWrite, DescriptionAndSmallChunks)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    const std::string base = PathIn("small");
    // 1000 sectors are 15 whole blocks and one of 55 sectors. At three blocks a chunk that makes
    // five full chunks and a sixth holding just the short block.
    ASSERT_EQ(disk->CreateImage(ProgramPath(base), 102400, 0, 3000, 1000, u"hello", 0, 0, 1, false), 0);
    const std::vector<std::string> chunks = Chunks(base);
    // 63-sector blocks: three (96,768 bytes) fit a chunk.
    ASSERT_EQ(chunks.size(), 6u);
    EXPECT_EQ(kvtest::ReadFileBytes(chunks[0]).size(), 3u * 63 * 512);
    EXPECT_TRUE(Shell(Joined(chunks)) == Dd(Fixture("disk.img"), 3000, 1000));
    EXPECT_NE(Descriptor(base).find("DESCRIPTION=hello\r\n"), std::string::npos);

    uint8_t opened = 0xFF;
    std::unique_ptr<Image> image = OpenImage(ProgramPath(base), &opened);
    ASSERT_EQ(opened, 0);
    CKDateTime created;
    // Starts at -1 so that the 0 expected below has to come from GetInfo. The range began at
    // source sector 3000, but the image counts from its own start.
    int64_t first = -1, size = 0;
    uint32_t bps = 0, spt = 0;
    CKString description;
    EXPECT_EQ(image->GetInfo(created, first, size, bps, description, spt), 1u);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(size, 1000 * 512);
    EXPECT_EQ(bps, 512u);
    EXPECT_EQ(spt, 63u);
    EXPECT_EQ(Text(description), "hello");
    std::unique_ptr<Device> device(image->GetDevice(0));
    tVECTOR<uint8_t> sector;
    // Image sector 250 is source sector 3000 + 250. It lies 61 sectors into block 3, which is the
    // first block of the second chunk, so the read has to leave the .001 file.
    ASSERT_EQ(device->ReadSector(250, sector), 0);
    std::string bytes(reinterpret_cast<const char*>(sector.GetAt(0)), 512);
    EXPECT_TRUE(bytes == Dd(Fixture("disk.img"), 3250, 1));

    // Compressed: the header keeps the description in UTF-16.
    const std::string zbase = PathIn("described");
    ASSERT_EQ(disk->CreateImage(ProgramPath(zbase), 0, 1, 0, 100, u"hello", 0, 0, 1, false), 0);
    const std::string first64 = kvtest::ReadFileBytes(zbase + ".001").substr(0, 80);
    EXPECT_EQ(static_cast<uint8_t>(first64[10]), 80) << "68 + 10 rounded up to 16";
    // The length 10 is given because the literal holds zero bytes; without it the string would end
    // after the h.
    EXPECT_EQ(first64.substr(68, 10), std::string("h\0e\0l\0l\0o\0", 10));
}

// Bad ranges answer 3 and write nothing; an image written into the range
// it copies is refused.
TEST_F(ImageWrite, RangesOutsideAndIntoTheSource)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    std::unique_ptr<Part> part(disk->GetPartition(0, 4));
    const CKString path = ProgramIn("never");
    EXPECT_EQ(disk->CreateImage(path, 0, 0, kDiskSectors, 0, u"", 0, 0, 1, false), 3) << "first at the end";
    EXPECT_EQ(disk->CreateImage(path, 0, 0, 10, kDiskSectors, u"", 0, 0, 1, false), 3) << "passes the end";
    EXPECT_EQ(part->CreateImage(path, 0, 0, kFatSectors, 0, u"", 0, 0, 1, false), 3);
    // The partition is held to its own 16384 sectors, although the disk goes on behind it.
    EXPECT_EQ(part->CreateImage(path, 0, 0, 0, kFatSectors + 1, u"", 0, 0, 1, false), 3);
    // C: lies on disk0, so the image file would be written among the sectors being read. This has
    // its own answer, 2, apart from the 3 for a bad range.
    EXPECT_EQ(disk->CreateImage(u"C:\\inside.img", 0, 0, 0, 0, u"", 0, 0, 1, false), 2)
        << "the image would overwrite the volume it copies";
    // SetUp put target.img there; neither a descriptor nor a chunk may have joined it.
    EXPECT_EQ(Shell("ls " + Quote(scratch)), "target.img\n");
}

// A volume's image is a "DRIVE" image: opened, its device is the one
// volume, listing as mdir lists the source.
TEST_F(ImageWrite, VolumeImageIsOneVolume)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Drives> drives(m_root->GetDrives());
    const int32_t index = drives->FindIndex(u"C:\\");
    ASSERT_GE(index, 0);
    std::unique_ptr<Drive> volume(drives->GetDrive(static_cast<uint32_t>(index)));
    const std::string base = PathIn("volume");
    ASSERT_EQ(volume->CreateImage(ProgramPath(base), 0, 1, 0, 0, u"", 0, 1, 1, false), 0);
    const std::string descriptor = kvtest::ReadFileBytes(base);
    for (const char* line : {"IMAGE_TYPE=DRIVE\r\n", "FILE_SYSTEM=6\r\n", "FIRST_SECTOR=2048\r\n", "NUMBER_OF_SECTORS=16384\r\n"})
        EXPECT_NE(descriptor.find(line), std::string::npos) << line << descriptor;
    std::unique_ptr<Image> image = OpenImage(ProgramPath(base));
    uint8_t fs = 0;
    EXPECT_EQ(Text(image->GetImageType(fs)), "DRIVE");
    EXPECT_EQ(fs, 6);
    EXPECT_FALSE(image->HasMbr(0));
    std::unique_ptr<Device> device(image->GetDevice(0));
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->GetDriveCount(), 1u);
    std::unique_ptr<Drive> drive(device->GetDrive(0));
    // The drive answers 4 where the descriptor and GetImageType say 6 for the same volume. These
    // are two different sets of codes and must not be mixed.
    EXPECT_EQ(drive->GetFileSystem(), 4);
    std::unique_ptr<Folder> root(drive->GetRootFolder());
    ASSERT_NE(root, nullptr);
    std::vector<std::string> lines;
    ListTree(root.get(), "::/", lines);
    std::sort(lines.begin(), lines.end());
    std::string listed;
    for (const std::string& l : lines)
        listed += l + "\n";
    EXPECT_EQ(listed, Shell("cat " + Quote(Fixture("root.txt"))));
}

// An NTFS partition made by mkntfs: its raw image is a volume ntfsresize
// reads; its compressed image reads back as the partition.
TEST_F(ImageWrite, NtfsPartitionImages)
{
    Load("disk 2 \"" + Fixture("ntfs.img") + "\" readonly\n");
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(2);
    std::unique_ptr<Part> part(disk->GetPartition(0, 4));
    ASSERT_NE(part, nullptr);
    const std::string raw = PathIn("ntfs-raw"), packed = PathIn("ntfs-packed");
    ASSERT_EQ(part->CreateImage(ProgramPath(raw), 3 * 1024 * 1024, 0, 0, 0, u"", 0, 0, 1, false), 0);
    ASSERT_EQ(part->CreateImage(ProgramPath(packed), 0, 9, 0, 0, u"", 0, 0, 1, false), 0);
    const std::vector<std::string> chunks = Chunks(raw);
    // The partition is 8 MiB, and chunks of at most 3 MiB make that three.
    ASSERT_EQ(chunks.size(), 3u);
    const std::string joined = PathIn("ntfs-joined.img");
    Shell(Joined(chunks) + " > " + Quote(joined));
    EXPECT_TRUE(kvtest::ReadFileBytes(joined) == Dd(Fixture("ntfs.img"), 2048, 16384));
    std::string out;
    // The -i option reports and changes nothing, so the joined file stays as imaged. A zero exit
    // status means the tool could read it as an NTFS volume.
    EXPECT_EQ(kvtest::RunTool("ntfsresize -i -f " + Quote(joined), &out), 0) << out;
    EXPECT_NE(Descriptor(packed).find("FILE_SYSTEM=7\r\n"), std::string::npos);
    std::unique_ptr<Image> image = OpenImage(ProgramPath(packed));
    EXPECT_EQ(image->Verify(), 0);
    std::unique_ptr<Device> device(image->GetDevice(0));
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(ReadAll(Kernel(device.get()), 0, 16384) == Dd(Fixture("ntfs.img"), 2048, 16384));
}
