#include "kernel/volumes/ImageWriter.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/SizeText.h"
#include "kernel/base/TaskReports.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/devices/ImageFormat.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/CKTextBuffer.h"
#include "kernel/os/Processors.h"
#include "kernel/volumes/ImageBlocks.h"
#include "kernel/volumes/ImageReadAhead.h"
#include "kernel/volumes/ImageRunReader.h"
#include "kernel/volumes/LockedDrives.h"

#include <cstring>
#include <memory>
#include <vector>
#include <zlib.h>

using namespace le;

namespace {

constexpr uint64_t kFatChunkLimit = 0x7FFFFE00;
// Read ahead or not, a raw image's long reads cover the same blocks.
static_assert(ImageReadAhead::kRunBlocks == ImageBlocks::kRunBlocks);

CKString Msg(uint32_t index) { return CKString(GetKernelMessage(index)); }

CKString FileNameOf(const CKString& path)
{
    const int32_t slash = [&] {
        int32_t at = -1;
        for (uint16_t i = 0; i < path.GetLength(); ++i)
            if (path[i] == u'\\' || path[i] == u'/')
                at = i;
        return at;
    }();
    CKString name(path);
    if (slash >= 0)
        name.Mid(static_cast<uint16_t>(slash + 1), 0xFFFF);
    return name;
}

// Whether a path lies on a volume of the device inside [first, first + count).
bool PathInRange(const CKString& path, const CKDevice& device, int64_t first, int64_t count)
{
    CKDrive* drive = FindDriveOfPath(path);
    if (!drive || !drive->GetPartition() || drive->GetPartition()->GetDevice() != &device)
        return false;
    const int64_t start = drive->GetPartition()->GetFirstSector();
    const int64_t end = start + drive->GetPartition()->GetSize();
    return start < first + count && first < end;
}

class Writer {
public:
    Writer(CKDevice& device, const sImageRequest& r)
        : m_device(device), m_r(r), m_progress(GetKernelProgress()), m_runs(device)
    {
    }
    uint8_t Run();

private:
    bool Prepare();
    void LockVolumes();
    bool ReadBlock(int64_t lba, uint32_t n, uint8_t* block);
    // Raw images: as many whole blocks as lie free side by side in the
    // ring, in one long read; false when they are to be read block by block.
    bool ReadRun(int64_t lba);
    // Reads blocks until the ring is full and writes the oldest, in turn,
    // until the image ends or stops.
    void WriteInTurn();
    bool WriteDone();
    // A raw image read ahead on another thread: writes what it read, and
    // reads here what it could not, until the image ends or stops.
    void WriteReadAhead();
    // Counts the sectors just written and tells the progress; false when
    // the image stops.
    bool Written(uint32_t bytes, uint32_t adler);
    // The most bytes of raw blocks one write may take.
    uint64_t RawRunLimit() const;
    bool WriteBlock(const uint8_t* data, uint32_t stored);
    bool CreateChunk(uint32_t stored, uint16_t& error);
    void CloseChunk();
    bool FinishIndex();
    bool AskNewFolder(const CKString& prompt);
    bool HandleWriteError(uint16_t error, const CKString& path);
    bool ConfirmReplace(const CKString& path, bool allowAll, bool& replaced);
    void SaveDescriptor();
    uint64_t ChunkLimit(const CKString& path) const;
    CKString FolderOf(const CKString& path) const;

