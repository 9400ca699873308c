#pragma once
// The data the hex editor shows, held in blocks: one CHexBlock per sector
// (or per cluster of a file) that was read, cut into 16-byte lines
// (CHexLine), with one change mark per byte.
//
// A mark is set when a byte is stored and cleared when the block was
// written back. An undo or redo marks the bytes it stored again by what the
// medium holds (Remark): a block keeps a copy of its bytes as last read or
// written from the first store on, so every byte that differs from the
// medium is marked, whatever mix of edits, saves and undos came before.
//
// A block belongs to a view context (its owner), which gives it the unit
// label and hears about stores and mark changes; a block may allow stores
// only in its first bytes (the store limit: the item ends inside it, or it
// is a hole or a read-only item's, limit 0).
#include "kernel/base/tVECTOR.h"
#include "ui/hexedit/BitArray.h"
#include "ui/hexedit/HexCell.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CHexBlock;

// What a block needs of the view context that owns it.
class IHexBlockOwner {
public:
    virtual std::u16string GetUnitLabel() = 0;
    // A byte of the block was stored.
    virtual void OnBytesStored(CHexBlock& block) = 0;
    // The block went from no marks to some, or back.
    virtual void OnModifiedChanged(CHexBlock& block, bool modified) = 0;

protected:
    ~IHexBlockOwner() = default;
};

class CHexLine {
public:
    CHexLine(CHexBlock* block, uint32_t number, uint8_t* data, uint8_t* marks);

    // Byte columns 0..15; other columns read as the empty description and 0.
    HexCellInfo GetCell(int32_t column) const;
    uint8_t GetByte(int32_t column) const;
    // Stores through the block (marked, announced); false outside 0..15 or
    // where the block takes no store.
    bool SetByte(int32_t column, uint8_t byte);
    bool IsModified() const { return m_marks.AnySet(); }
    bool IsChanged(int32_t column) const { return column >= 0 && column < 16 && m_marks.Test(column); }

    uint32_t GetNumber() const { return m_number; }
    uint64_t GetOffset() const { return m_offset; }
    int64_t GetBlockNumber() const;
    CHexBlock* GetBlock() const { return m_block; }
    const uint8_t* GetData() const { return m_data; }

    // With the flag FormatOffsetHex (offset, 4), else "%08I64d" of the offset.
    std::string GetOffsetText(bool hexadecimal) const;
    // "XX " per byte, the eighth followed by "  -  " instead of the blank.
    std::string GetHexText() const;
    // The shown characters of the 16 bytes.
    std::string GetCharText() const;

private:
    CHexBlock* m_block;
    uint32_t m_number;
    uint64_t m_offset;
    uint8_t* m_data;
    CBitArray m_marks; // a view of 16 bits over the block's marks
};

class CHexBlock {
public:
    // Copies the bytes (a shorter vector is padded with zeros to the block
    // size), computes the offset, clears the marks and makes the lines.
    // blockSize is a multiple of 16.
    CHexBlock(int64_t number, const tVECTOR<uint8_t>& bytes, uint32_t blockSize, IHexBlockOwner* owner = nullptr,
              uint32_t storeLimit = UINT32_MAX);
    virtual ~CHexBlock();
    CHexBlock(const CHexBlock&) = delete;
    CHexBlock& operator=(const CHexBlock&) = delete;

    // The bytes as the block holds them now (what a write sends out).
    tVECTOR<uint8_t>& GetBytes() { return m_bytes; }
    const uint8_t* GetData() const { return m_data; }
    int64_t GetNumber() const { return m_number; }
    uint64_t GetOffset() const { return m_offset; }
    uint32_t GetSize() const { return m_size; }
    uint32_t GetLineCount() const { return static_cast<uint32_t>(m_lines.size()); }
    // Line i, or null unless 0 <= i < block size / 16.
    CHexLine* GetLine(int64_t i);

    uint8_t GetByte(int64_t position) const;
    // Stores a byte, sets its mark and tells the owner; nothing (false)
    // outside the block or past the store limit.
    bool SetByte(int64_t position, uint8_t byte);
    HexCellInfo GetCell(int64_t position) const;
    bool IsChanged(int64_t position) const { return position >= 0 && m_marks.Test(static_cast<uint64_t>(position)); }

    // Bytes from the block's start that may be stored (0: none).
    uint32_t GetStoreLimit() const { return m_storeLimit; }
    bool IsModified() const { return m_marked > 0; }
    uint64_t GetMarkedCount() const { return m_marked; }

    // Sets or clears marks: a negative position, or a range ending past the
    // block, changes nothing; position 0 with count 0 means all marks;
    // count 0 elsewhere runs to the block's end.
    void MarkRange(int64_t position, int64_t count, bool set);
    // Marks each byte of the range exactly when it differs from what the
    // medium holds (the range clipped to the block).
    void Remark(int64_t position, int64_t count);
    // The block's bytes are now on the medium: the medium's copy takes them
    // and every mark clears.
    void OnWritten();
    // The medium changed under an unmodified block: it takes the bytes read
    // again (padded with zeros as the constructor does). False, and nothing
    // changed, when the block holds changes of its own.
    bool Reload(const tVECTOR<uint8_t>& bytes);

    // Lines handed out hold the block in the cache (never evicted while held).
    void Pin() { ++m_pins; }
    void Unpin() { --m_pins; }
    bool IsPinned() const { return m_pins > 0; }
    // Memory the block takes, for the cache's budget.
    uint64_t MemoryBytes() const;

private:
    friend class CHexLine;
    void SetMark(uint64_t i, bool set);
    void CountChanged(uint64_t before);

    int64_t m_number;
    uint64_t m_offset;
    uint32_t m_size;
    uint32_t m_storeLimit;
    IHexBlockOwner* m_owner;
    tVECTOR<uint8_t> m_bytes;
    uint8_t* m_data = nullptr; // block 0 of m_bytes: one contiguous array
    CBitArray m_marks;
    uint64_t m_marked = 0;
    std::unique_ptr<uint8_t[]> m_medium; // the medium's bytes, from the first store on
    std::vector<CHexLine> m_lines;
    int32_t m_pins = 0;
};

// A line handed out by a view context: holds its block in the cache while
// it lives. Use it like a pointer; null when the line could not be had.
class HexLinePtr {
public:
    HexLinePtr() = default;
    explicit HexLinePtr(CHexLine* line) : m_line(line)
    {
        if (m_line)
            m_line->GetBlock()->Pin();
    }
    ~HexLinePtr() { Reset(); }
    HexLinePtr(const HexLinePtr& o) : HexLinePtr(o.m_line) {}
    HexLinePtr& operator=(const HexLinePtr& o)
    {
        if (this != &o) {
            HexLinePtr copy(o);
            Swap(copy);
        }
        return *this;
    }
    HexLinePtr(HexLinePtr&& o) noexcept : m_line(o.m_line) { o.m_line = nullptr; }
    HexLinePtr& operator=(HexLinePtr&& o) noexcept
    {
        if (this != &o) {
            Reset();
            m_line = o.m_line;
            o.m_line = nullptr;
        }
        return *this;
    }
    void Reset()
    {
        if (m_line)
            m_line->GetBlock()->Unpin();
        m_line = nullptr;
    }
    void Swap(HexLinePtr& o) noexcept { std::swap(m_line, o.m_line); }
    CHexLine* get() const { return m_line; }
    CHexLine* operator->() const { return m_line; }
    CHexLine& operator*() const { return *m_line; }
    explicit operator bool() const { return m_line != nullptr; }

private:
    CHexLine* m_line = nullptr;
};
