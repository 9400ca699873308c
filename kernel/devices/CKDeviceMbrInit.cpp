// A fresh sector 0 (boot code, signature, mark, table), the kernel's drive
// letters after a table change, and the system's re-read of the table.
#include "kernel/devices/CKDevice.h"

#include "kernel/base/KernelRandom.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/devices/CKDevices.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/devices/GptLayout.h"
#include "kernel/devices/MbrBootCode.h"
#include "kernel/devices/SectorZero.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/PartitionLetters.h"
#include "kernel/base/SectorBuffer.h"
#include "kernel/os/SectorTransfer.h"

#include <cstring>

namespace {

// The signature takes bytes 440 to 443, two more bytes follow, the four 16-byte entries fill 446
// to 509 and the mark ends the 512 bytes.
constexpr uint32_t kSignatureOffset = 440;
constexpr uint32_t kEntriesOffset = 446;
constexpr uint32_t kEntriesBytes = 64;

// Two disks with one signature confuse the system (it changes one of them
// at the next start): a random signature is drawn again while another
// listed disk carries it, or while it is 0 (no signature at all).
uint32_t DrawSignature(const CKDevice& device)
{
    const CKDevices* devices = GetKernelDevices();
    uint32_t value = 0;
    // The limit keeps the loop finite: after 1000 draws the last value is returned as it is.
    // Without a device list, only 0 is drawn again.
    for (int tries = 0; tries < 1000; ++tries) {
        FillPattern(&value, sizeof(value), 0, 0);
        bool taken = value == 0;
        for (uint32_t i = 0; devices && !taken && i < devices->GetCount(); ++i) {
            const CKDevice* other = devices->GetAt(i);
            taken = other && other != &device && other->IsSignatureValid() && other->GetDiskSignature() == value &&
                    (other->GetKind() == kKindFixedDisk || other->GetKind() == kKindRemovableDisk);
        }
        if (!taken)
            break;
    }
    return value;
}

} // namespace

// Looks at sector 1, the last sector and the place where the kernel found a header. A sector is
// zeroed only if it starts with the GPT signature, so other data there survives. An unreadable
// sector is skipped without an error, and a failed write does not keep the remaining headers from
// being tried.
uint8_t ClearGptHeaders(CKDevice& device)
{
    const int64_t total = device.GetTotalSectors();
    // The third place may repeat one of the others, which then no longer carries the signature, or
    // be negative without a GPT; both are skipped.
    const int64_t headers[3] = {1, total - 1, device.GetGptHeaderPosition()};
    uint8_t result = PartResult::Done;
    for (int64_t lba : headers) {
        SectorBuffer header(device.GetBytesPerSector());
        if (lba <= 0 || lba >= total || device.ReadSectors(lba, 1, header) != 0 ||
            std::memcmp(header, gpt::kSignature, sizeof(gpt::kSignature)) != 0)
            continue;
        SectorBuffer zero(device.GetBytesPerSector());
        if (device.WriteSectors(lba, 1, zero) != 0)
            result = PartResult::WriteError;
    }
    return result;
}

// Fills the caller's buffer, which must hold a full device sector, and leaves writing it to the
// caller. With clear set, though, the drive letters are removed at once. LetterFailed still comes
// with a complete sector, so callers may go on with it.
uint8_t BuildSectorZero(CKDevice& device, bool bootCode, bool clear, bool setSignature, int32_t signature,
                        uint8_t* sector)
{
    if (device.GetTotalSectors() <= 0)
        return PartResult::NotReady;
    const uint8_t kind = device.GetKind();
    if (!IsTransferSectorSize(device.GetBytesPerSector()) || (kind != kKindFixedDisk && kind != kKindRemovableDisk) ||
        (!clear && !device.HasMbr()))
        return PartResult::NotSupported;
    // Starting from the present sector keeps whatever is not replaced below, such as the signature
    // or the table.
    if (device.ReadSectors(0, 1, sector) != 0)
        return PartResult::ReadError;

    uint8_t result = PartResult::Done;
    if (bootCode) {
        std::memcpy(sector, kMbrBootCode, kMbrBootCodeBytes);
        le::Store16(sector + 444, 0);
    }
    if (setSignature) {
        uint32_t value = static_cast<uint32_t>(signature);
        // Any value but -1 is stored as given, 0 included.
        if (signature == -1)
            value = DrawSignature(device);
        le::Store32(sector + kSignatureOffset, value);
    }
    // Stored low byte first, this puts 0x55 at 510 and 0xAA at 511, the order SignDisk tests for.
    le::Store16(sector + 510, 0xAA55);
    if (clear) {
        std::memset(sector + kEntriesOffset, 0, kEntriesBytes);
        for (uint32_t i = 0; CKPartition* p = device.GetPartition(i, PartFilter::All); ++i)
            if (RemovePartitionLetter(p) != PartResult::Done)
                result = PartResult::LetterFailed;
    }
    return result;
}

