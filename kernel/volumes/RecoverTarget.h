#pragma once
// The target of one file recovery, kept in parts so that a file's further
// streams can take the name its default stream got: the path is always
// root + folder + stem + extension.
#include "kernel/base/CKString.h"

#include <cstdint>

class CKDrive;
class CKPartition;

struct sRecoverTarget {
    uint8_t driveKind = 255;   // CKDrive::GetDriveType; 255 for no kernel drive
    uint8_t fileSystem = 0;    // the kernel drive's file-system code, else 0
    uint32_t volumeFlags = 0;  // the system's flags for the root, once asked
    CKDrive* drive = nullptr;  // the kernel drive named by the first component
    CKPartition* partition = nullptr;
    CKString volumeName;       // that drive's system volume name
    CKString root;             // "C:\", "1:\" or "\\server\share\"
    CKString folder;           // the rest up to and including the last "\"
    CKString stem;             // the name up to its last "."
    CKString extension;        // from the last "." on, or empty

    CKString Path() const { return root + folder + stem + extension; }
};

// Splits path into root, folder, stem and extension (the drive fields are
// left alone); the parts always join back to path. False when the path has
// no root (no "X:\" nor "\\server\share\" in front).
bool SplitRecoverTarget(const CKString& path, sRecoverTarget& target);

// Fills the drive fields from the kernel drive list (none for an OS path).
void FindRecoverDrive(sRecoverTarget& target);
