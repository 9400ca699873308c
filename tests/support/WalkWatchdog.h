#pragma once
// The events sink of the mutation campaigns: counts folder reads and polls,
// and cancels (and marks the case failed) once a walk reads more folders or
// polls more often than the volume allows. Read errors are all ignored (a
// damaged volume has thousands); texts are not kept.
#include "kernel/base/CKProgress.h"
#include "kernel/base/EventsSink.h"
#include "tests/support/FakeEvents.h"

#include <cstdint>

namespace kvtest {

class WalkWatchdog : public FakeEvents {
public:
    WalkWatchdog(uint64_t folderReads, uint64_t polls) : m_maxReads(folderReads), m_maxPolls(polls)
    {
        // A clock that moves on at every look, so that each check for a
        // cancel request reaches the sink.
        GetKernelProgress().SetClock([]() -> uint32_t {
            static uint32_t t = 1000;
            return t += 2;
        });
    }
    ~WalkWatchdog() override { GetKernelProgress().SetClock(nullptr); }
    void BeginFolderRead(const CKString&) override { ++reads; }
    void EndFolderRead() override {}
    void ShowStatus(const CKString&) override {}
    void SetProgress(uint32_t, uint32_t) override {}
    void SetTimes(uint32_t, uint32_t, const CKString&) override {}
    void SetTaskText(const CKString&) override {}
    void SetTaskTitle(const CKString&) override {}
    void Message(uint8_t, const CKString&) override {}
    uint8_t Error(uint8_t, const CKString&, uint8_t) override { return 8; }
    bool IsCancelled() override
    {
        ++polls;
        if (reads > m_maxReads || polls > m_maxPolls)
            tripped = true;
        return tripped;
    }
    // A further allowance of polls from now on.
    void SetPollBudget(uint64_t more) { m_maxPolls = polls + more; }

    uint64_t reads = 0;
    uint64_t polls = 0;
    bool tripped = false;

private:
    uint64_t m_maxReads;
    uint64_t m_maxPolls;
};

} // namespace kvtest
