/*
 * Defines how a tool bar is described, by a button table and a default order, and the window class
 * that shows it. The layout holds positions in the table rather than command ids, so Order,
 * SetLayout and the stored text all speak in table indices, while HideButton takes a command.
 * Create must come before the calls that need the inner bar; until then those do nothing or return
 * 0.
 */
#pragma once
// WCL::CToolBarCtrl: an outer child window hosting a system tool bar built
// from a static button table, with large or small icons, three label modes,
// tooltips and a user-chosen button order kept in [windows] under its name.
#include "app/Profile.h"
#include "framework/ImageList.h"
#include "framework/ToolBarWindow.h"
#include "framework/WindowImpl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace WCL {

// State and style go unchanged into the TBBUTTON fields of the same meaning. A null text gives a
// button without a label, and a null tooltip is skipped when a tip is asked for.
struct ToolBarButton {
    int32_t bitmap;
    int32_t command;
    uint8_t state;
    uint8_t style;
    const wchar_t* text;
    const wchar_t* tooltip;
};

struct ToolBarDescription {
    HWND parent = nullptr;
    std::u16string name;
    // Create copies this pointer, not the table, and tooltips are looked up in it later, so the
    // table and its strings must outlive the control.
    const ToolBarButton* table = nullptr;
    int32_t tableCount = 0;
    int32_t widthFactor = 1;
    const int32_t* defaultOrder = nullptr;
    // Ignored when defaultOrder is null; the default bar is then empty.
    int32_t defaultCount = 0;
    UINT largeBitmap = 0;
    UINT smallBitmap = 0;
    bool defaultLarge = true;
    int32_t defaultLabelMode = 1;
};

class CToolBarCtrl : public CWindowImpl<CToolBarCtrl> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisToolBar", 0, COLOR_BTNFACE)
    enum : int32_t { kTextLabels = 0, kSelectiveText = 1, kNoText = 2 };

    CToolBarCtrl(int32_t labelMode, bool largeIcons, bool customisable, CProfile* settings);
    ~CToolBarCtrl() override;

    HWND Create(const ToolBarDescription& description);
    void HideButton(int32_t command, bool hide);
    int GetMaxSize() const;
    void Customize();

    // The layout (also what the customize dialog works on).
    const std::vector<int32_t>& Order() const { return m_order; }
    bool LargeIcons() const { return m_large; }
    int32_t LabelMode() const { return m_labelMode; }
    void SetLayout(std::vector<int32_t> order, bool large, int32_t labelMode);
    void ResetToDefaults();
    void SaveToolBarState();
    void LoadToolBarState();
    const ToolBarDescription& Description() const { return m_desc; }
    CToolBarWindow& Inner() { return m_inner; }
    bool IsCustomisable() const { return m_customisable; }

    BEGIN_MSG_MAP(CToolBarCtrl)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(TB_ENABLEBUTTON, OnForward)
        MESSAGE_HANDLER(TB_CHECKBUTTON, OnForward)
        MESSAGE_HANDLER(TB_PRESSBUTTON, OnForward)
        MESSAGE_HANDLER(TB_INDETERMINATE, OnForward)
        MESSAGE_HANDLER(TB_GETBUTTON, OnForward)
        MESSAGE_HANDLER(TB_BUTTONCOUNT, OnForward)
        MESSAGE_HANDLER(TB_GETITEMRECT, OnForward)
        MESSAGE_HANDLER(TB_GETBUTTONINFOW, OnForward)
    END_MSG_MAP()

private:
    void BuildInner();
    bool ValidIndex(int32_t i) const { return i >= 0 && i < m_desc.tableCount; }
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
    LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
    LRESULT OnForward(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&);

    CToolBarWindow m_inner;
    bool m_large;
    int32_t m_labelMode;
    bool m_customisable;
    // May be null, and then no layout is loaded or saved. Otherwise it must outlive this object,
    // whose destructor still writes to it.
    CProfile* m_settings;
    ToolBarDescription m_desc;
    std::vector<int32_t> m_order;
    // A tool bar does not own its image lists, so they are kept here for as long as the inner
    // window may draw from them.
    CImageList m_images;
    CImageList m_disabledImages;
};

} // namespace WCL
