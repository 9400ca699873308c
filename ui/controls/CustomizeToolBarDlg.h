/*
 * Declares the dialog that arranges a tool bar's buttons and the list box it uses twice. The
 * dialog reflects the draw and command messages of its lists back to them, so a list paints its
 * own rows. It owns the images, while the lists borrow both the image list and the tool bar.
 */
#pragma once
// The "Customize Toolbar" dialog and its owner-drawn lists of buttons.
#include "app/Resource.h"
#include "framework/DialogImpl.h"
#include "framework/ImageList.h"
#include "framework/ToolBarWindow.h"
#include "framework/WindowImpl.h"

#include <cstdint>
#include <vector>

namespace WCL {
class CToolBarCtrl;
}

// A list box whose items (item data: a button-table index) show the
// button's image and text.
class CImagesListBox : public CWindowImpl<CImagesListBox, CListBox> {
public:
    // Neither is owned here: the tool bar and the image list must live as long as rows are drawn.
    void Attach(const WCL::CToolBarCtrl* toolBar, HIMAGELIST images)
    {
        m_toolBar = toolBar;
        m_images = images;
    }

    BEGIN_MSG_MAP(CImagesListBox)
        MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
        MESSAGE_HANDLER(OCM_COMMAND, OnReflectedCommand)
    END_MSG_MAP()

private:
    LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&);
    // A selected row looks different with and without the focus, so a command notice from the list
    // repaints it whole.
    LRESULT OnReflectedCommand(UINT, WPARAM, LPARAM, BOOL& handled)
    {
        Invalidate();
        handled = FALSE;
        return 0;
    }
    const WCL::CToolBarCtrl* m_toolBar = nullptr;
    HIMAGELIST m_images = nullptr;
};

class CCustomizeTlbDlg : public CDialogImpl<CCustomizeTlbDlg> {
public:
    enum { IDD = IDD_CUSTOMIZE_TOOLBAR };

    explicit CCustomizeTlbDlg(WCL::CToolBarCtrl* toolBar) : m_toolBar(toolBar) {}

    // The order matters: single command IDs come first, then the general WM_COMMAND handler, and
    // the reflection to the controls last.
    BEGIN_MSG_MAP(CCustomizeTlbDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_MEASUREITEM, OnMeasureItem)
        COMMAND_ID_HANDLER(IDC_TB_ADD, OnAdd)
        COMMAND_ID_HANDLER(IDC_TB_REMOVE, OnRemove)
        COMMAND_ID_HANDLER(IDC_TB_MOVE_UP, OnMove)
        COMMAND_ID_HANDLER(IDC_TB_MOVE_DOWN, OnMove)
        COMMAND_ID_HANDLER(IDC_TB_RESET, OnReset)
        COMMAND_ID_HANDLER(IDOK, OnClose)
        COMMAND_ID_HANDLER(IDCANCEL, OnClose)
        MESSAGE_HANDLER(WM_COMMAND, OnAnyCommand)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnAdd(WORD, WORD, HWND, BOOL&);
    LRESULT OnRemove(WORD, WORD, HWND, BOOL&);
    LRESULT OnMove(WORD, WORD id, HWND, BOOL&);
    LRESULT OnReset(WORD, WORD, HWND, BOOL&);
    LRESULT OnClose(WORD, WORD id, HWND, BOOL&);
    LRESULT OnAnyCommand(UINT, WPARAM, LPARAM, BOOL& handled);
    void Fill();
    void FillAvailable();
    void AddItem(CImagesListBox& list, int at, int32_t index);
    void UpdateButtons();

    // Not owned. When it is null, OnInitDialog ends the dialog at once.
    WCL::CToolBarCtrl* m_toolBar;
    CImagesListBox m_available;
    CImagesListBox m_current;
    CImageList m_images;
};
