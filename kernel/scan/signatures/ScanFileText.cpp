// Text documents (RTF, XML, HTML): a character scanner that follows the
// nesting across sectors and ends the document at its first control
// character.
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/signatures/CScanFile.h"

#include <cstring>

namespace {

// Finds RTF, XML and HTML documents that begin at a sector start and measures them as later
// sectors arrive. DetectText recognises the opening token, then follows nesting by a depth, a
// stack or a small state number, depending on the kind. The m_text members carry all of this from
// one call to the next, so sectors must come in order while a document is open. The first control
// character ends the document, which is reported if its nesting is closed and dropped otherwise.
uint64_t Bit(int b) { return uint64_t{1} << b; }

// Bytes of the next sector a token may reach into: the longest token,
// "<![CDATA[", is 18 bytes in 16-bit characters.
constexpr uint32_t kTextTail = 32;
// DetectText holds the RTF depth to 255 as well, and LoadState takes the depth back through a
// uint8_t, so a higher limit there would not survive a saved session.
constexpr size_t kMaxStack = 255;

uint16_t Lower(uint16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint16_t>(c + 32) : c; }

// Per document kind (RTF, XML, HTML), the 8-bit characters inside a
// document that change nothing: blanks and text without a token's first
// character. Runs of them are passed over at once.
struct sPlainBytes {
    // Control characters other than tab, CR and LF stay false, so the fast skip stops at them and
    // the end of the document is noticed.
    bool plain[3][256] = {};
    sPlainBytes()
    {
        static const char* const kTokenStarts[3] = {"\\{}", "<-]?/>", "<>"};
        for (int kind = 0; kind < 3; ++kind) {
            for (int c = 0x20; c < 256; ++c)
                plain[kind][c] = true;
            plain[kind]['\t'] = plain[kind]['\r'] = plain[kind]['\n'] = true;
            for (const char* t = kTokenStarts[kind]; *t; ++t)
                plain[kind][static_cast<uint8_t>(*t)] = false;
        }
    }
};

} // namespace

// Reads one character at a byte position, low byte first when wide: 3C 00 gives '<'. False means
// the character does not fit in avail, and c is then left alone.
bool CScanFile::TextCharAt(const uint8_t* buf, uint32_t avail, uint32_t pos, uint16_t& c) const
{
    if (m_textWide) {
        if (pos + 2 > avail)
            return false;
        c = static_cast<uint16_t>(buf[pos] | buf[pos + 1] << 8);
    } else {
        if (pos + 1 > avail)
            return false;
        c = buf[pos];
    }
    return true;
}

// A token cut off by the end of avail counts as no match, which is why the buffer has to reach
// past the sector. Folding covers ASCII letters.
bool CScanFile::TextMatch(const uint8_t* buf, uint32_t avail, uint32_t pos, const char* token, bool foldCase) const
{
    const uint32_t step = m_textWide ? 2 : 1;
    for (uint32_t i = 0; token[i]; ++i) {
        uint16_t c = 0;
        if (!TextCharAt(buf, avail, pos + i * step, c))
            return false;
        const uint16_t want = static_cast<uint8_t>(token[i]);
        if (foldCase ? Lower(c) != Lower(want) : c != want)
            return false;
    }
    return true;
}

