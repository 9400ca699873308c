#pragma once
// Closing lines of tasks and reports of collected bad-sector runs.
#include "kernel/base/CKString.h"

#include <cstdint>

// The general message index with its first "~" replaced by "completed", or
// by "stopped" when the task was stopped ("Format ~" gives "Format
// completed"). A text without "~" comes back unchanged, an index past the
// table as an empty text.
CKString GetTaskResultText(uint32_t messageIndex, bool stopped);

// Reports a run of runLength bad sectors from first on the device or volume
// name, through the processing context's Message (class 3 for reads, 4 for
// writes), and sets runLength to 0. A run of one names the sector, a longer
// run the first and the last. Nothing is reported for an empty run.
void ReportBadSectors(bool write, int64_t first, int64_t& runLength, const CKString& name);
