/*
 * Keeps the before and after bytes of edits and replays them through the view context. Push cuts
 * off the undone tail and appends; Undo and Redo pick the record on either side of m_position and
 * hand it to Apply, which writes the stored spans and then renews their marks. The position moves
 * only after Apply succeeds, so a busy kernel leaves the list as it was.
 */
#include "ui/hexedit/HexUndo.h"

#include <cstring>

HexUndoRecord::HexUndoRecord(uint64_t offset, const uint8_t* oldBytes, const uint8_t* newBytes, uint64_t length,
                             const std::vector<HexSpan>& stored)
    : m_offset(offset), m_length(length)
{
    uint8_t* bytes = m_inline;
    // Old and new bytes share one buffer: an edit of 4 bytes needs 8 and stays inline, one of 5
    // needs 10 and goes to the heap.
    if (2 * length > sizeof m_inline) {
        m_heap.reset(new uint8_t[2 * length]);
        bytes = m_heap.get();
    }
    if (length > 0) {
        std::memcpy(bytes, oldBytes, length);
        std::memcpy(bytes + length, newBytes, length);
    }
    // A fully stored edit keeps no span list; GetStored rebuilds its single span from offset and
    // length.
    const bool whole = stored.empty() || (stored.size() == 1 && stored[0].offset == offset && stored[0].length == length);
    if (!whole)
        m_partial = std::make_unique<std::vector<HexSpan>>(stored);
}

std::vector<HexSpan> HexUndoRecord::GetStored() const
{
    if (m_partial)
        return *m_partial;
    return m_length > 0 ? std::vector<HexSpan>{HexSpan{m_offset, m_length}} : std::vector<HexSpan>{};
}

uint64_t HexUndoRecord::MemoryBytes() const
{
    return sizeof(HexUndoRecord) + (m_heap ? 2 * m_length : 0) +
           (m_partial ? sizeof(*m_partial) + m_partial->capacity() * sizeof(HexSpan) : 0);
}

void CViewContext::RemarkFromUndo(const HexUndoRecord& record)
{
    for (const HexSpan& s : record.GetStored())
        RemarkRange(s.offset, s.length);
}

void CHexUndoList::Push(HexUndoRecord record)
{
    m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(m_position), m_records.end());
    m_records.push_back(std::move(record));
    m_position = m_records.size();
}

void CHexUndoList::Clear()
{
    m_records.clear();
    m_position = 0;
}

bool CHexUndoList::Apply(CViewContext& context, const HexUndoRecord& record, bool undo, bool* busy)
{
    if (busy)
        *busy = false;
    const std::vector<HexSpan> spans = record.GetStored();
    // One notice for the stores and the marks together.
    CViewContext::Batch batch(context);
    const HexStoreResult r =
        context.WriteSpans(record.GetOffset(), undo ? record.GetOld() : record.GetNew(), spans);
    // Leaves before the marks are touched; the false result keeps the caller's position, so the
    // same step can be tried again.
    if (r.pending) {
        if (busy)
            *busy = true;
        return false;
    }
    context.RemarkFromUndo(record);
    return true;
}

bool CHexUndoList::Undo(CViewContext& context, uint64_t* caret, bool* busy)
{
    if (!CanUndo())
        return false;
    const HexUndoRecord& record = m_records[m_position - 1];
    if (!Apply(context, record, true, busy))
        return false;
    --m_position;
    if (caret)
        *caret = record.GetOffset();
    return true;
}

bool CHexUndoList::Redo(CViewContext& context, uint64_t* caret, bool* busy)
{
    if (!CanRedo())
        return false;
    const HexUndoRecord& record = m_records[m_position];
    if (!Apply(context, record, false, busy))
        return false;
    ++m_position;
    // Redo puts the caret behind the bytes, undo at their start: for 4 bytes at offset 100, 104
    // and 100.
    if (caret)
        *caret = record.GetOffset() + record.GetLength();
    return true;
}

uint64_t CHexUndoList::MemoryBytes() const
{
    // Only the unused capacity is added here, since each record's own MemoryBytes already includes
    // its sizeof.
    uint64_t n = sizeof(*this) + (m_records.capacity() - m_records.size()) * sizeof(HexUndoRecord);
    for (const HexUndoRecord& r : m_records)
        n += r.MemoryBytes();
    return n;
}
