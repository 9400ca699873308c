#include "kernel/volumes/CKDeviceImage.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKDynamicDatabase.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/VirtualDeviceIds.h"
#include "kernel/volumes/CKImage.h"

#include <new>

CKDeviceImage* CKDeviceImage::Build(CKImage* image)
{
    const uint8_t id = AcquireVirtualDeviceId();
    if (id == kNoDevice)
        return nullptr;
    sDeviceInformation info;
    info.deviceId = id;
    info.kind = kKindImage;
    info.lbaMode = 1;
    info.heads = 255;
    info.sectorsPerTrack = image->GetSectorsPerBlock();
    info.bytesPerSector = image->GetBytesPerSector();
    info.totalSectors = static_cast<int64_t>(image->GetSectorCount());
    info.system_name = u"Image " + image->GetName();
    info.platform_name = image->GetDescriptorPath();
    info.bios_name = image->GetBios();
    info.bios_version = image->GetDescriptorPath();
    info.bios_serial = image->GetDescription();
    // The device takes the id over (and releases it when deleted).
    CKDeviceImage* device = new (std::nothrow) CKDeviceImage(info, image);
    if (!device) {
        ReleaseVirtualDeviceId(id);
        return nullptr;
    }
    uint8_t fileSystem = 0;
    const CKString type = image->GetImageType(fileSystem);
    // Whatever a re-read of some disk's table left loaded is dropped: the
    // image's database is read from the image.
    GetDynamicDatabase().Reset();
    if (type.IsEqual(u"DEVICE"))
        device->ReadPartitionTable(1, 0);
    else if (type.IsEqual(u"DRIVE") || type.IsEqual(u"PARTITION"))
        device->ReadPartitionTable(2, fileSystem);
    else
        device->ReadPartitionTable(0, fileSystem);
    // An image of a dynamic disk: the table read loaded the database from
    // the image; its partitions go on this device (no arrays are built for
    // an image).
    GetDynamicDatabase().AddDynamicPartitions(device);
    device->TakeImageFileSystem(fileSystem);
    return device;
}

void CKDeviceImage::TakeImageFileSystem(uint8_t typeByte)
{
    // A volume or sector range with no table reads as one empty record; the
    // descriptor says what the imaged partition held. The code is left
    // unknown (the type byte is no file-system code) and the boot sector
    // settles it, as for a table entry of an unknown type.
    if (typeByte == 0 || m_partitions.GetCount() != 1)
        return;
    CKPartition* lone = *m_partitions.GetAt(0);
    if (lone->GetPartitionType() != 0 || lone->GetFileSystem() != FsCode::Unallocated)
        return;
    CKPartition* partition = new (std::nothrow) CKPartition(this, lone->GetActive(), lone->GetSegment(),
                                                            lone->GetStart(), lone->GetSize(), FsCode::Unknown,
                                                            typeByte, nullptr);
    if (!partition)
        return;
    m_partitions.RemoveAll();
    delete lone;
    if (!m_partitions.Add(partition))
        delete partition;
}

CKDeviceImage::CKDeviceImage(const sDeviceInformation& info, CKImage* image) : CKDevice(info), m_image(image) {}

CKDeviceImage::~CKDeviceImage()
{
    // Partitions and volumes go first: they may still read through the set.
    while (m_partitions.GetCount() > 0)
        delete m_partitions.RemoveLast();
    if (m_ownsImage) {
        m_image->ReleaseDevice();
        delete m_image;
    }
}

uint16_t CKDeviceImage::ReadSectors(int64_t lba, uint8_t count, void* buffer)
{
    if (lba < 0)
        return kSectorNotFound;
    return m_image->Transfer(false, static_cast<uint64_t>(lba), count * m_bytesPerSector, buffer);
}

uint16_t CKDeviceImage::WriteSectors(int64_t lba, uint8_t count, const void* buffer)
{
    if (lba < 0)
        return kSectorNotFound;
    const uint16_t error =
        m_image->Transfer(true, static_cast<uint64_t>(lba), count * m_bytesPerSector, const_cast<void*>(buffer));
    // Volumes on the image drop or update what they cache of these sectors.
    NotifySectorsWritten(lba, count, error == 0 ? buffer : nullptr);
    return error;
}