    CKDevice& m_device;
    sImageRequest m_r;
    CKProgress& m_progress;
    uint8_t m_flags = 0;
    uint32_t m_bps = 512;
    uint32_t m_perBlock = 1;
    bool m_compress = false;
    uint64_t m_done = 0;
    CKTextBuffer m_full;
    CKTextBuffer m_bare;
    CKString m_askedPath;
    CKString m_descriptorPath;
    CKString m_firstChunkPath;
    uint32_t m_chunkNumber = 0; // the last created
    CKFile m_chunk;
    CKString m_chunkPath;
    uint64_t m_chunkBytes = 0;
    bool m_chunkHasBlock = false;
    uint64_t m_limit = 0;
    uint64_t m_stream = 0;     // stream position of the next block
    uint32_t m_dataOffset = 0; // compressed: where the index starts
    uint64_t m_indexPosition = 0;
    uint64_t m_entrySum = 0;
    std::vector<uint64_t> m_pending;
    bool m_yesToAll = false;
    bool m_ignoreAll = false;
    int64_t m_badFirst = 0;
    int64_t m_badLength = 0;
    // Blocks read and not yet written, compressed or summed meanwhile.
    ImageBlocks m_blocks;
    uint64_t m_read = 0;      // sectors handed to m_blocks
    bool m_readAborted = false;
    uint32_t m_adler = 1;     // of the sectors written
    ImageRunReader m_runs;
    std::unique_ptr<ImageReadAhead> m_ahead; // declared after m_runs: its thread reads through them
    uint64_t m_filledEnd = 0; // read ahead: the end of the blocks read here instead
    LockedDrives m_locked; // unlocked at the latest when the writer goes
    bool m_ignoreLocks = false;
};

uint8_t Writer::Run()
{
    if (m_r.reserved != 0)
        return ImageResult::Stopped | ImageResult::LockFailed;
    m_bps = m_device.GetBytesPerSector();
    if (!ImageFormat::IsValidSectorSize(m_bps) || m_r.count <= 0 || m_r.start < 0 || m_r.firstSector < 0 ||
        m_r.firstSector + m_r.start + m_r.count > m_device.GetTotalSectors())
        return ImageResult::NotSupported;
    // An image written into the range it copies would overwrite what it copies.
    if (PathInRange(m_r.descriptorPath, m_device, m_r.firstSector + m_r.start, m_r.count))
        return ImageResult::BadArguments;
    if (!Prepare())
        return ImageResult::Stopped;
    LockVolumes();
    if (m_flags & ImageResult::Stopped)
        return m_flags;
    CKString title(Msg(KernelMsg::ImageCreating));
    title.FormatStr(m_r.name);
    m_progress.Begin(TaskKind::ImageCreate, title, CKString());

    if (m_ahead)
        WriteReadAhead();
    else
        WriteInTurn();
    if (m_readAborted)
        m_flags |= ImageResult::Stopped;

    if (m_badLength > 0)
        ReportBadSectors(false, m_badFirst, m_badLength, m_r.name);
    const bool finish = m_r.finishWhenStopped || !(m_flags & ImageResult::Stopped);
    if (m_chunk.IsOpen()) {
        m_chunk.Close();
        if (m_compress && finish)
            FinishIndex();
    }
    if (!m_r.rawSingleFile && finish && m_chunkNumber > 0)
        SaveDescriptor();
    m_locked.UnlockAll(); // free before the result line
    m_progress.End(GetTaskResultText(KernelMsg::ImageCreateDone, (m_flags & ImageResult::Stopped) != 0));
    return m_flags;
}

// Blocks are read ahead while the ones before them are compressed (or
// summed) on the workers, and written in order.
void Writer::WriteInTurn()
{
    const uint64_t count = static_cast<uint64_t>(m_r.count);
    for (;;) {
        while (!m_readAborted && !(m_flags & ImageResult::Stopped) && m_read < count && m_blocks.CanQueue()) {
            const uint32_t n = static_cast<uint32_t>(count - m_read < m_perBlock ? count - m_read : m_perBlock);
            const int64_t lba = m_r.firstSector + m_r.start + static_cast<int64_t>(m_read);
            if (!m_compress && ReadRun(lba))
                continue;
            // Two whole raw blocks side by side in the ring go in one read.
            const uint32_t blocks =
                !m_compress && 2 * m_perBlock <= 255 && count - m_read >= 2 * m_perBlock && m_blocks.InputRoom() >= 2
                    ? 2
                    : 1;
            if (!ReadBlock(lba, n * blocks, m_blocks.Input())) {
                // What was read before the refused block is still written.
                m_readAborted = true;
                break;
            }
            m_blocks.Queue(n * m_bps, blocks);
            m_read += n * blocks;
        }
        if (!m_blocks.Pending() || (m_flags & ImageResult::Stopped) || !WriteDone())
            break;
    }
}

// Writes the oldest block read; false when the image stops.
bool Writer::WriteDone()
{
    // A raw image writes the blocks read back to back at once, as far as
    // the chunk they start in takes them.
    uint32_t blocks = 1;
    const ImageBlocks::sDone block = m_compress ? m_blocks.Oldest() : m_blocks.OldestRun(RawRunLimit(), blocks);
    if (block.failed) {
        m_progress.AskError(ErrorClass::Internal, Msg(KernelMsg::CompressionFailed), ErrorAnswer::Abort);
        m_flags |= ImageResult::Stopped | ImageResult::CompressionFailed;
        return false;
    }
    if (!WriteBlock(block.data, block.stored))
        return false;
    m_blocks.Release(blocks);
    return Written(block.bytes, block.adler);
}

void Writer::WriteReadAhead()
{
    const uint64_t count = static_cast<uint64_t>(m_r.count);
    while (m_ahead->Pending() && !(m_flags & ImageResult::Stopped)) {
        const ImageReadAhead::sRun run = m_ahead->Oldest(RawRunLimit());
        if (run.unread) {
            // As a failed long read is read again without the thread: two
            // blocks at a time where two whole ones are left.
            const uint64_t read = static_cast<uint64_t>(m_ahead->FirstSector(run.block) - m_r.firstSector - m_r.start);
            const uint32_t blocks = 2 * m_perBlock <= 255 && run.blocks >= 2 && count - read >= 2 * m_perBlock ? 2 : 1;
            const uint32_t n = m_ahead->SectorsOf(run.block);
            if (!ReadBlock(m_ahead->FirstSector(run.block), n * blocks, run.data)) {
                m_readAborted = true;
                return;
            }
            m_ahead->Filled(blocks);
            m_filledEnd = run.block + blocks;
            continue;
        }
        // The thread read on after the blocks read here: as a long read
        // after bad sectors, it ends their run.
        if (m_badLength > 0 && run.block + run.blocks > m_filledEnd)
            ReportBadSectors(false, m_badFirst, m_badLength, m_r.name);
        if (!WriteBlock(run.data, run.bytes))
            return;
        m_ahead->Release(run.blocks);
        if (!Written(run.bytes, run.adler))
            return;
    }
}

bool Writer::Written(uint32_t bytes, uint32_t adler)
{
    // Only what was written counts: the header of a stopped image
    // describes the blocks it holds.
    m_adler = static_cast<uint32_t>(adler32_combine(m_adler, adler, static_cast<z_off_t>(bytes)));
    m_done += bytes / m_bps;
    const uint64_t count = static_cast<uint64_t>(m_r.count);
    CKString text(Msg(m_compress ? KernelMsg::SavingRatio : KernelMsg::Saving));
    text.FormatStr(GetSizeText(m_done * m_bps));
    text.FormatStr(GetSizeText(count * m_bps));
    if (m_compress) {
        uint64_t ratio = m_stream * 100 / m_done / m_bps;
        text.FormatDec(static_cast<int64_t>(ratio > 100 ? 100 : ratio));
    }
    if (m_progress.Update(count, m_done, count, m_done, text)) {
        m_flags |= ImageResult::Stopped;
        return false;
    }
    return true;
}

uint64_t Writer::RawRunLimit() const
{
    const uint64_t most = static_cast<uint64_t>(m_perBlock) * m_bps * 16;
    const bool open = m_chunk.IsOpen() && m_chunkHasBlock;
    const uint64_t limit = open || m_r.chunkSize == 0 ? m_limit : m_r.chunkSize;
    if (limit == 0)
        return most;
    // What the current chunk still takes; a new chunk takes a whole limit.
    const uint64_t room = open ? (m_chunkBytes < limit ? limit - m_chunkBytes : 0) : limit;
    return room < most ? room : most;
}

bool Writer::Prepare()
{
    m_perBlock = ImageFormat::SectorsPerBlock(m_device.GetSectorsPerTrack(), m_bps);
    m_compress = m_r.ratio != 0 && !m_r.rawSingleFile;
    m_askedPath = m_r.descriptorPath;
    m_descriptorPath = m_r.descriptorPath;
    const CKString type = m_r.type.IsEmpty() ? CKString(u"SECTORS") : m_r.type;
    for (CKTextBuffer* text : {&m_full, &m_bare}) {
        text->SetValue(u"PARAMS", u"NAME", m_r.name, kTextEscape);
        text->SetValue(u"PARAMS", u"BIOS", m_device.GetBiosInfo(1), kTextEscape);
        text->SetValue(u"PARAMS", u"DESCRIPTION", m_r.description, kTextEscape);
        text->SetValue(u"PARAMS", u"IMAGE_TYPE", type, kTextEscape);
        text->SetValueInt(u"PARAMS", u"FILE_SYSTEM", m_r.fileSystem);
        text->SetValueInt(u"PARAMS", u"BYTES_PER_SECTOR", m_bps);
        text->SetValueInt(u"PARAMS", u"SECTORS_PER_TRACK", m_perBlock);
        text->SetValueInt(u"PARAMS", u"FIRST_SECTOR", m_r.firstSector);
        text->SetValueInt(u"PARAMS", u"NUMBER_OF_SECTORS", m_r.count);
        text->SetValue(u"CHECK", CKString(), u"0001-0001", nullptr);
    }
    // A raw image is read ahead by a thread of its own when another
    // processor can run it: the copy into memory (and the sum, on the
    // processor that read the bytes) and the copy out of it then overlap.
    // With one processor the thread would only add switches.
    const uint32_t processors = UsableProcessorCount();
    if (!m_compress && processors >= 2 && m_runs.CanRead()) {
        m_ahead = std::make_unique<ImageReadAhead>(m_runs, m_r.firstSector + m_r.start,
                                                   static_cast<uint64_t>(m_r.count), m_perBlock, m_bps);
        if (m_ahead->Start())
            return true;
        m_ahead.reset();
    }
    // Compressing keeps every processor busy and the writer waits on them.
    // Otherwise a block is summed where it was read: handing it to a
    // summing thread made the copy slower (measured).
    const uint32_t threads = processors < 2 || !m_compress ? 0 : processors;
    if (!m_blocks.Start(static_cast<size_t>(m_perBlock) * m_bps, m_compress ? (m_r.ratio > 9 ? 9 : m_r.ratio) : 0,
                        threads))
        return false;
    if (m_compress) {
        const uint64_t blocks = ImageFormat::BlockCount(static_cast<uint64_t>(m_r.count), m_perBlock);
        const uint32_t characters = m_r.description.GetLength();
        m_dataOffset = ImageFormat::DataOffset(characters);
        m_indexPosition = m_dataOffset;
        m_stream = ImageFormat::RoundToUnit(m_dataOffset + ImageFormat::kIndexEntryBytes * blocks);
    }
    return true;
}

void Writer::LockVolumes()
{
    if (!m_r.lockVolumes)
        return;
    const int64_t first = m_r.firstSector + m_r.start;
    for (uint32_t i = 0; CKPartition* p = m_device.GetPartition(i, PartFilter::All); ++i) {
        CKDrive* drive = p->GetVolume();
        if (!drive)
            continue;
        const bool inRange = m_r.firstSector != 0
                                 ? p->GetFirstSector() == m_r.firstSector
                                 : p->GetFirstSector() < first + m_r.count && first < p->GetFirstSector() + p->GetSize();
        if (!inRange || (drive->GetLetterIndex() >= 26 && drive->GetOsVolumeIndex() < 0))
            continue;
        for (;;) {
            if (drive->Lock()) {
                m_locked.Add(drive);
                break;
            }
            CKString text(Msg(KernelMsg::LockError));
            text.FormatStr(drive->GetDisplayName());
            if (m_ignoreLocks) {
                m_progress.Message(MessageClass::Outcome, text);
                m_flags |= ImageResult::LockFailed;
                break;
            }
            const uint8_t answer =
                m_progress.AskError(ErrorClass::DriveLock, text,
                                    ErrorAnswer::Abort | ErrorAnswer::Retry | ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll);
            if (answer == ErrorAnswer::Retry)
                continue;
            if (answer == ErrorAnswer::Abort || answer == 0) {
                m_flags |= ImageResult::Stopped | ImageResult::LockFailed;
                return;
            }
            if (answer == ErrorAnswer::IgnoreAll)
                m_ignoreLocks = true;
            m_flags |= ImageResult::LockFailed;
            break;
        }
    }
}

bool Writer::ReadBlock(int64_t lba, uint32_t n, uint8_t* block)
{
    for (;;) {
        // A read that succeeds fills the block; after a failure each sector
        // is read again or zeroed below.
        const uint16_t error = m_device.ReadSectors(lba, static_cast<uint8_t>(n), block);
        if (error == 0) {
            if (m_badLength > 0)
                ReportBadSectors(false, m_badFirst, m_badLength, m_r.name);
            return true;
        }
        if (!m_ignoreAll) {
            CKString text(Msg(KernelMsg::ReadSectorError));
            text.FormatStr(GetErrorText(error));
            text.FormatDec(lba);
            text.FormatStr(m_r.name);
            const uint8_t answer = m_progress.AskError(
                ErrorClass::DeviceRead, text,
                ErrorAnswer::Abort | ErrorAnswer::Retry | ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll);
            if (answer == ErrorAnswer::Retry)
                continue;
            if (answer != ErrorAnswer::Ignore && answer != ErrorAnswer::IgnoreAll) {
                // Stopped once the blocks read before it are written.
                m_flags |= ImageResult::ReadErrors;
                return false;
            }
            if (answer == ErrorAnswer::IgnoreAll)
                m_ignoreAll = true;
        }
        m_flags |= ImageResult::ReadErrors;
        // Sector by sector: what can be read is kept, the rest is zeros.
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* at = block + static_cast<size_t>(i) * m_bps;
            if (m_device.ReadSectors(lba + i, 1, at) == 0)
                continue;
            std::memset(at, 0, m_bps);
            if (!m_ignoreAll)
                continue;
            if (m_badLength > 0 && m_badFirst + m_badLength != lba + i)
                ReportBadSectors(false, m_badFirst, m_badLength, m_r.name);
            if (m_badLength == 0)
                m_badFirst = lba + i;
            ++m_badLength;
        }
        return true;
    }
}

