#pragma once
// How the application core asks the user: a message box and a save-file
// dialog, installed by the windows layer at start (and by tests, which
// answer them from a script). Without an installed prompt nothing is shown:
// a box answers 0 and the file dialog counts as cancelled.
#include <cstdint>
#include <string>

struct sBoxRequest {
    std::u16string caption;
    std::u16string text;
    uint32_t buttons = 0; // eMessageButton flags
    uint32_t icon = 0;    // eMessageIcon
};

// Returns the pressed button's flag, 0 when dismissed without one.
using BoxPrompt = uint32_t (*)(const sBoxRequest& request);
// A save-file dialog (overwrite prompt, no filter): true with the chosen
// path, false when cancelled.
using SaveFilePrompt = bool (*)(const std::u16string& title, const std::u16string& initialName,
                                std::u16string& chosen);

// A folder picker opened at the initial folder: true with the chosen
// folder, false when cancelled.
using FolderPrompt = bool (*)(const std::u16string& title, const std::u16string& initial, std::u16string& chosen);

// Install return the previous prompt.
BoxPrompt SetBoxPrompt(BoxPrompt prompt);
SaveFilePrompt SetSaveFilePrompt(SaveFilePrompt prompt);
FolderPrompt SetFolderPrompt(FolderPrompt prompt);

uint32_t ShowBox(const std::u16string& caption, const std::u16string& text, uint32_t buttons, uint32_t icon);
bool AskSaveFile(const std::u16string& title, const std::u16string& initialName, std::u16string& chosen);
// False without a prompt (nobody to ask) and when cancelled.
bool AskFolderPath(const std::u16string& title, const std::u16string& initial, std::u16string& chosen);
// Whether a folder picker is installed.
bool CanAskFolder();
