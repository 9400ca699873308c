#pragma once
// What the platform tests share: a fixture that points the platform at a
// device map over the fixture's images (and puts everything back after),
// a fake clock and sleep, reads of the images by dd, and filters over the
// calls the map recorded.
#include "kernel/os/CKPlatform.h"
#include "kernel/os/DeviceIoctl.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/os/SectorTransfer.h"
#include "kernel/os/VolumeHelpers.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pltest {

inline std::string Fixture(const std::string& name = std::string()) { return kvtest::FixtureFile("kernel_platform", name); }

using kvtest::Narrow;

inline std::string Quote(const std::string& s) { return kvtest::ShellQuote(s); }

// count sectors of a Linux file from sector first, as dd reads them.
inline std::string Dd(const std::string& linuxPath, uint64_t first, uint32_t count, uint32_t sectorBytes = 512)
{
    const std::string out = kvtest::ScratchDir("dd") + "/sectors.bin";
    const std::string command = "dd if=" + Quote(linuxPath) + " of=" + Quote(out) + " bs=" +
                                std::to_string(sectorBytes) + " skip=" + std::to_string(first) +
                                " count=" + std::to_string(count) + " status=none";
    EXPECT_EQ(kvtest::RunTool(command), 0) << command;
    return kvtest::ReadFileBytes(out);
}

// A fresh copy of a fixture image that a test may change; Linux path.
inline std::string ScratchCopy(const std::string& image)
{
    const std::string copy = kvtest::ScratchDir("image") + "/" + image;
    EXPECT_EQ(kvtest::RunTool("cp " + Quote(Fixture(image)) + " " + Quote(copy)), 0);
    return copy;
}

// Writes bytes to a Linux path.
inline void WriteBytes(const std::string& linuxPath, const std::string& bytes)
{
    FILE* f = std::fopen(kvtest::NativePath(linuxPath).c_str(), "wb");
    ASSERT_NE(f, nullptr) << linuxPath;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The calls of one function (and target, when given).
inline std::vector<sDeviceMapCall> CallsOf(const std::string& function, const std::string& target = std::string())
{
    std::vector<sDeviceMapCall> out;
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        if (c.function == function && (target.empty() || c.target == target))
            out.push_back(c);
    return out;
}

// Control codes sent to a target, in order.
inline std::vector<uint32_t> ControlsTo(const std::string& target)
{
    std::vector<uint32_t> out;
    for (const sDeviceMapCall& c : CallsOf("DeviceIoControl", target))
        out.push_back(c.code);
    return out;
}

// Only the volume lock, unlock and dismount codes sent to a target.
inline std::vector<uint32_t> LockingTo(const std::string& target)
{
    std::vector<uint32_t> out;
    for (uint32_t code : ControlsTo(target))
        if (code == FSCTL_LOCK_VOLUME || code == FSCTL_UNLOCK_VOLUME || code == FSCTL_DISMOUNT_VOLUME)
            out.push_back(code);
    return out;
}

// The clock of the transfer's time limit: each reading is `step` seconds
// after the one before.
struct FakeClock {
    static inline uint32_t now = 0;
    static inline uint32_t step = 0;
    static uint32_t Read()
    {
        const uint32_t t = now;
        now += step;
        return t;
    }
};

struct FakeSleep {
    static inline std::vector<uint32_t> waits;
    static void Wait(uint32_t ms) { waits.push_back(ms); }
    static uint32_t Total()
    {
        uint32_t sum = 0;
        for (uint32_t w : waits)
            sum += w;
        return sum;
    }
};

// Points the platform at a map over the fixture images for one test.
class MapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform().Reset();
        FakeSleep::waits.clear();
        SetPlatformSleep(&FakeSleep::Wait);
    }

    void TearDown() override
    {
        Platform().Reset();
        DeviceMap::Unload();
        SetPlatformSleep(nullptr);
        SetTransferClock(nullptr);
        SetRetrySetting(2);
    }

    // Loads map text; relative image paths are the fixture's.
    void Load(const std::string& text)
    {
        Platform().Reset();
        ASSERT_TRUE(DeviceMap::LoadText(text, kvtest::NativePathU16(Fixture()).c_str())) << DeviceMap::LastError();
        DeviceMap::ClearCalls();
    }

    void AddLines(const std::string& text) { ASSERT_TRUE(DeviceMap::AddLines(text)) << DeviceMap::LastError(); }

    static int32_t RecordOfLetter(char letter)
    {
        CKPlatform& p = Platform();
        for (uint32_t i = 0; i < p.GetDriveInformationCount(); ++i) {
            const sDriveInformation* r = p.GetDriveInformation(i);
            if (r->valid && r->letter == static_cast<uint8_t>(letter - 'A'))
                return static_cast<int32_t>(i);
        }
        return -1;
    }
};

// Enumerated device records, deleted with the list.
struct DeviceList {
    tVECTOR<sDeviceInformation*> records;
    ~DeviceList()
    {
        for (uint32_t i = 0; i < records.GetCount(); ++i)
            delete *records.GetAt(i);
    }
    void Collect(bool skipFloppies = false, bool skipDisks = false, bool skipCdroms = false)
    {
        CollectDeviceInformation(records, skipFloppies, skipDisks, skipCdroms);
    }
    const sDeviceInformation* ById(uint8_t id) const
    {
        for (uint32_t i = 0; i < records.GetCount(); ++i)
            if ((*records.GetAt(i))->deviceId == id)
                return *records.GetAt(i);
        return nullptr;
    }
    const sDeviceInformation* ByName(const std::string& systemName) const
    {
        for (uint32_t i = 0; i < records.GetCount(); ++i)
            if (Narrow((*records.GetAt(i))->system_name) == systemName)
                return *records.GetAt(i);
        return nullptr;
    }
};

} // namespace pltest
