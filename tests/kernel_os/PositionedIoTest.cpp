// Reads and writes at an OVERLAPPED offset: two threads on one handle each
// land exactly where they asked, whatever the other does meanwhile.
#include "kernel/os/Kernel32Table.h"
#include "tests/kernel_os/OsTestSupport.h"

#include <thread>
#include <vector>

using ostest::Scratch;

namespace {

// A new file in the scratch folder, open for reading and writing and shared
// with other handles.
HANDLE CreateShared(Scratch& s, const char* name)
{
    return Kernel32().CreateFileW(AsWide(s.Native(name).c_str()), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW, 0, nullptr);
}

constexpr DWORD kBlock = 4096;
constexpr int kBlocks = 256;

char PatternByte(int block, DWORD i) { return static_cast<char>((block * 31 + static_cast<int>(i) * 7) & 0xFF); }

OVERLAPPED At(uint64_t offset)
{
    OVERLAPPED ov = {};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
}

// Thread `parity` handles the even or the odd blocks.
void WriteBlocks(HANDLE h, int parity, int* failures)
{
    std::vector<char> buf(kBlock);
    for (int b = parity; b < kBlocks; b += 2) {
        for (DWORD i = 0; i < kBlock; ++i)
            buf[i] = PatternByte(b, i);
        OVERLAPPED ov = At(static_cast<uint64_t>(b) * kBlock);
        DWORD done = 0;
        if (!WriteFile(h, buf.data(), kBlock, &done, &ov) || done != kBlock)
            ++*failures;
    }
}

void ReadBlocks(HANDLE h, int parity, int* failures)
{
    std::vector<char> buf(kBlock);
    // Backwards, so the two threads cross each other.
    for (int b = kBlocks - 1 - parity; b >= 0; b -= 2) {
        OVERLAPPED ov = At(static_cast<uint64_t>(b) * kBlock);
        DWORD done = 0;
        if (!ReadFile(h, buf.data(), kBlock, &done, &ov) || done != kBlock) {
            ++*failures;
            continue;
        }
        for (DWORD i = 0; i < kBlock; ++i)
            if (buf[i] != PatternByte(b, i)) {
                ++*failures;
                break;
            }
    }
}

} // namespace

TEST(PositionedIo, TwoThreadsLandWhereTheyAsk)
{
    Scratch s("os-positioned");
    HANDLE h = CreateShared(s, "blocks.bin");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    int failA = 0, failB = 0;
    {
        std::thread a(WriteBlocks, h, 0, &failA), b(WriteBlocks, h, 1, &failB);
        a.join();
        b.join();
    }
    EXPECT_EQ(failA + failB, 0);
    {
        std::thread a(ReadBlocks, h, 0, &failA), b(ReadBlocks, h, 1, &failB);
        a.join();
        b.join();
    }
    EXPECT_EQ(failA + failB, 0);

    // Reading at the end gives nothing and says so.
    char c;
    DWORD done = 7;
    OVERLAPPED end = At(static_cast<uint64_t>(kBlocks) * kBlock);
    EXPECT_FALSE(ReadFile(h, &c, 1, &done, &end));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(CloseHandle(h));

    // The bytes on disk, as Linux reads them.
    std::string bytes = kvtest::ReadFileBytes(s.Linux("blocks.bin"));
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kBlocks) * kBlock);
    int wrong = 0;
    for (int b = 0; b < kBlocks; ++b)
        for (DWORD i = 0; i < kBlock; ++i)
            wrong += bytes[static_cast<size_t>(b) * kBlock + i] != PatternByte(b, i);
    EXPECT_EQ(wrong, 0);
}

namespace {

int64_t Pointer(HANDLE h)
{
    LARGE_INTEGER zero, now;
    zero.QuadPart = 0;
    now.QuadPart = -1;
    return Kernel32().SetFilePointerEx(h, zero, &now, FILE_CURRENT) ? now.QuadPart : -1;
}

bool SeekTo(HANDLE h, int64_t distance, DWORD method)
{
    LARGE_INTEGER d;
    d.QuadPart = distance;
    return Kernel32().SetFilePointerEx(h, d, nullptr, method) != FALSE;
}

bool Write(HANDLE h, const std::string& bytes, OVERLAPPED* at = nullptr)
{
    DWORD done = 0;
    return WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, at) && done == bytes.size();
}

} // namespace

// The file pointer through seeks, a size set, plain and positioned
// transfers: a plain transfer lands where the pointer stands and moves it,
// a positioned one leaves it behind its data, and the pointer tells where.
TEST(PositionedIo, ThePointerAcrossSeeksSizesAndTransfers)
{
    Scratch s("os-pointer");
    HANDLE h = CreateShared(s, "p.bin");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Sized as a recovered file is: the end set, then back to the start.
    ASSERT_TRUE(SeekTo(h, 100, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(Pointer(h), 100);
    LARGE_INTEGER size;
    ASSERT_TRUE(Kernel32().GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 100);
    ASSERT_TRUE(SeekTo(h, 0, FILE_BEGIN));
    ASSERT_TRUE(Write(h, "abcdef"));
    EXPECT_EQ(Pointer(h), 6);

    OVERLAPPED at = At(50);
    ASSERT_TRUE(Write(h, "XY", &at));
    EXPECT_EQ(Pointer(h), 52);
    ASSERT_TRUE(Write(h, "Z"));
    ASSERT_TRUE(SeekTo(h, -3, FILE_CURRENT));
    char got[4] = {};
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(h, got, 3, &done, nullptr));
    EXPECT_EQ(std::string(got, done), "XYZ");
    EXPECT_EQ(Pointer(h), 53);

    // Before the start is refused and the pointer stays.
    SetLastError(0);
    EXPECT_FALSE(SeekTo(h, -54, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(Pointer(h), 53);

    // At the end a read gives nothing; behind it a write grows the file.
    ASSERT_TRUE(SeekTo(h, 0, FILE_END));
    EXPECT_EQ(Pointer(h), 100);
    done = 7;
    EXPECT_TRUE(ReadFile(h, got, 1, &done, nullptr));
    EXPECT_EQ(done, 0u);
    ASSERT_TRUE(SeekTo(h, 120, FILE_BEGIN));
    ASSERT_TRUE(Write(h, "e"));
    EXPECT_EQ(Pointer(h), 121);
    // A size set below the pointer cuts the file there.
    ASSERT_TRUE(SeekTo(h, 110, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    ASSERT_TRUE(Kernel32().GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 110);
    EXPECT_TRUE(CloseHandle(h));

    std::string expected(110, '\0');
    expected.replace(0, 6, "abcdef");
    expected.replace(50, 3, "XYZ");
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("p.bin")), expected);
}