// Fills the first entry only; the other three keep what the buffer holds. The range starts at
// sector 1 and has the largest 32-bit size, whatever the disk's real size.
void PutProtectiveEntry(uint8_t* sector)
{
    uint8_t* e = sector + kEntriesOffset;
    e[0] = 0;    // status
    e[1] = 0;    // start head
    le::Store16(e + 2, 0x0002);
    e[4] = 0xEE;
    e[5] = 0xFF; // end head
    le::Store16(e + 6, 0xFFFF);
    le::Store32(e + 8, 1);
    le::Store32(e + 12, 0xFFFFFFFFu);
}

void PutTableEntries(uint8_t* sector, const uint8_t* entries)
{
    std::memcpy(sector + kEntriesOffset, entries, kEntriesBytes);
}

// The table argument has two roles. With protective set it is output: it receives 512 bytes and
// the disk is not written. Otherwise it is input, 64 bytes of entries that go into the new sector
// 0.
uint8_t CKDevice::InitializeDisk(bool bootCode, bool clear, bool setSignature, int32_t signature, uint8_t* table,
                                 bool protective)
{
    // Sector 0 in the disk's own size; the table is its first 512 bytes.
    SectorBuffer sector(m_bytesPerSector);
    const uint8_t result = BuildSectorZero(*this, bootCode, clear, setSignature, signature, sector);
    if (result != PartResult::Done && result != PartResult::LetterFailed)
        return result;
    if (table && protective) {
        PutProtectiveEntry(sector);
        std::memcpy(table, sector.data(), 512);
        return result;
    }
    if (table)
        PutTableEntries(sector, table);
    if (WriteSectors(0, 1, sector) != 0)
        return PartResult::WriteError;
    // An emptied table on a GPT disk: a header left behind would still win
    // over the new sector 0 in every tool.
    uint8_t cleared = PartResult::Done;
    if (clear)
        cleared = ClearGptHeaders(*this);
    const uint16_t refresh = ::RefreshPartitionTable(m_id);
    ReadPartitionTable(0, 0);
    if (refresh != 0)
        return PartResult::RefreshFailed;
    return cleared != PartResult::Done ? cleared : result;
}

// Changes the kernel's record only; AssignDriveLetter is what tells the system. The letter goes to
// the volume if the partition has one, else to the partition itself.
void CKDevice::SetDriveLetter(uint8_t letter, int64_t start)
{
    if (letter > 25)
        return;
    for (uint32_t i = 0; i < m_partitions.GetCount(); ++i) {
        CKPartition* p = *m_partitions.GetAt(i);
        if (p->GetFirstSector() != start || p->GetFileSystem() == 0)
            continue;
        if (CKDrive* drive = p->GetVolume())
            drive->SetLetterIndex(letter);
        else
            p->SetLetter(letter);
        return;
    }
}

uint8_t CKDevice::RefreshPartitionTable()
{
    if (m_totalSectors <= 0)
        return PartResult::NotReady;
    if (!IsTransferSectorSize(m_bytesPerSector) || (m_kind != kKindFixedDisk && m_kind != kKindRemovableDisk))
        return PartResult::NotSupported;
    // The leading colons are needed: without them the name would find this method, which takes no
    // argument.
    const uint16_t refresh = ::RefreshPartitionTable(m_id);
    ReadPartitionTable(0, 0);
    return refresh != 0 ? PartResult::RefreshFailed : PartResult::Done;
}
