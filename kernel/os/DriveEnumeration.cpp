// The operating system's volumes: with and without drive letters, on which
// device and at which sector each lies. The records are rebuilt in place,
// so that an index keeps naming the same volume from one enumeration to
// the next.
#include "kernel/os/CKPlatform.h"

#include "kernel/os/DeviceApi.h"
#include "kernel/os/DeviceIoctl.h"
#include "kernel/os/LastError.h"
#include "kernel/os/VolumeHelpers.h"

#include <cstring>

namespace {

// Zero stands for a type that has no kind here, such as DRIVE_UNKNOWN or DRIVE_NO_ROOT_DIR;
// CollectDriveInformation leaves out a letter that gets it.
uint8_t KindOfDriveType(UINT type)
{
    switch (type) {
    case DRIVE_REMOVABLE:
        return kKindRemovableDisk;
    case DRIVE_FIXED:
        return kKindFixedDisk;
    case DRIVE_REMOTE:
        return kKindRemote;
    case DRIVE_CDROM:
        return kKindCdrom;
    case DRIVE_RAMDISK:
        return kKindRamDisk;
    default:
        return 0;
    }
}

// a × b × c, held at the largest signed 64-bit value instead of wrapping.
int64_t ProductOf(int64_t a, uint32_t b, uint32_t c)
{
    if (a <= 0 || b == 0 || c == 0)
        return 0;
    // The product of two 32-bit values fits 64 bits, and the zero check above keeps it from being
    // a zero divisor below. Dividing the limit first shows an overflow without causing one: 1000
    // cylinders of 255 heads and 63 sectors give 1000 × 16065 = 16065000.
    const uint64_t bc = static_cast<uint64_t>(b) * c;
    const uint64_t limit = static_cast<uint64_t>(INT64_MAX);
    return static_cast<uint64_t>(a) > limit / bc ? INT64_MAX : static_cast<int64_t>(static_cast<uint64_t>(a) * bc);
}

// The first valid record that matches; null when none does.
template <class Match> sDriveInformation* FirstValid(tVECTOR<sDriveInformation*>& records, Match match)
{
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        // GetAt yields the address of the slot, so one dereference gives the record pointer. The
        // vector keeps owning the record.
        sDriveInformation* r = *records.GetAt(i);
        if (r->valid && match(*r))
            return r;
    }
    return nullptr;
}

// Plain data of a control code's answer.
template <class T> bool Control(HANDLE h, DWORD code, T& out)
{
    // Zeroed first because the returned size is not checked: fields that a shorter answer leaves
    // out read as 0.
    std::memset(&out, 0, sizeof out);
    DWORD returned = 0;
    // CollectVolumeFacts asks GetLastError right after a failure here, so no other system call may
    // come between.
    return DeviceApi().DeviceIoControl(h, code, nullptr, 0, &out, sizeof out, &returned, nullptr) != 0;
}

} // namespace

// The pointer is good only until the next CollectDriveInformation, which may empty, overwrite or
// delete the record.
sDriveInformation* CKPlatform::FindDriveInformation(uint8_t letter)
{
    return FirstValid(m_volumes, [letter](const sDriveInformation& r) { return r.letter == letter; });
}

// A disk may carry several volumes; the one with the lowest index is returned.
sDriveInformation* CKPlatform::FindVolumeOnDevice(uint8_t deviceId)
{
    return FirstValid(m_volumes, [deviceId](const sDriveInformation& r) { return r.deviceId == deviceId; });
}

CKString CKPlatform::GetVolumeName(uint32_t index, bool volumeRecord)
{
    // The index is either a record index or a letter number. The range check has to come before
    // the cast to one byte: 258 would otherwise turn into 2 and name C:.
    const sDriveInformation* r =
        volumeRecord ? GetDriveInformation(index) : (index < 26 ? FindDriveInformation(static_cast<uint8_t>(index)) : nullptr);
    return r ? r->volumeName : CKString();
}

