#pragma once
// Whether a text the program shows holds a volume number where a drive
// letter would stand: "(3:)", "(14)", "6:" and the like; the same for the
// lines of a log, and the kernel's mark of a found volume's number.
#include <regex>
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

// The first line of a log that names a volume by its number where a
// letter would stand ("(11:)", "'8:\docs'", "on 15:"); empty when none
// does. Times ("12:34:56") and counts ("Error 8: ...") are no names.
inline std::string LogLineWithVolumeNumber(const std::string& log)
{
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        for (size_t i = 0; i < line.size(); ++i) {
            const bool opens = i == 0 || std::string(" (['\"\t").find(line[i - 1]) != std::string::npos;
            if (line[i] < '0' || line[i] > '9' || !opens)
                continue;
            size_t colon = i;
            while (colon < line.size() && line[colon] >= '0' && line[colon] <= '9')
                ++colon;
            if (colon < line.size() && line[colon] == ':' &&
                (colon + 1 == line.size() || std::string("\\)'\".,]").find(line[colon + 1]) != std::string::npos))
                return line;
            i = colon;
        }
        start = end + 1;
    }
    return std::string();
}

// The first line of a log that names a volume a scan found by the kernel's
// mark of its number ("NEWVOL #0 (Q:)", "FAT4K #0 (11:)") where the trees
// show "NEWVOL 0"; empty when none does.
inline std::string LogLineWithFoundMark(const std::string& log)
{
    const std::regex mark(R"( #[0-9]+ \(([A-Za-z]|[0-9]+):\))");
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        if (std::regex_search(line, mark))
            return line;
        start = end + 1;
    }
    return std::string();
}

} // namespace e2e
