// Disk images of device, partition and drive nodes.
#include "app/AppModules.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "app/TextConvert.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/api/Part.h"
#include "kernel/api/RecoveryRules.h"
#include "nodes/ImageOptions.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeLists.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeRoot.h"
#include "nodes/RecoverPaths.h"

#include <memory>
#include <mutex>

namespace {
const char16_t* const kSameDisk = u"Unable to create Disk Image on a same disk.\nOperation terminated.";
}

namespace nodeimage {
// Returns only for zero; other results become an exception. Bit 1, the user's stop, wins over the
// rest: 5 throws kExStopped and its read error goes unreported. Otherwise the texts of the set
// bits are joined, so 12 reports both the read and the write error.
void ThrowFlags(uint8_t flags, bool driveTexts)
{
    if (flags == 0)
        return;
    if (flags & 1)
        throw generic_exception(u"Disk Image creation terminated by user.", kExStopped);
    std::u16string text;
    // Device and partition failures keep this kind whatever the bits. With the drive texts a lock
    // failure alone (0x20) keeps it too, but 2, 4 or 8 beside it raises the kind to kExError, as
    // with 0x24.
    int32_t kind = kExRetryable;
    if (driveTexts) {
        if (flags & 0x20)
            text += u"Disk locking critical error.";
        if (flags & 2) {
            text += u"Invalid parameters. Unable to create disk image";
            kind = kExError;
        }
        if (flags & 4) {
            text += u"Error reading sectors.";
            kind = kExError;
        }
        if (flags & 8) {
            text += u"Error writing file.";
            kind = kExError;
        }
    } else {
        if (flags & 2)
            text += u"Invalid Disk Image chunk size.";
        if (flags & 4)
            text += u"Error reading sectors.";
        if (flags & 8)
            text += u"Error writing file.";
        if (flags & 32)
            text += u"Disk locking critical error.";
    }
    // Flags without a text of their own (16, 64, a bad range) still fail.
    if (text.empty())
        text = u"Disk Image creation has failed.";
    throw generic_exception(text, kind);
}

// The first sector counts from the start of the device, so a caller with a partition-relative
// sector must add the partition's base. A path too short for a drive letter and colon counts as
// outside the range. The CreateImage methods call this with the kernel lock already held, so the
// hold has to nest on one thread.
bool LandsInRange(CNode*, const std::u16string& path, int64_t deviceId, int64_t first, int64_t count)
{
    if (path.size() < 2)
        return false;
    // The kernel's rule: the volume a path lies on, by letter, "\\?\X:\",
    // volume name or mount folder, over the sectors of the device.
    CKernelHold kernel;
    return recoveryrules::IsOnDeviceRange(CKString(path.c_str()), deviceId, first, count);
}
} // namespace nodeimage

void CNodeDevice::CreateImage(sImageOptions* o)
{
    if (!m_device || !o)
        throw generic_exception(u"Unable to create Disk Image for device - Invalid parameters.", kExError);
    CKernelHold kernel;
    // An end at or before the start means up to the end of the device. With first 100 and 1000
    // sectors in all, end 300 gives count 200 and span 200; end 100 gives count 0 and span 900.
    // Only the overlap test uses span; the kernel receives count.
    const int64_t count = o->endSector - o->firstSector;
    const int64_t total = m_device->GetTotalSectors();
    const int64_t span = count > 0 ? count : total - o->firstSector;
    if (nodeimage::LandsInRange(this, o->imageFile, GetDeviceId(), o->firstSector, span))
        throw generic_exception(kSameDisk, kExError);
    const uint8_t flags =
        m_device->CreateImage(CKString(o->imageFile.c_str()), o->chunkSize, o->compression, o->firstSector, count,
                              CKString(o->description.c_str()), 0, o->lockVolumes, 1, false);
    nodeimage::ThrowFlags(flags, false);
}

void CNodePartition::CreateImage(sImageOptions* o)
{
    if (!m_drive || !o || !m_part)
        throw generic_exception(u"Unable to create Disk Image for partition - Invalid parameters.", kExError);
    CKernelHold kernel;
    const int64_t count = o->endSector != o->firstSector ? o->endSector - o->firstSector : 0;
    // The options' firstSector is relative to the partition. The overlap test needs device
    // sectors, so base 2048 and first 100 test from 2148, while CreateImage below still receives
    // 100.
    const int64_t base = m_part->GetFirstSector();
    const int64_t span = count > 0 ? count : m_part->GetTotalSectors() - o->firstSector;
    if (nodeimage::LandsInRange(this, o->imageFile, m_device ? m_device->GetDeviceId() : 0, base + o->firstSector,
                                span))
        throw generic_exception(kSameDisk, kExError);
    const uint8_t flags =
        m_part->CreateImage(CKString(o->imageFile.c_str()), o->chunkSize, o->compression, o->firstSector, count,
                            CKString(o->description.c_str()), 0, o->lockVolumes, 1, false);
    nodeimage::ThrowFlags(flags, false);
}

void CNodeDrive::CreateImage(sImageOptions* o)
{
    if (!m_drive || !o)
        throw generic_exception(u"Unable to create Disk Image for drive - Invalid parameters.", kExError);
    // The target is tested twice, against the drive itself and then against the sectors the drive
    // occupies on its device; either match refuses it before imaging starts.
    if (IsPathOnDrive(o->imageFile.c_str()))
        throw generic_exception(kSameDisk, kExError);
    CKernelHold kernel;
    sNodeGeometry g;
    GetGeometry(g);
    if (nodeimage::LandsInRange(this, o->imageFile, GetDeviceId(), g.firstSector, g.totalSectors))
        throw generic_exception(kSameDisk, kExError);
    std::unique_ptr<Part> part(m_drive->GetPartition());
    if (!part)
        throw generic_exception(u"Unable to create Disk Image for drive - Invalid parameters.", kExError);
    // An optical image is written raw: a name ending ".iso" (any case),
    // not any path that merely holds the letters.
    const bool raw = EqualsNoCase(GetFileExtension(o->imageFile), u".iso");
    // Both sector arguments are zero: the range in the options plays no part for a drive.
    const uint8_t flags = part->CreateImage(CKString(o->imageFile.c_str()), o->chunkSize, o->compression, 0, 0,
                                            CKString(o->description.c_str()), 0, o->lockVolumes, 1, raw);
    part.reset();
    nodeimage::ThrowFlags(flags, true);
}
