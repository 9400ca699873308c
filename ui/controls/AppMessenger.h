#pragma once
// The application messenger: windows do not hold pointers to each other; a
// window with news broadcasts a message of the application range through
// the one CAppMessenger, and every window registered with a group mask that
// shares a bit with the message's group receives it as a window message.
// Also the table of the application messages (numbers, groups, payloads).
//
// Workers broadcast while the user-interface thread registers windows: the
// list is guarded, and delivery runs over a copy outside the lock. A record
// goes with its window: the messenger watches each registered window and
// drops its record when the window is destroyed.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Group bits.
enum eAppGroup : uint32_t {
    kGroupFrame = 0x1,
    kGroupNodeViews = 0x2,
    kGroupFrameOther = 0x4,
    kGroupPartitionView = 0x8,
    kGroupData = 0x10,
    kGroupPartitionParts = 0x20,
    kGroupHelp = 0x40,
    kGroupCommands = 0x80,
    kGroupDocuments = 0x100,
    kGroupSearchResults = 0x400,
    kGroupScanDone = 0x800,
    kGroupRestored = 0x4000,
};

// Application messages. The numbers are fixed (35169 is 0x8961).
enum eAppMessage : UINT {
    WM_APP_NODE_OPEN = 35169,         // 0x2, 0x8 or a view's own: node, sending window
    WM_APP_DATA_CHANGED = 35170,      // 0x10: the CApplicationData, or null
    WM_APP_INIT_DONE = 35171,         // 0x10: the first initialisation has finished
    WM_APP_PARTITION_RESTORED = 35172, // 0x4000: node of the restored partition's device
    WM_APP_NODE_SELECTED = 35173,     // 0x1, 0x2, 0x20 or a view's own: node (null clears), source
    WM_APP_NODE_ACTIVATED = 35174,    // 0x2 or a view's own: node, source
    WM_APP_NODES_SELECTED = 35175,    // 0x2 or a view's own: node list
    WM_APP_NODE_CHECKED = 35176,      // 0x2 or a view's own: node
    WM_APP_CHECKS_UPDATED = 35177,    // 0x2
    WM_APP_SHOW_NODES = 35178,        // direct to a node list view: node list
    WM_APP_CONTEXT_MENU = 35179,      // 0x1 or 0x8: node or node list, screen point
    WM_APP_PROPERTIES_PANE = 35180,   // 0x2: pane shown
    WM_APP_RECOVER = 35181,           // handled by the main frame: node list
    WM_APP_HELP_TOPIC = 35183,        // 0x40: 0, context help id
    WM_APP_OPEN_IN_HEX_EDITOR = 35184, // 0x10: node (null: close)
    WM_APP_NODE_RESET = 35186,        // 0x900: node about to be replaced
    WM_APP_SEARCH_DONE = 35187,       // 0x100: search record or 0
    WM_APP_SETTINGS_CHANGED = 35188,  // 0x10: the settings object
    WM_APP_CLEAR_VIEWS = 35189,       // 0x2
    WM_APP_POPUP_MENU = 35191,        // 0x1, 0x2, a view's own, or direct: sPopupMenu*
    WM_APP_REFRESH = 35194,           // 0x1: refresh the application data
    WM_APP_DYNAMIC_HELP = 35199,      // 0x40: flag, topic id
    WM_APP_APPLY_FILTER = 35200,      // a view's own group: file filter
    WM_APP_LIST_CHANGED = 35204,      // direct to a list's parent
    WM_APP_SEARCH_OPTIONS = 35206,    // 0x2: flag
    WM_APP_SCAN_RESULT_ADDED = 35209, // 0x8: Scanner, scanned device node
    WM_APP_SCAN_DONE = 35210,         // 0x800 or 0x802: flag
    WM_APP_DEVICE_ADDED = 35211,      // 0x10: the kernel device; an image's keptimages::sImage* or 0
    WM_APP_AFTER_INIT = 35212,        // direct, the main frame to itself
    WM_APP_SELECTION_STATS = 35218,   // 0x2: file count, size
    WM_APP_FORWARD_COMMAND = 35223,   // direct, the main frame to itself: flag
    WM_APP_RESTORE_DEFAULTS = 35269,  // direct to the Preferences sheet
    WM_APP_AREA_CHANGED = 35769,      // direct to the sector-range selector's parent
    WM_APP_LAYOUT_FOCUS = 35770,      // direct between disk-layout windows: 1 take, 0 drop
    WM_APP_DEVICE_REFRESH = 35773,    // 0x20: device node
    WM_APP_DEVICE_BUSY = 35774,       // 0x20: device node (null: run ended), 1 busy / 0 finished
};

// The record of WM_APP_POPUP_MENU: the frame tracks the menu and sends the
// chosen command with `param` to the frame, then to `window` when the frame
// did not act on it.
struct sPopupMenu {
    HMENU menu;
    HWND window;
    LPARAM param;
    int32_t x;
    int32_t y;
};

// The selected-files summary of WM_APP_SELECTION_STATS.
struct sSelectionStats {
    int32_t valid;
    int64_t fileCount;
    uint64_t totalSize;
};
static_assert(offsetof(sSelectionStats, fileCount) == 8 && offsetof(sSelectionStats, totalSize) == 16,
              "the summary's fields sit where the views put them");

class Listener {
public:
    Listener(HWND wnd, uint32_t mask) : window(wnd), groupMask(mask) {}
    virtual ~Listener() = default;
    HWND window;
    uint32_t groupMask;
};

class CAppMessenger {
public:
    CAppMessenger() = default;
    virtual ~CAppMessenger() = default;
    CAppMessenger(const CAppMessenger&) = delete;
    CAppMessenger& operator=(const CAppMessenger&) = delete;

    // Nothing when the handle is not a window or is registered already (the
    // first mask stays).
    void AddListener(uint32_t groupMask, HWND window);
    void RemoveListener(HWND window);
    // SendMessageW / PostMessageW to every live listener whose mask shares a
    // bit with the group, in registration order.
    void Send(UINT message, uint32_t groupMask, WPARAM wParam, LPARAM lParam);
    void Post(UINT message, uint32_t groupMask, WPARAM wParam, LPARAM lParam);

    size_t GetListenerCount() const;
    // The mask a window is registered with; 0 when it is not.
    uint32_t GetMask(HWND window) const;

private:
    void Deliver(UINT message, uint32_t groupMask, WPARAM wParam, LPARAM lParam, bool post);
    static LRESULT CALLBACK Watch(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR self);

    mutable std::mutex m_lock;
    std::vector<Listener> m_listeners;
};

// The process's messenger.
CAppMessenger& GetAppMessenger();
