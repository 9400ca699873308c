/*
 * Serves an item's bytes from a cache of fixed-size blocks, filled on demand through the read and
 * write functions each kind supplies. Painting, copying and storing go through GetBlock, which
 * tries the kernel lock rather than waiting and reports why a block is not to be had. Stores
 * change only cached blocks; WriteModifiedBlocks later carries them to the medium. Blocks call
 * back into the context as their owner, and an open batch folds those calls into a single message
 * to the listed windows. Geometry must be set before blocks or lines are asked for, since the
 * initial block count is 0.
 */
#include "ui/hexedit/ViewContext.h"

#include "app/GenericException.h"
#include "app/Platform.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeText.h"
#include "nodes/PropertyItem.h"
#include "ui/hexedit/HexMessages.h"
#include "ui/hexedit/ViewContextTexts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Answers a reference to the function's static pointer, so the getter, the setter, the constructor
// and the destructor work on the same variable.
CViewContext*& Current()
{
    static CViewContext* current = nullptr;
    return current;
}

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Appends a span, joining it to the last when they touch.
void AddSpan(std::vector<HexSpan>& spans, uint64_t offset, uint64_t length)
{
    // Only the last span is compared, so joining relies on the caller adding spans in ascending
    // order: 500 + 12 followed by 512 + 88 becomes 500 + 100.
    if (!spans.empty() && spans.back().offset + spans.back().length == offset)
        spans.back().length += length;
    else
        spans.push_back(HexSpan{offset, length});
}

} // namespace

CViewContext* GetCurrentViewContext()
{
    return Current();
}

void SetCurrentViewContext(CViewContext* context)
{
    Current() = context;
}

CViewContext::CViewContext(uint64_t cacheBudget) : m_cache(cacheBudget)
{
    m_navigateRoot.text = u"Disk Access Points";
    Current() = this;
}

CViewContext::~CViewContext()
{
    // Another context may have become current meanwhile: clear only our own.
    if (Current() == this)
        Current() = nullptr;
}

void CViewContext::SetGeometry(uint32_t blockSize, uint64_t size, int64_t lineCount, int64_t shownLineCount,
                               int64_t lastLineBytes)
{
    // Rounds down to whole 16-byte lines (520 becomes 512). A size below 16 would become 0 and
    // make the divisions by block size and lines per block fail, so 16 takes its place.
    m_blockSize = blockSize / 16 * 16;
    if (m_blockSize == 0)
        m_blockSize = 16;
    m_linesPerBlock = m_blockSize / 16;
    m_size = size;
    m_lineCount = lineCount > 0 ? lineCount : 0;
    m_shownLineCount = shownLineCount;
    m_lastLineBytes = lastLineBytes;
    // Rounds up, so a partly filled last block counts: 33 lines at 32 per block make 2 blocks.
    m_blockCount = (m_lineCount + m_linesPerBlock - 1) / m_linesPerBlock;
}

bool CViewContext::SetSectorGeometry(uint32_t bytesPerSector, int64_t sectors)
{
    if (!UsableBlockSize(bytesPerSector))
        return false;
    const uint64_t perSector = bytesPerSector / 16;
    // Largest sector count whose byte size, lines times 16, still fits a signed 64-bit number;
    // larger counts are cut to it.
    const uint64_t limit = static_cast<uint64_t>(INT64_MAX) / 16 / perSector; // no overflow
    // 100 sectors of 512 bytes give 100 * 32 = 3200 lines and 51200 bytes; a zero or negative
    // count gives an empty item.
    const int64_t lines =
        sectors > 0 ? static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(sectors), limit) * perSector) : 0;
    SetGeometry(bytesPerSector, static_cast<uint64_t>(lines) * 16, lines, lines, 0);
    return true;
}

// Nothing in the class sets the flag back. StoreSpans refuses from then on, and GetBlock gives
// newly read blocks a store limit of 0, which WriteBlock refuses too.
void CViewContext::SetReadOnly(std::u16string reason)
{
    m_writable = false;
    m_readOnlyReason = std::move(reason);
}

uint32_t CViewContext::GetLineByteCount(int64_t line)
{
    if (line < 0 || line >= m_lineCount)
        return 0;
    const uint64_t start = static_cast<uint64_t>(line) * 16;
    if (start >= m_size)
        return 0;
    return m_size - start >= 16 ? 16u : static_cast<uint32_t>(m_size - start);
}

// ---- blocks and lines --------------------------------------------------------

