// Node pages from in-memory dialog templates: each page holds the static
// labels of its dialog and the value controls with the program's ids,
// which the page fills from the node's page texts when it opens.
#include "app/Resource.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "nodes/Node.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeSuperScan.h"
#include "ui/controls/DialogTemplate.h"
#include "ui/controls/DiskUsageCtrl.h"
#include "ui/controls/NodeWindows.h"
#include "ui/controls/ScanFilterPage.h"

#include <memory>
#include <string>

namespace {
// One line of a page. For a check box the label is the box's own text; for other rows it is a
// separate static to the left of the value.
struct sRow {
    const wchar_t* label; // null: a value control without label
    int32_t id;
};
// AddPage places the rows from top to bottom in this order.
struct sPageLayout {
    uint32_t dialogId;
    std::vector<sRow> rows;
};

// The file and folder pages: their texts, then the attribute boxes
// (shown checked or not, never changed here).
std::vector<sRow> EntryRows()
{
    return {{L"Type:", 1067},      {L"Recovery status:", 1068}, {L"Location:", 1069}, {L"Size:", 1216},
            {L"Size on disk:", 1071}, {L"Accessed:", 1074},     {L"Created:", 1072},  {L"Modified:", 1073},
            {L"Read-only", 810},   {L"Hidden", 812},            {L"Archive", 813},    {L"System", 814},
            {L"Compressed", 815},  {L"Encrypted", 816}};
}

// The range takes in 811 too, although EntryRows has no such row.
bool IsAttributeBox(int32_t id) { return id >= 810 && id <= 816; }

// The disk scan's file-system boxes (FAT12, FAT16, FAT32, NTFS).
bool IsScanBox(uint32_t dialogId, int32_t id) { return dialogId == 10645 && id >= 1089 && id <= 1092; }
bool IsCheckBox(uint32_t dialogId, int32_t id) { return IsAttributeBox(id) || IsScanBox(dialogId, id); }

const std::vector<sPageLayout>& Layouts()
{
    // Built on the first call and kept, so AddPage can hold a pointer into it. A dialog id that is
    // not listed gets no page from AddPage, apart from the scan filter page, which has its own
    // class.
    static const std::vector<sPageLayout> layouts = {
        {10664, {{L"Type:", 1067}, {L"Details:", 1161}}},
        {10661, {{L"System:", 1280}, {nullptr, 1067}, {nullptr, 1184}, {L"Computer:", 1185}, {L"User:", 1186},
                 {L"Processor:", 1187}}},
        {10657, {{L"Device Type:", 1067}, {L"BIOS Name:", 1163}, {L"BIOS Number:", 1164}, {L"BIOS Version:", 1166},
                 {L"Status:", 1120}, {L"Capacity:", 1216}, {L"Unallocated:", 1165}, {nullptr, 1162}}},
        {10658, {{L"Disk:", 1066}, {L"Type:", 1067}}},
        {10660, {{L"File system:", 1115}, {L"Active partition:", 1085}, {L"Status:", 1120}, {L"Capacity:", 1216},
                 {L"Total sectors:", 1173}, {L"Bytes per sector:", 1088}, {L"First physical sectors:", 1232},
                 {L"Segment:", 1233}, {L"Offset:", 1234}}},
        {10648, {{L"Type:", 1067}, {L"Status:", 1120}, {L"Used space:", 1116}, {L"Free space:", 1117},
                 {L"Capacity:", 1216}, {L"File system:", 1115}, {L"Serial number:", 1119}, {nullptr, 1162},
                 {nullptr, 1118}}},
        // A found partition's page: the drive page's rows but the status,
        // which a finding does not have.
        {10676, {{L"Type:", 1067}, {L"Used space:", 1116}, {L"Free space:", 1117}, {L"Capacity:", 1216},
                 {L"File system:", 1115}, {L"Serial number:", 1119}, {nullptr, 1162}, {nullptr, 1118}}},
        {10645, {{L"Type:", 1067}, {L"Device:", 1103}, {L"Scan Range:", 1104}, {L"Scan Started:", 1105},
                 {L"Scan Completed:", 1106}, {L"Sectors Scanned:", 1108}, {L"Scan Results:", 1107},
                 {L"Detected Partitions:", 1075}, {L"Unlinked files:", 1076}, {L"Scan for Files:", 1269},
                 {L"FAT12", 1092}, {L"FAT16", 1091}, {L"FAT32", 1090}, {L"NTFS", 1089}}},
        {10637, EntryRows()},
        {10644, EntryRows()},
    };
    return layouts;
}

using dlgtemplate::kButton;
using dlgtemplate::kStatic;
} // namespace

