/*
 * Hands a sheet pointer from DoModal to its callback through a per-thread slot that taking
 * empties.
 */
#include "framework/PropertySheet.h"

namespace framework::detail {

namespace {
thread_local void* t_startingSheet = nullptr;
}

void SetStartingSheet(void* sheet)
{
    t_startingSheet = sheet;
}

void* TakeStartingSheet()
{
    void* s = t_startingSheet;
    t_startingSheet = nullptr;
    return s;
}

} // namespace framework::detail
