#pragma once
// CHexEditXPCtrl: the child window that shows a view context as rows of 16
// bytes -- an offset column, a hexadecimal pane and a text pane under a
// header, with a separator and a block label where a new block begins --
// and lets the user move, select and edit.
//
// The caret lives in the hex pane (on single digits) or the text pane (on
// bytes) and always stands on the page and on a byte of the item. The
// selection is the view context's. Editing overwrites bytes in the cached
// blocks (nothing is inserted or written to the medium here); every edit
// is recorded in the undo list, which attaching a context empties.
//
// Listeners (the hex editor window, its panes and the data inspector) hear
// WM_HEX_CARET_MOVED, WM_HEX_MODE_CHANGED, WM_HEX_CONTEXT_ATTACHED and
// WM_HEX_CONTEXT_MENU (HexMessages.h). The copy and paste keys reach the
// parent as WM_COMMAND 44008, 44009, 44100 and 44101; Ctrl+V pastes at once.
//
// The control never owns the view context. A block that cannot be read
// shows "??"; while another thread holds the kernel an uncached block
// shows empty and is painted again shortly.
#include "framework/AppModule.h"
#include "framework/Gdi.h"
#include "framework/ScrollBar64.h"
#include "framework/SystemCaret.h"
#include "framework/WindowImpl.h"
#include "ui/hexedit/HexCell.h"
#include "ui/hexedit/HexEditing.h"
#include "ui/hexedit/HexLayout.h"
#include "ui/hexedit/HexMessages.h"
#include "ui/hexedit/HexNotify.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class CViewContext;

class CHexEditXPCtrl : public CWindowImpl<CHexEditXPCtrl>, public CMessageFilter {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisHexEdit", CS_DBLCLKS, COLOR_WINDOW)

    // The control's colours (COLORREF 0x00BBGGRR).
    struct Colours {
        COLORREF background = ::GetSysColor(COLOR_WINDOW);
        COLORREF text = 0x141414;
        COLORREF changed = 0x5050DC;
        COLORREF offset = 0xE65050;
        COLORREF frame = ::GetSysColor(COLOR_BTNSHADOW);
        COLORREF selection = 0xFAE6DC;
        COLORREF selectedText = 0x320000;
        COLORREF separator = 0xB4B4B4;
    };
    static constexpr UINT kVerticalBarId = 1;
    static constexpr UINT kHorizontalBarId = 2;
    static constexpr UINT_PTR kPendingTimer = 1;

    CHexEditXPCtrl();
    ~CHexEditXPCtrl() override;

    // A child window (child, visible, clip siblings, clip children, border).
    HWND Create(HWND parent, const RECT& rect, UINT id = 0);

