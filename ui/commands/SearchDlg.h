#pragma once
// CSearchView, "Search for Files and Folders": the criteria of one search
// on four pages in a tab views control (General, Date, Size, Attributes),
// the mask text with its recent list, and the targets ("Browse..." picks
// others). A page's tab shows " *" while the page holds a choice other
// than its default.
#include "framework/DialogImpl.h"
#include "ui/commands/CommandsResource.h"
#include "ui/commands/SearchDialogData.h"
#include "ui/controls/TabViewsCtrl.h"

#include <memory>
#include <string>

class CApplicationData;
class CSearchOptions;

// Runs the dialog modally over the option set: 1 for "Search Now", 2 for
// "Cancel" (also at once without data or option set).
INT_PTR ShowSearchDialog(CApplicationData* data, CSearchOptions* options);

// One criteria page: a child dialog that marks its tab.
class CSearchPage : public CDialogImplBaseT<> {
public:
    CSearchPage(UINT id, const wchar_t* title, CSearchOptions* options) : m_options(options), m_id(id), m_title(title) {}
    ~CSearchPage() override = default;

    HWND Create(HWND owner, CTabViewsCtrl* tabs);
    // Back to the page's defaults; the option set is not touched.
    virtual void Reset() = 0;
    // load: from the option set; else into it.
    virtual void Exchange(bool load) = 0;

    BEGIN_MSG_MAP(CSearchPage)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

protected:
    virtual void OnInit() {}
    virtual void OnControl(int id) = 0;
    // The page holds a choice other than its default.
    virtual bool IsChanged() = 0;
    void UpdateMark();
    bool Checked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }
    void Check(int id, bool on) { ::CheckDlgButton(m_hWnd, id, on ? BST_CHECKED : BST_UNCHECKED); }
    void Enable(int id, bool on) { ::EnableWindow(::GetDlgItem(m_hWnd, id), on ? TRUE : FALSE); }

    CSearchOptions* m_options;

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);

    UINT m_id;
    std::wstring m_title;
    CTabViewsCtrl* m_tabs = nullptr;
};

class CSearchOptGeneral : public CSearchPage {
public:
    explicit CSearchOptGeneral(CSearchOptions* o) : CSearchPage(IDD_SEARCH_GENERAL, L"General Criteria", o) {}
    void Reset() override;
    void Exchange(bool load) override;

protected:
    void OnControl(int id) override;
    bool IsChanged() override;
};

class CSearchOptDate : public CSearchPage {
public:
    explicit CSearchOptDate(CSearchOptions* o) : CSearchPage(IDD_SEARCH_DATE, L"Date Criteria", o) {}
    void Reset() override;
    void Exchange(bool load) override;

protected:
    void OnInit() override;
    void OnControl(int id) override;
    bool IsChanged() override;

private:
    searchdialog::eDateChoice Choice() const;
};

class CSearchOptSize : public CSearchPage {
public:
    explicit CSearchOptSize(CSearchOptions* o) : CSearchPage(IDD_SEARCH_SIZE, L"Size Criteria", o) {}
    void Reset() override;
    void Exchange(bool load) override;

protected:
    void OnControl(int id) override;
    bool IsChanged() override;

private:
    searchdialog::eSizeChoice Choice() const;
};

class CSearchOptAtr : public CSearchPage {
public:
    explicit CSearchOptAtr(CSearchOptions* o) : CSearchPage(IDD_SEARCH_ATTRIBUTES, L"File Attributes Criteria", o) {}
    void Reset() override;
    void Exchange(bool load) override;

protected:
    void OnControl(int id) override;
    bool IsChanged() override;
};

class CSearchView : public CDialogImpl<CSearchView> {
public:
    enum { IDD = IDD_SEARCH };

    CSearchView(CApplicationData* data, CSearchOptions* options) : m_data(data), m_options(options) {}
    ~CSearchView() override;

    BEGIN_MSG_MAP(CSearchView)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        COMMAND_ID_HANDLER(IDOK, OnSearchNow)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_ID_HANDLER(IDC_SRC_DEFAULTS, OnDefaults)
        COMMAND_ID_HANDLER(IDC_SRC_BROWSE, OnBrowse)
        // The tab views control switches its pages on its own reflected notifications.
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSearchNow(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnDefaults(WORD, WORD, HWND, BOOL&);
    LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
    void Reset();
    void ShowTargets();

    CTabViewsCtrl m_tabs;
    HWND m_mask = nullptr;
    std::unique_ptr<CSearchPage> m_pages[4];
    CApplicationData* m_data;
    CSearchOptions* m_options;
    searchdialog::CRecentMasks m_recent;
};
