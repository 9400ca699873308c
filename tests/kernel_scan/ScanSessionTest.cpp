// Saved scans: scans stopped by a cancel or an aborted read, saved, loaded
// into a new scanner and run on find what an uninterrupted scan finds; the
// header and the finder sections are checked whole, a refused file leaves
// the scanner cleared and the device unwritten, and a failed save keeps the
// old file.
#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/scan/signatures/CScanFile.h"
#include "kernel/scan/sessions/ScanSessionHeader.h"
#include "kernel/volumes/CKDrive.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/kernel_scan/ScanTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FuzzEnv.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <filesystem>

using namespace scantest;

namespace {

constexpr size_t kHeaderBytes = 256;
constexpr size_t kTrackBytes = 63 * 512;
constexpr size_t kListOffset = kHeaderBytes + kTrackBytes;
// The MFT section of a finder without candidates or records, at the end.
constexpr size_t kIdleMftBytes = 4130 + 4 + 4 + 72 + 4;

// A Linux path in the form the kernel file layer takes (Z:\...), on the
// host and under wine alike.
CKString KPath(const std::string& linuxPath)
{
    std::u16string p = u"Z:";
    for (char c : linuxPath)
        p += c == '/' ? u'\\' : static_cast<char16_t>(c);
    return CKString(p.c_str());
}

void WriteBytes(const std::string& linuxPath, const std::string& bytes)
{
    FILE* f = std::fopen(kvtest::NativePath(linuxPath).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

struct sFound {
    int64_t first = 0;
    int64_t count = 0;
    uint8_t code = 0;
    uint8_t quality = 0;
    std::string label;
    bool operator==(const sFound& o) const
    {
        return first == o.first && count == o.count && code == o.code && quality == o.quality && label == o.label;
    }
    bool operator<(const sFound& o) const
    {
        return first != o.first ? first < o.first : count != o.count ? count < o.count : code < o.code;
    }
};

std::ostream& operator<<(std::ostream& out, const sFound& f)
{
    return out << f.first << "+" << f.count << " code " << int(f.code) << " q" << int(f.quality) << " '"
               << f.label << "'";
}

// Place, code, quality and label of every found partition, sorted.
std::vector<sFound> Details(ScanRun& run)
{
    std::vector<sFound> out;
    CIScanner& s = run.Scanner();
    for (uint32_t i = 0; i < s.GetFoundPartitionCount(); ++i) {
        sFound f;
        EXPECT_TRUE(run.Engine().GetFoundPartitionPlace(i, f.first, f.count, f.code));
        s.GetFoundPartitionFlags(i, f.quality);
        if (CKDrive* drive = run.Engine().GetFoundPartition(i))
            f.label = kvtest::Utf8(drive->GetLabel());
        out.push_back(f);
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool DeviceWritten()
{
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        if (call.function == "WriteFile" && call.target.rfind("disk", 0) == 0)
            return true;
    return false;
}

// The scanner as a new one stands: nothing found, the whole device in mode 0.
void ExpectCleared(ScanRun& run, int64_t total)
{
    uint8_t mode = 9, mask = 0;
    int32_t unallocated = 9, ignore = 9;
    uint64_t first = 9, count = 0, signatures = 0;
    run.Scanner().GetParameters(mode, unallocated, first, count, mask, signatures, ignore);
    EXPECT_EQ(0u, run.Scanner().GetFoundPartitionCount());
    EXPECT_EQ(0, mode);
    EXPECT_EQ(0, unallocated);
    EXPECT_EQ(0u, first);
    EXPECT_EQ(static_cast<uint64_t>(total), count);
    EXPECT_EQ(0u, run.Scanner().GetProcessedSectors());
}

// Cancels at the k-th progress report (k > 0).
void CancelAt(ScanRun& run, int k)
{
    for (int i = 1; i < k; ++i)
        run.events.QueueCancelled(false);
    run.events.QueueCancelled(true);
}

class SessionClock {
public:
    SessionClock() { GetKernelProgress().SetClock(kvtest::FakeClock::Now); }
    ~SessionClock() { GetKernelProgress().SetClock(nullptr); }
};

std::string SessionPath(const std::string& name) { return kvtest::ScratchDir("scan-session-" + name) + "/s.scan"; }

// A session of image in mode after k reports (0: run to the end).
std::string SavedSession(const std::string& image, uint8_t mode, int k, const std::string& name)
{
    const std::string path = SessionPath(name);
    ScanDisk disk(Fixture(image));
    ScanRun run(disk.Device());
    SessionClock clock;
    run.events.onCall = [](const kvtest::FakeEvents::Call&) { kvtest::FakeClock::Advance(1); };
    if (k > 0)
        CancelAt(run, k);
    run.Run(mode);
    EXPECT_EQ(1u, run.Scanner().SaveSession(KPath(path)));
    return kvtest::ReadFileBytes(path);
}

} // namespace

// Cancelled at several reports, saved, loaded into a new scanner and run
// on: the same partitions, qualities and labels as a scan never stopped.
TEST(ScanSession, CancelledScansResumeFromTheirFiles)
{
    const std::string image = "mbr-noboot.img";
    for (uint8_t mode : {0, 1, 2}) {
        std::vector<sFound> want;
        {
            ScanDisk disk(Fixture(image));
            ScanRun run(disk.Device());
            ASSERT_EQ(0, run.Run(mode));
            want = Details(run);
            ASSERT_GE(want.size(), 3u);
        }
        for (int k : {1, 300, 1700}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " report " + std::to_string(k));
            const std::string path = SessionPath("cancel");
            ScanDisk disk(Fixture(image));
            const int64_t total = disk.Device()->GetTotalSectors();
            uint64_t stoppedAt = 0;
            uint32_t foundAtStop = 0;
            {
                ScanRun run(disk.Device());
                SessionClock clock;
                run.events.onCall = [](const kvtest::FakeEvents::Call&) { kvtest::FakeClock::Advance(1); };
                CancelAt(run, k);
                ASSERT_EQ(ScanResult::Stop, run.Run(mode));
                stoppedAt = run.Scanner().GetProcessedSectors();
                foundAtStop = run.Scanner().GetFoundPartitionCount();
                ASSERT_LT(stoppedAt, static_cast<uint64_t>(total));
                ASSERT_EQ(1u, run.Scanner().SaveSession(KPath(path)));
            }
            CKString text;
            uint8_t infoMode = 9, mask = 0;
            int32_t unallocated = 9;
            CKDateTime start, end;
            uint64_t signatures = 0, first = 9, count = 0, processed = 0;
            {
                ScanRun reader(disk.Device());
                ASSERT_EQ(1u, reader.Scanner().ReadSessionInfo(KPath(path), text, infoMode, unallocated, start, end,
                                                               mask, signatures, first, count, processed));
            }
            EXPECT_EQ(mode, infoMode);
            EXPECT_EQ(0, unallocated);
            EXPECT_EQ(0x1E, mask);
            EXPECT_EQ(0u, first);
            EXPECT_EQ(static_cast<uint64_t>(total), count);
            EXPECT_EQ(stoppedAt, processed);
            EXPECT_GE(start.year, 2020);
            EXPECT_FALSE(end.IsEarlier(start));
            EXPECT_EQ(kvtest::Utf8(disk.Device()->GetBiosInfo(0)), kvtest::Utf8(text));

            DeviceMap::ClearCalls();
            ScanRun resumed(disk.Device());
            ASSERT_EQ(1u, resumed.Scanner().LoadSession(KPath(path)));
            EXPECT_FALSE(DeviceWritten());
            EXPECT_EQ(stoppedAt, resumed.Scanner().GetProcessedSectors());
            EXPECT_EQ(foundAtStop, resumed.Scanner().GetFoundPartitionCount());
            EXPECT_EQ(0, resumed.Scanner().Run());
            EXPECT_EQ(static_cast<uint64_t>(total), resumed.Scanner().GetProcessedSectors());
            EXPECT_EQ(want, Details(resumed));
        }
    }
}

// Abort answered to an unreadable sector, once while a track is read and
// once while a finder checks the second FAT of the FAT32 volume at 18432
// (sector 19094, outside the buffered tracks): the saved scan, loaded and
// run on with Ignore answers, ends with the list of an uninterrupted scan
// answered Ignore throughout; the finder's sector is handed on again.
TEST(ScanSession, AbortedScansResumeFromTheirFiles)
{
    struct Case {
        const char* faults;
        int64_t stopsAt; // -1: wherever the track read stops
    };
    const Case cases[] = {{"bad disk0 2052 23\n", -1}, {"bad disk0 19094 23\n", 18432}};
    for (uint8_t mode : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.faults) + " mode " + std::to_string(mode));
            ScanDisk disk(Fixture("mbr-wiped.img"), "", c.faults);
            std::vector<sFound> want;
            {
                ScanRun run(disk.Device());
                run.events.defaultError = ErrorAnswer::Ignore;
                EXPECT_EQ(ScanResult::ReadError, run.Run(mode));
                want = Details(run);
            }
            const std::string path = SessionPath("abort");
            {
                ScanRun run(disk.Device());
                run.events.defaultError = ErrorAnswer::Ignore;
                run.events.QueueError(ErrorAnswer::Abort);
                ASSERT_EQ(ScanResult::Stop | ScanResult::ReadError, run.Run(mode));
                if (c.stopsAt >= 0) {
                    EXPECT_EQ(c.stopsAt, run.Engine().GetCurrentSector());
                    // The full scan's FAT finder had not finished the sector.
                    EXPECT_EQ(mode == 0 ? 1 : 0, run.Engine().GetParameters().resumeStage);
                }
                ASSERT_EQ(1u, run.Scanner().SaveSession(KPath(path)));
            }
            ScanRun resumed(disk.Device());
            resumed.events.defaultError = ErrorAnswer::Ignore;
            ASSERT_EQ(1u, resumed.Scanner().LoadSession(KPath(path)));
            if (c.stopsAt >= 0) {
                EXPECT_EQ(c.stopsAt, resumed.Engine().GetCurrentSector());
                EXPECT_EQ(mode == 0 ? 1 : 0, resumed.Engine().GetParameters().resumeStage);
            }
            EXPECT_EQ(ScanResult::ReadError, resumed.Scanner().Run());
            EXPECT_EQ(want, Details(resumed));
        }
    }
}

