#pragma once
// CUpdateUI: the enabled, checked, text and default states of a fixed set
// of command ids, kept in one table and applied to menus (when a popup
// opens) and to tool bars (at idle). Ids outside the table are left alone.
//
// The states are touched on the user-interface thread only.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class CUpdateUI {
public:
    enum : uint16_t { kMenu = 1, kToolBar = 2 };
    struct Entry {
        uint16_t id;
        uint16_t kinds; // kMenu, kToolBar or both
    };

    CUpdateUI() = default;
    CUpdateUI(const Entry* entries, size_t count) { UISetTable(entries, count); }
    virtual ~CUpdateUI() = default;

    void UISetTable(const Entry* entries, size_t count);
    bool UIHasId(UINT id) const { return Find(id) != nullptr; }
    size_t UIGetCount() const { return m_states.size(); }

    // False for an id outside the table.
    bool UIEnable(UINT id, bool enable);
    bool UISetCheck(UINT id, bool check);
    bool UISetText(UINT id, const std::wstring& text);
    bool UISetDefault(UINT id, bool isDefault);
    // An id outside the table counts as enabled and not checked.
    bool UIIsEnabled(UINT id) const;
    bool UIIsChecked(UINT id) const;

    // Sets the states of the table's menu ids found in the popup (not in
    // its submenus).
    void UIUpdateMenu(HMENU popup) const;
    // Tool bars whose buttons follow the table's tool-bar ids.
    void UIAddToolBar(HWND toolBar);
    void UIRemoveToolBar(HWND toolBar);
    // Applies the changed tool-bar states to every tool bar.
    void UIUpdateToolBar(bool force = false);

private:
    struct State {
        uint16_t id;
        uint16_t kinds;
        bool enabled = true;
        bool checked = false;
        bool isDefault = false;
        bool textSet = false;
        bool dirty = true;
        std::wstring text;
    };
    State* Find(UINT id);
    const State* Find(UINT id) const;

    std::vector<State> m_states;
    std::vector<HWND> m_toolBars;
};
