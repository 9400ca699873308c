/*
 * Runs a modal preferences sheet whose pages are picked by a bit mask, and moves each page's
 * values between the settings, the page's fields and its controls. The shared page base drives the
 * hooks defined here: LoadOwn when the window is made, ExchangeOwn to show or read the controls,
 * ApplyOwn on OK and ResetOwn on a reset. A reset and the two log lines take effect at once, while
 * edited values reach the settings only on OK. The list of resettable pages and the applied flag
 * are shared by the sheet's run and the message handlers, and mean something only while a sheet is
 * up.
 */
#include "ui/shell/Preferences.h"

#include "app/ApplicationLog.h"
#include "ui/controls/WideString.h"
#include "ui/shell/FolderBrowser.h"

#include <shlobj.h>

#include <memory>

namespace {

// The pages of the running sheet that can be reset, in the order added.
std::vector<IPropertyPageResets*> g_resetList;
// Cleared before each run, set by a page's OnApply, and read once the modal loop has ended.
bool g_applied = false;
PageMaker g_hexEditorPage = nullptr;

// Gives an empty string when the folder cannot be found, so the path keys then default to empty
// text.
std::wstring DocumentsFolder()
{
    wchar_t path[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::wstring();
    return path;
}

std::wstring Get(const char16_t* section, const char16_t* key, const std::wstring& def)
{
    return ToWide(GetSettings().GetString(section, key, ToU16(def)));
}

void Put(const char16_t* section, const char16_t* key, const std::wstring& value)
{
    GetSettings().WriteString(section, key, ToU16(value));
}

// The reset list keeps a plain pointer while the caller's vector owns the page. Moving the
// unique_ptr into the vector does not move the page itself, so the pointer stays good for as long
// as the vector lives.
template <class Page>
void AddPage(COptionsDlg& sheet, std::vector<std::unique_ptr<IPropertyPageResets>>& pages)
{
    auto page = std::make_unique<Page>();
    if (!sheet.AddPage(page->Create()))
        return; // left out of the sheet and of the reset list
    g_resetList.push_back(page.get());
    pages.push_back(std::move(page));
}

} // namespace

// Pages are tested one bit at a time in a fixed order, so mask 0x101 shows General and then Tools.
// Bits that match no page are ignored. A negative result of DoModal is passed on when nothing was
// applied; a positive one then becomes 0.
INT_PTR ShowPreferences(uint32_t mask)
{
    COptionsDlg sheet;
    g_resetList.clear();
    g_applied = false;
    std::vector<std::unique_ptr<IPropertyPageResets>> pages;
    if (mask & kPageGeneral)
        AddPage<CPageGeneral>(sheet, pages);
    if (mask & kPageRecovery)
        AddPage<CPageRecovery>(sheet, pages);
    if (mask & kPageTools)
        AddPage<CPageTools>(sheet, pages);
    // The maker adds its page to the sheet itself, so there is no AddPage call here. Without a
    // maker the bit is ignored: mask 0x8 alone then leaves the sheet empty and the call returns 0.
    if ((mask & kPageHexEditor) && g_hexEditorPage) {
        if (auto page = g_hexEditorPage(sheet)) {
            g_resetList.push_back(page.get());
            pages.push_back(std::move(page));
        }
    }
    if (mask & kPageRecTool)
        AddPage<CPageRecTool>(sheet, pages);
    if (sheet.GetPageCount() == 0) {
        g_resetList.clear();
        return 0;
    }
    // Removes the Apply button, so the pages are applied by OK alone.
    sheet.AddFlags(PSH_NOAPPLYNOW);
    INT_PTR r = sheet.DoModal(::GetActiveWindow());
    // The pages die with this call's vector; the list must not keep pointers to them.
    g_resetList.clear();
    // The system answers 0 after OK when no page reported a change: OK is
    // what counts here.
    return g_applied ? 1 : (r < 0 ? r : 0);
}

// A null maker takes the hex editor page out again. The caller can hand the returned maker back
// later to restore it.
PageMaker SetHexEditorPageMaker(PageMaker maker)
{
    PageMaker previous = g_hexEditorPage;
    g_hexEditorPage = maker;
    return previous;
}

void NotePreferencesApplied()
{
    g_applied = true;
}

// Writes to the settings straight away, so cancelling the sheet afterwards does not bring the old
// values back. A page whose window does not exist yet picks up the defaults when it loads.
void RestoreDefaultSettings()
{
    for (IPropertyPageResets* page : g_resetList)
        page->ResetDefaults();
    GetAppLog().Write(kLogInfo, u"Default application settings has been set");
}

LRESULT COptionsDlg::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    // WM_SHOWWINDOW comes for hiding too, with wParam 0. Centring only on the first show keeps a
    // place the user has since moved the sheet to.
    if (wParam && !m_centred) {
        CenterWindow(GetOwner());
        m_centred = true;
    }
    ::SetWindowContextHelpId(m_hWnd, 2050);
    // Lets the default handling of the message go on.
    handled = FALSE;
    return 0;
}