CHexBlock* CViewContext::GetBlock(int64_t number, HexLineState* state)
{
    HexLineState dummy;
    HexLineState& st = state ? *state : dummy;
    if (!HasKernelObject() || number < 0 || number >= m_blockCount) {
        st = HexLineState::Outside;
        return nullptr;
    }
    // The cache and the list of unreadable blocks are asked before the kernel lock is tried, so
    // known blocks get their answer even while another thread holds it.
    if (CHexBlock* cached = m_cache.FindBlock(number)) {
        st = HexLineState::Ready;
        return cached;
    }
    if (m_cache.IsUnreadable(number)) {
        st = HexLineState::Unreadable;
        return nullptr;
    }
    // The UI thread never waits for the kernel.
    CKernelTry kernel;
    if (!kernel.Held()) {
        st = HexLineState::Pending;
        return nullptr;
    }
    tVECTOR<uint8_t>& bytes = m_readBuffer;
    bytes.SetSize(0);
    BlockRead read = ReadBlockBytes(number, bytes);
    if (read == BlockRead::Failed) {
        // Remembered so that repeated painting does not send the same failing read to the medium
        // again; ReloadUnmodified and DiscardChanges make a new attempt possible.
        m_cache.MarkUnreadable(number);
        st = HexLineState::Unreadable;
        return nullptr;
    }
    // The limit is the number of leading bytes that accept stores. With 512-byte blocks and an
    // item of 1000 bytes, block 1 starts at 512 and gets 488. It stays 0 for a read-only item and
    // for a hole.
    uint32_t limit = 0;
    const uint64_t start = static_cast<uint64_t>(number) * m_blockSize;
    if (m_writable && read == BlockRead::Ok && start < m_size)
        limit = m_size - start >= m_blockSize ? m_blockSize : static_cast<uint32_t>(m_size - start);
    if (read == BlockRead::Hole)
        bytes.SetSize(0); // reads as zeros
    std::unique_ptr<CHexBlock> block;
    try {
        // The block gets this context as its owner and reports stores and mark changes to
        // OnBytesStored and OnModifiedChanged.
        block = std::make_unique<CHexBlock>(number, bytes, m_blockSize, this, limit);
    } catch (const std::bad_alloc&) {
        st = HexLineState::Pending; // no memory now: not the medium's fault
        return nullptr;
    }
    st = HexLineState::Ready;
    return m_cache.AddBlock(std::move(block));
}

HexLinePtr CViewContext::GetLine(int64_t line, HexLineState* state)
{
    HexLineState dummy;
    HexLineState& st = state ? *state : dummy;
    if (line < 0 || line >= m_lineCount) {
        st = HexLineState::Outside;
        return HexLinePtr();
    }
    CHexBlock* block = GetBlock(line / m_linesPerBlock, &st);
    if (!block)
        return HexLinePtr();
    return HexLinePtr(block->GetLine(line % m_linesPerBlock));
}

// A store limit of 0 marks a block that must not reach the medium, such as a hole or one of a
// read-only item. The marks are cleared only after the kernel reports success (0), so a failed
// block stays modified and can be saved again.
bool CViewContext::WriteBlock(CHexBlock& block)
{
    if (!HasKernelObject() || block.GetStoreLimit() == 0)
        return false;
    if (WriteBlockBytes(block.GetNumber(), block.GetBytes()) != 0)
        return false;
    block.OnWritten();
    return true;
}

// ---- selection ---------------------------------------------------------------------

void CViewContext::SetSelection(uint64_t anchor, int64_t length)
{
    m_anchor = anchor;
    m_selection = length;
}

// The sign of the length holds the direction, and the anchor byte stays selected both ways. From
// anchor 10, offset 12 gives 3 (bytes 10 to 12), offset 10 gives -1 (byte 10 alone) and offset 8
// gives -3 (bytes 8 to 10).
void CViewContext::ExtendSelection(uint64_t offset)
{
    const int64_t delta = static_cast<int64_t>(offset - m_anchor);
    m_selection = offset > m_anchor ? delta + 1 : delta - 1;
}

uint64_t CViewContext::GetSelectionStart() const
{
    // The unsigned addition wraps on purpose: anchor 10 with length -3 gives 10 - 3 + 1 = 8.
    return m_selection >= 0 ? m_anchor : m_anchor + static_cast<uint64_t>(m_selection) + 1;
}

uint64_t CViewContext::GetSelectionLength() const
{
    // Negated as an unsigned number, because negating the lowest signed value would overflow.
    return m_selection >= 0 ? static_cast<uint64_t>(m_selection) : 0 - static_cast<uint64_t>(m_selection);
}

