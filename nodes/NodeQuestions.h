#pragma once
// The questions node operations ask the user. The program installs the
// message box; until one is installed (and on the host, unless a test
// scripts the answers) every question takes its cautious answer: No, or
// Cancel where offered.
#include "app/MessageButtons.h"

#include <cstdint>
#include <functional>
#include <string>

namespace nodequestion {
// (caption, text, buttons, icon) -> the button flag chosen.
using Asker = std::function<uint32_t(const std::u16string&, const std::u16string&, uint32_t, uint32_t)>;
void SetAsker(Asker asker);
uint32_t Ask(const std::u16string& caption, const std::u16string& text, uint32_t buttons, uint32_t icon);

// A save-file or open-file dialog: (save, title, filter, initial name,
// default extension) -> the chosen path; empty when cancelled, which is
// also the answer until a dialog is installed.
struct sFileQuestion {
    bool save = true;
    std::u16string title;
    std::u16string filter; // "Name (*.ext)|*.ext||", '|' separating
    std::u16string initialName;
    std::u16string defaultExtension;
};
using FileAsker = std::function<std::u16string(const sFileQuestion&)>;
void SetFileAsker(FileAsker asker);
std::u16string AskFile(const sFileQuestion& question);
} // namespace nodequestion
