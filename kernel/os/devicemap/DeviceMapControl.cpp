// The device map's answers to the control codes the platform layer sends:
// geometry, sizes, partition facts and layout, device numbers, the storage
// descriptor, ATA identify and S.M.A.R.T. data, and volume lock, unlock and
// dismount. Records are the system's own (kernel/os/DeviceIoctl.h), copied
// into the caller's buffer byte-wise.
#include "kernel/os/devicemap/DeviceMapState.h"

#include <cstring>

namespace devmap {
namespace {

constexpr uint8_t kAtaIdentify = 0xEC;
constexpr uint8_t kAtapiIdentify = 0xA1;
constexpr uint8_t kSmartCommand = 0xB0;
constexpr uint8_t kSmartReadData = 0xD0;
constexpr uint8_t kSmartReadThresholds = 0xD1;
constexpr uint8_t kSmartReturnStatus = 0xDA;

// One control request on its way through the handlers. They return 0 or an error code and leave
// the byte count in returned. For a volume handle d is the device the volume lies on, so a handler
// that treats disk and volume differently has to test volume first. The references point into the
// shared state and hold while its lock is held.
struct Call {
    State& s;
    Handle& h;
    Volume* volume; // the volume of a volume handle
    Device& d;
    LPVOID in;
    DWORD inSize;
    LPVOID out;
    DWORD outSize;
    DWORD returned = 0;

