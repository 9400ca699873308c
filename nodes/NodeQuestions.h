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
} // namespace nodequestion
