#pragma once
// The system caret of one window: the blinking mark a text control shows
// where typing lands. A thread has one system caret; the window that owns
// the focus creates it and destroys it again when the focus leaves.
//
//   OnSetFocus:  m_caret.Create(m_hWnd, width, height); m_caret.MoveTo(x, y); m_caret.Show();
//   OnKillFocus: m_caret.Destroy();
//
// Hide and Show nest as the system's do; the object counts what it hid so
// that Destroy (and the destructor) leaves nothing behind.
#include <windows.h>

class CSystemCaret {
public:
    CSystemCaret() = default;
    ~CSystemCaret() { Destroy(); }
    CSystemCaret(const CSystemCaret&) = delete;
    CSystemCaret& operator=(const CSystemCaret&) = delete;

    // A solid caret of that size for the window (the previous one of the
    // thread goes). Starts hidden.
    bool Create(HWND owner, int width, int height);
    void Destroy();
    bool Exists() const { return m_owner != nullptr; }
    HWND Owner() const { return m_owner; }

    void MoveTo(int x, int y);
    void Show();
    void Hide();
    bool IsShown() const { return m_owner != nullptr && m_shown; }
    // Where it stands in the owner's client area.
    POINT Position() const { return m_position; }
    SIZE Size() const { return m_size; }

private:
    HWND m_owner = nullptr;
    bool m_shown = false;
    POINT m_position{0, 0};
    SIZE m_size{0, 0};
};
