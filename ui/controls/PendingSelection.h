#pragma once
// Selections that wait for the kernel lock. A view that cannot announce the
// row the user just chose (a worker holds the lock; the view tries again a
// moment later) registers here until it has; a command that acts on the
// selected node settles them first, so it never acts on the row before.
// User-interface thread only.
namespace pendingselection {

using Settle = void (*)(void* view);

// Registers the view (once; a second call keeps the first entry).
void Add(void* view, Settle settle);
// The view announced its selection, or it went.
void Remove(void* view);
bool Any();
// Waits for the kernel lock, answering sent messages meanwhile, and lets
// every registered view announce its selection. False when none waited.
bool SettleAll();

} // namespace pendingselection
