#pragma once
// How often the run's scan results have changed: every device or drive
// scan that ended counts once. The frame notes the count when a session
// is saved or loaded; at exit the results are unsaved only when a scan
// ended since.
#include <cstdint>

namespace scanresults {
void NoteScanEnded();
uint32_t Generation();
} // namespace scanresults