    // Copies n bytes out; error 122 when they do not fit.
    DWORD Put(const void* data, size_t n)
    {
        // On this error nothing is copied and returned keeps its old value.
        if (!out || outSize < n)
            return ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(out, data, n);
        returned = static_cast<DWORD>(n);
        return 0;
    }
};

DISK_GEOMETRY GeometryOf(const Device& d)
{
    DISK_GEOMETRY g;
    std::memset(&g, 0, sizeof g);
    // Widened before multiplying, so the product is formed in 64 bits.
    const uint64_t cylinder = static_cast<uint64_t>(d.heads) * d.sectorsPerTrack * d.bytesPerSector;
    // Whole cylinders, the rest dropped: 255 heads, 63 sectors and 512 bytes make 8,225,280 bytes,
    // so a 1 GiB image reports 130 cylinders. The product of the geometry can therefore fall short
    // of d.size. A geometry with a zero factor reports 0 cylinders instead of dividing by zero.
    g.Cylinders.QuadPart = cylinder ? static_cast<LONGLONG>(d.size / cylinder) : 0;
    g.MediaType = static_cast<MEDIA_TYPE>(d.mediaType);
    g.TracksPerCylinder = d.heads;
    g.SectorsPerTrack = d.sectorsPerTrack;
    g.BytesPerSector = d.bytesPerSector;
    return g;
}

// The partition facts of what the handle reaches.
PARTITION_INFORMATION PartitionOf(const Call& c)
{
    PARTITION_INFORMATION p;
    std::memset(&p, 0, sizeof p);
    // A volume reports its own place on the device: at offset 1,048,576 with 512-byte sectors it
    // has 2048 hidden sectors. A device handle reports the whole device from offset 0, with
    // partition number 0 and the remaining fields zero.
    if (c.volume) {
        p.StartingOffset.QuadPart = static_cast<LONGLONG>(c.volume->offset);
        p.PartitionLength.QuadPart = static_cast<LONGLONG>(c.volume->length);
        p.HiddenSectors = static_cast<DWORD>(c.volume->offset / c.d.bytesPerSector);
        p.PartitionNumber = c.volume->partition;
        p.PartitionType = c.volume->partitionType;
        p.RecognizedPartition = TRUE;
    } else
        p.PartitionLength.QuadPart = static_cast<LONGLONG>(c.d.size);
    return p;
}

// Builds the MBR style partition table of a whole disk: a fixed head with count and signature,
// then one record for each entry of the device's layout. Volume handles and other kinds of device
// are refused.
DWORD DriveLayout(Call& c)
{
    if (c.volume || c.d.kind != Kind::Disk)
        return ERROR_INVALID_FUNCTION;
    // The device's index comes from its address, so c.d has to be an element of s.devices and not
    // a copy.
    SyncVolumes(c.s, static_cast<size_t>(&c.d - &c.s.devices[0]));
    const std::vector<Part>& parts = c.d.layout;
    const size_t head = offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry);
    const size_t needed = head + parts.size() * sizeof(PARTITION_INFORMATION);
    // The declared structure already contains one entry. With no partitions, needed is just the
    // head, and the buffer is still made as large as the full structure.
    std::vector<uint8_t> bytes(needed > sizeof(DRIVE_LAYOUT_INFORMATION) ? needed : sizeof(DRIVE_LAYOUT_INFORMATION));
    DRIVE_LAYOUT_INFORMATION top;
    std::memset(&top, 0, sizeof top);
    top.PartitionCount = static_cast<DWORD>(parts.size());
    top.Signature = c.d.signature;
    // Just the head is taken from top; the entries are laid behind it one by one below.
    std::memcpy(bytes.data(), &top, head);
    for (size_t i = 0; i < parts.size(); ++i) {
        PARTITION_INFORMATION p;
        std::memset(&p, 0, sizeof p);
        p.StartingOffset.QuadPart = static_cast<LONGLONG>(parts[i].offset);
        p.PartitionLength.QuadPart = static_cast<LONGLONG>(parts[i].length);
        p.HiddenSectors = parts[i].hidden;
        p.PartitionNumber = parts[i].number;
        p.PartitionType = parts[i].type;
        p.BootIndicator = parts[i].boot;
        p.RecognizedPartition = parts[i].recognized;
        std::memcpy(bytes.data() + head + i * sizeof p, &p, sizeof p);
    }
    // Reports needed, not the padded buffer size. Four partitions take 8 + 4 * 32 = 136 bytes, an
    // empty table 8. A buffer too small for the whole table gets an error and no partial copy.
    return c.Put(bytes.data(), needed);
}

// Appends a zero-terminated text and notes where it starts, counted from the beginning of bytes.
// An empty text adds nothing and leaves the offset field as it was; the caller zeroed it, which in
// a storage descriptor means the text is absent.
void AppendText(std::vector<uint8_t>& bytes, DWORD& offsetField, const std::string& text)
{
    if (text.empty())
        return;
    offsetField = static_cast<DWORD>(bytes.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

DWORD StorageDescriptor(Call& c)
{
    STORAGE_PROPERTY_QUERY q;
    // The fixed fields before AdditionalParameters are all that is required and read, so a caller
    // need not pass the full structure.
    if (!c.in || c.inSize < offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters))
        return ERROR_INVALID_PARAMETER;
    std::memcpy(&q, c.in, offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters));
    if (q.PropertyId != StorageDeviceProperty || q.QueryType != PropertyStandardQuery)
        return ERROR_INVALID_FUNCTION;
    std::vector<uint8_t> bytes;
    if (!c.d.descriptor.empty()) {
        // Raw bytes from the map, for tests of hostile descriptors.
        bytes.assign(c.d.descriptor.begin(), c.d.descriptor.end());
    } else {
        STORAGE_DEVICE_DESCRIPTOR head;
        std::memset(&head, 0, sizeof head);
        // Room for the head comes first, so that the offsets AppendText records count from the
        // start of the descriptor. With the default texts of a disk, "QKV" lands at 36, "Image
        // Disk" at 40 and "1.0" at 51; the total is 55 bytes, which is also where a serial number
        // would start.
        bytes.resize(offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties));
        const char* product = c.d.kind == Kind::Cdrom    ? "Image CD-ROM"
                              : c.d.kind == Kind::Floppy ? "Image Floppy"
                              : c.d.kind == Kind::File   ? "Image Volume"
                                                         : "Image Disk";
        AppendText(bytes, head.VendorIdOffset, c.d.vendor.empty() ? std::string("QKV") : c.d.vendor);
        AppendText(bytes, head.ProductIdOffset, c.d.product.empty() ? std::string(product) : c.d.product);
        AppendText(bytes, head.ProductRevisionOffset, c.d.revision.empty() ? std::string("1.0") : c.d.revision);
        AppendText(bytes, head.SerialNumberOffset, c.d.serial);
        // Taken after the last text has been appended, since Size must cover the texts as well.
        head.Version = head.Size = static_cast<DWORD>(bytes.size());
        head.DeviceType = c.d.kind == Kind::Cdrom ? 5 : 0;
        head.RemovableMedia = c.d.removable;
        // Identify data is what makes a device count as ATA, the same mark HasSmart goes by for
        // disks.
        head.BusType = c.d.identify.empty() ? BusTypeScsi : BusTypeAta;
        // The head is copied over its reserved room at the end, once the offsets and the size are
        // known.
        std::memcpy(bytes.data(), &head, offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties));
    }
    // Eight bytes hold Version and Size. A caller may ask with just those, read the size (55 in
    // the example above) and come back with a buffer that fits.
    if (!c.out || c.outSize < 8)
        return ERROR_INSUFFICIENT_BUFFER;
    // A short buffer gets the beginning; its Size tells what it would take.
    const size_t n = bytes.size() < c.outSize ? bytes.size() : c.outSize;
    std::memcpy(c.out, bytes.data(), n);
    c.returned = static_cast<DWORD>(n);
    return 0;
}

