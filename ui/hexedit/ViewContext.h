#pragma once
// CViewContext: the hex editor's data source for one opened item -- a whole
// device, one partition, one logical drive or one file. It cuts the item
// into blocks of a fixed size (a sector, or a cluster for files), reads
// them on demand into its block cache, stores edited bytes in the cached
// blocks, writes changed blocks back through the kernel interfaces, and
// keeps the byte selection and the windows that hear about changes.
//
// Kinds (ViewContextKinds.h): CViewContextDevice, CViewContextPartition,
// CViewContextDrive, CViewContextFile, made by the Create*ViewContext
// functions. The sector editors and the go-to dialog tell them apart by
// class and read the kernel object a kind holds.
//
// Bytes live at their offsets in the item, 0 .. GetSize() - 1. A line is 16
// bytes; line n lies in block n / lines per block. Stores land only inside
// the item, only in blocks that were read and may be written: a read-only
// item (IsWritable false) takes none, and a file's hole takes none.
//
// Reading blocks: a block that cannot be read is remembered and asked for
// once (until DiscardChanges); while another thread holds the kernel lock
// the UI thread does not wait: an uncached block is "pending" and asked for
// again later; a save answers "busy".
//
// Messages to the notification list (HexMessages.h): WM_HEX_VIEW_RESET and
// WM_HEX_BYTES_CHANGED, the latter once per operation (a batch), not per byte.
//
// UI thread only.
#include "ui/hexedit/HexBlock.h"
#include "ui/hexedit/HexBlockCache.h"
#include "ui/hexedit/HexClipboardFormat.h"
#include "ui/hexedit/HexNotify.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CPropertyItem;
class HexUndoRecord;

// How a line or block came back.
enum class HexLineState : uint8_t {
    Ready,      // read (or cached)
    Unreadable, // the medium answered an error, or no data lies there
    Pending,    // another thread holds the kernel: ask again later
    Outside,    // not a line or block of the item
};

// One place of the navigate-to tree (filled by the hex editor window's
// builders; the root is "Disk Access Points").
struct sNavigateEntry {
    std::u16string text;
    int64_t target = -1; // unit (block) number in the view; -1: no place (greyed)
    int64_t value = -1;
    uint32_t kind = 0;    // 0 go to, 1 boot-sector editor, 2 partition-table editor, 3 separator
    uint32_t command = 0; // menu command id; 0 for separators and headings
    std::vector<sNavigateEntry> children;
};

// A span of stored bytes: offset in the item and length.
struct HexSpan {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// What a store of a byte range did.
struct HexStoreResult {
    uint64_t requested = 0;
    uint64_t stored = 0;
    bool cutAtEnd = false;   // part of the range lay past the item's end
    bool skipped = false;    // part lay in blocks that cannot be read or written
    bool pending = false;    // the kernel was busy: nothing was stored
    bool readOnly = false;   // the item takes no stores: nothing was stored
    std::vector<HexSpan> spans; // what was stored, ascending
};

// What a save did.
struct HexSaveResult {
    uint32_t written = 0; // blocks written
    uint32_t failed = 0;  // blocks whose write failed (still marked)
    bool busy = false;    // the kernel was busy: nothing was written
};

class CViewContext : public IHexBlockOwner {
public:
    virtual ~CViewContext();
    CViewContext(const CViewContext&) = delete;
    CViewContext& operator=(const CViewContext&) = delete;

    // ---- what each kind answers ------------------------------------------------
    virtual std::u16string GetName() = 0;
    virtual uint64_t GetSize() = 0;
    std::u16string GetUnitLabel() override = 0;
    virtual std::u16string GetCaption() = 0;
    // The name the program's trees give the item (a disk's model and
    // number), for the user's texts; the kind's own name until it is set.
    void SetItemName(const std::u16string& name) { m_itemName = name; }
    std::u16string GetItemName() { return m_itemName.empty() ? GetName() : m_itemName; }
    virtual int64_t GetLineCount() const { return m_lineCount; }
    // Any cached block has change marks (no marks are walked).
    virtual bool IsModified() const { return m_cache.IsModified(); }
    // The item takes stores; when not, why (for the user).
    bool IsWritable() const { return m_writable; }
    const std::u16string& GetReadOnlyReason() const { return m_readOnlyReason; }

