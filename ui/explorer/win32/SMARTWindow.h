#pragma once
// CSMARTWindow: the S.M.A.R.T. monitor view. A tool bar ("tlbsmart") with a
// device picker on it, above a grouped report list of the attributes of
// the S.M.A.R.T.-capable disks (one group per disk). A refresh thread of
// its own (CSmartRefresher) reads them every "rate" seconds of [smart];
// the window's thread lists what it reads. A hosting container may give it
// a tab strip, which then shows its caption and state image.
#include "framework/ImageComboBox.h"
#include "framework/ImageList.h"
#include "framework/ListViewCtrl.h"
#include "framework/WindowImpl.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/ToolBarCtrl.h"
#include "ui/explorer/win32/SmartRefresher.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CApplicationData;
class CTabViewsCtrl;
class Device;

class CSMARTWindow : public CWindowImpl<CSMARTWindow> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisSmartWindow", 0, COLOR_BTNFACE)

    // The caption images of the window's tab.
    enum : int { kImageRunning = 9, kImageRefreshing = 10, kImageIdle = 11 };
    static constexpr UINT kComboId = 1003;
    static constexpr uint32_t kGroups = kGroupNodeViews | kGroupData;
    static constexpr int kTopRow = 24;
    static constexpr int kComboWidth = 200;
    // The rate when the window starts.
    static constexpr int32_t kCreateRate = 60;
    // While the kernel is busy (the data object announces itself holding
    // it) the device list is filled a little later.
    static constexpr UINT_PTR kFillTimer = 1;
    static constexpr UINT kFillRetryMs = 50;

    CSMARTWindow();
    ~CSMARTWindow() override;

    HWND Create(HWND parent, const RECT& rect);
    // The tab strip that shows the window (null: none).
    void SetTabStrip(CTabViewsCtrl* tabs) { m_tabs = tabs; }
    int GetCaptionImage() const { return m_image; }

    // Fills the device picker from the root node's device list.
    void FillSmartDeviceList();
    // Reads and lists the attributes now, on the window's thread.
    void RefreshSmartAttributes();
    // Ends the refresh thread and empties the devices and the picker.
    void StopAndClear();

    WCL::CToolBarCtrl& GetToolBar() { return m_toolBar; }
    CImageComboBox& GetCombo() { return m_combo; }
    CListViewCtrl& GetList() { return m_list; }
    CSmartRefresher& GetRefresher() { return m_refresher; }
    const std::vector<Device*>& GetDevices() const { return m_devices; }
    Device* GetSelectedDevice() const { return m_selected; }
    // The groups as last listed: header and row count each.
    const std::vector<std::pair<std::wstring, int>>& GetListedGroups() const { return m_listedGroups; }

    BEGIN_MSG_MAP(CSMARTWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_APP_DATA_CHANGED, OnDataChanged)
        MESSAGE_HANDLER(CSmartRefresher::kSnapshotReady, OnSnapshotReady)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    END_MSG_MAP()

private:
    void List(const sSmartSnapshot& snapshot);
    void SetState(const wchar_t* title, int image);
    void ShowCaptionImage(int image);
    void EnableButton(UINT command, bool enable);
    void PlaceCombo();
    void Start();
    void Pause();
    void Stop();
    int32_t ReadRate(int32_t def) const;
    LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);
    void DrawSubItem(NMLVCUSTOMDRAW* draw);
    void DrawEmptyText(HDC dc);

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDataChanged(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnSnapshotReady(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
    LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);

    WCL::CToolBarCtrl m_toolBar;
    CImageComboBox m_combo;
    CImageList m_comboImages;
    CListViewCtrl m_list;
    CApplicationData* m_data = nullptr;
    Device* m_selected = nullptr;
    std::vector<Device*> m_devices;
    CTabViewsCtrl* m_tabs = nullptr;
    int m_image = kImageIdle;
    std::vector<std::pair<std::wstring, int>> m_listedGroups;
    CSmartRefresher m_refresher;
};
