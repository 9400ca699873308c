// One case rule for FAT and NTFS names: the kernel's upper-case table is
// the $UpCase that mkntfs puts on a new volume, entry for entry, and a
// pair of names is one name on a FAT volume exactly when it is one on an
// NTFS volume made by mkntfs; fsck.fat, mdir, ntfsfix and ntfsls judge the
// volumes afterwards.
#include "FatTestSupport.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/fs/UpCaseTable.h"
#include "kernel/fs/ntfs/CKDriveNTFS.h"
#include "tests/support/MappedDisk.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using namespace fattest;

// A fresh NTFS volume of 16 MiB as mkntfs makes it.
std::string MkntfsImage(const std::string& name)
{
    const std::string image = kvtest::ScratchDir("fat-case-rule") + "/" + name;
    std::string out;
    EXPECT_EQ(kvtest::RunTool("rm -f " + Quote(image) + " && truncate -s 16M " + Quote(image) + " && mkntfs -Q -F -q " +
                                  Quote(image) + " >/dev/null",
                              &out),
              0)
        << out;
    return image;
}

TEST(CaseRule, KernelTableIsTheUpCaseMkntfsWrites)
{
    const std::string image = MkntfsImage("upcase.img");
    const std::string table = image + ".upcase";
    std::string out;
    ASSERT_EQ(kvtest::RunTool("ntfscat -i 10 " + Quote(image) + " > " + Quote(table), &out), 0) << out;
    const std::string bytes = Bytes(table);
    ASSERT_EQ(bytes.size(), 2u * upcase::kEntries);
    const uint16_t* ours = upcase::Table();
    uint32_t differ = 0;
    std::string first;
    for (uint32_t i = 0; i < upcase::kEntries; ++i) {
        const uint16_t theirs = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                                      static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        if (theirs != ours[i] && differ++ < 8)
            first += " U+" + std::to_string(i) + ": " + std::to_string(theirs) + " not " + std::to_string(ours[i]);
    }
    EXPECT_EQ(differ, 0u) << first;
    // Read backwards for the case bits of 8.3 names: each upper-case letter
    // has the lower-case letter the table folds to it.
    EXPECT_EQ(upcase::Lower(u'\u03A3'), u'\u03C3');
    EXPECT_EQ(upcase::Lower(u'\u0400'), u'\u0450');
    EXPECT_EQ(upcase::Lower(u'\u00C9'), u'\u00E9');
}

// The NTFS volume of an image as disk 0, mounted on one partition over it.
class MountedNtfsImage {
public:
    explicit MountedNtfsImage(const std::string& image)
        : m_device(kvtest::MapImageAsDisk0(image, "kernel_fat", 512))
        , m_partition(new CKPartition(m_device.get(), 0, 0, 0, m_device->GetTotalSectors(), FsCode::Ntfs, 0x07,
                                      nullptr))
    {
    }
    ~MountedNtfsImage()
    {
        m_partition.reset();
        m_device.reset();
        kvtest::UnmapDisk0();
    }
    CKDrive* Drive() const { return m_partition->GetVolume(); }

private:
    std::unique_ptr<CKDevice> m_device;
    std::unique_ptr<CKPartition> m_partition;
};

struct sNamePair {
    const char16_t* first;
    const char16_t* second;
    bool same; // one name: the second is refused with 80
};

// Pairs where the two tables of the past differed, and some both fold alike.
const sNamePair kPairs[] = {
    {u"\u0400 cyrillic.txt", u"\u0450 CYRILLIC.TXT", true},
    {u"\u023A latin.txt", u"\u2C65 latin.txt", true},
    {u"\u2C6F turned.txt", u"\u0250 turned.txt", true},
    {u"\u10A0 georgian.txt", u"\u2D00 georgian.txt", true},
    {u"\u03A3\u03A3 sigma.txt", u"\u03C3\u03C2 sigma.txt", false},
    {u"caf\u00E9.txt", u"CAF\u00C9.TXT", true},
    {u"\u0444\u0430\u0439\u043B", u"\u0424\u0410\u0419\u041B", true},
    {u"\u01C4 digraph.txt", u"\u01C5 digraph.txt", false},
};

// Creates every pair's first name, then its second, through the path
// interface; the answers to the second names, in order.
std::vector<uint16_t> CreatePairs(CKDrive* d, const std::u16string& root)
{
    const CKDateTime when = When();
    std::vector<uint16_t> answers;
    d->BeginWrite();
    for (const sNamePair& p : kPairs) {
        EXPECT_EQ(d->CreateFile(CKString((root + p.first).c_str()), 0, 0x20, when, when, when), 0)
            << kvtest::Utf8(p.first);
        answers.push_back(d->CreateFile(CKString((root + p.second).c_str()), 0, 0x20, when, when, when));
        EXPECT_TRUE(d->FileExists(CKString((root + p.second).c_str()), false)) << kvtest::Utf8(p.second);
    }
    d->EndWrite();
    return answers;
}

TEST(CaseRule, FatAndNtfsTakeTheSameNamesAsOne)
{
    const std::string fat = ScratchCopy("fat16.img");
    const std::string ntfs = MkntfsImage("names.img");
    std::vector<uint16_t> onFat, onNtfs;
    {
        MountedFat mounted(fat, FsCode::Fat16);
        ASSERT_NE(mounted.Drive(), nullptr);
        onFat = CreatePairs(mounted.Drive(), u"X:\\");
    }
    {
        MountedNtfsImage mounted(ntfs);
        ASSERT_NE(mounted.Drive(), nullptr);
        ASSERT_EQ(mounted.Drive()->GetFileSystem(), FsCode::Ntfs);
        onNtfs = CreatePairs(mounted.Drive(), u"C:\\");
    }
    ASSERT_EQ(onFat.size(), std::size(kPairs));
    ASSERT_EQ(onNtfs.size(), std::size(kPairs));
    for (size_t i = 0; i < std::size(kPairs); ++i) {
        SCOPED_TRACE(kvtest::Utf8(kPairs[i].second));
        EXPECT_EQ(onFat[i], kPairs[i].same ? kFileExists : 0);
        EXPECT_EQ(onNtfs[i], kPairs[i].same ? kFileExists : 0);
    }

    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(fat), &out), 0) << out;
    EXPECT_EQ(kvtest::RunTool("ntfsfix -n " + Quote(ntfs), &out), 0) << out;
    const std::map<std::string, sListed> fatNames = MdirListing(RunMdir(fat));
    std::string ntfsNames;
    ASSERT_EQ(kvtest::RunTool("ntfsls -a " + Quote(ntfs), &ntfsNames), 0) << ntfsNames;
    for (const sNamePair& p : kPairs) {
        for (const char16_t* name : {p.first, p.second}) {
            const bool made = name == p.first || !p.same;
            const std::string utf8 = kvtest::Utf8(name);
            EXPECT_EQ(fatNames.count(utf8), made ? 1u : 0u) << utf8;
            EXPECT_EQ(("\n" + ntfsNames).find("\n" + utf8 + "\n") != std::string::npos, made) << utf8 << "\n"
                                                                                             << ntfsNames;
        }
    }
}

} // namespace
