#pragma once
// Owners of menus and accelerator tables.
//
// CMenu destroys the menu it holds (a menu attached to a window or handed
// to another owner is detached first). CAccelerator keeps the table's
// entries as well, so that a caller can ask which command a key would run
// before it lets the table translate it.
#include <windows.h>

#include <utility>
#include <vector>

class CMenu {
public:
    CMenu() = default;
    explicit CMenu(HMENU menu) : m_menu(menu) {}
    ~CMenu() { Destroy(); }
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    bool LoadMenu(UINT id);
    bool CreatePopupMenu()
    {
        Destroy();
        m_menu = ::CreatePopupMenu();
        return m_menu != nullptr;
    }
    void Destroy()
    {
        if (m_menu)
            ::DestroyMenu(m_menu);
        m_menu = nullptr;
    }
    void Attach(HMENU menu)
    {
        Destroy();
        m_menu = menu;
    }
    HMENU Detach() { return std::exchange(m_menu, nullptr); }
    HMENU Get() const { return m_menu; }
    operator HMENU() const { return m_menu; }
    int GetItemCount() const { return m_menu ? ::GetMenuItemCount(m_menu) : 0; }
    HMENU GetSubMenu(int position) const { return m_menu ? ::GetSubMenu(m_menu, position) : nullptr; }

private:
    HMENU m_menu = nullptr;
};

class CAccelerator {
public:
    CAccelerator() = default;
    ~CAccelerator() { Destroy(); }
    CAccelerator(const CAccelerator&) = delete;
    CAccelerator& operator=(const CAccelerator&) = delete;

    bool LoadAccelerators(UINT id);
    bool Create(const ACCEL* entries, int count);
    void Destroy();
    HACCEL Get() const { return m_accel; }
    bool IsNull() const { return m_accel == nullptr; }
    const std::vector<ACCEL>& GetEntries() const { return m_entries; }

    // The command a key message would run; 0 when it runs none.
    WORD FindCommand(const MSG& msg) const;
    BOOL Translate(HWND wnd, MSG* msg) const { return m_accel ? ::TranslateAcceleratorW(wnd, m_accel, msg) : FALSE; }

private:
    HACCEL m_accel = nullptr;
    bool m_owned = false; // made by Create; a loaded resource table is not destroyed
    std::vector<ACCEL> m_entries;
};
