#pragma once
// C++ exceptions must never unwind through the system's frames: a window
// procedure, a dialog procedure or a thread procedure is called by Windows,
// and an exception leaving it would cross code that knows nothing of C++.
// Every such procedure catches at its boundary and hands the exception to
// the program's reporter, which the program installs at start (it shows the
// error box by the exception's kind and writes the log).
#include <windows.h>

#include <exception>
#include <utility>

namespace framework {

using ExceptionReporter = void (*)(std::exception_ptr);

// Installs the reporter for the whole process; returns the previous one.
// Without one, exceptions are only traced to the debugger.
ExceptionReporter SetExceptionReporter(ExceptionReporter reporter);

// Hands a caught exception to the reporter. Never throws: whatever the
// reporter itself throws is swallowed.
void ReportException(std::exception_ptr error) noexcept;

// Runs f; an exception is reported and `failed` returned instead. For thread
// procedures and other callbacks:  return framework::GuardedCall([&] { ...; return 0u; }, 1u);
template <class F, class R>
R GuardedCall(F&& f, R failed) noexcept
{
    try {
        return std::forward<F>(f)();
    } catch (...) {
        ReportException(std::current_exception());
        return failed;
    }
}

} // namespace framework
