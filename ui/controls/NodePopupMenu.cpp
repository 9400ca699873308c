/*
 * Builds a pop-up menu from the bottom up: each insertion goes to position 0, so callers add items
 * in the reverse of the order shown. A menu passed in is only borrowed, while one created here is
 * destroyed with the object.
 */
#include "ui/controls/NodeWindows.h"

#include <string>

namespace {
void InsertFirst(HMENU menu, UINT mask, UINT type, UINT id, HMENU sub, const std::u16string& text)
{
    std::wstring w(text.begin(), text.end());
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = mask;
    mi.fType = type;
    mi.wID = id;
    mi.hSubMenu = sub;
    mi.dwTypeData = w.data();
    InsertMenuItemW(menu, 0, TRUE, &mi);
}
} // namespace

CNodePopupMenu::CNodePopupMenu(HMENU menu) : m_menu(menu ? menu : CreatePopupMenu()), m_owned(menu == nullptr) {}

CNodePopupMenu::~CNodePopupMenu()
{
    if (m_owned && m_menu)
        DestroyMenu(m_menu);
}

void CNodePopupMenu::InsertItemFirst(uint32_t command, const std::u16string& text)
{
    InsertFirst(m_menu, MIIM_ID | MIIM_STRING | MIIM_FTYPE, MFT_STRING, command, nullptr, text);
}

void CNodePopupMenu::InsertSeparatorFirst() { InsertFirst(m_menu, MIIM_FTYPE, MFT_SEPARATOR, 0, nullptr, u""); }

INodeMenu& CNodePopupMenu::InsertSubMenuFirst(const std::u16string& caption)
{
    HMENU sub = CreatePopupMenu();
    InsertFirst(m_menu, MIIM_SUBMENU | MIIM_STRING | MIIM_FTYPE, MFT_STRING, 0, sub, caption);
    // The submenu now belongs to this menu, which destroys it with itself.
    m_subs.push_back(std::make_unique<CNodePopupMenu>(sub));
    // The wrappers are held by pointer, so this reference stays valid when m_subs grows, for as
    // long as this object lives.
    return *m_subs.back();
}

// FALSE makes the value a command id rather than a position.
void CNodePopupMenu::SetDefaultItem(uint32_t command) { SetMenuDefaultItem(m_menu, command, FALSE); }
