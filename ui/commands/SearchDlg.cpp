/*
 * Runs the modal search dialog: a mask field, the target list and four tabbed pages of criteria,
 * all working on one CSearchOptions owned by the caller. On start the controls are reset to
 * defaults, the saved flags are loaded, and the pages take over what they can show through
 * Exchange(true). User input stays in the controls until the search button is pressed; then the
 * mask text and Exchange(false) of the pages write it back, and the options are saved. The folder
 * choice is different, as it works on the options directly. The pages mark their tab when their
 * controls differ from the defaults.
 */
#include "ui/commands/SearchDlg.h"

#include "app/Profile.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeOrphans.h"
#include "nodes/NodeRoot.h"
#include "nodes/SearchContext.h"
#include "ui/commands/FoldersForSearchDlg.h"
#include "ui/commands/SearchCommand.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"
#include "ui/shell/ApplicationData.h"

#include <commctrl.h>

#include <ctime>
#include <mutex>

using namespace searchdialog;

namespace {
// Ties a check box of the attribute page to its bit in attributeMask. The report's word table
// covers the same twelve bits; one added only here would be searched for but not named there.
struct sAttributeBox {
    int id;
    uint32_t bit;
};
constexpr sAttributeBox kAttributeBoxes[] = {
    {IDC_SRC_ATTR_READ_ONLY, 0x1},        {IDC_SRC_ATTR_HIDDEN, 0x2},      {IDC_SRC_ATTR_SYSTEM, 0x4},
    {IDC_SRC_ATTR_COMPRESSED, 0x800},     {IDC_SRC_ATTR_ENCRYPTED, 0x4000}, {IDC_SRC_ATTR_ARCHIVE, 0x20},
    {IDC_SRC_ATTR_DIRECTORY, 0x10},       {IDC_SRC_ATTR_TEMPORARY, 0x100}, {IDC_SRC_ATTR_NORMAL, 0x80},
    {IDC_SRC_ATTR_SPARSE, 0x200},         {IDC_SRC_ATTR_MFT, 0x200000},    {IDC_SRC_ATTR_RESIDENT, 0x400000},
};
// The position is cast to eDateChoice, so the order must match that enum.
constexpr int kDateRadios[] = {IDC_SRC_DATE_ANY,     IDC_SRC_DATE_TODAY,     IDC_SRC_DATE_7_DAYS,
                               IDC_SRC_DATE_30_DAYS, IDC_SRC_DATE_12_MONTHS, IDC_SRC_DATE_RANGE};
// Same rule as above, for eSizeChoice.
constexpr int kSizeRadios[] = {IDC_SRC_SIZE_ANY, IDC_SRC_SIZE_SMALL, IDC_SRC_SIZE_MEDIUM, IDC_SRC_SIZE_LARGE,
                               IDC_SRC_SIZE_RANGE};

// A radio of a group clicked as the user would (its own handler runs).
void Click(HWND dialog, int id) { ::SendDlgItemMessageW(dialog, id, BM_CLICK, 0, 0); }

// Up to limit characters. The buffer has one more for the terminating null, and the resize cuts it
// to the length really copied; an empty or unreadable field gives an empty text.
std::wstring ItemText(HWND dialog, int id, int limit)
{
    std::wstring text(static_cast<size_t>(limit) + 1, L'\0');
    const int n = ::GetDlgItemTextW(dialog, id, text.data(), limit + 1);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// If the picker reports no valid date, the open lower end is returned.
CKDateTime PickerDate(HWND dialog, int id)
{
    SYSTEMTIME st{};
    CKDateTime date = MinSearchDate();
    if (::SendDlgItemMessageW(dialog, id, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) == GDT_VALID)
        date.Set(st.wYear, static_cast<uint8_t>(st.wMonth), static_cast<uint8_t>(st.wDay),
                 static_cast<uint8_t>(st.wHour), static_cast<uint8_t>(st.wMinute), static_cast<uint8_t>(st.wSecond));
    return date;
}
} // namespace

// The caller sees only IDOK or IDCANCEL: missing arguments and a dialog that could not be shown
// both count as cancelled.
INT_PTR ShowSearchDialog(CApplicationData* data, CSearchOptions* options)
{
    if (!data || !options)
        return IDCANCEL;
    CSearchView dialog(data, options);
    const INT_PTR result = dialog.DoModal(::GetActiveWindow());
    return result == IDOK ? IDOK : IDCANCEL;
}

// ---- pages ---------------------------------------------------------------

HWND CSearchPage::Create(HWND owner, CTabViewsCtrl* tabs)
{
    // Set before the window exists, so that a command arriving during creation already finds it in
    // UpdateMark.
    m_tabs = tabs;
    return CreateModeless(m_id, owner, 0);
}

LRESULT CSearchPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSearchPage::OnInitDialog");
    ::SetWindowTextW(m_hWnd, m_title.c_str());
    OnInit();
    return TRUE;
}

