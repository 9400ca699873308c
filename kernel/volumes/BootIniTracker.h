#pragma once
// BOOT.INI correction: before the first change to a partition table the
// boot paths (multi(0)disk(0)rdisk(N)partition(P)\...) of the BOOT.INI
// files on C: to Z: are read and tied to the partitions they name, by
// start sector; after each partition restore the files whose partitions
// moved in the count are renumbered, the old file kept as BOOT.INI.NNN.
// The same pass raises a boot menu time-out below 30 seconds to 30.
//
// A file is written only when it still holds what the scan read, and only
// once the new text is complete on the same volume: on any failure
// BOOT.INI stays as it was.
#include <cstdint>

// Mask of letters (bit n = letter n) whose BOOT.INI holds at least one
// tracked boot path.
uint32_t ScanBootIni();
// Mask of letters whose BOOT.INI is correct afterwards (unchanged, or
// rewritten); rewritten: those rewritten.
uint32_t UpdateBootIni(uint32_t& rewritten);
