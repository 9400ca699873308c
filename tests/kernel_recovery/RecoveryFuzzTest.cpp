// Mutation campaign over the MFT records that the stream and encrypted-file
// recovery read: a file with named streams and an encrypted file, their
// records changed at random; recovering them must end in result flags,
// never a crash, a hang or a write outside the target folder.
#include "RecoveryTestSupport.h"

#include "tests/kernel_os/OsTestSupport.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/FuzzEnv.h"
#include "tests/support/ImageFiles.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <random>

using namespace rectest;
using ostest::Quote;
using ostest::Scratch;
using ostest::Tool;

namespace {

// Byte offset of MFT record n in an image (the MFT's first run holds the
// low records).
uint64_t RecordOffset(const std::string& image, int64_t n)
{
    const std::string boot = Bytes(image).substr(0, 512);
    const auto* b = reinterpret_cast<const uint8_t*>(boot.data());
    const uint32_t bps = b[11] | (b[12] << 8);
    uint64_t mftCluster = 0;
    for (int i = 7; i >= 0; --i)
        mftCluster = (mftCluster << 8) | b[48 + i];
    return mftCluster * bps * b[13] + static_cast<uint64_t>(n) * 1024;
}

void Patch(const std::string& image, uint64_t offset, const std::string& bytes)
{
    FILE* f = std::fopen(image.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(offset), SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace

TEST(RecoveryFuzz, MutatedRecordsOfStreamAndEncryptedFiles)
{
    RECOVERY_REQUIRE_FIXTURE();
    struct sSubject {
        std::string image, path, copy;
        uint64_t offset = 0;
        std::string record;
    };
    std::vector<sSubject> subjects;
    subjects.push_back({"src.img", "streams.txt", "", 0, ""});
    if (!Bytes(Fixture("efs.ok")).empty())
        subjects.push_back({"efs.img", "enc66048.bin", "", 0, ""});
    for (sSubject& s : subjects) {
        s.copy = kvtest::ScratchCopyOf(Fixture(s.image), "rec-fuzz");
        s.offset = RecordOffset(s.copy, RecordOf(s.image, s.path));
        s.record = Bytes(s.copy).substr(static_cast<size_t>(s.offset), 1024);
        ASSERT_EQ(s.record.substr(0, 4), "FILE");
    }
    const uint32_t cases = kvtest::FuzzCases(40);
    std::mt19937 rng(kvtest::FuzzSeed(2300));
    kvtest::CaseWatchdog deadline("recovery records", std::chrono::seconds(60));
    Scratch out("rec-fuzz-out");
    kvtest::FakeEvents events;
    events.defaultError = ErrorAnswer::IgnoreAll;
    kvtest::ScopedKernelEvents scoped(&events);
    for (uint32_t n = 1; n <= cases; ++n) {
        deadline.Start(n);
        sSubject& s = subjects[n % subjects.size()];
        std::string record = s.record;
        const uint32_t changes = 1 + rng() % 8;
        for (uint32_t i = 0; i < changes; ++i) {
            // Mostly inside the attributes, where sizes and names live.
            const uint32_t at = 56 + rng() % (1024 - 56 - 2);
            record[at] = static_cast<char>(rng() % 3 == 0 ? 0xFF : rng());
        }
        Patch(s.copy, s.offset, record);
        Tool("rm -rf " + Quote(out.Linux("t")) + " && mkdir " + Quote(out.Linux("t")));
        {
            Volumes v(s.copy, "");
            if (CKEntry* e = v.Entry(s.path))
                (void)e->Recover(-1, out.Path("t/" + s.path), false, false);
        }
        // Nothing lands beside the target folder.
        EXPECT_EQ(Tool("cd " + Quote(out.Linux("")) + " && ls"), "t") << "case " << n;
    }
}
