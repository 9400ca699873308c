// One device's facts: geometry, size, and its model, firmware and serial
// texts from ATA IDENTIFY or, failing that, from the storage descriptor.
// Both answers come from the device and are read as untrusted bytes.
#include "kernel/os/CKPlatform.h"

#include "kernel/os/DeviceApi.h"
#include "kernel/os/DeviceIoctl.h"
#include "kernel/base/LittleEndian.h"

#include <cstring>
#include <memory>

namespace {

constexpr uint8_t kAtaIdentify = 0xEC;
constexpr uint8_t kAtapiIdentify = 0xA1;
constexpr size_t kIdentifyBytes = 512;
constexpr DWORD kDescriptorBuffer = 4096;

bool Control(HANDLE h, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned)
{
    returned = 0;
    const BOOL ok =
        DeviceApi().DeviceIoControl(h, code, const_cast<void*>(in), inSize, out, outSize, &returned, nullptr);
    if (returned > outSize)
        returned = outSize;
    return ok != 0;
}

// A text of up to n bytes, ending at a zero byte, with blanks trimmed.
CKString BytesText(const uint8_t* p, size_t n)
{
    size_t length = 0;
    while (length < n && p[length])
        ++length;
    CKString text;
    text.AppendAnsiN(reinterpret_cast<const char*>(p), static_cast<uint32_t>(length));
    text.Trim();
    return text;
}

// The device's byte count when it reports one.
bool RealSize(HANDLE h, int64_t& bytes)
{
    DWORD returned = 0;
    GET_LENGTH_INFORMATION length;
    if (Control(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, returned) &&
        returned >= sizeof length && length.Length.QuadPart > 0) {
        bytes = length.Length.QuadPart;
        return true;
    }
    DISK_GEOMETRY_EX geometry;
    if (Control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof geometry, returned) &&
        returned >= offsetof(DISK_GEOMETRY_EX, Data) && geometry.DiskSize.QuadPart > 0) {
        bytes = geometry.DiskSize.QuadPart;
        return true;
    }
    return false;
}

void ReadGeometry(HANDLE h, uint8_t& kind, int64_t& total, uint32_t& heads, uint32_t& sectorsPerTrack,
                  uint32_t& bytesPerSector)
{
    DWORD returned = 0;
    DISK_GEOMETRY g;
    if (!Control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, returned))
        return;
    if (static_cast<DWORD>(g.MediaType) != kMediaFixed)
        kind = kKindRemovableDisk;
    heads = g.TracksPerCylinder;
    sectorsPerTrack = g.SectorsPerTrack;
    bytesPerSector = g.BytesPerSector;
    const uint64_t perCylinder = static_cast<uint64_t>(heads) * sectorsPerTrack;
    const int64_t cylinders = g.Cylinders.QuadPart;
    if (cylinders > 0 && perCylinder != 0)
        total = static_cast<uint64_t>(cylinders) > static_cast<uint64_t>(INT64_MAX) / perCylinder
                    ? INT64_MAX
                    : cylinders * static_cast<int64_t>(perCylinder);
    // Nothing divides by a sector size the device did not give.
    if (bytesPerSector == 0)
        return;
    PARTITION_INFORMATION partition;
    if (Control(h, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &partition, sizeof partition, returned) &&
        returned >= sizeof partition)
        total = partition.PartitionLength.QuadPart / bytesPerSector;
    // The cylinder product leaves out the last partial cylinder (where a
    // GPT keeps its backup header); the device's own size does not.
    int64_t bytes = 0;
    if (RealSize(h, bytes))
        total = bytes / bytesPerSector;
}