bool Writer::ReadRun(int64_t lba)
{
    const uint64_t whole = (static_cast<uint64_t>(m_r.count) - m_read) / m_perBlock;
    uint64_t room = m_blocks.InputRoom();
    if (room > ImageBlocks::kRunBlocks)
        room = ImageBlocks::kRunBlocks;
    const uint32_t blocks = static_cast<uint32_t>(room < whole ? room : whole);
    // A single block gains nothing over ReadSectors.
    if (blocks < 2 || !m_runs.Read(lba, blocks * m_perBlock, m_blocks.Input()))
        return false;
    if (m_badLength > 0)
        ReportBadSectors(false, m_badFirst, m_badLength, m_r.name);
    m_blocks.Queue(m_perBlock * m_bps, blocks);
    m_read += static_cast<uint64_t>(blocks) * m_perBlock;
    return true;
}

uint64_t Writer::ChunkLimit(const CKString& path) const
{
    if (m_r.rawSingleFile)
        return 0;
    if (m_r.chunkSize != 0)
        return m_r.chunkSize;
    CKDrive* drive = FindDriveOfPath(path);
    if (drive) {
        const uint8_t fs = drive->GetFileSystem();
        if (fs == FsCode::Fat12 || fs == FsCode::Fat16 || fs == FsCode::Fat32)
            return kFatChunkLimit;
    }
    return 0;
}

