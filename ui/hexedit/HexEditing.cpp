/*
 * Turns typed digits and pasted bytes into stores through the attached view context and keeps what
 * undo needs. A digit is merged into the byte read from the context and handed to StoreByte, which
 * is a Paste of one byte, so these edits share one path for storing and recording. Undo and Redo
 * run the list against the same context; without a context, calls that need one do nothing and
 * report an empty result or false.
 */
#include "ui/hexedit/HexEditing.h"

#include <vector>

bool CHexEditing::DigitValue(char c, uint8_t& value)
{
    if (c >= '0' && c <= '9')
        value = static_cast<uint8_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
        value = static_cast<uint8_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
        value = static_cast<uint8_t>(c - 'a' + 10);
    else
        return false;
    return true;
}

HexStoreResult CHexEditing::StoreByte(uint64_t offset, uint8_t value)
{
    return Paste(offset, &value, 1);
}

HexStoreResult CHexEditing::TypeDigit(uint64_t offset, char digit, bool highDigit)
{
    uint8_t d = 0;
    if (!m_context || !DigitValue(digit, d))
        return HexStoreResult();
    uint8_t old[1 + 16];
    bool unreadable = false, pending = false;
    // The other half of the byte comes from the item, so a byte that cannot be read yet or at all
    // is not touched. With 0x3A in place, a typed F gives 0xFA as the high digit and 0x3F as the
    // low one.
    if (m_context->ReadRange(old, 1, offset, 1, &unreadable, &pending) != 1 || unreadable || pending) {
        HexStoreResult r;
        r.requested = 1;
        r.pending = pending;
        r.skipped = unreadable;
        return r;
    }
    return StoreByte(offset, WithDigit(old[0], d, highDigit));
}

HexStoreResult CHexEditing::Paste(uint64_t offset, const uint8_t* bytes, uint64_t count)
{
    if (!m_context || count == 0)
        return HexStoreResult();
    std::vector<uint8_t> old(static_cast<size_t>(count) + 16);
    // The old bytes have to be read before WriteRange replaces them; the undo record is built from
    // this copy.
    m_context->ReadRange(old.data(), count, offset, count);
    HexStoreResult r = m_context->WriteRange(offset, bytes, count);
    // A store may cover several spans with gaps, so the record runs from offset to the end of the
    // last one: for offset 100 and a last span of 10 bytes at 140 the length is 50. Calling back()
    // relies on a stored count above 0 coming with at least one span.
    if (r.stored > 0) {
        // The record reaches to the end of what was stored.
        const uint64_t length = r.spans.back().offset + r.spans.back().length - offset;
        m_undo.Push(HexUndoRecord(offset, old.data(), bytes, length, r.spans));
    }
    return r;
}

bool CHexEditing::Undo(uint64_t* caret, bool* busy)
{
    return m_context && m_undo.Undo(*m_context, caret, busy);
}

bool CHexEditing::Redo(uint64_t* caret, bool* busy)
{
    return m_context && m_undo.Redo(*m_context, caret, busy);
}