// ATA IDENTIFY (or IDENTIFY PACKET) through the S.M.A.R.T. interface.
bool Identify(HANDLE h, uint8_t* identify)
{
    DWORD returned = 0;
    GETVERSIONINPARAMS version;
    std::memset(&version, 0, sizeof version);
    if (!Control(h, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, returned))
        return false;
    const uint8_t driveHead = (version.bIDEDeviceMap & 0x55) ? 0xA0 : 0xB0;
    const size_t inSize = offsetof(SENDCMDINPARAMS, bBuffer);
    const size_t head = offsetof(SENDCMDOUTPARAMS, bBuffer);
    for (uint8_t command : {kAtaIdentify, kAtapiIdentify}) {
        SENDCMDINPARAMS in;
        std::memset(&in, 0, sizeof in);
        in.cBufferSize = kIdentifyBytes;
        in.irDriveRegs.bSectorCountReg = 1;
        in.irDriveRegs.bDriveHeadReg = driveHead;
        in.irDriveRegs.bCommandReg = command;
        uint8_t out[head + kIdentifyBytes];
        std::memset(out, 0, sizeof out);
        if (!Control(h, SMART_RCV_DRIVE_DATA, &in, static_cast<DWORD>(inSize), out, sizeof out, returned))
            continue;
        SENDCMDOUTPARAMS status;
        std::memcpy(&status, out, head);
        if (status.DriverStatus.bDriverError != 0)
            continue;
        std::memset(identify, 0, kIdentifyBytes);
        if (returned > head)
            std::memcpy(identify, out + head, returned - head < kIdentifyBytes ? returned - head : kIdentifyBytes);
        return true;
    }
    return false;
}

// The ATA texts are stored with the two characters of each word swapped.
CKString IdentifyText(const uint8_t* identify, size_t offset, size_t n)
{
    uint8_t text[40];
    for (size_t i = 0; i + 1 < n; i += 2) {
        text[i] = identify[offset + i + 1];
        text[i + 1] = identify[offset + i];
    }
    return BytesText(text, n);
}

// The texts of a storage descriptor. Every offset is checked against the
// bytes the device returned, and every text ends at those bytes' end.
void DescriptorTexts(const uint8_t* d, size_t size, CKString& model, CKString& firmware, CKString& serial)
{
    auto text = [&](size_t fieldOffset) -> CKString {
        if (fieldOffset + 4 > size)
            return CKString();
        const uint32_t at = le::Load32(d + fieldOffset);
        if (at <= 28 || at >= size)
            return CKString();
        return BytesText(d + at, size - at);
    };
    const CKString vendor = text(offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset));
    const CKString product = text(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset));
    firmware = text(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset));
    serial = text(offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset));
    if (!vendor.IsEmpty() && !product.IsEmpty())
        model = vendor + u" " + product;
    else
        model = vendor.IsEmpty() ? product : vendor;
}

} // namespace

void QueryDeviceInfo(uint8_t id, bool readGeometry, uint8_t& kind, int64_t& totalSectors, uint32_t& heads,
                     uint32_t& sectorsPerTrack, uint32_t& bytesPerSector, CKString& model, CKString& firmware,
                     CKString& serial, uint16_t& identifyLength, uint8_t* identify)
{
    kind = kKindFixedDisk;
    totalSectors = 0;
    heads = sectorsPerTrack = bytesPerSector = 0;
    model = firmware = serial = CKString();
    identifyLength = 0;
    HANDLE h = Platform().GetDeviceHandle(id);
    if (readGeometry)
        ReadGeometry(h, kind, totalSectors, heads, sectorsPerTrack, bytesPerSector);

    if (Identify(h, identify)) {
        identifyLength = kIdentifyBytes;
        model = IdentifyText(identify, 54, 40);
        firmware = IdentifyText(identify, 46, 8);
        serial = IdentifyText(identify, 20, 20);
        return;
    }

    STORAGE_PROPERTY_QUERY query;
    std::memset(&query, 0, sizeof query);
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kDescriptorBuffer]());
    DWORD returned = 0;
    if (!Control(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer.get(), kDescriptorBuffer, returned))
        return;
    const size_t size = returned;
    identifyLength = static_cast<uint16_t>(size < kIdentifyBytes ? size : kIdentifyBytes);
    std::memcpy(identify, buffer.get(), identifyLength);
    DescriptorTexts(buffer.get(), size, model, firmware, serial);
}
