/*
 * Turns a kernel device, partition, drive or file into a view context that the hex view can read
 * and write block by block. Each creator runs its body through Guarded, builds the context, gives
 * it its geometry and, as the last step before handing it back, makes it the current one.
 * Afterwards the block overrides pass a block number on to the kernel object. For the first three
 * kinds that number is a sector; a file's block first goes through MapBlock, which uses the run
 * tables its creator filled.
 */
#include "ui/hexedit/ViewContextKinds.h"

#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/api/File.h"
#include "kernel/api/Part.h"
#include "nodes/DriveNames.h"
#include "nodes/NodeKernel.h"
#include "ui/hexedit/ViewContextTexts.h"

#include <algorithm>
#include <new>

namespace {

// Runs a creator's body under the kernel lock, catching what it throws.
template <typename F> std::unique_ptr<CViewContext> Guarded(bool* busy, F body)
{
    // Cleared first, so a null result with *busy still false means the object could not be viewed,
    // not that the lock was taken.
    if (busy)
        *busy = false;
    try {
        // Lives until the try block is left, so the whole body, including the geometry queries,
        // runs with the lock held. When the body throws, the lock is released before the handler
        // runs.
        CKernelTry kernel;
        if (!kernel.Held()) {
            if (busy)
                *busy = true;
            return nullptr;
        }
        return body();
    } catch (...) {
        // An exception looks like any other failure to the caller: null, with *busy false. A
        // half-built context has already been destroyed by its unique_ptr.
        return nullptr;
    }
}

} // namespace

// ---- device -----------------------------------------------------------------------

CViewContextDevice::CViewContextDevice(Device* device, uint64_t cacheBudget)
    : CViewContext(cacheBudget), m_device(device)
{
}

std::u16string CViewContextDevice::GetName()
{
    return m_device ? nodetext::Of(m_device->GetDisplayName()) : std::u16string();
}

uint64_t CViewContextDevice::GetSize()
{
    // A negative size is raised to 0 before the cast; -1 would otherwise turn into 2^64 - 1.
    return m_device ? static_cast<uint64_t>(std::max<int64_t>(m_device->GetTotalSize(), 0)) : 0;
}

std::u16string CViewContextDevice::GetCaption()
{
    if (!m_device)
        return std::u16string();
    std::u16string bios = nodetext::Of(m_device->GetBiosName());
    return bios.empty() ? GetName() : bios;
}

CViewContext::BlockRead CViewContextDevice::ReadBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes)
{
    // The kernel call reports success as 0; any other status becomes Failed. m_device is used
    // unchecked, so it must not be null here.
    return m_device->ReadSector(number, bytes) == 0 ? BlockRead::Ok : BlockRead::Failed;
}

uint16_t CViewContextDevice::WriteBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes)
{
    return m_device->WriteSector(number, bytes);
}

std::unique_ptr<CViewContext> CreateDeviceViewContext(Device* device, bool* busy, uint64_t cacheBudget)
{
    return Guarded(busy, [&]() -> std::unique_ptr<CViewContext> {
        if (!device || !device->IsReady())
            return nullptr;
        auto context = std::make_unique<CViewContextDevice>(device, cacheBudget);
        // When the geometry is refused, the unique_ptr destroys the context on return, and it has
        // not been made current yet.
        if (!context->SetSectorGeometry(device->GetBytesPerSector(), device->GetTotalSectors()))
            return nullptr;
        // Kept after the last failure return, so a context that is about to be destroyed is not
        // registered. Only the raw pointer is passed; the caller gets the ownership.
        SetCurrentViewContext(context.get());
        return context;
    });
}

// ---- partition --------------------------------------------------------------------

CViewContextPartition::CViewContextPartition(Part* part, uint64_t cacheBudget)
    : CViewContext(cacheBudget), m_part(part)
{
}

std::u16string CViewContextPartition::GetName()
{
    return m_part ? nodetext::Of(m_part->GetDisplayName()) : std::u16string();
}

uint64_t CViewContextPartition::GetSize()
{
    return m_part ? m_part->GetTotalSize() : 0;
}

CViewContext::BlockRead CViewContextPartition::ReadBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes)
{
    return m_part->ReadSector(number, bytes) == 0 ? BlockRead::Ok : BlockRead::Failed;
}

uint16_t CViewContextPartition::WriteBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes)
{
    return m_part->WriteSector(number, bytes);
}

