#pragma once
// Message maps: a class lists the messages it handles between BEGIN_MSG_MAP
// and END_MSG_MAP; the macros expand to one function,
//
//   BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result, DWORD mapId)
//
// which returns TRUE when an entry handled the message (result is then the
// message's result) and FALSE to let the window's default processing run.
// Entries are tried top to bottom; a handler that sets bHandled to FALSE
// lets the search go on to the next entry.
//
// Handler signatures:
//   MESSAGE_HANDLER, MESSAGE_RANGE_HANDLER:
//       LRESULT OnX(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
//   COMMAND_ID_HANDLER, COMMAND_RANGE_HANDLER, COMMAND_HANDLER, COMMAND_CODE_HANDLER:
//       LRESULT OnX(WORD notifyCode, WORD id, HWND control, BOOL& bHandled);
//   NOTIFY_HANDLER, NOTIFY_CODE_HANDLER, NOTIFY_ID_HANDLER:
//       LRESULT OnX(int idCtrl, LPNMHDR header, BOOL& bHandled);
//
// Chaining: CHAIN_MSG_MAP(Base) offers the message to a base class's map (a
// mix-in such as a command-state updater need not be a window itself);
// CHAIN_MSG_MAP_MEMBER(member) to a member object's map; CHAIN_MSG_MAP_ALT
// selects an alternate map of the base. ALT_MSG_MAP(n) starts alternate map n
// in the same class: a window that subclasses a child control can route the
// child's messages there.
//
// Reflection: REFLECT_NOTIFICATIONS() in a parent sends WM_COMMAND,
// WM_NOTIFY, WM_DRAWITEM and the other child notifications back to the child
// that sent them, as OCM_BASE + message; the child's own map handles
// OCM_COMMAND, OCM_NOTIFY ... and DEFAULT_REFLECTION_HANDLER() gives the
// default result to reflected messages it does not handle.
#include <windows.h>

#ifndef OCM__BASE
#define OCM__BASE (WM_USER + 0x1c00)
#define OCM_COMMAND (OCM__BASE + WM_COMMAND)
#define OCM_CTLCOLORBTN (OCM__BASE + WM_CTLCOLORBTN)
#define OCM_CTLCOLOREDIT (OCM__BASE + WM_CTLCOLOREDIT)
#define OCM_CTLCOLORDLG (OCM__BASE + WM_CTLCOLORDLG)
#define OCM_CTLCOLORLISTBOX (OCM__BASE + WM_CTLCOLORLISTBOX)
#define OCM_CTLCOLORMSGBOX (OCM__BASE + WM_CTLCOLORMSGBOX)
#define OCM_CTLCOLORSCROLLBAR (OCM__BASE + WM_CTLCOLORSCROLLBAR)
#define OCM_CTLCOLORSTATIC (OCM__BASE + WM_CTLCOLORSTATIC)
#define OCM_DRAWITEM (OCM__BASE + WM_DRAWITEM)
#define OCM_MEASUREITEM (OCM__BASE + WM_MEASUREITEM)
#define OCM_DELETEITEM (OCM__BASE + WM_DELETEITEM)
#define OCM_VKEYTOITEM (OCM__BASE + WM_VKEYTOITEM)
#define OCM_CHARTOITEM (OCM__BASE + WM_CHARTOITEM)
#define OCM_COMPAREITEM (OCM__BASE + WM_COMPAREITEM)
#define OCM_HSCROLL (OCM__BASE + WM_HSCROLL)
#define OCM_VSCROLL (OCM__BASE + WM_VSCROLL)
#define OCM_PARENTNOTIFY (OCM__BASE + WM_PARENTNOTIFY)
#define OCM_NOTIFY (OCM__BASE + WM_NOTIFY)
#endif
#define OCM_BASE OCM__BASE

// The base of every class with a message map that windows dispatch to.
class CMessageMap {
public:
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) = 0;

protected:
    ~CMessageMap() = default;
};

#define BEGIN_MSG_MAP(theClass)                                                                                \
public:                                                                                                        \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,            \
                              DWORD dwMsgMapID = 0)                                                            \
    {                                                                                                          \
        BOOL bHandled = TRUE;                                                                                  \
        (void)hWnd;                                                                                            \
        (void)uMsg;                                                                                            \
        (void)wParam;                                                                                          \
        (void)lParam;                                                                                          \
        (void)lResult;                                                                                         \
        (void)bHandled;                                                                                        \
        switch (dwMsgMapID) {                                                                                  \
        case 0:

#define ALT_MSG_MAP(msgMapID)                                                                                  \
    break;                                                                                                     \
    case msgMapID:

#define END_MSG_MAP()                                                                                          \
    break;                                                                                                     \
    default:                                                                                                   \
        break;                                                                                                 \
        }                                                                                                      \
        return FALSE;                                                                                          \
    }

