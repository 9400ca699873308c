#pragma once
// CSystemViewWindow, the "Welcome window": for "My Computer" a report list
// of the machine's logical drives, grouped by the ready device that holds
// them. Its columns are the drive column set ("col_drv"), which the header's
// column menu changes; a change refills the list.
//
// A device's partition work reads the device again and replaces its drive
// nodes in the root's drive list, so a row keeps its node's serial and finds
// the node in the drive list whenever it is used; a row whose node is gone
// refills the view, and nothing is announced for it.
#include "framework/ImageList.h"
#include "framework/ListViewGroups.h"
#include "framework/WindowImpl.h"
#include "nodes/NodeTypes.h"
#include "nodes/Nodes.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/ListViewHeaderCtrl.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CNode;
class CNodeRoot;

class CSystemViewWindow : public CWindowImpl<CSystemViewWindow> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisWelcomeWindow", 0, COLOR_WINDOW)

    static constexpr uint32_t kGroups = kGroupNodeViews | kGroupData;
    static constexpr int32_t kColumnCount = 12;
    // The kernel lock is busy (a worker re-reads a device): fill again shortly.
    static constexpr UINT_PTR kRetryTimer = 7;
    static constexpr UINT kRetryMs = 40;

    CSystemViewWindow();
    ~CSystemViewWindow() override;

    HWND Create(HWND parent);
    // Empties the list, removes its columns and forgets the root.
    void Clear();
    // Shows the root's drives by device; nothing for any other node.
    void FillDeviceGroups(CNode* node);
    // The drives shown again as the node tree holds them now (a device scan's
    // findings, a disk image's volumes, a renamed volume), the rows that
    // were selected still selected.
    void Refresh();

    CListViewGroups& GetList() { return m_list; }
    HWND GetHeader() const { return m_header.m_hWnd; }
    // The node of a row while it lives in the drive list; null when gone.
    CNode* NodeOfRow(int row);
    // The group (device index) of each row, in row order, and each group's
    // header by its id: what the view gave the list.
    const std::vector<int>& RowGroups() const { return m_rowGroups; }
    const std::map<int, std::wstring>& GroupHeaders() const { return m_groupHeaders; }
    // The column set in use (the shared "col_drv" set).
    sNodeColumn* Columns() const { return m_columns; }

    BEGIN_MSG_MAP(CSystemViewWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(WM_APP_NODE_OPEN, OnNodeOpen)
        MESSAGE_HANDLER(WM_APP_LIST_CHANGED, OnListChanged)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

private:
    struct sRow {
        CNode* node;
        uint64_t serial;
    };

    CNodeRoot* LiveRoot() const;
    sNodeColumn* ColumnSet();
    // The nodes of the selected rows into m_nodes; false when one is gone
    // (the view has been refilled then).
    bool CollectSelection();
    void Refill();
    void SelectKeptRows();
    void BroadcastSelection();
    void Activate(int row);
    void SetRedraw(BOOL on);
    void WidenFirstColumn();

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
    LRESULT OnNodeOpen(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnListChanged(UINT, WPARAM, LPARAM, BOOL&);

    CListViewGroups m_list;
    CListViewHeaderCtrl m_header;
    CImageList m_images;
    CNodeRoot* m_root = nullptr;
    uint64_t m_rootSerial = 0;
    CNodes m_nodes; // never owns its nodes
    std::vector<sRow> m_rows;
    std::vector<int> m_rowGroups;
    std::map<int, std::wstring> m_groupHeaders;
    sNodeColumn* m_columns = nullptr;
    std::vector<sNodeColumn> m_ownColumns; // without application data
    bool m_filling = false;
    // The serials of the nodes whose rows a refresh selects again.
    std::vector<uint64_t> m_keepSelected;
    POINT m_lastMenuPoint{0, 0};
};
