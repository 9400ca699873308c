#pragma once
// CPlainAreaSelector: the area selector without a disk bar: the device's
// first and last sector as texts and two edits "Selected from sector:" and
// "to sector:". A typed range outside the device, or a first sector not
// below the last, is refused with a warning line under the edits.
#include "framework/WindowImpl.h"
#include "ui/commands/DeviceAreaSelector.h"

#include <string>

class CPlainAreaSelector : public CWindowImpl<CPlainAreaSelector>, public IDeviceAreaSelector {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisPlainAreaSelector", 0, COLOR_BTNFACE)

    static constexpr int kFirstEdit = 101;
    static constexpr int kLastEdit = 102;
    static constexpr int kWarning = 103;

    explicit CPlainAreaSelector(CNodeDevice* device);

    HWND Create(HWND parent, const RECT& rect) override;
    HWND GetHwnd() const override { return m_hWnd; }
    void SetSelection(uint64_t first, uint64_t last) override;
    void GetSelection(uint64_t& first, uint64_t& last) override;
    void GetAllowedRange(uint64_t& first, uint64_t& last) override;
    void EnableRangeSelection(bool on) override;
    void ShowUnallocatedAreas(bool on) override;
    void SetFixedArea(bool fixed) override { EnableRangeSelection(!fixed); }

    BEGIN_MSG_MAP(CPlainAreaSelector)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    void ShowRange();
    void SetValid(bool valid);

    uint64_t m_allowedFirst = 0, m_allowedLast = 0;
    uint64_t m_first = 0, m_last = 0;
    bool m_writing = false; // the edits are being written by the control itself
    bool m_valid = true;
    HFONT m_font = nullptr;
};
