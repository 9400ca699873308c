#pragma once
// A dialog template built in memory (DLGTEMPLATE and its items in one WORD
// buffer), for pages whose controls the program lays out itself.
#include <windows.h>

#include <cstdint>
#include <vector>

// Builds a DLGTEMPLATE with its items in a WORD buffer.
class TemplateBuilder {
public:
    void Begin(short cx, short cy, const wchar_t* title)
    {
        AlignDword();
        PutDword(DS_CONTROL | WS_CHILD | WS_CAPTION | DS_SETFONT);
        PutDword(0);
        m_countAt = m_words.size();
        m_words.push_back(0); // item count, filled in later
        Put(0), Put(0), Put(static_cast<WORD>(cx)), Put(static_cast<WORD>(cy));
        Put(0); // no menu
        Put(0); // the default class
        PutText(title);
        Put(8);
        PutText(L"MS Shell Dlg");
    }
    void Item(DWORD style, short x, short y, short cx, short cy, int32_t id, WORD atom, const wchar_t* className,
              const wchar_t* text)
    {
        AlignDword();
        PutDword(style | WS_CHILD | WS_VISIBLE);
        PutDword(0);
        Put(static_cast<WORD>(x)), Put(static_cast<WORD>(y)), Put(static_cast<WORD>(cx)), Put(static_cast<WORD>(cy));
        Put(static_cast<WORD>(id));
        if (className) {
            PutText(className);
        } else {
            Put(0xFFFF);
            Put(atom);
        }
        PutText(text ? text : L"");
        Put(0); // no creation data
        ++m_words[m_countAt];
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

private:
    void Put(WORD w) { m_words.push_back(w); }
    void PutDword(DWORD d)
    {
        Put(LOWORD(d));
        Put(HIWORD(d));
    }
    void PutText(const wchar_t* s)
    {
        for (; *s; ++s)
            Put(static_cast<WORD>(*s));
        Put(0);
    }
    void AlignDword()
    {
        if (m_words.size() % 2)
            Put(0);
    }
    std::vector<WORD> m_words;
    size_t m_countAt = 0;
};

// The system classes of dialog items, by atom.
namespace dlgtemplate {
constexpr WORD kButton = 0x0080;
constexpr WORD kEdit = 0x0081;
constexpr WORD kStatic = 0x0082;
} // namespace dlgtemplate
