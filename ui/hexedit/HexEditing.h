#pragma once
// The editing logic of the hex edit control, apart from its window so that
// it is built and tested on every build: typing a digit or a character,
// pasting bytes, undo and redo over the control's undo list.
//
// Every edit stores through the view context (only inside the item, only in
// blocks that were read and take stores) and records what it stored.
#include "ui/hexedit/HexUndo.h"
#include "ui/hexedit/ViewContext.h"

#include <cstdint>

class CHexEditing {
public:
    void Attach(CViewContext* context)
    {
        m_context = context;
        m_undo.Clear();
    }
    CViewContext* GetContext() const { return m_context; }
    CHexUndoList& GetUndoList() { return m_undo; }
    bool CanUndo() const { return m_context && m_undo.CanUndo(); }
    bool CanRedo() const { return m_context && m_undo.CanRedo(); }

    // The value of a hexadecimal digit character; false for any other.
    static bool DigitValue(char c, uint8_t& value);
    // The byte with its high or low digit replaced.
    static uint8_t WithDigit(uint8_t byte, uint8_t digit, bool high) {
        return high ? static_cast<uint8_t>((byte & 0x0F) | (digit << 4)) : static_cast<uint8_t>((byte & 0xF0) | digit);
    }

    // Stores one byte at the offset (a typed character, or a typed digit's
    // new value) and records it; the result says whether it was stored.
    HexStoreResult StoreByte(uint64_t offset, uint8_t value);
    // Stores a typed hexadecimal digit into the byte at the offset.
    HexStoreResult TypeDigit(uint64_t offset, char digit, bool highDigit);
    // Stores the bytes from the offset on, as far as the item reaches, and
    // records what was stored.
    HexStoreResult Paste(uint64_t offset, const uint8_t* bytes, uint64_t count);

    // Undo and redo; *caret gets the offset to move to.
    bool Undo(uint64_t* caret, bool* busy = nullptr);
    bool Redo(uint64_t* caret, bool* busy = nullptr);

private:
    CViewContext* m_context = nullptr;
    CHexUndoList m_undo;
};
