#pragma once
// The layout records of a GPT disk: one per partition the kernel shows and
// one per free gap of the usable range.
#include "kernel/base/CKString.h"
#include "kernel/devices/GptTable.h"
#include "kernel/devices/LayoutRecords.h"

#include <cstdint>

// Where the dynamic-disk database and its volumes lie (0 when absent).
struct sGptLdmInfo {
    int64_t metadataStart = 0;
    int64_t metadataSize = 0;
    int64_t dataStart = 0;
    int64_t dataSize = 0;

    bool Found() const { return metadataStart != 0 && metadataSize != 0 && dataStart != 0 && dataSize != 0; }
};

// An entry inside the header's usable range that does not end before it
// starts: the entries the layout shows (and the editors keep).
bool IsGptEntryInRange(const sGptEntry& entry, const sGptHeader& header);

// True when a used entry of the table is not in range: the layout leaves
// it out, so the editors refuse to write the table back with it.
bool HoldsDamagedGptEntry(const sGptTable& table);

// Sorts the table's entries and appends the records: basic data (code 16),
// EFI system (code 16, active), other types (code 255), the gaps between
// them; reserved and LDM partitions give no record. An entry outside the
// header's usable range, or ending before it starts, is reported (on
// deviceName) and left out. Returns the number of partition records (gaps
// not counted).
uint32_t BuildGptRecords(sGptTable& table, PartInfoList& records, sGptLdmInfo& ldm, const CKString& deviceName);
