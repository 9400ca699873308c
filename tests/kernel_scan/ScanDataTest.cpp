// Drive scan data files: a scanned FAT volume's state saved, loaded into a
// fresh device, and damaged files that must leave the listing as it was.
#include "kernel/api/CIDevice.h"
#include "kernel/api/CIDrive.h"
#include "kernel/api/CIScanner.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/SectorTransfer.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/volumes/CKFile.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/FuzzEnv.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/ListedDevice.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <memory>
#include <random>

namespace {

constexpr size_t kHeader = 164;

std::string Fixture(const std::string& name) { return kvtest::FixtureFile("kernel_scan", name); }
// A fresh copy of a fixture image (Linux path) that a test may change.
std::string ScratchCopy(const std::string& image) { return kvtest::ScratchCopyOf(Fixture(image), "scandata-" + image); }
// A Linux path in the form the kernel file layer takes.
CKString KernelPath(const std::string& linuxPath) { return kvtest::ProgramPath(linuxPath); }

void NoWait(uint32_t) {}

// Devices over mapped images with the kernel's own file-system drivers.
class ScanData : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform().Reset();
        SetPlatformSleep(&NoWait);
        m_scope = std::make_unique<kvtest::ScopedKernelEvents>(&events);
        image = ScratchCopy("fatvol.img");
        file = kvtest::ScratchDir("mbr-scandata") + "/volume.scan";
    }
    void TearDown() override
    {
        m_scope.reset();
        Platform().Reset();
        DeviceMap::Unload();
        SetPlatformSleep(nullptr);
    }

    std::unique_ptr<CKDevice> OpenDisk()
    {
        Platform().Reset();
        EXPECT_TRUE(DeviceMap::LoadText("disk 0 \"" + image + "\"\n", kvtest::NativePathU16(Fixture("")).c_str()))
            << DeviceMap::LastError();
        std::unique_ptr<CKDevice> device = kvtest::ListedDevice(128);
        DeviceMap::ClearCalls();
        return device;
    }

    static std::string Listing(CKDrive* d)
    {
        std::string out;
        for (uint32_t i = 0; i < d->GetEntryCount(); ++i) {
            CKEntry* e = d->GetEntry(i);
            out += kvtest::Utf8(e->GetName()) + "|" + std::to_string(e->size) + "|" +
                   std::to_string(e->startLocation) + "|" + std::to_string(e->flags) + "|" +
                   std::to_string(e->GetParent() ? e->GetParent()->GetOwnIndex() : -1) + "\n";
        }
        return out;
    }

    static void WriteBytes(const std::string& linuxPath, const std::string& bytes)
    {
        FILE* f = std::fopen(kvtest::NativePath(linuxPath).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // The volume scanned on a device of its own and its state saved to
    // `file`; the file's bytes.
    void SaveScanned(std::string& saved)
    {
        auto device = OpenDisk();
        ASSERT_TRUE(device);
        CKDrive* d = device->GetDrive(0);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->Scan(2), 0);
        ASSERT_EQ(device->SaveScanData(KernelPath(file), nullptr), 1u);
        saved = kvtest::ReadFileBytes(file);
    }

    static bool DiskWritten()
    {
        for (const sDeviceMapCall& c : DeviceMap::Calls())
            if (c.function == "WriteFile" && c.target == "disk0")
                return true;
        return false;
    }

    kvtest::FakeEvents events;
    std::string image;
    std::string file;

private:
    std::unique_ptr<kvtest::ScopedKernelEvents> m_scope;
};

} // namespace

