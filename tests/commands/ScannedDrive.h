#pragma once
// The drive of the given name in the root's drive list, scanned for
// deleted entries and populated; null when there is none or it lists nothing.
#include "nodes/NodeDrive.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "nodes/ScanDriveOptions.h"

#include <string>

namespace commandtest {

inline CNodeDrive* ScannedDrive(CNodeRoot* root, const std::u16string& name)
{
    CNodeDrives* list = root->GetDriveList();
    for (int32_t i = 0; list && i < list->GetChildCount(); ++i) {
        auto* d = dynamic_cast<CNodeDrive*>(list->GetChild(i));
        if (d && d->GetDriveName() == name) {
            sScanDriveOptions o;
            o.mode = 2;
            d->Scan(&o);
            d->Populate(false);
            return d->GetRootFolder() ? d : nullptr;
        }
    }
    return nullptr;
}

} // namespace commandtest
