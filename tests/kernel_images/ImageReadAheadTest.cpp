// A raw image is read ahead by a thread of the writer's where there is more
// than one processor, and read in turn on one. Over unreadable sectors both
// must ask the same questions, report the same bad runs and write the same
// bytes: a sector in the middle of a long read, two across the boundary of
// two long reads (and of two blocks), one in the last, short block, each
// answered in several ways, and a stop at the second question.
#include "tests/kernel_images/ImagesTestSupport.h"

#include "kernel/base/Events.h"
#include "kernel/os/Processors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

using namespace imgtest;

namespace {

// The writer runs on the calling thread: while this lives it sees one
// processor (the process's on Windows, the thread's elsewhere).
class OneProcessor {
public:
    OneProcessor()
    {
#ifdef _WIN32
        DWORD_PTR system = 0;
        GetProcessAffinityMask(GetCurrentProcess(), &m_saved, &system);
        SetProcessAffinityMask(GetCurrentProcess(), m_saved & (~m_saved + 1));
#else
        CPU_ZERO(&m_saved);
        sched_getaffinity(0, sizeof m_saved, &m_saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        sched_setaffinity(0, sizeof one, &one);
#endif
    }
    ~OneProcessor()
    {
#ifdef _WIN32
        SetProcessAffinityMask(GetCurrentProcess(), m_saved);
#else
        sched_setaffinity(0, sizeof m_saved, &m_saved);
#endif
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
#ifdef _WIN32
    DWORD_PTR m_saved = 0;
#else
    cpu_set_t m_saved;
#endif
};

// What one image left: its result, questions, reports and bytes, and the
// sector count and sum its descriptor gives.
struct sOutcome {
    uint8_t result = 0;
    std::vector<std::string> errors;
    std::vector<std::string> reports;
    std::string bytes;
    std::string sectors;
    std::string check;
};

// What follows key in a descriptor, to the end of its line; after a
// section's name, the line that follows.
std::string After(const std::string& text, const std::string& key)
{
    size_t at = text.find(key);
    if (at == std::string::npos)
        return std::string();
    at += key.size();
    while (at < text.size() && (text[at] == '\r' || text[at] == '\n'))
        ++at;
    const size_t end = text.find_first_of("\r\n", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

class ImageReadAheadTest : public ImageTest {};

} // namespace

TEST_F(ImageReadAheadTest, BadSectorsAnsweredAsWhenReadInTurn)
{
    // 63-sector blocks (the fixture's track), long reads of 16 blocks: 1008
    // sectors. The image: 40 whole blocks and a short one from sector 1000.
    constexpr int64_t kFirst = 1000, kBlock = 63, kRun = 16 * kBlock;
    constexpr int64_t kCount = 40 * kBlock + 37;
    const std::vector<int64_t> bad = {kFirst + 5 * kBlock + 10, kFirst + kRun - 1, kFirst + kRun,
                                      kFirst + 40 * kBlock + 20};
    std::string extra;
    for (const int64_t sector : bad)
        extra += "bad disk0 " + std::to_string(sector) + " 23\n";
    Load(extra);
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    ASSERT_EQ(Kernel(disk.get()).GetSectorsPerTrack(), kBlock);
    std::string readable = Dd(Fixture("disk.img"), kFirst, kCount);
    for (const int64_t sector : bad)
        readable.replace(static_cast<size_t>(sector - kFirst) * 512, 512, std::string(512, '\0'));

    struct sCase {
        const char* name;
        std::vector<uint8_t> answers; // then Ignore
        uint8_t result;
        int64_t sectors; // written
        size_t questions;
        std::vector<std::string> reports;
    };
    const std::vector<sCase> cases = {
        {"ignore all", {ErrorAnswer::IgnoreAll}, 4, kCount, 1,
         {"Message(3, \"Bad (unreadable) sector 1325 detected on Hard Disk 0.\")",
          "Message(3, \"Bad (unreadable) sectors detected from 2007 to 2008 on Hard Disk 0.\")",
          "Message(3, \"Bad (unreadable) sector 3540 detected on Hard Disk 0.\")"}},
        // Both reads over the run boundary ask; the last block is read alone.
        {"ignore each", {}, 4, kCount, 4, {}},
        {"retry, then ignore all", {ErrorAnswer::Retry, ErrorAnswer::IgnoreAll}, 4, kCount, 2,
         {"Message(3, \"Bad (unreadable) sector 1325 detected on Hard Disk 0.\")",
          "Message(3, \"Bad (unreadable) sectors detected from 2007 to 2008 on Hard Disk 0.\")",
          "Message(3, \"Bad (unreadable) sector 3540 detected on Hard Disk 0.\")"}},
        // Abort at the blocks before the boundary: the 14 before them stay.
        {"abort at the second", {ErrorAnswer::Ignore, ErrorAnswer::Abort}, 5, 14 * kBlock, 2, {}},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto write = [&](const std::string& base) {
            events.ClearCalls();
            events.defaultError = ErrorAnswer::Ignore;
            for (const uint8_t answer : c.answers)
                events.QueueError(answer);
            sOutcome out;
            out.result = disk->CreateImage(ProgramPath(base), 0, 0, kFirst, kCount, u"", 0, 0, 1, false);
            out.errors = events.Lines("Error");
            for (const std::string& line : events.Lines("Message"))
                if (line.rfind("Message(3,", 0) == 0)
                    out.reports.push_back(line);
            out.bytes = kvtest::ReadFileBytes(base + ".001");
            const std::string descriptor = kvtest::ReadFileBytes(base);
            out.sectors = After(descriptor, "NUMBER_OF_SECTORS=");
            out.check = After(descriptor, "[CHECK]");
            std::unique_ptr<Image> image = OpenImage(ProgramPath(base));
            EXPECT_EQ(image->Verify(), 0) << base << ": the sum is of the bytes written";
            return out;
        };
        sOutcome inTurn;
        {
            OneProcessor one;
            ASSERT_EQ(UsableProcessorCount(), 1u);
            inTurn = write(PathIn(std::string("turn-") + c.name));
        }
        const sOutcome ahead = write(PathIn(std::string("ahead-") + c.name));

        EXPECT_EQ(inTurn.result, c.result);
        EXPECT_EQ(inTurn.errors.size(), c.questions);
        EXPECT_EQ(inTurn.reports, c.reports);
        EXPECT_TRUE(inTurn.bytes == readable.substr(0, static_cast<size_t>(c.sectors) * 512))
            << "zeros where no sector could be read, the rest as dd reads it";
        EXPECT_EQ(inTurn.sectors, std::to_string(c.sectors));
        EXPECT_EQ(ahead.result, inTurn.result);
        EXPECT_EQ(ahead.errors, inTurn.errors);
        EXPECT_EQ(ahead.reports, inTurn.reports);
        EXPECT_TRUE(ahead.bytes == inTurn.bytes);
        EXPECT_EQ(ahead.sectors, inTurn.sectors);
        EXPECT_EQ(ahead.check, inTurn.check);
    }
}
