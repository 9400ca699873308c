// Encrypted files recovered as raw encrypted-stream backup files, checked
// against ntfscat's $EFS and icat's data as stored.
#include "RecoveryTestSupport.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/CKEntryNTFS.h"
#include "kernel/os/EfsApi.h"
#include "kernel/os/Kernel32Table.h"
#include "kernel/os/OsFiles.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKFile.h"
#include "tests/kernel_os/OsTestSupport.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/ImageFiles.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <vector>

using namespace rectest;
using ostest::Quote;
using ostest::Scratch;
using ostest::Tool;

namespace {

// Looks only at whether the marker fixture holds bytes. The skip itself sits in each test, because
// GTEST_SKIP returns from the function it is written in.
bool EfsReady()
{
    return !Bytes(Fixture("efs.ok")).empty();
}

// The one file in a folder (its name), checking it is the only one.
std::string OnlyFile(const std::string& folder)
{
    // Leaves the judging to the caller: a second file would put another name into the returned
    // string and break the comparison, and an empty folder gives an empty string.
    return Tool("cd " + Quote(folder) + " && ls");
}

// Low byte first and without a terminator, as the raw format stores its tags: "ROBS" becomes 8
// bytes. Good for ASCII only, since the high byte is always zero.
std::string Utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The stored length of a data stream: whole 512-byte sectors, plus one more when the size fills an
// odd number of them exactly. So 1024 stays 1024 (two sectors), 1500 gives 1536 (three, the last
// part-filled), 1536 gives 2048 (three full ones, so a fourth), and 0 stays 0.
uint64_t Padded(uint64_t size)
{
    const uint64_t sectors = (size + 511) / 512;
    return (sectors + (size % 512 == 0 && sectors % 2 == 1 ? 1 : 0)) * 512;
}

// Checks a raw file against the references of encN.bin.
void CheckRawFile(const std::string& raw, const std::string& name)
{
    // The ASSERT checks in this helper end only the helper, not the test that called it; a caller
    // goes on after a mismatch in size.
    const std::string efs = Bytes(Fixture("efs.img.ref/" + name + ".efs"));
    const std::string data = Bytes(Fixture("efs.img.ref/" + name + ".data"));
    ASSERT_FALSE(efs.empty());
    const uint64_t padded = Padded(data.size());
    // 66 bytes stand before the $EFS data and 42 for the data stream's header, then come segments
    // of up to 65536 bytes, each behind a 512-byte header. For 66048 bytes of data, padded is
    // 66560, so two segments add 66560 + 1024. Empty data has no segment, and the condition also
    // keeps padded - 1 from wrapping around.
    const uint64_t expected =
        66 + efs.size() + 42 + (data.empty() ? 0 : padded + 512 * ((padded - 1) / 65536 + 1));
    ASSERT_EQ(raw.size(), expected) << name;
    const auto* p = reinterpret_cast<const uint8_t*>(raw.data());
    // The lengths chain the blocks together, each counting its own 4 bytes: the one at 20 is 30
    // long and ends at 50, where the next begins. That one is 16 bytes of header plus the $EFS
    // data, so it ends at 66 + efs.size(), where the data stream's header starts.
    EXPECT_EQ(le::Load32(p), 0x100u);
    EXPECT_EQ(raw.substr(4, 8), Utf16("ROBS"));
    EXPECT_EQ(le::Load32(p + 20), 30u);
    EXPECT_EQ(raw.substr(24, 8), Utf16("NTFS"));
    EXPECT_EQ(le::Load32(p + 50), efs.size() + 16);
    EXPECT_EQ(raw.substr(54, 8), Utf16("GURE"));
    EXPECT_TRUE(raw.substr(66, efs.size()) == efs) << name;
    size_t at = 66 + efs.size();
    EXPECT_EQ(le::Load32(p + at), 42u);
    // The name's length in bytes, 7 characters of two bytes each; 28 + 14 gives the block's 42.
    EXPECT_EQ(le::Load32(p + at + 24), 14u);
    EXPECT_EQ(raw.substr(at + 28, 14), Utf16("::$DATA"));
    at += 42;
    const std::string paddedData = data + std::string(static_cast<size_t>(padded - data.size()), '\0');
    for (uint64_t off = 0, index = 0; !data.empty() && off < padded; off += 65536, ++index) {
        const uint64_t bytes = std::min<uint64_t>(65536, padded - off);
        // The real bytes of the segment, without padding. With 66048 bytes the second segment has
        // off = 65536, bytes = 1024 and dataBytes = 512. The subtraction cannot wrap: a size that
        // is a multiple of 65536 has an even sector count and gets no extra sector, so no segment
        // starts past the data.
        const uint64_t dataBytes = std::min<uint64_t>(bytes, data.size() - off);
        EXPECT_EQ(le::Load32(p + at), 512 + bytes) << name << " segment " << index;
        EXPECT_EQ(raw.substr(at + 4, 8), Utf16("GURE"));
        EXPECT_EQ(le::Load64(p + at + 16), index * 65536);
        // Counted from offset 16 of the segment, 496 ends the header at 512, where the stored
        // bytes begin.
        EXPECT_EQ(le::Load32(p + at + 24), 496u);
        EXPECT_EQ(le::Load32(p + at + 28), dataBytes);
        EXPECT_EQ(le::Load32(p + at + 32), dataBytes);
        EXPECT_EQ(le::Load16(p + at + 38), 0x1010u);
        EXPECT_EQ(le::Load32(p + at + 40), 0x0001010Cu);
        EXPECT_TRUE(raw.substr(at + 512, bytes) == paddedData.substr(off, bytes)) << name << " segment " << index;
        at += 512 + bytes;
    }
}

// Stand-ins for the system's raw EFS functions: the import collects what
// the callback gives into a file of its own.
struct sFakeImport {
    // Tests on an operating-system folder set this; the kernel volume test leaves it empty,
    // because the system cannot open paths there.
    std::string linuxTarget; // where the import writes; empty: the path opened, through CKFile
    uint32_t attributes = 0; // given to the new file when not 0
    std::u16string openedPath;
    ULONG openedFlags = 0;
    DWORD openResult = 0;
    DWORD writeResult = 0;
    int closes = 0;
    std::string received;
};
sFakeImport g_import;

DWORD WINAPI FakeOpen(LPCWSTR path, ULONG flags, void** context)
{
    // Copied unit by unit because WCHAR need not have the size of char16_t on every platform.
    std::u16string p;
    for (size_t i = 0; path[i]; ++i)
        p += static_cast<char16_t>(path[i]);
    g_import.openedPath = p;
    g_import.openedFlags = flags;
    *context = &g_import;
    return g_import.openResult;
}

void WINAPI FakeClose(void*) { ++g_import.closes; }

DWORD WINAPI FakeRead(void*, void*, void*) { return 1; }

// Pulls the stream from the callback until it reports a length of zero, then writes the target,
// and only at the end returns writeResult. A failure set there therefore comes when the target
// already exists, which lets the tests see that the caller removes it.
DWORD WINAPI FakeWrite(EfsImportFunction import, void* callbackContext, void*)
{
    uint8_t piece[5000];
    for (;;) {
        // Goes in as the room in piece and comes back as the bytes delivered, so it has to be set
        // again before each call. 5000 is no multiple of 512, so the pieces do not line up with
        // the sectors of the raw stream.
        ULONG length = sizeof(piece);
        const DWORD e = import(piece, callbackContext, &length);
        // An error from the callback goes straight back, before a target has been written.
        if (e != 0)
            return e;
        if (length == 0)
            break;
        g_import.received.append(reinterpret_cast<const char*>(piece), length);
    }
    if (g_import.linuxTarget.empty()) {
        CKFile file;
        const CKString path(g_import.openedPath.c_str());
        if (file.Create(path) != 0 ||
            file.Write(g_import.received.data(), static_cast<uint32_t>(g_import.received.size())) != 0 ||
            file.Close() != 0)
            return 29;
    } else {
        FILE* f = std::fopen(g_import.linuxTarget.c_str(), "wb");
        if (f) {
            std::fwrite(g_import.received.data(), 1, g_import.received.size(), f);
            std::fclose(f);
        }
    }
    // The system's import gives the file attributes of its own.
    if (g_import.attributes != 0)
        Kernel32().SetFileAttributesW(AsWide(g_import.openedPath.c_str()), g_import.attributes);
    return g_import.writeResult;
}

BOOL WINAPI FakeEncrypt(LPCWSTR) { return FALSE; }

class FakeEfsApi {
public:
    FakeEfsApi() : m_saved(EfsApi())
    {
        sEfsApi& api = EfsApi();
        api.OpenEncryptedFileRawW = FakeOpen;
        api.CloseEncryptedFileRaw = FakeClose;
        api.ReadEncryptedFileRaw = FakeRead;
        api.WriteEncryptedFileRaw = FakeWrite;
        api.EncryptFileW = FakeEncrypt;
        api.loaded = true;
        // Clears what an earlier test left, so counts such as closes start at zero.
        g_import = sFakeImport();
    }
    ~FakeEfsApi() { EfsApi() = m_saved; }

private:
    sEfsApi m_saved;
};

} // namespace