// A boot-sector scan of the free areas that skips found volumes: nibble
// 0xB, told back by ReadSessionInfo, and resumed to the same list.
TEST(ScanSession, FreeAreaSessionOfModeTwo)
{
    ScanDisk disk(Fixture("free.img"));
    std::vector<sFound> want;
    {
        ScanRun run(disk.Device());
        ASSERT_EQ(0, run.Run(2, 0, 0, true));
        want = Details(run);
    }
    const std::string path = SessionPath("free");
    {
        ScanRun run(disk.Device());
        SessionClock clock;
        run.events.onCall = [](const kvtest::FakeEvents::Call&) { kvtest::FakeClock::Advance(1); };
        CancelAt(run, 200);
        ASSERT_EQ(ScanResult::Stop, run.Run(2, 0, 0, true));
        ASSERT_EQ(1u, run.Scanner().SaveSession(KPath(path)));
    }
    const std::string bytes = kvtest::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), kHeaderBytes);
    EXPECT_EQ(0xB80A07AFu, le::Load32(bytes.data()));
    sScanSessionInfo info;
    ASSERT_EQ(1u, CKScanner::ReadSessionInfo(KPath(path), info));
    EXPECT_EQ(2, info.mode);
    EXPECT_EQ(1, info.unallocatedOnly);
    ScanRun resumed(disk.Device());
    ASSERT_EQ(1u, resumed.Scanner().LoadSession(KPath(path)));
    uint8_t mode = 0, mask = 0;
    int32_t unallocated = 0, ignore = 0;
    uint64_t first = 0, count = 0, signatures = 0;
    resumed.Scanner().GetParameters(mode, unallocated, first, count, mask, signatures, ignore);
    EXPECT_EQ(2, mode);
    EXPECT_EQ(1, unallocated);
    EXPECT_EQ(0, resumed.Scanner().Run());
    EXPECT_EQ(want, Details(resumed));
}