// What one page needs from AddPage until its window is destroyed. The property sheet keeps
// pointers to the record, its title and its template, so it lives on the heap and must not move or
// go before the sheet does.
struct CNodePropertySheet::sPage {
    uint32_t dialogId = 0;
    // Not owned. It is asked for its image and texts when the page opens, not when the page is
    // added, so it must still exist then.
    CNode* node = nullptr;
    std::wstring title;
    TemplateBuilder dialog;
    std::unique_ptr<CDiskUsageCtrl> usage; // the bar on 1162 while the page is open
    HICON icon = nullptr;                  // the node's image beside the title
};

namespace {
constexpr int32_t kUsageBarId = 1162;
constexpr int32_t kNodeIconId = 1065;

// The node's image from the program's node bitmap; null without it.
HICON NodeIcon(CNode* node)
{
    HIMAGELIST images = ImageList_LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_NODE_IMAGES), 16, 0,
                                             RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    if (!images)
        return nullptr;
    // The icon is independent of the image list, which can go at once. The caller owns the icon;
    // NodePageProc destroys it on WM_DESTROY.
    HICON icon = ImageList_GetIcon(images, node->GetIcon(), ILD_TRANSPARENT);
    ImageList_Destroy(images);
    return icon;
}

// The device page's bar shows the unallocated share of the disk, the drive
// page's the used share of the volume; nothing while either is not ready.
std::unique_ptr<CDiskUsageCtrl> MakeUsageBar(CNode* node, uint32_t dialogId)
{
    // Held until the function returns, so the device or drive is read entirely under it. If it is
    // not obtained, the page opens without a bar.
    CKernelTry hold;
    if (!hold.Held())
        return nullptr;
    if (dialogId == 10657) {
        auto* device = dynamic_cast<CNodeDevice*>(node);
        Device* d = device ? device->GetDevice() : nullptr;
        if (!d || !d->IsReady())
            return nullptr;
        const int64_t total = d->GetTotalSize();
        // A total of zero or less is passed as 0; a plain cast would turn -1 into
        // 18446744073709551615.
        return std::make_unique<CDiskUsageCtrl>(total > 0 ? static_cast<uint64_t>(total) : 0,
                                                d->GetUnallocatedSize(), L"Unallocated: ", RGB(0x14, 0x14, 0x14));
    }
    if (dialogId == 10648 || dialogId == 10676) {
        auto* drive = dynamic_cast<CNodeDrive*>(node);
        Drive* d = drive ? drive->GetDrive() : nullptr;
        if (!d || !d->IsReady())
            return nullptr;
        return std::make_unique<CDiskUsageCtrl>(d->GetTotalSize(), d->GetUsedSpace(), L"In Use: ", RGB(0, 180, 0));
    }
    return nullptr;
}

