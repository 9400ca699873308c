/*
 * Keeps one state per command id and copies it to menus and tool bars. The setters change only the
 * stored state; UIUpdateMenu writes it into a popup on each call, while UIUpdateToolBar sends just
 * the states marked dirty unless forced. A setter returns false for an id that UISetTable did not
 * register, so the table has to be set first.
 */
#include "framework/UpdateUI.h"

#include <commctrl.h>

#include <algorithm>

void CUpdateUI::UISetTable(const Entry* entries, size_t count)
{
    // Earlier states, with their texts and checks, are dropped; tool bars stay registered.
    m_states.clear();
    for (size_t i = 0; i < count; ++i) {
        // With a repeated id the first entry wins, and the kinds of later ones are not merged in.
        if (Find(entries[i].id))
            continue;
        State s;
        s.id = entries[i].id;
        s.kinds = entries[i].kinds;
        m_states.push_back(s);
    }
}

CUpdateUI::State* CUpdateUI::Find(UINT id)
{
    for (auto& s : m_states)
        if (s.id == id)
            return &s;
    return nullptr;
}

const CUpdateUI::State* CUpdateUI::Find(UINT id) const
{
    return const_cast<CUpdateUI*>(this)->Find(id);
}

bool CUpdateUI::UIEnable(UINT id, bool enable)
{
    State* s = Find(id);
    if (!s)
        return false;
    if (s->enabled != enable) {
        s->enabled = enable;
        s->dirty = true;
    }
    return true;
}

bool CUpdateUI::UISetCheck(UINT id, bool check)
{
    State* s = Find(id);
    if (!s)
        return false;
    if (s->checked != check) {
        s->checked = check;
        s->dirty = true;
    }
    return true;
}

bool CUpdateUI::UISetText(UINT id, const std::wstring& text)
{
    State* s = Find(id);
    if (!s)
        return false;
    // No dirty mark is needed: the text is used by UIUpdateMenu alone, which does not look at that
    // flag.
    s->text = text;
    s->textSet = true;
    return true;
}

bool CUpdateUI::UISetDefault(UINT id, bool isDefault)
{
    State* s = Find(id);
    if (!s)
        return false;
    s->isDefault = isDefault;
    return true;
}

bool CUpdateUI::UIIsEnabled(UINT id) const
{
    const State* s = Find(id);
    // An unknown id counts as enabled, while UIIsChecked reports it as unchecked.
    return !s || s->enabled;
}

bool CUpdateUI::UIIsChecked(UINT id) const
{
    const State* s = Find(id);
    return s && s->checked;
}

void CUpdateUI::UIUpdateMenu(HMENU popup) const
{
    if (!popup)
        return;
    int count = ::GetMenuItemCount(popup);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
        if (!::GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info) || info.hSubMenu ||
            (info.fType & MFT_SEPARATOR))
            continue;
        const State* s = Find(info.wID);
        if (!s || !(s->kinds & kMenu))
            continue;
        MENUITEMINFOW set{};
        set.cbSize = sizeof set;
        set.fMask = MIIM_STATE;
        // The state is written as a whole, so a check or default mark the item had from elsewhere
        // is replaced.
        set.fState = (s->enabled ? MFS_ENABLED : MFS_DISABLED) | (s->checked ? MFS_CHECKED : MFS_UNCHECKED) |
                     (s->isDefault ? MFS_DEFAULT : 0);
        // Until UISetText is called the item keeps its own label; after that even an empty text is
        // written.
        if (s->textSet) {
            set.fMask |= MIIM_STRING;
            set.dwTypeData = const_cast<wchar_t*>(s->text.c_str());
        }
        ::SetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &set);
    }
}

void CUpdateUI::UIAddToolBar(HWND toolBar)
{
    if (toolBar && std::find(m_toolBars.begin(), m_toolBars.end(), toolBar) == m_toolBars.end())
        m_toolBars.push_back(toolBar);
    // Forced because a new bar has seen none of the states, and their dirty marks may already be
    // cleared by an earlier update.
    UIUpdateToolBar(true);
}

void CUpdateUI::UIRemoveToolBar(HWND toolBar)
{
    m_toolBars.erase(std::remove(m_toolBars.begin(), m_toolBars.end(), toolBar), m_toolBars.end());
}

void CUpdateUI::UIUpdateToolBar(bool force)
{
    for (auto& s : m_states) {
        if (!(s.kinds & kToolBar) || (!s.dirty && !force))
            continue;
        for (HWND tb : m_toolBars) {
            if (!::IsWindow(tb))
                continue;
            // A negative index means that this bar has no button for the command.
            if (::SendMessageW(tb, TB_COMMANDTOINDEX, s.id, 0) < 0)
                continue;
            ::SendMessageW(tb, TB_ENABLEBUTTON, s.id, MAKELPARAM(s.enabled ? TRUE : FALSE, 0));
            ::SendMessageW(tb, TB_CHECKBUTTON, s.id, MAKELPARAM(s.checked ? TRUE : FALSE, 0));
        }
        // Cleared even if no bar has the button; a bar added later gets the state through the
        // forced update.
        s.dirty = false;
    }
}
