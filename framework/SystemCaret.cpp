/*
 * Creates, moves, shows and hides the thread's caret, with a non-null m_owner meaning that one
 * exists. The system counts nested hides, so m_shown lets a repeated Show or Hide pass without a
 * call that would unbalance that count.
 */
#include "framework/SystemCaret.h"

bool CSystemCaret::Create(HWND owner, int width, int height)
{
    Destroy();
    if (!owner || !::CreateCaret(owner, nullptr, width > 0 ? width : 1, height > 0 ? height : 1))
        return false;
    m_owner = owner;
    m_shown = false;
    m_size = SIZE{width, height};
    m_position = POINT{0, 0};
    return true;
}

void CSystemCaret::Destroy()
{
    if (!m_owner)
        return;
    ::DestroyCaret();
    m_owner = nullptr;
    m_shown = false;
}

void CSystemCaret::MoveTo(int x, int y)
{
    if (!m_owner)
        return;
    m_position = POINT{x, y};
    ::SetCaretPos(x, y);
}

void CSystemCaret::Show()
{
    if (m_owner && !m_shown && ::ShowCaret(m_owner))
        m_shown = true;
}

void CSystemCaret::Hide()
{
    if (m_owner && m_shown && ::HideCaret(m_owner))
        m_shown = false;
}