TEST_F(ScanData, ScannedStateLoadsIntoAFreshDevice)
{
    std::string scanned;
    {
        auto device = OpenDisk();
        ASSERT_TRUE(device);
        ASSERT_EQ(device->GetDriveCount(), 1u);
        CKDrive* d = device->GetDrive(0);
        ASSERT_EQ(d->Scan(2), 0);
        d->GetEntry(0)->GetTotalItemCount();
        scanned = Listing(d);
        EXPECT_NE(scanned.find("one.txt|6|"), std::string::npos) << scanned;
        // An old file is replaced whole; no sibling is left behind.
        WriteBytes(file, std::string(100000, 'x'));
        EXPECT_EQ(device->SaveScanData(KernelPath(file), nullptr), 1u);
        EXPECT_FALSE(FileExists(KernelPath(file + ".~0")));
        EXPECT_FALSE(FileExists(KernelPath(file + ".~1")));

        CKDateTime date;
        CKString text;
        int64_t size = 0;
        bool session = true;
        EXPECT_EQ(device->GetScanDataInfo(KernelPath(file), date, text, size, session), 1u);
        EXPECT_FALSE(session);
        EXPECT_EQ(size, device->GetTotalSectors() * 512);
        EXPECT_GE(date.year, 2020);
        EXPECT_EQ(kvtest::Utf8(text), kvtest::Utf8(device->GetBiosInfo(0)));
        // A device-scan session keeps its mode in the magic's top bits.
        std::string sessionBytes = kvtest::ReadFileBytes(file);
        le::Store32(&sessionBytes[0], 0x180A07AFu);
        WriteBytes(file + ".session", sessionBytes);
        EXPECT_EQ(device->GetScanDataInfo(KernelPath(file + ".session"), date, text, size, session), 1u);
        EXPECT_TRUE(session);
        // A partitioning backup is no scan data file.
        const std::string backup = file + ".mbr";
        EXPECT_EQ(device->BackupPartitionTable(KernelPath(backup)), 1u);
        EXPECT_EQ(device->GetScanDataInfo(KernelPath(backup), date, text, size, session), 0u);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(date.year, 1970);
    }
    const std::string saved = kvtest::ReadFileBytes(file);
    ASSERT_GT(saved.size(), kHeader + 30);
    EXPECT_EQ(le::Load32(saved.data()), 0x080A07AFu);

    auto device = OpenDisk();
    ASSERT_TRUE(device);
    CKDrive* d = device->GetDrive(0);
    ASSERT_TRUE(d);
    const std::string mounted = Listing(d);
    EXPECT_NE(mounted, scanned);

    // Another last cluster: the state is not this volume's.
    std::string other = saved;
    le::Store64(&other[kHeader + 22], le::Load64(saved.data() + kHeader + 22) + 1);
    const std::string damaged = file + ".bad";
    WriteBytes(damaged, other);
    EXPECT_EQ(device->LoadScanData(KernelPath(damaged), nullptr), 0u);
    EXPECT_EQ(Listing(d), mounted);

    // Through the volume's facade: its own state only.
    CIDrive facade(d);
    EXPECT_EQ(facade.LoadScanData(KernelPath(file)), 1u);
    d->GetEntry(0)->GetTotalItemCount();
    EXPECT_EQ(Listing(d), scanned);
    EXPECT_FALSE(DiskWritten());
}

// A load that fails says which part of the file failed, and changes
// nothing: the header, the disk it was written on, the volume's record,
// the volume's saved state.
TEST_F(ScanData, AFailedLoadSaysWhichPartFailed)
{
    std::string saved;
    ASSERT_NO_FATAL_FAILURE(SaveScanned(saved));
    ASSERT_GT(saved.size(), kHeader + 30 + 64);
    auto device = OpenDisk();
    ASSERT_TRUE(device);
    CKDrive* d = device->GetDrive(0);
    ASSERT_TRUE(d);
    const std::string mounted = Listing(d);
    const auto with = [&](size_t at, uint32_t value) {
        std::string bytes = saved;
        le::Store32(&bytes[at], value);
        return bytes;
    };
    struct sCase {
        const char* what;
        std::string bytes;
        ScanDataFault fault;
    };
    const sCase cases[] = {
        {"cut inside the header", saved.substr(0, kHeader - 1), ScanDataFault::Unreadable},
        {"a device scan's magic", with(0, 0x180A07AFu), ScanDataFault::NotScanData},
        {"a backup's magic", with(0, 0x24081957u), ScanDataFault::NotScanData},
        {"another sector size", with(148, 4096), ScanDataFault::OtherDisk},
        {"another disk size", with(156, le::Load32(saved.data() + 156) + 8), ScanDataFault::OtherDisk},
        {"another last cluster", with(kHeader + 22, le::Load32(saved.data() + kHeader + 22) + 1),
         ScanDataFault::NoRecord},
        {"no record at all", saved.substr(0, kHeader), ScanDataFault::NoRecord},
        {"cut inside the record", saved.substr(0, kHeader + 20), ScanDataFault::CutRecord},
        {"cut inside the state", saved.substr(0, kHeader + 30 + 16), ScanDataFault::DamagedState},
    };
    CIDrive facade(d);
    for (const sCase& c : cases) {
        const std::string damaged = file + ".bad";
        WriteBytes(damaged, c.bytes);
        ScanDataFault fault = ScanDataFault::None;
        EXPECT_EQ(facade.LoadScanData(KernelPath(damaged), fault), 0u) << c.what;
        EXPECT_EQ(static_cast<int>(fault), static_cast<int>(c.fault)) << c.what;
        EXPECT_EQ(Listing(d), mounted) << c.what;
    }
    ScanDataFault fault = ScanDataFault::CutRecord;
    EXPECT_EQ(facade.LoadScanData(KernelPath(kvtest::ScratchDir("mbr-scandata") + "/none.scan"), fault), 0u);
    EXPECT_EQ(static_cast<int>(fault), static_cast<int>(ScanDataFault::Unreadable)) << "no file";
    EXPECT_EQ(facade.LoadScanData(KernelPath(file), fault), 1u);
    EXPECT_EQ(static_cast<int>(fault), static_cast<int>(ScanDataFault::None));
    EXPECT_FALSE(DiskWritten());
}

