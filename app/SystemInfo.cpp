/*
 * Turns the raw facts about the running Windows into an edition code, a service-pack text, a
 * display name and a report. The constructors fill m_facts and then call Detect, which sets
 * m_edition and m_servicePack for the const getters to read. For NT, Detect takes a first code
 * from the version numbers, then narrows it by product type and suite bits, or by the registry
 * value when the extended record was not read. Versions after Windows 7 keep code 0 through both
 * steps, and GetEditionName builds their name from the numbers.
 */
#include "app/SystemInfo.h"

#include "app/TextConvert.h"

#include <cstdio>

namespace {

// The position in this table is the edition code, and the functions below return positions as
// plain numbers. A new name belongs at the end: one put in the middle would shift the codes after
// it.
const char16_t* const kEditions[] = {
    u"Unknown Windows",
    u"Windows 95",
    u"Windows 95 OSR2",
    u"Windows 98",
    u"Windows 98 SE",
    u"Windows Me",
    u"Windows NT",
    u"Windows NT 351",
    u"Windows NT 4.0 Workstation",
    u"Windows NT 4.0 Server",
    u"Windows NT 4.0 Server, Enterprise Edition",
    u"Windows 2000",
    u"Windows 2000, Professional Edition",
    u"Windows 2000 Server",
    u"Windows 2000 Server, Datacenter Edition",
    u"Windows 2000 Server, Advanced Edition",
    u"Windows XP",
    u"Windows XP, Home Edition",
    u"Windows XP, Professional Edition",
    u"Windows 2003",
    u"Windows 2003, Enterprise Edition",
    u"Windows 2003, Datacenter Edition",
    u"Windows 2003, Web Edition",
    u"Windows 2003 for Itanium-based Systems",
    u"Windows 2003 Enterprise Edition for Itanium-based Systems",
    u"Windows 2003 Datacenter Edition for Itanium-based Systems",
    u"Windows 2003 for AMD64",
    u"Windows 2003 Enterprise AMD64 Edition",
    u"Windows 2003 Datacenter AMD64 Edition",
    u"Windows Vista",
    u"Windows Vista, Ultimate Edition",
    u"Windows Vista, Business Edition",
    u"Windows Vista, Enterprise Edition",
    u"Windows Vista, Home Edition",
    u"Windows Home, Basic Edition",
    u"Windows Home, Premium Edition",
    u"Windows Vista, Starter Edition",
    u"Windows PE",
    u"Windows 7",
    u"Windows Server 2008",
    u"Windows Server 2008, Enterprise Edition",
    u"Windows Server 2008, Enterprise Core Edition",
    u"Windows Server 2008, Enterprise Full Edition",
    u"Windows Server 2008, Enterprise Edition for Itanium-based Systems",
    u"Windows Server 2008, Datacenter Edition",
    u"Windows Server 2008, Datacenter Core Edition",
    u"Windows Server 2008, Datacenter Full Edition",
    u"Windows Server 2008, Standard Edition",
    u"Windows Server 2008, Standard Core Edition",
    u"Windows Server 2008, Standard Full Edition",
    u"Windows Server 2008, Web Edition",
    u"Windows 32s",
};
constexpr int32_t kEditionCount = static_cast<int32_t>(sizeof kEditions / sizeof kEditions[0]);

constexpr uint16_t kSuiteEnterprise = 0x2, kSuiteDatacenter = 0x80, kSuitePersonal = 0x200, kSuiteBlade = 0x400;
constexpr uint16_t kArchItanium = 6, kArchAmd64 = 9;

// Minor counts only under major 6: 6.1 gives false, while 6.2 and 10.0 give true.
bool IsNtAfterSeven(const sSystemFacts& f)
{
    return f.platformId == 2 && (f.major > 6 || (f.major == 6 && f.minor >= 2));
}

// Picks the plain family name from the version alone: 5.1 gives 16, "Windows XP". A result of 0
// means the table has no name for the version.
int32_t FirstStepNt(const sSystemFacts& f)
{
    if (f.major == 6)
        return f.minor == 0 ? 29 : f.minor == 1 ? 38 : 0; // later 6.x are named by number
    if (f.major == 5)
        return f.minor == 2 ? 19 : f.minor == 1 ? 16 : f.minor == 0 ? 11 : 0;
    if (f.major <= 4)
        return 6;
    return 0;
}

// Narrows the code by product type: 1 takes the workstation names, 2 and 3 the server names. A
// combination without a finer name returns the code it was given, which is also how 0 survives for
// 6.2 and 10.0.
int32_t RefineExtended(const sSystemFacts& f, int32_t code)
{
    bool personal = (f.suiteMask & kSuitePersonal) != 0;
    bool datacenter = (f.suiteMask & kSuiteDatacenter) != 0;
    bool enterprise = (f.suiteMask & kSuiteEnterprise) != 0;
    if (f.productType == 1) {
        // Tested first, so a 64-bit workstation keeps its family name: Windows 7 on AMD64 stays 38
        // whatever the suite bits say.
        if (f.nativeArchitecture == kArchAmd64)
            return code;
        if (f.major == 4)
            return 8;
        if (f.major == 5 && f.minor == 1)
            return personal ? 17 : 18;
        if (f.major == 5 && f.minor == 0 && !personal)
            return 12;
        // Only Vista (6.0) has the home edition name; Windows 7 stays Windows 7.
        if (f.major == 6 && f.minor == 0 && personal)
            return 33;
        return code;
    }
    if (f.productType == 3 || f.productType == 2) {
        // Datacenter is tested before enterprise here and below, so a mask with both bits (0x82)
        // gives 44, not 40.
        if (f.major == 6 && f.minor == 0)
            return datacenter ? 44 : enterprise ? 40 : 39;
        if (f.major == 5 && f.minor == 2) {
            if (f.nativeArchitecture == kArchItanium)
                return datacenter ? 25 : enterprise ? 24 : 23;
            if (f.nativeArchitecture == kArchAmd64)
                return datacenter ? 28 : enterprise ? 27 : 26;
            return datacenter ? 21 : enterprise ? 20 : f.suiteMask == kSuiteBlade ? 22 : 19;
        }
        if (f.major == 5 && f.minor == 0)
            return datacenter ? 14 : enterprise ? 15 : 13;
        if (f.major <= 4)
            return enterprise ? 10 : 9;
    }
    return code;
}

// Stands in for RefineExtended when only the ProductType value is known. An unknown value, or a
// version without a case here such as 6.1, keeps the code from FirstStepNt.
int32_t RefineFromRegistry(const sSystemFacts& f, int32_t code)
{
    const std::u16string& t = f.productTypeValue;
    if (EqualsNoCase(t, u"WINNT"))
        return f.major <= 4 ? 8 : code;
    if (EqualsNoCase(t, u"LANMANNT")) {
        if (f.major == 5 && f.minor == 2)
            return 19;
        if (f.major == 5 && f.minor == 0)
            return 13;
        return f.major <= 4 ? 9 : code;
    }
    if (EqualsNoCase(t, u"SERVERNT")) {
        if (f.major == 5 && f.minor == 2)
            return 20;
        if (f.major == 5 && f.minor == 0)
            return 15;
        return f.major <= 4 ? 10 : code;
    }
    return code;
}

std::string Narrow(const std::u16string& s)
{
    return Utf8FromU16(s);
}

} // namespace

