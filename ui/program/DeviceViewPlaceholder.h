#pragma once
// Where the device-and-partition view "Korvelis" will stand: a child of the
// frame holding an empty tree view, so that the frame's layout, its view
// command and its first data broadcast have a window to act on.
#include "framework/WindowImpl.h"

#include <commctrl.h>

class CDeviceViewPlaceholder : public CWindowImpl<CDeviceViewPlaceholder> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisDeviceView", CS_DBLCLKS, COLOR_WINDOW)

    HWND CreateView(HWND parent)
    {
        return Create(parent, nullptr, L"Korvelis", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    }
    HWND GetTree() const { return m_tree; }

    BEGIN_MSG_MAP(CDeviceViewPlaceholder)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
    END_MSG_MAP()

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_tree = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE | TVS_HASLINES |
                                   TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                                   0, 0, 0, 0, m_hWnd, nullptr, g_Module.GetModuleInstance(), nullptr);
        return m_tree ? 0 : -1;
    }
    LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        ::SetWindowPos(m_tree, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }

    HWND m_tree = nullptr;
};