bool CViewContext::IsSelected(uint64_t offset) const
{
    if (m_selection == 0)
        return false;
    const uint64_t start = GetSelectionStart();
    // Comparing the distance from the start avoids the sum of start and length, which could wrap.
    return offset >= start && offset - start < GetSelectionLength();
}

// ---- ranges -------------------------------------------------------------------------

bool CViewContext::AllCached(uint64_t offset, uint64_t count) const
{
    // Must come first: with a count of 0 the last offset below would lie before the range, or wrap
    // at offset 0.
    if (count == 0)
        return true;
    const int64_t first = static_cast<int64_t>(offset / m_blockSize);
    const int64_t last = static_cast<int64_t>((offset + count - 1) / m_blockSize);
    for (int64_t n = first; n <= last; ++n) {
        // A block known to be unreadable counts as well, since GetBlock answers for it without the
        // kernel.
        if (!m_cache.Contains(n) && !m_cache.IsUnreadable(n))
            return false;
    }
    return true;
}

uint64_t CViewContext::ReadRange(uint8_t* buffer, uint64_t capacity, uint64_t offset, uint64_t count,
                                 bool* unreadable, bool* pending)
{
    if (unreadable)
        *unreadable = false;
    if (pending)
        *pending = false;
    uint64_t n = count < capacity ? count : capacity;
    // Clips by subtraction, so a huge count cannot wrap past the size.
    if (offset >= m_size)
        n = 0;
    else if (n > m_size - offset)
        n = m_size - offset;
    CKernelTry kernel; // held once for the whole range when it is free
    uint64_t done = 0;
    while (done < n) {
        const uint64_t at = offset + done;
        const uint64_t p = at % m_blockSize;
        const uint64_t take = std::min<uint64_t>(n - done, m_blockSize - p);
        HexLineState st;
        CHexBlock* block = GetBlock(static_cast<int64_t>(at / m_blockSize), &st);
        if (block) {
            std::memcpy(buffer + done, block->GetData() + p, take);
        } else {
            // Missing bytes become zeros instead of being left out, so every later byte keeps its
            // distance from the range's start.
            std::memset(buffer + done, 0, take);
            if (st == HexLineState::Pending && pending)
                *pending = true;
            else if (unreadable)
                *unreadable = true;
        }
        done += take;
    }
    // Written after the bytes really copied, not at the capacity, which is why the buffer needs 16
    // bytes beyond its capacity.
    std::memcpy(buffer + n, hexclip::kEndMarker, hexclip::kEndMarkerLength + 1);
    return n;
}

// Common path of WriteRange and WriteSpans, which clip the spans to the item first. The byte for
// item offset x is bytes[x - base], so no span may start before base.
HexStoreResult CViewContext::StoreSpans(uint64_t base, const uint8_t* bytes, const std::vector<HexSpan>& wanted,
                                        uint64_t requested)
{
    HexStoreResult result;
    result.requested = requested;
    if (!m_writable) {
        result.readOnly = requested > 0;
        return result;
    }
    CKernelTry kernel;
    if (!kernel.Held()) {
        // Only what is cached can be stored now; all or nothing.
        for (const HexSpan& s : wanted) {
            if (!AllCached(s.offset, s.length)) {
                result.pending = true;
                return result;
            }
        }
    }
    // Opened after the early returns. Its destructor sends the one message when the function ends,
    // and only if a block reported a store.
    Batch batch(*this);
    for (const HexSpan& s : wanted) {
        uint64_t at = s.offset;
        const uint64_t end = s.offset + s.length;
        while (at < end) {
            // Cuts the span at block borders: with 512-byte blocks, offset 500 and length 100
            // become 12 bytes at position 500 of block 0 and 88 at the start of block 1.
            const uint64_t p = at % m_blockSize;
            const uint64_t take = std::min<uint64_t>(end - at, m_blockSize - p);
            CHexBlock* block = GetBlock(static_cast<int64_t>(at / m_blockSize));
            uint64_t storable = 0;
            if (block && p < block->GetStoreLimit())
                storable = std::min<uint64_t>(take, block->GetStoreLimit() - p);
            for (uint64_t i = 0; i < storable; ++i)
                block->SetByte(static_cast<int64_t>(p + i), bytes[at - base + i]);
            if (storable > 0) {
                AddSpan(result.spans, at, storable);
                result.stored += storable;
            }
            if (storable < take)
                result.skipped = true;
            // Advances by the whole piece, even when little or none of it could be stored, so the
            // loop ends and the blocks behind an unreadable one still get their bytes.
            at += take;
        }
    }
    return result;
}

