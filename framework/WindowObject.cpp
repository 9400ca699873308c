/*
 * Links a window to its C++ object and passes control notifications back to the controls that sent
 * them. During creation the object waits in a per-thread slot until the window's first message
 * takes it; from then on a window property holds the address. Reflection finds the sending control
 * and resends the message shifted by OCM__BASE, and the default handler undoes that shift.
 */
#include "framework/WindowObject.h"

#include "framework/MessageMap.h"

namespace framework::detail {
namespace {

const wchar_t kObjectProperty[] = L"KorvelisWindowObject";

struct CreationSlot {
    void* object = nullptr;
    SlotKind kind = SlotKind::Window;
};

// One slot per thread, so windows created at the same time on two threads cannot receive each
// other's object.
thread_local CreationSlot t_slot;

} // namespace

void SetCreatingObject(void* object, SlotKind kind)
{
    t_slot.object = object;
    t_slot.kind = kind;
}

void* TakeCreatingObject(SlotKind kind)
{
    // A mismatch of kind leaves the slot filled for the window it was meant for.
    if (!t_slot.object || t_slot.kind != kind)
        return nullptr;
    void* object = t_slot.object;
    // Emptied on taking, so a child window created inside the first message's handler does not
    // pick up its parent's object.
    t_slot.object = nullptr;
    return object;
}

void ClearCreatingObject(void* object)
{
    // The slot may by now hold another object, which must stay.
    if (t_slot.object == object)
        t_slot.object = nullptr;
}

bool AttachObject(HWND wnd, void* object)
{
    return ::SetPropW(wnd, kObjectProperty, object) != FALSE;
}

void* ObjectOf(HWND wnd)
{
    return ::GetPropW(wnd, kObjectProperty);
}

void DetachObject(HWND wnd)
{
    ::RemovePropW(wnd, kObjectProperty);
}

LRESULT ReflectNotifications(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    HWND child = nullptr;
    switch (msg) {
    case WM_COMMAND:
        // Menu and accelerator commands carry a zero lParam, so they are not reflected.
        child = reinterpret_cast<HWND>(lParam);
        break;
    case WM_NOTIFY:
        child = reinterpret_cast<LPNMHDR>(lParam)->hwndFrom;
        break;
    case WM_PARENTNOTIFY:
        switch (LOWORD(wParam)) {
        case WM_CREATE:
        case WM_DESTROY:
            child = reinterpret_cast<HWND>(lParam);
            break;
        default:
            child = ::GetDlgItem(parent, HIWORD(wParam));
            break;
        }
        break;
    case WM_DRAWITEM:
        // A zero wParam means the item belongs to a menu, which has no window to reflect to.
        if (wParam)
            child = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)->hwndItem;
        break;
    case WM_MEASUREITEM:
        // This structure carries only a control id, so the window is looked up through the parent.
        if (wParam)
            child = ::GetDlgItem(parent, static_cast<int>(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)->CtlID));
        break;
    case WM_COMPAREITEM:
        if (wParam)
            child = reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam)->hwndItem;
        break;
    case WM_DELETEITEM:
        if (wParam)
            child = reinterpret_cast<LPDELETEITEMSTRUCT>(lParam)->hwndItem;
        break;
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        child = reinterpret_cast<HWND>(lParam);
        break;
    default:
        break;
    }
    // WM_CTLCOLORDLG can name the dialog itself; sending it back to the parent would be no
    // reflection.
    if (!child || child == parent || !::IsWindow(child)) {
        handled = FALSE;
        return 0;
    }
    return ::SendMessageW(child, OCM__BASE + msg, wParam, lParam);
}

BOOL DefaultReflectionHandler(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (msg) {
    case OCM_COMMAND:
    case OCM_NOTIFY:
    case OCM_PARENTNOTIFY:
    case OCM_DRAWITEM:
    case OCM_MEASUREITEM:
    case OCM_COMPAREITEM:
    case OCM_DELETEITEM:
    case OCM_VKEYTOITEM:
    case OCM_CHARTOITEM:
    case OCM_HSCROLL:
    case OCM_VSCROLL:
    case OCM_CTLCOLORBTN:
    case OCM_CTLCOLORDLG:
    case OCM_CTLCOLOREDIT:
    case OCM_CTLCOLORLISTBOX:
    case OCM_CTLCOLORMSGBOX:
    case OCM_CTLCOLORSCROLLBAR:
    case OCM_CTLCOLORSTATIC:
        // Taking the base off again turns OCM_COMMAND into WM_COMMAND, so the system's default
        // answer applies.
        result = ::DefWindowProcW(wnd, msg - OCM__BASE, wParam, lParam);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace framework::detail
