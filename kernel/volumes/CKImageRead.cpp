// Serving sectors of an opened image: locating blocks in the chunk files,
// reading and inflating them, transfers, the device and the check.
#include "kernel/volumes/CKImage.h"

#include "kernel/base/Adler32.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/ImageVerify.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/SizeText.h"
#include "kernel/base/TaskReports.h"
#include "kernel/volumes/CKDeviceImage.h"

#include <cstring>
#include <new>
#include <zlib.h>

namespace {


// Progress is paused around the sink call and resumed afterwards on every path; with no event sink
// the text is simply dropped.
void ShowTaskText(const CKString& text)
{
    CKProgress& progress = GetKernelProgress();
    progress.Pause();
    if (Events* sink = GetKernelEvents())
        sink->SetTaskText(text);
    progress.Resume();
}

} // namespace

bool CKImage::AllocateBuffers()
{
    // Each buffer is allocated once and then kept. A failed nothrow allocation leaves its pointer
    // null, so a later call tries again for just the missing one.
    if (!m_block)
        m_block.reset(new (std::nothrow) uint8_t[ImageFormat::kMaxBlockBytes]);
    if (!m_stored)
        m_stored.reset(new (std::nothrow) uint8_t[ImageFormat::StoredBufferBytes()]);
    return m_block && m_stored;
}

// Makes the given chunk the one file open in m_file, which all reads and writes share. Success
// also records the chunk's size, which LocateBlock needs to place blocks.
uint16_t CKImage::OpenChunk(uint32_t index, bool forWriting)
{
    if (index >= m_chunks.size())
        return kEndOfFile;
    // A chunk open for writing also serves reads, but one opened for reading has to be reopened
    // before a write.
    if (m_openChunk == static_cast<int32_t>(index) && (!forWriting || m_openForWriting))
        return 0;
    // The open state is cleared before the attempt, so every failure return leaves m_openChunk at
    // -1 and no later call takes the closed file for an open chunk.
    m_file.Close();
    m_openChunk = -1;
    m_openForWriting = false;
    Chunk& chunk = m_chunks[index];
    CKProgress& progress = GetKernelProgress();
    for (;;) {
        if (!chunk.known) {
            CKString prompt(GetKernelMessage(KernelMsg::EnterChunk));
            prompt.FormatDec(index + 1);
            const CKString answer = progress.AskFileName(0, prompt, m_baseFolder);
            // An empty answer, or the base folder itself, means that no file was chosen; the chunk
            // stays without a path.
            if (answer.IsEmpty() || answer.IsEqual(m_baseFolder.c_str()))
                return kGeneralFailure;
            chunk.path = answer;
            chunk.known = true;
        }
        if (Events* sink = GetKernelEvents())
            sink->OnImageChunkFile(chunk.path);
        const uint16_t error = m_file.Open(chunk.path, !forWriting);
        if (error == 0)
            break;
        if (forWriting)
            return kAccessDenied;
        CKString text(GetKernelMessage(KernelMsg::ReadFileError));
        text.FormatStr(GetErrorText(error));
        text.FormatStr(chunk.path);
        const uint8_t answer = progress.AskError(
            ErrorClass::FileRead, text, ErrorAnswer::Retry | ErrorAnswer::Ignore | ErrorAnswer::SpecifyNewPath);
        // Clearing known sends the next pass back to the path prompt, while Retry opens the same
        // path again. Any other answer gives up with the open error.
        if (answer == ErrorAnswer::SpecifyNewPath)
            chunk.known = false;
        else if (answer != ErrorAnswer::Retry)
            return error;
    }
    uint64_t size = 0;
    if (m_file.GetSize(size) != 0) {
        m_file.Close();
        return kEndOfFile;
    }
    // An empty file is stored as -1, because 0 stands for a size not yet looked up.
    chunk.size = size > 0 ? static_cast<int64_t>(size) : -1;
    m_openChunk = static_cast<int32_t>(index);
    m_openForWriting = forWriting;
    return 0;
}