    // ---- the view ------------------------------------------------------------------
    void AttachContext(CViewContext* context);
    CViewContext* GetContext() const { return m_context; }
    void SetFontSize(int size);
    int GetFontSize() const { return m_fontSize; }
    void SetFontFace(const std::wstring& face);
    const std::wstring& GetFontFace() const { return m_fontFace; }
    void SetHexOffsets(bool hex);
    bool IsHexOffsets() const { return m_hexOffsets; }
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return m_readOnly; }
    void SetBackgroundColour(COLORREF colour);
    Colours& GetColours() { return m_colours; }

    // ---- listeners -----------------------------------------------------------------
    void AddListener(HWND window);
    void RemoveListener(HWND window);
    void ClearListeners() { m_listeners.clear(); }
    // Sends to each listener in order; a window that is gone is removed
    // instead; stops at the first non-zero answer.
    LRESULT NotifyListeners(UINT message, WPARAM wParam, LPARAM lParam);

    // ---- moving --------------------------------------------------------------------
    // Shows the block (block number x block size) with the caret on its first byte.
    int64_t GoToBlock(int64_t block);
    // Shows the offset's line at the top (as far as the end allows), caret on
    // its byte in the hex pane, selection collapsed there; returns the top line.
    int64_t GoToOffset(uint64_t offset);
    // Caret on the offset's byte, pane kept, scrolled into view when needed;
    // selection collapsed there.
    void MoveCaretToOffset(uint64_t offset);
    // Selects the whole block under the caret.
    void SelectCaretBlock();
    bool IsCaretInHex() const { return m_caret.hex; }
    const HexCaretPos& GetCaretPos() const { return m_caret; }
    uint64_t GetCaretOffset() const { return m_caret.Offset(m_layout.GetTop()); }
    HexCellInfo GetCaretCell();
    void NotifyCaretCell();
    const CHexLayout& GetLayout() const { return m_layout; }
    int64_t GetTopLine() const { return m_layout.GetTop(); }
    CScrollBar64& VerticalBar() { return m_vbar; }
    HWND HorizontalBar() const { return m_hbar; }

    // ---- editing -------------------------------------------------------------------
    bool CanUndo() const { return m_editing.CanUndo(); }
    bool CanRedo() const { return m_editing.CanRedo(); }
    void Undo() { UndoOrRedo(true); }
    void Redo() { UndoOrRedo(false); }
    // Pastes "HEX_EDIT_BIN" (or CF_TEXT) from the clipboard at the selection start.
    void PasteFromClipboard();
    CHexEditing& GetEditing() { return m_editing; }
    // Editing is possible: not read-only, a context that takes stores.
    bool CanEdit() const;

    // Paints the control into a device context of its client size.
    void PaintHexView(HDC dc);

    BOOL PreTranslateMessage(MSG*) override { return FALSE; }

    BEGIN_MSG_MAP(CHexEditXPCtrl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_NCPAINT, OnNcPaint)
        MESSAGE_HANDLER(WM_ENABLE, OnEnable)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
        MESSAGE_HANDLER(WM_MOUSEACTIVATE, OnMouseActivate)
        MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        MESSAGE_HANDLER(WM_SYSKEYDOWN, OnSysKeyDown)
        MESSAGE_HANDLER(WM_CHAR, OnChar)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_VSCROLL, OnVScroll)
        MESSAGE_HANDLER(WM_HSCROLL, OnHScroll)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDown)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRButtonDown)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_HEX_CARET_MOVED, OnCaretMoved)
        MESSAGE_HANDLER(WM_HEX_PANE_NOTE, OnPaneNote)
        MESSAGE_HANDLER(WM_HEX_GOTO_BLOCK, OnGoToBlock)
    END_MSG_MAP()

    // Process-wide, as two controls share them: a left-button drag in
    // progress, and the wheel's step in lines.
    static bool& Dragging();
    static int& WheelStep();

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnNcPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEnable(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseActivate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSysKeyDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnChar(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnVScroll(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnHScroll(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCaretMoved(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaneNote(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnGoToBlock(UINT, WPARAM, LPARAM, BOOL&);

    // Layout and scrolling.
    void UpdateLayout();
    void ScrollTo(int64_t top, bool updateBar = true);
    void VerticalScroll(int code, bool fromKey);
    // The caret: set in pane units (clamped onto the item), the system caret
    // follows; true when it moved.
    void SetCaret(const HexCaretPos& caret);
    void ClampCaret();
    void PlaceSystemCaret();
    void CaretNext();
    void CaretPrevious();
    void CreateSystemCaret();
    // The selection follows the caret (extended with Shift, else collapsed).
    void FollowSelection(bool extend);
    // The last byte of the item, when it has any.
    bool LastOffset(uint64_t& offset);
    void Repaint() { Invalidate(FALSE); }

    // The parent and the listeners hear of a changed mode.
    void ModeChanged();

    // Editing.
    void TypeCharacter(wchar_t ch, bool control);
    // Undo (true) or redo of one record, the caret moved to where it went.
    void UndoOrRedo(bool undo);
    void CopyCommandToParent();
    void ReportNote(const std::u16string& note, bool error);

    CViewContext* m_context = nullptr;
    CHexEditing m_editing;
    CHexLayout m_layout;
    HexCaretPos m_caret;
    CSystemCaret m_systemCaret;
    CScrollBar64 m_vbar;
    HWND m_hbar = nullptr;
    Colours m_colours;
    int m_fontSize = 12;
    std::wstring m_fontFace = L"Courier";
    bool m_hexOffsets = false;
    bool m_readOnly = true;
    bool m_pendingShown = false;
    std::vector<HexWindow> m_listeners;
    bool m_filterRegistered = false;
};
