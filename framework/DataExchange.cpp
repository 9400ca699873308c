/*
 * Moves values between a dialog's controls and the caller's variables, with the save flag choosing
 * the direction. Nothing is kept between calls, and each function finds its control again by id.
 * Text and Int both read through ControlText, and Int can refuse what it reads.
 */
#include "framework/DataExchange.h"

#include <cwctype>

namespace ddx {

namespace {
std::wstring ControlText(HWND dialog, int id)
{
    HWND c = ::GetDlgItem(dialog, id);
    int n = c ? ::GetWindowTextLengthW(c) : 0;
    // The extra character takes the terminator that GetWindowTextW writes, and the resize below
    // cuts it off. A missing control gives an empty string.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    if (c)
        ::GetWindowTextW(c, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
}
} // namespace

void Check(HWND dialog, int id, bool& value, bool save)
{
    if (save)
        value = ::IsDlgButtonChecked(dialog, id) == BST_CHECKED;
    else
        ::CheckDlgButton(dialog, id, value ? BST_CHECKED : BST_UNCHECKED);
}

void Radio(HWND dialog, const std::vector<int>& ids, int& value, bool save)
{
    if (save) {
        value = -1;
        for (size_t i = 0; i < ids.size(); ++i)
            if (::IsDlgButtonChecked(dialog, ids[i]) == BST_CHECKED) {
                value = static_cast<int>(i);
                break;
            }
        return;
    }
    // Each button is set, not just the chosen one, so that an earlier choice is cleared.
    for (size_t i = 0; i < ids.size(); ++i)
        ::CheckDlgButton(dialog, ids[i], static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED);
}

void Text(HWND dialog, int id, std::wstring& value, bool save)
{
    if (save)
        value = ControlText(dialog, id);
    else
        ::SetDlgItemTextW(dialog, id, value.c_str());
}

bool Int(HWND dialog, int id, int32_t& value, bool save)
{
    if (!save) {
        ::SetDlgItemTextW(dialog, id, std::to_wstring(value).c_str());
        return true;
    }
    std::wstring text = ControlText(dialog, id);
    size_t i = 0;
    bool negative = false;
    // A lone sign leaves i at the end and is refused just like an empty text.
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
        negative = text[i++] == L'-';
    if (i == text.size())
        return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9')
            return false;
        v = v * 10 + (text[i] - L'0');
        // Stopping here keeps v from overflowing on a long run of digits. The limit is INT32_MAX +
        // 1 so that "-2147483648" gets through; the same digits without the minus fail the range
        // test below.
        if (v > 2147483648LL)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

void ComboText(HWND dialog, int id, std::wstring& value, bool save)
{
    HWND combo = ::GetDlgItem(dialog, id);
    if (!combo)
        return;
    if (save) {
        LRESULT sel = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
        value.clear();
        if (sel != CB_ERR) {
            LRESULT n = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0);
            if (n != CB_ERR) {
                std::wstring text(static_cast<size_t>(n) + 1, L'\0');
                ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text.data()));
                text.resize(static_cast<size_t>(n));
                value = text;
            }
        }
        return;
    }
    // Starting at -1 searches the whole list, and the match ignores case. Selecting -1 clears the
    // selection.
    LRESULT found = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(value.c_str()));
    ::SendMessageW(combo, CB_SETCURSEL, found == CB_ERR ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(found), 0);
}

} // namespace ddx
