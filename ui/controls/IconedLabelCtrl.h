#pragma once
// CIconedLabelCtrl: a small image from a shared image list followed by a
// label. The image lists are process-wide: a preferred one and a fallback
// one that the first owner needing it loads from a bitmap resource.
#include "framework/WindowImpl.h"
#include "ui/controls/LabelCtrl.h"

#include <commctrl.h>

#include <string>

class CIconedLabelCtrl : public CWindowImpl<CIconedLabelCtrl> {
public:
    // No background of its own: what lies under it shows through.
    DECLARE_WND_CLASS_EX(L"KorvelisIconedLabel", CS_HREDRAW | CS_VREDRAW, -1)

    ~CIconedLabelCtrl() override;

    HWND Create(HWND parent, const RECT& rect, const std::wstring& text, int image, bool usePreferredList);
    // Chooses another image and redraws the control's area in its parent.
    void SetImage(int image, bool usePreferredList);

    WCL::CLabelCtrl& GetLabel() { return m_label; }
    void DoPaint(HDC dc);

    // The shared image lists. The setters take ownership and free the list
    // they replace.
    static HIMAGELIST GetPreferredList();
    static void SetPreferredList(HIMAGELIST list);
    static HIMAGELIST GetFallbackList();
    static void SetFallbackList(HIMAGELIST list);
    // Loads the fallback list from a bitmap of 16-pixel images with magenta
    // as the transparent colour, unless it is loaded already; false when it
    // cannot be loaded.
    static bool LoadFallbackList(UINT bitmapId);

    BEGIN_MSG_MAP(CIconedLabelCtrl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
    END_MSG_MAP()

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);

    WCL::CLabelCtrl m_label;
    int m_image = 0;
    bool m_usePreferredList = false;
};