// Treats the chunks as one continuous run of bytes and finds where the block holding sector
// starts. It may open chunks to learn their sizes, so m_file can change under the caller. For
// uncompressed images sector must be below sectorCount, or the subtraction for the last block
// wraps; the callers check this first.
bool CKImage::LocateBlock(uint64_t sector, uint32_t& chunkIndex, uint64_t& offset, uint32_t& bytes)
{
    const uint32_t perBlock = m_header.sectorsPerBlock;
    const uint64_t blockStart = sector - sector % perBlock;
    uint64_t position = 0;
    if (IsCompressed()) {
        const uint64_t block = blockStart / perBlock;
        if (block >= m_index.size())
            return false;
        const uint64_t entry = m_index[static_cast<size_t>(block)];
        // An index entry of 0x0000120000000003 means a stored length of 0x1200 (4608) bytes at
        // position 3 * 256 = 768.
        position = (entry & 0xFFFFFFFFu) * ImageFormat::kBlockUnit;
        bytes = static_cast<uint32_t>(entry >> 32);
    } else {
        // The last block may be short: with 100 sectors, 64 per block and 512 bytes each, sector
        // 70 gives blockStart 64, 36 sectors left and 18432 bytes.
        const uint64_t left = m_header.sectorCount - blockStart;
        position = blockStart * m_header.bytesPerSector;
        bytes = static_cast<uint32_t>((left < perBlock ? left : perBlock) * m_header.bytesPerSector);
    }
    // Only the chunks the descriptor lists: a position past them is not
    // in the image.
    for (uint32_t i = 0; i < m_chunks.size(); ++i) {
        Chunk& chunk = m_chunks[i];
        // Without this chunk's size nothing behind it can be placed, so the search ends here.
        if (chunk.size < 0)
            return false;
        if (chunk.size == 0) {
            const uint16_t error = OpenChunk(i, false);
            if (error != 0 || chunk.size <= 0) {
                // Marked missing, so that later lookups stop at the test above instead of opening
                // the file or asking the user again for every block.
                chunk.size = -1;
                return false;
            }
        }
        const uint64_t size = static_cast<uint64_t>(chunk.size);
        // With chunks of 1000 and 800 bytes, position 1500 passes the first and lands in the
        // second at offset 500.
        if (position < size) {
            chunkIndex = i;
            offset = position;
            return true;
        }
        position -= size;
    }
    return false;
}

// Fills m_block with the whole block around sector and records it in m_cachedBlock and
// m_cachedSectors, from which Transfer works out its offsets. A cache hit returns without
// advancing adler, so a caller that sums blocks must drop the cache first.
uint16_t CKImage::ReadBlock(uint64_t sector, uint32_t& adler)
{
    if (sector >= m_header.sectorCount || !AllocateBuffers())
        return kEndOfFile;
    const uint32_t perBlock = m_header.sectorsPerBlock;
    const uint64_t blockStart = sector - sector % perBlock;
    // m_cachedBlock holds the first sector of the block, not the block's number.
    if (m_cachedBlock >= 0 && static_cast<uint64_t>(m_cachedBlock) == blockStart && sector - blockStart < m_cachedSectors)
        return 0;
    // Nothing stays cached from a block that failed.
    m_cachedBlock = -1;
    m_cachedSectors = 0;
    uint32_t chunk = 0;
    uint64_t offset = 0;
    uint32_t bytes = 0;
    if (!LocateBlock(sector, chunk, offset, bytes))
        return kEndOfFile;
    const uint64_t left = m_header.sectorCount - blockStart;
    const uint32_t sectors = static_cast<uint32_t>(left < perBlock ? left : perBlock);
    const uint32_t expected = sectors * m_header.bytesPerSector;
    // LocateBlock may have left another chunk open, or none, when the sizes were already known.
    // The right one must be open before the seek.
    if (m_openChunk != static_cast<int32_t>(chunk)) {
        const uint16_t error = OpenChunk(chunk, false);
        if (error != 0)
            return error;
    }
    const uint64_t chunkSize = static_cast<uint64_t>(m_chunks[chunk].size);
    if (m_file.Seek(offset) != 0)
        return kEndOfFile;
    if (!IsCompressed()) {
        // A cut chunk ends inside the block, or (cut before it) puts the
        // later blocks off their place: chunks hold whole blocks.
        if (offset + bytes > chunkSize || offset % (static_cast<uint64_t>(perBlock) * m_header.bytesPerSector) != 0)
            return kEndOfFile;
        const uint16_t error = m_file.Read(m_block.get(), bytes);
        if (error != 0)
            return error == kGeneralFailure ? kEndOfFile : error;
    } else {
        // The stored length comes from the index, so it is checked against the buffer before
        // anything is read into it.
        if (bytes > ImageFormat::StoredBufferBytes() || bytes == 0)
            return kDataError;
        if (offset + bytes > chunkSize)
            return kEndOfFile;
        const uint16_t error = m_file.Read(m_stored.get(), bytes);
        if (error != 0)
            return error == kGeneralFailure ? kEndOfFile : error;
        uint32_t skip = 0;
        // In this format 8 bytes stand before the zlib stream, so a stored block needs at least 9
        // bytes.
        if (m_header.mark == ImageFormat::kMarkPrefixed)
            skip = 8;
        if (bytes <= skip)
            return kDataError;
        // out goes in as the buffer's capacity and comes back as the inflated length. It must
        // match expected exactly, or the tail of m_block would still hold bytes of an earlier
        // block.
        uLongf out = ImageFormat::kMaxBlockBytes;
        if (uncompress(m_block.get(), &out, m_stored.get() + skip, bytes - skip) != Z_OK || out != expected)
            return kDataError;
    }
    // The sum runs over the uncompressed bytes in both cases, and the block is marked as cached
    // only now that every step has succeeded.
    adler = Adler32(adler, m_block.get(), expected);
    m_cachedBlock = static_cast<int64_t>(blockStart);
    m_cachedSectors = sectors;
    return 0;
}

