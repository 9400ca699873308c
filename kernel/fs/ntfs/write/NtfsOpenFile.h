#pragma once
// What OpenFile hands out: the file's record, the default stream's
// position and the positions of the named streams written through it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct sNtfsOpenFile {
    int64_t record = -1;
    uint64_t position = 0;
    bool writable = false;
    std::vector<std::pair<std::u16string, uint64_t>> streams;

    uint64_t& StreamPosition(const std::u16string& name)
    {
        for (auto& s : streams)
            if (s.first == name)
                return s.second;
        streams.emplace_back(name, 0);
        return streams.back().second;
    }
};
