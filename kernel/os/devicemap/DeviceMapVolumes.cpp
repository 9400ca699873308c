// The device map's answers about volumes: the letters in use, drive types,
// volume facts read from the volume's boot sector (or ISO 9660 / UDF
// descriptors), sizes, labels, the volume enumeration and the error mode.
#include "kernel/os/devicemap/DeviceMapState.h"

#include "kernel/base/LittleEndian.h"

#include <cstring>

namespace devmap {
namespace {

// The defaults count: MapGetDiskFreeSpaceW uses this even when FactsOf returns false, so an
// unrecognised volume without a boot sector is measured in clusters of one sector.
struct Facts {
    std::u16string fileSystem;
    std::u16string label;
    uint32_t serial = 0;
    uint32_t sectorsPerCluster = 1;
};

// Only trailing blanks and zero bytes go; inner ones stay. Each byte becomes one UTF-16 unit with
// no code page applied, and an all-blank field gives an empty string.
std::u16string BlankTrimmed(const uint8_t* p, size_t n)
{
    size_t end = n;
    while (end > 0 && (p[end - 1] == ' ' || p[end - 1] == 0))
        --end;
    std::u16string out;
    for (size_t i = 0; i < end; ++i)
        out += static_cast<char16_t>(p[i]);
    return out;
}

// The offset is relative to the volume. Checking it against the volume's length keeps a read from
// running on into the next partition: 2048 bytes at 32768 need a length of at least 34816.
bool ReadVolume(const State& s, const Volume& v, uint64_t offset, uint8_t* buffer, uint32_t n)
{
    const Device& d = s.devices[v.device];
    return offset + n <= v.length && ReadImage(d, v.offset + offset, buffer, n);
}

// What the system would report; false for a volume it does not recognise.
bool FactsOf(const State& s, const Volume& v, Facts& f)
{
    const Device& d = s.devices[v.device];
    if (d.noMedia)
        return false;
    uint8_t b[2048];
    bool known = false;
    if (d.kind == Kind::Cdrom) {
        // UDF first: bridge discs carry both, and the system mounts UDF.
        for (uint64_t sector = 16; sector < 24 && !known; ++sector)
            if (ReadVolume(s, v, sector * 2048, b, 2048) &&
                (std::memcmp(b + 1, "NSR02", 5) == 0 || std::memcmp(b + 1, "NSR03", 5) == 0)) {
                f.fileSystem = u"UDF";
                known = true;
            }
        // Sector 16 is read again because the UDF search has left another sector in b. This runs
        // even after UDF was found, so a bridge disc reports UDF as its file system but takes its
        // label from the ISO 9660 descriptor.
        if (ReadVolume(s, v, 16 * 2048, b, 2048) && b[0] == 1 && std::memcmp(b + 1, "CD001", 5) == 0) {
            if (!known)
                f.fileSystem = u"CDFS";
            f.label = BlankTrimmed(b + 40, 32);
            known = true;
        }
    } else if (ReadVolume(s, v, 0, b, 512) && b[510] == 0x55 && b[511] == 0xAA) {
        // A zero here would make the cluster size zero, so 1 stands in. The value is set before
        // the file system is identified and so reaches the size calculation even when no name
        // below matches.
        f.sectorsPerCluster = b[13] ? b[13] : 1;
        if (std::memcmp(b + 3, "NTFS    ", 8) == 0) {
            f.fileSystem = u"NTFS";
            // The low half of NTFS's eight-byte serial. The label stays empty because NTFS does
            // not keep it in the boot sector.
            f.serial = le::Load32(b + 0x48);
            known = true;
        } else if (std::memcmp(b + 82, "FAT32   ", 8) == 0) {
            // FAT32's longer parameter block moves these fields 28 bytes on from their FAT12/16
            // places: serial 39 to 67, label 43 to 71, type name 54 to 82.
            f.fileSystem = u"FAT32";
            f.serial = le::Load32(b + 67);
            f.label = BlankTrimmed(b + 71, 11);
            known = true;
        } else if (std::memcmp(b + 54, "FAT", 3) == 0) {
            // The system names FAT12 and FAT16 alike.
            f.fileSystem = u"FAT";
            f.serial = le::Load32(b + 39);
            f.label = BlankTrimmed(b + 43, 11);
            known = true;
        }
    }
    // The placeholder FAT formatting writes when there is no label. The comparison matches because
    // BlankTrimmed has already cut the padding to 11 characters.
    if (f.label == u"NO NAME")
        f.label.clear();
    // A flag rather than a test for empty text, so a label deliberately set to nothing still
    // overrides the one on the image.
    if (v.labelSet)
        f.label = v.label;
    return known;
}

Volume* RootVolume(State& s, LPCWSTR root)
{
    const std::u16string path = Text(root);
    return path.empty() ? nullptr : VolumeOfPath(s, path);
}

// The volume of a root whose medium is there; null with the error set.
Volume* ReadyVolume(State& s, LPCWSTR root)
{
    Volume* v = RootVolume(s, root);
    if (!v)
        SetLastError(ERROR_PATH_NOT_FOUND);
    else if (s.devices[v->device].noMedia) {
        SetLastError(ERROR_NOT_READY);
        v = nullptr;
    }
    return v;
}

} // namespace

DWORD WINAPI MapGetLogicalDrives()
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    DWORD mask = 0;
    // Bit 0 is A:, so volumes at C: and E: give 4 + 16 = 20. Volumes without a letter add nothing.
    for (const Volume& v : s.volumes)
        if (v.letter)
            mask |= 1u << (v.letter - 'A');
    for (const auto& d : s.dosDefinitions)
        mask |= 1u << (d.first - 'A');
    SetLastError(ERROR_SUCCESS);
    return mask;
}