// Serves the pages laid out by AddPage. WM_INITDIALOG fills the controls from the node, and
// WM_DESTROY gives back the bar and the icon made for them. A page that is not opened costs
// neither.
INT_PTR CALLBACK NodePageProc(HWND page, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        // The bar goes with its page.
        if (auto* holder = reinterpret_cast<CNodePropertySheet::sPage*>(GetWindowLongPtrW(page, DWLP_USER))) {
            holder->usage.reset();
            if (holder->icon)
                DestroyIcon(holder->icon);
            holder->icon = nullptr;
        }
        return 0;
    }
    if (message != WM_INITDIALOG)
        return 0;
    try {
        // For a property page, lParam points to its PROPSHEETPAGE, whose own lParam AddPage set to
        // the sPage record.
        const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
        auto* holder = reinterpret_cast<CNodePropertySheet::sPage*>(psp->lParam);
        // Stored before the steps that may throw, so WM_DESTROY finds the record and releases
        // whatever was made by then.
        SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(holder));
        // Page 10658 is built without this control and so loads no icon.
        if (HWND picture = GetDlgItem(page, kNodeIconId)) {
            holder->icon = NodeIcon(holder->node);
            if (holder->icon)
                SendMessageW(picture, STM_SETICON, reinterpret_cast<WPARAM>(holder->icon), 0);
        }
        holder->usage.reset();
        if (HWND bar = GetDlgItem(page, kUsageBarId)) {
            holder->usage = MakeUsageBar(holder->node, holder->dialogId);
            // If there is no bar object or the subclassing fails, the control stays a plain
            // static.
            if (holder->usage && holder->usage->SubclassWindow(bar)) {
                // The bar paints its caption itself; the text is for readers of the window.
                const std::wstring caption = holder->usage->GetCaption();
                SetWindowTextW(bar, caption.c_str());
            }
        }
        std::vector<std::pair<int32_t, std::u16string>> texts;
        holder->node->GetPageTexts(holder->dialogId, texts);
        for (auto& [id, text] : texts) {
            if (IsCheckBox(holder->dialogId, id)) {
                // The text "1" checks the box; anything else, an empty text included, clears it.
                CheckDlgButton(page, id, text == u"1" ? BST_CHECKED : BST_UNCHECKED);
                continue;
            }
            const std::wstring w(text.begin(), text.end());
            // An id without a control on this page has no effect, since the call then simply
            // fails.
            SetDlgItemTextW(page, id, w.c_str());
        }
        // Only this page has a list: the volumes of a device, with their sizes.
        if (holder->dialogId == 10658) {
            HWND list = GetDlgItem(page, 1146);
            ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
            LVCOLUMNW col{};
            col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            // Arrays rather than literals, because pszText is a pointer to writable text.
            wchar_t volume[] = L"Volume", size[] = L"Size";
            col.fmt = LVCFMT_LEFT;
            col.cx = 200;
            col.pszText = volume;
            SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
            col.fmt = LVCFMT_RIGHT;
            col.cx = 60;
            col.pszText = size;
            SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&col));
            if (auto* device = dynamic_cast<CNodeDevice*>(holder->node)) {
                int row = 0;
                for (auto& [name, bytes] : device->GetVolumeRows()) {
                    // Named copies keep both texts alive, and writable for pszText, until the two
                    // messages below have been handled.
                    std::wstring n(name.begin(), name.end()), s(bytes.begin(), bytes.end());
                    LVITEMW item{};
                    item.mask = LVIF_TEXT;
                    item.iItem = row;
                    item.pszText = n.data();
                    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
                    // The same structure serves both calls: with subitem 0 it inserted the row
                    // with the name, and with subitem 1 it sets the size in the second column.
                    item.iSubItem = 1;
                    item.pszText = s.data();
                    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
                    ++row;
                }
            }
        }
    } catch (...) {
        // Nothing may leave a dialog procedure.
    }
    // Returning 0 from WM_INITDIALOG tells the dialog manager not to set the default focus itself.
    return 0;
}
} // namespace

CNodePropertySheet::CNodePropertySheet() = default;
// Create leaves a non-empty caption, "Properties" if need be, so an empty one means PropertySheetW
// was not called and did not take over the pages. Handles given out by TakePages are no longer in
// m_handles and are left alone too.
CNodePropertySheet::~CNodePropertySheet()
{
    // Pages that were never given to a sheet are destroyed here.
    if (m_caption.empty())
        for (HPROPSHEETPAGE h : m_handles)
            DestroyPropertySheetPage(h);
}

