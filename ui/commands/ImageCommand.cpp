/*
 * Carries a disk image job from settings to finished file: saved options, a target node with its
 * geometry, a text report, and the worker thread that has the node write the image. SetTarget
 * resets the sector range and the name, so a range must be set after it and before Start, which
 * picks the thread by task. The worker holds the kernel lock in separate stretches and looks the
 * target up again before using it. A missing target is reported by an exception thrown inside
 * RunCommandFrame.
 */
#include "ui/commands/ImageCommand.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/ExternalLib.h"
#include "app/FileNames.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "app/Platform.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFile.h"
#include "nodes/NodePartition.h"
#include "nodes/RecoverPaths.h"
#include "ui/commands/CommandRun.h"
#include "ui/commands/CommandText.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

using commandtext::Decimal;
using commandtext::Padded;
using commandtext::YesNo;

namespace {

// Starts from a fresh sNodeGeometry, so fields not set here keep that type's own initial values.
void DefaultGeometry(sNodeGeometry& g)
{
    g = sNodeGeometry();
    g.hasPartitionTable = 0;
    g.lbaMode = 1;
    g.cylinders = 255;
    g.tracksPerCylinder = 1024;
    g.sectorsPerTrack = 63;
    g.bytesPerSector = 512;
}

// The image of a partition or volume is laid out as its disk: the disk's
// tracks per cylinder, sectors per track and sector size, and as many
// cylinders as its own sectors fill.
void TakeDiskGeometry(sNodeGeometry& g, const sNodeGeometry& disk)
{
    // The first sector and the total are left alone: they describe the volume, not its disk.
    g.lbaMode = disk.lbaMode;
    g.tracksPerCylinder = disk.tracksPerCylinder;
    g.sectorsPerTrack = disk.sectorsPerTrack;
    g.bytesPerSector = disk.bytesPerSector;
    // Widened first, so that the product is worked out in 64 bits.
    const uint64_t perCylinder = static_cast<uint64_t>(disk.tracksPerCylinder) * disk.sectorsPerTrack;
    const uint64_t total = g.totalSectors > 0 ? static_cast<uint64_t>(g.totalSectors) : 0;
    // Rounded up, so a partly filled last cylinder counts: with 255 * 63 = 16065 sectors per
    // cylinder, 100000 sectors give 116064 / 16065 = 7. A disk without tracks or sectors per track
    // gives 0 instead of a division by zero.
    const uint64_t cylinders = perCylinder ? (total + perCylinder - 1) / perCylinder : 0;
    // Capped, because the cast would otherwise drop the upper bits.
    g.cylinders = static_cast<uint32_t>(std::min<uint64_t>(cylinders, UINT32_MAX));
}

// The geometry of the disk a volume lies on; false for a volume of no disk.
bool DiskGeometryOf(CNodeDrive& node, sNodeGeometry& disk)
{
    CKernelHold kernel;
    Drive* drive = node.GetDrive();
    // Owned here, and declared after the lock so that the device is deleted while the lock is
    // still held.
    std::unique_ptr<Device> device(drive ? drive->GetDevice() : nullptr);
    if (!device)
        return false;
    // Just the fields that TakeDiskGeometry reads are filled.
    disk.lbaMode = device->IsLbaMode() ? 1 : 0;
    disk.tracksPerCylinder = device->GetTracksPerCylinder();
    disk.sectorsPerTrack = device->GetSectorsPerTrack();
    disk.bytesPerSector = device->GetBytesPerSector();
    return true;
}

// 0, 1 and 5 are the levels CImageDlg stores; another one, such as 3 loaded from the settings,
// shows as Custom.
std::u16string CompressionName(uint8_t ratio)
{
    switch (ratio) {
    case 0:
        return u"None";
    case 1:
        return u"Good [Fast]";
    case 5:
        return u"Best [Slow]";
    default:
        return u"Custom";
    }
}

} // namespace

CImageOptions::CImageOptions(Events* events, std::u16string section)
    : CCommandPersistence(std::move(section)), CCommandOptions(events)
{
    // Defaults come first, since Load keeps the present imageFolder when no path is stored. Called
    // from a constructor, both run as this class's versions, even for a derived object.
    SetDefaults();
    Load();
}

void CImageOptions::SetDefaults()
{
    imageFile.clear();
    imageFolder = platform::DocumentsFolder();
    lockVolumes = 1;
    imageName = u"Default Disk Image Name";
    biosName = u"Device BIOS Name";
    description = u"Raw Disk Image";
    imageType = u"DEVICE";
    fileSystemText.clear();
    compression = 1;
    chunked = false;
    chunkSize = 0;
    chunkFiles.clear();
    checkText.clear();
    firstSector = 0;
    endSector = 0;
    DefaultGeometry(geometry);
}

// These four settings last between runs; the target, the range, the names and the description do
// not.
void CImageOptions::Save()
{
    WriteString(u"path", imageFolder);
    WriteBool(u"chunked", chunked);
    WriteBool(u"locked", lockVolumes != 0);
    WriteInt64(u"ratio", compression);
}

void CImageOptions::Load()
{
    imageFolder = GetString(u"path", imageFolder);
    chunked = GetFlagStrict(u"chunked", false);
    lockVolumes = GetFlagStrict(u"locked", true) ? 1 : 0;
    // The kernel knows levels 0-9; anything else is no level to write with.
    compression = static_cast<uint8_t>(GetIntInRange(u"ratio", 0, 9, 1));
}