UINT WINAPI MapGetDriveTypeW(LPCWSTR root)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // RootVolume rather than ReadyVolume, so a drive with no medium still reports its type.
    Volume* v = RootVolume(s, root);
    return v ? DriveTypeOf(s, *v) : DRIVE_NO_ROOT_DIR;
}

BOOL WINAPI MapGetVolumeInformationW(LPCWSTR root, LPWSTR label, DWORD labelSize, LPDWORD serial,
                                     LPDWORD maxComponent, LPDWORD flags, LPWSTR fileSystem, DWORD fileSystemSize)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    Volume* v = ReadyVolume(s, root);
    if (!v)
        return FALSE;
    Facts f;
    if (!FactsOf(s, *v, f))
        return Fail(ERROR_UNRECOGNIZED_VOLUME);
    // A null buffer is skipped. Both texts are copied before the numbers, so a buffer that is too
    // small leaves serial, maxComponent and flags unwritten.
    if ((label && !CopyOut(f.label, label, labelSize)) || (fileSystem && !CopyOut(f.fileSystem, fileSystem, fileSystemSize)))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    Put(serial, f.serial);
    Put(maxComponent, 255);
    Put(flags, FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI MapGetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                 LPDWORD freeClusters, LPDWORD totalClusters)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    Volume* v = ReadyVolume(s, root);
    if (!v)
        return FALSE;
    const Device& d = s.devices[v->device];
    Facts f;
    // The result is ignored on purpose: an unrecognised volume still gets its size reported.
    FactsOf(s, *v, f);
    // Widened to 64 bits before multiplying. With 8 sectors of 512 bytes a cluster is 4096 bytes,
    // and a volume of 1073741824 bytes has 262144 of them.
    const uint64_t cluster = static_cast<uint64_t>(f.sectorsPerCluster) * d.bytesPerSector;
    const uint64_t clusters = cluster ? v->length / cluster : 0;
    Put(sectorsPerCluster, f.sectorsPerCluster);
    Put(bytesPerSector, d.bytesPerSector);
    // The map does not read allocation tables: no free space is reported.
    Put(freeClusters, 0);
    // The out-parameter holds 32 bits, so a larger count is capped instead of wrapping to a small
    // one.
    Put(totalClusters, clusters > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(clusters));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI MapGetDiskFreeSpaceExW(LPCWSTR path, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                                   PULARGE_INTEGER totalFree)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    Volume* v = ReadyVolume(s, path);
    if (!v)
        return FALSE;
    if (freeToCaller)
        freeToCaller->QuadPart = 0;
    // The exact length in bytes, neither rounded to clusters nor capped, so it can differ from the
    // product of MapGetDiskFreeSpaceW's figures.
    if (total)
        total->QuadPart = v->length;
    if (totalFree)
        totalFree->QuadPart = 0;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI MapSetVolumeLabelW(LPCWSTR root, LPCWSTR label)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    sDeviceMapCall call;
    call.function = "SetVolumeLabelW";
    call.text = ToUtf8(Text(label));
    Volume* v = RootVolume(s, root);
    // Kept by the map only: the volume's own label on the image is the
    // file-system code's business.
    if (!v)
        call.error = ERROR_PATH_NOT_FOUND;
    else if (s.devices[v->device].readOnly)
        call.error = ERROR_WRITE_PROTECT;
    else {
        call.target = ToUtf8(Text(root));
        v->labelSet = true;
        v->label = Text(label);
    }
    // Recorded before the result is returned, so refused calls are logged too, with their error
    // but no target.
    Record(s, call);
    return call.error ? Fail(call.error) : TRUE;
}

HANDLE WINAPI MapFindFirstVolumeW(LPWSTR name, DWORD size)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    Handle h;
    h.search = true;
    // The names are copied into the handle, so volumes that come or go later do not disturb a
    // search under way.
    for (const Volume& v : s.volumes)
        h.names.push_back(VolumeGuidName(v.number) + u"\\");
    if (h.names.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return INVALID_HANDLE_VALUE;
    }
    // Tried before AddHandle, so a failed call leaves no search handle behind.
    if (!CopyOut(h.names[0], name, size)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    h.next = 1;
    return AddHandle(s, h);
}

BOOL WINAPI MapFindNextVolumeW(HANDLE search, LPWSTR name, DWORD size)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    Handle* h = FindHandle(s, search);
    if (!h || !h->search)
        return Fail(ERROR_INVALID_HANDLE);
    if (h->next >= h->names.size())
        return Fail(ERROR_NO_MORE_FILES);
    if (!CopyOut(h->names[h->next], name, size))
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    // Moves on only after a successful copy; a caller whose buffer was too small can retry and get
    // the same name.
    ++h->next;
    return TRUE;
}

BOOL WINAPI MapFindVolumeClose(HANDLE search)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    Handle* h = FindHandle(s, search);
    if (!h || !h->search)
        return Fail(ERROR_INVALID_HANDLE);
    // Destroys the record h points to, so h must not be used after this.
    s.handles.erase(reinterpret_cast<uintptr_t>(search));
    return TRUE;
}

UINT WINAPI MapSetErrorMode(UINT mode)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // The mode is only stored; the old one is returned so that the caller can restore it.
    const UINT previous = s.errorMode;
    s.errorMode = mode;
    return previous;
}

} // namespace devmap