// Works sector by sector and carries on after a failure, so one bad block does not cost the rest
// of the request. A write first reads the surrounding block, so a sector whose block cannot be
// read is not written.
uint16_t CKImage::Transfer(bool write, uint64_t sector, uint32_t byteCount, void* buffer)
{
    if (write && IsCompressed())
        return kAccessDenied;
    const uint32_t bps = m_header.bytesPerSector;
    // A remainder smaller than a sector is dropped: 1300 bytes at 512 per sector move 2 sectors.
    const uint32_t count = byteCount / bps;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    uint16_t last = 0;
    for (uint32_t i = 0; i < count; ++i, bytes += bps) {
        const uint64_t s = sector + i;
        uint32_t adler = 1;
        const uint16_t error = s >= m_header.sectorCount ? kEndOfFile : ReadBlock(s, adler);
        if (error != 0) {
            last = error;
            if (!write)
                std::memset(bytes, 0, bps);
            continue;
        }
        const uint64_t blockStart = static_cast<uint64_t>(m_cachedBlock);
        // Sector 70 in the block starting at 64 lies 6 * 512 = 3072 bytes into m_block.
        const uint32_t at = static_cast<uint32_t>(s - blockStart) * bps;
        if (!write) {
            std::memcpy(bytes, m_block.get() + at, bps);
            continue;
        }
        uint32_t chunk = 0;
        uint64_t offset = 0;
        uint32_t blockBytes = 0;
        // The block is located again because ReadBlock does not hand back its position, and the
        // chunk is reopened if it was open only for reading.
        uint16_t result = LocateBlock(s, chunk, offset, blockBytes) ? OpenChunk(chunk, true) : kEndOfFile;
        if (result == 0)
            result = m_file.Seek(offset + at);
        if (result == 0)
            result = m_file.Write(bytes, bps);
        if (result != 0) {
            // The cached copy must not claim what the chunk does not hold.
            m_cachedBlock = -1;
            last = result;
            continue;
        }
        // The cached block follows the file only after the write succeeded, so later reads from
        // the cache see the new bytes.
        std::memcpy(m_block.get() + at, bytes, bps);
    }
    return last;
}