// S.M.A.R.T. requests are answered on the disk itself, not through a volume on it, and need
// identify data in the map.
bool HasSmart(const Call& c) { return !c.volume && c.d.kind == Kind::Disk && !c.d.identify.empty(); }

DWORD SmartVersion(Call& c)
{
    if (!HasSmart(c))
        return ERROR_INVALID_FUNCTION;
    GETVERSIONINPARAMS v;
    std::memset(&v, 0, sizeof v);
    v.bVersion = 1;
    v.bRevision = 1;
    v.bIDEDeviceMap = c.d.ideDeviceMap; // 1 (primary master) unless the map says otherwise
    v.fCapabilities = 7; // ATA identify, ATAPI identify, S.M.A.R.T. commands
    return c.Put(&v, sizeof v);
}

// Plays the ATA command in the caller's registers. With receive set the answer carries a 512-byte
// block, otherwise at most the registers. A command the drive does not support is still a
// successful control call: the refusal is reported in DriverStatus, so a caller has to look there
// as well as at the return value. A S.M.A.R.T. command other than return status, when sent, is
// accepted without any effect and gets zeroed registers with cBufferSize 0.
DWORD SmartCommand(Call& c, bool receive)
{
    if (!HasSmart(c))
        return ERROR_INVALID_FUNCTION;
    if (!c.in || c.inSize < offsetof(SENDCMDINPARAMS, bBuffer))
        return ERROR_INVALID_PARAMETER;
    SENDCMDINPARAMS in;
    std::memcpy(&in, c.in, offsetof(SENDCMDINPARAMS, bBuffer));
    const size_t head = offsetof(SENDCMDOUTPARAMS, bBuffer);
    // Zero-filled at full length: 16 + 512 = 528 bytes when receiving, 16 + 8 = 24 when sending.
    std::vector<uint8_t> out(head + (receive ? 512 : sizeof(IDEREGS)), 0);
    SENDCMDOUTPARAMS status;
    std::memset(&status, 0, sizeof status);
    const std::string* data = nullptr;
    const uint8_t command = in.irDriveRegs.bCommandReg;
    const uint8_t feature = in.irDriveRegs.bFeaturesReg;
    bool supported = true;
    if (receive) {
        // HasSmart has made sure the identify data is not empty. The two S.M.A.R.T. blocks are
        // optional in the map, and without them their commands are aborted.
        if (command == kAtaIdentify)
            data = &c.d.identify;
        else if (command == kSmartCommand && feature == kSmartReadData && !c.d.smartData.empty())
            data = &c.d.smartData;
        else if (command == kSmartCommand && feature == kSmartReadThresholds && !c.d.smartThresholds.empty())
            data = &c.d.smartThresholds;
        else
            supported = false; // IDENTIFY PACKET and the rest: the drive aborts
        if (data) {
            // Shorter data keeps the zeros behind it, longer data is cut at 512 bytes, and
            // cBufferSize says 512 either way.
            std::memcpy(out.data() + head, data->data(), data->size() < 512 ? data->size() : 512);
            status.cBufferSize = 512;
        }
    } else if (command == kSmartCommand && feature == kSmartReturnStatus) {
        // Threshold not exceeded: the drive leaves 4Fh/C2h in the cylinder registers.
        IDEREGS regs = in.irDriveRegs;
        regs.bCylLowReg = 0x4F;
        regs.bCylHighReg = 0xC2;
        std::memcpy(out.data() + head, &regs, sizeof regs);
        status.cBufferSize = sizeof regs;
    } else if (command != kSmartCommand)
        supported = false;
    if (!supported) {
        status.DriverStatus.bDriverError = 1; // IDE error
        status.DriverStatus.bIDEError = 0x04; // aborted
        // An aborted command returns the head alone, so a caller's buffer of 16 bytes is enough
        // for it.
        out.resize(head);
    }
    // Copied last, because the branches above still set cBufferSize and the error bytes.
    std::memcpy(out.data(), &status, head);
    return c.Put(out.data(), out.size());
}

