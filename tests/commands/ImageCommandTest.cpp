// Disk images through the image command over sfdisk/mkfs.fat disks: the
// targets it takes, its report, and the images its thread writes, judged
// against dd's copy of the same sectors.
#include "app/Platform.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodePartition.h"
#include "tests/commands/CommandDisksEnv.h"
#include "tests/support/ImageFiles.h"
#include "ui/commands/ImageCommand.h"

#include <gtest/gtest.h>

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
    // The first file below the node, opening folders on the way.
    static CNode* FirstFile(CNode* node, int depth = 0)
    {
        if (!node || depth > 4)
            return nullptr;
        node->Populate(false);
        for (CNode* n : node->GetChildren().Nodes())
            if (dynamic_cast<CNodeFile*>(n))
                return n;
        for (CNode* n : node->GetChildren().Nodes())
            if (CNode* f = FirstFile(n, depth + 1))
                return f;
        return nullptr;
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
    // file on C: (put there by mcopy) is no source of sectors.
    CloseProgram();
    ASSERT_EQ(kvtest::RunTool("echo image > " + kvtest::ShellQuote(dir + "/old.dim") + " && mcopy -i " +
                              kvtest::ShellQuote(dir + "/mbr.img") + "@@1048576 " + kvtest::ShellQuote(dir + "/old.dim") +
                              " ::OLD.DIM"),
              0);
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    CNodeDrive* c = Drive(u"C:");
    ASSERT_NE(c, nullptr);
    sScanDriveOptions scan;
    scan.mode = 2;
    c->Scan(&scan);
    c->Populate(false);
    CNode* file = FirstFile(c->GetRootFolder());
    ASSERT_NE(file, nullptr);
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
        {"partition", partition, true, true}, {"file", file, true, false},
        {"root", root.get(), false, false},     {"none", nullptr, false, false},
    };
    for (const auto& t : cases) {
        options.firstSector = 5;
        options.endSector = 9;
        EXPECT_EQ(options.SetTarget(t.node), t.result) << t.name;
        EXPECT_EQ(options.GetTarget(), t.kept ? t.node : nullptr) << t.name;
        EXPECT_EQ(options.firstSector, 0) << t.name;
        EXPECT_EQ(options.endSector, 0) << t.name;
        if (t.kept) {
            EXPECT_EQ(options.imageName, t.node->GetDisplayName()) << t.name;
        }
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
