#pragma once
// One reading of the S.M.A.R.T. attributes of the monitor's devices: a
// group per device that answered its attribute ids, a row per attribute
// with the list's cell texts. Read on whichever thread refreshes; listed
// only by the window's own thread.
#include <cstdint>
#include <string>
#include <vector>

class Device;

constexpr int kSmartColumns = 10;

struct sSmartRow {
    std::wstring cells[kSmartColumns];
};

struct sSmartGroup {
    std::wstring header; // "model [display name]"
    std::vector<sSmartRow> rows;
};

struct sSmartSnapshot {
    std::vector<sSmartGroup> groups;
};

// Reads every device of the list in order, or only the one whose GetId
// equals selectedId when that is not 0. The caller holds the kernel lock.
sSmartSnapshot ReadSmartSnapshot(const std::vector<Device*>& devices, int64_t selectedId);