CKString Writer::FolderOf(const CKString& path) const
{
    CKString folder(path);
    for (int32_t i = path.GetLength() - 1; i >= 0; --i)
        if (path[static_cast<uint32_t>(i)] == u'\\' || path[static_cast<uint32_t>(i)] == u'/') {
            folder.Resize(static_cast<uint32_t>(i) + 1, 0);
            return folder;
        }
    return CKString();
}

bool Writer::ConfirmReplace(const CKString& path, bool allowAll, bool& replaced)
{
    replaced = false;
    if (m_yesToAll)
        RemoveFile(path);
    if (!FileExists(path))
        return true;
    CKString text(Msg(KernelMsg::AlreadyExists));
    text.FormatStr(path);
    const uint8_t buttons = allowAll ? ConfirmAnswer::Yes | ConfirmAnswer::YesToAll | ConfirmAnswer::Cancel |
                                           ConfirmAnswer::No
                                     : ConfirmAnswer::Yes | ConfirmAnswer::Cancel;
    const uint8_t answer = m_progress.Ask(ConfirmKind::MustAnswer, text, buttons);
    if (answer == ConfirmAnswer::YesToAll && allowAll)
        m_yesToAll = true;
    if (answer == ConfirmAnswer::Yes || (answer == ConfirmAnswer::YesToAll && allowAll)) {
        RemoveFile(path);
        replaced = true;
        return true;
    }
    if (answer == ConfirmAnswer::Cancel || answer == 0 || !allowAll) {
        m_flags |= ImageResult::Stopped;
        return false;
    }
    // Another answer: another folder.
    return AskNewFolder(Msg(KernelMsg::EnterNewPath));
}