// Tells which physical drive a handle belongs to, so that a volume can be matched to its disk.
// Floppies have no such number here, and neither has an image file unless the map gave it one.
DWORD DeviceNumber(Call& c)
{
    STORAGE_DEVICE_NUMBER n;
    std::memset(&n, 0, sizeof n);
    if (c.d.kind == Kind::Disk) {
        n.DeviceType = kDeviceTypeDisk;
        n.DeviceNumber = c.d.number;
        // Partition 0 stands for the whole disk.
        n.PartitionNumber = c.volume ? c.volume->partition : 0;
    } else if (c.d.kind == Kind::Cdrom) {
        n.DeviceType = kDeviceTypeCdRom;
        n.DeviceNumber = c.d.number;
    } else if (c.d.kind == Kind::File && c.d.hasDiskNumber) {
        // A volume kept in a file of its own can claim to lie on a numbered disk; its partition
        // number stays 0.
        n.DeviceType = kDeviceTypeDisk;
        n.DeviceNumber = c.d.diskNumber;
    } else
        return ERROR_INVALID_FUNCTION;
    return c.Put(&n, sizeof n);
}

// A lock belongs to the handle that took it, not to the volume, so it has to be released through
// the same handle. On a device handle both requests succeed and change nothing.
DWORD Lock(Call& c, bool lock)
{
    if (!c.volume)
        return 0;
    if (lock) {
        // Another handle holding a lock on the same volume wins. The caller's own handle is left
        // out of the search, so locking twice through one handle succeeds, and a single unlock
        // then releases it.
        for (auto& other : c.s.handles)
            if (&other.second != &c.h && other.second.locked && other.second.volume &&
                other.second.volumeNumber == c.h.volumeNumber)
                return ERROR_ACCESS_DENIED;
        c.h.locked = true;
        return 0;
    }
    if (!c.h.locked)
        return ERROR_NOT_LOCKED;
    c.h.locked = false;
    return 0;
}

