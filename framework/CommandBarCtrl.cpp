/*
 * Runs a menu bar out of a tool bar: the titles are buttons, and OpenPopup tracks one popup after
 * another in a loop until none is asked for. While a popup is open, a message hook on this thread
 * passes its input to OnMenuMessage, which may name the next popup through m_next and end the
 * current one. m_open is -1 whenever no title's popup is open, and the entry points test it to
 * avoid nesting. AttachMenu belongs before LoadImages, which gives images to the menu attached at
 * that moment.
 */
#include "framework/CommandBarCtrl.h"

#include "framework/AppModule.h"
#include "framework/ExceptionBoundary.h"
#include "framework/Gdi.h"

#include <cwctype>

namespace {
// A hook procedure gets no object pointer, so OpenPopup leaves the bar here for MenuHook while it
// tracks. It is per thread, as the hook is.
thread_local CCommandBarCtrl* t_tracking = nullptr;

std::wstring MenuText(HMENU menu, int position)
{
    wchar_t buf[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    // The buffer takes 255 characters and the terminator; longer text is cut. An item whose text
    // cannot be read gives an empty caption but still gets its button.
    info.fMask = MIIM_STRING;
    info.dwTypeData = buf;
    info.cch = static_cast<UINT>(sizeof buf / sizeof buf[0]);
    if (!::GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info))
        return {};
    return buf;
}
} // namespace

CCommandBarCtrl::~CCommandBarCtrl()
{
    FreeImages();
    if (m_hook)
        ::UnhookWindowsHookEx(m_hook);
    if (t_tracking == this)
        t_tracking = nullptr;
}

HWND CCommandBarCtrl::Create(HWND owner, UINT id)
{
    m_owner = owner;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | CCS_NODIVIDER | CCS_NORESIZE |
                  CCS_NOPARENTALIGN | TBSTYLE_LIST | TBSTYLE_FLAT;
    HWND wnd = CWindow::Create(TOOLBARCLASSNAMEW, owner, nullptr, nullptr, style, 0, id);
    if (!wnd)
        return nullptr;
    // The tool bar must know the structure size before buttons are added to it.
    SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
    // The titles carry text only, so no room is kept for button images.
    SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(0, 0));
    ::SetWindowSubclass(wnd, &CCommandBarCtrl::BarProc, 0, reinterpret_cast<DWORD_PTR>(this));
    return wnd;
}

LRESULT CALLBACK CCommandBarCtrl::BarProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                          DWORD_PTR)
{
    if (message == WM_ERASEBKGND && wParam) {
        // The face every title is drawn on, whatever it showed before.
        RECT r{};
        ::GetClientRect(wnd, &r);
        ::FillRect(reinterpret_cast<HDC>(wParam), &r, ::GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    // The subclass has to come off before the window is gone; this is the last message the window
    // gets.
    if (message == WM_NCDESTROY)
        ::RemoveWindowSubclass(wnd, &CCommandBarCtrl::BarProc, id);
    return ::DefSubclassProc(wnd, message, wParam, lParam);
}

// Rebuilds the bar from nothing. Positions in the menu, in m_captions and on the bar stay equal,
// because each item adds one caption and one button, and the other methods rely on that. A null
// menu leaves an empty bar.
bool CCommandBarCtrl::AttachMenu(HMENU menu)
{
    if (!m_hWnd)
        return false;
    while (SendMessage(TB_BUTTONCOUNT) > 0)
        SendMessage(TB_DELETEBUTTON, 0);
    m_menu = menu;
    m_captions.clear();
    int count = menu ? ::GetMenuItemCount(menu) : 0;
    for (int i = 0; i < count; ++i) {
        std::wstring caption = MenuText(menu, i);
        m_captions.push_back(caption);
        std::wstring add = caption;
        add.push_back(L'\0'); // the list of strings ends with an empty one
        INT_PTR stringIndex = SendMessage(TB_ADDSTRINGW, 0, reinterpret_cast<LPARAM>(add.c_str()));
        TBBUTTON b{};
        b.iBitmap = I_IMAGENONE;
        // The third popup, at position 2, gets 0xE002; OnParentNotify subtracts the base again to
        // find the position.
        b.idCommand = static_cast<int>(kFirstButtonId + static_cast<UINT>(i));
        b.fsState = TBSTATE_ENABLED;
        b.fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE;
        b.iString = stringIndex;
        SendMessage(TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&b));
    }
    SendMessage(TB_AUTOSIZE);
    return true;
}

std::wstring CCommandBarCtrl::GetButtonText(int index) const
{
    TBBUTTON b{};
    if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b)))
        return {};
    wchar_t buf[256] = {};
    // The text is asked for by command id, not by position, which is why the button is read first.
    // The buffer is as large as the one in MenuText, so the captions fit.
    SendMessage(TB_GETBUTTONTEXTW, static_cast<WPARAM>(b.idCommand), reinterpret_cast<LPARAM>(buf));
    return buf;
}

