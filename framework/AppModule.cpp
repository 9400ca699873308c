#include "framework/AppModule.h"

#include <algorithm>

CAppModule g_Module;

namespace {

template <class T>
BOOL AddEntry(std::vector<T*>& list, T* entry)
{
    if (!entry)
        return FALSE;
    list.push_back(entry);
    return TRUE;
}

// While a pass walks the list the entry is only cleared, so that the pass's
// positions stay valid.
template <class T>
BOOL RemoveEntry(std::vector<T*>& list, T* entry, bool walking)
{
    auto it = std::find(list.begin(), list.end(), entry);
    if (!entry || it == list.end())
        return FALSE;
    if (walking)
        *it = nullptr;
    else
        list.erase(it);
    return TRUE;
}

} // namespace

// Marks a pass over the lists; the lists are compacted when the outermost
// pass ends.
struct CMessageLoop::Walk {
    CMessageLoop& loop;
    explicit Walk(CMessageLoop& l) : loop(l) { ++loop.m_walking; }
    ~Walk()
    {
        --loop.m_walking;
        loop.Compact();
    }
};

BOOL CMessageLoop::AddMessageFilter(CMessageFilter* filter)
{
    return AddEntry(m_filters, filter);
}

BOOL CMessageLoop::RemoveMessageFilter(CMessageFilter* filter)
{
    return RemoveEntry(m_filters, filter, m_walking > 0);
}

BOOL CMessageLoop::AddIdleHandler(CIdleHandler* handler)
{
    return AddEntry(m_idleHandlers, handler);
}

BOOL CMessageLoop::RemoveIdleHandler(CIdleHandler* handler)
{
    return RemoveEntry(m_idleHandlers, handler, m_walking > 0);
}

void CMessageLoop::Compact()
{
    if (m_walking)
        return;
    m_filters.erase(std::remove(m_filters.begin(), m_filters.end(), nullptr), m_filters.end());
    m_idleHandlers.erase(std::remove(m_idleHandlers.begin(), m_idleHandlers.end(), nullptr), m_idleHandlers.end());
}

BOOL CMessageLoop::PreTranslateMessage(MSG* msg)
{
    Walk walk(*this);
    // Filters added later come first: a dialog opened over the frame sees
    // its keys before the frame's accelerators.
    for (size_t i = m_filters.size(); i-- > 0;) {
        CMessageFilter* f = m_filters[i];
        if (f && f->PreTranslateMessage(msg))
            return TRUE;
    }
    return FALSE;
}

BOOL CMessageLoop::OnIdle(int)
{
    Walk walk(*this);
    for (size_t i = 0; i < m_idleHandlers.size(); ++i) {
        CIdleHandler* h = m_idleHandlers[i];
        if (h)
            h->OnIdle();
    }
    return FALSE; // one pass per idle period
}

bool CMessageLoop::IsIdleMessage(const MSG& msg)
{
    // Mouse moves and timer ticks come all the time and change nothing that
    // the idle handlers show.
    switch (msg.message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
    case WM_PAINT:
    case WM_TIMER:
    case 0x0118: // the system's caret blink timer
        return false;
    default:
        return true;
    }
}

int CMessageLoop::Run()
{
    MSG msg{};
    bool idle = true;
    int idleCount = 0;
    for (;;) {
        while (idle && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++))
                idle = false;
        }
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1)
            continue; // an invalid window handle; nothing to dispatch
        if (!got)
            break;
        if (!PreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (IsIdleMessage(msg)) {
            idle = true;
            idleCount = 0;
        }
    }
    return static_cast<int>(msg.wParam);
}

HRESULT CAppModule::Init(HINSTANCE instance, const GUID* libId)
{
    m_instance = instance;
    m_libId = libId;
    return S_OK;
}

void CAppModule::Term()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_loops.clear();
}

HINSTANCE CAppModule::GetModuleInstance() const
{
    return m_instance ? m_instance : ::GetModuleHandleW(nullptr);
}

BOOL CAppModule::AddMessageLoop(CMessageLoop* loop)
{
    std::lock_guard<std::mutex> lock(m_lock);
    DWORD id = ::GetCurrentThreadId();
    if (!loop || m_loops.count(id))
        return FALSE;
    m_loops[id] = loop;
    return TRUE;
}

BOOL CAppModule::RemoveMessageLoop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_loops.erase(::GetCurrentThreadId()) ? TRUE : FALSE;
}

CMessageLoop* CAppModule::GetMessageLoop(DWORD threadId) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_loops.find(threadId);
    return it == m_loops.end() ? nullptr : it->second;
}
