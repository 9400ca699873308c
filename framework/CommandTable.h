#pragma once
// Command tables: a window that acts on many WM_COMMAND ids lists them in one
// static table, one row per command (or range of commands) with the member
// that runs it, the way a message map lists messages; a command is added in
// one place. The window's message map sends WM_COMMAND to one handler, which
// looks the id up and calls the row's member:
//
//   const CommandRoute<CMyView> CMyView::kCommands[] = {
//       {ID_REFRESH, &CMyView::OnRefresh},
//       {ID_WINDOW_FIRST, &CMyView::OnWindow, ID_WINDOW_LAST},
//   };
//   ...
//   if (const CommandRoute<CMyView>* route = FindCommandRoute(kCommands, id))
//       (this->*route->handler)(id, lParam);
#include <windows.h>

#include <cstddef>

template <class T>
struct CommandRoute {
    UINT id;                                    // the command, or the first of the range
    void (T::*handler)(UINT id, LPARAM lParam); // the command's own id and the message's lParam
    UINT last = 0;                              // the last id of a range; 0 for one command
};

// The row of an id; null when the table has none.
template <class T, size_t N>
const CommandRoute<T>* FindCommandRoute(const CommandRoute<T> (&table)[N], UINT id)
{
    for (const CommandRoute<T>& route : table)
        if (id == route.id || (route.last != 0 && id >= route.id && id <= route.last))
            return &route;
    return nullptr;
}