// Geometry, device and position of one record (step by step as the system
// lets us). A record whose opens fail becomes invalid.
void CKPlatform::CollectVolumeFacts(sDriveInformation& r, uint32_t& letterMask)
{
    const sDeviceApi api = DeviceApi();
    // The record itself stays in the vector as a hole for Compact to fill or trim. The letter
    // check matters because kNoLetter is 255, and shifting a 32-bit value that far is undefined.
    auto drop = [&] {
        r.valid = 0;
        if (r.letter < 26)
            letterMask &= ~(1u << r.letter);
    };
    // Opened with no access rights, which is enough for the geometry and device number queries and
    // does not require a readable medium. The name has no trailing backslash, so it names the
    // volume and not its root directory.
    HANDLE h = Open(r.volumeName, 0);
    if (h == INVALID_HANDLE_VALUE)
        return drop();

    DWORD mediaType = kMediaUnknown;
    DISK_GEOMETRY geometry;
    if (Control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, geometry)) {
        r.bytesPerSector = geometry.BytesPerSector;
        // Provisional: the partition length, when the system gives one, replaces this product
        // further down.
        r.length = ProductOf(geometry.Cylinders.QuadPart, geometry.TracksPerCylinder, geometry.SectorsPerTrack);
        mediaType = static_cast<DWORD>(geometry.MediaType);
    } else {
        // A drive without a medium stays a valid record, only marked not ready. Any other error
        // leaves ready at 1, and the reopening below decides the record's fate.
        if (GetLastError() == ERROR_NOT_READY)
            r.ready = 0;
        DISK_GEOMETRY types[8];
        DWORD returned = 0;
        // Without a geometry the first media type the drive supports gives the sector size;
        // failing that, the usual size for the kind is assumed.
        if (api.DeviceIoControl(h, IOCTL_DISK_GET_MEDIA_TYPES, nullptr, 0, types, sizeof types, &returned, nullptr) &&
            returned >= sizeof(DISK_GEOMETRY))
            r.bytesPerSector = types[0].BytesPerSector;
        else
            r.bytesPerSector = r.kind == kKindCdrom ? 2048 : 512;
        r.length = 1;
    }
    // A specific media type, neither unknown nor plain removable, marks a floppy. When the
    // geometry query failed, mediaType is still unknown, so the drive is not taken for one.
    const bool floppy = r.kind == kKindRemovableDisk && mediaType != kMediaUnknown && mediaType != kMediaRemovable;
    if (floppy) {
        r.kind = kKindFloppy;
        r.deviceId = r.letter;
    } else {
        STORAGE_DEVICE_NUMBER number;
        if (Control(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, number)) {
            // The limit keeps the id within the CD range: drive 0 gets 127 and drive 101 gets 26,
            // just above the letters.
            if (number.DeviceType == kDeviceTypeCdRom && number.DeviceNumber < 102) {
                r.length = 1;
                r.deviceId = static_cast<uint8_t>(127 - number.DeviceNumber);
            } else if (number.DeviceType == kDeviceTypeDisk && number.DeviceNumber < 127)
                r.deviceId = static_cast<uint8_t>(128 + number.DeviceNumber);
        }
    }
    api.CloseHandle(h);
    // Kept without a handle: the one just opened has no access rights, and
    // a transfer on it would answer "access denied" where the drive is only
    // not ready. The next access opens the volume for reading and writing.
    if (!r.ready)
        return;
    h = Open(r.volumeName, GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE)
        return drop();
    // From here the record owns the handle; the next CollectDriveInformation closes it.
    r.handle = h;

    sVolumeFacts facts;
    // Names are stored without the trailing backslash; it is put back here to name the root
    // directory.
    QueryVolumeInformation(r.volumeName + u"\\", facts);
    r.serialNumber = facts.serialNumber;
    PARTITION_INFORMATION partition;
    PARTITION_INFORMATION_EX partitionEx;
    int64_t start = -1, length = 0;
    // The older request does not serve GPT partitions, so the extended one is tried after it. If
    // both fail, start stays at -1 and the position fields are left alone.
    if (Control(h, IOCTL_DISK_GET_PARTITION_INFO, partition)) {
        start = partition.StartingOffset.QuadPart;
        length = partition.PartitionLength.QuadPart;
    } else if (Control(h, IOCTL_DISK_GET_PARTITION_INFO_EX, partitionEx)) {
        start = partitionEx.StartingOffset.QuadPart;
        length = partitionEx.PartitionLength.QuadPart;
    }
    // A device reporting a sector size of 0 gives no positions.
    if (start >= 0 && r.bytesPerSector != 0) {
        // The system answers in bytes and the record counts in sectors: an offset of 1048576 with
        // 512-byte sectors gives start sector 2048.
        r.startSector = start / r.bytesPerSector;
        if (length > 0)
            r.length = length / r.bytesPerSector;
    }
    // Keeps the promise of at least one sector, for instance when the geometry reported no
    // cylinders and no partition length came.
    if (r.length <= 0)
        r.length = 1;
}

