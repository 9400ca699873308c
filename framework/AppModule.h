#pragma once
// The module object (one per process) and the message loop.
//
// CAppModule knows the program's instance (for window classes and
// resources) and keeps one message loop per thread, so that a window can
// find the loop of its thread and hook its message filter and idle handler
// into it:
//     g_Module.GetMessageLoop()->AddMessageFilter(this);
//
// CMessageLoop::Run pumps messages until WM_QUIT and returns its code. Before
// a message is dispatched it is offered to the filters (the most recently
// added first); a filter that returns TRUE has consumed it (accelerators,
// modeless dialogs' IsDialogMessage). When the queue runs empty the idle
// handlers run (command-state updates).
#include <windows.h>

#include <map>
#include <mutex>
#include <vector>

class CMessageFilter {
public:
    virtual BOOL PreTranslateMessage(MSG* msg) = 0;

protected:
    ~CMessageFilter() = default;
};

class CIdleHandler {
public:
    virtual BOOL OnIdle() = 0;

protected:
    ~CIdleHandler() = default;
};

class CMessageLoop {
public:
    CMessageLoop() = default;
    virtual ~CMessageLoop() = default;
    CMessageLoop(const CMessageLoop&) = delete;
    CMessageLoop& operator=(const CMessageLoop&) = delete;

    BOOL AddMessageFilter(CMessageFilter* filter);
    BOOL RemoveMessageFilter(CMessageFilter* filter);
    BOOL AddIdleHandler(CIdleHandler* handler);
    BOOL RemoveIdleHandler(CIdleHandler* handler);

    // Runs until WM_QUIT; returns the quit code.
    int Run();

    // Offers a message to the filters; TRUE when one consumed it.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Runs the idle handlers once; TRUE asks for another idle pass.
    virtual BOOL OnIdle(int idleCount);

    // Messages after which the idle handlers should run again.
    static bool IsIdleMessage(const MSG& msg);

private:
    // Entries are set to null on removal while a pass walks the list, and
    // compacted afterwards, so handlers may add or remove during a pass.
    std::vector<CMessageFilter*> m_filters;
    std::vector<CIdleHandler*> m_idleHandlers;
    int m_walking = 0;
    struct Walk;
    void Compact();
};

class CAppModule {
public:
    CAppModule() = default;
    CAppModule(const CAppModule&) = delete;
    CAppModule& operator=(const CAppModule&) = delete;

    // The type library identifier is kept for whoever asks; nothing is
    // registered with it.
    HRESULT Init(HINSTANCE instance, const GUID* libId = nullptr);
    void Term();

    HINSTANCE GetModuleInstance() const;
    HINSTANCE GetResourceInstance() const { return GetModuleInstance(); }
    const GUID* GetLibId() const { return m_libId; }

    BOOL AddMessageLoop(CMessageLoop* loop);    // for the current thread
    BOOL RemoveMessageLoop();                   // of the current thread
    CMessageLoop* GetMessageLoop(DWORD threadId = ::GetCurrentThreadId()) const;

private:
    HINSTANCE m_instance = nullptr;
    const GUID* m_libId = nullptr;
    mutable std::mutex m_lock;
    std::map<DWORD, CMessageLoop*> m_loops;
};

// The one module object of the process.
extern CAppModule g_Module;