std::unique_ptr<CViewContext> CreatePartitionViewContext(Part* part, bool* busy, uint64_t cacheBudget)
{
    return Guarded(busy, [&]() -> std::unique_ptr<CViewContext> {
        if (!part)
            return nullptr;
        auto context = std::make_unique<CViewContextPartition>(part, cacheBudget);
        // The sector size and count come from the partition itself, so block 0 is the partition's
        // first sector.
        if (!context->SetSectorGeometry(part->GetBytesPerSector(), part->GetTotalSectors()))
            return nullptr;
        SetCurrentViewContext(context.get());
        return context;
    });
}

// ---- drive ------------------------------------------------------------------------

CViewContextDrive::CViewContextDrive(Drive* drive, uint64_t cacheBudget) : CViewContext(cacheBudget), m_drive(drive)
{
}

// Defined here because the header only forward-declares Part, and the unique_ptr needs the
// complete type to delete it.
CViewContextDrive::~CViewContextDrive() = default;

std::u16string CViewContextDrive::GetName()
{
    return m_drive ? drivename::DisplayName(*m_drive) : std::u16string();
}

uint64_t CViewContextDrive::GetSize()
{
    // The partition's size, which can be larger than the volume whose lines are shown.
    return m_part ? m_part->GetTotalSize() : 0;
}

CViewContext::BlockRead CViewContextDrive::ReadBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes)
{
    return m_part->ReadSector(number, bytes) == 0 ? BlockRead::Ok : BlockRead::Failed;
}

uint16_t CViewContextDrive::WriteBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes)
{
    return m_part->WriteSector(number, bytes);
}

std::unique_ptr<CViewContext> CreateDriveViewContext(Drive* drive, bool* busy, uint64_t cacheBudget)
{
    return Guarded(busy, [&]() -> std::unique_ptr<CViewContext> {
        if (!drive || !drive->IsReady())
            return nullptr;
        auto context = std::make_unique<CViewContextDrive>(drive, cacheBudget);
        // Taken before the geometry is set, because the sector size and count are the partition's
        // and the block calls go to it as well.
        context->m_part.reset(drive->GetPartition());
        if (!context->m_part)
            return nullptr;
        if (!context->SetSectorGeometry(context->m_part->GetBytesPerSector(), context->m_part->GetTotalSectors()))
            return nullptr;
        // The lines the volume itself covers (its boot sector may give fewer
        // sectors than the partition holds).
        const uint64_t volume = std::min<uint64_t>(drive->GetTotalSize(), context->GeometrySize());
        // Lines of 16 bytes, rounded up, and the number of bytes in the last one. A volume of 1000
        // bytes gives (1000 + 15) / 16 = 63 lines and 1000 - 16 * 62 = 8 bytes in the last; 1024
        // bytes give 64 lines and a full 16. An empty volume gives 0 lines, with 16 as the last
        // line's length.
        const int64_t shown = static_cast<int64_t>((volume + 15) / 16);
        const int64_t last = shown > 0 ? static_cast<int64_t>(volume - 16 * static_cast<uint64_t>(shown - 1)) : 16;
        context->SetShownLines(shown, last);
        SetCurrentViewContext(context.get());
        return context;
    });
}

// ---- file -------------------------------------------------------------------------

CViewContextFile::CViewContextFile(File* file, uint64_t cacheBudget) : CViewContext(cacheBudget), m_file(file) {}

// Defined here for the same reason as the drive's destructor: deleting m_drive needs the complete
// Drive type.
CViewContextFile::~CViewContextFile() = default;

std::u16string CViewContextFile::GetName()
{
    return m_file ? nodetext::Of(m_file->GetName()) : std::u16string();
}

uint64_t CViewContextFile::GetSize()
{
    // Answered from the geometry set at creation, without asking the File again.
    return GeometrySize();
}

// Finds the run by binary search and adds the offset inside it. With first blocks {0, 4, 10},
// lengths {4, 6, 2} and starts {100, hole, 50}, block 11 falls in the third run at offset 1 and
// maps to cluster 51, block 4 reports a hole, and block 12 is past the end. On false, cluster is
// left untouched.
bool CViewContextFile::MapBlock(int64_t number, uint64_t& cluster, bool* hole) const
{
    if (hole)
        *hole = false;
    if (number < 0 || m_firstBlocks.empty())
        return false;
    const uint64_t n = static_cast<uint64_t>(number);
    // The last run that begins at or before the block.
    auto it = std::upper_bound(m_firstBlocks.begin(), m_firstBlocks.end(), n);
    // Without this test the subtraction below would wrap to a huge index.
    if (it == m_firstBlocks.begin())
        return false;
    const size_t run = static_cast<size_t>(it - m_firstBlocks.begin()) - 1;
    const uint64_t inRun = n - m_firstBlocks[run];
    // Runs follow each other without gaps in block numbers, so only a block past the last run ends
    // here.
    if (inRun >= m_lengths[run])
        return false;
    // Tested before the addition: UINT64_MAX plus an offset would wrap round to a low, real
    // cluster number.
    if (m_starts[run] == UINT64_MAX) {
        if (hole)
            *hole = true;
        return false;
    }
    cluster = m_starts[run] + inRun;
    return true;
}