// ---- General ----

CPageGeneral::CPageGeneral()
    : CPreferencesPage({{IDC_GEN_LOAD_S, u"general", u"load_s", false, true},
                        {IDC_GEN_ISUPDATE, u"general", u"isupdate", false, true},
                        {IDC_GEN_SHOW_PROP_FF, u"general", u"show_prop_ff", false, true},
                        {IDC_GEN_SHOW_TIP, u"general", u"show_tip", true, true},
                        {IDC_GEN_SHOW_HELP, u"general", u"show_help", true, true},
                        {IDC_GEN_IGNORE, u"general", u"ignore", true, true},
                        {IDC_GEN_SOUND, u"general", u"sound", true, true}})
{
}

void CPageGeneral::LoadOwn()
{
    m_saveSession = GetSettings().GetInt(u"general", u"save_s", 1);
    if (m_saveSession < 0 || m_saveSession > 2)
        m_saveSession = 1; // a value no radio stands for: show and keep the default
}

void CPageGeneral::ExchangeOwn(bool save)
{
    // Radio order: ask (1), autosave (2), exit without saving (0).
    const std::vector<int> ids = {IDC_GEN_NOSAVE, IDC_GEN_ASK, IDC_GEN_AUTOSAVE};
    // The ids stand in the order of the stored values, so the position is the value: 0 no save, 1
    // ask, 2 autosave. Keep that order when changing the list.
    if (!save) {
        // A copy, so that showing the value cannot change the field.
        int v = m_saveSession;
        ddx::Radio(m_hWnd, ids, v, false);
        return;
    }
    if (::IsDlgButtonChecked(m_hWnd, IDC_GEN_NOSAVE) == BST_CHECKED)
        m_saveSession = 0;
    else if (::IsDlgButtonChecked(m_hWnd, IDC_GEN_ASK) == BST_CHECKED)
        m_saveSession = 1;
    else
        m_saveSession = 2;
}

void CPageGeneral::ApplyOwn()
{
    GetSettings().WriteInt(u"general", u"save_s", m_saveSession);
}

// Writes the settings only; ResetDefaults reloads the field and the controls afterwards if the
// window exists. The value must match the default in LoadOwn.
void CPageGeneral::ResetOwn()
{
    GetSettings().WriteInt(u"general", u"save_s", 1);
}

LRESULT CPageGeneral::OnResetMessages(WORD, WORD, HWND, BOOL&)
{
    GetSettings().WriteSection(u"messages", {});
    GetAppLog().Write(kLogInfo, u"All application warning messages has been reset");
    return 0;
}

// Goes through the sheet because the reset covers all its added pages, not just this one. The
// message is sent, not posted, so the reset is done, this page's included, before the handler
// returns.
LRESULT CPageGeneral::OnRestoreDefaults(WORD, WORD, HWND, BOOL&)
{
    HWND sheet = GetSheet();
    if (::IsWindow(sheet))
        ::SendMessageW(sheet, WM_APP_RESTORE_DEFAULTS, 0, 0);
    return 0;
}

// ---- Recovery ----

