// The Kernel32 function table, its fallbacks and the ANSI and OEM helpers.
#include "kernel/os/Kernel32Table.h"
#include "kernel/os/LastError.h"
#include "kernel/base/CodePageText.h"
#include "kernel/base/WideAnsi.h"
#include "tests/kernel_os/OsTestSupport.h"

#include <cstring>

TEST(Kernel32Table, EveryEntryIsFilled)
{
    const sKernel32Table& k = Kernel32();
#define CHECK_ENTRY(name, always) EXPECT_NE(k.name, nullptr) << #name;
    KERNEL32_TABLE_ENTRIES(CHECK_ENTRY)
#undef CHECK_ENTRY
    // The NT family takes the system's own functions.
    EXPECT_NE(k.CreateFileW, Kernel32Fallbacks().CreateFileW);
    EXPECT_NE(k.WideCharToMultiByte, Kernel32Fallbacks().WideCharToMultiByte);
}

TEST(Kernel32Table, MissingFunctionsFailWithInvalidFunction)
{
    const sKernel32Table& f = Kernel32Fallbacks();
    WIN32_FIND_DATAW data;
    WCHAR name[64];

    SetLastError(0);
    EXPECT_EQ(f.CreateFileW(AsWide(u"C:\\x"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 1u);
    SetLastError(0);
    EXPECT_EQ(f.FindFirstFileW(AsWide(u"C:\\*.*"), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 1u);
    SetLastError(0);
    EXPECT_EQ(f.FindFirstVolumeW(name, 64), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 1u);
    SetLastError(0);
    EXPECT_EQ(f.QueryDosDeviceW(AsWide(u"C:"), name, 64), 0u);
    EXPECT_EQ(GetLastError(), 1u);
    SetLastError(0);
    EXPECT_FALSE(f.SetVolumeLabelW(AsWide(u"C:\\"), AsWide(u"X")));
    EXPECT_EQ(GetLastError(), 1u);
    SetLastError(0);
    EXPECT_EQ(f.GetDriveTypeW(AsWide(u"C:\\")), static_cast<UINT>(DRIVE_UNKNOWN));
    EXPECT_EQ(GetLastError(), 1u);
    SetLastError(0);
    EXPECT_FALSE(f.DeleteFileW(AsWide(u"C:\\x")));
    EXPECT_EQ(GetLastError(), 1u);
}

TEST(Kernel32Table, FallbackConversionsPassOnlyAscii)
{
    const sKernel32Table& f = Kernel32Fallbacks();
    char bytes[8] = {};
    EXPECT_EQ(f.WideCharToMultiByte(CP_ACP, 0, AsWide(u"abc"), -1, bytes, 8, nullptr, nullptr), 4);
    EXPECT_STREQ(bytes, "abc");
    EXPECT_EQ(f.WideCharToMultiByte(CP_ACP, 0, AsWide(u"abcdef"), 3, bytes, 8, nullptr, nullptr), 3);
    // A character of 128 or above, or a full destination, fails.
    EXPECT_EQ(f.WideCharToMultiByte(CP_ACP, 0, AsWide(u"ab\u00e9"), -1, bytes, 8, nullptr, nullptr), 0);
    EXPECT_EQ(f.WideCharToMultiByte(CP_ACP, 0, AsWide(u"abcdefghij"), -1, bytes, 8, nullptr, nullptr), 0);

    WCHAR wide[8] = {};
    EXPECT_EQ(f.MultiByteToWideChar(CP_ACP, 0, "xyz", -1, wide, 8), 4);
    EXPECT_EQ(std::u16string(AsU16(wide)), u"xyz");
    EXPECT_EQ(f.MultiByteToWideChar(CP_ACP, 0, "x\xe9", 2, wide, 8), 0);
}

TEST(Kernel32Table, WideAndAnsiThroughTheTable)
{
    // Latin letters above 127 have the same ANSI byte on the host (Latin-1)
    // and in the Western code page wine and Windows use here.
    const char16_t text[] = u"Caf\u00e9 1";
    char bytes[6] = {};
    ASSERT_EQ(WideToAnsi(text, 6, bytes), 6u);
    EXPECT_EQ(std::string(bytes, 6), std::string("Caf\xe9 1"));
    char16_t back[6] = {};
    ASSERT_EQ(AnsiToWide(bytes, 6, back), 6u);
    EXPECT_EQ(std::u16string(back, 6), std::u16string(text, 6));
    EXPECT_EQ(WideToAnsi(text, 0, bytes), 0u);
}

// The OEM code page of 8.3 names: the letters the Western OEM pages (437
// and 850, the host's and mtools' own) share keep their DOS bytes; every
// byte of the upper half is a character that converts back to that byte;
// a character without an OEM form becomes '?', never another letter.
TEST(Kernel32Table, OemThroughTheTable)
{
    const char16_t text[] = u"\u00e9\u00c9\u00e4\u00df\u00d1a";
    char bytes[6] = {};
    ASSERT_EQ(codepage::FromWide(codepage::kOem, text, 6, bytes, 6), 6u);
    EXPECT_EQ(std::string(bytes, 6), std::string("\x82\x90\x84\xE1\xA5" "a"));
    char16_t back[6] = {};
    ASSERT_EQ(codepage::ToWide(codepage::kOem, bytes, 6, back, 6), 6u);
    EXPECT_EQ(std::u16string(back, 6), std::u16string(text, 6));
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char byte = static_cast<char>(b);
        char16_t c = 0;
        ASSERT_EQ(codepage::ToWide(codepage::kOem, &byte, 1, &c, 1), 1u) << b;
        char again = 0;
        EXPECT_EQ(codepage::FromWide(codepage::kOem, &c, 1, &again, 1), 1u) << b;
        EXPECT_EQ(static_cast<uint8_t>(again), b) << std::hex << static_cast<int>(c);
    }
    const char16_t missing = u'\u0133';
    char lost = 0;
    EXPECT_EQ(codepage::FromWide(codepage::kOem, &missing, 1, &lost, 1), 1u);
    EXPECT_EQ(lost, '?');
}

TEST(Kernel32Table, Utf8Conversions)
{
    struct Case {
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        {u"abc", "abc"},
        {u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) {
        char bytes[16] = {};
        int n = Kernel32().WideCharToMultiByte(CP_UTF8, 0, AsWide(c.wide.c_str()), static_cast<int>(c.wide.size()), bytes,
                                               16, nullptr, nullptr);
        EXPECT_EQ(std::string(bytes, n > 0 ? n : 0), c.utf8);
        WCHAR wide[16] = {};
        n = Kernel32().MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(), static_cast<int>(c.utf8.size()), wide, 16);
        EXPECT_EQ(std::u16string(AsU16(wide), n > 0 ? n : 0), c.wide);
    }
    // Size queries and a destination that is too small.
    EXPECT_EQ(Kernel32().WideCharToMultiByte(CP_UTF8, 0, AsWide(u"\u20ac"), 1, nullptr, 0, nullptr, nullptr), 3);
    char small[2];
    SetLastError(0);
    EXPECT_EQ(Kernel32().WideCharToMultiByte(CP_UTF8, 0, AsWide(u"\u20ac"), 1, small, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Kernel32Table, LastErrorInSixteenBits)
{
    SetLastError(5);
    EXPECT_EQ(GetLastError16(), 5);
    SetLastError(0x12345);
    EXPECT_EQ(GetLastError16(), 0xFFFF);
    SetLastError(0);
    EXPECT_EQ(GetLastError16(), 0);
    EXPECT_EQ(GetFailure16(), 0xFFFF);
}
