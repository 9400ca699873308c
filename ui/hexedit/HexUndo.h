#pragma once
// The undo list of the hex edit control: one record per edit (a typed
// digit or character, a paste), each holding the bytes before and after and
// the spans the edit actually stored (bytes in blocks that could not be
// read, or past the item's end, were never stored and are never put back).
// Records before the position are applied, those from it on are undone.
//
// An undo or redo stores its record's bytes by their length (data that
// happens to hold the clipboard's end marker is stored whole) and marks
// exactly its own bytes again by what the medium holds, so after any mix of
// edits, saves and undos the marks show every byte that differs from the
// medium, and a long chain of undos costs one record each.
#include "ui/hexedit/ViewContext.h"

#include <cstdint>
#include <memory>
#include <vector>

class HexUndoRecord {
public:
    // stored: the spans the edit stored (absolute offsets inside the record);
    // empty means every byte.
    HexUndoRecord(uint64_t offset, const uint8_t* oldBytes, const uint8_t* newBytes, uint64_t length,
                  const std::vector<HexSpan>& stored = {});
    HexUndoRecord(HexUndoRecord&&) noexcept = default;
    HexUndoRecord& operator=(HexUndoRecord&&) noexcept = default;

    uint64_t GetOffset() const { return m_offset; }
    uint64_t GetLength() const { return m_length; }
    const uint8_t* GetOld() const { return Bytes(); }
    const uint8_t* GetNew() const { return Bytes() + m_length; }
    // The spans the edit stored.
    std::vector<HexSpan> GetStored() const;
    // What the record takes in memory, itself included.
    uint64_t MemoryBytes() const;

private:
    const uint8_t* Bytes() const { return m_heap ? m_heap.get() : m_inline; }

    uint64_t m_offset;
    uint64_t m_length;
    std::unique_ptr<uint8_t[]> m_heap;              // old then new, when they do not fit inline
    std::unique_ptr<std::vector<HexSpan>> m_partial; // when not every byte was stored
    uint8_t m_inline[8] = {};                        // old then new for records of up to 4 bytes
};

class CHexUndoList {
public:
    // Drops every record from the position on, appends the new one, and puts
    // the position at the end.
    void Push(HexUndoRecord record);
    void Clear();
    bool CanUndo() const { return m_position > 0; }
    bool CanRedo() const { return m_position < m_records.size(); }
    size_t GetPosition() const { return m_position; }
    size_t GetCount() const { return m_records.size(); }
    const HexUndoRecord& GetRecord(size_t i) const { return m_records[i]; }

    // Puts back the old bytes of the record before the position (what the
    // edit stored) and moves the position back; false when there is none or
    // the kernel is busy for an uncached block (*busy then; nothing changes).
    // *caret gets the record's offset.
    bool Undo(CViewContext& context, uint64_t* caret, bool* busy = nullptr);
    // Stores the new bytes of the record at the position again and moves the
    // position on; *caret gets the offset after the record.
    bool Redo(CViewContext& context, uint64_t* caret, bool* busy = nullptr);

    uint64_t MemoryBytes() const;

private:
    bool Apply(CViewContext& context, const HexUndoRecord& record, bool undo, bool* busy);

    std::vector<HexUndoRecord> m_records;
    size_t m_position = 0;
};