TEST_F(ScanData, MutatedFilesLeaveTheListingAsItWas)
{
    std::string saved;
    ASSERT_NO_FATAL_FAILURE(SaveScanned(saved));
    auto device = OpenDisk();
    ASSERT_TRUE(device);
    CKDrive* d = device->GetDrive(0);
    ASSERT_TRUE(d);
    kvtest::CaseWatchdog watchdog(std::chrono::seconds(60));
    std::mt19937 rng(kvtest::FuzzSeed(0x5ca7));
    const uint32_t cases = kvtest::FuzzCases(120);
    const std::string damaged = file + ".m";
    uint32_t loaded = 0;
    for (uint32_t i = 0; i < cases; ++i) {
        watchdog.Start("scan data case " + std::to_string(i));
        std::string bytes = saved;
        if (rng() % 3 == 0) {
            bytes.resize(rng() % bytes.size());
        } else {
            // Mostly in the record and the state's start, where the checks are.
            const size_t span = rng() % 2 ? std::min<size_t>(bytes.size(), 1024) : bytes.size();
            for (int k = 1 + rng() % 6; k > 0; --k)
                bytes[rng() % span] ^= static_cast<char>(1 + rng() % 255);
        }
        WriteBytes(damaged, bytes);
        const std::string before = Listing(d);
        DeviceMap::ClearCalls();
        if (device->LoadScanData(KernelPath(damaged), nullptr) == 1) {
            ++loaded;
            d->GetEntry(0)->GetTotalItemCount();
            // What it loaded may no longer match the file's record: the next
            // case starts from a freshly mounted volume.
            device.reset();
            device = OpenDisk();
            ASSERT_TRUE(device);
            d = device->GetDrive(0);
            ASSERT_TRUE(d);
        } else {
            EXPECT_EQ(Listing(d), before) << i;
        }
        EXPECT_FALSE(DiskWritten()) << i;
        if (::testing::Test::HasFailure())
            return;
    }
    std::printf("loaded %u of %u\n", loaded, cases);
}

// A volume a scan found, or one the user laid on the disk by hand, lives with
// its scanner and not in the device's drive list: its own scanned state
// still saves through its facade and loads into the same volume of a fresh
// scan.
TEST_F(ScanData, AFoundOrVirtualVolumeSavesAndLoadsItsOwnState)
{
    // The FAT16 partition at 2048 as the scanner's volume: found by a scan
    // of the whole disk, or added at the place the partition table gives.
    auto volumeOf = [](CIScanner& scanner, CKDrive& mounted, bool byHand) -> CKDrive* {
        CKScanner& engine = *scanner.GetEngine();
        if (byHand) {
            const int32_t index = engine.AddPartition(mounted.GetFileSystem(), mounted.GetFirstSector(),
                                                      mounted.GetPartitionSectorCount());
            return index < 0 ? nullptr : engine.GetFoundPartition(static_cast<uint32_t>(index));
        }
        scanner.SetParameters(0, 0, 0, 0, 0x1E, 0, 0);
        scanner.Run();
        for (uint32_t i = 0; i < engine.GetFoundPartitionCount(); ++i) {
            int64_t first = 0;
            int64_t count = 0;
            uint8_t code = 0;
            if (engine.GetFoundPartitionPlace(i, first, count, code) && first == 2048)
                return engine.GetFoundPartition(i);
        }
        return nullptr;
    };
    struct sCase {
        const char* kind;
        bool byHand;
    };
    for (const sCase& c : {sCase{"found", false}, sCase{"virtual", true}}) {
        SCOPED_TRACE(c.kind);
        std::string scanned;
        {
            auto device = OpenDisk();
            ASSERT_TRUE(device);
            ASSERT_EQ(device->GetDriveCount(), 1u);
            CIDevice deviceFacade(device.get());
            std::unique_ptr<CIScanner> scanner(static_cast<CIScanner*>(deviceFacade.CreateScanner()));
            ASSERT_TRUE(scanner);
            CKDrive* d = volumeOf(*scanner, *device->GetDrive(0), c.byHand);
            ASSERT_TRUE(d);
            ASSERT_NE(d, device->GetDrive(0));
            ASSERT_EQ(d->Scan(2), 0);
            d->GetEntry(0)->GetTotalItemCount();
            scanned = Listing(d);
            EXPECT_NE(scanned.find("one.txt|6|"), std::string::npos) << scanned;
            EXPECT_EQ(CIDrive(d).SaveScanData(KernelPath(file)), 1u);
        }
        const std::string saved = kvtest::ReadFileBytes(file);
        ASSERT_GT(saved.size(), kHeader + 30);
        EXPECT_EQ(le::Load32(saved.data()), 0x080A07AFu);
        EXPECT_EQ(le::Load64(saved.data() + kHeader), 2048u);

        auto device = OpenDisk();
        ASSERT_TRUE(device);
        CIDevice deviceFacade(device.get());
        std::unique_ptr<CIScanner> scanner(static_cast<CIScanner*>(deviceFacade.CreateScanner()));
        ASSERT_TRUE(scanner);
        CKDrive* d = volumeOf(*scanner, *device->GetDrive(0), c.byHand);
        ASSERT_TRUE(d);
        const std::string fresh = Listing(d);
        EXPECT_NE(fresh, scanned);
        EXPECT_EQ(CIDrive(d).LoadScanData(KernelPath(file)), 1u);
        d->GetEntry(0)->GetTotalItemCount();
        EXPECT_EQ(Listing(d), scanned);
        EXPECT_FALSE(DiskWritten());
    }
}
