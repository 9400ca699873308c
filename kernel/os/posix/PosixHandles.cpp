// The handle table of the host's Win32-like layer.
#include "kernel/os/posix/PosixInternal.h"

#include <mutex>
#include <unordered_map>

namespace posixwin {
namespace {

// Maps numeric handle values to shared objects under one lock. AddObject stores an object and
// hands out its key, FindObject returns a further owner, and RemoveObject gives up the table's
// share. An object still in use elsewhere therefore outlives its removal until that user lets go.
struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    uintptr_t next = 0x100;
};

HandleTable& Table()
{
    static HandleTable table;
    return table;
}

} // namespace

HANDLE AddObject(std::shared_ptr<Object> object)
{
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    // Values step by 4 like Windows handles and never reach -1 or 0.
    uintptr_t key = t.next;
    t.next += 4;
    t.objects.emplace(key, std::move(object));
    return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<Object> FindObject(HANDLE handle)
{
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<Object> RemoveObject(HANDLE handle)
{
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end())
        return nullptr;
    // Moved out before the erase, so that a last release runs the destructor in the caller, after
    // the lock is gone.
    std::shared_ptr<Object> object = std::move(it->second);
    t.objects.erase(it);
    return object;
}

} // namespace posixwin
