#pragma once
// The Preferences sheet: General, Recovery, Tools, the hex editor's and
// Viduradu Reveruv pages chosen by a mask; each page loads its keys when its
// window is made, shows them on its first activation, and writes them on
// OK. The keys only this dialog reads ([general] isupdate and show_tip,
// [filepreview], [log] kernel, the companion program's [rectool] and
// [burner]) steer nothing in this program: they are kept for whatever
// reads them. The boxes of isupdate and show_tip, which would steer this
// program's own start, are greyed (the resource script makes them so).
#include "app/Profile.h"
#include "app/Resource.h"
#include "framework/PropertySheet.h"
#include "ui/controls/AppMessenger.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>


// Page mask bits.
constexpr uint32_t kPageGeneral = 0x1;
constexpr uint32_t kPageRecovery = 0x4;
constexpr uint32_t kPageHexEditor = 0x8;
constexpr uint32_t kPageRecTool = 0x40;
constexpr uint32_t kPageTools = 0x100;

// 1 when the user pressed OK; 0 when cancelled or no page was chosen.
INT_PTR ShowPreferences(uint32_t mask);
// Writes every added page's defaults (and shows them where the page is up).
void RestoreDefaultSettings();
// A page of the running sheet was applied (the user pressed OK).
void NotePreferencesApplied();

class IPropertyPageResets {
public:
    virtual ~IPropertyPageResets() = default;
    virtual void ResetDefaults() = 0;
};

// A check box bound to a flag key.
struct CheckKey {
    int control;
    const char16_t* section;
    const char16_t* key;
    bool def;
    bool reset; // false: the key keeps its value on a reset
};

// What the pages share: the check-box table, the load/show/apply cycle.
template <class T>
class CPreferencesPage : public CPropertyPageImpl<T>, public IPropertyPageResets {
public:
    explicit CPreferencesPage(std::vector<CheckKey> checks) : m_checks(std::move(checks)), m_flags(m_checks.size()) {}

    bool OnSetActive()
    {
        if (!m_initialised) {
            Exchange(false);
            m_initialised = true;
        }
        return true;
    }
    bool OnApply()
    {
        Exchange(true);
        CProfile& s = GetSettings();
        for (size_t i = 0; i < m_checks.size(); ++i)
            s.WriteBool(m_checks[i].section, m_checks[i].key, m_flags[i] != 0);
        static_cast<T*>(this)->ApplyOwn();
        NotePreferencesApplied();
        return true;
    }
    void ResetDefaults() override
    {
        CProfile& s = GetSettings();
        for (const CheckKey& c : m_checks)
            if (c.reset)
                s.WriteBool(c.section, c.key, c.def);
        static_cast<T*>(this)->ResetOwn();
        if (this->IsWindow()) {
            LoadSettings();
            Exchange(false);
        }
    }
    void LoadSettings()
    {
        CProfile& s = GetSettings();
        for (size_t i = 0; i < m_checks.size(); ++i)
            m_flags[i] = s.GetBool(m_checks[i].section, m_checks[i].key, m_checks[i].def) ? 1 : 0;
        static_cast<T*>(this)->LoadOwn();
        m_initialised = false;
    }

    BEGIN_MSG_MAP(CPreferencesPage)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        CHAIN_MSG_MAP(CPropertyPageImpl<T>)
    END_MSG_MAP()

protected:
    // Fields to controls (save false) or back (save true).
    void Exchange(bool save)
    {
        for (size_t i = 0; i < m_checks.size(); ++i) {
            bool v = m_flags[i] != 0;
            ddxCheck(m_checks[i].control, v, save);
            m_flags[i] = v ? 1 : 0;
        }
        static_cast<T*>(this)->ExchangeOwn(save);
    }
    void ddxCheck(int id, bool& v, bool save);

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
    {
        LoadSettings();
        return TRUE;
    }

    std::vector<CheckKey> m_checks;
    std::vector<uint8_t> m_flags;
    bool m_initialised = false;
};

