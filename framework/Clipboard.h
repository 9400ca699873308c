#pragma once
// The system clipboard: open for one copy or paste and closed again on
// every path (the object closes it when it goes), formats registered by
// name, and blocks put on it or read from it as bytes.
//
//   CClipboard clip(m_hWnd);
//   if (clip.IsOpen() && clip.Empty())
//       clip.SetData(CClipboard::RegisterFormat(L"MY_FORMAT"), bytes, count);
//
// Blocks are movable shareable global memory, so other processes read them.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class CClipboard {
public:
    // Opens the clipboard for the window; another program holding it open
    // is waited for a short while. IsOpen tells whether it worked.
    explicit CClipboard(HWND owner);
    ~CClipboard();
    CClipboard(const CClipboard&) = delete;
    CClipboard& operator=(const CClipboard&) = delete;

    bool IsOpen() const { return m_open; }
    void Close();

    // Takes the clipboard over with nothing on it.
    bool Empty();
    // Puts a copy of count bytes on the clipboard under the format.
    bool SetData(UINT format, const void* bytes, size_t count);
    // The whole block of a format (its global size, which may be more than
    // what its writer meant); false when the format is not there.
    bool GetData(UINT format, std::vector<uint8_t>& bytes) const;

    // Whether a format is on the clipboard (the clipboard need not be open).
    static bool HasFormat(UINT format) { return ::IsClipboardFormatAvailable(format) != FALSE; }
    // The number of a format registered by name (the same in every process);
    // 0 on failure.
    static UINT RegisterFormat(const wchar_t* name) { return ::RegisterClipboardFormatW(name); }

private:
    bool m_open = false;
};
