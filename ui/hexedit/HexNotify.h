#pragma once
// How the portable hex editor code reaches windows: a window is an opaque
// handle (the HWND on Windows), and messages go through one sender. On
// Windows the sender is SendMessageW and a window is alive while IsWindow
// says so; the host build has no windows (none is alive) until a test
// installs a recording sender.
#include <cstdint>
#include <functional>
#include <vector>

using HexWindow = void*;

namespace hexnotify {

struct Sender {
    // Sends the message and returns the window's answer.
    std::function<intptr_t(HexWindow, uint32_t, uintptr_t, intptr_t)> send;
    std::function<bool(HexWindow)> isAlive;
};

// Installs a sender (empty members: the build's default); returns the previous one.
Sender SetSender(Sender sender);
intptr_t Send(HexWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool IsAlive(HexWindow window);
// Sends to each window of the list in order; a window that is gone is
// removed from the list instead; stops at the first non-zero answer, which
// it returns. The list may change while a window is told.
intptr_t SendInOrder(std::vector<HexWindow>& windows, uint32_t message, uintptr_t wParam, intptr_t lParam);

} // namespace hexnotify
