#pragma once
// CPageHexEditor: the "Hex Editor" page of the Preferences sheet: which
// panes the editor shows, its offset format and text size, and which value
// types the data inspector lists (section "hexeditor").
#include "ui/hexedit/HexEditResource.h"
#include "ui/shell/Preferences.h"

#include <cstdint>
#include <memory>

class CPageHexEditor : public CPreferencesPage<CPageHexEditor> {
public:
    enum { IDD = IDD_HEX_PREFERENCES_PAGE };
    CPageHexEditor();

    void LoadOwn();
    void ExchangeOwn(bool save);
    void ApplyOwn();
    void ResetOwn();

private:
    int32_t m_fontSize = 12;
    // The inspector's shown flag at start: no control shows it; the page
    // writes back what it read, so OK leaves it as the inspector kept it.
    bool m_showAtStart = true;
    // The size list is filled and selected once; a reset keeps its selection.
    bool m_sizesShown = false;
};

// Adds a new page to the sheet (the maker the program installs for mask 8).
std::unique_ptr<IPropertyPageResets> MakeHexEditorPage(COptionsDlg& sheet);