// Each damage alone is refused: nothing found, the parameters of a new
// scanner, the device unwritten. The magic's nibble 8 is no mode 7.
TEST(ScanSession, DamagedSessionsAreRefused)
{
    const std::string fast = SavedSession("mbr.img", 1, 1200, "fast");
    const std::string full = SavedSession("mbr.img", 0, 1200, "full");
    ASSERT_GT(fast.size(), kListOffset + 8);
    ASSERT_GT(full.size(), kListOffset + 8);
    ScanDisk disk(Fixture("mbr.img"));
    const int64_t total = disk.Device()->GetTotalSectors();
    ASSERT_GT(le::Load32(fast.data() + kListOffset), 0u);
    ASSERT_GT(le::Load32(full.data() + kListOffset), 0u);

    struct Case {
        const char* name;
        bool full;
        std::function<void(std::string&)> damage;
    };
    auto put32 = [](std::string& s, size_t at, uint32_t v) { le::Store32(&s[at], v); };
    auto put64 = [](std::string& s, size_t at, uint64_t v) { le::Store64(&s[at], v); };
    const uint64_t t = static_cast<uint64_t>(total);
    const size_t fullSignatures = kListOffset + 4 + 4 * le::Load32(full.data() + kListOffset);
    const std::vector<Case> cases = {
        {"nibble 8", false, [&](std::string& s) { put32(s, 0, 0x880A07AFu); }},
        {"nibble 0", false, [&](std::string& s) { put32(s, 0, 0x080A07AFu); }},
        {"nibble 4", false, [&](std::string& s) { put32(s, 0, 0x480A07AFu); }},
        {"nibble 12", false, [&](std::string& s) { put32(s, 0, 0xC80A07AFu); }},
        {"mode 0 magic on a boot-sector session", false, [&](std::string& s) { put32(s, 0, 0x180A07AFu); }},
        {"backup magic", false, [&](std::string& s) { put32(s, 0, 0x24081957u); }},
        {"bytes per sector", false, [&](std::string& s) { put32(s, 148, 4096); }},
        {"total sectors", false, [&](std::string& s) { put64(s, 156, t + 1); }},
        {"first past the end", false, [&](std::string& s) { put64(s, 164, t + 1); }},
        {"count past the end", false, [&](std::string& s) { put64(s, 172, t); put64(s, 164, 1); }},
        {"count wraps", false, [&](std::string& s) { put64(s, 164, 10); put64(s, 172, ~0ull - 5); }},
        {"current before first", false, [&](std::string& s) { put64(s, 164, t - 1000); put64(s, 172, 1000); }},
        {"current past the range", false, [&](std::string& s) { put64(s, 180, t + 1); }},
        {"stage 4", false, [&](std::string& s) { s[188] = 4; }},
        {"result flag bit 2", false, [&](std::string& s) { s[189] = 5; }},
        {"signature mask bit 57", false, [&](std::string& s) { put64(s, 194, 1ull << 57); }},
        {"file-system mask bit 0", false, [&](std::string& s) { s[202] = 0x1F; }},
        {"file-system mask bit 5", false, [&](std::string& s) { s[202] = 0x3E; }},
        {"list count past the file", false, [&](std::string& s) { put32(s, kListOffset, 0x40000000u); }},
        {"reference past the results", false, [&](std::string& s) { put32(s, kListOffset + 4, 0x0FFFFFF0u); }},
        {"reference bits 28-30", false,
         [&](std::string& s) { put32(s, kListOffset + 4, le::Load32(&s[kListOffset + 4]) | 0x10000000u); }},
        {"NTFS bit on a FAT result", false,
         [&](std::string& s) { put32(s, kListOffset + 4, le::Load32(&s[kListOffset + 4]) ^ 0x80000000u); }},
        {"result count past the file", false, [&](std::string& s) {
             put32(s, kListOffset + 4 + 4 * le::Load32(&s[kListOffset]), 0x7FFFFFFFu);
         }},
        {"a byte more", false, [&](std::string& s) { s.push_back(0); }},
        {"a byte less", false, [&](std::string& s) { s.pop_back(); }},
        {"full: a byte more", true, [&](std::string& s) { s.push_back(0); }},
        {"full: MFT reference", true, [&](std::string& s) { put32(s, kListOffset + 4, 0x80000000u); }},
        {"full: signature result with a type bit outside the table", true,
         [&](std::string& s) {
             std::string r(24, '\0');
             le::Store64(&r[0], 1ull << 60);
             put32(s, fullSignatures, 1);
             s.insert(fullSignatures + 4, r);
         }},
        {"full: signature result past the device", true,
         [&](std::string& s) {
             std::string r(24, '\0');
             le::Store64(&r[0], 1ull << 4);
             le::Store64(&r[8], t);
             put32(s, fullSignatures, 1);
             s.insert(fullSignatures + 4, r);
         }},
        {"full: signature result running past the device end", true,
         [&](std::string& s) {
             std::string r(24, '\0');
             le::Store64(&r[0], 1ull << 4);
             le::Store64(&r[8], t - 1);
             le::Store64(&r[16], 513);
             put32(s, fullSignatures, 1);
             s.insert(fullSignatures + 4, r);
         }},
        {"full: signature result named with a path", true,
         [&](std::string& s) {
             std::string r(32, '\0');
             le::Store32(&r[0], 0xFFFFFFFFu);
             le::Store32(&r[4], 5u << 16);
             le::Store64(&r[24], 1ull << 4);
             put32(s, fullSignatures, 1);
             s.insert(fullSignatures + 4, r + "a/b.x" + std::string(1, '\0'));
         }},
        {"full: signature count past the file", true, [&](std::string& s) { put32(s, fullSignatures, 0x10000000u); }},
        {"full: detector length 98", true, [&](std::string& s) { put64(s, fullSignatures + 4 + 16, 98); }},
        {"full: detector length 23", true, [&](std::string& s) { put64(s, fullSignatures + 4 + 16, 23); }},
        {"full: detector length inside a block", true,
         [&](std::string& s) { put64(s, fullSignatures + 4 + 16, 30); }},
        {"full: JPEG in progress before its scan sector", true,
         [&](std::string& s) { put64(s, fullSignatures + 4 + 24, 5000); }},
        {"full: JPEG in progress from past the current sector", true,
         [&](std::string& s) {
             const uint64_t current = le::Load64(&s[180]);
             put64(s, fullSignatures + 4 + 24, current + 1);
             put64(s, fullSignatures + 4 + 32, current + 1);
         }},
        {"full: JPEG offset past the sector", true,
         [&](std::string& s) {
             put64(s, fullSignatures + 4 + 24, 10);
             put64(s, fullSignatures + 4 + 32, 12);
             put32(s, fullSignatures + 4 + 40, 513);
         }},
        {"full: text in progress of a type that is no text", true,
         [&](std::string& s) {
             put64(s, fullSignatures + 4 + 24 + 78, 10);
             put64(s, fullSignatures + 4 + 24 + 86, 1ull << 4);
         }},
        {"full: ZIP start past the current sector", true,
         [&](std::string& s) {
             put32(s, fullSignatures + 4 + 24 + 44, 1);
             std::string start(8, '\0');
             le::Store64(&start[0], le::Load64(&s[180]) + 1);
             s.insert(fullSignatures + 4 + 24 + 52, start);
         }},
        {"full: ZIP tag", true, [&](std::string& s) { put32(s, fullSignatures + 4 + 24 + 24 + 12 + 8 + 4, 0x0050495B); }},
        {"full: FAT result count past the file", true, [&](std::string& s) { put32(s, fullSignatures + 125, 0x01000000u); }},
        {"full: FAT result of code NTFS", true, [&](std::string& s) { s[fullSignatures + 125 + 4 + 24] = 16; }},
        {"full: FAT result past the device", true, [&](std::string& s) { put64(s, fullSignatures + 125 + 4, t); }},
        {"full: FAT result of negative size", true,
         [&](std::string& s) { put64(s, fullSignatures + 125 + 4 + 16, ~0ull); }},
        {"full: FAT result with an unknown flag", true,
         [&](std::string& s) { put32(s, fullSignatures + 125 + 4 + 161, 0x80000000u); }},
        {"full: FAT result label without its end", true,
         [&](std::string& s) {
             for (size_t i = 0; i < 66; ++i)
                 s[fullSignatures + 125 + 4 + 25 + 8 + i] = 'A';
         }},
        {"full: FAT result with 0 sectors per cluster", true,
         [&](std::string& s) { s[fullSignatures + 125 + 4 + 25 + 110] = 0; }},
        {"full: MFT tag", true, [&](std::string& s) { put32(s, s.size() - kIdleMftBytes, 0x4E11); }},
        {"full: MFT sector size", true, [&](std::string& s) { s[s.size() - kIdleMftBytes + 7] = 4; }},
        {"full: MFT shift", true, [&](std::string& s) { s[s.size() - kIdleMftBytes + 13] = 10; }},
        {"full: MFT shift 200", true, [&](std::string& s) { s[s.size() - kIdleMftBytes + 13] = static_cast<char>(200); }},
        {"full: MFT bytes collected past its buffer", true,
         [&](std::string& s) { put32(s, s.size() - kIdleMftBytes + 30, 4097); }},
        {"full: MFT candidate", true, [&](std::string& s) {
             put32(s, s.size() - 84, 1);
             s.insert(s.size() - 80, std::string(184, '\0'));
         }},
        {"full: MFT drive count", true, [&](std::string& s) { put32(s, s.size() - 80, 1); }},
        {"full: MFT record count past the file", true, [&](std::string& s) { put32(s, s.size() - 4, 2); }},
    };
    const std::string path = SessionPath("damaged");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.full ? full : fast;
        c.damage(bytes);
        WriteBytes(path, bytes);
        ScanRun run(disk.Device());
        // A loaded scan first: the refused file must clear it.
        WriteBytes(path + ".good", c.full ? full : fast);
        ASSERT_EQ(1u, run.Scanner().LoadSession(KPath(path + ".good")));
        ASSERT_GT(run.Scanner().GetFoundPartitionCount(), 0u);
        DeviceMap::ClearCalls();
        EXPECT_EQ(0u, run.Scanner().LoadSession(KPath(path)));
        EXPECT_FALSE(DeviceWritten());
        ExpectCleared(run, total);
    }
    // The magic as ReadSessionInfo sees it.
    sScanSessionInfo info;
    for (uint32_t nibble = 0; nibble < 16; ++nibble) {
        std::string bytes = fast;
        le::Store32(&bytes[0], (nibble << 28) | 0x080A07AFu);
        WriteBytes(path, bytes);
        const bool valid = nibble == 1 || nibble == 2 || nibble == 3 || nibble == 9 || nibble == 10 || nibble == 11;
        EXPECT_EQ(valid ? 1u : 0u, CKScanner::ReadSessionInfo(KPath(path), info)) << nibble;
        if (valid) {
            EXPECT_EQ((nibble - 1) & 7, info.mode);
            EXPECT_EQ(nibble > 8 ? 1 : 0, info.unallocatedOnly);
        }
    }
    EXPECT_EQ(0u, CKScanner::ReadSessionInfo(KPath(path + ".none"), info));
}

