/*
 * Set keeps the cursor it replaced and Restore puts it back once.
 */
#include "framework/WaitCursor.h"

CWaitCursor::CWaitCursor(bool show, LPCWSTR cursor) : m_cursor(::LoadCursorW(nullptr, cursor))
{
    if (show)
        Set();
}

CWaitCursor::~CWaitCursor()
{
    Restore();
}

void CWaitCursor::Set()
{
    if (!m_cursor)
        return;
    HCURSOR previous = ::SetCursor(m_cursor);
    // A repeated Set must not overwrite the saved cursor with our own.
    if (!m_shown)
        m_previous = previous;
    m_shown = true;
}

void CWaitCursor::Restore()
{
    if (!m_shown)
        return;
    ::SetCursor(m_previous);
    m_shown = false;
}
