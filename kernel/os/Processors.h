#pragma once
// How many processors this process may run on (its affinity, not the
// machine's count): the number of worker threads a task that keeps every
// processor busy should start. At least 1.
#include <cstdint>

uint32_t UsableProcessorCount();
