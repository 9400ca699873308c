// The partition operations of a partition node: create, format, delete,
// set active, letter and label forwarders, and the fill of free space.
// Every change goes through the owning device's kernel Device; the caller
// (RunPartitionAction) holds the kernel lock and re-reads the device.
#include "app/ApplicationLog.h"
#include "app/GenericException.h"
#include "kernel/api/Device.h"
#include "kernel/api/Part.h"
#include "kernel/base/FileSystemCodes.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeText.h"
#include "nodes/PartitionActions.h"
#include "nodes/PartitionResultText.h"

namespace {
// A null node gives a null device, so callers cover both cases with one test.
Device* DeviceOf(CNodeDevice* node) { return node ? node->GetDevice() : nullptr; }

using nodetext::Fill;

// A failed first write: a refusal changed nothing.
[[noreturn]] void ThrowFailure(std::u16string text, uint8_t r)
{
    if (partresult::IsRefusal(r))
        throw refused_action(std::move(text), kExError);
    throw generic_exception(std::move(text), kExError);
}
} // namespace

// Read and write errors share one text, and a code without a case gives "Unknown error".
std::u16string CNodePartition::GetErrorText(uint8_t code)
{
    switch (code) {
    case PartResult::Stopped: return u"Action was terminated by user";
    case PartResult::NotReady: return u"Device is not ready";
    case PartResult::NotSupported: return u"Bad Device";
    case PartResult::ReadError:
    case PartResult::WriteError: return u"R/W Error";
    case PartResult::NoExtended: return u"Not enough space";
    case PartResult::BadArgument: return u"Invalid partition";
    case PartResult::NotFound: return u"Partition record not found";
    case PartResult::RefreshFailed: return u"System error";
    case PartResult::FormatFailed: return u"Format error";
    case PartResult::BeyondEnd: return u"Partition size is over disk limits";
    case PartResult::NoRoom: return u"Partition is overlapped with existing partitions on disk";
    case PartResult::ExtendedExists: return u"Extended partition already exists";
    case PartResult::LetterFailed: return u"Unable to assign drive letter";
    default: return u"Unknown error";
    }
}

// A written table with a warning (the system did not refresh, no letter):
// a warning line, no failure.
static void WarnIfNeeded(CNode& node, uint8_t r)
{
    if (r != PartResult::Done)
        node.Message(kLogWarning, partresult::WarningOf(r));
}

// Runs up to three steps in order: create the record, format it, make it active. Only the first
// can end as a refusal through ThrowFailure; once the table is written, a failing later step
// throws a plain generic_exception, because the disk has already changed and the new partition
// stays.
void CNodePartition::Create(sPartitionActionOptions* o)
{
    Device* device = DeviceOf(m_device);
    if (!m_part || !o || !device)
        throw refused_action(u"Unable to create partition", kExError);
    Message(kLogInfo, u"Creating partition... ");
    BeginProgress(0, 1, false);
    uint8_t r = device->CreatePartition(o->firstSector, o->sectorCount, o->fileSystem, o->partitionType,
                                        o->ignoreAlignment, true, o->letter);
    // The test is IsWritten and not Done, because a result that carries a warning still means the
    // table was written; WarnIfNeeded then logs it and the work goes on.
    if (!partresult::IsWritten(r))
        ThrowFailure(Fill(u"Creating new partition has been failed.\n%s", GetErrorText(r)), r);
    WarnIfNeeded(*this, r);
    if (o->format) {
        Message(kLogInfo, u"Formatting partition...");
        CKString label(o->label.c_str());
        // The steps after creation find the new partition by its first sector, since this node
        // still holds the Part of the old record.
        r = device->FormatPartition(o->firstSector, o->fileSystem, o->sectorsPerCluster, &label, o->quickFormat);
        if (!partresult::IsWritten(r))
            throw generic_exception(Fill(u"Partition formatting has been failed.\n%s", GetErrorText(r)), kExError);
        WarnIfNeeded(*this, r);
    }
    if (o->setActive) {
        r = device->SetActivePartition(o->firstSector);
        if (!partresult::IsWritten(r))
            throw generic_exception(Fill(u"Unable to set active partition.\n%s", GetErrorText(r)), kExError);
        WarnIfNeeded(*this, r);
    }
    ResetCache();
}

