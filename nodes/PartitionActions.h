#pragma once
// The partition actions of the device-and-partition view: their option
// record and the one function that runs an action on a node the way the
// command thread does (the operation and the forced re-read of the device
// in one hold of the kernel lock, also after a failure).
#include "app/GenericException.h"

#include <cstdint>
#include <string>

class CNode;
class CNodeDetectedDrive;
class CSingleContext;
struct sRestorePartOptions;

struct sPartitionActionOptions {
    uint8_t action = 0;
    int64_t firstSector = 0;
    int64_t sectorCount = 0;
    uint8_t fileSystem = 0;
    uint8_t partitionType = 0; // raw table type, 0: the file system's own
    bool ignoreAlignment = true;
    bool setActive = false;
    bool format = false;
    uint8_t sectorsPerCluster = 0;
    std::u16string label;
    bool quickFormat = true;
    uint8_t letter = 255; // 0-25: A-Z, 255: none
};

namespace partaction {
constexpr uint8_t kInitializeDisk = 0;
constexpr uint8_t kCreate = 1;
constexpr uint8_t kDelete = 2;
constexpr uint8_t kWipe = 3;
constexpr uint8_t kFormat = 4;
constexpr uint8_t kDriveAttributes = 5;
constexpr uint8_t kSetActive = 6;
} // namespace partaction

// A partition operation that changed nothing: the kernel refused it, or
// there was nothing to act on. The device is not read again after it, so
// its nodes and every scan result under them stay as they are.
class refused_action : public generic_exception {
public:
    using generic_exception::generic_exception;
};

struct sPartitionActionResult {
    int32_t result = 0;        // 0 done, 1 another exception, 2 a node failure, 6 unknown action
    std::u16string completion; // the completion text of a success
    std::u16string key;        // its completion key
    std::u16string error;      // the failure's text
    int32_t errorKind = 0;
    bool reread = false;       // the device (or drive) was read again: the target is gone
};

// Runs one action on the target. The target is never touched after the
// device's re-read: the caller must not use it either.
sPartitionActionResult RunPartitionAction(CNode* target, sPartitionActionOptions& options);

// Runs a partition restore the way the restore command does: the found
// partition's node restores itself and, once its entry is written, is
// removed from its parent and deleted (the caller must not use it then).
// A cancel leaves it in place and answers 2 with a kind-8 error.
sPartitionActionResult RunRestorePartition(CNodeDetectedDrive* node, sRestorePartOptions& options);
// The same for a command's target, looked up under the kernel lock for the
// run: a target that is gone or no found partition is none.
sPartitionActionResult RunRestorePartition(const CSingleContext& target, sRestorePartOptions& options);