SystemInfo::SystemInfo() : m_facts(ReadFacts())
{
    Detect();
}

SystemInfo::SystemInfo(const sSystemFacts& facts) : m_facts(facts)
{
    // Only longer text is touched, because resize would pad a shorter one with zero units.
    if (m_facts.csdVersion.size() > 128)
        m_facts.csdVersion.resize(128);
    Detect();
}

void SystemInfo::Detect()
{
    // Both results are reset first, so every early return below leaves a defined state: code 0 or
    // the one just set, and an empty service pack.
    m_edition = 0;
    m_servicePack.clear();
    if (!m_facts.versionRead)
        return;
    const sSystemFacts& f = m_facts;
    switch (f.platformId) {
    case 0:
        m_edition = 51;
        return;
    case 1: {
        // On this platform the letter at index 1 tells the releases of one version apart: 4.0 with
        // " B" gives 2, 4.10 with " A" gives 4. Text shorter than two characters reads as 0 and
        // gives the plain release.
        char16_t second = f.csdVersion.size() > 1 ? f.csdVersion[1] : 0;
        if (f.major == 4 && f.minor == 0)
            m_edition = second == u'C' || second == u'B' ? 2 : 1;
        else if (f.major == 4 && f.minor == 10)
            m_edition = second == u'A' ? 4 : 3;
        else if (f.major == 4 && f.minor == 90)
            m_edition = 5;
        return;
    }
    case 2:
        break;
    default:
        return;
    }

    m_edition = FirstStepNt(f);
    if (f.extended) {
        m_edition = RefineExtended(f, m_edition);
    } else {
        // Without either source the family code from FirstStepNt stands, and the service pack
        // stays empty.
        if (!f.productTypeRead)
            return;
        m_edition = RefineFromRegistry(f, m_edition);
    }

    // Service pack and build, bounded to the 128 characters of the field.
    char buf[256];
    std::string csd = Narrow(f.csdVersion);
    unsigned build = f.build & 0xFFFF;
    if (f.major == 4 && EqualsNoCase(f.csdVersion, u"Service Pack 6") && f.ntSp6aHotfix)
        std::snprintf(buf, sizeof buf, "Service Pack 6a (Build %u)", build);
    else
        std::snprintf(buf, sizeof buf, "%.128s (Build %u)", csd.c_str(), build);
    m_servicePack = U16FromUtf8(buf);
    if (m_servicePack.size() > 127)
        m_servicePack.resize(127);
}

