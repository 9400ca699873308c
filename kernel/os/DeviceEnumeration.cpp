// The devices the operating system offers: floppies, physical disks and
// CD/DVD drives by probing their device paths, then the volumes that could
// not be placed on any of them.
#include "kernel/os/CKPlatform.h"
#include "kernel/os/SectorTransfer.h"

namespace {

constexpr uint8_t kFirstDisk = kFirstDiskId;
constexpr uint8_t kLastDiskProbed = kLastDiskId; // 64 disks; the ids above belong to virtual devices
constexpr uint8_t kFirstCdrom = 127;
constexpr uint8_t kLastCdromProbed = 64; // 64 CD/DVD drives

CKString HexName(uint8_t id)
{
    CKString name(u"%xh");
    name.FormatHex(id, 2);
    return name;
}

// "Virtual  :" and "Drive  :" with the letter over the second blank.
CKString LetterName(const char16_t* pattern, uint8_t letter)
{
    // The second-last character is the blank before the colon: letter 2 turns "Virtual  :" into
    // "Virtual C:".
    CKString name(pattern);
    name.SetAt(name.GetLength() - 2u, static_cast<char16_t>(u'A' + letter));
    return name;
}

// Holds the output list and the mask of letters not yet placed on a device. The passes of
// CollectDeviceInformation share one Collector, so a letter claimed by one pass is skipped by the
// later ones.
class Collector {
public:
    Collector(tVECTOR<sDeviceInformation*>& out, uint32_t mask) : out_(out), mask_(mask) {}

    bool InMask(uint8_t letter) const { return (mask_ & (1u << letter)) != 0; }

    // Stores the volume's start in the letter's slot and takes the letter
    // out of the mask.
    void Claim(sDeviceInformation& d, uint8_t letter, const sDriveInformation& volume)
    {
        d.letterStarts[letter] = volume.startSector;
        mask_ &= ~(1u << letter);
        // The volume's sector size only fills a gap; a size the device itself reported is kept.
        if (d.bytesPerSector == 0)
            d.bytesPerSector = volume.bytesPerSector;
    }

    // The new record is not in the list yet: the caller completes it and must hand it to Keep.
    // Fields such as kind have to be set after this call, because the query writes them too.
    sDeviceInformation* Add(uint8_t id, bool readGeometry)
    {
        sDeviceInformation* d = new sDeviceInformation;
        d->deviceId = id;
        QueryDeviceInfo(id, readGeometry, d->kind, d->totalSectors, d->heads, d->sectorsPerTrack, d->bytesPerSector,
                        d->bios_name, d->bios_version, d->bios_serial, d->identifyLength, d->identify);
        return d;
    }

    // Either the list takes the record or it is deleted here, so the caller must not use d
    // afterwards.
    void Keep(sDeviceInformation* d)
    {
        if (!out_.Add(d))
            delete d;
    }

private:
    tVECTOR<sDeviceInformation*>& out_;
    uint32_t mask_;
};

} // namespace