// Signature sections of older layouts load: the JPEG state alone after the
// results, and a declared detector length that stops after a block.
TEST(ScanSession, OlderSignatureLayoutsLoad)
{
    const std::string full = SavedSession("mbr.img", 0, 600, "older");
    ASSERT_GT(full.size(), kListOffset + 8);
    const size_t signatures = kListOffset + 4 + 4 * le::Load32(full.data() + kListOffset);
    ScanDisk disk(Fixture("mbr.img"));
    std::vector<std::string> files;
    // The JPEG state (nothing in progress) where the extension header was.
    std::string jpegOnly = full;
    std::string jpeg(24, '\0');
    le::Store64(&jpeg[0], ~0ull);
    jpegOnly.replace(signatures + 4, 24 + 97, jpeg);
    files.push_back(jpegOnly);
    // Declared lengths ending after the JPEG, the MPEG and the MP3 block.
    for (const uint32_t length : {24u, 24u + 12 + 8, 97u - 19}) {
        std::string shorter = full;
        le::Store64(&shorter[signatures + 4 + 16], length);
        shorter.erase(signatures + 4 + 24 + length, 97 - length);
        files.push_back(shorter);
    }
    const std::string path = SessionPath("older-file");
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        WriteBytes(path, files[i]);
        ScanRun run(disk.Device());
        ASSERT_EQ(1u, run.Scanner().LoadSession(KPath(path)));
        EXPECT_GT(run.Scanner().GetFoundPartitionCount(), 0u);
        // Saved again, it carries the current layout.
        ASSERT_EQ(1u, run.Scanner().SaveSession(KPath(path)));
        EXPECT_TRUE(kvtest::ReadFileBytes(path) == full.substr(0, 132) + kvtest::ReadFileBytes(path).substr(132, 16) +
                                                    full.substr(148))
            << "all but the dates as first saved";
    }
}

