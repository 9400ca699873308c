/*
 * Retries the opening until it succeeds or ten tries are spent, and m_open then decides whether
 * the other calls do anything. A writer calls Empty before SetData, because the window must own
 * the clipboard to put data on it.
 */
#include "framework/Clipboard.h"

#include <cstring>

CClipboard::CClipboard(HWND owner)
{
    // Another program may hold the clipboard for a moment.
    for (int attempt = 0; attempt < 10 && !m_open; ++attempt) {
        m_open = ::OpenClipboard(owner) != FALSE;
        if (!m_open)
            ::Sleep(10);
    }
}

CClipboard::~CClipboard()
{
    Close();
}

void CClipboard::Close()
{
    if (m_open)
        ::CloseClipboard();
    m_open = false;
}

bool CClipboard::Empty()
{
    return m_open && ::EmptyClipboard();
}

bool CClipboard::SetData(UINT format, const void* bytes, size_t count)
{
    if (!m_open || format == 0)
        return false;
    // A movable block of zero bytes cannot be locked, so an empty write still takes one byte.
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, count > 0 ? count : 1);
    if (!block)
        return false;
    void* p = ::GlobalLock(block);
    if (!p) {
        ::GlobalFree(block);
        return false;
    }
    if (count > 0)
        std::memcpy(p, bytes, count);
    ::GlobalUnlock(block);
    if (!::SetClipboardData(format, block)) {
        ::GlobalFree(block);
        return false;
    }
    return true; // the clipboard owns the block now
}

bool CClipboard::GetData(UINT format, std::vector<uint8_t>& bytes) const
{
    bytes.clear();
    if (!m_open)
        return false;
    // This handle stays the clipboard's: it is locked, copied and unlocked here, but must not be
    // freed.
    HANDLE block = ::GetClipboardData(format);
    if (!block)
        return false;
    const void* p = ::GlobalLock(block);
    if (!p)
        return false;
    const size_t size = ::GlobalSize(block);
    bytes.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + size);
    ::GlobalUnlock(block);
    return true;
}
