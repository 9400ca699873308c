// CKDevice::RestorePartition: a member of a devices/ class defined here
// because it asks the found volume (CKDrive) for its boot-sector template.
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/os/SectorTransfer.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/volumes/CKDrive.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The device's sectors from lba on, count of them (bps bytes each).
bool Read(CKDevice& d, int64_t lba, uint32_t sectors, uint32_t bps, tVECTOR<unsigned char>& out)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(sectors) * bps);
    // The sector count goes to the device as one byte, so the range is moved in runs of at most
    // 128: 300 sectors go as 128, 128 and 44.
    for (uint32_t at = 0; at < sectors; at += 128) {
        const uint32_t n = std::min(128u, sectors - at);
        if (d.ReadSectors(lba + at, static_cast<uint8_t>(n), bytes.data() + static_cast<size_t>(at) * bps) != 0)
            return false;
    }
    // The result is replaced only once each run has been read, so a failed read leaves the
    // caller's vector as it was.
    out.RemoveAll();
    for (uint8_t b : bytes)
        out.Add(b);
    return true;
}

// Copies exactly count bytes out of the vector, padding with zeros when it holds fewer. An empty
// vector, such as the copy of a volume that has none, gives a block of zeros.
std::vector<uint8_t> Bytes(tVECTOR<unsigned char>& v, uint32_t count)
{
    std::vector<uint8_t> out(count, 0);
    for (uint32_t i = 0; i < count && i < v.GetCount(); ++i)
        out[i] = *v.GetAt(i);
    return out;
}

// Writes whole sectors only, in the same runs as Read; a remainder smaller than one sector is not
// written.
bool Write(CKDevice& d, int64_t lba, const std::vector<uint8_t>& bytes, uint32_t bps)
{
    const uint32_t sectors = static_cast<uint32_t>(bytes.size() / bps);
    for (uint32_t at = 0; at < sectors; at += 128) {
        const uint32_t n = std::min(128u, sectors - at);
        if (d.WriteSectors(lba + at, static_cast<uint8_t>(n), bytes.data() + static_cast<size_t>(at) * bps) != 0)
            return false;
    }
    return true;
}

} // namespace

