#pragma once
// A text made again from another with spans of it replaced, left to right;
// what lies between the spans is copied as it stands.
#include <string>

class CTextSplice {
public:
    explicit CTextSplice(const std::u16string& text) : m_text(text) {}
    CTextSplice(const CTextSplice&) = delete;
    CTextSplice& operator=(const CTextSplice&) = delete;

    // Replaces the text from `from` up to `to` (from at or after the end of
    // the span replaced before).
    void Replace(size_t from, size_t to, const std::u16string& with)
    {
        if (!m_changed)
            m_out.reserve(m_text.size());
        m_out.append(m_text, m_copied, from - m_copied);
        m_out += with;
        m_copied = to;
        m_changed = true;
    }
    // Where the text not yet copied begins: the end of the last span.
    size_t Copied() const { return m_copied; }
    // The text with every span replaced.
    std::u16string Result()
    {
        if (!m_changed)
            return m_text;
        m_out.append(m_text, m_copied, std::u16string::npos);
        m_copied = m_text.size();
        return m_out;
    }

private:
    const std::u16string& m_text;
    std::u16string m_out;
    size_t m_copied = 0;
    bool m_changed = false;
};
