#pragma once
// CImageDlg, "Create Disk Image": the area of the target to copy, the image
// file, its description, chunking, the disk lock and the compression level,
// filled into the disk-image options on "Create".
#include "framework/DialogImpl.h"
#include "ui/commands/ImageDlgResource.h"

#include <cstdint>

class CImageOptions;

class CImageDlg : public CDialogImpl<CImageDlg> {
public:
    enum { IDD = IDD_CREATE_IMAGE };
    // A chunked image is cut where a CD would be full.
    static constexpr int64_t kChunkBytes = 650ll * 1024 * 1024;

    // The options hold the target (SetTarget done) and the proposed file.
    explicit CImageDlg(CImageOptions& options) : m_options(options) {}

    BEGIN_MSG_MAP(CImageDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnOk)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_HANDLER(IDC_DI_BROWSE, BN_CLICKED, OnBrowse)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOk(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);

    bool Checked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }
    // A typed sector number; false when the text is none.
    bool ReadSector(int id, int64_t& value) const;

    CImageOptions& m_options;
    int64_t m_total = 0;
};