// Returns a mask of the letters whose volumes could be opened, bit 0 for A:. The order is fixed:
// empty the old records, append fresh ones, collect their facts, then compact.
uint32_t CKPlatform::CollectDriveInformation(bool restartNumbering)
{
    if (!m_windowsNt)
        return 0;
    // Numbers for volumes without a letter start past 25, so they cannot be mistaken for letters.
    if (restartNumbering)
        m_nextVolumeNumber = 26;
    const sDeviceApi api = DeviceApi();
    for (uint32_t i = 0; i < m_volumes.GetCount(); ++i) {
        sDriveInformation* r = *m_volumes.GetAt(i);
        // Only the valid flag and the handle are reset. The old name stays, because Compact finds
        // a volume's former position by it.
        r->valid = 0;
        if (r->handle != INVALID_HANDLE_VALUE)
            api.CloseHandle(r->handle);
        r->handle = INVALID_HANDLE_VALUE;
    }

    // Fresh records go behind all old ones, and Compact relies on that when it searches forward
    // only. The vector owns the record unless Add fails.
    auto append = [&](const CKString& name, uint8_t letter, uint8_t kind) {
        sDriveInformation* r = new sDriveInformation;
        r->valid = 1;
        r->letter = letter;
        r->kind = kind;
        r->volumeName = name;
        if (!m_volumes.Add(r))
            delete r;
    };

    uint32_t mask = 0;
    const DWORD drives = api.GetLogicalDrives();
    for (uint8_t letter = 0; letter < 26; ++letter) {
        if (!(drives & (1u << letter)))
            continue;
        char16_t device[3] = {static_cast<char16_t>(u'A' + letter), u':', 0};
        const uint8_t kind = KindOfDriveType(api.GetDriveTypeW(AsWide(device)));
        if (!kind)
            continue;
        char16_t root[4] = {device[0], u':', u'\\', 0};
        WCHAR name[MAX_PATH + 1];
        CKString volumeName;
        // Network drives, for example, have no volume GUID path and get the device form instead.
        // Both forms end in a backslash, which is cut off below, so "\\.\X:\" is kept as "\\.\X:".
        if (api.GetVolumeNameForVolumeMountPointW(AsWide(root), name, MAX_PATH)) {
            name[MAX_PATH] = 0;
            volumeName = AsU16(name);
        } else
            volumeName = CKString(u"\\\\.\\", root);
        if (volumeName.GetLength() > 0)
            volumeName.SetLength(volumeName.GetLength() - 1u);
        append(volumeName, letter, kind);
        mask |= 1u << letter;
    }

    WCHAR name[MAX_PATH + 1];
    HANDLE search = api.FindFirstVolumeW(name, MAX_PATH);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            name[MAX_PATH] = 0;
            CKString volumeName(AsU16(name));
            if (volumeName.GetLength() > 0 && volumeName[volumeName.GetLength() - 1u] == u'\\')
                volumeName.SetLength(volumeName.GetLength() - 1u);
            bool known = false;
            // Lettered volumes turn up in this search too and must not be added twice. Only valid
            // records count: an old, emptied record of the same name must not hide the volume.
            for (uint32_t i = 0; i < m_volumes.GetCount() && !known; ++i) {
                const sDriveInformation* r = *m_volumes.GetAt(i);
                known = r->valid && r->volumeName.IsEqual(volumeName.c_str());
            }
            if (!known)
                append(volumeName, kNoLetter, kKindUnknown);
        } while (api.FindNextVolumeW(search, name, MAX_PATH));
        api.FindVolumeClose(search);
    }

    for (uint32_t i = 0; i < m_volumes.GetCount(); ++i) {
        sDriveInformation* r = *m_volumes.GetAt(i);
        if (r->valid)
            CollectVolumeFacts(*r, mask);
    }
    // Runs after the facts are collected, since records dropped there are holes as well.
    Compact();
    return mask;
}

