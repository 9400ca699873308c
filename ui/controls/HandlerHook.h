#pragma once
// Tests: a hook called at the start of the main frame's and the log
// window's message handlers with the handler's name; it may throw, to show
// that every handler's failure reaches the error path.
using HandlerHook = void (*)(const char* handler);

// Installs the hook (null: none); returns the previous one.
HandlerHook SetHandlerHook(HandlerHook hook);
void HandlerCheckpoint(const char* handler);
