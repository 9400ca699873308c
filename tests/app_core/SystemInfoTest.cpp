// The system report: editions named from recorded version records.
#include "app/SystemInfo.h"
#include "app/TextConvert.h"

#include <gtest/gtest.h>

namespace {

// One row holds what a machine recorded and the name it must give. The rows are filled by
// position, so the order of these fields must match the table below and the single records of the
// second test.
struct Record {
    uint32_t platformId, major, minor, build;
    uint8_t productType; // 0: the short record only
    uint16_t suites;
    uint16_t nativeArch;
    const char16_t* csd;
    const char16_t* registryProductType; // without the extended record
    const char* edition;
};

// Turns a row into the facts SystemInfo takes. The processor count and architecture are fixed here
// and the tests overwrite them where they matter; edition is not copied, as it is the expected
// answer.
sSystemFacts FactsOf(const Record& r)
{
    sSystemFacts f;
    f.versionRead = true;
    f.platformId = r.platformId;
    f.major = r.major;
    f.minor = r.minor;
    f.build = r.build;
    // The extended record counts as present only when the row has a product type, so a 0 there
    // stands for systems that gave the short record.
    f.extended = r.productType != 0;
    f.productType = r.productType;
    f.suiteMask = r.suites;
    f.nativeArchitecture = r.nativeArch;
    f.architecture = 0;
    f.processors = 2;
    f.csdVersion = r.csd;
    // A null pointer leaves productTypeRead as the struct starts it, which keeps "value not read"
    // apart from a value that was read.
    if (r.registryProductType) {
        f.productTypeRead = true;
        f.productTypeValue = r.registryProductType;
    }
    return f;
}

TEST(SystemInfo, EditionsOfRecordedVersions)
{
    // Neighbouring rows often differ in a single input, which shows what decides the name: for 5.1
    // the suite bit 0x200 turns Professional into Home, for 4.10.1998 the text " A " gives SE and
    // " B " does not, and for NT 4.0 the registry value picks Workstation or Server.
    const Record records[] = {
        {0, 3, 10, 0, 0, 0, 0, u"", nullptr, "Windows 32s"},
        {1, 4, 0, 950, 0, 0, 0, u" C", nullptr, "Windows 95 OSR2"},
        {1, 4, 10, 1998, 0, 0, 0, u" A ", nullptr, "Windows 98 SE"},
        {1, 4, 10, 1998, 0, 0, 0, u" B ", nullptr, "Windows 98"},
        {1, 4, 90, 3000, 0, 0, 0, u"", nullptr, "Windows Me"},
        {2, 4, 0, 1381, 0, 0, 0, u"Service Pack 6", u"WINNT", "Windows NT 4.0 Workstation"},
        {2, 4, 0, 1381, 0, 0, 0, u"Service Pack 6", u"ServerNT", "Windows NT 4.0 Server, Enterprise Edition"},
        {2, 5, 0, 2195, 1, 0, 0, u"Service Pack 4", nullptr, "Windows 2000, Professional Edition"},
        {2, 5, 1, 2600, 1, 0x200, 0, u"Service Pack 3", nullptr, "Windows XP, Home Edition"},
        {2, 5, 1, 2600, 1, 0, 0, u"Service Pack 3", nullptr, "Windows XP, Professional Edition"},
        {2, 5, 2, 3790, 1, 0, 9, u"Service Pack 2", nullptr, "Windows 2003"}, // XP x64
        {2, 5, 2, 3790, 3, 0x2, 9, u"", nullptr, "Windows 2003 Enterprise AMD64 Edition"},
        {2, 5, 2, 3790, 3, 0x400, 0, u"", nullptr, "Windows 2003, Web Edition"},
        {2, 6, 0, 6002, 1, 0x200, 0, u"Service Pack 2", nullptr, "Windows Vista, Home Edition"},
        {2, 6, 0, 6002, 1, 0, 0, u"Service Pack 2", nullptr, "Windows Vista"},
        {2, 6, 0, 6002, 3, 0, 9, u"Service Pack 2", nullptr, "Windows Server 2008"},
        {2, 6, 0, 6002, 3, 0x80, 9, u"", nullptr, "Windows Server 2008, Datacenter Edition"},
        // Home editions of Windows 7 are Windows 7, not Vista.
        {2, 6, 1, 7601, 1, 0x200, 0, u"Service Pack 1", nullptr, "Windows 7"},
        {2, 6, 1, 7601, 1, 0, 9, u"Service Pack 1", nullptr, "Windows 7"},
        {2, 6, 1, 7601, 3, 0, 9, u"Service Pack 1", nullptr, "Windows 7"},
        // Later versions by number.
        {2, 6, 2, 9200, 1, 0x200, 9, u"", nullptr, "Windows NT 6.2"},
        {2, 6, 3, 9600, 1, 0, 9, u"", nullptr, "Windows NT 6.3"},
        {2, 10, 0, 19045, 1, 0, 9, u"", nullptr, "Windows NT 10.0"},
        {2, 10, 0, 20348, 3, 0, 9, u"", nullptr, "Windows NT 10.0"},
        {3, 1, 0, 0, 0, 0, 0, u"", nullptr, "Unknown Windows"},
    };
    for (const auto& r : records) {
        SystemInfo info(FactsOf(r));
        EXPECT_EQ(Utf8FromU16(info.GetEditionName()), r.edition) << r.major << "." << r.minor << " " << r.build;
    }
    // A number without an edition, a negative one included, must give the fallback name.
    EXPECT_EQ(SystemInfo::EditionName(52), u"Unknown Windows");
    EXPECT_EQ(SystemInfo::EditionName(-1), u"Unknown Windows");
}

TEST(SystemInfo, ServicePackTextAndReport)
{
    // The build carries a bit above its low 16: 0x10000 + 1381 is 66917, yet the text must show
    // 1381, so the high part is dropped.
    Record nt4{2, 4, 0, 0x10000 + 1381, 0, 0, 0, u"service pack 6", u"WINNT", ""};
    sSystemFacts f = FactsOf(nt4);
    EXPECT_EQ(SystemInfo(f).GetServicePack(), u"service pack 6 (Build 1381)");
    // With the hotfix flag the recorded text is replaced: lower-case "service pack 6" comes out as
    // "Service Pack 6a", while without the flag it was kept as recorded.
    f.ntSp6aHotfix = true;
    EXPECT_EQ(SystemInfo(f).GetServicePack(), u"Service Pack 6a (Build 1381)");

    // A service-pack field that fills all its 128 characters.
    Record xp{2, 5, 1, 2600, 1, 0, 0, u"", nullptr, ""};
    f = FactsOf(xp);
    f.csdVersion = std::u16string(200, u'S');
    SystemInfo longOne(f);
    // With the next check this fixes the length at exactly 127: the 200 letters are cut there and
    // leave no room for the build suffix.
    EXPECT_LE(longOne.GetServicePack().size(), 127u);
    EXPECT_EQ(longOne.GetServicePack().substr(0, 128 > 127 ? 127 : 128), std::u16string(127, u'S'));

    // No extended record and no registry value: the first step's name, no service pack.
    Record bare{2, 5, 2, 3790, 0, 0, 0, u"Service Pack 1", nullptr, ""};
    // The record does hold "Service Pack 1", so the empty service pack below comes from the
    // missing product type and not from empty input.
    SystemInfo noRegistry(FactsOf(bare));
    EXPECT_EQ(noRegistry.GetEditionName(), u"Windows 2003");
    EXPECT_EQ(noRegistry.GetServicePack(), u"");

    Record seven{2, 6, 1, 7601, 1, 0, 9, u"Service Pack 1", nullptr, ""};
    f = FactsOf(seven);
    f.architecture = 0;
    f.processors = 4;
    SystemInfo info(f);
    // The architecture is 0 and the native one is 9: the 64-bit answer is yes although the
    // processor text says x86, so the two must not be derived from one another.
    EXPECT_TRUE(info.Is64Bit());
    EXPECT_EQ(info.GetProcessorTypeText(), u"x86");
    // The values are right-aligned, so the gap after a label shrinks as its value grows and the
    // whole text is compared, spaces included.
    EXPECT_EQ(Utf8FromU16(info.GetReport()),
              "System Information:\n"
              "   Operating System:                                  Windows 7\n"
              "   Build:                                                  7601\n"
              "   Version (Service Pack):          Service Pack 1 (Build 7601)\n"
              "   Number of Processors:                                      4\n"
              "   Processor type:                                          x86\n");

    // Nothing is filled in, so this case rests on the struct's own starting values; the getters
    // must still answer with the fallback name and an empty text.
    sSystemFacts none;
    SystemInfo unknown(none);
    EXPECT_EQ(unknown.GetEditionName(), u"Unknown Windows");
    EXPECT_EQ(unknown.GetServicePack(), u"");
}

} // namespace