bool CImageOptions::SetTarget(CNode* node)
{
    // Old target, range and name go before anything is tested, so a return that keeps no node
    // cannot leave the earlier one behind.
    CSingleContext::Clear();
    firstSector = 0;
    endSector = 0;
    imageName.clear();
    if (!node)
        return false;
    if (auto* device = dynamic_cast<CNodeDevice*>(node)) {
        device->GetGeometry(geometry);
    } else if (auto* drive = dynamic_cast<CNodeDrive*>(node)) {
        // A drive, or a partition a scan found (its subclass).
        drive->GetGeometry(geometry);
        sNodeGeometry disk;
        // A volume that lies on no disk keeps the geometry its own node gave.
        if (DiskGeometryOf(*drive, disk))
            TakeDiskGeometry(geometry, disk);
    } else if (auto* partition = dynamic_cast<CNodePartition*>(node)) {
        geometry = sNodeGeometry();
        partition->GetGeometry(geometry);
        sNodeGeometry disk;
        // The disk's layout comes from the device node here; without one the partition's own
        // geometry stands.
        if (CNodeDevice* device = partition->GetDeviceNode()) {
            device->GetGeometry(disk);
            TakeDiskGeometry(geometry, disk);
        }
    } else if (auto* file = dynamic_cast<CNodeFile*>(node)) {
        // An existing image is kept to be opened; any other file holds no
        // sectors to image: no target, and a run says so.
        if (!file->IsDiskImage())
            return true;
    } else {
        return false;
    }
    // Reached by accepted nodes only. The base class is named because a plain SetTarget call would
    // come back to this function.
    CSingleContext::SetTarget(node);
    imageName = node->GetDisplayName();
    return true;
}

void CImageOptions::Describe(std::u16string& text)
{
    text = u"Disk Image general options\n";
    text += u"  Disk Image Name:        " + Padded(imageName, 40) + u"\n";
    text += u"  Disk Image Description: " + Padded(description, 40) + u"\n";
    text += u"  Save to:                " + Padded(imageFolder, 40) + u"\n";
    text += u"  Compression Level:      " + Padded(CompressionName(compression), 40) + u"\n";
    text += u"  Use chunks:             " + Padded(YesNo(chunkSize != 0), 40) + u"\n";
    text += u"  Use disk lock:          " + Padded(YesNo(lockVolumes != 0), 40) + u"\n";
    // Equal ends mean the whole target. Otherwise the end is the one CImageDlg stores, one past
    // the last sector: sectors 100 to 199 print as 100 - 200.
    if (firstSector == endSector)
        text += u"  Image bounds:           " + Padded(u"Entire disk", 40) + u"\n";
    else
        text += u"  Image bounds:         " + Padded(Decimal(firstSector), 30) + u" - " + Decimal(endSector) +
                u" sectors\n";
    if (chunkSize != 0) {
        std::u16string size;
        GetExternalLib().FormatByteSize(chunkSize, size, true);
        text += u"  Chunk size:             " + Padded(size, 40) + u"\n";
    }
    text += u"\n";
    text += u"Disk Image Geometry:\n";
    text += GeometryRows(geometry, u"  ");
    // These two rows are the target's own place and size from its geometry, not the range chosen
    // above.
    text += u"  First Sector:        " + Padded(Decimal(geometry.firstSector), 20) + u"\n";
    text += u"  Number of Sectors:   " + Padded(Decimal(geometry.totalSectors), 20) + u"\n";
    text += u"\n\n";
}

// The thread gets this object as a bare pointer, so the set must stay alive until the thread has
// ended.
platform::ThreadHandle CImageOptions::Start()
{
    switch (task) {
    case eTask::Open:
        return StartThread(&CImageOptions::OpenImageThreadProc, this);
    case eTask::Validate:
        return StartThread(&CImageOptions::ValidateImageThreadProc, this);
    default:
        return StartThread(&CImageOptions::CreateImageThreadProc, this);
    }
}

uint32_t CImageOptions::CreateImageThreadProc(void* options)
{
    // Without an object the exit code is 1; a completed run gives 0.
    return options ? static_cast<CImageOptions*>(options)->Run() : 1;
}

// The work is a lambda handed to RunCommandFrame with the text for an unknown error. As the
// function is noexcept, an exception that got past the frame would end the program.
uint32_t CImageOptions::Run() noexcept
{
    return RunCommandFrame(*this, u"Unknown error occurred in process Disk Image task.", [this]() -> uint32_t {
        BeginProgress(0, 1, false);
        const char16_t* invalid = u"Unable to create Disk Image - Invalid Disk Image context";
        {
            // An early check, so a missing target fails before the path is looked at. The lock
            // ends with the block, and the path check runs without it.
            CKernelHold kernel;
            if (!GetTarget())
                throw generic_exception(invalid, kExError);
        }
        CheckDestinationPath(GetPathFolder(imageFile, false));
        std::u16string report;
        {
            // The report is built under the lock and logged after its release.
            CKernelHold kernel;
            Describe(report);
        }
        Message(kLogDebug, report);
        {
            // The node is used under the kernel lock it was looked up
            // under: a refresh cannot delete it meanwhile.
            CKernelHold kernel;
            // Looked up again: the lock was free in between, so the node found by the first check
            // may be gone.
            CNode* target = GetTarget();
            if (!target)
                throw generic_exception(invalid, kExError);
            target->CreateImage(this);
        }
        // An exception from CreateImage skips this, so completion is announced only for an image
        // call that returned.
        Finish(u"Disk Image creation has been completed", u"msg_di_create");
        return 0;
    });
}
