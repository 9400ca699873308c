#pragma once
// How the view's windows hold nodes: by reference (nodes/NodeRef.h), used
// only while holding the kernel lock and finding the node still
// registered. The user-interface thread never waits for the lock: a window
// that cannot take it keeps what it shows and tries again a moment later
// (kRetryMs).
#include "nodes/NodeRef.h"

namespace partview {

constexpr unsigned kRetryMs = 40;

} // namespace partview
