#pragma once
// Scrolling of a window whose contents (drawn or child windows) are larger
// than its client area: scroll bars, lines and pages, the thumb, the mouse
// wheel, and a scroll that moves the child windows with the contents.
//
//   class CMyList : public CScrollWindowImpl<CMyList> {
//       BEGIN_MSG_MAP(CMyList)
//           ...
//           CHAIN_MSG_MAP(CScrollImpl<CMyList>)
//       END_MSG_MAP()
//   };
//   list.SetScrollSize(width, rows * rowHeight);
//   list.SetScrollLine(0, rowHeight);
#include "framework/MessageMap.h"
#include "framework/WindowImpl.h"

#include <windows.h>

// The scroll state of one window; the window handle is given with each call.
class CScrollState {
public:
    // The size of the whole contents; the offset goes back to 0 when asked.
    void SetScrollSize(HWND wnd, int cx, int cy, bool redraw, bool resetOffset);
    void SetScrollLine(int cx, int cy);
    // Scrolls so that the contents' point (x, y) is at the client's top left
    // (clamped to the contents); children move with the contents.
    void SetScrollOffset(HWND wnd, int x, int y, bool redraw = true);
    CPoint GetScrollOffset() const { return m_offset; }
    CSize GetScrollSize() const { return m_all; }
    CSize GetScrollLine() const { return m_line; }
    CSize GetScrollPage() const { return m_page; }

    LRESULT OnVScroll(HWND wnd, WPARAM wParam);
    LRESULT OnHScroll(HWND wnd, WPARAM wParam);
    LRESULT OnMouseWheel(HWND wnd, WPARAM wParam);
    // The client's new size: pages and scroll bars follow, the offset is
    // kept inside the contents.
    void OnSize(HWND wnd, int cx, int cy);

private:
    int Clamp(int value, int all, int page) const;
    void ScrollTo(HWND wnd, int x, int y, bool redraw);
    void UpdateBars(HWND wnd, bool redraw);
    int Track(HWND wnd, int bar, WORD code, int pos, int line, int page);

    CPoint m_offset;
    CSize m_all;
    CSize m_line{1, 1};
    CSize m_page;
    CSize m_client;
    int m_wheelRest = 0;
};

template <class T>
class CScrollImpl : public CScrollState {
public:
    void SetScrollSize(int cx, int cy, bool redraw = true, bool resetOffset = true)
    {
        CScrollState::SetScrollSize(Wnd(), cx, cy, redraw, resetOffset);
    }
    void SetScrollOffset(int x, int y, bool redraw = true) { CScrollState::SetScrollOffset(Wnd(), x, y, redraw); }

    BEGIN_MSG_MAP(CScrollImpl)
        MESSAGE_HANDLER(WM_VSCROLL, OnVScrollMessage)
        MESSAGE_HANDLER(WM_HSCROLL, OnHScrollMessage)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnWheelMessage)
        MESSAGE_HANDLER(WM_SIZE, OnSizeMessage)
    END_MSG_MAP()

private:
    HWND Wnd() const { return static_cast<const T*>(this)->m_hWnd; }
    LRESULT OnVScrollMessage(UINT, WPARAM wParam, LPARAM, BOOL&) { return OnVScroll(Wnd(), wParam); }
    LRESULT OnHScrollMessage(UINT, WPARAM wParam, LPARAM, BOOL&) { return OnHScroll(Wnd(), wParam); }
    LRESULT OnWheelMessage(UINT, WPARAM wParam, LPARAM, BOOL&) { return OnMouseWheel(Wnd(), wParam); }
    LRESULT OnSizeMessage(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        OnSize(Wnd(), LOWORD(lParam), HIWORD(lParam));
        return 0;
    }
};

template <class T, class TBase = CWindow>
class CScrollWindowImpl : public CWindowImpl<T, TBase>, public CScrollImpl<T> {
public:
    static DWORD GetWndStyle(DWORD style)
    {
        return (style ? style : WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS) | WS_HSCROLL | WS_VSCROLL;
    }
};
