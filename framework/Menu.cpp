/*
 * Loads menus and accelerator tables from the module's resources, or builds a table from an array,
 * and looks up the command of a key message. Each loader first drops what was held, so a failure
 * leaves the object empty. CAccelerator keeps m_entries in step with the table, and FindCommand
 * searches that copy.
 */
#include "framework/Menu.h"

#include "framework/AppModule.h"

bool CMenu::LoadMenu(UINT id)
{
    Destroy();
    m_menu = ::LoadMenuW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(id));
    return m_menu != nullptr;
}

bool CAccelerator::LoadAccelerators(UINT id)
{
    Destroy();
    m_accel = ::LoadAcceleratorsW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(id));
    if (!m_accel)
        return false;
    // With a null buffer the call only returns the number of entries, which sizes the vector for
    // the second call.
    int n = ::CopyAcceleratorTableW(m_accel, nullptr, 0);
    if (n > 0) {
        m_entries.resize(static_cast<size_t>(n));
        ::CopyAcceleratorTableW(m_accel, m_entries.data(), n);
    }
    return true;
}

bool CAccelerator::Create(const ACCEL* entries, int count)
{
    Destroy();
    if (!entries || count <= 0)
        return false;
    m_accel = ::CreateAcceleratorTableW(const_cast<ACCEL*>(entries), count);
    if (!m_accel)
        return false;
    m_owned = true;
    m_entries.assign(entries, entries + count);
    return true;
}

void CAccelerator::Destroy()
{
    // Only a table made by Create is destroyed; one loaded from a resource is just forgotten.
    if (m_accel && m_owned)
        ::DestroyAcceleratorTable(m_accel);
    m_accel = nullptr;
    m_owned = false;
    m_entries.clear();
}

WORD CAccelerator::FindCommand(const MSG& msg) const
{
    bool keyDown = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    bool charMsg = msg.message == WM_CHAR || msg.message == WM_SYSCHAR;
    if (!keyDown && !charMsg)
        return 0;
    bool shift = ::GetKeyState(VK_SHIFT) < 0;
    bool control = ::GetKeyState(VK_CONTROL) < 0;
    bool alt = ::GetKeyState(VK_MENU) < 0 || msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSCHAR;
    for (const ACCEL& a : m_entries) {
        bool virtKey = (a.fVirt & FVIRTKEY) != 0;
        // For key-down messages wParam is a virtual key, for character messages a character code,
        // so an entry is compared only with its own kind.
        if (virtKey != keyDown || a.key != msg.wParam)
            continue;
        if (virtKey) {
            // Modifiers must match exactly: an entry for Ctrl+S does not answer to Ctrl+Shift+S.
            if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != control ||
                ((a.fVirt & FALT) != 0) != alt)
                continue;
        }
        return a.cmd;
    }
    return 0;
}
