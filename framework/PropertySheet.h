#pragma once
// Property sheets and pages.
//
//   class CMyPage : public CPropertyPageImpl<CMyPage> {
//       enum { IDD = ... };
//       bool OnSetActive();  // page shown; false refuses
//       bool OnApply();      // OK pressed; false keeps the sheet open
//       BEGIN_MSG_MAP(CMyPage) ... CHAIN_MSG_MAP(CPropertyPageImpl<CMyPage>) END_MSG_MAP()
//   };
//   class CMySheet : public CPropertySheetImpl<CMySheet> { ... };
//   sheet.AddPage(page.Create()); sheet.DoModal(owner);
//
// A page's window exists from its first display until the sheet closes;
// the sheet window is subclassed into the sheet object while it is up.
#include "framework/DialogImpl.h"
#include "framework/WindowImpl.h"

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <string>
#include <vector>

template <class T>
class CPropertyPageImpl : public CDialogImplBaseT<CWindow> {
public:
    CPropertyPageImpl() = default;

    // The system page for this object; null when it cannot be made.
    HPROPSHEETPAGE Create()
    {
        PROPSHEETPAGEW psp{};
        psp.dwSize = sizeof psp;
        psp.hInstance = g_Module.GetResourceInstance();
        psp.pszTemplate = MAKEINTRESOURCEW(T::IDD);
        psp.pfnDlgProc = &StartPageProc;
        psp.lParam = reinterpret_cast<LPARAM>(static_cast<CDialogImplBaseT<CWindow>*>(this));
        return ::CreatePropertySheetPageW(&psp);
    }

    HWND GetSheet() const { return ::GetParent(m_hWnd); }

    bool OnSetActive() { return true; }
    bool OnApply() { return true; }

    BEGIN_MSG_MAP(CPropertyPageImpl)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    END_MSG_MAP()

private:
    LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled)
    {
        const auto* n = reinterpret_cast<const NMHDR*>(lParam);
        if (n->hwndFrom != GetSheet()) {
            handled = FALSE;
            return 0;
        }
        T* self = static_cast<T*>(this);
        switch (n->code) {
        case PSN_SETACTIVE:
            return self->OnSetActive() ? 0 : -1;
        case PSN_APPLY:
            return self->OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
        case PSN_KILLACTIVE:
            return FALSE;
        default:
            handled = FALSE;
            return 0;
        }
    }

    static INT_PTR CALLBACK StartPageProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg != WM_INITDIALOG)
            return FALSE;
        const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
        auto* self = reinterpret_cast<CDialogImplBaseT<CWindow>*>(psp->lParam);
        if (!self || !framework::detail::AttachObject(wnd, self))
            return FALSE;
        self->m_hWnd = wnd;
        ::SetWindowLongPtrW(wnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&DialogProc));
        return DialogProc(wnd, msg, wParam, lParam);
    }
};

namespace framework::detail {
// The sheet being started on this thread (the sheet callback carries no data).
void SetStartingSheet(void* sheet);
void* TakeStartingSheet();
} // namespace framework::detail

template <class T>
class CPropertySheetImpl : public CWindowImplBaseT<CWindow> {
public:
    explicit CPropertySheetImpl(const wchar_t* caption = L"", UINT startPage = 0)
        : m_caption(caption ? caption : L""), m_startPage(startPage)
    {
    }

    // False (and nothing added) for a page that could not be made.
    bool AddPage(HPROPSHEETPAGE page)
    {
        if (!page)
            return false;
        m_pages.push_back(page);
        return true;
    }
    size_t GetPageCount() const { return m_pages.size(); }
    void SetTitle(const wchar_t* caption) { m_caption = caption ? caption : L""; }
    void AddFlags(DWORD flags) { m_flags |= flags; }

    // Modal run; the system's result (positive after OK with changes, 0
    // after Cancel, -1 when the sheet could not be shown).
    INT_PTR DoModal(HWND owner)
    {
        if (m_pages.empty())
            return 0;
        PROPSHEETHEADERW psh{};
        psh.dwSize = sizeof psh;
        psh.dwFlags = PSH_USECALLBACK | m_flags;
        psh.hwndParent = owner;
        psh.hInstance = g_Module.GetResourceInstance();
        psh.pszCaption = m_caption.c_str();
        psh.nPages = static_cast<UINT>(m_pages.size());
        psh.nStartPage = m_startPage;
        psh.phpage = m_pages.data();
        psh.pfnCallback = &SheetCallback;
        framework::detail::SetStartingSheet(static_cast<CWindowImplBaseT<CWindow>*>(this));
        INT_PTR r = ::PropertySheetW(&psh);
        framework::detail::TakeStartingSheet();
        m_pages.clear(); // the system destroyed them
        return r;
    }

private:
    static int CALLBACK SheetCallback(HWND wnd, UINT msg, LPARAM) noexcept
    {
        if (msg == PSCB_INITIALIZED) {
            auto* self = static_cast<CWindowImplBaseT<CWindow>*>(framework::detail::TakeStartingSheet());
            if (self)
                self->SubclassWindow(wnd);
        }
        return 0;
    }

    std::wstring m_caption;
    UINT m_startPage;
    DWORD m_flags = 0;
    std::vector<HPROPSHEETPAGE> m_pages;
};
