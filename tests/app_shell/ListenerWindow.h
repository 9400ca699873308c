/*
 * Windows made here write into one process-wide log keyed by window handle; readers get copies in
 * arrival order, and ClearReceived empties it for all windows at once.
 */
#pragma once
// A plain window that records the application messages it receives (on
// the thread that created it), for the messenger's and the data object's
// broadcasts.
#include <windows.h>

#include <map>
#include <mutex>
#include <vector>

struct ReceivedMessage {
    UINT message;
    WPARAM wParam;
};

inline std::mutex& ReceivedLock()
{
    static std::mutex lock;
    return lock;
}

// Hold ReceivedLock around each use; it is not recursive, so the readers below must not be called
// with it held.
inline std::map<HWND, std::vector<ReceivedMessage>>& Received()
{
    static std::map<HWND, std::vector<ReceivedMessage>> received;
    return received;
}

inline LRESULT CALLBACK RecordingProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // 35169 is recorded and answered with 0, while 35168 and 36000 go to the default procedure.
    if (msg >= 35169 && msg < 36000) {
        std::lock_guard<std::mutex> g(ReceivedLock());
        Received()[wnd].push_back({msg, wParam});
        return 0;
    }
    return ::DefWindowProcW(wnd, msg, wParam, lParam);
}

inline HWND MakeListenerWindow()
{
    // Registered on the first call only, because registering the same class name again would fail.
    static ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &RecordingProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KvTestListener";
        return ::RegisterClassExW(&wc);
    }();
    (void)atom;
    return ::CreateWindowExW(0, L"KvTestListener", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

inline std::vector<UINT> MessagesOf(HWND wnd)
{
    std::lock_guard<std::mutex> g(ReceivedLock());
    std::vector<UINT> out;
    // Indexing adds an empty entry for a window that has no messages, so the result is empty.
    for (const auto& r : Received()[wnd])
        out.push_back(r.message);
    return out;
}

inline std::vector<ReceivedMessage> ReceivedBy(HWND wnd)
{
    std::lock_guard<std::mutex> g(ReceivedLock());
    return Received()[wnd];
}

inline void ClearReceived()
{
    std::lock_guard<std::mutex> g(ReceivedLock());
    Received().clear();
}
