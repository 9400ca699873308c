#pragma once
// What the device-and-partition view offers for its selection: the context
// menu, top to bottom, and the tool bar buttons, which follow the menu (a
// button is on exactly when its command stands enabled in the menu). The
// view reads the facts from the nodes; this decides from the facts alone.
#include <cstdint>
#include <string>
#include <vector>

namespace partview {

enum class SelectionKind { None, Device, Partition, FoundPartition, VirtualPartition, Other };

struct sSelectionFacts {
    SelectionKind kind = SelectionKind::None;
    // The device of the selection (for a device: itself).
    uint8_t mediaType = 255;
    bool deviceReady = false;
    bool deviceInitialized = true;
    // The device's sectors are of a size the kernel reads: a disk of any
    // other is refused, and nothing that writes is offered for it.
    bool sectorsTaken = true;
    bool gpt = false;
    uint32_t usedPrimaries = 0;
    // A partition record.
    bool unallocated = false;
    bool extended = false;
    bool logical = false;
    bool unrecognized = false;
    bool active = false;
    // Free space inside a container whose children are all free.
    bool containerAllFree = false;
    // A found partition that no entry of the table holds yet.
    bool restorable = true;
};

// One menu row; command 0 is a separator.
struct sMenuRow {
    uint32_t command;
    std::u16string text;
    bool enabled;
};

struct sViewButtons {
    bool create = false;
    bool remove = false;
    bool format = false;
    bool attributes = false;
    bool hexEditor = false;
    bool properties = false;
};

// A new primary partition fits: GPT has no limit of four.
bool CanCreatePrimary(const sSelectionFacts& facts);
// Format and boot editing: not on CD, remote or virtual devices.
bool CanFormatOn(uint8_t mediaType);
// Deleting: local, hard and removable disks only.
bool CanDeleteOn(uint8_t mediaType);

std::vector<sMenuRow> BuildViewMenu(const sSelectionFacts& facts);
sViewButtons ViewButtons(const sSelectionFacts& facts);

} // namespace partview
