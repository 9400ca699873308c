#include "ui/controls/PendingSelection.h"

#include "ui/controls/KernelWait.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pendingselection {

namespace {
std::vector<std::pair<void*, Settle>>& Views()
{
    static std::vector<std::pair<void*, Settle>> views;
    return views;
}
} // namespace

void Add(void* view, Settle settle)
{
    auto& views = Views();
    if (std::none_of(views.begin(), views.end(), [view](const auto& v) { return v.first == view; }))
        views.emplace_back(view, settle);
}

void Remove(void* view)
{
    auto& views = Views();
    views.erase(std::remove_if(views.begin(), views.end(), [view](const auto& v) { return v.first == view; }),
                views.end());
}

bool Any() { return !Views().empty(); }

bool SettleAll()
{
    if (Views().empty())
        return false;
    CKernelWait kernel;
    // A settling view may make another one wait (the tree's announcement
    // reaches the view's tool bar): taken until none is left, boundedly.
    for (int round = 0; round < 8 && !Views().empty(); ++round) {
        const std::pair<void*, Settle> first = Views().front();
        Remove(first.first);
        first.second(first.first);
    }
    return true;
}

} // namespace pendingselection