DWORD Answer(Call& c, DWORD code)
{
    // Requests that fail with "not ready" when the drive is empty. IOCTL_DISK_GET_MEDIA_TYPES is
    // not among them, although it shares its answer with the geometry request below.
    const bool needsMedium = code == IOCTL_DISK_GET_DRIVE_GEOMETRY || code == IOCTL_DISK_GET_DRIVE_GEOMETRY_EX ||
                             code == IOCTL_DISK_GET_LENGTH_INFO || code == IOCTL_DISK_GET_PARTITION_INFO ||
                             code == IOCTL_DISK_GET_PARTITION_INFO_EX || code == IOCTL_DISK_GET_DRIVE_LAYOUT;
    if (needsMedium && c.d.noMedia)
        return ERROR_NOT_READY;
    switch (code) {
    case IOCTL_DISK_GET_DRIVE_GEOMETRY:
    case IOCTL_DISK_GET_MEDIA_TYPES: {
        DISK_GEOMETRY g = GeometryOf(c.d);
        return c.Put(&g, sizeof g);
    }
    case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX: {
        DISK_GEOMETRY_EX g;
        std::memset(&g, 0, sizeof g);
        g.Geometry = GeometryOf(c.d);
        g.DiskSize.QuadPart = static_cast<LONGLONG>(c.d.size);
        // Counts just the part before Data, 24 bytes of geometry and 8 of size, so a buffer of 32
        // bytes is accepted.
        return c.Put(&g, offsetof(DISK_GEOMETRY_EX, Data));
    }
    case IOCTL_DISK_GET_LENGTH_INFO: {
        GET_LENGTH_INFORMATION l;
        l.Length.QuadPart = static_cast<LONGLONG>(c.volume ? c.volume->length : c.d.size);
        return c.Put(&l, sizeof l);
    }
    case IOCTL_DISK_GET_PARTITION_INFO: {
        PARTITION_INFORMATION p = PartitionOf(c);
        return c.Put(&p, sizeof p);
    }
    case IOCTL_DISK_GET_PARTITION_INFO_EX: {
        // Both partition requests draw on PartitionOf, which keeps their answers in step.
        const PARTITION_INFORMATION p = PartitionOf(c);
        PARTITION_INFORMATION_EX x;
        std::memset(&x, 0, sizeof x);
        x.PartitionStyle = PARTITION_STYLE_MBR;
        x.StartingOffset = p.StartingOffset;
        x.PartitionLength = p.PartitionLength;
        x.PartitionNumber = p.PartitionNumber;
        x.Mbr.PartitionType = p.PartitionType;
        x.Mbr.RecognizedPartition = p.RecognizedPartition;
        x.Mbr.HiddenSectors = p.HiddenSectors;
        return c.Put(&x, sizeof x);
    }
    case IOCTL_DISK_GET_DRIVE_LAYOUT:
        return DriveLayout(c);
    case IOCTL_DISK_UPDATE_PROPERTIES:
        if (c.volume || c.d.kind != Kind::Disk)
            return ERROR_INVALID_FUNCTION;
        SyncVolumes(c.s, static_cast<size_t>(&c.d - &c.s.devices[0]));
        return 0;
    case IOCTL_STORAGE_GET_DEVICE_NUMBER:
        return DeviceNumber(c);
    case IOCTL_STORAGE_QUERY_PROPERTY:
        return StorageDescriptor(c);
    case SMART_GET_VERSION:
        return SmartVersion(c);
    case SMART_RCV_DRIVE_DATA:
        return SmartCommand(c, true);
    case SMART_SEND_DRIVE_COMMAND:
        return SmartCommand(c, false);
    case FSCTL_LOCK_VOLUME:
        return Lock(c, true);
    case FSCTL_UNLOCK_VOLUME:
        return Lock(c, false);
    // Accepted without a change of state: the volume stays in the map and a lock stays held.
    // DismountVolume keeps its own note of the dismount in the platform object.
    case FSCTL_DISMOUNT_VOLUME:
        return 0;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

} // namespace

// Finds the handle, lets a scripted result take precedence over the real answer, records the call
// and sets the last error. The state's lock is held throughout, which keeps the references in Call
// valid.
BOOL WINAPI MapDeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                               LPDWORD returned, LPOVERLAPPED)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Zero goes out first; the real count replaces it on success.
    Put(returned, 0);
    sDeviceMapCall call;
    call.function = "DeviceIoControl";
    call.code = code;
    call.length = outSize;
    Handle* h = FindHandle(s, device);
    // The handle keeps a volume number and not a pointer, so the volume is looked up on each call.
    // If it is gone, the handle counts as invalid, as does a search handle.
    Volume* volume = h && h->volume ? VolumeByNumber(s, h->volumeNumber) : nullptr;
    if (!h || h->search || (h->volume && !volume)) {
        call.error = ERROR_INVALID_HANDLE;
        Record(s, call);
        return Fail(ERROR_INVALID_HANDLE);
    }
    call.target = h->target;
    DWORD error = 0;
    // Scripted results are queued by target and control code, and each call uses up one. A queued
    // 0 lets its call through: with 0 and 5 queued, the first call is answered normally, the
    // second fails with error 5 and the third is normal again. A call on an invalid handle uses up
    // none.
    auto script = s.scripts.find(h->target);
    if (script != s.scripts.end()) {
        auto results = script->second.controlResults.find(code);
        if (results != script->second.controlResults.end() && !results->second.empty()) {
            error = results->second.front();
            results->second.pop_front();
        }
    }
    Call c{s, *h, volume, volume ? s.devices[volume->device] : s.devices[h->device], in, inSize, out, outSize};
    // A scripted failure skips the answer altogether, so a lock request made to fail leaves the
    // handle unlocked.
    if (!error)
        error = Answer(c, code);
    call.error = error;
    // Recorded before the last error is set, so the record cannot disturb the code the caller
    // reads.
    Record(s, call);
    if (error)
        return Fail(error);
    Put(returned, c.returned);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace devmap
