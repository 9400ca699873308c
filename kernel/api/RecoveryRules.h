#pragma once
// The kernel's rules for where recovered data may go, for the user
// interface: a name read from a disk made safe as one component of a target
// path, whether a target lies where the data is read from, and how deep
// folder walks go. Free functions beside the interfaces, whose slots stay
// as they are; they take the facades the interfaces hand out.
#include "kernel/base/CKString.h"

#include <cstdint>

class File;
class Folder;

namespace recoveryrules {

// Control characters and \ / : * ? " < > | become '_', so do trailing dots
// and blanks ("." -> "_", ".." -> "__", "a." -> "a_"), the empty name is
// "_", and a reserved device name (CON, aux.txt, COM1 ...) gets a '_' in
// front. Every other name comes back unchanged.
CKString SafeName(const CKString& name);

// Whether target (a folder or file path) lies on the volume the item is
// read from, or on a volume over sectors of it (a partition found by a
// scan over a lettered one); for a file found by its signature, on any
// volume of the scanned device. Paths are taken as "C:\...", "\\?\C:\...",
// "\\.\C:\...", the system's volume name, or a folder where such a volume
// is mounted. False for a facade the kernel did not make.
bool IsOnSource(File* file, const CKString& target);
bool IsOnSource(Folder* folder, const CKString& target);

// Whether path lies on a volume over any of the sectors first ..
// first + count - 1 of the device whose Device::GetId is deviceId (the
// path forms as above).
bool IsOnDeviceRange(const CKString& path, int64_t deviceId, int64_t first, int64_t count);

// The deepest folder level below a root that folder walks reach.
uint32_t MaxFolderDepth();

} // namespace recoveryrules