// Takes the lowest button edge, so a bar wrapped onto several rows counts them all. With no
// buttons the default button size stands in. A lowest edge at 22 gives 24.
int CCommandBarCtrl::GetIdealHeight() const
{
    int count = static_cast<int>(SendMessage(TB_BUTTONCOUNT));
    int height = 0;
    for (int i = 0; i < count; ++i) {
        RECT r{};
        if (SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)) && r.bottom > height)
            height = r.bottom;
    }
    if (height <= 0)
        height = HIWORD(SendMessage(TB_GETBUTTONSIZE));
    return height + 2;
}

int CCommandBarCtrl::FindMnemonic(wchar_t ch) const
{
    wchar_t want = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(ch)));
    for (size_t i = 0; i < m_captions.size(); ++i) {
        const std::wstring& c = m_captions[i];
        // Testing k + 1 rather than size() - 1 keeps an empty caption from wrapping round, and a
        // trailing ampersand is never read past.
        for (size_t k = 0; k + 1 < c.size(); ++k) {
            if (c[k] != L'&')
                continue;
            // A doubled ampersand is a literal one, so both are stepped over: in "A && &B" the
            // mnemonic is B.
            if (c[k + 1] == L'&') {
                ++k;
                continue;
            }
            if (static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c[k + 1]))) == want)
                return static_cast<int>(i);
            // Only the first single ampersand of a caption counts.
            break;
        }
    }
    return -1;
}

// Blocks until the menus are closed, running the menu's own message loop inside. The object must
// outlive the call, as its fields are written after tracking returns.
void CCommandBarCtrl::OpenPopup(int index)
{
    if (!m_menu || m_open >= 0)
        return;
    int count = ::GetMenuItemCount(m_menu);
    m_next = index;
    while (m_next >= 0 && m_next < count) {
        int i = m_next;
        // Cleared before tracking, so a popup that is dismissed or has a command chosen ends the
        // loop. Only SwitchTo sets it again meanwhile, and the loop then goes round with the new
        // position.
        m_next = -1;
        HMENU popup = ::GetSubMenu(m_menu, i);
        if (!popup)
            break;
        m_open = i;
        // A selection left from the previous popup would make OnMenuMessage believe a submenu is
        // active and ignore the arrow keys.
        m_selectedMenu = nullptr;
        m_selectedIsPopup = false;
        UINT id = kFirstButtonId + static_cast<UINT>(i);
        SendMessage(TB_PRESSBUTTON, id, MAKELPARAM(TRUE, 0));
        // The open title is the one marked, however the menu was reached.
        SendMessage(TB_SETHOTITEM, static_cast<WPARAM>(i));
        RECT r{};
        SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
        // The title's rectangle, now in screen coordinates, is excluded so that a popup lacking
        // room below is moved clear of its title.
        TPMPARAMS tpm{};
        tpm.cbSize = sizeof tpm;
        tpm.rcExclude = r;
        t_tracking = this;
        m_hook = ::SetWindowsHookExW(WH_MSGFILTER, &MenuHook, nullptr, ::GetCurrentThreadId());
        ::TrackPopupMenuEx(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_LEFTBUTTON, r.left, r.bottom,
                           m_owner, &tpm);
        if (m_hook)
            ::UnhookWindowsHookEx(m_hook);
        m_hook = nullptr;
        t_tracking = nullptr;
        // The owner handles messages while the menu is open and may have destroyed the bar.
        if (::IsWindow(m_hWnd))
            SendMessage(TB_PRESSBUTTON, id, MAKELPARAM(FALSE, 0));
        m_open = -1;
    }
    m_next = -1;
    MarkTitleUnderPointer();
}

