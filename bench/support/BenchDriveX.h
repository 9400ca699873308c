#pragma once
// The node benchmarks' volume: an image file mapped as disk 0 and, as a
// whole, as drive X:, and X:'s node once the root is populated.
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace bench {

// Maps the image (a relative path taken from the working folder); false
// with the reason printed.
inline bool MapImageAsDriveX(std::string image)
{
    if (image.empty() || image[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            image = std::string(cwd) + "/" + image;
    }
    if (!DeviceMap::LoadText("disk 0 \"" + image + "\"\nvolume X on=disk0 offset=0\n", u"/")) {
        std::fprintf(stderr, "cannot map %s: %s\n", image.c_str(), DeviceMap::LastError().c_str());
        return false;
    }
    return true;
}

// X:'s drive node; null (and a line on stderr) when the root has none.
inline CNodeDrive* FindDriveX(CNodeRoot& root)
{
    for (int32_t i = 0; i < root.GetDriveList()->GetChildCount(); ++i)
        if (auto* d = dynamic_cast<CNodeDrive*>(root.GetDriveList()->GetChild(i)); d && d->GetDriveName() == u"X:")
            return d;
    std::fprintf(stderr, "no drive X:\n");
    return nullptr;
}

} // namespace bench