// A device reporting 255 sectors per track scans 63-sector tracks and says
// 63 in its sessions, which load again on it (and on the same disk seen with
// 63) but not on one reporting 32.
TEST(ScanSession, SectorsPerTrackAbove63)
{
    ScanDisk disk(Fixture("mbr-noboot.img"));
    auto device = [&](uint32_t sectorsPerTrack) {
        return std::unique_ptr<CKDevice>(new CKDevice(Disk0Info(disk.Device()->GetTotalSectors(), sectorsPerTrack)));
    };
    std::unique_ptr<CKDevice> wide = device(255);
    const std::string path = SessionPath("wide");
    std::vector<sFound> want;
    {
        ScanRun run(wide.get());
        ASSERT_EQ(0, run.Run(1));
        want = Details(run);
    }
    {
        ScanRun run(wide.get());
        SessionClock clock;
        run.events.onCall = [](const kvtest::FakeEvents::Call&) { kvtest::FakeClock::Advance(1); };
        CancelAt(run, 900);
        ASSERT_EQ(ScanResult::Stop, run.Run(1));
        ASSERT_EQ(1u, run.Scanner().SaveSession(KPath(path)));
    }
    EXPECT_EQ(63u, le::Load32(kvtest::ReadFileBytes(path).data() + 152));
    {
        ScanRun resumed(wide.get());
        ASSERT_EQ(1u, resumed.Scanner().LoadSession(KPath(path)));
        EXPECT_EQ(0, resumed.Scanner().Run());
        EXPECT_EQ(want, Details(resumed));
    }
    ScanRun same(disk.Device());
    EXPECT_EQ(1u, same.Scanner().LoadSession(KPath(path)));
    std::unique_ptr<CKDevice> narrow = device(32);
    ScanRun other(narrow.get());
    EXPECT_EQ(0u, other.Scanner().LoadSession(KPath(path)));
}