HexStoreResult CViewContext::WriteRange(uint64_t offset, const uint8_t* bytes, uint64_t count)
{
    uint64_t n = count;
    bool cut = false;
    if (offset >= m_size) {
        n = 0;
        cut = count > 0;
    } else if (n > m_size - offset) {
        // With a size of 1000, 20 bytes at offset 990 are cut to 10, while the result still
        // reports 20 as requested.
        n = m_size - offset;
        cut = true;
    }
    std::vector<HexSpan> spans;
    if (n > 0)
        spans.push_back(HexSpan{offset, n});
    HexStoreResult result = StoreSpans(offset, bytes, spans, count);
    // The cut is reported only when the store was really tried; for a busy kernel or a read-only
    // item those flags alone are the reason.
    result.cutAtEnd = cut && !result.pending && !result.readOnly;
    return result;
}

HexStoreResult CViewContext::WriteSpans(uint64_t base, const uint8_t* bytes, const std::vector<HexSpan>& spans)
{
    // Counts the full lengths, including what lies past the end, so a caller can compare requested
    // with stored.
    uint64_t total = 0;
    std::vector<HexSpan> inside;
    for (const HexSpan& s : spans) {
        total += s.length;
        if (s.offset < m_size)
            inside.push_back(HexSpan{s.offset, std::min<uint64_t>(s.length, m_size - s.offset)});
    }
    return StoreSpans(base, bytes, inside, total);
}

template <typename F> void CViewContext::ForEachCachedPiece(uint64_t offset, uint64_t length, F f)
{
    uint64_t at = offset;
    const uint64_t end = offset + length;
    while (at < end && at < m_size) {
        const uint64_t p = at % m_blockSize;
        const uint64_t take = std::min<uint64_t>(end - at, m_blockSize - p);
        // Looks in the cache only and never reads the medium; blocks that are not cached are
        // passed over.
        if (CHexBlock* block = m_cache.FindBlock(static_cast<int64_t>(at / m_blockSize)))
            f(*block, static_cast<int64_t>(p), static_cast<int64_t>(take));
        at += take;
    }
}

void CViewContext::MarkRange(uint64_t offset, uint64_t length, bool set)
{
    ForEachCachedPiece(offset, length, [set](CHexBlock& b, int64_t p, int64_t n) { b.MarkRange(p, n, set); });
}

void CViewContext::RemarkRange(uint64_t offset, uint64_t length)
{
    ForEachCachedPiece(offset, length, [](CHexBlock& b, int64_t p, int64_t n) { b.Remark(p, n); });
}

// ---- files ----------------------------------------------------------------------------

void CViewContext::SaveSelectionToFile(const std::u16string& path)
{
    const uint64_t length = GetSelectionLength();
    if (length > hextext::kFileLimit)
        throw generic_exception(hextext::kSaveTooLarge, kExError);
    // The 16 extra bytes take the end marker and its NUL that ReadRange appends; they are not
    // written to the file.
    std::vector<uint8_t> buffer(static_cast<size_t>(length) + 16);
    bool pending = false;
    const uint64_t n = ReadRange(buffer.data(), length, GetSelectionStart(), length, nullptr, &pending);
    // Checked before the file is opened, because opening with "wb" would already have emptied an
    // existing file.
    if (pending)
        throw generic_exception(hextext::kKernelBusy, kExWarning);
    FilePtr file(platform::OpenFile(path, "wb"));
    if (!file)
        throw generic_exception(nodetext::Fill(hextext::kCannotCreateFile, path), kExError);
    const bool written = std::fwrite(buffer.data(), 1, static_cast<size_t>(n), file.get()) == n;
    // Buffered bytes may fail to reach the disk only at closing, so that result counts too. The
    // release keeps the smart pointer from closing the file a second time, and fclose stands first
    // so that it runs even after a short write.
    if (std::fclose(file.release()) != 0 || !written)
        throw generic_exception(nodetext::Fill(hextext::kCannotCreateFile, path), kExError);
}

