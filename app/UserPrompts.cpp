/*
 * Holds one replaceable function pointer for each kind of question and forwards the question to
 * it. The setters swap atomically and hand back the old pointer, so a caller can put it back
 * later.
 */
#include "app/UserPrompts.h"

#include <atomic>

namespace {
std::atomic<BoxPrompt> g_box{nullptr};
std::atomic<SaveFilePrompt> g_saveFile{nullptr};
std::atomic<FolderPrompt> g_folder{nullptr};
} // namespace

BoxPrompt SetBoxPrompt(BoxPrompt prompt)
{
    return g_box.exchange(prompt);
}

SaveFilePrompt SetSaveFilePrompt(SaveFilePrompt prompt)
{
    return g_saveFile.exchange(prompt);
}

FolderPrompt SetFolderPrompt(FolderPrompt prompt)
{
    return g_folder.exchange(prompt);
}

uint32_t ShowBox(const std::u16string& caption, const std::u16string& text, uint32_t buttons, uint32_t icon)
{
    // Loaded once into a local: a second load for the call could find null if another thread
    // removed the prompt after the test.
    BoxPrompt prompt = g_box.load();
    if (!prompt)
        return 0;
    sBoxRequest request{caption, text, buttons, icon};
    return prompt(request);
}

bool AskSaveFile(const std::u16string& title, const std::u16string& initialName, std::u16string& chosen)
{
    SaveFilePrompt prompt = g_saveFile.load();
    // Without a prompt, chosen is left untouched.
    return prompt && prompt(title, initialName, chosen);
}

bool AskFolderPath(const std::u16string& title, const std::u16string& initial, std::u16string& chosen)
{
    FolderPrompt prompt = g_folder.load();
    return prompt && prompt(title, initial, chosen);
}

bool CanAskFolder() { return g_folder.load() != nullptr; }
