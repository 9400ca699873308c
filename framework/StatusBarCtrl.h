#pragma once
// A status bar of panes known by id: fixed widths, and one pane (width
// kPaneRest) that takes what the others leave. Each pane has a text and
// an icon. T may handle WM_SIZE after the panes were laid out by overriding
// OnPanesLaidOut.
//
//   class CMyStatus : public CMultiPaneStatusBarImpl<CMyStatus> { ... };
//   status.Create(frame, panes, 3);
#include "framework/WindowImpl.h"

#include <commctrl.h>

#include <string>
#include <vector>

struct sStatusPane {
    int id;
    int width; // pixels, or kPaneRest
};
constexpr int kPaneRest = -1;

template <class T>
class CMultiPaneStatusBarImpl : public CWindowImpl<T> {
public:
    DECLARE_WND_SUPERCLASS(L"KvStatusBar", STATUSCLASSNAMEW)

    HWND Create(HWND parent, const sStatusPane* panes, size_t count, UINT id,
                DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | SBARS_SIZEGRIP)
    {
        m_panes.assign(panes, panes + count);
        HWND wnd = CWindowImpl<T>::Create(parent, nullptr, nullptr, style, 0, id);
        if (wnd)
            UpdatePanesLayout();
        return wnd;
    }

    int GetPaneIndex(int id) const
    {
        for (size_t i = 0; i < m_panes.size(); ++i)
            if (m_panes[i].id == id)
                return static_cast<int>(i);
        return -1;
    }
    bool SetPaneText(int id, const std::wstring& text)
    {
        int i = GetPaneIndex(id);
        return i >= 0 && this->SendMessage(SB_SETTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.c_str())) != 0;
    }
    std::wstring GetPaneText(int id) const
    {
        int i = GetPaneIndex(id);
        if (i < 0)
            return {};
        LRESULT len = this->SendMessage(SB_GETTEXTLENGTHW, static_cast<WPARAM>(i));
        std::wstring text(static_cast<size_t>(LOWORD(len)) + 1, L'\0');
        this->SendMessage(SB_GETTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(wcslen(text.c_str()));
        return text;
    }
    // The icon is not owned by the bar; null removes it.
    bool SetPaneIcon(int id, HICON icon)
    {
        int i = GetPaneIndex(id);
        return i >= 0 && this->SendMessage(SB_SETICON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(icon)) != 0;
    }
    HICON GetPaneIcon(int id) const
    {
        int i = GetPaneIndex(id);
        return i < 0 ? nullptr : reinterpret_cast<HICON>(this->SendMessage(SB_GETICON, static_cast<WPARAM>(i)));
    }
    bool GetPaneRect(int id, RECT* rect) const
    {
        int i = GetPaneIndex(id);
        return i >= 0 && this->SendMessage(SB_GETRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(rect)) != 0;
    }

    // Right edges of the panes from the client width: fixed panes keep their
    // widths, the rest goes to the one that takes it (never below 0).
    void UpdatePanesLayout()
    {
        if (!this->m_hWnd || m_panes.empty())
            return;
        RECT rc;
        ::GetClientRect(this->m_hWnd, &rc);
        int width = rc.right - rc.left;
        if (this->GetStyle() & SBARS_SIZEGRIP)
            width -= ::GetSystemMetrics(SM_CXVSCROLL);
        int fixed = 0;
        for (const auto& p : m_panes)
            if (p.width != kPaneRest)
                fixed += p.width;
        int rest = width - fixed > 0 ? width - fixed : 0;
        std::vector<int> edges;
        int x = 0;
        for (const auto& p : m_panes) {
            x += p.width == kPaneRest ? rest : p.width;
            edges.push_back(x);
        }
        this->SendMessage(SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    }

    BEGIN_MSG_MAP(CMultiPaneStatusBarImpl)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
    END_MSG_MAP()

protected:
    virtual void OnPanesLaidOut() {}

    LRESULT OnSize(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        LRESULT r = this->DefWindowProc(msg, wParam, lParam);
        if (wParam != SIZE_MINIMIZED) {
            UpdatePanesLayout();
            OnPanesLaidOut();
        }
        return r;
    }

    std::vector<sStatusPane> m_panes;
};