// Works in passes whose order matters: floppies, hard disks and CD/DVD drives claim their letters
// first, then volumes left over become virtual devices, and the rest starting at sector 0 become
// plain drives. Running a later pass earlier would take letters away from their real device.
// Records are appended; what out already holds stays.
void CollectDeviceInformation(tVECTOR<sDeviceInformation*>& out, bool skipFloppies, bool skipHardDisks,
                              bool skipCdroms)
{
    CKPlatform& p = Platform();
    if (!p.IsWindowsNT())
        return;
    Collector c(out, p.CollectDriveInformation(true));

    if (!skipFloppies)
        for (uint8_t letter = 0; letter < 26; ++letter) {
            const sDriveInformation* v = p.FindDriveInformation(letter);
            if (!c.InMask(letter) || !v || v->kind != kKindFloppy)
                continue;
            // Queried by letter, with geometry only when the volume is ready; the id is then
            // replaced by the one in the volume record.
            sDeviceInformation* d = c.Add(letter, v->ready != 0);
            d->lbaMode = 0;
            d->kind = kKindFloppy;
            d->deviceId = v->deviceId;
            c.Claim(*d, letter, *v);
            d->system_name = HexName(v->deviceId);
            d->platform_name = CKPlatform::GetDevicePath(v->deviceId);
            c.Keep(d);
        }

    if (!skipHardDisks)
        for (uint32_t id = kFirstDisk; id <= kLastDiskProbed; ++id) {
            const uint8_t disk = static_cast<uint8_t>(id);
            // A number that does not open is skipped and does not end the search, so disks 0 and 2
            // are both found when 1 is missing. Handles opened by the probe stay in the platform's
            // cache.
            if (p.GetDeviceHandle(disk) == INVALID_HANDLE_VALUE)
                continue;
            sDeviceInformation* d = c.Add(disk, true);
            d->lbaMode = 1;
            for (uint8_t letter = 0; letter < 26; ++letter) {
                const sDriveInformation* v = p.FindDriveInformation(letter);
                if (!c.InMask(letter) || !v || v->deviceId != disk ||
                    (v->kind != kKindFixedDisk && v->kind != kKindRemovableDisk))
                    continue;
                c.Claim(*d, letter, *v);
                // The volume's kind replaces the queried one; with several letters on the disk,
                // the last one claimed decides.
                d->kind = v->kind;
                if (d->totalSectors == 0 && v->ready)
                    d->totalSectors = v->length;
            }
            // The default comes after the letters, which may have supplied a size through Claim,
            // and before the transfer check below, which therefore does not see 0.
            if (d->bytesPerSector == 0)
                d->bytesPerSector = 512;
            d->system_name = HexName(disk);
            d->platform_name = CKPlatform::GetDevicePath(disk);
            // A sector size the transfer cannot move leaves no readable sectors.
            if (!IsTransferSectorSize(d->bytesPerSector))
                d->totalSectors = 0;
            c.Keep(d);
        }

    if (!skipCdroms)
        for (uint32_t id = kFirstCdrom; id >= kLastCdromProbed; --id) {
            const uint8_t cd = static_cast<uint8_t>(id);
            if (p.GetDeviceHandle(cd) == INVALID_HANDLE_VALUE)
                continue;
            const sDriveInformation* v = p.FindVolumeOnDevice(cd);
            // A drive that opens but has no volume record is not listed.
            if (!v)
                continue;
            sDeviceInformation* d = c.Add(cd, v->ready != 0);
            d->lbaMode = 0;
            d->kind = kKindCdrom;
            // The range check must come first: a volume without a letter has a number above 25,
            // which fits neither the mask nor letterStarts.
            if (v->letter < 26 && c.InMask(v->letter))
                c.Claim(*d, v->letter, *v);
            d->system_name = HexName(cd);
            d->platform_name = CKPlatform::GetDevicePath(cd);
            if (v->ready) {
                // Missing geometry becomes 1 x 1, so a ready disc does not end up with zero heads
                // or sectors per track.
                if (d->heads == 0)
                    d->heads = 1;
                if (d->sectorsPerTrack == 0)
                    d->sectorsPerTrack = 1;
                if (d->totalSectors == 0)
                    d->totalSectors = v->length;
            }
            c.Keep(d);
        }

    // Volumes on a device no probe opened stand for a device of their own.
    for (uint8_t letter = 0; letter < 26; ++letter) {
        sDriveInformation* v = p.FindDriveInformation(letter);
        if (!c.InMask(letter) || !v || v->deviceId == kNoDevice || !v->ready)
            continue;
        // Floppy and CD/DVD volumes follow their skip flags here, so a kind the caller left out
        // does not come back as a virtual device.
        const bool kindTaken = v->kind == kKindFixedDisk || v->kind == kKindRemovableDisk ||
                               (v->kind == kKindFloppy && !skipFloppies) || (v->kind == kKindCdrom && !skipCdroms);
        if (!kindTaken || p.GetDeviceHandle(letter) == INVALID_HANDLE_VALUE)
            continue;
        // The volume record is changed as well, so that it names the same device id as the new
        // device record and is marked as covering the whole device.
        v->wholeDevice = 1;
        v->deviceId = letter;
        sDeviceInformation* d = c.Add(letter, true);
        d->kind = kKindVirtual;
        d->lbaMode = 1;
        d->deviceId = letter;
        c.Claim(*d, letter, *v);
        d->system_name = LetterName(u"Virtual  :", letter);
        d->platform_name = CKPlatform::GetDevicePath(letter);
        c.Keep(d);
    }

    // What is left and starts at sector 0 is listed as a drive by itself.
    for (uint8_t letter = 0; letter < 26; ++letter) {
        const sDriveInformation* v = p.FindDriveInformation(letter);
        if (!c.InMask(letter) || !v || v->startSector != 0)
            continue;
        // Built without Add because there is no device to query: size and sector length come from
        // the volume record, and kNoDevice tells that no device id stands behind it.
        sDeviceInformation* d = new sDeviceInformation;
        d->deviceId = kNoDevice;
        d->kind = v->kind;
        d->heads = 1;
        d->sectorsPerTrack = 1;
        d->lbaMode = 0;
        d->bytesPerSector = v->bytesPerSector;
        d->totalSectors = v->length;
        c.Claim(*d, letter, *v);
        d->system_name = LetterName(u"Drive  :", letter);
        c.Keep(d);
    }
}