    // ---- geometry -------------------------------------------------------------
    uint32_t GetBlockSize() const { return m_blockSize; }
    uint32_t GetLinesPerBlock() const { return m_linesPerBlock; }
    int64_t GetBlockCount() const { return m_blockCount; }
    int64_t GetShownLineCount() const { return m_shownLineCount; }
    int64_t GetLastLineBytes() const { return m_lastLineBytes; }
    // Bytes of the line inside the item: 16, fewer for a file's last line, 0 past the end.
    uint32_t GetLineByteCount(int64_t line);

    // ---- blocks and lines ------------------------------------------------------
    // The cached block, else a newly read and cached one, else null.
    CHexBlock* GetBlock(int64_t number, HexLineState* state = nullptr);
    // Line n of the item, holding its block in the cache while the pointer
    // lives; null past the line count or when its block cannot be had.
    HexLinePtr GetLine(int64_t line, HexLineState* state = nullptr);
    // Writes the block's bytes back; success clears its marks.
    virtual bool WriteBlock(CHexBlock& block);
    CHexBlockCache& GetCache() { return m_cache; }

    // ---- selection -------------------------------------------------------------
    void SetSelection(uint64_t anchor, int64_t length);
    // Keeps the anchor: length = offset - anchor + 1 after it, offset - anchor - 1 otherwise.
    void ExtendSelection(uint64_t offset);
    uint64_t GetSelectionStart() const;
    uint64_t GetSelectionLength() const;
    uint64_t GetSelectionAnchor() const { return m_anchor; }
    int64_t GetSelectionRawLength() const { return m_selection; }
    bool IsSelected(uint64_t offset) const;

    // ---- ranges ------------------------------------------------------------------
    // Copies the bytes of [offset, offset + count) in address order, at most
    // capacity bytes and none past the item's end. Bytes of lines that cannot
    // be read are 0 and keep their offsets (*unreadable says whether there
    // were any; *pending that the kernel was busy for some). The 15
    // characters "HEX_EDIT_CB_END" and a NUL follow the copied bytes: the
    // buffer holds capacity + 16 bytes. Returns the bytes copied.
    uint64_t ReadRange(uint8_t* buffer, uint64_t capacity, uint64_t offset, uint64_t count,
                       bool* unreadable = nullptr, bool* pending = nullptr);
    // Stores count bytes from the offset on, block by block, inside the item
    // only, skipping blocks that cannot be read; one WM_HEX_BYTES_CHANGED.
    // When the kernel is busy and a block is not cached, nothing is stored.
    HexStoreResult WriteRange(uint64_t offset, const uint8_t* bytes, uint64_t count);
    // Stores bytes at the spans given (span i's bytes from bytes + the span's
    // offset - base): an undo or redo puts back exactly what its edit stored.
    HexStoreResult WriteSpans(uint64_t base, const uint8_t* bytes, const std::vector<HexSpan>& spans);
    // Sets or clears the marks of every cached byte of the range.
    void MarkRange(uint64_t offset, uint64_t length, bool set);
    // Marks each cached byte of the range exactly when it differs from the medium.
    void RemarkRange(uint64_t offset, uint64_t length);
    // After an undo or redo of the record: its stored bytes marked again by
    // what the medium holds (only its own bytes; HexUndo.cpp).
    void RemarkFromUndo(const HexUndoRecord& record);

    // Fills the copy of [start, start + length) (clipped to the item):
    // binary gets the bytes then the 15 marker characters (no NUL), text the
    // kind's text and its NUL. binaryCapacity and textCapacity are the
    // blocks' sizes (the marker needs 16 bytes of the first, the NUL one of
    // the second); the copy ends where either is full. Bytes of unreadable
    // lines keep their offsets: 0 in binary, "??" or '?' in the text.
    // False (both empty) when the kernel was busy for an uncached block.
    bool CopyAsText(std::vector<uint8_t>& binary, uint64_t binaryCapacity, std::string& text, uint64_t textCapacity,
                    hexclip::CopyKind kind, uint64_t start, uint64_t length);

    // ---- files -----------------------------------------------------------------
    // Writes the selection (at most 64 KiB) to a file; generic_exception on failure.
    void SaveSelectionToFile(const std::u16string& path);
    // Stores a file's bytes (at most 64 KiB) at the selection start;
    // generic_exception on failure (and a warning when the end cut it).
    HexStoreResult InsertFromFile(const std::u16string& path);

    // ---- changes -----------------------------------------------------------------
    // Drops every cached block and every unsaved change; blocks are read anew.
    void DiscardChanges();
    // Writes every modified block, in ascending order.
    HexSaveResult WriteModifiedBlocks();
    // The medium changed under the view (a sector editor wrote it): every
    // cached block without changes takes what the medium holds now, blocks
    // that could not be read are tried again when next shown, blocks with
    // changes keep them. False when the kernel was busy (nothing read).
    bool ReloadUnmodified();

