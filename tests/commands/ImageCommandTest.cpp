// Disk images through the image command over sfdisk/mkfs.fat disks: the
// targets it takes, its report, and the images its thread writes, judged
// against dd's copy of the same sectors; the images read back through the
// kernel's image reader; a destination that fills up; existing images read
// from their descriptors, checked and opened.
#include "app/Platform.h"
#include "app/GenericException.h"
#include "kernel/api/Device.h"
#include "kernel/api/Devices.h"
#include "kernel/api/Image.h"
#include "kernel/api/CIRoot.h"
#include "nodes/KeptImages.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodePartition.h"
#include "tests/commands/CommandDisksEnv.h"
#include "tests/support/FuzzEnv.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/Utf8Text.h"
#include "ui/commands/CommandRun.h"
#include "ui/commands/ImageCommand.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using commandtest::U8;

namespace {

class ImageCommand : public commandtest::CommandDisks {
protected:
    uint32_t Run(CImageOptions& options)
    {
        visualiser.Clear();
        return CImageOptions::CreateImageThreadProc(&options);
    }
    // The first n sectors of the disk image as dd copies them.
    std::string Dd(const std::string& image, int64_t skip, int64_t count)
    {
        const std::string out = dir + "/dd.bin";
        EXPECT_EQ(kvtest::RunTool("dd if=" + kvtest::ShellQuote(dir + "/" + image) + " of=" + kvtest::ShellQuote(out) +
                                  " bs=512 skip=" + std::to_string(skip) + " count=" + std::to_string(count) +
                                  " status=none"),
                  0);
        return kvtest::ReadFileBytes(out);
    }
    static std::u16string Program(const std::string& linuxPath) { return kvtest::ProgramPath(linuxPath).c_str(); }
    // A report row: the label, then the value right-aligned in its width.
    static std::string Row(const std::string& label, const std::string& value, size_t width)
    {
        return label + std::string(width > value.size() ? width - value.size() : 0, ' ') + value + "\n";
    }
    // The first file below the node that is (or is not) a disk image file,
    // opening folders on the way.
    static CNode* FirstFile(CNode* node, bool diskImage, int depth = 0)
    {
        if (!node || depth > 4)
            return nullptr;
        node->Populate(false);
        for (CNode* n : node->GetChildren().Nodes())
            if (auto* f = dynamic_cast<CNodeFile*>(n); f && f->IsDiskImage() == diskImage)
                return n;
        for (CNode* n : node->GetChildren().Nodes())
            if (CNode* f = FirstFile(n, diskImage, depth + 1))
                return f;
        return nullptr;
    }
    // Every sector of the image's device as the kernel's image reader
    // (Root::GetImage) gives it; the reason in `error` when it cannot.
    std::string ReadBack(const std::string& descriptor, std::string& error)
    {
        std::unique_ptr<Image> image(kernel->GetImage());
        if (!image) {
            error = "no image object";
            return {};
        }
        if (image->Open(kvtest::ProgramPath(descriptor)) != 0) {
            error = "not opened: " + kvtest::Utf8(image->GetOpenError());
            return {};
        }
        std::string out;
        {
            std::unique_ptr<Device> device(image->GetDevice(0));
            if (!device) {
                error = "no device";
                return {};
            }
            const int64_t sectors = device->GetTotalSectors();
            for (int64_t s = 0; s < sectors; ++s) {
                tVECTOR<uint8_t> buffer;
                if (device->ReadSector(s, buffer) != 0 || buffer.GetCount() != 512 || !buffer.GetBlock(0)) {
                    error = "sector " + std::to_string(s) + " unreadable";
                    break;
                }
                out.append(reinterpret_cast<const char*>(buffer.GetBlock(0)), 512);
            }
        }
        image->Close(false);
        return out;
    }
    // sha256sum of bytes, through a file.
    std::string Sha256(const std::string& bytes)
    {
        const std::string path = dir + "/hashed.bin";
        {
            std::ofstream out(kvtest::NativePath(path), std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        return Sha256Of(path);
    }
    static std::string Sha256Of(const std::string& path, int64_t skip = 0, int64_t count = -1)
    {
        std::string out;
        const std::string range = count < 0 ? "" : " skip=" + std::to_string(skip) + " count=" + std::to_string(count);
        EXPECT_EQ(kvtest::RunTool("dd if=" + kvtest::ShellQuote(path) + " bs=512" + range +
                                  " status=none | sha256sum | cut -d' ' -f1", &out),
                  0);
        return out;
    }
    // Random bytes over sectors of the disk copy, so compressed blocks are
    // not all alike.
    void Scatter(int64_t first, int64_t count)
    {
        CloseProgram();
        ASSERT_EQ(kvtest::RunTool("dd if=/dev/urandom of=" + kvtest::ShellQuote(dir + "/mbr.img") +
                                  " bs=512 seek=" + std::to_string(first) + " count=" + std::to_string(count) +
                                  " conv=notrunc status=none"),
                  0);
        ASSERT_NO_FATAL_FAILURE(OpenProgram());
    }
    static int64_t FileSize(const std::string& path)
    {
        std::string out;
        if (kvtest::RunTool("stat -c %s " + kvtest::ShellQuote(path), &out) != 0)
            return -1;
        return std::stoll(out);
    }
};

TEST_F(ImageCommand, TargetsAndReport)
{
    CImageOptions options(&monitor);
    std::u16string text;
    options.Describe(text);
    const std::string defaults = U8(text);
    for (const std::string& row :
         {Row("  Image bounds:           ", "Entire disk", 40), Row("  Use chunks:             ", "No", 40),
          Row("  Use disk lock:          ", "Yes", 40), Row("  Compression Level:      ", "Good [Fast]", 40),
          Row("  Cylinders:           ", "255", 20), Row("  Tracks per Cylinder: ", "1024", 20)})
        EXPECT_NE(defaults.find(row), std::string::npos) << row << defaults;

    // Chunked without a chunk size: no chunks; another ratio is "Custom";
    // a range shows its sectors.
    options.chunked = true;
    options.compression = 3;
    options.firstSector = 63;
    options.endSector = 2048;
    options.Describe(text);
    EXPECT_NE(U8(text).find(Row("  Use chunks:             ", "No", 40)), std::string::npos);
    EXPECT_EQ(U8(text).find("Chunk size:"), std::string::npos);
    EXPECT_NE(U8(text).find("Custom\n"), std::string::npos);
    EXPECT_NE(U8(text).find("  Image bounds:         " + std::string(28, ' ') + "63 - 2048 sectors\n"), std::string::npos)
        << U8(text);
    options.chunkSize = 1024 * 1024;
    options.Describe(text);
    EXPECT_NE(U8(text).find(Row("  Use chunks:             ", "Yes", 40)), std::string::npos);
    EXPECT_NE(U8(text).find("Chunk size:"), std::string::npos);

    // What can be imaged: kept with its name, the range reset. An image
    // file on C: (put there by mcopy, its name in capitals) is kept to be
    // opened; another file is no source of sectors.
    CloseProgram();
    ASSERT_EQ(kvtest::RunTool("echo image > " + kvtest::ShellQuote(dir + "/old.dim") + " && mcopy -i " +
                              kvtest::ShellQuote(dir + "/mbr.img") + "@@1048576 " + kvtest::ShellQuote(dir + "/old.dim") +
                              " ::OLD.DIM && mcopy -i " + kvtest::ShellQuote(dir + "/mbr.img") + "@@1048576 " +
                              kvtest::ShellQuote(dir + "/old.dim") + " ::OLD.DIMX"),
              0);
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    CNodeDrive* c = Drive(u"C:");
    ASSERT_NE(c, nullptr);
    sScanDriveOptions scan;
    scan.mode = 2;
    c->Scan(&scan);
    c->Populate(false);
    CNode* file = FirstFile(c->GetRootFolder(), false);
    ASSERT_NE(file, nullptr);
    CNode* imageFile = FirstFile(c->GetRootFolder(), true);
    ASSERT_NE(imageFile, nullptr);
    EXPECT_EQ(U8(imageFile->GetDisplayName()), "OLD.DIM");
    CNode* partition = nullptr;
    for (CNode* n : Disk(0)->GetChildren().Nodes())
        if (auto* p = dynamic_cast<CNodePartition*>(n); !partition && p && !p->IsUnallocated() && !p->IsExtended())
            partition = p;
    ASSERT_NE(partition, nullptr);
    const struct {
        const char* name;
        CNode* node;
        bool result;
        bool kept;
    } cases[] = {
        {"device", Disk(0), true, true},        {"drive", c, true, true},
        {"partition", partition, true, true}, {"file", file, true, false}, {"image file", imageFile, true, true},
        {"root", root.get(), false, false},     {"none", nullptr, false, false},
    };
    for (const auto& t : cases) {
        options.firstSector = 5;
        options.endSector = 9;
        options.geometry.cylinders = 77;
        EXPECT_EQ(options.SetTarget(t.node), t.result) << t.name;
        EXPECT_EQ(options.GetTarget(), t.kept ? t.node : nullptr) << t.name;
        EXPECT_EQ(options.firstSector, 0) << t.name;
        EXPECT_EQ(options.endSector, 0) << t.name;
        if (t.kept) {
            EXPECT_EQ(options.imageName, t.node->GetDisplayName()) << t.name;
        }
        if (t.node == imageFile) {
            EXPECT_EQ(options.geometry.cylinders, 77u) << "an image file leaves the geometry as it was";
        }
    }
    // A partition's and a volume's report: laid out as their disk, its
    // tracks per cylinder and sectors per track, and as many cylinders as
    // their sectors (sfdisk's) fill.
    sNodeGeometry disk;
    Disk(0)->GetGeometry(disk);
    const uint64_t perCylinder = static_cast<uint64_t>(disk.tracksPerCylinder) * disk.sectorsPerTrack;
    ASSERT_GT(perCylinder, 0u);
    std::string size;
    ASSERT_EQ(kvtest::RunTool("sfdisk -d " + kvtest::ShellQuote(dir + "/mbr.img") +
                                  " | grep -m1 'start=' | sed 's/.*size= *\\([0-9]*\\).*/\\1/'",
                              &size),
              0);
    const uint64_t sectors = std::stoull(size);
    for (CNode* node : {partition, static_cast<CNode*>(c)}) {
        options.geometry.cylinders = 255;
        options.geometry.tracksPerCylinder = 1024;
        ASSERT_TRUE(options.SetTarget(node));
        EXPECT_EQ(options.geometry.totalSectors, static_cast<int64_t>(sectors)) << U8(node->GetDisplayName());
        EXPECT_EQ(options.geometry.sectorsPerTrack, disk.sectorsPerTrack);
        EXPECT_EQ(options.geometry.bytesPerSector, 512u);
        options.Describe(text);
        for (const std::string& row :
             {Row("  Cylinders:           ", std::to_string((sectors + perCylinder - 1) / perCylinder), 20),
              Row("  Tracks per Cylinder: ", std::to_string(disk.tracksPerCylinder), 20),
              Row("  Sectors per Track:   ", std::to_string(disk.sectorsPerTrack), 20)})
            EXPECT_NE(U8(text).find(row), std::string::npos) << row << U8(text);
    }

    // Nothing to image from: the run says so and writes nothing.
    options.SetTarget(file);
    options.imageFile = Program(dir + "/out/never");
    EXPECT_EQ(Run(options), 2u);
    EXPECT_TRUE(visualiser.Has("Message 2 Unable to create Disk Image - Invalid Disk Image context"));
    EXPECT_FALSE(visualiser.Has("Finish 'Disk Image creation has been completed' 'msg_di_create'"));
    EXPECT_EQ(visualiser.Lines().back(), "Finish 'Execution has been completed with errors' ''");
    EXPECT_EQ(FileSize(dir + "/out/never.001"), -1);
}

TEST_F(ImageCommand, ARawImageIsWhatDdCopies)
{
    CImageOptions options(&monitor);
    ASSERT_TRUE(options.SetTarget(Disk(0)));
    options.compression = 0;
    options.lockVolumes = 0;
    options.firstSector = 0;
    options.endSector = 4096;
    // The folder is made as the image needs it.
    options.imageFile = Program(dir + "/images/new/disk0");
    ASSERT_EQ(Run(options), 0u) << ::testing::PrintToString(visualiser.Lines());
    EXPECT_TRUE(visualiser.Has("Finish 'Disk Image creation has been completed' 'msg_di_create'"));
    const std::string image = kvtest::ReadFileBytes(dir + "/images/new/disk0.001");
    EXPECT_EQ(image.size(), 4096u * 512);
    EXPECT_TRUE(image == Dd("mbr.img", 0, 4096)) << "cmp with dd";
}

// A drive image is raw only for a name ending ".iso": a folder whose name
// holds the letters keeps its compression.
TEST_F(ImageCommand, ADriveImageInAFolderNamedWithIsoStaysCompressed)
{
    CNodeDrive* c = Drive(u"C:");
    ASSERT_NE(c, nullptr);
    sNodeGeometry g;
    c->GetGeometry(g);
    CImageOptions options(&monitor);
    ASSERT_TRUE(options.SetTarget(c));
    options.compression = 1;
    options.lockVolumes = 0;
    options.imageFile = Program(dir + "/Comparison/c");
    ASSERT_EQ(Run(options), 0u) << ::testing::PrintToString(visualiser.Lines());
    const int64_t packed = FileSize(dir + "/Comparison/c.001");
    ASSERT_GT(packed, 0);
    EXPECT_LT(packed, g.totalSectors * 512 / 2) << "a mostly empty FAT volume compresses";
}

} // namespace

namespace {

constexpr int64_t kRandomFirst = 40960; // free clusters of the FAT32 volume
constexpr int64_t kRandomCount = 4096;  // 2 MiB
constexpr int64_t kImaged = 49152;      // the disk's first 24 MiB: its table and both volumes' starts

} // namespace

// The program's images of the disk, read back through the kernel's image
// reader, hash as the disk does: compressed in one file and in chunks, raw
// in chunks.
TEST_F(ImageCommand, ImagesOfTheDiskReadBackAsTheDisk)
{
    ASSERT_NO_FATAL_FAILURE(Scatter(kRandomFirst, kRandomCount));
    const std::string disk = Sha256Of(dir + "/mbr.img", 0, kImaged);
    const struct {
        const char* name;
        uint8_t compression;
        int64_t chunkSize;
        size_t minChunks;
    } cases[] = {
        {"zlib1", 1, 0, 1},
        {"zlib6-chunks", 6, 512 * 1024, 3},
        {"raw-chunks", 0, 4 * 1024 * 1024 + 512, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CImageOptions options(&monitor);
        ASSERT_TRUE(options.SetTarget(Disk(0)));
        options.compression = c.compression;
        options.chunkSize = c.chunkSize;
        options.chunked = c.chunkSize != 0;
        options.lockVolumes = 0;
        options.firstSector = 0;
        options.endSector = kImaged;
        const std::string base = dir + "/images/" + c.name;
        options.imageFile = Program(base);
        ASSERT_EQ(Run(options), 0u) << ::testing::PrintToString(visualiser.Lines());
        EXPECT_TRUE(visualiser.Has("Finish 'Disk Image creation has been completed' 'msg_di_create'"));
        size_t chunks = 0;
        int64_t stored = 0;
        for (int n = 1; n < 1000; ++n) {
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, ".%03d", n);
            const int64_t size = FileSize(base + suffix);
            if (size < 0)
                break;
            ++chunks;
            stored += size;
            if (c.chunkSize) {
                EXPECT_LE(size, c.chunkSize) << suffix;
            }
        }
        EXPECT_GE(chunks, c.minChunks);
        if (c.compression) {
            EXPECT_LT(stored, kImaged * 512 / 4) << "the mostly empty disk compresses";
        }
        std::string error;
        const std::string back = ReadBack(base, error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(back.size(), static_cast<size_t>(kImaged) * 512);
        EXPECT_EQ(Sha256(back), disk);
    }
}

// The destination fills up (a 1 MiB tmpfs): answered with another folder
// the image goes on there and reads back whole; cancelled (the folder is
// tried again, and the second cancel gives up), the run ends with an error
// and what is left never claims sectors it does not hold.
TEST_F(ImageCommand, AFullDestinationStopsOrGoesOnInAnotherFolder)
{
    ASSERT_NO_FATAL_FAILURE(Scatter(kRandomFirst, kRandomCount));
    const std::string small = dir + "/small";
    const std::string large = dir + "/large";
    ASSERT_EQ(kvtest::RunTool("mkdir -p " + kvtest::ShellQuote(small) + " " + kvtest::ShellQuote(large)), 0);
    ASSERT_EQ(kvtest::RunTool("mount -t tmpfs -o size=1m tmpfs " + kvtest::ShellQuote(small)), 0)
        << "a small tmpfs is this test's full disk";
    struct Unmount {
        std::string dir;
        ~Unmount() { kvtest::RunTool("umount " + kvtest::ShellQuote(dir)); }
    } unmount{small};
    // 3.5 MiB around the random sectors: more than the tmpfs holds.
    const int64_t first = kRandomFirst - 512, count = kRandomCount + 3072;
    const std::string source = Sha256Of(dir + "/mbr.img", first, count);
    const struct {
        const char* name;
        std::string folder; // the answer to "Disk is full"; empty: cancel
    } cases[] = {
        {"cancelled", ""},
        {"another folder", large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kvtest::RunTool("rm -rf " + kvtest::ShellQuote(small) + "/* " + kvtest::ShellQuote(large) + "/*"), 0);
        const size_t asked = user.FolderDialogs().size();
        user.AnswerFolder(c.folder.empty() ? std::u16string() : Program(c.folder));
        CImageOptions options(&monitor);
        ASSERT_TRUE(options.SetTarget(Disk(0)));
        options.compression = 1;
        options.lockVolumes = 0;
        options.firstSector = first;
        options.endSector = first + count;
        options.imageFile = Program(small + "/img");
        const uint32_t result = Run(options);
        // A cancel leaves the folder, which is full again: the second cancel
        // of the same question ends the run.
        EXPECT_EQ(user.FolderDialogs().size(), asked + (c.folder.empty() ? 2 : 1)) << "asked for another folder";
        const std::string lines = ::testing::PrintToString(visualiser.Lines());
        std::string error;
        if (c.folder.empty()) {
            EXPECT_NE(result, 0u) << lines;
            EXPECT_FALSE(visualiser.Has("Finish 'Disk Image creation has been completed' 'msg_di_create'")) << lines;
            // A descriptor left behind counts only the sectors written.
            if (FileSize(small + "/img") >= 0) {
                const std::string back = ReadBack(small + "/img", error);
                if (error.empty()) {
                    EXPECT_LT(back.size(), static_cast<size_t>(count) * 512);
                    EXPECT_EQ(back.size() % 512, 0u);
                    EXPECT_EQ(Sha256(back), Sha256Of(dir + "/mbr.img", first, static_cast<int64_t>(back.size() / 512)));
                }
            }
        } else {
            EXPECT_EQ(result, 0u) << lines;
            EXPECT_TRUE(visualiser.Has("Finish 'Disk Image creation has been completed' 'msg_di_create'")) << lines;
            EXPECT_GT(FileSize(small + "/img.001"), 0);
            EXPECT_GT(FileSize(large + "/img.002"), 0);
            const std::string back = ReadBack(large + "/img", error);
            EXPECT_EQ(error, "");
            EXPECT_EQ(back.size(), static_cast<size_t>(count) * 512);
            EXPECT_EQ(Sha256(back), source);
        }
    }
}

namespace {

class ExistingImage;
ExistingImage* g_existing = nullptr;
Root* CurrentKernel();
std::vector<std::unique_ptr<Device>> g_opened;
std::vector<keptimages::sImage> g_sources; // what each was opened from

// Images that exist: written by the option set itself, read back through
// their descriptors, checked and opened by the same set.
class ExistingImage : public ImageCommand {
protected:
    void SetUp() override
    {
        ImageCommand::SetUp();
        // The kernel of the moment: Scatter opens the program again.
        g_existing = this;
        g_opened.clear();
        g_sources.clear();
        m_source = SetKernelSource(&CurrentKernel);
        m_receiver = CImageOptions::SetDeviceReceiver(
            [](Device* d, const keptimages::sImage& source) {
                g_opened.emplace_back(d);
                g_sources.push_back(source);
            });
    }
    void TearDown() override
    {
        g_opened.clear();
        CImageOptions::SetDeviceReceiver(m_receiver);
        SetKernelSource(m_source);
        g_existing = nullptr;
        ImageCommand::TearDown();
    }

public:
    Root* Kernel() { return kernel.get(); }

protected:
    // An image of the disk's first sectors written through the option set.
    void Write(const std::string& base, uint8_t compression, int64_t chunkSize, int64_t sectors)
    {
        CImageOptions options(&monitor);
        ASSERT_TRUE(options.SetTarget(Disk(0)));
        options.compression = compression;
        options.chunkSize = chunkSize;
        options.lockVolumes = 0;
        options.endSector = sectors;
        options.imageFile = Program(base);
        ASSERT_EQ(Run(options), 0u) << ::testing::PrintToString(visualiser.Lines());
    }
    uint32_t RunTask(CImageOptions& options, CImageOptions::eTask task)
    {
        visualiser.Clear();
        return task == CImageOptions::eTask::Open ? CImageOptions::OpenImageThreadProc(&options)
                                                  : CImageOptions::ValidateImageThreadProc(&options);
    }
    // Every sector of a device, as a string.
    static std::string Sectors(Device& device)
    {
        std::string out;
        for (int64_t s = 0; s < device.GetTotalSectors(); ++s) {
            tVECTOR<uint8_t> buffer;
            if (device.ReadSector(s, buffer) != 0 || buffer.GetCount() != 512 || !buffer.GetBlock(0))
                return "sector " + std::to_string(s) + " unreadable";
            out.append(reinterpret_cast<const char*>(buffer.GetBlock(0)), 512);
        }
        return out;
    }
    // The message a descriptor read throws; empty when it reads.
    static std::string ReadError(CImageOptions& options, const std::string& path)
    {
        try {
            options.ReadDescriptor(Program(path));
        } catch (const generic_exception& e) {
            return U8(e.Message()) + " kind " + std::to_string(e.Kind());
        }
        return {};
    }

    KernelSource m_source = nullptr;
    CImageOptions::DeviceReceiver m_receiver = nullptr;
};

constexpr int64_t kOpened = 8192; // 4 MiB: the table and the first volume's start

Root* CurrentKernel() { return g_existing ? g_existing->Kernel() : nullptr; }

} // namespace

// Raw in chunks and compressed: the descriptor fills the fields, the image
// checks clean, and opened it becomes a device of the kernel's list that
// reads as the disk; the image set is let go in every case.
TEST_F(ExistingImage, OpenedValidatedAndClosedThroughTheOptionSet)
{
    ASSERT_NO_FATAL_FAILURE(Scatter(1024, 2048));
    const std::string disk = Sha256Of(dir + "/mbr.img", 0, kOpened);
    const struct {
        const char* name;
        uint8_t compression;
        int64_t chunkSize;
    } cases[] = {{"raw", 0, 1024 * 1024}, {"packed", 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = dir + "/existing/" + c.name;
        ASSERT_NO_FATAL_FAILURE(Write(base, c.compression, c.chunkSize, kOpened));
        CImageOptions options(&monitor);
        ASSERT_EQ(ReadError(options, base), "");
        EXPECT_EQ(options.imageFile, Program(base));
        const std::string descriptor = kvtest::ReadFileBytes(base);
        EXPECT_FALSE(options.imageName.empty());
        EXPECT_NE(descriptor.find("NAME=" + U8(options.imageName) + "\r\n"), std::string::npos) << descriptor;
        EXPECT_EQ(options.geometry.totalSectors, kOpened);
        EXPECT_EQ(options.geometry.bytesPerSector, 512u);
        size_t chunks = 0;
        while (FileSize(base + "." + std::string(chunks + 1 < 10 ? "00" : "0") + std::to_string(chunks + 1)) > 0)
            ++chunks;
        EXPECT_EQ(options.chunkFiles.size(), chunks);
        EXPECT_GE(chunks, c.chunkSize ? 4u : 1u);
        EXPECT_EQ(U8(options.chunkFiles.front()), std::string(c.name) + ".001") << "the writer names chunks bare";

        EXPECT_EQ(RunTask(options, CImageOptions::eTask::Validate), 0u) << ::testing::PrintToString(visualiser.Lines());
        EXPECT_TRUE(visualiser.Has("Finish 'Disk Image has been validated - no errors detected.' 'msg_di_validate'"));
        bool logged = false;
        for (const std::string& line : visualiser.Lines())
            logged = logged || line.rfind("Message 1 Opening disk image with command .[PARAMS]\r\nNAME=", 0) == 0;
        EXPECT_TRUE(logged) << ::testing::PrintToString(visualiser.Lines());

        std::unique_ptr<Devices> list(kernel->GetDevices());
        const uint32_t before = list->GetCount();
        ASSERT_EQ(RunTask(options, CImageOptions::eTask::Open), 0u) << ::testing::PrintToString(visualiser.Lines());
        EXPECT_TRUE(visualiser.Has("Finish 'Disk Image has been successfully opened.\nSee opened Disk Image as a "
                                   "Physical Disk in the devices tree.' 'msg_di_open'"));
        ASSERT_EQ(g_opened.size(), 1u);
        EXPECT_EQ(list->GetCount(), before + 1) << "the kernel's device list holds the image's device";
        EXPECT_EQ(g_opened.back()->GetMediaType(), 8);
        EXPECT_EQ(g_opened.back()->GetTotalSectors(), kOpened);
        EXPECT_EQ(Sha256(Sectors(*g_opened.back())), disk);
        g_opened.clear();
    }
}

// F5 reads the devices with a new kernel: an image the user opened is
// opened again from its descriptor and shows as before, with its source,
// and again after another refresh; one whose files went is left out, the
// others kept.
TEST_F(ExistingImage, OpenedImagesOutliveARefresh)
{
    ASSERT_NO_FATAL_FAILURE(Scatter(1024, 2048));
    const std::string disk = Sha256Of(dir + "/mbr.img", 0, kOpened);
    const std::string kept = dir + "/kept/raw", lost = dir + "/lost/packed";
    ASSERT_NO_FATAL_FAILURE(Write(kept, 0, 1024 * 1024, kOpened));
    ASSERT_NO_FATAL_FAILURE(Write(lost, 1, 0, kOpened));
    // Both opened as the frame opens them: a node under the device list
    // that knows what it was opened from.
    for (const std::string& base : {kept, lost}) {
        CImageOptions options(&monitor);
        ASSERT_EQ(ReadError(options, base), "");
        options.description = U16FromAscii(base.substr(base.rfind('/') + 1));
        ASSERT_EQ(RunTask(options, CImageOptions::eTask::Open), 0u) << ::testing::PrintToString(visualiser.Lines());
        ASSERT_EQ(g_opened.size(), 1u);
        EXPECT_EQ(g_sources.back().descriptor, Program(base));
        EXPECT_EQ(g_sources.back().description, options.description);
        auto* node = new CNodeDevice(g_opened.back().release(), root->GetDeviceList());
        node->sourceFile = g_sources.back().descriptor;
        node->description = g_sources.back().description;
        root->GetDeviceList()->AddChild(node, false, false);
        g_opened.clear();
    }
    const auto imageNodes = [&] {
        std::vector<CNodeDevice*> nodes;
        CNodeDevices* list = root->GetDeviceList();
        for (int32_t i = 0; i < list->GetChildCount(); ++i)
            if (auto* d = dynamic_cast<CNodeDevice*>(list->GetChild(i)); d && d->GetMediaType() == 8)
                nodes.push_back(d);
        return nodes;
    };
    // As the program's refresh: the shown images, a new kernel that opens
    // them again before its devices are listed, the sources given back.
    const auto refresh = [&] {
        const std::vector<keptimages::sImage> images = keptimages::Shown(root.get());
        CloseProgram();
        kernel = std::make_unique<CIRoot>();
        ASSERT_NE(kernel->Open(&monitor, 0, 0, 0), nullptr);
        monitor.AddListener(&listener);
        const std::vector<keptimages::sImage> reopened = keptimages::Reopen(kernel.get(), images);
        root = std::make_unique<CNodeRoot>(u"(LOCAL)", kernel.get());
        root->Populate(true);
        keptimages::Restore(root.get(), reopened);
    };
    ASSERT_EQ(imageNodes().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(refresh());
    ASSERT_EQ(imageNodes().size(), 2u);
    for (CNodeDevice* node : imageNodes())
        EXPECT_EQ(Sha256(Sectors(*node->GetDevice())), disk);
    EXPECT_EQ(imageNodes()[0]->sourceFile, Program(kept));
    EXPECT_EQ(imageNodes()[0]->description, u"raw");
    EXPECT_EQ(imageNodes()[1]->sourceFile, Program(lost));
    EXPECT_EQ(imageNodes()[1]->description, u"packed");

    // The second image's chunk gone: the first stays.
    ASSERT_EQ(kvtest::RunTool("mv " + kvtest::ShellQuote(lost + ".001") + " " + kvtest::ShellQuote(lost + ".moved")), 0);
    ASSERT_NO_FATAL_FAILURE(refresh());
    ASSERT_EQ(imageNodes().size(), 1u);
    EXPECT_EQ(imageNodes()[0]->sourceFile, Program(kept));
    EXPECT_EQ(Sha256(Sectors(*imageNodes()[0]->GetDevice())), disk);
}

// A damaged block fails the check with the reason; a raw image's sum is
// checked too (it is known only from its descriptor). Without a kernel, or
// without chunk files, nothing is opened and the user is told why.
TEST_F(ExistingImage, FailuresAreReported)
{
    ASSERT_NO_FATAL_FAILURE(Scatter(1024, 2048));
    const std::string base = dir + "/damaged/raw";
    ASSERT_NO_FATAL_FAILURE(Write(base, 0, 1024 * 1024, kOpened));
    ASSERT_EQ(kvtest::RunTool("printf 'X' | dd of=" + kvtest::ShellQuote(base + ".002") +
                              " bs=1 seek=1000 conv=notrunc status=none"),
              0);
    CImageOptions options(&monitor);
    ASSERT_EQ(ReadError(options, base), "");
    EXPECT_FALSE(options.checkText.empty());
    EXPECT_EQ(RunTask(options, CImageOptions::eTask::Validate), 2u);
    EXPECT_TRUE(visualiser.Has("Message 2 Disk Image validation failed.\nInvalid check sum."))
        << ::testing::PrintToString(visualiser.Lines());
    EXPECT_FALSE(visualiser.Has("Finish 'Disk Image has been validated - no errors detected.' 'msg_di_validate'"));

    // The chunks gone: the kernel's reason.
    ASSERT_EQ(kvtest::RunTool("mv " + kvtest::ShellQuote(base + ".001") + " " + kvtest::ShellQuote(base + ".moved")), 0);
    for (CImageOptions::eTask task : {CImageOptions::eTask::Validate, CImageOptions::eTask::Open}) {
        EXPECT_EQ(RunTask(options, task), 2u);
        bool told = false;
        for (const std::string& line : visualiser.Lines())
            told = told || line.rfind("Message 2 Unable to open Disk Image. ", 0) == 0;
        EXPECT_TRUE(told) << ::testing::PrintToString(visualiser.Lines());
    }
    EXPECT_TRUE(g_opened.empty());

    // No kernel to open it with.
    SetKernelSource([] { return static_cast<Root*>(nullptr); });
    EXPECT_EQ(RunTask(options, CImageOptions::eTask::Open), 2u);
    EXPECT_TRUE(visualiser.Has("Message 2 Unable to Open Disk Image due to logical error"))
        << ::testing::PrintToString(visualiser.Lines());
    SetKernelSource(&CurrentKernel);

    // Descriptors that cannot be read: missing, a folder, a chunk file
    // taken for one.
    const std::string missing =
        "Disk Image configuration file doesn't exist.\nPlease, specify all options to open Disk Image manually. kind 1";
    EXPECT_EQ(ReadError(options, dir + "/damaged/none"), missing);
    EXPECT_EQ(ReadError(options, dir + "/damaged"), missing);
    EXPECT_EQ(ReadError(options, base + ".002"), "Unable to open Disk Image configuration file. Error[223] kind 1");
}

// Hostile descriptors: bytes flipped, lines cut and numbers made huge or
// negative in a good one. Reading either succeeds or throws the user's
// message; opening and checking what was read ends with a result, never a
// crash.
TEST_F(ExistingImage, HostileDescriptorsEndCleanly)
{
    const std::string base = dir + "/hostile/raw";
    ASSERT_NO_FATAL_FAILURE(Write(base, 0, 512 * 1024, 2048));
    const std::string good = kvtest::ReadFileBytes(base);
    ASSERT_FALSE(good.empty());
    const uint32_t cases = kvtest::FuzzCases(40);
    std::mt19937 random(kvtest::FuzzSeed(6110));
    const char* numbers[] = {"-1", "0", "99999999999999999999999", "4294967296", "65536", "1", "-9223372036854775808",
                             "&#x0D;", "0x200", ""};
    const std::string mutated = dir + "/hostile/mutated";
    for (uint32_t i = 0; i < cases; ++i) {
        std::string text = good;
        switch (i % 3) {
        case 0:
            for (int k = 0; k < 8; ++k)
                text[random() % text.size()] = static_cast<char>(random() & 0xFF);
            break;
        case 1:
            text.resize(random() % text.size());
            break;
        default: {
            // A value after some "=" replaced.
            size_t at = text.find('=', random() % text.size());
            if (at == std::string::npos)
                at = text.find('=');
            const size_t end = text.find('\r', at);
            text.replace(at + 1, end == std::string::npos ? std::string::npos : end - at - 1,
                         numbers[random() % (sizeof numbers / sizeof *numbers)]);
            break;
        }
        }
        {
            std::ofstream out(kvtest::NativePath(mutated), std::ios::binary | std::ios::trunc);
            out << text;
        }
        SCOPED_TRACE("case " + std::to_string(i));
        CImageOptions options(&monitor);
        const std::string error = ReadError(options, mutated);
        if (!error.empty()) {
            EXPECT_NE(error.find("kind 1"), std::string::npos) << error;
            continue;
        }
        // The chunks are found beside the mutated descriptor.
        for (CImageOptions::eTask task : {CImageOptions::eTask::Validate, CImageOptions::eTask::Open}) {
            const uint32_t result = RunTask(options, task);
            EXPECT_TRUE(result == 0 || result == 2) << result;
        }
        g_opened.clear();
    }
}
