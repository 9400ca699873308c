/*
 * Lets the user set the area, destination, description and write options of a disk image.
 * OnInitDialog copies the option set into the controls, so the set needs its target and geometry
 * beforehand; nothing is written back until OnOk has accepted both the area and the path. The
 * controls show an inclusive first and last sector, while the set holds an end one past the last,
 * with equal ends for the whole target. The disk's sector count, kept in m_total, links the two
 * handlers.
 */
#include "ui/commands/ImageDlg.h"

#include "app/FileNames.h"
#include "app/MessageButtons.h"
#include "app/UserPrompts.h"
#include "framework/FileDialog.h"
#include "nodes/Node.h"
#include "nodes/NodeKernel.h"
#include "ui/commands/ImageCommand.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"

#include <cstdint>
#include <string>

namespace {

constexpr wchar_t kImageFilter[] = L"Disk Image (*.dim)|*.dim|All Files (*.*)|*.*||";

} // namespace

LRESULT CImageDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CImageDlg::OnInitDialog");
    CenterWindow(GetParent());
    CImageOptions& o = m_options;
    // Kept for the range test in OnOk; at 0 or less the size is unknown and the last sector has no
    // upper limit there.
    m_total = o.geometry.totalSectors;
    // The stored name is the fallback for when the lock is not obtained or the target is gone.
    std::u16string name = o.imageName;
    {
        CKernelTry hold;
        if (hold.Held())
            if (CNode* target = o.GetTarget())
                name = target->GetDisplayName();
    }
    ::SetDlgItemTextW(m_hWnd, IDC_DI_DISK, ToWide(name).c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_DI_FIRST, L"0");
    ::SetDlgItemTextW(m_hWnd, IDC_DI_LAST, std::to_wstring(m_total > 0 ? m_total - 1 : 0).c_str());
    ::SendDlgItemMessageW(m_hWnd, IDC_DI_PATH, EM_LIMITTEXT, 259, 0);
    ::SetDlgItemTextW(m_hWnd, IDC_DI_PATH, ToWide(o.imageFile).c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_DI_DESCRIPTION, ToWide(o.description).c_str());
    ::CheckDlgButton(m_hWnd, IDC_DI_CHUNKED, o.chunked ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, IDC_DI_LOCK, o.lockVolumes ? BST_CHECKED : BST_UNCHECKED);
    // Every level falls on one of three buttons: 0 raw, 1 to 4 fast, 5 and above best. A loaded
    // level 3 therefore becomes 1 once OnOk stores the choice.
    const int level = o.compression == 0 ? IDC_DI_RAW : o.compression >= 5 ? IDC_DI_BEST : IDC_DI_FAST;
    ::CheckRadioButton(m_hWnd, IDC_DI_RAW, IDC_DI_BEST, level);
    return TRUE;
}

bool CImageDlg::ReadSector(int id, int64_t& value) const
{
    wchar_t text[32] = {};
    ::GetDlgItemTextW(m_hWnd, id, text, 32);
    if (!text[0])
        return false;
    // Built up in place, so after a false answer it may hold part of a number; callers use it only
    // after true.
    value = 0;
    for (const wchar_t* c = text; *c; ++c) {
        // Digits only: a sign or a blank is refused. The limit is tested before multiplying, so
        // value * 10 + 9 still fits in 64 bits.
        if (*c < L'0' || *c > L'9' || value > (INT64_MAX - 9) / 10)
            return false;
        value = value * 10 + (*c - L'0');
    }
    return true;
}

LRESULT CImageDlg::OnBrowse(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CImageDlg::OnBrowse");
    wchar_t typed[260] = {};
    ::GetDlgItemTextW(m_hWnd, IDC_DI_PATH, typed, 260);
    std::wstring path = typed;
    // What follows the last slash is proposed as the file name, what precedes it becomes the
    // initial folder: "C:\Images\disk.dim" opens "C:\Images" with "disk.dim". Without a slash the
    // whole text is the name.
    const size_t slash = path.find_last_of(L"\\/");
    CFileDialog dialog(false, nullptr, slash == std::wstring::npos ? path.c_str() : path.c_str() + slash + 1,
                       OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kImageFilter, m_hWnd);
    dialog.SetTitle(L"Create Disk Image");
    if (slash != std::wstring::npos)
        dialog.SetInitialFolder(path.substr(0, slash).c_str());
    // Only the edit box changes here; the path is checked and stored by OnOk.
    if (dialog.DoModal() == IDOK)
        ::SetDlgItemTextW(m_hWnd, IDC_DI_PATH, dialog.GetPathName().c_str());
    return 0;
}

LRESULT CImageDlg::OnOk(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CImageDlg::OnOk");
    int64_t first = 0, last = 0;
    // Both fields must parse before they are compared. On a disk of 1000 sectors the last one may
    // be at most 999.
    if (!ReadSector(IDC_DI_FIRST, first) || !ReadSector(IDC_DI_LAST, last) || first > last ||
        (m_total > 0 && last >= m_total)) {
        ShowBox(u"Error",
                u"The area is not valid: the first and the last sector must lie on the disk, the first not after "
                u"the last.",
                kMbOK, kIconError);
        // Returning without EndDialog leaves the dialog open, with the entries still there to
        // correct.
        return 0;
    }
    wchar_t typed[260] = {};
    ::GetDlgItemTextW(m_hWnd, IDC_DI_PATH, typed, 260);
    const std::u16string path = ToU16(typed);
    const size_t slash = path.find_last_of(u"\\/");
    // "C:\x.dim" lies in the root folder "C:\", not in "C:".
    const std::u16string folder = slash == std::u16string::npos ? u"" : path.substr(0, slash == 2 ? 3 : slash);
    // A path that ends in a slash names no file, and one without a slash has no folder; both are
    // refused along with a folder that is not absolute.
    if (slash == std::u16string::npos || slash + 1 == path.size() || !IsAbsoluteFolderPath(folder)) {
        ShowBox(u"Error", u"Destination path of the Disk Image must be a full file path, for example C:\\Images\\disk.dim.",
                kMbOK, kIconError);
        return 0;
    }
    wchar_t description[256] = {};
    ::GetDlgItemTextW(m_hWnd, IDC_DI_DESCRIPTION, description, 256);

    CImageOptions& o = m_options;
    o.imageFile = path;
    o.imageFolder = folder;
    o.description = ToU16(description);
    // The whole target is the range whose ends are equal.
    const bool whole = first == 0 && (m_total <= 0 || last == m_total - 1);
    // With 1000 sectors, 0 to 999 is stored as 0 and 0, and 100 to 199 as 100 and 200. The extra
    // one keeps a single sector apart from the whole target: sector 5 is stored as 5 and 6.
    o.firstSector = whole ? 0 : first;
    o.endSector = whole ? 0 : last + 1;
    o.chunked = Checked(IDC_DI_CHUNKED);
    // A size of 0 is how Describe knows an image in one piece.
    o.chunkSize = o.chunked ? kChunkBytes : 0;
    o.lockVolumes = Checked(IDC_DI_LOCK) ? 1 : 0;
    // With neither Raw nor Best checked, the level is 1, the fast one.
    o.compression = Checked(IDC_DI_RAW) ? 0 : Checked(IDC_DI_BEST) ? 5 : 1;
    // Saved before the dialog closes, so the choices last even if the imaging later fails.
    o.Save();
    EndDialog(IDOK);
    return 0;
}

LRESULT CImageDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    // The option set has not been written to, so it keeps the values it had when the dialog
    // opened.
    EndDialog(IDCANCEL);
    return 0;
}