// Calls RestoreEncryptedFile directly with three outcomes of the import: it succeeds, it fails
// after writing, and it cannot open the target. Each has a folder of its own, so that OnlyFile
// shows exactly what that case left behind.
TEST(RecoveryEfs, RawImportReceivesTheRawStream)
{
    RECOVERY_REQUIRE_FIXTURE();
    if (!EfsReady())
        GTEST_SKIP() << "ntfs-3g made no encrypted files";
    const std::string source = kvtest::ScratchCopyOf(Fixture("efs.img"), "rec-efs");
    Scratch s("rec-import");
    Tool("mkdir -p " + Quote(s.Linux("ok")) + " " + Quote(s.Linux("bad")) + " " + Quote(s.Linux("closed")));
    Volumes v(source, "");
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    FakeEfsApi fake;
    // The cast is unchecked and rests on the source being an NTFS image; a null entry stays null
    // and is caught by the next line.
    auto* e = static_cast<CKEntryNTFS*>(v.Entry("enc66048.bin"));
    ASSERT_NE(e, nullptr);
    // EXPECT rather than ASSERT, as an ASSERT cannot be used in a function that returns a value.
    auto targetIn = [&s](const std::string& folder) {
        sRecoverTarget t;
        EXPECT_TRUE(SplitRecoverTarget(s.Path(folder + "/enc66048.bin"), t));
        return t;
    };

    // The import receives the raw stream; its temporary file goes.
    g_import.linuxTarget = s.Linux("ok/enc66048.bin");
    g_import.attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    sRecoverTarget t = targetIn("ok");
    sRecoveryJob job;
    EXPECT_EQ(e->RestoreEncryptedFile(t, true, job), 1);
    EXPECT_EQ(job.result, 0);
    // CREATE_FOR_IMPORT of the Windows raw encryption functions: the file is opened to be written,
    // not exported.
    EXPECT_EQ(g_import.openedFlags, 1u);
    EXPECT_TRUE(CKString(g_import.openedPath.c_str()).IsEqual(s.Path("ok/enc66048.bin").c_str()));
    EXPECT_EQ(g_import.closes, 1);
    CheckRawFile(g_import.received, "enc66048.bin");
    EXPECT_EQ(OnlyFile(s.Linux("ok")), "enc66048.bin");
    // Afterwards only the entry's times are set: the attributes stay those
    // the import gave (hidden and system, which the entry does not have).
    sOsFindRecord found;
    OsHandle listing = OsFindFirstFile(s.Path("ok"), found);
    ASSERT_NE(listing, nullptr);
    while (!found.name.IsEqual(u"enc66048.bin") && OsFindNextFile(listing, found)) {
    }
    // Closed before the name is checked, so that a failed ASSERT leaves no open listing. If the
    // loop ran out of entries, the name check reports it.
    OsFindClose(listing);
    ASSERT_TRUE(found.name.IsEqual(u"enc66048.bin"));
    EXPECT_EQ(found.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              static_cast<uint32_t>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
        << std::hex << found.attributes;
    // Two seconds of tolerance, since file times may be set in DOS steps of that size.
    const long long mtime = std::stoll(Tool("stat -c %Y " + Quote(s.Linux("ok/enc66048.bin"))));
    EXPECT_LE(std::llabs(mtime - MtimeOf("efs.img", "enc66048.bin")), 2) << mtime;

    // A failing import: asked, and neither target nor temporary file stays.
    g_import = sFakeImport();
    g_import.linuxTarget = s.Linux("bad/enc66048.bin");
    g_import.writeResult = 0x1234;
    events.QueueError(ErrorAnswer::Abort);
    t = targetIn("bad");
    job = sRecoveryJob();
    EXPECT_EQ(e->RestoreEncryptedFile(t, true, job), 0);
    // Abort adds to the result: the kernel volume test below answers Ignore to the same failure
    // and gets WriteFailed alone.
    EXPECT_EQ(job.result, 1 | 16);
    ASSERT_EQ(events.Count("Error"), 1u);
    EXPECT_NE(events.Lines("Error")[0].find("write error. Code 00001234"), std::string::npos)
        << events.Lines("Error")[0];
    EXPECT_EQ(OnlyFile(s.Linux("bad")), "");

    // The import cannot open the target: the raw stream stays as a backup file.
    g_import = sFakeImport();
    // With the open refused, FakeWrite has no part in this case; the file checked below is the one
    // the kernel built itself.
    g_import.openResult = 5;
    events.QueueError(ErrorAnswer::Ignore);
    t = targetIn("closed");
    job = sRecoveryJob();
    EXPECT_EQ(e->RestoreEncryptedFile(t, false, job), 0);
    EXPECT_EQ(job.result, 4);
    const std::string kept = OnlyFile(s.Linux("closed"));
    // The kept file has a bracket after the full name, so it is not mistaken for the plain target.
    EXPECT_EQ(kept.rfind("enc66048.bin(", 0), 0u) << kept;
    CheckRawFile(Bytes(s.Linux("closed/" + kept)), "enc66048.bin");
}

TEST(RecoveryEfs, EncryptedFilesBecomeRawBackupFiles)
{
    RECOVERY_REQUIRE_FIXTURE();
    if (!EfsReady())
        GTEST_SKIP() << "ntfs-3g made no encrypted files";
    const std::string source = kvtest::ScratchCopyOf(Fixture("efs.img"), "rec-efs");
    const std::string target = kvtest::ScratchCopyOf(Fixture("fat.img"), "rec-fat");
    Scratch s("rec-efs-out");
    // For data sizes as in the names, Padded gives 0, 1024, 1536, 2048 and 66560: no segment, an
    // even count of full sectors, a part-filled sector, an odd count that gains one, and a second
    // segment.
    const char* const names[] = {"enc0.bin", "enc1024.bin", "enc1500.bin", "enc1536.bin", "enc66048.bin"};
    {
        Volumes v(source, target);
        ASSERT_NE(v.Target(), nullptr);
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        for (const char* n : names) {
            Tool("mkdir -p " + Quote(s.Linux(n)));
            CKEntry* e = v.Entry(n);
            ASSERT_NE(e, nullptr) << n;
            EXPECT_EQ(e->Recover(-1, s.Path(std::string(n) + "/" + n), false, false), 0) << n;
            const std::string file = OnlyFile(s.Linux(n));
            // NAME(HEX).EFS and nothing else: no plain copy.
            EXPECT_EQ(file.rfind(std::string(n) + "(", 0), 0u) << file;
            // Two brackets, 15 characters between them and ".EFS": for enc0.bin that makes 8 + 21
            // = 29.
            EXPECT_EQ(file.size(), std::string(n).size() + 2 + 15 + 4) << file;
            EXPECT_EQ(file.substr(file.size() - 5), ").EFS");
            CheckRawFile(Bytes(s.Linux(std::string(n) + "/" + file)), n);
        }
        // The same to the FAT volume.
        EXPECT_EQ(v.Entry("enc66048.bin")->Recover(-1, v.OnTarget("out\\enc66048.bin"), false, false), 0);
        // A cancel during the copy (a clock that moves two seconds a
        // reading, so every progress report asks) leaves no partial file.
        GetKernelProgress().SetClock([]() -> uint32_t {
            static uint32_t t = 1000;
            return t += 2;
        });
        // Two refusals let the copy get under way before the default answer cancels it; the count
        // of at least three below shows that the cancel came from that default.
        events.QueueCancelled(false);
        events.QueueCancelled(false);
        events.defaultCancelled = true;
        Tool("mkdir -p " + Quote(s.Linux("cancel")));
        EXPECT_EQ(v.Entry("enc66048.bin")->Recover(-1, s.Path("cancel/enc66048.bin"), false, false), 1);
        // The progress object is shared by the whole process, so the clock must be put back before
        // other tests run.
        GetKernelProgress().SetClock(nullptr);
        EXPECT_EQ(OnlyFile(s.Linux("cancel")), "");
        EXPECT_GE(events.Count("IsCancelled"), 3u);
    }
    const std::string listed = Tool("mdir -b -i " + Quote(target) + " ::/out");
    // mdir prints the full "::/out/" path, which is handed to mcopy below as it stands.
    ASSERT_EQ(listed.rfind("::/out/enc66048.bin(", 0), 0u) << listed;
    std::string raw;
    EXPECT_EQ(kvtest::RunTool("mcopy -n -i " + Quote(target) + " " + Quote(listed) + " -", &raw), 0);
    CheckRawFile(raw, "enc66048.bin");
}

TEST(RecoveryEfs, ADataSizePastTheAllocationFailsWithoutAFile)
{
    RECOVERY_REQUIRE_FIXTURE();
    if (!EfsReady())
        GTEST_SKIP() << "ntfs-3g made no encrypted files";
    const std::string source = kvtest::ScratchCopyOf(Fixture("efs-big.img"), "rec-efs");
    Scratch s("rec-efs-big");
    Tool("mkdir -p " + Quote(s.Linux("out")));
    Volumes v(source, "");
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    events.QueueError(ErrorAnswer::Ignore);
    // The same result as an ignored bad sector in RecoveryCopy, but there a file of full size
    // stays, while here the folder must be empty.
    EXPECT_EQ(v.Entry("enc1024.bin")->Recover(-1, s.Path("out/enc1024.bin"), false, false), 8);
    ASSERT_EQ(events.Count("Error"), 1u) << ::testing::PrintToString(events.Lines());
    EXPECT_NE(events.Lines("Error")[0].find("reading file"), std::string::npos) << events.Lines("Error")[0];
    EXPECT_EQ(OnlyFile(s.Linux("out")), "");
}

// An NTFS volume of the kernel's own as the target, written by its NTFS
// driver and judged by ntfsfix, ntfsresize and ntfscat: backup files where
// the system cannot import, and the import's raw file built, read back and
// removed there.
TEST(RecoveryEfs, EncryptedFilesOntoAKernelNtfsVolume)
{
    RECOVERY_REQUIRE_FIXTURE();
    if (!EfsReady())
        GTEST_SKIP() << "ntfs-3g made no encrypted files";
    const std::string source = kvtest::ScratchCopyOf(Fixture("efs.img"), "rec-efs");
    const std::string target = kvtest::ScratchCopyOf(Fixture("ntfs.img"), "rec-ntfs");
    const char* const names[] = {"enc0.bin", "enc1536.bin", "enc66048.bin"};
    {
        Volumes v(source, target);
        ASSERT_NE(v.Target(), nullptr);
        ASSERT_EQ(v.Target()->GetFileSystem(), 16);
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        // The system knows nothing of the volume: each gives its backup file.
        for (const char* n : names)
            EXPECT_EQ(v.Entry(n)->Recover(-1, v.OnTarget(std::string("out\\") + n), false, false), 0) << n;
        EXPECT_EQ(events.Count("Error"), 0u) << ::testing::PrintToString(events.Lines());

        // The import itself, with stand-ins that write what they receive
        // through the kernel.
        FakeEfsApi fake;
        auto* e = static_cast<CKEntryNTFS*>(v.Entry("enc66048.bin"));
        ASSERT_NE(e, nullptr);
        sRecoverTarget t;
        ASSERT_TRUE(SplitRecoverTarget(v.OnTarget("out\\imported.bin"), t));
        // Fills in t.drive, which splitting the path alone does not show to be set; the ASSERT
        // makes sure the raw file and the import go to the kernel's volume.
        FindRecoverDrive(t);
        ASSERT_EQ(t.drive, v.Target());
        sRecoveryJob job;
        EXPECT_EQ(e->RestoreEncryptedFile(t, true, job), 1);
        EXPECT_EQ(job.result, 0);
        EXPECT_EQ(g_import.closes, 1);
        CheckRawFile(g_import.received, "enc66048.bin");
        EXPECT_EQ(events.Count("Error"), 0u) << ::testing::PrintToString(events.Lines());

        // A failing import takes its partial target and the raw file away.
        g_import = sFakeImport();
        // attributes stays 0 on this volume, so FakeWrite skips SetFileAttributesW, a system call
        // that could not reach the file.
        g_import.writeResult = 0x1234;
        events.QueueError(ErrorAnswer::Ignore);
        ASSERT_TRUE(SplitRecoverTarget(v.OnTarget("out\\failed.bin"), t));
        FindRecoverDrive(t);
        job = sRecoveryJob();
        EXPECT_EQ(e->RestoreEncryptedFile(t, false, job), 0);
        EXPECT_EQ(job.result, RecoverResult::WriteFailed);
        // The whole stream had arrived before the failure was returned, so a complete failed.bin
        // existed and had to be removed.
        CheckRawFile(g_import.received, "enc66048.bin");
        EXPECT_EQ(events.Count("Error"), 1u);
    }
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfsfix -n " + Quote(target), &out), 0) << out;
    EXPECT_EQ(kvtest::RunTool("ntfsresize -i -f " + Quote(target), &out), 0) << out;
    // The backup files and the imported file; the import's raw file is gone.
    const std::string listed = Tool("ntfsls -p /out " + Quote(target) + " | grep -vx '[.]' | LC_ALL=C sort | tr '\\n' ' '");
    std::istringstream in(listed);
    std::vector<std::string> files{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    // A leftover raw file or failed.bin would raise the count. The names hold no spaces, so
    // splitting at white space is exact, and the C sort order matches that of names, with
    // imported.bin last.
    ASSERT_EQ(files.size(), 4u) << listed;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(files[i].rfind(std::string(names[i]) + "(", 0), 0u) << listed;
        EXPECT_EQ(files[i].substr(files[i].size() - 5), ").EFS");
        std::string raw;
        EXPECT_EQ(kvtest::RunTool("ntfscat " + Quote(target) + " " + Quote("/out/" + files[i]), &raw), 0);
        CheckRawFile(raw, names[i]);
    }
    EXPECT_EQ(files[3], "imported.bin");
    std::string imported;
    EXPECT_EQ(kvtest::RunTool("ntfscat " + Quote(target) + " /out/imported.bin", &imported), 0);
    CheckRawFile(imported, "enc66048.bin");
}
