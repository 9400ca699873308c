#pragma once
// CDeviceAreaSelector: the device area selector of the disk-scan dialog.
// The device's disk bar (no labels, no menu) with the sector-range selector
// under it, the device's first and last sector as texts, and the edits
// "Selected from sector:" and "to sector:" that follow the markers and take
// typed sectors. The bar writes its pixel-to-sector map into the selector,
// so a dragged marker follows the bar's scale and snaps to partition edges.
//
// Every range it reports lies inside the device: an end dragged past the
// device's last sector gives the last sector, a pixel between sections
// keeps the previous value, and a typed range is accepted only when both of
// its sectors are.
#include "framework/WindowImpl.h"
#include "ui/commands/DeviceAreaSelector.h"
#include "ui/controls/IconedLabelCtrl.h"
#include "ui/controls/LabelCtrl.h"
#include "ui/partitions/AreaRangeRules.h"
#include "ui/partitions/win32/AreaSelectorCtrl.h"
#include "ui/partitions/win32/DeviceLayout.h"

#include <string>

class CDeviceAreaSelector : public CWindowImpl<CDeviceAreaSelector>, public IDeviceAreaSelector {
public:
    DECLARE_WND_CLASS_EX(L"GUI_DeviceAreaSelector", 0, COLOR_BTNFACE)

    // The edits' ids, as the plain selector has them.
    static constexpr int kFirstEdit = 101;
    static constexpr int kLastEdit = 102;

    explicit CDeviceAreaSelector(CNodeDevice* device);
    ~CDeviceAreaSelector() override;

    HWND Create(HWND parent, const RECT& rect) override;
    // Attaches the selector to an existing window and sets it up.
    BOOL SubclassWindow(HWND wnd);
    HWND GetHwnd() const override { return m_hWnd; }
    void SetSelection(uint64_t first, uint64_t last) override;
    void GetSelection(uint64_t& first, uint64_t& last) override;
    void GetAllowedRange(uint64_t& first, uint64_t& last) override;
    void EnableRangeSelection(bool on) override;
    void ShowUnallocatedAreas(bool on) override;
    void SetFixedArea(bool fixed) override;

    CDeviceLayout& GetDiskBar() { return m_bar; }
    CAreaSelectorCtrl& GetRangeSelector() { return m_selector; }
    HWND GetEdit(partview::AreaEdit edit) const { return edit == partview::AreaEdit::first ? m_firstEdit : m_lastEdit; }
    CIconedLabelCtrl& GetWarningLine() { return m_warning; }
    WCL::CLabelCtrl& GetFirstLabel() { return m_firstLabel; }
    WCL::CLabelCtrl& GetLastLabel() { return m_lastLabel; }
    bool IsRangeValid() const { return m_valid; }

    BEGIN_MSG_MAP(CDeviceAreaSelector)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_ENABLE, OnEnable)
        MESSAGE_HANDLER(WM_APP_AREA_CHANGED, OnAreaChanged)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    void Initialise();
    void Layout();
    void OnEditChange();
    void SetValid(bool valid);
    void ShowWarning(const std::wstring& text);
    void HideWarning();
    void WriteEdits(const partview::sSectorRange& range, bool select);
    void RepaintThroughTop();
    // The controls the range selection enables.
    std::vector<HWND> RangeControls() const;

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEnable(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnAreaChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);

    CDeviceLayout m_bar;
    CAreaSelectorCtrl m_selector;
    WCL::CLabelCtrl m_firstLabel;
    WCL::CLabelCtrl m_lastLabel;
    WCL::CLabelCtrl m_fromLabel;
    WCL::CLabelCtrl m_toLabel;
    HWND m_firstEdit = nullptr;
    HWND m_lastEdit = nullptr;
    CIconedLabelCtrl m_warning;
    partview::sSectorRange m_allowed;
    partview::sSectorRange m_current;
    bool m_typing = false;
    bool m_programmatic = true;
    // Whether the last typed range was accepted; every selector starts
    // without one, so its first own write of the edits announces a valid range.
    bool m_valid = false;
};

// Makes the program's disk-scan dialogs use this selector.
void InstallDeviceAreaSelector();
