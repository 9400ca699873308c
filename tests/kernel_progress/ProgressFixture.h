/*
 * Gives each test a CKProgress that reads a hand-moved fake clock and reports to a recording sink;
 * the shared kernel progress runs on the same clock until TearDown clears it.
 */
#pragma once
// A fresh processing context on a fake clock, reporting to a recording sink.
#include "kernel/base/CKProgress.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ProgressTest : public ::testing::Test {
protected:
    static constexpr uint32_t kT0 = 1700000000;

    void SetUp() override
    {
        kvtest::FakeClock::Set(kT0);
        progress.SetClock(&kvtest::FakeClock::Now);
        GetKernelProgress().SetClock(&kvtest::FakeClock::Now);
    }
    void TearDown() override { GetKernelProgress().SetClock(nullptr); }

    static void Advance(uint32_t seconds) { kvtest::FakeClock::Advance(seconds); }

    kvtest::FakeEvents events;
    // Takes the address of events, so events must stay declared before it and outlive it.
    kvtest::ScopedKernelEvents installed{&events};
    CKProgress progress;
};

using Lines = std::vector<std::string>;
