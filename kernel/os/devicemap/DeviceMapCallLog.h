// The device map's record of the calls it received: the most recent ones
// in a ring of small entries, their texts kept once each.
#pragma once

#include "kernel/os/devicemap/DeviceMap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace devmap {

class CallLog {
public:
    explicit CallLog(size_t capacity) : m_capacity(capacity) {}

    void Add(const sDeviceMapCall& call);
    // The calls kept, oldest first.
    std::vector<sDeviceMapCall> All() const;
    void Clear();

private:
    // One call: its texts by number (0: empty). A copy of the call as it
    // came took four times the room, which for a copy of a volume's files
    // was a fifth of what the program held.
    struct sEntry {
        uint32_t function = 0;
        uint32_t target = 0;
        uint32_t text = 0;
        uint32_t code = 0;
        uint64_t offset = 0;
        uint32_t length = 0;
        uint32_t error = 0;
    };
    uint32_t Number(const std::string& text);
    // Drops the texts no entry names any more once there are many of them.
    void DropUnusedTexts();

    size_t m_capacity;
    std::vector<sEntry> m_entries; // a ring once full: m_next is the oldest
    size_t m_next = 0;
    std::vector<std::string> m_texts{std::string()};
    std::unordered_map<std::string, uint32_t> m_numbers;
};

} // namespace devmap