// Partitions placed by hand (a FAT volume where the tools made one, a
// default FAT16 and, in the boot-sector modes, an NTFS one) come back
// with their places and flags.
TEST(ScanSession, PartitionsPlacedByHandAreKept)
{
    ScanDisk disk(Fixture("mbr.img"));
    const std::string path = SessionPath("by-hand");
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        std::vector<sFound> want;
        {
            ScanRun run(disk.Device());
            run.Scanner().SetParameters(mode, 0, 0, 0, 0x1E, 0, 0);
            EXPECT_EQ(0, run.Scanner().AddPartition(FsCode::Fat32, 18432, 81920));
            EXPECT_EQ(1, run.Scanner().AddPartition(FsCode::Fat16, 150000, 5000));
            if (mode != 0) {
                EXPECT_EQ(2, run.Scanner().AddPartition(FsCode::Ntfs, 112640, 16384));
            }
            want = Details(run);
            ASSERT_EQ(1u, run.Scanner().SaveSession(KPath(path)));
        }
        ScanRun loaded(disk.Device());
        ASSERT_EQ(1u, loaded.Scanner().LoadSession(KPath(path)));
        EXPECT_EQ(want, Details(loaded));
        EXPECT_EQ(0u, loaded.Scanner().GetProcessedSectors());
    }
}

// A save that cannot complete leaves the old file as it was.
TEST(ScanSession, FailedSaveKeepsTheOldFile)
{
    const std::string path = SessionPath("keep");
    const std::string old(5000, 'o');
    WriteBytes(path, old);
    ScanDisk disk(Fixture("mbr.img"));
    ScanRun run(disk.Device());
    ASSERT_EQ(0, run.Run(1));
    // Every sibling name the new file could take is a folder already.
    auto sibling = [&](int n) { return std::filesystem::path(kvtest::NativePath(path + ".~" + std::to_string(n))); };
    for (int n = 0; n < 32; ++n)
        ASSERT_TRUE(std::filesystem::create_directory(sibling(n)));
    EXPECT_EQ(0u, run.Scanner().SaveSession(KPath(path)));
    EXPECT_TRUE(kvtest::ReadFileBytes(path) == old);
    for (int n = 0; n < 32; ++n)
        std::filesystem::remove(sibling(n));
    // And with room, the old file is replaced whole, no sibling left.
    EXPECT_EQ(1u, run.Scanner().SaveSession(KPath(path)));
    EXPECT_EQ(0x280A07AFu, le::Load32(kvtest::ReadFileBytes(path).data()));
    EXPECT_FALSE(std::filesystem::exists(sibling(0)));
    EXPECT_FALSE(std::filesystem::exists(sibling(1)));
}

// Cut and mutated sessions of both layouts: every cut is refused, every
// load ends under the watchdog without a device write, and a refused one
// leaves the scanner cleared. KV_FUZZ_CASES and KV_FUZZ_SEED run more or
// other cases.
TEST(ScanSession, CutAndMutatedSessions)
{
    const std::string sessions[2] = {SavedSession("fuzz.img", 1, 0, "fuzz-fast"),
                                     SavedSession("fuzz.img", 0, 300, "fuzz-full")};
    ASSERT_GT(sessions[0].size(), kListOffset);
    ASSERT_GT(sessions[1].size(), kListOffset);
    ScanDisk disk(Fixture("fuzz.img"));
    const int64_t total = disk.Device()->GetTotalSectors();
    const std::string path = SessionPath("fuzz");
    const uint32_t cases = kvtest::FuzzCases(40);
    std::mt19937_64 rng(kvtest::FuzzSeed(2107));
    kvtest::CaseWatchdog watchdog(std::chrono::seconds(60));
    for (uint32_t i = 0; i < cases; ++i) {
        const std::string& good = sessions[i % 2];
        std::string bytes = good;
        const bool cut = rng() % 3 == 0;
        if (cut) {
            bytes.resize(rng() % good.size());
        } else {
            // Mostly the parts past the track buffer, where the counts are.
            const uint32_t n = 1 + rng() % 4;
            for (uint32_t m = 0; m < n; ++m) {
                size_t at = rng() % 2 ? rng() % kHeaderBytes : kListOffset + rng() % (good.size() - kListOffset);
                const uint64_t value = rng();
                const uint32_t width = 1u << (rng() % 4);
                for (uint32_t b = 0; b < width && at + b < bytes.size(); ++b)
                    bytes[at + b] = static_cast<char>(value >> (8 * b));
            }
        }
        const std::string name = "case " + std::to_string(i) + (cut ? " cut" : " mutated");
        SCOPED_TRACE(name);
        watchdog.Start(name);
        WriteBytes(path, bytes);
        ScanRun run(disk.Device());
        DeviceMap::ClearCalls();
        const uint32_t loaded = run.Scanner().LoadSession(KPath(path));
        if (cut) {
            EXPECT_EQ(0u, loaded);
        }
        if (loaded) {
            // What was loaded mounts and answers.
            for (uint32_t k = 0; k < run.Scanner().GetFoundPartitionCount(); ++k) {
                uint8_t quality = 0;
                run.Scanner().GetFoundPartitionFlags(k, quality);
                EXPECT_GE(quality, 1);
                run.Engine().GetFoundPartition(k);
            }
        } else {
            ExpectCleared(run, total);
        }
        EXPECT_FALSE(DeviceWritten());
        sScanSessionInfo info;
        CKScanner::ReadSessionInfo(KPath(path), info);
    }
}

