#pragma once
// The hex editor's messages (WM_APP range), sent directly with SendMessage
// to the windows registered with the hex control (its listeners) and with
// the view context (its notification list), never through the messenger.
//
//   message                     sent by          to           wParam, lParam
//   kHexCaretMoved     34868    control, caret   listeners    const HexCellInfo* (valid during the call), 0
//                                                the control  (the caret tells its control, which passes it on)
//   kHexModeChanged    34869    control          parent       0, 0 (font size, read-only, offsets changed)
//                                                listeners    read-only flag, hexadecimal-offsets flag
//   kHexContextAttached 34870   control          listeners    0, 0
//   kHexBytesChanged   34898    view context     its list     0, 0; once per edit operation
//   kHexAskSave        34900    window           itself       0, 0; non-zero answer: keep the item
//   kHexContextMenu    34901    control          listeners    HMENU of the popup, screen point (x low, y high)
//   kHexViewReset      34902    view context     its list     the context (set up) or 0 (going), 0
//   kHexPaneNote       34904    panes            control      ignored by the control
//   kHexModifiedState  34905    window           panes        0, 0: read CViewContext::IsModified again
//   kHexGoToBlock      34906    panes            control      const int64_t* unit number (0: unit 0), 0
#include <cstdint>

namespace hexmsg {
constexpr uint32_t kHexCaretMoved = 34868;
constexpr uint32_t kHexModeChanged = 34869;
constexpr uint32_t kHexContextAttached = 34870;
constexpr uint32_t kHexBytesChanged = 34898;
constexpr uint32_t kHexAskSave = 34900;
constexpr uint32_t kHexContextMenu = 34901;
constexpr uint32_t kHexViewReset = 34902;
constexpr uint32_t kHexPaneNote = 34904;
constexpr uint32_t kHexModifiedState = 34905;
constexpr uint32_t kHexGoToBlock = 34906;
} // namespace hexmsg

// The names the window code uses.
#define WM_HEX_CARET_MOVED hexmsg::kHexCaretMoved
#define WM_HEX_MODE_CHANGED hexmsg::kHexModeChanged
#define WM_HEX_CONTEXT_ATTACHED hexmsg::kHexContextAttached
#define WM_HEX_BYTES_CHANGED hexmsg::kHexBytesChanged
#define WM_HEX_ASK_SAVE hexmsg::kHexAskSave
#define WM_HEX_CONTEXT_MENU hexmsg::kHexContextMenu
#define WM_HEX_VIEW_RESET hexmsg::kHexViewReset
#define WM_HEX_PANE_NOTE hexmsg::kHexPaneNote
#define WM_HEX_MODIFIED_STATE hexmsg::kHexModifiedState
#define WM_HEX_GOTO_BLOCK hexmsg::kHexGoToBlock