void CNodePropertySheet::AddPage(uint32_t dialogId, const std::u16string& title, CNode* node)
{
    if (dialogId == CScanFilterPage::kDialogId) {
        // The filter page works on a disk scan only; for another node, or null, nothing is added.
        auto* scan = dynamic_cast<CNodeSuperScan*>(node);
        if (!scan)
            return;
        auto page = std::make_unique<CScanFilterPage>(scan, title);
        if (HPROPSHEETPAGE handle = page->Create()) {
            m_handles.push_back(handle);
            // Kept only if its handle was made. A non-empty m_filterPages is also what gives the
            // sheet its Apply button in Create.
            m_filterPages.push_back(std::move(page));
        }
        return;
    }
    const sPageLayout* layout = nullptr;
    for (const sPageLayout& l : Layouts())
        if (l.dialogId == dialogId)
            layout = &l;
    if (!layout || !node)
        return;
    auto page = std::make_unique<sPage>();
    page->dialogId = dialogId;
    page->node = node;
    page->title.assign(title.begin(), title.end());
    // In dialog units, with 14 per row and 90 more for the volume list. The nine rows of page
    // 10648 give 40 + 126 + 14 = 180; its controls start at 28, and eight plain rows and the
    // 28-unit bar end at 168.
    const short height = static_cast<short>(40 + 14 * layout->rows.size() + (dialogId == 10658 ? 90 : 0) + 14);
    page->dialog.Begin(250, height, page->title.c_str());
    short y = 8;
    // Page 10658 goes without this heading because its own "Disk:" row already uses id 1066, and
    // two controls would share it.
    if (dialogId != 10658) {
        // The node's image, then its name beside it.
        page->dialog.Item(SS_ICON, 8, y - 2, 12, 12, kNodeIconId, kStatic, nullptr, L"");
        page->dialog.Item(SS_LEFT, 28, y, 214, 10, 1066, kStatic, nullptr, L"");
        // The first row after the heading thus starts at 28; on page 10658 it starts at 8.
        y += 20;
    }
    for (const sRow& row : layout->rows) {
        if (IsCheckBox(dialogId, row.id)) {
            // Disabled, so the scan's file-system boxes can only be read here, like the attribute
            // boxes.
            page->dialog.Item(BS_AUTOCHECKBOX | WS_DISABLED, 8, y, 120, 10, row.id, kButton, nullptr, row.label);
            y = static_cast<short>(y + 12);
            continue;
        }
        // Labels share the id 0xFFFF because nothing looks them up. A row without a label still
        // has its value at x 92, in line with the others.
        if (row.label)
            page->dialog.Item(SS_LEFT, 8, y, 80, 10, 0xFFFF, kStatic, nullptr, row.label);
        if (row.id == kUsageBarId) {
            // The usage bar: a full-width strip tall enough for its caption.
            page->dialog.Item(SS_LEFT, 8, y, 234, 24, row.id, kStatic, nullptr, L"");
            // The bar is 24 high and takes 28, twice the step of a text row.
            y = static_cast<short>(y + 28);
            continue;
        }
        page->dialog.Item(SS_LEFT, 92, y, 150, 10, row.id, kStatic, nullptr, L"");
        y = static_cast<short>(y + 14);
    }
    if (dialogId == 10658)
        page->dialog.Item(LVS_REPORT | WS_BORDER, 8, y, 234, 80, 1146, 0, L"SysListView32", L"");

    // CreatePropertySheetPageW copies this structure but not the template in memory that pResource
    // points to, which is why the template belongs to the sPage.
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof psp;
    psp.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
    psp.hInstance = GetModuleHandleW(nullptr);
    psp.pResource = page->dialog.Get();
    psp.pfnDlgProc = NodePageProc;
    psp.pszTitle = page->title.c_str();
    // The address stays the same when the unique_ptr is moved into m_pages below; only the
    // ownership moves.
    psp.lParam = reinterpret_cast<LPARAM>(page.get());
    HPROPSHEETPAGE handle = CreatePropertySheetPageW(&psp);
    // Without a handle the record is freed here, so m_pages holds only records whose page was
    // created.
    if (!handle)
        return;
    m_handles.push_back(handle);
    m_pages.push_back(std::move(page));
}

// Hands over the page handles, and with them the duty to put them in a sheet or destroy them. The
// records behind them stay in m_pages and m_filterPages, so this object must outlive the sheet
// that shows them.
std::vector<HPROPSHEETPAGE> CNodePropertySheet::TakePages()
{
    std::vector<HPROPSHEETPAGE> pages;
    pages.swap(m_handles);
    return pages;
}

INT_PTR CNodePropertySheet::Create(HWND owner, const std::u16string& caption, bool modeless)
{
    // The substitute for an empty caption also matters to the destructor, which reads a non-empty
    // caption as "pages handed over".
    m_caption = caption.empty() ? u"Properties" : caption;
    std::wstring w(m_caption.begin(), m_caption.end());
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    // A disk scan's filter takes effect with Apply too.
    header.dwFlags = (m_filterPages.empty() ? PSH_NOAPPLYNOW : 0) | (modeless ? PSH_MODELESS : 0);
    header.hwndParent = owner;
    header.pszCaption = w.c_str();
    header.nPages = static_cast<UINT>(m_handles.size());
    header.phpage = m_handles.data();
    // A modal sheet has closed when this returns. A modeless one returns its window handle while
    // still open, so this object must then be kept until that window is destroyed.
    return PropertySheetW(&header);
}