bool Writer::AskNewFolder(const CKString& prompt)
{
    CKString text(prompt);
    text.FormatStr(FileNameOf(ImageFormat::ChunkPath(m_descriptorPath, m_chunkNumber + 1)));
    const CKString folder = m_progress.AskFolder(text, FolderOf(m_descriptorPath));
    if (folder.IsEmpty()) {
        m_flags |= ImageResult::Stopped;
        return false;
    }
    CKString path(folder);
    if (path[path.GetLength() - 1] != u'\\' && path[path.GetLength() - 1] != u'/')
        path += u"\\";
    path += FileNameOf(m_descriptorPath);
    if (PathInRange(path, m_device, m_r.firstSector + m_r.start, m_r.count)) {
        m_flags |= ImageResult::Stopped;
        return false;
    }
    m_descriptorPath = path;
    return true;
}

bool Writer::CreateChunk(uint32_t stored, uint16_t& error)
{
    error = 0;
    const uint32_t number = m_chunkNumber + 1;
    if (!m_r.rawSingleFile && number > ImageFormat::kMaxChunks) {
        // The names would repeat: chunk 1000 would replace chunk .001.
        CKString text(Msg(KernelMsg::WriteFileError));
        text.FormatStr(GetErrorText(kNoMoreFiles));
        text.FormatStr(m_descriptorPath + u".1000");
        m_progress.AskError(ErrorClass::FileWrite, text, ErrorAnswer::Abort);
        m_flags |= ImageResult::Stopped;
        return false;
    }
    auto pathFor = [&] { return m_r.rawSingleFile ? m_descriptorPath : ImageFormat::ChunkPath(m_descriptorPath, number); };
    const CKString path = pathFor();
    bool replaced = false;
    if (!ConfirmReplace(path, !m_r.rawSingleFile, replaced))
        return false;
    if (!pathFor().IsEqual(path.c_str()))
        return CreateChunk(stored, error); // another folder was chosen
    if (Events* sink = GetKernelEvents())
        sink->OnImageChunkFile(path);
    const uint64_t dataPosition = number == 1 && m_compress ? m_stream : 0;
    error = m_chunk.Create(path);
    if (error == 0)
        error = m_chunk.SetSize(dataPosition + stored);
    if (error == 0)
        error = m_chunk.Seek(dataPosition);
    if (error != 0) {
        m_chunk.Close();
        RemoveFile(path);
        m_chunkPath = path;
        return false;
    }
    m_chunkNumber = number;
    m_chunkPath = path;
    m_chunkBytes = dataPosition;
    m_chunkHasBlock = false;
    m_limit = ChunkLimit(path);
    if (number == 1)
        m_firstChunkPath = path;
    CKString key(u"FILE%d");
    key.FormatDec(number);
    m_full.SetValueInt(u"FILES", u"NUMBER_OF_FILES", number);
    m_bare.SetValueInt(u"FILES", u"NUMBER_OF_FILES", number);
    m_full.SetValue(u"FILES", key, path, kTextEscape);
    m_bare.SetValue(u"FILES", key, FileNameOf(path), kTextEscape);
    CKString text(Msg(KernelMsg::SavingTo));
    text.FormatStr(path);
    m_progress.Pause();
    if (Events* sink = GetKernelEvents())
        sink->SetTaskText(text);
    m_progress.Resume();
    return true;
}