void CCommandBarCtrl::MarkTitleUnderPointer()
{
    // The tool bar marks a title it is clicked on, but only a move over it
    // has the bar told when the pointer leaves; a click that came without
    // one, or a move the open menu took, leaves the title boxed until the
    // pointer next crosses the bar.
    if (!::IsWindow(m_hWnd))
        return;
    int hot = -1;
    POINT pt{};
    // Asking which window lies under the pointer keeps a title covered by another window from
    // being marked.
    if (::GetCursorPos(&pt) && ::WindowFromPoint(pt) == m_hWnd) {
        ::ScreenToClient(m_hWnd, &pt);
        const int hit = static_cast<int>(SendMessage(TB_HITTEST, 0, reinterpret_cast<LPARAM>(&pt)));
        if (hit >= 0 && hit < GetButtonCount())
            hot = hit;
    }
    // An index of -1 takes the mark off every title.
    SendMessage(TB_SETHOTITEM, static_cast<WPARAM>(hot));
    if (hot >= 0) {
        // The bar hears when the pointer leaves that title.
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = m_hWnd;
        ::TrackMouseEvent(&track);
    }
}

// Unlike OpenPopup, this sets neither m_open nor the hook, so the arrow keys do not move on to the
// bar's titles. Without TPM_RETURNCMD the result only tells success or failure.
UINT CCommandBarCtrl::TrackPopupMenu(HMENU menu, UINT flags, int x, int y)
{
    if (!menu)
        return 0;
    ApplyImages(menu);
    return static_cast<UINT>(::TrackPopupMenuEx(menu, flags, x, y, m_owner, nullptr));
}

void CCommandBarCtrl::SwitchTo(int index)
{
    // The order matters: m_next is set first so that it is ready when the ended popup returns
    // control to the loop in OpenPopup.
    m_next = index;
    ::EndMenu();
}

// True means the message was used up and the menu must not see it; false leaves it to the menu's
// normal handling.
bool CCommandBarCtrl::OnMenuMessage(const MSG& msg)
{
    if (m_open < 0 || !m_menu)
        return false;
    int count = ::GetMenuItemCount(m_menu);
    HMENU top = ::GetSubMenu(m_menu, m_open);
    // Before anything is selected the popup itself counts as active. Inside a submenu Left must
    // close that submenu, so it is not taken here.
    bool atTop = !m_selectedMenu || m_selectedMenu == top;
    if (msg.message == WM_KEYDOWN && count > 1) {
        if (msg.wParam == VK_LEFT && atTop) {
            // Adding count keeps the remainder from going negative: with five popups, Left from 0
            // gives (0 + 5 - 1) % 5 = 4.
            SwitchTo((m_open + count - 1) % count);
            return true;
        }
        // On an item that opens a submenu, Right is left to the menu, which opens it.
        if (msg.wParam == VK_RIGHT && atTop && !m_selectedIsPopup) {
            SwitchTo((m_open + 1) % count);
            return true;
        }
    } else if (msg.message == WM_MOUSEMOVE) {
        POINT pt;
        ::GetCursorPos(&pt);
        ::ScreenToClient(m_hWnd, &pt);
        int hit = static_cast<int>(SendMessage(TB_HITTEST, 0, reinterpret_cast<LPARAM>(&pt)));
        // The title already open is passed over, or each move across it would close and reopen its
        // popup.
        if (hit >= 0 && hit < count && hit != m_open) {
            SwitchTo(hit);
            return true;
        }
    }
    return false;
}

