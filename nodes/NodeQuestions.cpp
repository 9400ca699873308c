/*
 * Keeps one callback per kind of question behind a shared mutex; askers run it on the calling
 * thread.
 */
#include "nodes/NodeQuestions.h"

#include <mutex>

namespace {
std::mutex g_mutex;
nodequestion::Asker g_asker;
nodequestion::FileAsker g_fileAsker;
} // namespace

namespace nodequestion {
void SetAsker(Asker asker)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_asker = std::move(asker);
}

uint32_t Ask(const std::u16string& caption, const std::u16string& text, uint32_t buttons, uint32_t icon)
{
    Asker asker;
    {
        // Only the copy is made under the lock: the callback may block on a dialog or ask again
        // without deadlocking.
        std::lock_guard<std::mutex> lock(g_mutex);
        asker = g_asker;
    }
    if (asker)
        return asker(caption, text, buttons, icon);
    // No comes back even for a set without it, such as Abort/Ignore, so callers must handle that.
    return (buttons & kMbCancel) ? kMbCancel : kMbNo;
}

void SetFileAsker(FileAsker asker)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fileAsker = std::move(asker);
}

std::u16string AskFile(const sFileQuestion& question)
{
    FileAsker asker;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        asker = g_fileAsker;
    }
    return asker ? asker(question) : std::u16string();
}
} // namespace nodequestion
