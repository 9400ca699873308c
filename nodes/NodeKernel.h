#pragma once
// The nodes' hold on the kernel. The kernel has no lock of its own and a
// table re-read frees the objects behind Part and Drive facades, so every
// node call into the kernel holds the kernel lock. The user-interface
// thread never waits for it: it only tries, and a text it cannot compute
// now is answered empty and not cached.
//
// Every node has a serial in the live-node register from construction to
// destruction; a worker that waited for the lock checks its node is still
// there before it touches it.
#include "app/KernelHold.h"
#include "app/TextConvert.h"
#include "kernel/base/CKString.h"

#include <cstdint>
#include <mutex>
#include <string>

class CNode;

namespace livenodes {
uint64_t Register(CNode* node);
void Unregister(uint64_t serial);
// The node with this serial, or null once it was deleted.
CNode* Find(uint64_t serial);
// Worker threads of the nodes (populate workers, S.M.A.R.T. readers) that
// have not ended yet; their handles are not kept, so this is how shutdown
// and tests learn that they are gone.
int32_t RunningWorkers();
// Watchers told of every node as it goes (node, serial), on the deleting
// thread and before the memory is given back; views forget what they kept
// of it.
using ForgetHook = void (*)(void* context, const CNode* node, uint64_t serial);
void AddForgetHook(ForgetHook hook, void* context);
void RemoveForgetHook(ForgetHook hook, void* context);
struct WorkerMark {
    WorkerMark();
    ~WorkerMark();
};
} // namespace livenodes

namespace nodetext {
inline std::u16string Of(const CKString& s) { return U16FromCKString(s); }
std::u16string Num(int64_t value);
std::u16string UNum(uint64_t value);
// The short size text with zero shown.
std::u16string Size(int64_t bytes);
// "%s (%s)" of the size text and the grouped byte count.
std::u16string SizeExact(int64_t bytes);
// Case-insensitive comparison as the C run time's wide one: <0, 0, >0.
int32_t CompareNoCase(const std::u16string& a, const std::u16string& b);
template <typename T> int32_t CompareNum(T a, T b) { return a > b ? 1 : (a < b ? -1 : 0); }
} // namespace nodetext
