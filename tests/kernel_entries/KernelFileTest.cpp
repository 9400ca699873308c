// The kernel file object over paths inside kernel volumes: reading through
// an entry's handle, writing through the volume's path interface, volumes
// the system knows by name, write mode, and kernel paths switched off; the
// text store's files on kernel volumes.
#include "tests/kernel_entries/TestVolume.h"

#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/CKTextBuffer.h"
#include "tests/kernel_os/OsTestSupport.h"

#include <gtest/gtest.h>

using namespace entrytest;
using ostest::Quote;
using ostest::Scratch;
using ostest::Tool;

namespace {

CKString On(const CKDrive& d, const std::u16string& rest) { return CKString((U16(d.GetName()) + rest).c_str()); }

} // namespace

TEST(KernelFile, ReadingGoesThroughTheEntryHandle)
{
    TestVolume v;
    v.AddFile(v.AddFolder(0, u"dir"), u"ten.bin", "0123456789");
    v.Start();
    ScopedDrives drives({&v});
    CKFile f;
    ASSERT_EQ(f.Open(On(v, u"\\DIR\\Ten.bin"), true), 0);
    std::string got;
    while (!f.IsEof()) {
        char c = 0;
        ASSERT_EQ(f.Read(&c, 1), 0);
        got += c;
    }
    EXPECT_EQ(got, "0123456789");
    uint64_t value = 0;
    EXPECT_EQ(f.GetSize(value), 0);
    EXPECT_EQ(value, 10u);
    EXPECT_EQ(f.GetPosition(value), 0);
    EXPECT_EQ(value, 10u);
    char c = 0;
    EXPECT_EQ(f.Read(&c, 1), 38); // the handle's answer past the end
    EXPECT_EQ(f.Seek(3), 0);
    EXPECT_EQ(f.Read(&c, 1), 0);
    EXPECT_EQ(c, '3');
    EXPECT_EQ(f.Write("x", 1), 5);
    EXPECT_EQ(f.SetSize(1), 5);
    EXPECT_EQ(Utf8(f.GetTime().ToText()), "02/03/2001 04:05:06"); // the entry's creation time
    EXPECT_NE(f.GetHandle(), nullptr);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(f.Open(On(v, u"\\dir\\missing"), true), 2);
    EXPECT_EQ(f.Open(On(v, u"\\dir"), true), 0); // a folder's own data
    EXPECT_EQ(v.writeDepth, 0);
}

TEST(KernelFile, WritingGoesThroughTheVolumePathInterface)
{
    TestVolume v;
    v.Start();
    ScopedDrives drives({&v});
    CKDateTime t;
    t.Set(2006, 1, 2, 3, 4, 6);
    CKFile f;
    ASSERT_EQ(f.CreateEx(On(v, u"\\new.txt"), 0, 0x31, t, t, t), 0);
    EXPECT_EQ(v.writeDepth, 1); // kept in write mode while open
    EXPECT_EQ(v.fileAttributes[U16(On(v, u"\\NEW.TXT"))], 0x21u); // the folder bit is not a file's
    EXPECT_EQ(f.Write("hello", 5), 0);
    EXPECT_EQ(f.WriteString(u" world"), 0);
    EXPECT_EQ(f.Seek(0), 0);
    char buf[5];
    EXPECT_EQ(f.Read(buf, 5), 0);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(v.writeDepth, 0);
    EXPECT_EQ(v.files[U16(On(v, u"\\NEW.TXT"))], "hello world");
    EXPECT_EQ(f.CreateEx(On(v, u"\\new.txt"), 0, 0, t, t, t), 80);
    EXPECT_EQ(v.writeDepth, 0);

    EXPECT_TRUE(FileExists(On(v, u"\\new.txt")));
    EXPECT_EQ(CreateFolder(On(v, u"\\dir"), 0, t, t, t), 0);
    EXPECT_TRUE(FolderExists(On(v, u"\\dir")));
    EXPECT_EQ(RemoveFile(On(v, u"\\new.txt")), 0);
    EXPECT_FALSE(FileExists(On(v, u"\\new.txt")));
    EXPECT_EQ(v.writeDepth, 0);

    // Switched off (a recovery that must not write into kernel volumes).
    CKFile::DisableKernelPaths(true);
    EXPECT_EQ(f.Open(On(v, u"\\dir"), true), 2);
    EXPECT_EQ(f.Open(On(v, u"\\x"), false), 2);
    EXPECT_EQ(f.CreateEx(On(v, u"\\x"), 0, 0, t, t, t), 15);
    EXPECT_EQ(RemoveFile(On(v, u"\\x")), 5);
    EXPECT_EQ(CreateFolder(On(v, u"\\y"), 0, t, t, t), 5);
    EXPECT_FALSE(FolderExists(On(v, u"\\dir")));
    CKFile::DisableKernelPaths(false);
    EXPECT_TRUE(FolderExists(On(v, u"\\dir")));
}