LRESULT CSearchPage::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSearchPage::OnCommand");
    // Dependent controls are settled first, because UpdateMark asks IsChanged, which reads the
    // state of the boxes.
    OnControl(LOWORD(wParam));
    UpdateMark();
    return 0;
}

// The caption is rebuilt from m_title, so stars do not pile up. The tab control then has to be
// told, as it shows a caption of its own for the page.
void CSearchPage::UpdateMark()
{
    ::SetWindowTextW(m_hWnd, (m_title + (IsChanged() ? L" *" : L"")).c_str());
    if (m_tabs && m_tabs->m_hWnd)
        m_tabs->UpdateCaption(m_hWnd);
}

void CSearchOptGeneral::Reset()
{
    Check(IDC_SRC_RECURSIVE, true);
    for (int id : {IDC_SRC_MATCH_CASE, IDC_SRC_DELETED_ONLY, IDC_SRC_EXISTING_ONLY})
        Check(id, false);
    UpdateMark();
}

// With load set the options go into the controls, otherwise the controls go into the options. The
// other pages follow the same direction.
void CSearchOptGeneral::Exchange(bool load)
{
    CSearchOptions& o = *m_options;
    if (load) {
        Check(IDC_SRC_RECURSIVE, o.recursive);
        Check(IDC_SRC_MATCH_CASE, o.caseSensitive);
        Check(IDC_SRC_DELETED_ONLY, o.deletedOnly);
        Check(IDC_SRC_EXISTING_ONLY, o.existingOnly);
        UpdateMark();
        return;
    }
    o.recursive = Checked(IDC_SRC_RECURSIVE);
    o.caseSensitive = Checked(IDC_SRC_MATCH_CASE);
    o.deletedOnly = Checked(IDC_SRC_DELETED_ONLY);
    o.existingOnly = Checked(IDC_SRC_EXISTING_ONLY);
}

// The box just ticked wins: ticking "existing only" while "deleted only" is on clears the latter.
// Unticking touches nothing, so both can be off.
void CSearchOptGeneral::OnControl(int id)
{
    // At most one of the two.
    if (id == IDC_SRC_EXISTING_ONLY && Checked(IDC_SRC_EXISTING_ONLY))
        Check(IDC_SRC_DELETED_ONLY, false);
    if (id == IDC_SRC_DELETED_ONLY && Checked(IDC_SRC_DELETED_ONLY))
        Check(IDC_SRC_EXISTING_ONLY, false);
}

// Compares with the defaults of Reset, not with the loaded options; flags restored from the
// settings can therefore show the mark right away.
bool CSearchOptGeneral::IsChanged()
{
    return Checked(IDC_SRC_DELETED_ONLY) || Checked(IDC_SRC_EXISTING_ONLY) || Checked(IDC_SRC_MATCH_CASE) ||
           !Checked(IDC_SRC_RECURSIVE);
}

