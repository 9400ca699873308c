/*
 * Tracks which nodes are alive, counts worker threads and turns numbers and sizes into text. A
 * node's serial goes into a process-wide map; Find turns it back into a pointer, or null once
 * Unregister has taken it out and told the watchers. One mutex guards the map, the serial counter
 * and the watcher list, while the worker count is atomic and needs no lock.
 */
#include "nodes/NodeKernel.h"

#include "app/ExternalLib.h"

#include <algorithm>
#include <atomic>
#include <vector>
#include <unordered_map>

namespace {
std::mutex& RegisterLock()
{
    static std::mutex* lock = new std::mutex; // lives as long as the process
    return *lock;
}
// Never freed, so nodes that go during static destruction at exit still find a valid map.
std::unordered_map<uint64_t, CNode*>& Register()
{
    static auto* nodes = new std::unordered_map<uint64_t, CNode*>;
    return *nodes;
}
// Counted up before use, so the first serial is 1 and none is reused; a stale serial cannot find a
// newer node at the same address.
uint64_t g_nextSerial = 0;
std::vector<std::pair<livenodes::ForgetHook, void*>>& Watchers()
{
    static auto* watchers = new std::vector<std::pair<livenodes::ForgetHook, void*>>;
    return *watchers;
}
std::atomic<int32_t> g_workers{0};
} // namespace

namespace livenodes {
uint64_t Register(CNode* node)
{
    std::lock_guard<std::mutex> hold(RegisterLock());
    const uint64_t serial = ++g_nextSerial;
    ::Register()[serial] = node;
    return serial;
}
// An unknown serial is ignored and no watcher hears of it. The mutex is not recursive, so a hook
// must not call Find, RemoveForgetHook or anything else here that locks it.
void Unregister(uint64_t serial)
{
    // The watchers are told under the register's lock, so none is told
    // after it removed itself.
    std::lock_guard<std::mutex> hold(RegisterLock());
    auto it = ::Register().find(serial);
    if (it == ::Register().end())
        return;
    CNode* node = it->second;
    ::Register().erase(it);
    for (const auto& w : Watchers())
        w.first(w.second, node, serial);
}
void AddForgetHook(ForgetHook hook, void* context)
{
    std::lock_guard<std::mutex> hold(RegisterLock());
    Watchers().emplace_back(hook, context);
}
void RemoveForgetHook(ForgetHook hook, void* context)
{
    std::lock_guard<std::mutex> hold(RegisterLock());
    auto& w = Watchers();
    w.erase(std::remove(w.begin(), w.end(), std::make_pair(hook, context)), w.end());
}
// The mutex is released on return, so the pointer alone keeps no node alive.
CNode* Find(uint64_t serial)
{
    std::lock_guard<std::mutex> hold(RegisterLock());
    auto it = ::Register().find(serial);
    return it == ::Register().end() ? nullptr : it->second;
}
int32_t RunningWorkers() { return g_workers.load(); }
WorkerMark::WorkerMark() { ++g_workers; }
WorkerMark::~WorkerMark() { --g_workers; }
} // namespace livenodes

namespace nodetext {
std::u16string Num(int64_t value)
{
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}
std::u16string UNum(uint64_t value)
{
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}
std::u16string Size(int64_t bytes)
{
    std::u16string text;
    GetExternalLib().FormatByteSize(bytes, text, true);
    return text;
}
std::u16string SizeExact(int64_t bytes)
{
    std::u16string count;
    GetExternalLib().FormatByteCount(bytes, count);
    return Size(bytes) + u" (" + count + u")";
}
// Only A to Z are folded; other letters compare by code unit. When one text is the start of the
// other the shorter comes first: "ab" against "ABC" gives -1.
int32_t CompareNoCase(const std::u16string& a, const std::u16string& b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y + 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
} // namespace nodetext