namespace {

// The signature finder's fixture: a FAT32 volume whose files of every
// covered type were deleted again.
std::string SignatureImage() { return kvtest::FixtureFile("kernel_signatures", "fat32.img"); }

constexpr uint64_t kAllSignatures = (uint64_t{1} << 57) - 1;

struct sFile {
    uint64_t bit = 0;
    uint64_t start = 0;
    uint64_t size = 0;
    std::string name;
    bool operator==(const sFile& o) const
    {
        return bit == o.bit && start == o.start && size == o.size && name == o.name;
    }
};

std::ostream& operator<<(std::ostream& out, const sFile& f)
{
    return out << "bit " << std::countr_zero(f.bit) << " @" << f.start << "+" << f.size << " '" << f.name << "'";
}

std::vector<sFile> Files(ScanRun& run)
{
    std::vector<sFile> out;
    CScanFile& finder = run.Engine().GetFileFinder();
    for (uint32_t i = 0; i < finder.GetFoundFileCount(); ++i) {
        const CScanFile::_result* r = finder.GetResult(i);
        out.push_back(sFile{r->typeBit, r->startSector, r->size, r->name});
    }
    return out;
}

// Every type over the volume's first 4608 sectors, which hold its files.
void SetFullScan(ScanRun& run) { run.Scanner().SetParameters(0, 0, 0, 4608, 0x1E, kAllSignatures, 0); }

// The disk as a device of one-sector tracks: the scan reports after every
// sector, so that a cancel can stop it anywhere.
std::unique_ptr<CKDevice> OneSectorTracks(const ScanDisk& disk)
{
    return std::unique_ptr<CKDevice>(new CKDevice(Disk0Info(disk.Device()->GetTotalSectors(), 1)));
}

// Where the signature section of a mode-0 session begins, and where its
// detector blocks begin (past the results and the extension header).
size_t SignatureSection(const std::string& s)
{
    const size_t list = kHeaderBytes + size_t{le::Load32(s.data() + 152)} * le::Load32(s.data() + 148);
    return list + 4 + 4 * le::Load32(s.data() + list);
}

size_t DetectorBlocks(const std::string& s)
{
    size_t at = SignatureSection(s);
    const uint32_t count = le::Load32(s.data() + at);
    at += 4;
    for (uint32_t i = 0; i < count; ++i)
        at += le::Load32(s.data() + at) == 0xFFFFFFFFu ? 32 + (le::Load32(s.data() + at + 4) >> 16) + 1 : 24;
    return at + 24;
}

// The start saved for the detector of a type bit (-1: none), the number
// of ZIP starts, or the MP3 skip-until sector.
int64_t SavedState(const std::string& s, int bit)
{
    const char* d = s.data() + DetectorBlocks(s);
    const uint32_t zips = le::Load32(d + 44);
    const char* jet = d + 52 + 8 * zips;
    switch (bit) {
    case 4: return static_cast<int64_t>(le::Load64(d));
    case 3: return static_cast<int64_t>(le::Load64(d + 24));
    case 1: return static_cast<int64_t>(le::Load64(d + 36));
    case 24: case 25: case 26: case 27: return zips;
    case 33: return static_cast<int64_t>(le::Load64(jet));
    case 17: return static_cast<int64_t>(le::Load64(jet + 10));
    case 36: return static_cast<int64_t>(le::Load64(jet + 18));
    case 37: case 38: case 39: return static_cast<int64_t>(le::Load64(jet + 26));
    default: return -1;
    }
}

} // namespace

// A full scan over the signature fixture (one-sector tracks, so that a
// report comes after every sector) cancelled inside a file of each detector
// that carries a file across sectors, and between the FF and the D9 of a
// JPEG end straddling two sectors; saved, loaded into a new scanner and run
// on: the same found files (type, start, size, name) and partitions as a
// scan never stopped.
TEST(ScanSession, FullScansResumeWithTheirFoundFiles)
{
    ScanDisk image(SignatureImage());
    const std::unique_ptr<CKDevice> device = OneSectorTracks(image);
    std::vector<sFile> want;
    std::vector<sFound> wantParts;
    {
        ScanRun run(device.get());
        SetFullScan(run);
        ASSERT_EQ(0, run.Scanner().Run());
        want = Files(run);
        wantParts = Details(run);
        ASSERT_GT(want.size(), 40u);
        ASSERT_EQ(1u, wantParts.size());
    }
    // The k-th report comes once every finder has seen sector k - 1.
    struct Point {
        int bit;
        uint64_t sector;
        uint64_t start; // of the file in progress
    };
    std::vector<Point> points;
    for (int bit : {4, 1, 24, 27, 37, 38, 39, 3, 17, 33, 36}) {
        for (const sFile& f : want) {
            if (f.bit == uint64_t{1} << bit && f.size > 2 * 512) {
                points.push_back(Point{bit, f.start + 1, f.start});
                break;
            }
        }
    }
    for (const sFile& f : want)
        if (f.bit == uint64_t{1} << 4 && f.size % 512 == 1)
            points.push_back(Point{4, f.start + f.size / 512 - 1, f.start});
    ASSERT_EQ(12u, points.size());
    for (const Point& point : points) {
        SCOPED_TRACE("stopped after sector " + std::to_string(point.sector) + " inside a file of type bit " +
                     std::to_string(point.bit));
        const std::string path = SessionPath("files");
        {
            ScanRun run(device.get());
            SetFullScan(run);
            SessionClock clock;
            run.events.onCall = [](const kvtest::FakeEvents::Call&) { kvtest::FakeClock::Advance(1); };
            CancelAt(run, static_cast<int>(point.sector) + 1);
            ASSERT_EQ(ScanResult::Stop, run.Scanner().Run());
            ASSERT_EQ(static_cast<int64_t>(point.sector), run.Engine().GetCurrentSector());
            ASSERT_EQ(1u, run.Scanner().SaveSession(KPath(path)));
        }
        const std::string bytes = kvtest::ReadFileBytes(path);
        const int64_t saved = SavedState(bytes, point.bit);
        if (point.bit == 36)
            EXPECT_GT(saved, static_cast<int64_t>(point.sector)) << "the frames were being passed over";
        else if (point.bit >= 24 && point.bit <= 27)
            EXPECT_GT(saved, 0) << "the archive's start was kept";
        else
            EXPECT_EQ(static_cast<int64_t>(point.start), saved) << "the file was in progress";
        DeviceMap::ClearCalls();
        ScanRun resumed(device.get());
        ASSERT_EQ(1u, resumed.Scanner().LoadSession(KPath(path)));
        EXPECT_FALSE(DeviceWritten());
        // The files found before the stop are listed at once.
        const std::vector<sFile> loaded = Files(resumed);
        ASSERT_LE(loaded.size(), want.size());
        EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), want.begin()));
        EXPECT_EQ(0, resumed.Scanner().Run());
        EXPECT_EQ(want, Files(resumed));
        EXPECT_EQ(wantParts, Details(resumed));
        // Saved again once finished, the session loads with the same list.
        ASSERT_EQ(1u, resumed.Scanner().SaveSession(KPath(path)));
        ScanRun again(device.get());
        ASSERT_EQ(1u, again.Scanner().LoadSession(KPath(path)));
        EXPECT_EQ(want, Files(again));
    }
}