// Brings a found volume back in two steps: the boot sectors are put right first, if asked, and
// then the table entry is made or, for a partition already listed, the system is refreshed and the
// letter assigned. Sectors replaced in the first step are written back when the second fails. A
// letter of 26 or more assigns none to a listed partition.
uint8_t CKDevice::RestorePartition(CKDrive* found, bool checkBootSectors, uint8_t letter)
{
    if (GetTotalSectors() <= 0)
        return PartResult::NotReady;
    if (!IsTransferSectorSize(GetBytesPerSector()) || !HasMbr() || !IsInitialized() ||
        (GetKind() != 2 && GetKind() != 3))
        return PartResult::NotSupported;
    CKPartition* own = found != nullptr ? found->GetPartition() : nullptr;
    if (own == nullptr || own->GetDevice() != this)
        return PartResult::NotSupported;
    const int64_t start = own->GetFirstSector(), size = own->GetSize();
    // The end may equal the sector count: on a disk of 1000 sectors, start 900 with size 100
    // passes and size 101 does not.
    if (start < 0 || size <= 0 || start + size > GetTotalSectors())
        return PartResult::BeyondEnd;

    // A volume found below the first track of an empty disk.
    if (GetPartitionCount(PartFilter::All) == 1) {
        CKPartition* gap = GetPartition(0, PartFilter::All);
        // Only a lone free record starting exactly one track in is adjusted. With 63 sectors per
        // track and a volume at 32, the search below would otherwise find no record covering the
        // start.
        if (gap != nullptr && gap->GetFileSystem() == FsCode::Unallocated && gap->GetSegment() == 0 &&
            gap->GetStart() == static_cast<int64_t>(GetSectorsPerTrack()) && start < gap->GetStart())
            gap->ShrinkLeadingGap(start);
    }
    CKPartition* target = nullptr;
    // The record must cover the whole volume: one at 2048 of 10000 sectors ends at 12048 and holds
    // a volume from 4096 to 6096. Extended records are passed over because they span the
    // partitions inside them.
    for (uint32_t i = 0; CKPartition* p = GetPartition(i, PartFilter::All); ++i)
        if (p->GetFileSystem() != FsCode::Extended && p->GetFirstSector() <= start &&
            p->GetFirstSector() + p->GetSize() >= start + size)
            target = p;
    if (target == nullptr)
        return PartResult::NoRoom;
    // Kept as a value because createEntry may re-read the table, which can replace the partition
    // objects; target must not be used after that.
    const bool used = target->GetFileSystem() != FsCode::Unallocated;
    auto createEntry = [&]() -> uint8_t {
        if (used) {
            // The kernel shows only a letter the system really gave.
            uint8_t result = PartResult::Done;
            bool lettered = false;
            if (::RefreshPartitionTable(GetId()) != 0) {
                result = PartResult::RefreshFailed;
            } else if (letter < 26) {
                // The system is given the place in bytes, widened to 64 bits before multiplying:
                // sector 2048 of 512 bytes is offset 1048576.
                lettered = AssignDriveLetter(GetId(), static_cast<uint64_t>(start) * GetBytesPerSector(), letter) == 0;
                if (!lettered)
                    result = PartResult::LetterFailed;
            }
            // The re-read comes before the letter is recorded, so the letter is set on the layout
            // that remains.
            ReadPartitionTable(0, 0);
            if (lettered)
                SetDriveLetter(letter, start);
            return result;
        }
        if (GetGptHeaderPosition() >= 0)
            return CreateGptPartition(start, size, false, letter);
        return CreatePartition(start, size, found->GetFileSystem(), 0, true, false, letter);
    };
    if (!checkBootSectors)
        return used ? PartResult::NoRoom : createEntry();
    // A partition in use is touched only if it is exactly the found volume; one that merely
    // contains it belongs to other data.
    if (used && (target->GetFirstSector() != start || target->GetSize() != size))
        return PartResult::NoRoom;
    Events* events = GetKernelEvents();
    if (events == nullptr)
        return PartResult::Stopped;

    // Everything in the device's own sectors: the template is one sector of
    // the volume (a whole number of the device's), the copy one of the device.
    const uint32_t bps = GetBytesPerSector();
    tVECTOR<unsigned char> templ, primary, copy;
    uint64_t copySector = 0;
    if (!found->BuildBootSector(templ, copySector) || templ.GetCount() == 0 || templ.GetCount() % bps != 0)
        return PartResult::ReadError;
    // Zero means the volume has no boot sector copy.
    if (copySector == 0 && used)
        return PartResult::NoRoom;
    const uint32_t templSectors = templ.GetCount() / bps;
    if (!Read(*this, start, templSectors, bps, primary) ||
        (copySector != 0 && !Read(*this, start + static_cast<int64_t>(copySector), 1, bps, copy)))
        return PartResult::ReadError;
    // Saved before the choice is offered, so the comparisons and the rollback rest on what the
    // disk held, whatever becomes of the vectors.
    const std::vector<uint8_t> savedPrimary = Bytes(primary, templSectors * bps);
    const std::vector<uint8_t> savedCopy = Bytes(copy, bps);
    // Past its first 512 bytes (the boot record) the template keeps what the
    // volume's first sector holds there: boot code is not the template's.
    for (uint32_t i = 512; i < templ.GetCount(); ++i)
        *templ.GetAt(i) = savedPrimary[i];
    if (!events->ChooseBootSector(0, primary, copy, templ))
        return PartResult::Stopped;

    // An empty choice keeps the boot sectors on the disk: only the entry is made.
    if (templ.GetCount() == 0)
        return createEntry();
    // Capped at the sectors saved above, so the comparison stays inside savedPrimary and the
    // rollback covers every sector written. With 512-byte sectors, a choice of 700 bytes counts as
    // one sector.
    const uint32_t chosenSectors = std::min(templSectors, templ.GetCount() / bps);
    if (chosenSectors == 0)
        return PartResult::Stopped;
    const std::vector<uint8_t> chosen = Bytes(templ, chosenSectors * bps);
    bool primaryReplaced = false, copyReplaced = false;
    auto rollback = [&]() {
        if (primaryReplaced)
            Write(*this, start, savedPrimary, bps);
        if (copyReplaced)
            Write(*this, start + static_cast<int64_t>(copySector), savedCopy, bps);
    };
    // Sectors that already match are not written, and their flag stays false, which also decides
    // the rollback and the closing message.
    if (std::memcmp(chosen.data(), savedPrimary.data(), chosen.size()) != 0) {
        if (!Write(*this, start, chosen, bps))
            return PartResult::WriteError;
        primaryReplaced = true;
    }
    if (copySector != 0 && std::memcmp(chosen.data(), savedCopy.data(), bps) != 0) {
        // The copy takes one device sector: of a 2048-byte choice on a 512-byte device, the first
        // 512 bytes.
        const std::vector<uint8_t> first(chosen.begin(), chosen.begin() + bps);
        if (!Write(*this, start + static_cast<int64_t>(copySector), first, bps)) {
            // The primary may already be replaced, so it is put back to keep the pair as it was
            // found.
            rollback();
            return PartResult::WriteError;
        }
        copyReplaced = true;
    }
    // A failed refresh or letter assignment also counts as failure here and undoes the boot
    // sectors.
    const uint8_t result = createEntry();
    if (result != PartResult::Done) {
        rollback();
        return result;
    }
    // No text is set when neither sector needed replacing.
    if (primaryReplaced && copyReplaced)
        events->SetTaskText(CKString(u"Both Primary Boot Sector and Boot Sector Copy look invalid. Both Boot Sectors are "
                                     u"replaced with Boot Sector Template."));
    else if (primaryReplaced)
        events->SetTaskText(CKString(u"Boot Sector Copy looks valid but Primary Boot Sector is not. Primary Boot "
                                     u"Sector is replaced with Boot Sector Copy."));
    else if (copyReplaced)
        events->SetTaskText(CKString(u"Primary Boot Sector looks valid but Boot Sector Copy is not. Boot Sector Copy "
                                     u"is replaced with Primary Boot Sector."));
    return PartResult::Done;
}