void Writer::CloseChunk()
{
    m_chunk.Close();
    if (m_compress)
        FinishIndex();
}

bool Writer::WriteBlock(const uint8_t* data, uint32_t stored)
{
    for (;;) {
        if (m_chunk.IsOpen() && m_limit != 0 && m_chunkHasBlock && m_chunkBytes + stored > m_limit)
            CloseChunk();
        if (m_flags & ImageResult::Stopped)
            return false;
        if (!m_chunk.IsOpen()) {
            uint16_t error = 0;
            if (!CreateChunk(stored, error)) {
                if (error == 0 || !HandleWriteError(error, m_chunkPath))
                    return false;
                continue;
            }
        }
        uint16_t error = m_chunk.Write(data, stored);
        // A write that stops short without an error is a full disk.
        if (error == kGeneralFailure)
            error = kDiskFull;
        if (error == 0) {
            if (m_compress)
                m_pending.push_back(ImageFormat::IndexEntry(static_cast<uint32_t>(m_stream / ImageFormat::kBlockUnit),
                                                            stored));
            m_stream += stored;
            m_chunkBytes += stored;
            m_chunkHasBlock = true;
            return true;
        }
        // Whatever the failed write left is cut off: the reader finds each
        // block by the chunks' sizes.
        const CKString failed = m_chunkPath;
        if (m_chunk.SetSize(m_chunkBytes) != 0) {
            CloseChunk();
            CKString text(Msg(KernelMsg::WriteFileError));
            text.FormatStr(GetErrorText(error));
            text.FormatStr(failed);
            m_progress.AskError(ErrorClass::FileWrite, text, ErrorAnswer::Abort);
            m_flags |= ImageResult::Stopped;
            return false;
        }
        CloseChunk();
        if (!HandleWriteError(error, failed))
            return false;
    }
}

