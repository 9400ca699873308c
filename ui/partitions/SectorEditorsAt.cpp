/*
 * Turns a view context and a sector number into the device or volume that the sector editors take.
 * The context's dynamic type picks the route: a device uses the sector as it stands, a partition
 * adds its first sector, and a drive view's own volume is used directly for boot sectors. Contexts
 * of another type give 2.
 */
#include "ui/partitions/SectorEditorsAt.h"

#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/api/Part.h"
#include "kernel/base/FileSystemCodes.h"
#include "ui/hexedit/ViewContextKinds.h"
#include "ui/partitions/SectorEditors.h"

#include <memory>

namespace {

// A partition's device and the sector counted from its first sector.
int EditPartitionSector(Part* part, int64_t sector)
{
    if (!part)
        return 2;
    // The unique_ptr owns the device until the editor returns.
    std::unique_ptr<Device> device(part->GetDevice());
    return EditPartitionTable(device.get(), part->GetFirstSector() + sector);
}

} // namespace

int EditPartitionTableAt(CViewContext* context, int64_t sector)
{
    if (auto* d = dynamic_cast<CViewContextDevice*>(context))
        return EditPartitionTable(d->GetDevice(), sector);
    if (auto* p = dynamic_cast<CViewContextPartition*>(context))
        return EditPartitionSector(p->GetPartition(), sector);
    if (auto* v = dynamic_cast<CViewContextDrive*>(context))
        return EditPartitionSector(v->GetPartition(), sector);
    return 2;
}

int EditBootSectorAt(CViewContext* context, int64_t sector, bool allowDiskSave)
{
    // The view already names its drive, so the sector is not consulted.
    if (auto* v = dynamic_cast<CViewContextDrive*>(context))
        return EditBootSector(v->GetDrive(), allowDiskSave);
    std::unique_ptr<Drive> chosen;
    if (auto* d = dynamic_cast<CViewContextDevice*>(context)) {
        Device* device = d->GetDevice();
        const uint32_t count = device ? device->GetDriveCount() : 0;
        // Stops at the first match; a drive that does not match is freed at the end of its pass.
        for (uint32_t i = 0; i < count && !chosen; ++i) {
            std::unique_ptr<Drive> drive(device->GetDrive(i));
            if (drive && drive->GetFirstSector() == sector)
                chosen = std::move(drive);
        }
    } else if (auto* p = dynamic_cast<CViewContextPartition*>(context)) {
        Part* part = p->GetPartition();
        if (part && part->IsPrimary() && part->GetFileSystem() == FsCode::Extended) {
            // Volumes are matched by device sector: a container starting at 2048 and sector 4096
            // look for 6144.
            const int64_t wanted = part->GetFirstSector() + sector;
            for (uint32_t i = 0; i < part->GetDriveCount() && !chosen; ++i) {
                std::unique_ptr<Drive> drive(part->GetDriveAt(i));
                if (drive && drive->GetFirstSector() == wanted)
                    chosen = std::move(drive);
            }
        } else if (part) {
            chosen.reset(part->GetDrive());
        }
    } else {
        return 2;
    }
    // Still null when nothing matched, which EditBootSector answers with 2. Otherwise the chosen
    // drive is freed after the editor returns.
    return EditBootSector(chosen.get(), allowDiskSave);
}