TEST(KernelFile, VolumesTheSystemKnowsGoToTheSystem)
{
    Scratch s("kernel-file-os");
    Tool("mkdir -p " + Quote(s.Linux("vol/dir")) + " && printf 'os bytes' > " + Quote(s.Linux("vol/dir/f.txt")));
    TestVolume v;
    v.Start();
    // The system's name of the volume is, for this test, a folder.
    v.SetSystemName(s.Path("vol"));
    ScopedDrives drives({&v});
    CKString kernelForm, osForm;
    EXPECT_TRUE(CKFile::ResolvePath(On(v, u"\\dir\\f.txt"), kernelForm, osForm));
    EXPECT_EQ(U16(osForm), U16(s.Path("vol/dir/f.txt")));
    CKFile f;
    ASSERT_EQ(f.Open(On(v, u"\\dir\\f.txt"), true), 0);
    char buf[8];
    EXPECT_EQ(f.Read(buf, 8), 0);
    EXPECT_EQ(std::string(buf, 8), "os bytes");
    f.Close();
    EXPECT_TRUE(FileExists(On(v, u"\\dir\\f.txt")));

    // A system file opened for writing on a lettered kernel volume keeps that
    // volume in write mode until it is closed.
    v.SetSystemName(u"");
    const CKString path = s.Path("vol/dir/f.txt");
    v.SetLetterIndex(static_cast<uint8_t>(path[0] - u'A'));
    ASSERT_EQ(f.Open(path, false), 0);
    EXPECT_EQ(v.writeDepth, 1);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(v.writeDepth, 0);
    ASSERT_EQ(f.Open(path, true), 0);
    EXPECT_EQ(v.writeDepth, 0);
    f.Close();
    CKDateTime t;
    t.SetNow();
    EXPECT_EQ(CreateFolder(s.Path("vol/made"), 0, t, t, t), 0);
    EXPECT_EQ(v.writeDepth, 0);
    EXPECT_TRUE(v.IsModified());
}

TEST(KernelFile, TextStoreOnKernelVolumes)
{
    Scratch s("kernel-file-text");
    TestVolume v, lettered;
    v.AddFile(0, u"desc.txt", "\xEF\xBB\xBF[PARAMS]\r\nNAME=disk\r\n");
    v.Start();
    lettered.Start();
    ScopedDrives drives({&v, &lettered});
    CKTextBuffer t;
    ASSERT_EQ(t.Load(On(v, u"\\desc.txt")), 0);
    EXPECT_EQ(t.GetEncoding(), 4u);
    EXPECT_EQ(U16(t.GetValue(u"PARAMS", u"NAME", kTextEscape)), u"disk");

    // Through the volume's path interface, which cannot rename: the new text
    // is written in full beside the old file before the old one goes.
    const std::u16string out = U16(On(v, u"\\OUT.TXT"));
    v.files[out] = "old";
    ASSERT_EQ(t.SetValue(u"PARAMS", u"NAME", u"second", kTextEscape), 1);
    ASSERT_EQ(t.Save(On(v, u"\\out.txt"), 1), 0);
    EXPECT_EQ(v.files[out], "[PARAMS]\r\nNAME=second\r\n");
    EXPECT_EQ(v.files.size(), 1u);
    EXPECT_EQ(v.writeDepth, 0);
    // A write that fails leaves the old file as it was, and nothing beside it.
    v.writeError = 112;
    ASSERT_EQ(t.SetValue(u"PARAMS", u"NAME", u"third", kTextEscape), 1);
    EXPECT_EQ(t.Save(On(v, u"\\out.txt"), 1), 112);
    EXPECT_EQ(v.files[out], "[PARAMS]\r\nNAME=second\r\n");
    EXPECT_EQ(v.files.size(), 1u);
    v.writeError = 0;

    // A system file on a volume the kernel mounts too: the volume is in
    // write mode while the file is replaced.
    const CKString path = s.Path("desc.txt");
    lettered.SetLetterIndex(static_cast<uint8_t>(path[0] - u'A'));
    ASSERT_FALSE(lettered.IsModified());
    ASSERT_EQ(t.Save(path, 1), 0);
    EXPECT_TRUE(lettered.IsModified());
    EXPECT_EQ(lettered.writeDepth, 0);
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("desc.txt")), "[PARAMS]\r\nNAME=third\r\n");
}