std::u16string SystemInfo::EditionName(int32_t code)
{
    // Negative codes and codes past the table end fall back to the unknown name, so any integer
    // may be passed.
    return code > 0 && code < kEditionCount ? kEditions[code] : kEditions[0];
}

std::u16string SystemInfo::GetEditionName() const
{
    // Code 0 alone is not enough: it also stands for a version that was not read or is not in the
    // table, such as 5.3, and those go on to "Windows Unknown" handling in EditionName.
    if (m_edition == 0 && m_facts.versionRead && IsNtAfterSeven(m_facts)) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "Windows NT %u.%u", m_facts.major, m_facts.minor);
        return U16FromAscii(buf);
    }
    return EditionName(m_edition);
}

std::u16string SystemInfo::GetProcessorTypeText() const
{
    switch (m_facts.architecture) {
    case 0:
        return u"x86";
    case 6:
        return u"Intel Itanium Processor Family";
    case 9:
        return u"x64 (AMD or Intel)";
    case 10:
        return u"WOW 64";
    case 0xFFFF:
        return u"Unknown processor";
    default:
        return u"";
    }
}

bool SystemInfo::Is64Bit() const
{
    // Takes the native architecture, whereas GetProcessorTypeText takes the one reported to the
    // process: a 32-bit program on x64 Windows gets "x86" there and true here.
    uint16_t a = m_facts.nativeArchitecture;
    return a == 6 || a == 7 || a == 9;
}

std::u16string SystemInfo::GetReport() const
{
    char buf[1024];
    // %35s pads on the left to align the column but does not shorten longer text; the buffer size
    // bounds the whole. The strings made by Narrow live until the end of this call, which keeps
    // their c_str() pointers valid.
    std::snprintf(buf, sizeof buf,
                  "System Information:\n"
                  "   Operating System:        %35s\n"
                  "   Build:                   %35u\n"
                  "   Version (Service Pack):  %35s\n"
                  "   Number of Processors:    %35d\n"
                  "   Processor type:          %35s\n",
                  Narrow(GetEditionName()).c_str(), GetBuildNumber(), Narrow(m_servicePack).c_str(),
                  GetProcessorCount(), Narrow(GetProcessorTypeText()).c_str());
    return U16FromUtf8(buf);
}

const SystemInfo& GetSystemInfo()
{
    // Built at the first call, once even when threads race for it; later calls return the same
    // facts without reading the system again.
    static const SystemInfo info;
    return info;
}
