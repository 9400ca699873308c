#pragma once
// CFilterBar: the one-row bar above a list of files ("Filter by:", a mask
// box, apply, the three show buttons and reset) that edits the file filter
// of the current drive or folder node and applies it: the record is
// broadcast, the node's filter runs in the processing dialog and the node
// is opened again so the views show what passed.
//
// The bar follows the nodes its listener mask brings (the explorer's tree);
// a host without a tree hands it a node with SetNode. It keeps the node
// with its serial and lets go of it when the data go, when the node or one
// above it is about to be replaced, and whenever the node is found gone:
// a forgotten node disables the bar and is never filtered.
#include "framework/ImageList.h"
#include "framework/ToolBarWindow.h"
#include "framework/WindowImpl.h"
#include "framework/AppModule.h"
#include "nodes/FileFilter.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/LabelCtrl.h"

#include <cstdint>
#include <string>

class CNode;

class CFilterBar : public CWindowImpl<CFilterBar>, public CMessageFilter {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisFilterBar", 0, COLOR_BTNFACE)

    static constexpr UINT kToolBarId = 1004;
    static constexpr UINT kPlaceholderId = 1003;
    // The longest mask a filter takes; the box takes no more.
    static constexpr int kMaskLimit = 260;
    // Beside the selections it follows, the bar hears the data going
    // (group 16) and nodes about to be replaced (group 0x100).
    static constexpr uint32_t kLifeGroups = kGroupData | kGroupDocuments;

    CFilterBar() = default;
    ~CFilterBar() override;

    // The bar (disabled, default filter), a filter of the thread's message
    // loop, registered with the messenger under the mask.
    HWND CreateFilterBar(HWND parent, const RECT& rect, uint32_t listenMask, uint32_t sendGroup);
    void Enable(bool flag);
    // Shows the filter: its flags pressed and its mask in the box.
    void SetFilter(const CFileFilter& filter);
    // The node whose filter the bar edits, as a selection brings it: a
    // folder, or a drive that was scanned or read, enables the bar with its
    // filter; an unscanned drive is kept but disabled; anything else (null
    // too) is let go and disables the bar.
    void SetNode(CNode* node);
    // Broadcasts the record and runs the node's filter, then shows the
    // record again (with the count the run found).
    void ApplyFilter();
    void ShowInfo(const std::wstring& text);

    const CFileFilter& GetRecord() const { return m_filter; }
    // The node while it lives; null once let go or gone.
    CNode* GetNode() const;
    HWND GetEdit() const { return m_edit; }
    HWND GetToolBar() const { return m_toolBar; }
    const WCL::CLabelCtrl& GetInfoLabel() const { return m_info; }
    bool IsButtonEnabled(UINT command) const;
    bool IsButtonChecked(UINT command) const;

    BOOL PreTranslateMessage(MSG* msg) override;

    BEGIN_MSG_MAP(CFilterBar)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(WM_APP_NODE_SELECTED, OnNodeSelected)
        MESSAGE_HANDLER(WM_APP_NODES_SELECTED, OnNodesSelected)
        MESSAGE_HANDLER(WM_APP_DATA_CHANGED, OnDataChanged)
        MESSAGE_HANDLER(WM_APP_NODE_RESET, OnNodeReset)
    END_MSG_MAP()

private:
    void BuildToolBar();
    void Layout();
    std::u16string ReadMask() const;
    void Forget();
    // The node is the kept one or lies above it.
    bool Covers(CNode* node) const;

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
    LRESULT OnNodeSelected(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnNodesSelected(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnDataChanged(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnNodeReset(UINT, WPARAM wParam, LPARAM, BOOL&);

    CToolBarWindow m_toolBar;
    CWindow m_edit;
    WCL::CLabelCtrl m_label;
    WCL::CLabelCtrl m_info;
    CImageList m_images;
    CImageList m_disabledImages;
    CNode* m_node = nullptr;
    uint64_t m_serial = 0;
    CFileFilter m_filter;
    uint32_t m_sendGroup = 0;
    uint32_t m_listenMask = 0;
    HWND m_target = nullptr; // never set: broadcasts go through the messenger
    bool m_filtering = false;
    bool m_inLoop = false;
};
