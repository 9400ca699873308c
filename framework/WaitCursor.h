#pragma once
// Shows a cursor (the hourglass by default) for as long as the object
// lives and puts the previous cursor back when it goes:
//
//   { CWaitCursor wait; LongWork(); }
#include <windows.h>

class CWaitCursor {
public:
    explicit CWaitCursor(bool show = true, LPCWSTR cursor = IDC_WAIT);
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

    void Set();
    // Puts the previous cursor back now (also done by the destructor, once).
    void Restore();

private:
    HCURSOR m_cursor;
    HCURSOR m_previous = nullptr;
    bool m_shown = false;
};