LRESULT CALLBACK CCommandBarCtrl::MenuHook(int code, WPARAM wParam, LPARAM lParam)
{
    CCommandBarCtrl* self = t_tracking;
    if (code == MSGF_MENU && self && lParam) {
        const MSG& msg = *reinterpret_cast<const MSG*>(lParam);
        // A nonzero answer from the hook keeps the message from the menu.
        if (framework::GuardedCall([&] { return self->OnMenuMessage(msg); }, false))
            return 1;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

bool CCommandBarCtrl::OnParentNotify(const NMHDR* header, LRESULT& result)
{
    // A menu opens when the button goes down, as a menu bar's does.
    if (!header || header->hwndFrom != m_hWnd || header->code != static_cast<UINT>(NM_LDOWN))
        return false;
    const auto* mouse = reinterpret_cast<const NMMOUSE*>(header);
    int index = static_cast<int>(static_cast<UINT>(mouse->dwItemSpec) - kFirstButtonId);
    // The id is checked against the base as well, since the subtraction wraps for smaller ids. An
    // id of 0xE002 gives index 2.
    if (mouse->dwItemSpec < kFirstButtonId || index >= GetButtonCount())
        return false;
    result = TRUE; // the tool bar does not press the button itself
    OpenPopup(index);
    return true;
}

void CCommandBarCtrl::OnMenuSelect(WPARAM wParam, LPARAM lParam)
{
    m_selectedMenu = reinterpret_cast<HMENU>(lParam);
    // When a menu closes the flags are 0xFFFF, which contains the MF_POPUP bit, so that value is
    // ruled out separately.
    m_selectedIsPopup = (HIWORD(wParam) & MF_POPUP) != 0 && HIWORD(wParam) != 0xFFFF;
}

// Recognises Alt pressed and released with nothing in between by following m_altAlone across
// messages. TRUE means a popup was opened and the message must not be dispatched.
BOOL CCommandBarCtrl::PreTranslateMessage(MSG* msg)
{
    if (!msg || !m_hWnd || !m_menu || m_open >= 0)
        return FALSE;
    if (msg->hwnd != m_owner && !::IsChild(m_owner, msg->hwnd))
        return FALSE;
    switch (msg->message) {
    case WM_SYSKEYDOWN:
        if (msg->wParam == VK_MENU) {
            // Bit 30 is set when the key was already down. A first press starts the wait, while
            // auto-repeat keeps the flag as it was, so Alt held on after another key does not
            // count as alone again.
            m_altAlone = (msg->lParam & (1 << 30)) == 0 || m_altAlone;
            return FALSE;
        }
        m_altAlone = false;
        // Shift+F10 is left alone, as it asks for a context menu.
        if (msg->wParam == VK_F10 && ::GetKeyState(VK_SHIFT) >= 0) {
            OpenPopup(0);
            return TRUE;
        }
        return FALSE;
    case WM_SYSKEYUP:
        if (msg->wParam == VK_MENU && m_altAlone) {
            m_altAlone = false;
            OpenPopup(0);
            // Taking the release keeps the default handling from entering the window's own menu
            // mode.
            return TRUE;
        }
        return FALSE;
    case WM_SYSCHAR: {
        m_altAlone = false;
        int index = FindMnemonic(static_cast<wchar_t>(msg->wParam));
        // A character that matches no title goes on to normal handling.
        if (index < 0)
            return FALSE;
        OpenPopup(index);
        return TRUE;
    }
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // A key or click while Alt is held means that Alt was not alone.
        m_altAlone = false;
        return FALSE;
    default:
        return FALSE;
    }
}

void CCommandBarCtrl::FreeImages()
{
    // The menu's items let go of the images first.
    if (m_menu && ::IsMenu(m_menu) && !m_images.empty()) {
        std::vector<std::pair<UINT, HBITMAP>> images;
        // With m_images empty, GetCommandImage answers null for every command during the walk. The
        // handles are then swapped back so that they can be deleted.
        images.swap(m_images);
        ApplyImages(m_menu); // with no images: clears every item that had one
        images.swap(m_images);
    }
    for (auto& image : m_images)
        ::DeleteObject(image.second);
    m_images.clear();
}

HBITMAP CCommandBarCtrl::GetCommandImage(UINT command) const
{
    for (const auto& image : m_images)
        if (image.first == command)
            return image.second;
    return nullptr;
}

bool CCommandBarCtrl::SetCommandImage(UINT command, size_t imageIndex)
{
    if (imageIndex >= m_images.size())
        return false;
    // The copy is made before anything is removed, so a failure leaves the command's present image
    // in place.
    auto copy = static_cast<HBITMAP>(::CopyImage(m_images[imageIndex].second, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!copy)
        return false;
    for (auto it = m_images.begin(); it != m_images.end(); ++it)
        if (it->first == command && static_cast<size_t>(it - m_images.begin()) != imageIndex) {
            ::DeleteObject(it->second);
            m_images.erase(it);
            break;
        }
    m_images.push_back({command, copy});
    return true;
}

bool CCommandBarCtrl::LoadImages(UINT toolBarId, COLORREF mask)
{
    // The old images go first, so any failure below leaves the bar without images.
    FreeImages();
    HINSTANCE instance = g_Module.GetResourceInstance();
    HRSRC found = ::FindResourceW(instance, MAKEINTRESOURCEW(toolBarId), MAKEINTRESOURCEW(241));
    HGLOBAL loaded = found ? ::LoadResource(instance, found) : nullptr;
    const auto* words = loaded ? static_cast<const WORD*>(::LockResource(loaded)) : nullptr;
    DWORD size = found ? ::SizeofResource(instance, found) : 0;
    // Version 1, width, height, count, then the ids: all within the resource.
    if (!words || size < 8 || words[0] != 1 || words[1] == 0 || words[2] == 0 ||
        size < 8u + 2u * static_cast<DWORD>(words[3]))
        return false;
    const int cx = words[1], cy = words[2], count = words[3];

    CBitmap bitmap(static_cast<HBITMAP>(
        ::LoadImageW(instance, MAKEINTRESOURCEW(toolBarId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    BITMAP info{};
    if (bitmap.IsNull() || !::GetObjectW(bitmap, sizeof info, &info) || info.bmHeight < cy)
        return false;
    // The whole strip as 32-bit pixels, top row first.
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = info.bmWidth;
    // A negative height asks for rows from the top down, so row y of the strip starts at y *
    // bmWidth.
    bi.bmiHeader.biHeight = -info.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> strip(static_cast<size_t>(info.bmWidth) * static_cast<size_t>(info.bmHeight));
    HDC screen = ::GetDC(nullptr);
    int lines = ::GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight), strip.data(), &bi, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    if (lines != info.bmHeight)
        return false;
    // A COLORREF keeps red in its low byte, while these pixels keep blue there, so the mask is
    // turned round: RGB(192, 128, 0) becomes 0xC08000.
    const uint32_t transparent = (static_cast<uint32_t>(GetRValue(mask)) << 16) |
                                 (static_cast<uint32_t>(GetGValue(mask)) << 8) | GetBValue(mask);
    int image = 0;
    for (int i = 0; i < count; ++i) {
        UINT command = words[4 + i];
        if (command == 0)
            continue; // a separator has no image
        // Only commands advance the place in the strip. With ids 10, 0, 11 and images 16 wide, 10
        // is read at 0 and 11 at 16. An image that cannot be made still uses up its place, so
        // later ones stay matched.
        int left = image++ * cx;
        if (left + cx > info.bmWidth)
            break;
        BITMAPINFO one = bi;
        one.bmiHeader.biWidth = cx;
        one.bmiHeader.biHeight = -cy;
        void* bits = nullptr;
        HBITMAP made = ::CreateDIBSection(nullptr, &one, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!made || !bits)
            continue;
        auto* out = static_cast<uint32_t*>(bits);
        for (int y = 0; y < cy; ++y) {
            for (int x = 0; x < cx; ++x) {
                uint32_t p = strip[static_cast<size_t>(y) * static_cast<size_t>(info.bmWidth) + static_cast<size_t>(left + x)] & 0xFFFFFFu;
                // Pixels of the mask colour become fully transparent, and the others get full
                // alpha.
                out[y * cx + x] = p == transparent ? 0u : (p | 0xFF000000u);
            }
        }
        m_images.push_back({command, made});
    }
    ApplyImages(m_menu);
    return !m_images.empty();
}

void CCommandBarCtrl::ApplyImages(HMENU menu)
{
    if (!menu)
        return;
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i) {
        // An item with a submenu has no command id of its own, so only the items below it are
        // given images.
        if (HMENU sub = ::GetSubMenu(menu, i)) {
            ApplyImages(sub);
            continue;
        }
        HBITMAP image = GetCommandImage(::GetMenuItemID(menu, i));
        MENUITEMINFOW get{};
        get.cbSize = sizeof get;
        get.fMask = MIIM_BITMAP;
        // An item with neither a command image nor a bitmap needs no change. One that has a bitmap
        // but no command image goes on, and the null set below clears it.
        if (!image && (!::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &get) || !get.hbmpItem))
            continue;
        MENUITEMINFOW set{};
        set.cbSize = sizeof set;
        set.fMask = MIIM_BITMAP;
        set.hbmpItem = image;
        ::SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &set);
    }
}
