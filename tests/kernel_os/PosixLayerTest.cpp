// What only the host build's POSIX layer has: the drive-letter table, host
// path rules and the volume functions that mean nothing on the host.
#ifndef _WIN32
#include "kernel/os/Kernel32Table.h"
#include "kernel/os/OsFiles.h"
#include "tests/kernel_os/OsTestSupport.h"

using ostest::Quote;
using ostest::Tool;

// These tests call the layer through the wrappers and through the system-style functions, with
// drive letters standing for host folders. The letter table is shared state that outlives a test,
// so each test that maps a letter clears it again with a null folder. Failures are judged by the
// return value and often by the last error, which has to be read before another call replaces it.
TEST(PosixLayer, DriveLettersMapToFolders)
{
    const std::string dir = kvtest::ScratchDir("posix-letters");
    Tool("mkdir " + Quote(dir + "/sub") + " && printf hi > " + Quote(dir + "/sub/f.txt"));
    PosixSetDriveFolder(u'k', dir.c_str()); // either case
    // All of these must lead to the same file. The folder "x" does not exist, so "x\.." has to be
    // resolved in the text of the path before the host looks it up.
    const char16_t* forms[] = {u"K:\\sub\\f.txt", u"k:/sub/f.txt", u"K:\\sub\\\\.\\f.txt", u"K:\\x\\..\\sub\\f.txt",
                               u"K:\\..\\..\\sub\\f.txt"}; // ".." stops at the drive's folder
    for (const char16_t* p : forms)
        EXPECT_TRUE(OsPathExists(CKString(p), false)) << std::string(p, p + std::char_traits<char16_t>::length(p));
    EXPECT_TRUE(OsPathExists(CKString(u"K:\\sub"), true));
    EXPECT_EQ(GetDriveTypeW(AsWide(u"K:\\")), static_cast<UINT>(DRIVE_FIXED));

    // Z: is the host's root, as under wine.
    const std::u16string z = u"Z:" + std::u16string(dir.begin(), dir.end()) + u"/sub/f.txt";
    EXPECT_TRUE(OsPathExists(CKString(z.c_str()), false));

    // A letter without folder names nothing.
    PosixSetDriveFolder(u'K', nullptr);
    OsHandle h = nullptr;
    // The file is still on the host; the code 3, path not found, comes from the cleared letter
    // alone. Clearing "K" also undoes what was set as "k".
    EXPECT_EQ(OsOpenFile(CKString(u"K:\\sub\\f.txt"), true, h), 3);
    EXPECT_EQ(GetDriveTypeW(AsWide(u"K:\\")), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
}

TEST(PosixLayer, BadNamesAndDevicePaths)
{
    // Linux itself would accept "<", "|" and ":" in a file name, so the layer has to refuse them.
    // The other paths name a stream, a device, a network share and nothing at all.
    const char16_t* paths[] = {u"Q:\\a<b", u"Q:\\a|b", u"Q:\\file:stream", u"\\\\.\\PhysicalDrive0",
                               u"\\\\server\\share\\f", u""};
    for (const char16_t* p : paths) {
        HANDLE h = CreateFileW(AsWide(p), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_NE(GetLastError(), 0u);
    }
}

TEST(PosixLayer, VolumeManagementFailsWithInvalidFunction)
{
    const sKernel32Table& k = Kernel32();
    WCHAR name[64];
    // Cleared first, so that the 1 read below, the system's code for an invalid function, must
    // come from this call.
    SetLastError(0);
    EXPECT_EQ(k.FindFirstVolumeW(name, 64), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 1u);
    // The calls run while this array is being filled, each overwriting the last error, so the loop
    // afterwards can check only their results.
    struct Call {
        const char* what;
        BOOL result;
    } calls[] = {
        {"FindNextVolumeW", k.FindNextVolumeW(INVALID_HANDLE_VALUE, name, 64)},
        {"FindVolumeClose", k.FindVolumeClose(INVALID_HANDLE_VALUE)},
        {"GetVolumeNameForVolumeMountPointW", k.GetVolumeNameForVolumeMountPointW(AsWide(u"C:\\"), name, 64)},
        {"SetVolumeMountPointW", k.SetVolumeMountPointW(AsWide(u"C:\\"), AsWide(u"\\\\?\\Volume{x}\\"))},
        {"DeleteVolumeMountPointW", k.DeleteVolumeMountPointW(AsWide(u"C:\\"))},
        {"DefineDosDeviceW", k.DefineDosDeviceW(0, AsWide(u"C:"), AsWide(u"x"))},
        {"SetVolumeLabelW", k.SetVolumeLabelW(AsWide(u"Z:\\"), AsWide(u"X"))},
    };
    for (const Call& c : calls)
        EXPECT_FALSE(c.result) << c.what;
    SetLastError(0);
    // This function returns a length instead of a BOOL, so its failure shows as 0 and it is
    // checked apart from the table.
    EXPECT_EQ(k.QueryDosDeviceW(AsWide(u"C:"), name, 64), 0u);
    EXPECT_EQ(GetLastError(), 1u);
}

TEST(PosixLayer, VolumeFactsOfALetter)
{
    const std::string dir = kvtest::ScratchDir("posix-volume");
    PosixSetDriveFolder(u'V', dir.c_str());
    WCHAR label[32], fs[32];
    DWORD serial = 0, maxName = 0, flags = 0;
    ASSERT_TRUE(Kernel32().GetVolumeInformationW(AsWide(u"V:\\"), label, 32, &serial, &maxName, &flags, fs, 32));
    // The label is empty, but the file system's name must be filled in.
    EXPECT_EQ(label[0], 0);
    EXPECT_NE(fs[0], 0);
    EXPECT_EQ(maxName, 255u);
    // The root has to end in a backslash; the bare letter is refused although the same volume
    // answered just above.
    EXPECT_FALSE(Kernel32().GetVolumeInformationW(AsWide(u"V:"), label, 32, &serial, &maxName, &flags, fs, 32));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    DWORD perCluster = 0, perSector = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(Kernel32().GetDiskFreeSpaceW(AsWide(u"V:\\"), &perCluster, &perSector, &freeClusters, &clusters));
    EXPECT_EQ(perSector, 512u);
    EXPECT_GT(clusters, 0u);
    PosixSetDriveFolder(u'V', nullptr);
}

TEST(PosixLayer, HostNamesThatAreNotUtf8SurviveAListing)
{
    const std::string dir = kvtest::ScratchDir("posix-bytes");
    // The shell's printf turns octal 377 into the single byte 0xFF, which can't occur in valid
    // UTF-8.
    Tool("printf raw > " + Quote(dir) + "/$(printf 'a\\377b')");
    PosixSetDriveFolder(u'W', dir.c_str());
    sOsFindRecord r;
    // The mapped folder is the drive's top, so no "." entry comes first and the first record is
    // already the file.
    OsHandle search = OsFindFirstFile(CKString(u"W:"), r);
    ASSERT_NE(search, nullptr);
    OsFindClose(search);
    // The byte 0xFF is carried as the lone surrogate 0xDC00 + 0xFF = 0xDCFF. The literal is split
    // because "b" would otherwise be read as another hex digit.
    EXPECT_EQ(std::u16string(r.name.c_str()), std::u16string(u"a\xdcff" u"b"));
    OsHandle h = nullptr;
    // Opening by the listed name shows that the surrogate is turned back into the original byte.
    ASSERT_EQ(OsOpenFile(CKString(u"W:\\") + r.name, true, h), 0);
    char buf[3];
    EXPECT_EQ(OsReadFile(h, 3, buf), 0);
    EXPECT_EQ(std::string(buf, 3), "raw");
    EXPECT_EQ(OsCloseFile(h), 0);
    PosixSetDriveFolder(u'W', nullptr);
}
#endif
