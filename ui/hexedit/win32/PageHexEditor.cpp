/*
 * Connects the controls of the hex editor's preferences page with the stored settings. The check
 * boxes are described to the base class in the constructor's table; the text size and the start
 * flag pass through the four Own methods. LoadOwn reads them into members, ExchangeOwn moves the
 * size between its member and the combo box, and ApplyOwn writes both back. ResetOwn writes
 * defaults straight to the settings.
 */
#include "ui/hexedit/win32/PageHexEditor.h"

#include "ui/hexedit/HexEditorSettings.h"

namespace {

constexpr const char16_t* kSection = u"hexeditor";

// The size is stored as the item's data, so reading a selection never depends on its text or
// position.
struct SizeItem {
    const wchar_t* text;
    int32_t size;
};
// The sizes of the editor's text-size commands, largest first.
constexpr SizeItem kSizes[] = {{L"Largest", 18}, {L"Larger", 14}, {L"Medium", 12}, {L"Smaller", 10}, {L"Smallest", 8}};

} // namespace

// Each row ties a control to a key in the section. The keys name stored values, so renaming one
// loses what users have saved under it.
CPageHexEditor::CPageHexEditor()
    : CPreferencesPage({{IDC_HEXPAGE_SHOW_STAT, kSection, u"show_stat", true, true},
                        {IDC_HEXPAGE_SHOW_INFO, kSection, u"show_info", true, true},
                        {IDC_HEXPAGE_HEX_ADDRESS, kSection, u"is_hex_address", false, true},
                        {IDC_HEXPAGE_8BIT, kSection, u"show_8bit", true, true},
                        {IDC_HEXPAGE_U8BIT, kSection, u"show_U8bit", true, true},
                        {IDC_HEXPAGE_16BIT, kSection, u"show_16bit", true, true},
                        {IDC_HEXPAGE_U16BIT, kSection, u"show_U16bit", true, true},
                        {IDC_HEXPAGE_32BIT, kSection, u"show_32bit", true, true},
                        {IDC_HEXPAGE_U32BIT, kSection, u"show_U32bit", true, true},
                        {IDC_HEXPAGE_64BIT, kSection, u"show_64bit", true, true},
                        {IDC_HEXPAGE_BINARY, kSection, u"show_binary", true, true},
                        {IDC_HEXPAGE_FLOAT, kSection, u"show_float", true, true},
                        {IDC_HEXPAGE_DOUBLE, kSection, u"show_double", true, true}})
{
}

void CPageHexEditor::LoadOwn()
{
    CProfile& s = GetSettings();
    // The stored number may be anything, so it is sanitised on reading as well as on writing.
    m_fontSize = hexsettings::SanitizeFontSize(s.GetInt64(kSection, u"font_size", 12));
    m_showAtStart = s.GetBool(kSection, u"show_at_start", true);
}

void CPageHexEditor::ExchangeOwn(bool save)
{
    HWND list = GetDlgItem(IDC_HEXPAGE_FONT_SIZE);
    if (save) {
        // Without a selection the member keeps the loaded size. That happens when the size matches
        // no entry, as 11 would.
        const LRESULT at = ::SendMessageW(list, CB_GETCURSEL, 0, 0);
        if (at != CB_ERR)
            m_fontSize = static_cast<int32_t>(::SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        return;
    }
    if (m_sizesShown)
        return;
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (const SizeItem& item : kSizes) {
        // The index returned by the box is used for the data and the selection, so both stay right
        // even if the box sorts its entries.
        const LRESULT at = ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text));
        ::SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), item.size);
        if (item.size == m_fontSize)
            ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
    m_sizesShown = true;
}

void CPageHexEditor::ApplyOwn()
{
    CProfile& s = GetSettings();
    s.WriteBool(kSection, u"show_at_start", m_showAtStart);
    s.WriteInt(kSection, u"font_size", hexsettings::SanitizeFontSize(m_fontSize));
}

void CPageHexEditor::ResetOwn()
{
    // These values must match the fallbacks in LoadOwn. The members and the combo box are left as
    // they are.
    CProfile& s = GetSettings();
    s.WriteBool(kSection, u"show_at_start", true);
    s.WriteInt(kSection, u"font_size", 12);
}

std::unique_ptr<IPropertyPageResets> MakeHexEditorPage(COptionsDlg& sheet)
{
    auto page = std::make_unique<CPageHexEditor>();
    // If the sheet refuses the page, the object is destroyed here. Otherwise the caller owns it
    // and must keep it as long as the sheet uses it.
    if (!sheet.AddPage(page->Create()))
        return nullptr;
    return page;
}
