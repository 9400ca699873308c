#pragma once
// CEditHexLineCtrl: a one-line edit control showing one field of a binary
// record (a sector, a table entry) for the partition table, boot sector and
// boot-sector comparison editors. The owner loads a field, reads it back
// after every change, and switches all its controls between hexadecimal
// (two-digit groups typed over in place; the text's length never changes)
// and decimal / text at once. What the field holds and how text becomes
// bytes is CHexLineField's.
//
// Create it as a child, or attach it to an edit control of a dialog
// (SubclassWindow), which then keeps the dialog's font.
#include "framework/WindowImpl.h"
#include "kernel/base/tVECTOR.h"
#include "ui/hexedit/HexLineField.h"

#include <windows.h>

#include <string>

class CEditHexLineCtrl : public CWindowImpl<CEditHexLineCtrl> {
public:
    DECLARE_WND_SUPERCLASS(L"KorvelisHexLine", L"EDIT")

    // Child, visible, tab stop, clip siblings and children, client edge;
    // the system's GUI font.
    HWND Create(HWND parent, const RECT& rect, UINT id);

    void SetHexMode(bool hex);
    bool IsHexMode() const { return m_field.IsHexMode(); }

    void SetUInt8(uint8_t value) { SetUInt(value, 1); }
    void SetUInt16(uint16_t value) { SetUInt(value, 2); }
    void SetUInt32(uint32_t value) { SetUInt(value, 4); }
    void SetUInt64(uint64_t value) { SetUInt(value, 8); }
    // Each getter takes what the user typed first.
    uint8_t GetUInt8() { return static_cast<uint8_t>(GetUInt()); }
    uint16_t GetUInt16() { return static_cast<uint16_t>(GetUInt()); }
    uint32_t GetUInt32() { return static_cast<uint32_t>(GetUInt()); }
    uint64_t GetUInt64() { return GetUInt(); }

    bool LoadBytes(const tVECTOR<uint8_t>& bytes, int32_t offset, int32_t count, bool number);
    bool StoreBytes(tVECTOR<uint8_t>& bytes, int32_t offset, int32_t count);
    void SetText(const std::string& text, int32_t length);

    const CHexLineField& Field() const { return m_field; }
    // The field takes the shown text back.
    void Parse();

    BEGIN_MSG_MAP(CEditHexLineCtrl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_CHAR, OnChar)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
        MESSAGE_HANDLER(WM_PASTE, OnTextChange)
        MESSAGE_HANDLER(WM_CUT, OnTextChange)
        MESSAGE_HANDLER(WM_CLEAR, OnTextChange)
        MESSAGE_HANDLER(WM_UNDO, OnTextChange)
        MESSAGE_HANDLER(EM_UNDO, OnTextChange)
    END_MSG_MAP()

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnChar(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTextChange(UINT, WPARAM, LPARAM, BOOL&);

    // An integer of that width (1, 2, 4 or 8 bytes), and the field's value.
    void SetUInt(uint64_t value, int width);
    uint64_t GetUInt();
    // Shows the field's text and limit, with the styles of the mode.
    void Refresh();
    std::string ShownText() const;

    CHexLineField m_field;
};
