/*
 * The host serves no window messages, so ServeSentMessages just sleeps its timeout out.
 */
#include "app/Platform.h"

#include <chrono>
#include <thread>

namespace platform {

bool ThreadOwnsWindows() { return false; }

void ServeSentMessages(uint32_t timeoutMs) { std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs)); }

} // namespace platform