// An OS volume keeps the position it had before the rebuild: a fresh record
// moves into the placeholder of the same name.
void CKPlatform::Compact()
{
    const uint32_t count = m_volumes.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        sDriveInformation* hole = *m_volumes.GetAt(i);
        if (hole->valid)
            continue;
        // Say X and Y were at 0 and 1 and the rebuild appended Y at 2 and X at 3. X moves back to
        // 0, Y to 1, and the two emptied records at the end are then deleted.
        for (uint32_t j = i + 1; j < count; ++j) {
            sDriveInformation* r = *m_volumes.GetAt(j);
            if (r->valid && r->volumeName.IsEqual(hole->volumeName.c_str())) {
                *hole = *r;
                // The handle now belongs to the record at the old position. Clearing it here keeps
                // the next enumeration from closing it twice.
                r->valid = 0;
                r->handle = INVALID_HANDLE_VALUE;
                break;
            }
        }
    }
    while (m_volumes.GetCount() > 0 && !(*m_volumes.GetAt(m_volumes.GetCount() - 1))->valid)
        delete m_volumes.RemoveLast();
    for (uint32_t i = 0; i < m_volumes.GetCount(); ++i) {
        sDriveInformation* r = *m_volumes.GetAt(i);
        if (!r->valid) {
            // Index 3 becomes "-3". Having lost its old name, the hole no longer matches a volume
            // that returns in a later enumeration; that one gets a new position.
            CKString placeholder(u"-%d");
            placeholder.FormatDec(i);
            r->volumeName = placeholder;
        }
    }
}

// The result is a letter number when the matching record has one, otherwise a number from
// NextVolumeNumber. recordIndex stays -1 unless a record matched.
uint32_t LookupVolume(bool search, uint32_t serial, uint8_t deviceId, int64_t startSector, int32_t& recordIndex,
                      CKString& name)
{
    CKPlatform& p = Platform();
    recordIndex = -1;
    name = CKString();
    if (search) {
        for (uint32_t i = 0; i < p.GetDriveInformationCount(); ++i) {
            const sDriveInformation* r = p.GetDriveInformation(i);
            if (!r->valid || r->deviceId != deviceId)
                continue;
            // Volumes without a known device have no useful position and are told apart by serial
            // number; on a real device the start sector decides.
            if (r->wholeDevice || (deviceId == kNoDevice ? r->serialNumber == serial : r->startSector == startSector)) {
                recordIndex = static_cast<int32_t>(i);
                name = r->volumeName;
                if (r->letter < 26)
                    return r->letter;
                // The volume is found but has no letter: index and name are kept, and the number
                // comes from below.
                break;
            }
        }
    }
    return p.NextVolumeNumber();
}