uint32_t CKImage::GetInfo(CKDateTime& created, uint64_t& firstSector, uint64_t& sizeInBytes, uint32_t& bytesPerSector,
                          CKString& description, uint32_t& sectorsPerTrack) const
{
    if (m_descriptorPath.IsEmpty()) {
        created = CKDateTime();
        firstSector = 0;
        sizeInBytes = 0;
        bytesPerSector = 512;
        description = CKString();
        sectorsPerTrack = 1;
        return 0;
    }
    created = m_created;
    firstSector = m_firstSector;
    sizeInBytes = m_header.sectorCount * m_header.bytesPerSector;
    bytesPerSector = m_header.bytesPerSector;
    description = m_description;
    // The block length is reported as the track length.
    sectorsPerTrack = m_header.sectorsPerBlock;
    return 1;
}

CKString CKImage::GetImageType(uint8_t& fileSystem) const
{
    fileSystem = m_fileSystem;
    return m_imageType;
}

CKDeviceImage* CKImage::GetDevice(bool dontBuild)
{
    if (m_device || dontBuild || m_chunks.empty())
        return m_device;
    // A failed build leaves null behind, so the next call tries again.
    m_device = CKDeviceImage::Build(this);
    return m_device;
}

CKDeviceImage* CKImage::ReleaseDevice()
{
    CKDeviceImage* device = m_device;
    // The image forgets the device here, so a later GetDevice builds a new one.
    m_device = nullptr;
    return device;
}

bool CKImage::HasMbr()
{
    // This builds the device if there is none yet; an image without one counts as having no MBR.
    CKDeviceImage* device = GetDevice(false);
    return device && device->HasMbr();
}

// Walks the image block by block in sector order, carrying one Adler-32 through all ReadBlock
// calls, and compares the result with the expected sum at the end.
uint8_t CKImage::Verify()
{
    CKProgress& progress = GetKernelProgress();
    if (!AllocateBuffers())
        return ImageVerify::Stopped;
    uint8_t flags = 0;
    // Adler-32 starts from 1, not 0.
    uint32_t adler = 1;
    progress.Begin(TaskKind::ImageCheck, GetKernelMessage(KernelMsg::CheckStarted), CKString());
    const uint64_t total = m_header.sectorCount;
    const uint64_t bytes = total * m_header.bytesPerSector;
    int64_t shownChunk = -1;
    m_cachedBlock = -1;
    for (uint64_t sector = 0; sector < total; sector += m_header.sectorsPerBlock) {
        uint32_t chunk = 0;
        uint64_t offset = 0;
        uint32_t stored = 0;
        // A block with no place in the chunks ends the check, whereas one that has a place but
        // cannot be read is only flagged and the walk goes on.
        if (!LocateBlock(sector, chunk, offset, stored)) {
            flags |= ImageVerify::Stopped;
            break;
        }
        if (static_cast<int64_t>(chunk) != shownChunk) {
            shownChunk = chunk;
            CKString text(GetKernelMessage(KernelMsg::Checking));
            text.FormatStr(m_chunks[chunk].path);
            ShowTaskText(text);
        }
        // A block still cached would make ReadBlock return early and leave its bytes out of the
        // sum.
        m_cachedBlock = -1;
        if (ReadBlock(sector, adler) != 0) {
            CKString text(GetKernelMessage(KernelMsg::CheckReadError));
            text.FormatDec(static_cast<int64_t>(sector));
            ShowTaskText(text);
            flags |= ImageVerify::Unreadable;
        }
        CKString text(GetKernelMessage(KernelMsg::CheckingOf));
        text.FormatStr(GetSizeText(sector * m_header.bytesPerSector));
        text.FormatStr(GetSizeText(bytes));
        if (progress.Update(total, sector, total, sector, text)) {
            flags |= 1;
            break;
        }
    }
    // An expected sum of 0 means there is nothing to compare with, and a stopped check has only a
    // partial sum. Unreadable blocks do not prevent the comparison, although their bytes are
    // missing from adler.
    if (!(flags & ImageVerify::Stopped) && m_expectedAdler != 0 && adler != 0 && adler != m_expectedAdler) {
        ShowTaskText(GetKernelMessage(KernelMsg::CheckBadSum));
        flags |= ImageVerify::BadSum;
    }
    progress.End(GetTaskResultText(KernelMsg::CheckDone, (flags & ImageVerify::Stopped) != 0));
    return flags;
}