CPageRecovery::CPageRecovery()
    : CPreferencesPage({{IDC_REC_REPLACE, u"recovery", u"replace", true, true},
                        {IDC_REC_SAME, u"recovery", u"same", false, true},
                        {IDC_REC_BROWSE, u"recovery", u"browse", true, true},
                        {IDC_REC_BKP, u"restore", u"bkp", true, true}})
{
}

// The documents folder stands in for either path while its key is missing; it is not stored until
// OK or a reset.
void CPageRecovery::LoadOwn()
{
    std::wstring documents = DocumentsFolder();
    m_path = Get(u"recovery", u"path", documents);
    m_replaceChar = Get(u"recovery", u"replace_char", L"_");
    m_backupPath = Get(u"restore", u"bkp_path", documents);
}

void CPageRecovery::ExchangeOwn(bool save)
{
    ddx::Text(m_hWnd, IDC_REC_PATH, m_path, save);
    ddx::Text(m_hWnd, IDC_REC_REPLACE_CHAR, m_replaceChar, save);
    ddx::Text(m_hWnd, IDC_REC_BKP_PATH, m_backupPath, save);
    // The base fills the check boxes before it calls ExchangeOwn, so their states can already be
    // read here.
    if (!save)
        UpdateEnabled();
}

void CPageRecovery::ApplyOwn()
{
    Put(u"recovery", u"path", m_path);
    Put(u"recovery", u"replace_char", m_replaceChar);
    Put(u"restore", u"bkp_path", m_backupPath);
}

void CPageRecovery::ResetOwn()
{
    std::wstring documents = DocumentsFolder();
    Put(u"recovery", u"path", documents);
    Put(u"recovery", u"replace_char", L"_");
    Put(u"restore", u"bkp_path", documents);
}

// Reads the boxes themselves, not m_flags, which take on a click only when the page is applied.
void CPageRecovery::UpdateEnabled()
{
    BOOL backup = ::IsDlgButtonChecked(m_hWnd, IDC_REC_BKP) == BST_CHECKED;
    ::EnableWindow(GetDlgItem(IDC_REC_BKP_LABEL), backup);
    ::EnableWindow(GetDlgItem(IDC_REC_BKP_PATH), backup);
    ::EnableWindow(GetDlgItem(IDC_REC_BKP_BROWSE), backup);
    ::EnableWindow(GetDlgItem(IDC_REC_REPLACE_CHAR), ::IsDlgButtonChecked(m_hWnd, IDC_REC_REPLACE) == BST_CHECKED);
}

LRESULT CPageRecovery::OnBoxClicked(WORD, WORD, HWND, BOOL& handled)
{
    UpdateEnabled();
    // Lets the click travel on to the other handlers.
    handled = FALSE;
    return 0;
}

LRESULT CPageRecovery::OnBrowse(WORD, WORD id, HWND, BOOL&)
{
    // Starts at the value last loaded, not at the edit's text.
    std::wstring folder = id == IDC_REC_PATH_BROWSE ? m_path : m_backupPath;
    // The chosen folder goes into the edit only; m_path and m_backupPath take it when the page is
    // applied, so Cancel drops it.
    if (BrowseForFolder(L"", folder, m_hWnd) == 1)
        ::SetDlgItemTextW(m_hWnd, id == IDC_REC_PATH_BROWSE ? IDC_REC_PATH : IDC_REC_BKP_PATH, folder.c_str());
    return 0;
}

// ---- Tools ----

CPageTools::CPageTools()
    : CPreferencesPage({{IDC_TOOLS_FOLLOW, u"filepreview", u"follow", false, true},
                        {IDC_TOOLS_LOG_SHOW, u"log", u"show", false, true},
                        {IDC_TOOLS_LOG_KERNEL, u"log", u"kernel", false, true},
                        {IDC_TOOLS_LOG_DEBUG, u"log", u"debug", true, true},
                        {IDC_TOOLS_LOG_WRITE, u"log", u"write", true, true}})
{
}

void CPageTools::LoadOwn()
{
    int32_t cols = GetSettings().GetInt(u"filepreview", u"cols", 2);
    if (cols < 1 || cols > 4)
        cols = 2; // a count the list does not offer: show and keep the default
    // Kept as text because the combo box is exchanged by its text: a stored 3 becomes "3", a
    // stored 7 becomes "2".
    m_columns = std::to_wstring(cols);
}

