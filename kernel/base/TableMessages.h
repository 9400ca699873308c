#pragma once
// The messages the partition-table readers send to the processing context.
#include "kernel/base/CKString.h"

#include <cstdint>

// "Error (%s) reading sector %d on %s." at level 1: a table sector that
// could not be read (code is the read's error) or that holds nonsense
// (code 13, invalid data; 23 for a bad checksum).
void ReportTableSectorError(uint16_t code, int64_t lba, const CKString& deviceName);
// "Bad signature in sector %d on %s." at level 0.
void ReportBadTableSignature(int64_t lba, const CKString& deviceName);