uint8_t CScanFile::DetectText(const uint8_t* s)
{
    const uint32_t bps = m_bps;
    uint32_t pos = 0;
    // Width is decided just once, at the start of a document; later sectors have no byte order
    // mark and rely on the stored m_textWide.
    if (m_textStart < 0) {
        m_textWide = 0;
        if (s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) {
            pos = 3;
        } else if (s[0] == 0xFF && s[1] == 0xFE) {
            m_textWide = 1;
            pos = 2;
        }
    } else {
        // The last token of the sector before may have reached into this one; those bytes are
        // already dealt with.
        pos = m_textCarry;
    }
    if (m_textStart < 0) {
        // Only "{" or "<" (after blanks) can begin a document: most sectors
        // are turned away without a copy.
        uint32_t i = pos;
        const uint32_t unit = m_textWide ? 2 : 1;
        while (i + unit <= bps && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n') &&
               (unit == 1 || s[i + 1] == 0))
            i += unit;
        if (i + unit > bps || (s[i] != '{' && s[i] != '<') || (unit == 2 && s[i + 1] != 0))
            return 0;
    }
    uint32_t avail = 0;
    const uint8_t* b = Extended(s, kTextTail, avail);
    // Leaves before the open document's state has moved, so the same sector can be scanned again.
    if (m_windowFlags)
        return m_windowFlags;
    const uint32_t step = m_textWide ? 2 : 1;
    const uint32_t bodyStart = pos;
    // The fallback stands in for an empty stack and so decides what each token does at the
    // outermost level: '<' lets a tag open there, while for "</" the same fallback leads to a
    // clear.
    auto top = [&](char fallback) { return m_textStack.empty() ? fallback : m_textStack.back(); };
    static const sPlainBytes kPlain;
    while (pos < bps) {
        if (m_textStart >= 0 && step == 1) {
            const bool* plain = kPlain.plain[m_textType == Bit(37) ? 0 : m_textType == Bit(38) ? 1 : 2];
            while (pos < bps && plain[b[pos]])
                ++pos;
            if (pos >= bps)
                break;
        }
        uint16_t c = 0;
        if (!TextCharAt(b, avail, pos, c))
            break;
        if (c == '\t' || c == '\r' || c == '\n' || c == ' ') {
            pos += step;
            continue;
        }
        if (m_textStart < 0) {
            // RTF must follow the sector start or byte order mark directly; the XML and HTML
            // openings may have blanks before them.
            if (pos == bodyStart && TextMatch(b, avail, pos, "{\\rtf", true)) {
                m_textType = Bit(37);
                m_textDepth = 1;
                pos += 5 * step;
            } else if (TextMatch(b, avail, pos, "<?xml", false)) {
                m_textType = Bit(38);
                m_textStack.clear();
                // The declaration is itself open at this point and is popped by its "?>".
                m_textStack.push_back('?');
                pos += 5 * step;
            } else if (TextMatch(b, avail, pos, "<html", true)) {
                m_textType = Bit(39);
                m_textDepth = 3;
                pos += 5 * step;
            } else if (TextMatch(b, avail, pos, "<!DOCTYPE", true)) {
                m_textType = Bit(39);
                m_textDepth = 1;
                pos += 9 * step;
            } else {
                return 0;
            }
            // The document starts at the sector, not at the token, so a byte order mark and
            // leading blanks count towards its size.
            m_textStart = m_current;
            continue;
        }
        // Tab, CR and LF were passed above, so this is a real end. The control character is not
        // counted: start 100, current 102, 512-byte sectors and pos 40 give 1064 bytes. Text after
        // the closing token is included up to here.
        if (c < 0x20) {
            const bool closed = m_textType == Bit(37)   ? m_textDepth == 0
                                : m_textType == Bit(38) ? m_textStack.empty()
                                                        : m_textDepth == 0;
            if (closed && (m_mask & m_textType))
                AddFoundFile(m_textType, static_cast<uint64_t>(m_textStart),
                             static_cast<uint64_t>(m_current - m_textStart) * bps + pos, std::string());
            ClearText();
            return 0;
        }
        bool clear = false;
        // Characters of the token after its first one, which the step at the loop's end adds:
        // "-->" sets 2 and moves on 3.
        uint32_t skip = 0;
        if (m_textType == Bit(37)) {
            if (c == '\\') {
                // Passes the character after the backslash, so the escaped braces \{ and \} do not
                // change the depth.
                skip = 1;
            } else if (c == '{') {
                // Depth 0 means the outermost group has closed, so another group cannot belong to
                // this document.
                if (m_textDepth == 0 || m_textDepth == 255)
                    clear = true;
                else
                    ++m_textDepth;
            } else if (c == '}') {
                if (m_textDepth == 0)
                    clear = true;
                else
                    --m_textDepth;
            }
        } else if (m_textType == Bit(38) && c != '<' && c != '-' && c != ']' && c != '?' && c != '/' && c != '>') {
            // No XML token begins with any other character.
        } else if (m_textType == Bit(38)) {
            // The top of the stack tells what is open: '<' a tag, '>' element content, '/' a
            // closing tag, '?' an instruction, '-' a comment, 'D' CDATA. After the declaration,
            // <a><b/></a> goes through <, >, ><, >, / and ends empty, which is closed.
            auto push = [&](char ch) {
                if (m_textStack.size() >= kMaxStack)
                    clear = true;
                else
                    m_textStack.push_back(ch);
            };
            auto pop = [&]() {
                if (m_textStack.empty())
                    clear = true;
                else
                    m_textStack.pop_back();
            };
            // Longer tokens must be tried before the single '<' and '>' they contain. Inside a
            // comment or CDATA, markup of other kinds changes nothing; a second opener of the same
            // kind drops the document.
            if (TextMatch(b, avail, pos, "<!--", false)) {
                const char t = top('<');
                if (t == '/' || t == '<' || t == '>' || t == '?')
                    push('-');
                else if (t == '-')
                    clear = true;
                skip = 3;
            } else if (TextMatch(b, avail, pos, "-->", false)) {
                const char t = top(0);
                if (t == '-')
                    pop();
                else if (t == '/' || t == '<' || t == '>' || t == '?')
                    clear = true;
                skip = 2;
            } else if (TextMatch(b, avail, pos, "<![CDATA[", true)) {
                const char t = top('>');
                if (t == '>')
                    push('D');
                else if (t == '/' || t == '<' || t == '?' || t == 'D')
                    clear = true;
                skip = 8;
            } else if (TextMatch(b, avail, pos, "]]>", false)) {
                const char t = top(0);
                if (t == 'D')
                    pop();
                else if (t == '/' || t == '<' || t == '>' || t == '?')
                    clear = true;
                skip = 2;
            } else if (TextMatch(b, avail, pos, "<?", false)) {
                const char t = top('>');
                if (t == '>')
                    push('?');
                else if (t == '/' || t == '<' || t == '?')
                    clear = true;
                skip = 1;
            } else if (TextMatch(b, avail, pos, "?>", false)) {
                const char t = top(0);
                if (t == '?')
                    pop();
                else if (t == '/' || t == '<' || t == '>' || t == 0)
                    clear = true;
                skip = 1;
            } else if (TextMatch(b, avail, pos, "</", false)) {
                // An empty stack reads as '<' and is cleared, so back() below always has an
                // element to replace.
                const char t = top('<');
                if (t == '>')
                    m_textStack.back() = '/';
                else if (t == '/' || t == '<' || t == '?')
                    clear = true;
                skip = 1;
            } else if (c == '<') {
                const char t = top('<');
                if (t == '/' || t == '<' || t == '>' || t == '?')
                    push('<');
            } else if (TextMatch(b, avail, pos, "/>", false)) {
                const char t = top(0);
                if (t == '<')
                    pop();
                else if (t == '/' || t == '>' || t == '?' || t == 0)
                    clear = true;
                skip = 1;
            } else if (c == '>') {
                const char t = top(0);
                if (t == '/')
                    pop();
                else if (t == '<')
                    m_textStack.back() = '>';
                else if (t == '>' || t == '?' || t == 0)
                    clear = true;
            }
        } else if (c == '<' || c == '>') {
            // HTML nesting is not followed; m_textDepth is a state: 1 inside the doctype, 2
            // waiting for "<html", 3 waiting for "</html>", 0 closed.
            if (m_textDepth == 1 && c == '>') {
                m_textDepth = 2;
            } else if (m_textDepth == 2 && TextMatch(b, avail, pos, "<html", true)) {
                m_textDepth = 3;
                skip = 4;
            } else if (m_textDepth == 3 && TextMatch(b, avail, pos, "</html>", true)) {
                m_textDepth = 0;
                skip = 6;
            }
        }
        if (clear) {
            // The rest of the sector is not searched: a new document can begin only at a later
            // sector's start.
            ClearText();
            return 0;
        }
        pos += (skip + 1) * step;
    }
    if (m_textStart >= 0) {
        // A document that reaches past the device end has no end to see.
        if (avail <= bps && pos >= bps && m_current + 1 >= m_scanner->GetTotalSectors()) {
            ClearText();
            return 0;
        }
        // A wide "<![CDATA[" at byte 508 of a 512-byte sector moves pos to 526, so the next sector
        // starts at 14.
        m_textCarry = pos >= bps ? pos - bps : 0;
    }
    return 0;
}
