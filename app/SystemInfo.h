#pragma once
// SystemInfo: the Windows system the program runs on (edition, version and
// build, service pack, processors), detected once, and its report for the
// log. The version is the true one (Windows 8.1 and later report 6.2 to a
// program without a manifest entry of theirs); NT versions after Windows 7
// are named by number ("Windows NT 10.0").
#include <cstdint>
#include <string>

// What detection reads from the system.
struct sSystemFacts {
    bool versionRead = false; // false: nothing else below is known
    bool extended = false;    // the extended record (product type, suites) was read
    uint32_t major = 0, minor = 0, build = 0, platformId = 0;
    std::u16string csdVersion; // at most 128 characters
    uint16_t suiteMask = 0;
    uint8_t productType = 0;
    uint16_t nativeArchitecture = 0; // GetNativeSystemInfo
    uint16_t architecture = 0;       // GetSystemInfo
    uint32_t processors = 0;
    // Without the extended record: ProductOptions\ProductType, when readable.
    bool productTypeRead = false;
    std::u16string productTypeValue;
    bool ntSp6aHotfix = false; // Hotfix\Q246009 exists
};

class SystemInfo {
public:
    SystemInfo(); // reads the running system
    explicit SystemInfo(const sSystemFacts& facts);
    virtual ~SystemInfo() = default;

    std::u16string GetEditionName() const;
    int32_t GetEditionCode() const { return m_edition; }
    uint32_t GetMajorVersion() const { return m_facts.major; }
    uint32_t GetMinorVersion() const { return m_facts.minor; }
    uint32_t GetBuildNumber() const { return m_facts.build; }
    const std::u16string& GetServicePack() const { return m_servicePack; }
    int32_t GetProcessorCount() const { return static_cast<int32_t>(m_facts.processors); }
    std::u16string GetProcessorTypeText() const;
    bool Is64Bit() const;
    std::u16string GetReport() const;

    static std::u16string EditionName(int32_t code);
    static sSystemFacts ReadFacts();

private:
    void Detect();

    sSystemFacts m_facts;
    int32_t m_edition = 0;
    std::u16string m_servicePack;
};

// The instance made at start.
const SystemInfo& GetSystemInfo();