CViewContext::BlockRead CViewContextFile::ReadBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes)
{
    uint64_t cluster = 0;
    bool hole = false;
    // The hole flag separates the two ways MapBlock can fail: a hole is a valid part of the file,
    // while an uncovered block is an error.
    if (!MapBlock(number, cluster, &hole))
        return hole ? BlockRead::Hole : BlockRead::Failed;
    return m_drive->ReadCluster(static_cast<int64_t>(cluster), bytes) == 0 ? BlockRead::Ok : BlockRead::Failed;
}

uint16_t CViewContextFile::WriteBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes)
{
    uint64_t cluster = 0;
    // No hole flag is asked for, since holes and uncovered blocks are refused alike.
    if (!MapBlock(number, cluster))
        return 0xFFFF; // never written: no cluster of the file lies there
    return m_drive->WriteCluster(static_cast<int64_t>(cluster), bytes);
}

std::unique_ptr<CViewContext> CreateFileViewContext(File* file, bool* busy, uint64_t cacheBudget)
{
    return Guarded(busy, [&]() -> std::unique_ptr<CViewContext> {
        if (!file)
            return nullptr;
        auto context = std::make_unique<CViewContextFile>(file, cacheBudget);
        context->m_drive.reset(file->GetDrive());
        if (!context->m_drive)
            return nullptr;
        const uint32_t clusterSize = context->m_drive->GetBytesPerCluster();
        // Checked before the cluster size goes into the geometry; a size the view cannot use ends
        // the creation.
        if (!CViewContext::UsableBlockSize(clusterSize))
            return nullptr;
        const uint64_t size = file->GetSize();
        // Both counts round up to whole lines. For 100 bytes, lines is 7, shown is 7 and last is
        // 100 - 112 + 16 = 4. For 96 bytes, shown starts at 7 with last 0, and the correction
        // below turns that into 6 lines with a full last one. An empty file ends with 0 lines.
        const int64_t lines = static_cast<int64_t>(size / 16 + (size % 16 ? 1 : 0));
        int64_t shown = static_cast<int64_t>(size / 16 + 1);
        int64_t last = static_cast<int64_t>(size) - 16 * shown + 16;
        if (last == 0) {
            last = 16;
            --shown;
        }
        context->SetGeometry(clusterSize, size, lines, shown, last);

        tVECTOR<uint64_t> starts, lengths;
        file->GetExtents(starts, lengths);
        uint64_t first = 0;
        for (uint32_t i = 0; i < starts.GetCount() && i < lengths.GetCount(); ++i) {
            const uint64_t length = *lengths.GetAt(i);
            // Skipping empty runs keeps m_firstBlocks strictly increasing, so a block belongs to
            // one run at most.
            if (length == 0)
                continue;
            if (first + length < first)
                break; // runs past any block number: nothing further can be addressed
            // The three vectors grow together and share one index. Holes are stored too and
            // advance first, otherwise the runs after them would get block numbers that are too
            // low.
            context->m_starts.push_back(*starts.GetAt(i));
            context->m_lengths.push_back(length);
            context->m_firstBlocks.push_back(first);
            first += length;
        }

        const std::u16string name = context->GetName();
        const uint32_t attributes = file->GetAttributes();
        // The first match gives the reason shown, so a deleted file that is also compressed is
        // described as compressed.
        if (attributes & kFileAttributeCompressed)
            context->SetReadOnly(hextext::Format(hextext::kCompressed, name));
        else if (attributes & kFileAttributeEncrypted)
            context->SetReadOnly(hextext::Format(hextext::kEncrypted, name));
        else if (file->IsDeleted())
            context->SetReadOnly(hextext::Format(hextext::kDeleted, name));
        SetCurrentViewContext(context.get());
        return context;
    });
}