// Formats the partition in place and attaches the node to the fresh record. The caller's options
// are changed on the way: first sector, sector count and letter are overwritten, the first two
// with this partition's geometry.
void CNodePartition::Format(sPartitionActionOptions* o)
{
    Device* device = DeviceOf(m_device);
    if (!m_part || !o || !device)
        throw generic_exception(u"Unable to create partition", kExError);
    BeginProgress(0, 1, false);
    Message(kLogInfo, Fill(u"Formatting partition as %s", GetFileSystemName(o->fileSystem)));
    sNodeGeometry g;
    // Has to come before m_part is reset, because the first sector is later the only key for
    // finding the record again.
    GetGeometry(g);
    o->firstSector = g.firstSector;
    o->sectorCount = g.totalSectors;
    o->letter = 255;
    // The drive node goes before the Part its Drive came from. Neither is held while the device
    // formats.
    m_drive.reset();
    m_part.reset();
    CKString label(o->label.c_str());
    const uint8_t r = device->FormatPartition(o->firstSector, o->fileSystem, o->sectorsPerCluster, &label,
                                              o->quickFormat);
    // Back onto the record at the same first sector, whatever the format did.
    const uint32_t n = device->GetPartitionCount(PartFilter::Primary | PartFilter::Logical);
    for (uint32_t i = 0; i < n; ++i) {
        // Each Part handed out is owned here, so those that do not match are freed at the end of
        // their pass. If the partition started at 206848, a Part at 2048 is dropped and the one at
        // 206848 kept. When none matches, m_part stays null and the node's column texts are empty.
        std::unique_ptr<Part> part(device->GetPartition(i, PartFilter::Primary | PartFilter::Logical));
        if (!part)
            continue;
        if (!m_part && part->GetFirstSector() == o->firstSector) {
            m_part = std::move(part);
            if (Drive* drive = m_part->GetDrive())
                m_drive = std::make_unique<CNodeDrive>(drive, this);
            ResetCache();
        }
    }
    // The kept answer belonged to the old Part; -1 makes IsReady ask the new one.
    m_ready = -1;
    // The result is judged only after the loop, so that an exception leaves the node attached to
    // its record where one was found.
    if (!partresult::IsWritten(r))
        throw generic_exception(Fill(u"Partition formatting has been failed.\n%s", GetErrorText(r)), kExError);
    WarnIfNeeded(*this, r);
}

void CNodePartition::Delete()
{
    Device* device = DeviceOf(m_device);
    if (!m_part || !device)
        throw refused_action(Fill(u"Unable to delete partition.\n%s", GetErrorText(8)), kExError);
    BeginProgress(0, 1, false);
    // Each Fill call puts in one value, so the text takes two passes: the partition name first,
    // then the device name.
    std::u16string text = Fill(u"Deleting partition '%s' on device '%s'", GetDisplayName());
    text = Fill(text.c_str(), m_device->GetDisplayName());
    Message(kLogInfo, text);
    // A volume that covers a disk without a partition table has no record to delete, so the whole
    // disk is initialized instead. Otherwise the record is found by its first sector.
    const uint8_t r = IsWholeDiskVolume() ? device->InitializeDisk(true, true, true, -1)
                                          : device->DeletePartition(m_part->GetFirstSector());
    if (!partresult::IsWritten(r))
        ThrowFailure(Fill(u"Unable to delete partition.\n%s", GetErrorText(r)), r);
    WarnIfNeeded(*this, r);
    ResetCache();
}

void CNodePartition::SetActive(bool active)
{
    Device* device = DeviceOf(m_device);
    if (!m_part || !device)
        throw refused_action(Fill(u"Unable to set active partition.\n%s", GetErrorText(8)), kExError);
    Message(kLogInfo, Fill(u"Setting partition '%s' as active.", GetDisplayName()));
    // With active false, -1 is passed in place of a first sector.
    const uint8_t r = device->SetActivePartition(active ? m_part->GetFirstSector() : -1);
    if (!partresult::IsWritten(r))
        ThrowFailure(Fill(u"Unable to set active partition.\n%s", GetErrorText(r)), r);
    WarnIfNeeded(*this, r);
    ResetCache();
}

void CNodePartition::AssignLetter(uint8_t letter)
{
    // The letter belongs to the mounted volume, so a partition without a drive node, such as free
    // space, cannot take one.
    if (!m_drive)
        throw generic_exception(u"Unable to change drive letter.", kExError);
    m_drive->AssignLetter(letter);
    ResetCache();
}

void CNodePartition::SetVolumeLabel(const std::u16string& label)
{
    if (!m_drive)
        throw generic_exception(u"Unable to change drive letter.", kExError);
    m_drive->SetVolumeLabel(label);
    // The label is part of the cached texts of this node and of the drive node; ResetCache clears
    // both.
    ResetCache();
}

void CNodePartition::Wipe()
{
    Device* device = DeviceOf(m_device);
    // IsUnallocated is also true when there is no Part, so m_part needs its own test before its
    // sectors are read below.
    if (!IsUnallocated() || !m_part || !device)
        throw refused_action(u" Unable to set zero's on non unallocated partition.", kExError);
    tVECTOR<uint8_t> pattern;
    const uint8_t r = device->FillSectors(0, pattern, m_part->GetFirstSector(), m_part->GetTotalSectors(), 1, 1, 0);
    // A stop by the user gets its own kind, kExStopped, so callers can tell it from an error.
    // Unlike the table operations, there is no warning outcome here: a result other than Done is a
    // failure.
    if (r == PartResult::Stopped)
        throw generic_exception(u"Killing terminated by user", kExStopped);
    if (r != PartResult::Done)
        throw generic_exception(u"Unable to kill selected partition.", kExError);
    ResetCache();
}
