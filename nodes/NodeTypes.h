#pragma once
// The small records the nodes share: column and command rows, the geometry
// record, check totals, the scan record and its persistence interface, the
// tree-item drawing styles; the file filter the lists keep is in
// nodes/FileFilter.h.
#include "kernel/base/CKDateTime.h"
#include "nodes/ColumnIds.h"
#include "nodes/FileFilter.h"

#include <cstdint>
#include <string>

class CNode;
class CProfile;
class CScanInfoFile;

struct sNodeColumn {
    int32_t id;
    const char16_t* header;
    int32_t width;
    int32_t rightAligned;
    int32_t visible;
};

struct sNodeCommand {
    int32_t command;
    int32_t enabled;
};

struct sNodeGeometry {
    uint8_t hasPartitionTable = 0;
    uint8_t lbaMode = 0;
    uint8_t fileSystem = 0;
    int64_t firstSector = 0;
    int64_t totalSectors = 0;
    int64_t offset = 0;
    uint32_t cylinders = 0;
    uint32_t tracksPerCylinder = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t bytesPerSector = 0;
};

// Check marks below a node: state -1 none yet, 0 unchecked, 1 checked, 2
// partly; the checked files and their bytes.
struct sCheckTotals {
    int32_t state = -1;
    int64_t count = 0;
    int64_t size = 0;
    void Add(const sCheckTotals& other)
    {
        count += other.count;
        size += other.size;
        if (state != -1 && (state == 2 || other.state == 2 || (state == 0 && other.state == 1) ||
                            (state == 1 && other.state == 0)))
            state = 2;
        else
            state = other.state;
    }
};

// The state of the last scan of a drive or device.
class IScannable {
public:
    virtual ~IScannable() = default;
    CKDateTime startTime;
    CKDateTime finishTime;
    uint8_t fileSystemMask = 0;
    uint64_t signatureMask = 0;
    int64_t firstSector = 0;
    int64_t sectorCount = 0;
    int64_t sectorsDone = 0;
    bool scanned = false;
    bool completed = false;
    std::u16string resultText;
    std::u16string driveResultText;
};

// Saving and loading scan results (".scaninfo" files, nodes/ScanInfoFile.h).
// Top level (file null): path is the ".scaninfo" file, which the node
// writes whole or reads itself. Nested (file given): the node fills or
// reads the named section of its caller's file; path is that file's folder
// for a save and empty for a load. Failures throw generic_exception.
class IScanPersistance {
public:
    virtual ~IScanPersistance() = default;
    virtual void Save(const std::u16string& path, CScanInfoFile* file, const std::u16string& section) = 0;
    virtual void Load(const std::u16string& path, CScanInfoFile* file, const std::u16string& section) = 0;
};

// How the explorer tree draws an item (read through the item's data).
struct sTreeItemStyle {
    uint32_t textColour;
    uint32_t backColour;
    void* font; // null: the tree's font
    uint8_t flag;
};
const sTreeItemStyle* NormalTreeStyle();
const sTreeItemStyle* GreyTreeStyle();
const sTreeItemStyle* BoldTreeStyle();

struct sTreeItemData {
    const sTreeItemStyle* style = nullptr;
    CNode* node = nullptr;
};