// The position of an entry is stored as dateType unchanged, so the order has to stay accessed,
// created, modified.
void CSearchOptDate::OnInit()
{
    for (const wchar_t* item : {L"Accessed (Deleted)", L"Created", L"Modified"})
        ::SendDlgItemMessageW(m_hWnd, IDC_SRC_DATE_TYPE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
}

void CSearchOptDate::Reset()
{
    Click(m_hWnd, IDC_SRC_DATE_ANY);
    ::SendDlgItemMessageW(m_hWnd, IDC_SRC_DATE_TYPE, CB_SETCURSEL, 0, 0);
    // Sets the pickers from the radio state directly, without relying on the click above having
    // reached the handler.
    OnControl(IDC_SRC_DATE_ANY);
    UpdateMark();
}

// The first checked radio decides; with none checked the page imposes no date limit.
eDateChoice CSearchOptDate::Choice() const
{
    for (size_t i = 0; i < std::size(kDateRadios); ++i)
        if (Checked(kDateRadios[i]))
            return static_cast<eDateChoice>(i);
    return eDateChoice::kAny;
}

void CSearchOptDate::Exchange(bool load)
{
    if (load)
        return; // the page keeps its defaults
    CSearchOptions& o = *m_options;
    const LRESULT type = ::SendDlgItemMessageW(m_hWnd, IDC_SRC_DATE_TYPE, CB_GETCURSEL, 0, 0);
    // No selection in the combo box counts as accessed, the first entry.
    o.dateType = type == CB_ERR ? 0 : static_cast<int32_t>(type);
    // The relative choices are resolved here, when the user starts the search, so "today" means
    // the day of that moment and not the day the dialog was opened.
    DateRange(Choice(), std::time(nullptr), PickerDate(m_hWnd, IDC_SRC_DATE_FROM), PickerDate(m_hWnd, IDC_SRC_DATE_TO),
              o.dateFrom, o.dateTo);
}

void CSearchOptDate::OnControl(int)
{
    const bool range = Checked(IDC_SRC_DATE_RANGE);
    Enable(IDC_SRC_DATE_FROM, range);
    Enable(IDC_SRC_DATE_TO, range);
}

// The date type alone does not count: without a range HasDateRange is false and no dates are
// handed on.
bool CSearchOptDate::IsChanged() { return !Checked(IDC_SRC_DATE_ANY); }

// The two fields are emptied as well, so an earlier range does not come back when the range radio
// is chosen again.
void CSearchOptSize::Reset()
{
    Click(m_hWnd, IDC_SRC_SIZE_ANY);
    ::SetDlgItemTextW(m_hWnd, IDC_SRC_SIZE_FROM, L"");
    ::SetDlgItemTextW(m_hWnd, IDC_SRC_SIZE_TO, L"");
    OnControl(IDC_SRC_SIZE_ANY);
    UpdateMark();
}

eSizeChoice CSearchOptSize::Choice() const
{
    for (size_t i = 0; i < std::size(kSizeRadios); ++i)
        if (Checked(kSizeRadios[i]))
            return static_cast<eSizeChoice>(i);
    return eSizeChoice::kAny;
}

void CSearchOptSize::Exchange(bool load)
{
    if (load)
        return;
    // The fields are read whatever the choice; SizeRange uses them for kSpecify alone. The 63
    // characters match the most KilobytesToBytes looks at.
    SizeRange(Choice(), ToU16(ItemText(m_hWnd, IDC_SRC_SIZE_FROM, 63)), ToU16(ItemText(m_hWnd, IDC_SRC_SIZE_TO, 63)),
              m_options->minSize, m_options->maxSize);
}

void CSearchOptSize::OnControl(int)
{
    const bool range = Checked(IDC_SRC_SIZE_RANGE);
    Enable(IDC_SRC_SIZE_FROM, range);
    Enable(IDC_SRC_SIZE_TO, range);
}

bool CSearchOptSize::IsChanged() { return !Checked(IDC_SRC_SIZE_ANY); }

// The boxes are cleared before the radio is switched, so choosing "selected" later starts from
// none ticked.
void CSearchOptAtr::Reset()
{
    for (const sAttributeBox& box : kAttributeBoxes)
        Check(box.id, false);
    Click(m_hWnd, IDC_SRC_ATTR_ALL);
    OnControl(IDC_SRC_ATTR_ALL);
    UpdateMark();
}

void CSearchOptAtr::Exchange(bool load)
{
    CSearchOptions& o = *m_options;
    if (load) {
        // All bits set means no filter, so the boxes stay empty instead of all being ticked. A
        // mask of 0x6 ticks hidden and system.
        const bool all = o.attributeMask == 0xFFFFFFFF;
        Click(m_hWnd, all ? IDC_SRC_ATTR_ALL : IDC_SRC_ATTR_SELECTED);
        for (const sAttributeBox& box : kAttributeBoxes)
            Check(box.id, !all && (o.attributeMask & box.bit));
        // The id is ignored by this page; the call just enables or disables the boxes by the radio
        // now checked.
        OnControl(0);
        UpdateMark();
        return;
    }
    // "All" stores the special mask, which is not the same as ticking all twelve boxes: that gives
    // only those twelve bits.
    if (Checked(IDC_SRC_ATTR_ALL)) {
        o.attributeMask = 0xFFFFFFFF;
        return;
    }
    // Built up from nothing: read-only and hidden ticked give 0x1 | 0x2 = 0x3.
    o.attributeMask = 0;
    for (const sAttributeBox& box : kAttributeBoxes)
        if (Checked(box.id))
            o.attributeMask |= box.bit;
}

void CSearchOptAtr::OnControl(int)
{
    const bool selected = Checked(IDC_SRC_ATTR_SELECTED);
    for (const sAttributeBox& box : kAttributeBoxes)
        Enable(box.id, selected);
}

bool CSearchOptAtr::IsChanged() { return Checked(IDC_SRC_ATTR_SELECTED); }

// ---- the dialog ----------------------------------------------------------

CSearchView::~CSearchView() = default;

// The order matters: the pages must exist before Reset, and Reset must run before the options are
// loaded into them, as two of the pages ignore loading and keep what Reset chose.
LRESULT CSearchView::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSearchView::OnInitDialog");
    CenterWindow();
    // Fetched first, since Reset and OnSetFocus use the handle.
    m_mask = GetDlgItem(IDC_SRC_MASK);
    ::SendMessageW(m_mask, CB_LIMITTEXT, CSearchOptions::kMaxMaskText, 0);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // Leaves room above for the mask and targets and at the right for the buttons: a client area
    // of 400 by 300 gives the tabs 10, 90 to 310, 290.
    RECT area{client.left + 10, client.top + 90, client.right - 90, client.bottom - 10};
    if (!m_tabs.Create(m_hWnd, area, false))
        throw generic_exception(u"Unable to create the criteria tabs.", kExError);
    // Takes the sunken edge off the tab control. Windows caches the frame, so the style change
    // shows only after the SetWindowPos with SWP_FRAMECHANGED.
    const LONG_PTR exStyle = ::GetWindowLongPtrW(m_tabs.m_hWnd, GWL_EXSTYLE);
    ::SetWindowLongPtrW(m_tabs.m_hWnd, GWL_EXSTYLE, exStyle & ~static_cast<LONG_PTR>(WS_EX_STATICEDGE));
    ::SetWindowPos(m_tabs.m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // The array position is also the tab position, because AddView is called in this order.
    m_pages[0] = std::make_unique<CSearchOptGeneral>(m_options);
    m_pages[1] = std::make_unique<CSearchOptDate>(m_options);
    m_pages[2] = std::make_unique<CSearchOptSize>(m_options);
    m_pages[3] = std::make_unique<CSearchOptAtr>(m_options);
    for (auto& page : m_pages) {
        // Children of the tab control: it places them in its own client area.
        // A page whose own start failed has destroyed itself already (the
        // handle it was created under may still be returned).
        if (!page->Create(m_tabs.m_hWnd, &m_tabs) || !page->m_hWnd)
            throw generic_exception(u"Unable to create a criteria page.", kExError);
        m_tabs.AddView(page->m_hWnd);
    }
    m_tabs.ShowWindow(SW_SHOW);
    m_tabs.SelectViewAt(0);

    // Files found by signature have no folders to choose among.
    const auto& targets = m_options->GetSearchContexts();
    // Only the first target is looked at. With an empty target list browsing stays enabled, so the
    // user can still pick folders.
    const bool orphans = !targets.empty() && targets.front() && dynamic_cast<CNodeOrphans*>(targets.front()->GetNode());
    ::EnableWindow(GetDlgItem(IDC_SRC_BROWSE), orphans ? FALSE : TRUE);
    Reset();

    ::SendMessageW(m_mask, CB_RESETCONTENT, 0, 0);
    // Emptying a combo box also clears its edit field, which is why the "*.*" that Reset put there
    // is set once more after the list is filled.
    m_recent.Read(CSection(&GetSettings(), u"search"));
    for (const std::u16string& entry : m_recent.entries)
        ::SendMessageW(m_mask, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWide(entry).c_str()));
    ::SetWindowTextW(m_mask, L"*.*");

    // Refreshes the four flags and the mask history from the settings; it must come before
    // Exchange(true), which copies the flags into the general page.
    m_options->Load();
    ShowTargets();
    for (auto& page : m_pages)
        page->Exchange(true);
    ::SetWindowContextHelpId(m_hWnd, HELP_ID_SEARCH);
    return TRUE;
}