HexStoreResult CViewContext::InsertFromFile(const std::u16string& path)
{
    FilePtr file(platform::OpenFile(path, "rb"));
    if (!file)
        throw generic_exception(nodetext::Fill(hextext::kCannotOpenFile, path), kExError);
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        throw generic_exception(hextext::kErrorReadingFile, kExError);
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        throw generic_exception(hextext::kErrorReadingFile, kExError);
    if (static_cast<uint64_t>(size) > hextext::kFileLimit)
        throw generic_exception(hextext::kInsertTooLarge, kExError);
    // One byte more than needed, so that an empty file still gives a real buffer.
    std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1);
    const size_t read = std::fread(bytes.data(), 1, static_cast<size_t>(size), file.get());
    file.reset();
    if (read < static_cast<size_t>(size))
        throw generic_exception(hextext::kErrorReadingFile, kExError);
    HexStoreResult result = WriteRange(GetSelectionStart(), bytes.data(), static_cast<uint64_t>(size));
    // Runs after the store: if it throws, the bytes already stored stay in the cached blocks as
    // unsaved changes.
    hextext::ThrowIfIncomplete(result, GetItemName(), GetReadOnlyReason());
    return result;
}

// ---- changes ---------------------------------------------------------------------------

void CViewContext::DiscardChanges()
{
    m_cache.Clear();
}

HexSaveResult CViewContext::WriteModifiedBlocks()
{
    HexSaveResult result;
    if (!IsModified())
        return result;
    // Taken once before the first block, so a busy kernel is reported before anything is written.
    CKernelTry kernel;
    if (!kernel.Held()) {
        result.busy = true;
        return result;
    }
    m_cache.ForEach([&](CHexBlock& block) {
        if (!block.IsModified())
            return;
        // One failed block does not stop the save; the rest are still tried and counted.
        if (WriteBlock(block))
            ++result.written;
        else
            ++result.failed;
    });
    return result;
}

bool CViewContext::ReloadUnmodified()
{
    // Done before the lock is tried, so unreadable blocks get another chance even when this call
    // answers false.
    m_cache.ForgetUnreadable();
    CKernelTry kernel;
    if (!kernel.Held())
        return false;
    bool changed = false;
    m_cache.ForEach([&](CHexBlock& block) {
        // Skipped because a reload would overwrite the user's unsaved bytes.
        if (block.IsModified())
            return;
        tVECTOR<uint8_t>& bytes = m_readBuffer;
        bytes.SetSize(0);
        const BlockRead read = ReadBlockBytes(block.GetNumber(), bytes);
        if (read == BlockRead::Failed)
            return; // shown as it was; the next save leaves it alone
        if (read == BlockRead::Hole)
            bytes.SetSize(0);
        // Reload stands on the left so that it runs for every block; the other way round, the
        // first change would short-circuit the remaining reloads.
        changed = block.Reload(bytes) || changed;
    });
    if (changed)
        Broadcast(WM_HEX_BYTES_CHANGED, 0, 0);
    return true;
}

// ---- batches and windows -----------------------------------------------------------------

CViewContext::Batch::~Batch()
{
    // Batches may nest; only the end of the outermost one brings the depth to 0 and sends the
    // message.
    if (--m_context.m_batchDepth == 0)
        m_context.EndBatch();
}

void CViewContext::EndBatch()
{
    if (!m_changedInBatch)
        return;
    // Cleared before sending, so a store made by a window while it handles the message sets the
    // flag anew and is not lost.
    m_changedInBatch = false;
    Broadcast(WM_HEX_BYTES_CHANGED, 0, 0);
}

void CViewContext::OnBytesStored(CHexBlock&)
{
    if (m_batchDepth > 0)
        m_changedInBatch = true;
    else
        Broadcast(WM_HEX_BYTES_CHANGED, 0, 0);
}

void CViewContext::OnModifiedChanged(CHexBlock&, bool modified)
{
    // The cache keeps track of modified blocks, which lets IsModified answer without walking any
    // marks.
    m_cache.OnModifiedChanged(modified);
}

void CViewContext::AddWindow(HexWindow window)
{
    // Duplicates are not checked: a window added twice is listed twice, and RemoveWindow drops
    // both entries.
    m_windows.push_back(window);
}

void CViewContext::RemoveWindow(HexWindow window)
{
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), window), m_windows.end());
}

intptr_t CViewContext::Broadcast(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return hexnotify::SendInOrder(m_windows, message, wParam, lParam);
}

void CViewContext::NotifyViewReset(bool withContext)
{
    Broadcast(WM_HEX_VIEW_RESET, withContext ? reinterpret_cast<uintptr_t>(this) : 0, 0);
}

void CViewContext::SetProperties(std::unique_ptr<CPropertyItem> properties)
{
    // Takes ownership and destroys the previous tree, so pointers from an earlier GetProperties
    // become invalid here.
    m_properties = std::move(properties);
}