class CPageGeneral : public CPreferencesPage<CPageGeneral> {
public:
    enum { IDD = IDD_PAGE_GENERAL };
    CPageGeneral();

    BEGIN_MSG_MAP(CPageGeneral)
        COMMAND_ID_HANDLER(IDC_GEN_RESET_MESSAGES, OnResetMessages)
        COMMAND_ID_HANDLER(IDC_GEN_RESTORE_DEFAULTS, OnRestoreDefaults)
        CHAIN_MSG_MAP(CPreferencesPage<CPageGeneral>)
    END_MSG_MAP()

    void LoadOwn();
    void ExchangeOwn(bool save);
    void ApplyOwn();
    void ResetOwn();

private:
    LRESULT OnResetMessages(WORD, WORD, HWND, BOOL&);
    LRESULT OnRestoreDefaults(WORD, WORD, HWND, BOOL&);
    int32_t m_saveSession = 1;
};

class CPageRecovery : public CPreferencesPage<CPageRecovery> {
public:
    enum { IDD = IDD_PAGE_RECOVERY };
    CPageRecovery();

    BEGIN_MSG_MAP(CPageRecovery)
        COMMAND_ID_HANDLER(IDC_REC_PATH_BROWSE, OnBrowse)
        COMMAND_ID_HANDLER(IDC_REC_BKP_BROWSE, OnBrowse)
        COMMAND_ID_HANDLER(IDC_REC_BKP, OnBoxClicked)
        COMMAND_ID_HANDLER(IDC_REC_REPLACE, OnBoxClicked)
        CHAIN_MSG_MAP(CPreferencesPage<CPageRecovery>)
    END_MSG_MAP()

    void LoadOwn();
    void ExchangeOwn(bool save);
    void ApplyOwn();
    void ResetOwn();

private:
    LRESULT OnBrowse(WORD, WORD id, HWND, BOOL&);
    LRESULT OnBoxClicked(WORD, WORD, HWND, BOOL& handled);
    void UpdateEnabled();
    std::wstring m_path;
    std::wstring m_replaceChar;
    std::wstring m_backupPath;
};

class CPageTools : public CPreferencesPage<CPageTools> {
public:
    enum { IDD = IDD_PAGE_TOOLS };
    CPageTools();

    void LoadOwn();
    void ExchangeOwn(bool save);
    void ApplyOwn();
    void ResetOwn();

private:
    std::wstring m_columns;
};

// The companion program's page: how it lays out the files it is given, its
// burner's options (their box greyed, the boxes in it usable) and whether
// it collects marks from every view.
class CPageRecTool : public CPreferencesPage<CPageRecTool> {
public:
    enum { IDD = IDD_PAGE_RECTOOL };
    CPageRecTool();

    void LoadOwn();
    void ExchangeOwn(bool save);
    void ApplyOwn();
    void ResetOwn();

private:
    int32_t m_cache = 20;
    bool m_cacheValid = true;
};

class COptionsDlg : public CPropertySheetImpl<COptionsDlg> {
public:
    COptionsDlg() : CPropertySheetImpl<COptionsDlg>(L"Preferences") {}

    BEGIN_MSG_MAP(COptionsDlg)
        MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
        MESSAGE_HANDLER(WM_APP_RESTORE_DEFAULTS, OnRestoreDefaults)
    END_MSG_MAP()

private:
    LRESULT OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    LRESULT OnRestoreDefaults(UINT, WPARAM, LPARAM, BOOL&)
    {
        RestoreDefaultSettings();
        return 0;
    }
    bool m_centred = false;
};

// Pages of window families above this one come from makers the program
// installs: a maker adds its page to the sheet and returns it (null when
// it was not added). Returns the previous maker.
using PageMaker = std::unique_ptr<IPropertyPageResets> (*)(COptionsDlg& sheet);
PageMaker SetHexEditorPageMaker(PageMaker maker);

#include "framework/DataExchange.h"
template <class T>
void CPreferencesPage<T>::ddxCheck(int id, bool& v, bool save)
{
    ddx::Check(this->m_hWnd, id, v, save);
}
