/*
 * Keeps the text of an edit control and a CHexLineField in step. Setters and loaders change the
 * field first, and Refresh then pushes its text, limit and styles into the window; the integer
 * getters and StoreBytes first pull the window's text back with Parse. In hexadecimal mode typing
 * becomes an overwrite of one character, and pasting, cutting, clearing and undoing are swallowed,
 * so the groups keep the layout the field gave them. Before a window exists the field alone
 * carries the value.
 */
#include "ui/hexedit/win32/EditHexLineCtrl.h"

#include "ui/controls/HandlerHook.h"

#include <vector>

namespace {

// Each byte of the ANSI code page gives at most one UTF-16 unit, so a buffer as long as the input
// is enough.
std::wstring Wide(const std::string& bytes)
{
    // The conversion call treats a zero length as an error, so empty text is answered here.
    if (bytes.empty())
        return std::wstring();
    std::wstring text(bytes.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                        static_cast<int>(text.size()));
    // Double-byte characters leave the buffer partly unused, so it shrinks to what was written; a
    // failed conversion returns 0 and gives empty text.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

std::string Ansi(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    // Two bytes for each UTF-16 unit, the room a double-byte code page needs; a conversion that
    // fails gives an empty string.
    std::string bytes(text.size() * 2, '\0');
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                                        static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

} // namespace

HWND CEditHexLineCtrl::Create(HWND parent, const RECT& rect, UINT id)
{
    HWND wnd = CWindowImpl<CEditHexLineCtrl>::Create(parent, &rect, L"",
                                                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS |
                                                          WS_CLIPCHILDREN | ES_AUTOHSCROLL,
                                                      WS_EX_CLIENTEDGE, id);
    if (wnd) {
        // Set once the edit control has made itself: its own creation
        // starts it on the system font.
        SetFont(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        // A value set before the window existed sits in the field only; this shows it.
        Refresh();
    }
    return wnd;
}

LRESULT CEditHexLineCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CEditHexLineCtrl::OnCreate");
    // FALSE passes WM_CREATE on to the EDIT class procedure, without which the control would have
    // no edit state.
    handled = FALSE; // the edit control creates itself
    return 0;
}

std::string CEditHexLineCtrl::ShownText() const
{
    return m_hWnd ? Ansi(GetWindowText()) : m_field.Text();
}

void CEditHexLineCtrl::Parse()
{
    // Without a window ShownText would only return the field's own text, so there is nothing to
    // take back.
    if (m_hWnd)
        m_field.Parse(ShownText());
}

void CEditHexLineCtrl::Refresh()
{
    if (!m_hWnd)
        return;
    const bool hex = m_field.IsHexMode(), number = m_field.IsNumber();
    // Hexadecimal adds ES_UPPERCASE and drops ES_NUMBER, which would refuse A to F; a decimal
    // number does the reverse; plain text drops both.
    DWORD add = 0, remove = 0;
    (hex ? add : remove) |= ES_UPPERCASE;
    if (number)
        (hex ? remove : add) |= ES_NUMBER;
    else
        remove |= ES_NUMBER;
    ModifyStyle(remove, add);
    SendMessage(EM_SETLIMITTEXT, m_field.TextLimit(), 0);
    SetWindowText(Wide(m_field.Text()).c_str());
}

void CEditHexLineCtrl::SetHexMode(bool hex)
{
    // The shown text is still in the old mode's form, so it has to be parsed before the field
    // switches; the other order would read it by the wrong rules.
    Parse();
    m_field.SetHexMode(hex);
    Refresh();
}

void CEditHexLineCtrl::SetUInt(uint64_t value, int width)
{
    // The casts keep the low bytes: 0x1234 with width 1 stores 0x34. Any width other than 1, 2 or
    // 4 takes the whole value.
    switch (width) {
    case 1:
        m_field.SetUInt8(static_cast<uint8_t>(value));
        break;
    case 2:
        m_field.SetUInt16(static_cast<uint16_t>(value));
        break;
    case 4:
        m_field.SetUInt32(static_cast<uint32_t>(value));
        break;
    default:
        m_field.SetUInt64(value);
        break;
    }
    Refresh();
}

uint64_t CEditHexLineCtrl::GetUInt()
{
    Parse();
    return m_field.GetUInt64();
}

bool CEditHexLineCtrl::LoadBytes(const tVECTOR<uint8_t>& bytes, int32_t offset, int32_t count, bool number)
{
    // A refused load returns before Refresh, so the window keeps its text and styles.
    if (!m_field.LoadBytes(bytes, offset, count, number))
        return false;
    Refresh();
    // Loading clears both styles: typed letters show as typed.
    ModifyStyle(ES_NUMBER | ES_UPPERCASE, 0);
    return true;
}

bool CEditHexLineCtrl::StoreBytes(tVECTOR<uint8_t>& bytes, int32_t offset, int32_t count)
{
    // Typed text reaches the field only through Parse, so storing without it would write the
    // previous value.
    Parse();
    return m_field.StoreBytes(bytes, offset, count);
}

void CEditHexLineCtrl::SetText(const std::string& text, int32_t length)
{
    m_field.SetText(text, length);
    Refresh();
}

LRESULT CEditHexLineCtrl::OnChar(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CEditHexLineCtrl::OnChar");
    if (!m_field.IsHexMode())
        return DefWindowProc(msg, wParam, lParam);
    // Hexadecimal: digits overwrite, Backspace zeroes the previous digit,
    // everything else (the clipboard and undo shortcuts too) is swallowed.
    const wchar_t ch = static_cast<wchar_t>(wParam);
    // Rejected before the cast to char below, which would otherwise fold a wide character onto an
    // unrelated byte.
    if (ch > 127)
        return 0;
    std::string text = ShownText();
    DWORD start = 0, end = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // Typing starts at the beginning of a selection and its end is ignored: a selected range is
    // never replaced as a whole.
    size_t caret = start, changed = 0;
    // TypeChar works on the copy and reports the new caret and the changed index; when it refuses
    // the character, the window stays as it was.
    if (!CHexLineField::TypeChar(text, caret, static_cast<char>(ch), &changed))
        return 0;
    // Replace the one character; the replacement cannot be undone.
    SendMessage(EM_SETSEL, changed, changed + 1);
    // EM_REPLACESEL takes a zero-terminated string. One character selected and one put in its
    // place keeps the text's length.
    const wchar_t replacement[2] = {static_cast<wchar_t>(text[changed]), 0};
    SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(replacement));
    SendMessage(EM_SETSEL, caret, caret);
    return 0;
}

LRESULT CEditHexLineCtrl::OnKeyDown(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CEditHexLineCtrl::OnKeyDown");
    // Delete acts on the key message and sends no WM_CHAR, so OnChar could not stop it from
    // shortening the groups.
    if (wParam == VK_DELETE)
        return 0; // in both modes
    return DefWindowProc(msg, wParam, lParam);
}

LRESULT CEditHexLineCtrl::OnKillFocus(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CEditHexLineCtrl::OnKillFocus");
    // The field is brought up to date when the focus leaves, so Field() then shows what was typed.
    Parse();
    return DefWindowProc(msg, wParam, lParam);
}

LRESULT CEditHexLineCtrl::OnTextChange(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CEditHexLineCtrl::OnTextChange");
    // Pasting, cutting, clearing and undoing would change the groups' layout.
    if (m_field.IsHexMode())
        return 0;
    return DefWindowProc(msg, wParam, lParam);
}
