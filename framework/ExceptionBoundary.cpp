/*
 * Holds one exception reporter for the whole process and passes caught exceptions to it.
 */
#include "framework/ExceptionBoundary.h"

#include <atomic>

namespace framework {
namespace {

std::atomic<ExceptionReporter> g_reporter{nullptr};

} // namespace

ExceptionReporter SetExceptionReporter(ExceptionReporter reporter)
{
    return g_reporter.exchange(reporter);
}

void ReportException(std::exception_ptr error) noexcept
{
    // Loaded once, so the null test and the call use the same pointer even if another thread swaps
    // it.
    ExceptionReporter reporter = g_reporter.load();
    try {
        if (reporter) {
            reporter(error);
            return;
        }
        ::OutputDebugStringA("Unhandled exception in a window or thread procedure\n");
    } catch (...) {
        ::OutputDebugStringA("The exception reporter failed\n");
    }
}

} // namespace framework