// Mutated and cut signature sections of a session with found files and
// files in progress: each load ends under the watchdog without a device
// write; a refused one leaves the scanner cleared, a loaded one lists only
// files on the device of the table's types and runs on to the end.
TEST(ScanSession, MutatedSignatureSections)
{
    ScanDisk image(SignatureImage());
    const std::unique_ptr<CKDevice> device = OneSectorTracks(image);
    const int64_t total = device->GetTotalSectors();
    const std::string path = SessionPath("signature-fuzz");
    std::string good;
    {
        ScanRun run(device.get());
        SetFullScan(run);
        SessionClock clock;
        run.events.onCall = [](const kvtest::FakeEvents::Call&) { kvtest::FakeClock::Advance(1); };
        // Inside the XML file (its tag stack saved), earlier files found.
        CancelAt(run, 2220 + 1);
        ASSERT_EQ(ScanResult::Stop, run.Scanner().Run());
        ASSERT_GT(run.Scanner().GetFoundFileCount(), 10u);
        ASSERT_EQ(1u, run.Scanner().SaveSession(KPath(path)));
        good = kvtest::ReadFileBytes(path);
    }
    const size_t from = SignatureSection(good), to = DetectorBlocks(good) + 97;
    ASSERT_LT(to, good.size());
    const uint32_t cases = kvtest::FuzzCases(40);
    std::mt19937_64 rng(kvtest::FuzzSeed(3105));
    kvtest::CaseWatchdog watchdog(std::chrono::seconds(60));
    uint32_t loadedCount = 0;
    for (uint32_t i = 0; i < cases; ++i) {
        std::string bytes = good;
        const bool cut = rng() % 4 == 0;
        if (cut) {
            bytes.resize(from + rng() % (to - from));
        } else {
            // Mostly the detector blocks and the last results.
            const uint32_t n = 1 + rng() % 3;
            for (uint32_t m = 0; m < n; ++m) {
                const size_t span = rng() % 2 ? 97 + 24 + 200 : to - from;
                const size_t at = to - 1 - rng() % std::min(span, to - from);
                const uint64_t value = rng() % 3 == 0 ? ~0ull : rng();
                const uint32_t width = 1u << (rng() % 4);
                for (uint32_t b = 0; b < width && at + b < bytes.size(); ++b)
                    bytes[at + b] = static_cast<char>(value >> (8 * b));
            }
        }
        const std::string name = "case " + std::to_string(i) + (cut ? " cut" : " mutated");
        SCOPED_TRACE(name);
        watchdog.Start(name);
        WriteBytes(path, bytes);
        ScanRun run(device.get());
        DeviceMap::ClearCalls();
        const uint32_t loaded = run.Scanner().LoadSession(KPath(path));
        if (cut) {
            EXPECT_EQ(0u, loaded);
        }
        if (loaded) {
            ++loadedCount;
            for (const sFile& f : Files(run)) {
                EXPECT_EQ(1, std::popcount(f.bit));
                EXPECT_LT(f.bit, uint64_t{1} << 57);
                EXPECT_LT(f.start, static_cast<uint64_t>(total));
                EXPECT_LE(f.size, (static_cast<uint64_t>(total) - f.start) * 512);
            }
            run.Scanner().Run();
            for (const sFile& f : Files(run))
                EXPECT_LE(f.size, (static_cast<uint64_t>(total) - std::min<uint64_t>(f.start, total)) * 512);
        } else {
            ExpectCleared(run, total);
            EXPECT_EQ(0u, run.Scanner().GetFoundFileCount());
        }
        EXPECT_FALSE(DeviceWritten());
    }
    RecordProperty("loaded", static_cast<int>(loadedCount));
}
