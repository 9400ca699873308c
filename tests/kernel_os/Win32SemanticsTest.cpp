// Windows meanings the kernel relies on. On the Windows build these run
// against the real kernel32 (under wine), on the host against our POSIX
// layer: the same assertions hold for both.
#include "kernel/base/ErrorCodes.h"
#include "kernel/os/Kernel32Table.h"
#include "tests/kernel_os/OsTestSupport.h"

using ostest::Quote;
using ostest::Scratch;
using ostest::Tool;

namespace {

FILETIME Ticks(uint64_t v)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}

uint64_t Ticks(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

} // namespace

TEST(Win32Semantics, TimeConversions)
{
    SYSTEMTIME st;
    FILETIME unixEpoch = Ticks(116444736000000000ull);
    ASSERT_TRUE(FileTimeToSystemTime(&unixEpoch, &st));
    EXPECT_EQ(st.wYear, 1970);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wDayOfWeek, 4); // a Thursday
    EXPECT_EQ(st.wHour + st.wMinute + st.wSecond + st.wMilliseconds, 0);

    SYSTEMTIME leap = {2000, 2, 0, 29, 12, 34, 56, 789};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&leap, &ft));
    EXPECT_EQ(Ticks(ft), 125963012967890000ull);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wDay, 29);
    EXPECT_EQ(st.wMilliseconds, 789);

    SYSTEMTIME noMonth = {2001, 13, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToFileTime(&noMonth, &ft));

    // DOS date 0x2821 is 2000-01-01.
    ASSERT_TRUE(DosDateTimeToFileTime(0x2821, 0, &ft));
    EXPECT_EQ(Ticks(ft), 125911584000000000ull);
    WORD date = 0, time = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(&ft, &date, &time));
    EXPECT_EQ(date, 0x2821);
    EXPECT_EQ(time, 0);
    // 1970 has no DOS date.
    EXPECT_FALSE(FileTimeToDosDateTime(&unixEpoch, &date, &time));
    // Month 13 is no date.
    EXPECT_FALSE(DosDateTimeToFileTime(static_cast<WORD>((20 << 9) | (13 << 5) | 1), 0, &ft));

    // Local and UTC file times differ by the current offset, both ways.
    FILETIME local, back;
    ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(Ticks(back), Ticks(ft));
    EXPECT_EQ(static_cast<long long>(Ticks(local) - Ticks(ft)) / 10000000, ostest::LocalOffsetSeconds());
}

