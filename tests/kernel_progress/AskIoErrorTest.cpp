// The sector and cluster error question, and the retry loop built on it.
#include "ProgressFixture.h"

#include "kernel/base/Events.h"

namespace {

// Queued like any other answer, zero plays a question that got no reply; AskIoError must then
// return false, as it does for Ignore and Abort.
constexpr uint8_t kNoAnswer = 0;
constexpr bool kRead = true;
constexpr bool kWrite = false;
constexpr bool kSector = true;
constexpr bool kCluster = false;

} // namespace

TEST_F(ProgressTest, AskIoErrorAnswers)
{
    const struct {
        const char* what;
        uint16_t code;
        bool read;
        bool sector;
        // Numbers run past 32 bits: 8589934592 is 2 to the 33rd and must be printed whole.
        int64_t number;
        uint8_t answer;
        // False installs a null sink, so no question can be asked and AskIoError must give up even
        // though Retry is queued.
        bool sink;
        bool retry;
        // The exact record of the sink. Error gets 0 for a read and 1 for a write, and its last
        // argument is 6, except for code 122, where it is 1 and a Retry answer is not honoured.
        Lines asked;
    } cases[] = {
        {"success", 0, kRead, kSector, 5, ErrorAnswer::Retry, true, false, {}},
        {"buffer too small: Abort only", 122, kRead, kSector, 5, ErrorAnswer::Retry, true, false,
         {"Error(0, \"Error (the data area passed to a system call is too small) reading sector 5 on Disk 1.\", 1)"}},
        {"not ready, Retry", 21, kRead, kSector, 5, ErrorAnswer::Retry, true, true,
         {"Error(0, \"Error (the device is not ready) reading sector 5 on Disk 1.\", 6)"}},
        {"not ready, Ignore", 21, kRead, kSector, 5, ErrorAnswer::Ignore, true, false,
         {"Error(0, \"Error (the device is not ready) reading sector 5 on Disk 1.\", 6)"}},
        {"not ready, Abort", 21, kRead, kSector, 5, ErrorAnswer::Abort, true, false,
         {"Error(0, \"Error (the device is not ready) reading sector 5 on Disk 1.\", 6)"}},
        {"not ready, nobody answers", 21, kRead, kSector, 5, kNoAnswer, true, false,
         {"Error(0, \"Error (the device is not ready) reading sector 5 on Disk 1.\", 6)"}},
        {"not ready, no sink", 21, kRead, kSector, 5, ErrorAnswer::Retry, false, false, {}},
        {"write error on a cluster", 23, kWrite, kCluster, 7, ErrorAnswer::Ignore, true, false,
         {"Error(1, \"Error (data error (cyclic redundancy check)) writing cluster 7 on Disk 1.\", 6)"}},
        {"write error on a sector", 5, kWrite, kSector, 8589934592, ErrorAnswer::Retry, true, true,
         {"Error(1, \"Error (access is denied) writing sector 8589934592 on Disk 1.\", 6)"}},
        {"read error on a cluster, unknown code", 1117, kRead, kCluster, 3, ErrorAnswer::Retry, true, true,
         {"Error(0, \"Error (1117) reading cluster 3 on Disk 1.\", 6)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::FakeEvents sink;
        kvtest::ScopedKernelEvents use(c.sink ? &sink : nullptr);
        sink.QueueError(c.answer);
        // No case uses this code, so finding c.code in out shows that AskIoError stored it, also
        // on success and without a sink.
        uint16_t out = 0xBEEF;
        EXPECT_EQ(progress.AskIoError(out, c.code, c.read, c.sector, c.number, u"Disk 1"), c.retry);
        EXPECT_EQ(out, c.code); // the error stays the caller's result
        EXPECT_EQ(sink.Lines(), c.asked);
    }
}

TEST_F(ProgressTest, AskIoErrorWriteClusterOnVolume)
{
    uint16_t out = 0;
    events.QueueError(ErrorAnswer::Ignore);
    EXPECT_FALSE(progress.AskIoError(out, 21, kWrite, kCluster, 7, u"C:"));
    EXPECT_EQ(events.Lines(), (Lines{"Error(1, \"Error (the device is not ready) writing cluster 7 on C:.\", 6)"}));
}

// A transfer loop as the facades run it: the loop ends on the first answer
// other than Retry, so a dead sector cannot keep it spinning.
TEST_F(ProgressTest, RetryLoopEndsOnAbortIgnoreOrSilence)
{
    const struct {
        const char* what;
        std::vector<uint8_t> answers;
        // One transfer plus one for each Retry before the first other answer: Retry, Retry, Abort
        // gives 3, an empty script gives 1.
        int transfers;
    } cases[] = {
        {"Retry twice, then Abort", {ErrorAnswer::Retry, ErrorAnswer::Retry, ErrorAnswer::Abort}, 3},
        {"Ignore", {ErrorAnswer::Ignore}, 1},
        {"nobody answers", {}, 1},
        {"Ignore All is no retry", {ErrorAnswer::IgnoreAll}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::FakeEvents sink;
        kvtest::ScopedKernelEvents use(&sink);
        for (uint8_t a : c.answers)
            sink.QueueError(a);
        int transfers = 0;
        uint16_t result = 0;
        do {
            ++transfers;
            // ASSERT leaves the test at the 100th transfer, so a loop that keeps retrying fails
            // instead of hanging.
            ASSERT_LT(transfers, 100) << "the loop does not end";
        } while (progress.AskIoError(result, 21, kRead, kSector, 100, u"Disk 0"));
        EXPECT_EQ(transfers, c.transfers);
        EXPECT_EQ(result, 21);
    }
}

TEST_F(ProgressTest, RetryLoopSucceedsAfterARetry)
{
    events.QueueError(ErrorAnswer::Retry);
    // One code for each pass: transfers++ picks 21 first, which asks and gets Retry, then 0, which
    // ends the loop without a question. That leaves transfers at 2 and one Error in the record.
    const uint16_t codes[] = {21, 0};
    int transfers = 0;
    // Starts nonzero so that the final 0 must come from AskIoError.
    uint16_t result = 0xFFFF;
    while (progress.AskIoError(result, codes[transfers++], kRead, kSector, 100, u"Disk 0")) {
    }
    EXPECT_EQ(transfers, 2);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(events.Count("Error"), 1u);
}