bool Writer::HandleWriteError(uint16_t error, const CKString& path)
{
    if (m_flags & ImageResult::Stopped)
        return false;
    if (error == kFileExists) {
        bool replaced = false;
        return ConfirmReplace(path, !m_r.rawSingleFile, replaced);
    }
    if (error == kDiskFull) {
        CKString prompt(Msg(KernelMsg::DiskFull));
        prompt += u" ";
        prompt += Msg(KernelMsg::EnterNewPath);
        return AskNewFolder(prompt);
    }
    CKString text(Msg(KernelMsg::WriteFileError));
    text.FormatStr(GetErrorText(error));
    text.FormatStr(path);
    const uint8_t buttons = m_r.rawSingleFile ? ErrorAnswer::Abort : ErrorAnswer::Abort | ErrorAnswer::SpecifyNewPath;
    const uint8_t answer = m_progress.AskError(ErrorClass::FileWrite, text, buttons);
    if (answer != ErrorAnswer::SpecifyNewPath || m_r.rawSingleFile) {
        m_flags |= ImageResult::Stopped;
        return false;
    }
    return AskNewFolder(Msg(KernelMsg::EnterNewPath));
}

bool Writer::FinishIndex()
{
    CKFile file;
    uint16_t error = file.Open(m_firstChunkPath, false);
    uint8_t lead[4];
    Store16(lead, 512);
    Store16(lead + 2, m_r.description.GetLength());
    if (error == 0)
        error = file.Seek(ImageFormat::kHeaderBytes);
    if (error == 0)
        error = file.Write(lead, sizeof lead);
    for (uint16_t i = 0; error == 0 && i < m_r.description.GetLength(); ++i) {
        uint8_t unit[2];
        Store16(unit, m_r.description[i]);
        error = file.Write(unit, 2);
    }
    if (error == 0 && !m_pending.empty()) {
        std::vector<uint8_t> entries(m_pending.size() * ImageFormat::kIndexEntryBytes);
        for (size_t i = 0; i < m_pending.size(); ++i) {
            Store64(&entries[i * 8], m_pending[i]);
            m_entrySum += m_pending[i];
        }
        error = file.Seek(m_indexPosition);
        if (error == 0)
            error = file.Write(entries.data(), static_cast<uint32_t>(entries.size()));
        if (error == 0)
            m_indexPosition += entries.size();
        m_pending.clear();
    }
    sImageChunkHeader h{};
    h.magic = ImageFormat::kMagic;
    h.signature = ImageFormat::kSignature;
    h.version = ImageFormat::kVersion;
    h.dataOffset = static_cast<uint16_t>(m_dataOffset);
    h.bytesPerSector = static_cast<uint16_t>(m_bps);
    h.sectorsPerBlock = static_cast<uint16_t>(m_perBlock);
    // The sectors the written blocks hold: a stopped image is shorter.
    const uint64_t blocks = (m_indexPosition - m_dataOffset) / ImageFormat::kIndexEntryBytes;
    const uint64_t sectors = blocks * m_perBlock;
    h.sectorCount = sectors < static_cast<uint64_t>(m_r.count) ? sectors : static_cast<uint64_t>(m_r.count);
    h.blockUnit = ImageFormat::kBlockUnit;
    h.adler = m_adler;
    h.descriptionOffset = ImageFormat::kHeaderBytes;
    h.descriptionBytes = 0;
    h.mark = ImageFormat::kMark;
    h.checksum = m_entrySum + ImageFormat::HeaderChecksumPart(h);
    uint8_t bytes[ImageFormat::kHeaderBytes];
    ImageFormat::EncodeHeader(h, bytes);
    if (error == 0)
        error = file.Seek(0);
    if (error == 0)
        error = file.Write(bytes, sizeof bytes);
    const uint16_t closed = file.Close();
    if (error == 0)
        error = closed;
    if (error == 0)
        return true;
    CKString text(Msg(KernelMsg::WriteFileError));
    text.FormatStr(GetErrorText(error));
    text.FormatStr(m_firstChunkPath);
    m_progress.AskError(ErrorClass::FileWrite, text, ErrorAnswer::Abort);
    m_flags |= ImageResult::Stopped;
    return false;
}