TEST(Win32Semantics, FilesAndFolders)
{
    Scratch s("w32-files");
    const sKernel32Table& k = Kernel32();
    auto path = [&](const char* rel) { return s.Native(rel); };

    // CREATE_ALWAYS over an existing file succeeds and says it existed.
    Tool("printf old > " + Quote(s.Linux("a.txt")));
    HANDLE h = k.CreateFileW(AsWide(path("a.txt").c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    LARGE_INTEGER size;
    ASSERT_TRUE(k.GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 0);
    // A position before the start is refused.
    LARGE_INTEGER back;
    back.QuadPart = -1;
    SetLastError(0);
    EXPECT_FALSE(k.SetFilePointerEx(h, back, nullptr, FILE_BEGIN));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // CREATE_NEW on an existing file.
    SetLastError(0);
    EXPECT_EQ(k.CreateFileW(AsWide(path("a.txt").c_str()), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

    // Moving: to a free name, onto an existing one, from a missing one.
    Tool("printf x > " + Quote(s.Linux("b.txt")));
    EXPECT_TRUE(k.MoveFileW(AsWide(path("a.txt").c_str()), AsWide(path("c.txt").c_str())));
    EXPECT_TRUE(ostest::LinuxExists(s.Linux("c.txt")));
    EXPECT_FALSE(k.MoveFileW(AsWide(path("c.txt").c_str()), AsWide(path("b.txt").c_str())));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(k.MoveFileW(AsWide(path("gone.txt").c_str()), AsWide(path("d.txt").c_str())));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Folders.
    EXPECT_TRUE(k.CreateDirectoryW(AsWide(path("dir").c_str()), nullptr));
    EXPECT_FALSE(k.CreateDirectoryW(AsWide(path("dir").c_str()), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(k.CreateDirectoryW(AsWide(path("no/dir").c_str()), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(k.CreateFileW(AsWide(path("dir").c_str()), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    h = k.CreateFileW(AsWide(path("dir").c_str()), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                      nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));

    // Attributes of a plain file and of a folder.
    EXPECT_EQ(GetFileAttributesW(AsWide(path("b.txt").c_str())), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(AsWide(path("dir").c_str())) & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(AsWide(path("none").c_str())), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// What recovery asks of each file it writes: whether the name is taken
// (a missing file and a missing folder on the way are told apart when the
// error is asked for), then after writing and closing it, its attributes.
TEST(Win32Semantics, ExistenceQuestionsAndTheAttributesOfANewFile)
{
    Scratch s("w32-new");
    const sKernel32Table& k = Kernel32();
    auto wide = [&](const char* rel) {
        static std::u16string held;
        held = s.Native(rel);
        return AsWide(held.c_str());
    };
    WIN32_FIND_DATAW data;
    const struct {
        const char* path;
        DWORD error;
    } kMissing[] = {{"none.dat", ERROR_FILE_NOT_FOUND}, {"no folder/none.dat", ERROR_PATH_NOT_FOUND}};
    for (const auto& m : kMissing) {
        SCOPED_TRACE(m.path);
        EXPECT_EQ(k.FindFirstFileW(wide(m.path), &data), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), m.error);
        EXPECT_EQ(GetLastError(), m.error); // asked twice, the same answer
        EXPECT_EQ(GetFileAttributesW(wide(m.path)), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), m.error);
        // An error set after a failure replaces it.
        EXPECT_EQ(k.FindFirstFileW(wide(m.path), &data), INVALID_HANDLE_VALUE);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    }

    // Made, written and closed: set as archive or normal it stays a plain
    // writable file; set read-only it becomes one, and back.
    auto makeNew = [&](const char* rel) {
        HANDLE h = k.CreateFileW(wide(rel), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        DWORD written = 0;
        const bool ok = WriteFile(h, "data", 4, &written, nullptr) && written == 4;
        return CloseHandle(h) && ok;
    };
    for (DWORD set : {DWORD(FILE_ATTRIBUTE_ARCHIVE), DWORD(FILE_ATTRIBUTE_NORMAL)}) {
        ASSERT_TRUE(makeNew("plain.dat"));
        EXPECT_TRUE(k.SetFileAttributesW(wide("plain.dat"), set));
        EXPECT_EQ(GetFileAttributesW(wide("plain.dat")) & ~DWORD(FILE_ATTRIBUTE_ARCHIVE), 0u) << set;
        EXPECT_TRUE(k.DeleteFileW(wide("plain.dat")));
    }
    ASSERT_TRUE(makeNew("kept.dat"));
    EXPECT_TRUE(k.SetFileAttributesW(wide("kept.dat"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(wide("kept.dat")), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_FALSE(k.DeleteFileW(wide("kept.dat")));
    EXPECT_TRUE(k.SetFileAttributesW(wide("kept.dat"), FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(wide("kept.dat")), DWORD(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(k.DeleteFileW(wide("kept.dat")));
    // Gone between the close and the setting: the setting fails.
    ASSERT_TRUE(makeNew("gone.dat"));
    EXPECT_TRUE(k.DeleteFileW(wide("gone.dat")));
    EXPECT_FALSE(k.SetFileAttributesW(wide("gone.dat"), FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Made read-only from the start, another file's close between.
    HANDLE h = k.CreateFileW(wide("ro.dat"), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(GetFileAttributesW(wide("ro.dat")) & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(makeNew("other.dat"));
    EXPECT_TRUE(k.SetFileAttributesW(wide("ro.dat"), FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(wide("ro.dat")), DWORD(FILE_ATTRIBUTE_ARCHIVE));
}

TEST(Win32Semantics, FreeSpaceOfTheScratchFolder)
{
    Scratch s("w32-space");
    ULARGE_INTEGER avail, total, free;
    ASSERT_TRUE(Kernel32().GetDiskFreeSpaceExW(AsWide(s.Native("").c_str()), &avail, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(free.QuadPart, total.QuadPart);
}

// The kernel passes the codes the system reports through unchanged, so each
// name of its table must carry the system's number for that error.
TEST(Win32Semantics, ResultCodesAreTheSystemsNumbers)
{
#define SYSTEM_CODE(name) static_cast<DWORD>(name), #name
    const struct {
        uint16_t kernel;
        DWORD system;
        const char* name;
    } kCodes[] = {
        {kInvalidFunction, SYSTEM_CODE(ERROR_INVALID_FUNCTION)},
        {kFileNotFound, SYSTEM_CODE(ERROR_FILE_NOT_FOUND)},
        {kPathNotFound, SYSTEM_CODE(ERROR_PATH_NOT_FOUND)},
        {kAccessDenied, SYSTEM_CODE(ERROR_ACCESS_DENIED)},
        {kInvalidHandle, SYSTEM_CODE(ERROR_INVALID_HANDLE)},
        {kInvalidData, SYSTEM_CODE(ERROR_INVALID_DATA)},
        {kInvalidDrive, SYSTEM_CODE(ERROR_INVALID_DRIVE)},
        {kNoMoreFiles, SYSTEM_CODE(ERROR_NO_MORE_FILES)},
        {kNotReady, SYSTEM_CODE(ERROR_NOT_READY)},
        {kDataError, SYSTEM_CODE(ERROR_CRC)},
        {kSectorNotFound, SYSTEM_CODE(ERROR_SECTOR_NOT_FOUND)},
        {kEndOfFile, SYSTEM_CODE(ERROR_HANDLE_EOF)},
        {kFileExists, SYSTEM_CODE(ERROR_FILE_EXISTS)},
        {kDiskFull, SYSTEM_CODE(ERROR_DISK_FULL)},
        {kInsufficientBuffer, SYSTEM_CODE(ERROR_INSUFFICIENT_BUFFER)},
        {kInvalidName, SYSTEM_CODE(ERROR_INVALID_NAME)},
        {kDirNotEmpty, SYSTEM_CODE(ERROR_DIR_NOT_EMPTY)},
        {kAlreadyExists, SYSTEM_CODE(ERROR_ALREADY_EXISTS)},
        {kFilenameTooLong, SYSTEM_CODE(ERROR_FILENAME_EXCED_RANGE)},
        {kFileTooLarge, SYSTEM_CODE(ERROR_FILE_TOO_LARGE)},
    };
#undef SYSTEM_CODE
    for (const auto& c : kCodes)
        EXPECT_EQ(c.kernel, c.system) << c.name;
}
