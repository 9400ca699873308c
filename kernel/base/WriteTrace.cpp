/*
 * Discards each trace call; the parameters are unnamed because none is read.
 */
#include "kernel/base/WriteTrace.h"

void WriteTrace(uint32_t, const char16_t*, uint32_t, uint32_t) {}