void Writer::SaveDescriptor()
{
    if (FileExists(m_descriptorPath)) {
        if (!m_yesToAll) {
            CKString text(Msg(KernelMsg::AlreadyExists));
            text.FormatStr(m_descriptorPath);
            if (m_progress.Ask(ConfirmKind::MustAnswer, text, ConfirmAnswer::Yes | ConfirmAnswer::Cancel) !=
                ConfirmAnswer::Yes) {
                m_flags |= ImageResult::Stopped;
                return;
            }
        }
        RemoveFile(m_descriptorPath);
    }
    // The sectors written: a stopped image is a shorter one.
    const uint64_t written = m_compress ? [&] {
        const uint64_t blocks = (m_indexPosition - m_dataOffset) / ImageFormat::kIndexEntryBytes;
        const uint64_t sectors = blocks * m_perBlock;
        return sectors < m_done ? sectors : m_done;
    }()
                                        : m_done;
    const uint32_t adler = m_adler;
    CKString check(u"%x-%x");
    check.FormatHex(adler >> 16, 4);
    check.FormatHex(adler & 0xFFFF, 4);
    CKTextBuffer& text = m_descriptorPath.IsEqual(m_askedPath.c_str()) ? m_bare : m_full;
    text.SetValueInt(u"PARAMS", u"NUMBER_OF_SECTORS", static_cast<int64_t>(written));
    text.SetValue(u"CHECK", CKString(), check, nullptr);
    const uint16_t error = text.Save(m_descriptorPath, CKTextBuffer::kAutoUtf8);
    if (error != 0) {
        CKString message(Msg(KernelMsg::WriteFileError));
        message.FormatStr(GetErrorText(error));
        message.FormatStr(m_descriptorPath);
        m_progress.AskError(ErrorClass::FileWrite, message, ErrorAnswer::Abort);
        m_flags |= ImageResult::Stopped;
    }
}

} // namespace

uint8_t WriteDeviceImage(CKDevice& device, const sImageRequest& request)
{
    Writer writer(device, request);
    return writer.Run();
}