#define MESSAGE_HANDLER(msg, func)                                                                             \
    if (uMsg == (msg)) {                                                                                       \
        bHandled = TRUE;                                                                                       \
        lResult = func(uMsg, wParam, lParam, bHandled);                                                        \
        if (bHandled)                                                                                          \
            return TRUE;                                                                                       \
    }

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)                                                         \
    if (static_cast<UINT>(uMsg - static_cast<UINT>(msgFirst)) <= static_cast<UINT>((msgLast) - (msgFirst))) {                                                             \
        bHandled = TRUE;                                                                                       \
        lResult = func(uMsg, wParam, lParam, bHandled);                                                        \
        if (bHandled)                                                                                          \
            return TRUE;                                                                                       \
    }

#define COMMAND_HANDLER(id, code, func)                                                                        \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id) && HIWORD(wParam) == (code)) {                            \
        bHandled = TRUE;                                                                                       \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);              \
        if (bHandled)                                                                                          \
            return TRUE;                                                                                       \
    }

#define COMMAND_ID_HANDLER(id, func)                                                                           \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id)) {                                                        \
        bHandled = TRUE;                                                                                       \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);              \
        if (bHandled)                                                                                          \
            return TRUE;                                                                                       \
    }

#define COMMAND_CODE_HANDLER(code, func)                                                                       \
    if (uMsg == WM_COMMAND && HIWORD(wParam) == (code)) {                                                      \
        bHandled = TRUE;                                                                                       \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);              \
        if (bHandled)                                                                                          \
            return TRUE;                                                                                       \
    }

#define COMMAND_RANGE_HANDLER(idFirst, idLast, func)                                                           \
    if (uMsg == WM_COMMAND &&                                                                                \
        static_cast<UINT>(LOWORD(wParam) - static_cast<UINT>(idFirst)) <= static_cast<UINT>((idLast) - (idFirst))) {                     \
        bHandled = TRUE;                                                                                       \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);              \
        if (bHandled)                                                                                          \
            return TRUE;                                                                                       \
    }

#define NOTIFY_HANDLER(id, cd, func)                                                                           \
    if (uMsg == WM_NOTIFY && static_cast<UINT_PTR>(id) == reinterpret_cast<LPNMHDR>(lParam)->idFrom &&        \
        static_cast<UINT>(cd) == reinterpret_cast<LPNMHDR>(lParam)->code) {                                    \
        bHandled = TRUE;                                                                                       \
        lResult = func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled);                 \
        if (bHandled)                                                                                          \
            return TRUE;                                                                                       \
    }

#define NOTIFY_ID_HANDLER(id, func)                                                                            \
    if (uMsg == WM_NOTIFY && static_cast<UINT_PTR>(id) == reinterpret_cast<LPNMHDR>(lParam)->idFrom) {        \
        bHandled = TRUE;                                                                                       \
        lResult = func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled);                 \
        if (bHandled)                                                                                          \
            return TRUE;                                                                                       \
    }

#define NOTIFY_CODE_HANDLER(cd, func)                                                                          \
    if (uMsg == WM_NOTIFY && static_cast<UINT>(cd) == reinterpret_cast<LPNMHDR>(lParam)->code) {               \
        bHandled = TRUE;                                                                                       \
        lResult = func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled);                 \
        if (bHandled)                                                                                          \
            return TRUE;                                                                                       \
    }

#define CHAIN_MSG_MAP(theChainClass)                                                                           \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult))                              \
        return TRUE;

#define CHAIN_MSG_MAP_ALT(theChainClass, msgMapID)                                                             \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID))                    \
        return TRUE;

#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                                                   \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult))                            \
        return TRUE;

// In a parent's map: sends child notifications back to the child.
#define REFLECT_NOTIFICATIONS()                                                                                \
    {                                                                                                          \
        bHandled = TRUE;                                                                                       \
        lResult = this->ReflectNotifications(uMsg, wParam, lParam, bHandled);                                  \
        if (bHandled)                                                                                          \
            return TRUE;                                                                                       \
    }

// In a child's map, after its own OCM_ entries: the default answer to the
// reflected messages it does not handle.
#define DEFAULT_REFLECTION_HANDLER()                                                                           \
    if (this->DefaultReflectionHandler(hWnd, uMsg, wParam, lParam, lResult))                                   \
        return TRUE;
