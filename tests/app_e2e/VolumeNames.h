#pragma once
// Whether a text the program shows holds a volume number where a drive
// letter would stand: "(3:)", "(14)", "6:" and the like.
#include <string>

namespace e2e {

inline bool ShowsVolumeNumber(const std::wstring& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9')
            continue;
        size_t end = i;
        while (end < text.size() && text[end] >= L'0' && text[end] <= L'9')
            ++end;
        const bool colon = end < text.size() && text[end] == L':';
        const bool bracketed = i > 0 && text[i - 1] == L'(' && end < text.size() && text[end] == L')';
        if (colon || bracketed)
            return true;
        i = end;
    }
    return false;
}

} // namespace e2e