void CPageTools::ExchangeOwn(bool save)
{
    // The list is filled before ComboText so that the value has an entry to match. It is emptied
    // first because a reset shows the page again, which would otherwise leave eight entries.
    if (!save) {
        HWND combo = GetDlgItem(IDC_TOOLS_COLS);
        ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        for (const wchar_t* t : {L"1", L"2", L"3", L"4"})
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    }
    ddx::ComboText(m_hWnd, IDC_TOOLS_COLS, m_columns, save);
}

void CPageTools::ApplyOwn()
{
    Put(u"filepreview", u"cols", m_columns);
}

void CPageTools::ResetOwn()
{
    GetSettings().WriteInt(u"filepreview", u"cols", 2);
}

// ---- Viduradu Reveruv ----

namespace {
// [rectool] path_constr: the files' paths ignored, or rebuilt in full.
constexpr int32_t kIgnorePath = 0;
// A stored 1 matches neither constant: the page shows it as kIgnorePath, and OK then writes 0.
constexpr int32_t kFullPath = 2;
} // namespace

// The last entry is not reset, so restoring the defaults leaves dyn_sync as it was.
CPageRecTool::CPageRecTool()
    : CPreferencesPage({{IDC_RT_FINAL, u"burner", u"final", true, true},
                        {IDC_RT_ERASE, u"burner", u"erase", true, true},
                        {IDC_RT_OPC, u"burner", u"opc", true, true},
                        {IDC_RT_PROOF, u"burner", u"proof", true, true},
                        {IDC_RT_EJECT, u"burner", u"eject", true, true},
                        {IDC_RT_DYN_SYNC, u"rectool", u"dyn_sync", false, false}})
{
}

void CPageRecTool::LoadOwn()
{
    m_cache = GetSettings().GetInt(u"burner", u"cache", 20);
    // Clears the mark an earlier unreadable entry may have left.
    m_cacheValid = true;
}

void CPageRecTool::ExchangeOwn(bool save)
{
    if (save) {
        m_cacheValid = ddx::Int(m_hWnd, IDC_RT_CACHE, m_cache, true);
        // An entry that cannot be read counts as 0, and m_cacheValid carries the failure to
        // ApplyOwn.
        if (!m_cacheValid)
            m_cache = 0;
        return;
    }
    // The path choice is read from the file each time it is shown.
    int32_t path = GetSettings().GetInt(u"rectool", u"path_constr", kIgnorePath);
    if (path != kIgnorePath && path != kFullPath)
        path = kIgnorePath; // a value no radio stands for: show and keep the default
    ::CheckDlgButton(m_hWnd, IDC_RT_IGNORE_PATH, path == kIgnorePath ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, IDC_RT_FULL_PATH, path == kFullPath ? BST_CHECKED : BST_UNCHECKED);
    // The burner's box shows greyed; the boxes inside it stay usable.
    ::EnableWindow(GetDlgItem(IDC_RT_BURNER_BOX), FALSE);
    ddx::Int(m_hWnd, IDC_RT_CACHE, m_cache, false);
}

void CPageRecTool::ApplyOwn()
{
    CProfile& s = GetSettings();
    // The path choice has no field, so it is taken from the radio button here; anything but a
    // checked "ignore" button is stored as kFullPath.
    const bool ignore = ::IsDlgButtonChecked(m_hWnd, IDC_RT_IGNORE_PATH) == BST_CHECKED;
    s.WriteInt(u"rectool", u"path_constr", ignore ? kIgnorePath : kFullPath);
    s.WriteInt(u"burner", u"cache", m_cache);
    if (!m_cacheValid) {
        ::MessageBeep(MB_ICONWARNING);
        ::SetFocus(GetDlgItem(IDC_RT_CACHE));
    }
}

// Both values must match the fallbacks used in LoadOwn and ExchangeOwn, or a reset page would
// differ from one with no stored keys.
void CPageRecTool::ResetOwn()
{
    CProfile& s = GetSettings();
    s.WriteInt(u"rectool", u"path_constr", kIgnorePath);
    s.WriteInt(u"burner", u"cache", 20);
}