    // ---- batches of stores: one WM_HEX_BYTES_CHANGED at the end ---------------------
    class Batch {
    public:
        explicit Batch(CViewContext& context) : m_context(context) { ++m_context.m_batchDepth; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        CViewContext& m_context;
    };

    // ---- windows -----------------------------------------------------------------
    void AddWindow(HexWindow window);
    void RemoveWindow(HexWindow window);
    void ClearWindows() { m_windows.clear(); }
    const std::vector<HexWindow>& GetWindows() const { return m_windows; }
    // Sends to each listed window in order; a window that is gone is removed
    // instead; stops at the first non-zero answer, which it returns.
    intptr_t Broadcast(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // WM_HEX_VIEW_RESET with this context (withContext) or 0.
    void NotifyViewReset(bool withContext);

    // ---- property and navigate-to trees ------------------------------------------------
    void SetProperties(std::unique_ptr<CPropertyItem> properties);
    CPropertyItem* GetProperties() const { return m_properties.get(); }
    sNavigateEntry& GetNavigateRoot() { return m_navigateRoot; }

    // IHexBlockOwner
    void OnBytesStored(CHexBlock& block) override;
    void OnModifiedChanged(CHexBlock& block, bool modified) override;

protected:
    // Becomes the current view context.
    explicit CViewContext(uint64_t cacheBudget = CHexBlockCache::kDefaultBudget);

    // Block size (a multiple of 16), the item's size in bytes, the line
    // count and the shown line count with its last line's bytes.
    void SetGeometry(uint32_t blockSize, uint64_t size, int64_t lineCount, int64_t shownLineCount,
                     int64_t lastLineBytes);
    uint64_t GeometrySize() const { return m_size; }
    // Geometry over whole sectors (shown lines = lines); false for a sector
    // size the editor cannot cut into lines.
    bool SetSectorGeometry(uint32_t bytesPerSector, int64_t sectors);
    void SetShownLines(int64_t shownLineCount, int64_t lastLineBytes)
    {
        m_shownLineCount = shownLineCount;
        m_lastLineBytes = lastLineBytes;
    }

public:
    // A sector or cluster size the editor can cut into lines: 16 .. 64 KiB, a multiple of 16.
    static bool UsableBlockSize(uint64_t size) { return size >= 16 && size <= 0x10000 && size % 16 == 0; }

protected:
    void SetReadOnly(std::u16string reason);

    // How a kind reads a block.
    enum class BlockRead : uint8_t { Ok, Failed, Hole };
    virtual bool HasKernelObject() const = 0;
    virtual BlockRead ReadBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes) = 0;
    // 0 on success, else the kernel's error code.
    virtual uint16_t WriteBlockBytes(int64_t number, tVECTOR<uint8_t>& bytes) = 0;

private:
    friend class Batch;
    void EndBatch();
    // Calls f(block, position, count) for each cached block's piece of the range.
    template <typename F> void ForEachCachedPiece(uint64_t offset, uint64_t length, F f);
    // The blocks of [offset, offset + count) are all cached.
    bool AllCached(uint64_t offset, uint64_t count) const;
    HexStoreResult StoreSpans(uint64_t base, const uint8_t* bytes, const std::vector<HexSpan>& wanted,
                              uint64_t requested);

    uint32_t m_blockSize = 512;
    uint64_t m_size = 0;
    int64_t m_shownLineCount = 0;
    int64_t m_lastLineBytes = 16;
    sNavigateEntry m_navigateRoot;
    int64_t m_lineCount = 0;
    uint32_t m_linesPerBlock = 32;
    int64_t m_blockCount = 0;
    uint64_t m_anchor = 0;
    int64_t m_selection = 0;
    std::vector<HexWindow> m_windows;
    std::unique_ptr<CPropertyItem> m_properties;
    CHexBlockCache m_cache;
    bool m_writable = true;
    std::u16string m_itemName;
    std::u16string m_readOnlyReason;
    tVECTOR<uint8_t> m_readBuffer; // what the kinds read into, kept between reads
    int32_t m_batchDepth = 0;
    bool m_changedInBatch = false;
};

// The one live view context of the process (the last one made; none once it
// is destroyed).
CViewContext* GetCurrentViewContext();
void SetCurrentViewContext(CViewContext* context);
