#pragma once
// CHexLineField: what the hex line edit control (CEditHexLineCtrl) keeps
// and computes, apart from its window: one field of a binary record -- an
// unsigned integer of 1, 2, 4 or 8 bytes, a number of another width, or a
// byte string of up to 64 bytes -- shown in hexadecimal (blank-separated
// two-digit groups, typed over in place) or in decimal / as text.
//
// The control shows Text() (with TextLimit() as its limit), hands typed
// characters to TypeChar, and calls Parse with its text before every read
// and when it loses the focus. An unchanged text always gives back the
// bytes loaded, whatever the field's width.
#include "kernel/base/tVECTOR.h"

#include <cstdint>
#include <string>

class CHexLineField {
public:
    static constexpr int32_t kMaxLength = 64;

    // ---- fields ------------------------------------------------------------------
    void SetUInt8(uint8_t value) { SetInteger(value, 1); }
    void SetUInt16(uint16_t value) { SetInteger(value, 2); }
    void SetUInt32(uint32_t value) { SetInteger(value, 4); }
    void SetUInt64(uint64_t value) { SetInteger(value, 8); }
    uint8_t GetUInt8() const { return static_cast<uint8_t>(Integer()); }
    uint16_t GetUInt16() const { return static_cast<uint16_t>(Integer()); }
    uint32_t GetUInt32() const { return static_cast<uint32_t>(Integer()); }
    uint64_t GetUInt64() const { return Integer(); }

    // Loads count bytes of the vector from the offset (count -1: to its end,
    // at most 64); nothing unless the range lies inside the vector and holds
    // 1 to 64 bytes. Returns whether it loaded.
    bool LoadBytes(const tVECTOR<uint8_t>& bytes, int32_t offset, int32_t count, bool number);
    // Writes the field's bytes into the vector from the offset (count -1: up
    // to the vector's end); nothing unless the range lies inside it.
    bool StoreBytes(tVECTOR<uint8_t>& bytes, int32_t offset, int32_t count) const;
    // A byte string shown as text: length 1..63 bytes of it, else up to 64
    // characters ending at the first NUL.
    void SetText(const std::string& text, int32_t length);

    // ---- showing ----------------------------------------------------------------
    void SetHexMode(bool hex);
    bool IsHexMode() const { return m_hex; }
    bool IsNumber() const { return m_number; }
    int32_t GetLength() const { return m_length; }
    const uint8_t* GetBuffer() const { return m_buffer; }
    // The text to show and the edit control's text limit (0: none), from the
    // field as it is; this text is the one Parse compares against.
    std::string Text() const;
    uint32_t TextLimit() const;

    // ---- reading back -----------------------------------------------------------
    // Takes the shown text back into the field (hex digits in hex mode,
    // digits in decimal mode, characters in text mode).
    void Parse(const std::string& text);

    // Typing in hexadecimal mode: a digit overwrites the character at the
    // caret (blanks skipped before and after); Backspace puts '0' on the
    // previous digit. Returns false when the character is swallowed with
    // nothing changed; text and caret are updated in place, *changed gets
    // the position of the character replaced.
    static bool TypeChar(std::string& text, size_t& caret, char c, size_t* changed = nullptr);

private:
    void SetInteger(uint64_t value, int32_t width);
    uint64_t Integer() const;
    void StoreInteger(uint64_t value);
    bool IsPlainWidth() const { return m_length == 1 || m_length == 2 || m_length == 4 || m_length == 8; }

    bool m_hex = true;
    bool m_number = false;
    int32_t m_length = -1;
    uint8_t m_buffer[kMaxLength] = {};
    std::string m_shownText; // what Text() last gave, refreshed on every change
    uint32_t m_limit = 0;
    void Refresh();
};