LRESULT CSearchView::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSearchView::OnSetFocus");
    ::SetFocus(m_mask);
    return 0;
}

void CSearchView::ShowTargets()
{
    std::u16string targets;
    m_options->DescribeTargets(targets);
    ::SetDlgItemTextW(m_hWnd, IDC_SRC_TARGETS, ToWide(targets).c_str());
}

// Touches the controls only. The options keep their values until the search button is pressed, so
// cancelling after a reset changes nothing in them.
void CSearchView::Reset()
{
    ::SetWindowTextW(m_mask, L"*.*");
    // Each of the four pages is reset once; the first tab is then brought to the front.
    for (int i : {0, 1, 3, 2})
        m_pages[i]->Reset();
    m_tabs.SelectViewAt(0);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

LRESULT CSearchView::OnDefaults(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CSearchView::OnDefaults");
    Reset();
    return 0;
}

// Collects everything the dialog holds and closes it; starting the search is left to the caller,
// who sees IDOK.
LRESULT CSearchView::OnSearchNow(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CSearchView::OnSearchNow");
    const std::u16string text = ToU16(ItemText(m_hWnd, IDC_SRC_MASK, static_cast<int>(CSearchOptions::kMaxMaskText)));
    // Stored as typed. Splitting into masks and replacing a blank text with "*.*" is left to
    // PrepareMasks.
    m_options->maskText = text;
    // The list as the combo box holds it (sorted), then the new text on top.
    m_recent.entries.clear();
    const LRESULT count = ::SendMessageW(m_mask, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = ::SendMessageW(m_mask, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // A negative length is the control's error value; that entry is skipped.
        if (length < 0)
            continue;
        // CB_GETLBTEXT also writes a terminating null, which the length does not count; the resize
        // below removes it again.
        std::wstring item(static_cast<size_t>(length) + 1, L'\0');
        ::SendMessageW(m_mask, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
        item.resize(static_cast<size_t>(length));
        m_recent.entries.push_back(ToU16(item));
    }
    // Nothing is written when the text is empty or already listed, so choosing an old entry leaves
    // the stored order alone.
    if (m_recent.Add(text))
        m_recent.Write(CSection(&GetSettings(), u"search"));
    for (auto& page : m_pages)
        page->Exchange(false);
    // Has to follow the exchange, or the flags from before the user's changes would be stored.
    m_options->Save();
    EndDialog(IDOK);
    return 0;
}

// The controls are not read back and neither the flags nor the recent masks are saved.
LRESULT CSearchView::OnCancel(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CSearchView::OnCancel");
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CSearchView::OnBrowse(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CSearchView::OnBrowse");
    // The folders dialog refreshes the drive list itself before it lists them.
    CNodeRoot* root = m_data->GetRootNode();
    // Without a drive list there is nothing to choose from, so the click has no effect.
    if (!root || !root->GetDriveList())
        return 0;
    // The folder dialog gets the options themselves, so after an IDOK the new targets are already
    // in them and only the display needs refreshing.
    if (SelectFoldersForSearch(root, m_options) == IDOK)
        ShowTargets();
    return 0;
}
