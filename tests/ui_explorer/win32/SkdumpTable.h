#pragma once
// The attribute table `skdump --load` prints, in the S.M.A.R.T. monitor's
// columns, for the tests that compare the monitor's rows with it.
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct sSkdumpRow {
    int value, worst, threshold, type, update, status;
    long long raw;
};

// skdump's table: id, name, value, worst, threshold, pretty (may hold
// blanks), raw bytes in drive order, type, updates, good, good in the past.
inline std::map<int, sSkdumpRow> SkdumpRows(const std::string& text)
{
    std::map<int, sSkdumpRow> rows;
    std::istringstream in(text);
    std::string line;
    bool table = false;
    while (std::getline(in, line)) {
        if (line.rfind("ID#", 0) == 0) {
            table = true;
            continue;
        }
        if (!table)
            continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (w.size() < 10)
            continue;
        const size_t n = w.size();
        const int id = std::stoi(w[0]);
        sSkdumpRow e{};
        e.value = std::stoi(w[2]);
        e.worst = std::stoi(w[3]);
        e.threshold = std::stoi(w[4]);
        e.type = w[n - 4] == "old-age" ? 1 : 0;
        e.update = w[n - 3] == "offline" ? 1 : 0;
        e.status = w[n - 2] == "no" ? 2 : w[n - 1] == "no" ? 1 : 0;
        // "0x" and six bytes, the first the lowest.
        const std::string hex = w[n - 5].substr(2);
        unsigned long long raw = 0;
        for (int b = 5; b >= 0; --b)
            raw = raw << 8 | std::stoul(hex.substr(static_cast<size_t>(b) * 2, 2), nullptr, 16);
        // The kernel's rule: spin-up time and temperature keep their low word,
        // a temperature above 100 is in tenths.
        if (id == 3 || id == 194)
            raw &= 0xFFFF;
        if (id == 194 && raw > 100)
            raw /= 10;
        e.raw = static_cast<long long>(raw);
        rows[id] = e;
    }
    return rows;
}
