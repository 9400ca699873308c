// The device map's record of the calls it received.
#include "kernel/os/devicemap/DeviceMapCallLog.h"

namespace devmap {

// Gives the index of the text in m_texts, adding the text when it is new. Slot 0 holds the empty
// string from the start, so an empty text needs neither a lookup nor an entry in m_numbers.
uint32_t CallLog::Number(const std::string& text)
{
    if (text.empty())
        return 0;
    auto found = m_numbers.find(text);
    if (found != m_numbers.end())
        return found->second;
    const uint32_t n = static_cast<uint32_t>(m_texts.size());
    m_texts.push_back(text);
    m_numbers.emplace(text, n);
    return n;
}

void CallLog::Add(const sDeviceMapCall& call)
{
    // A ring of no slots has nothing to overwrite, and the modulo by m_capacity below would divide
    // by zero.
    if (m_capacity == 0)
        return;
    // Paths differ from call to call only when a caller opens many names:
    // the texts stay few against the entries.
    if (m_texts.size() > 2 * m_capacity)
        DropUnusedTexts();
    sEntry e;
    // Numbers are taken after DropUnusedTexts, which renumbers the texts: one fetched earlier
    // could name the wrong slot.
    e.function = Number(call.function);
    e.target = Number(call.target);
    e.text = Number(call.text);
    e.code = call.code;
    e.offset = call.offset;
    e.length = call.length;
    e.error = call.error;
    if (m_entries.size() < m_capacity) {
        m_entries.push_back(e);
        return;
    }
    // The ring is full, so the oldest entry gives way. With capacity 3 and m_next 2, slot 2 is
    // overwritten and m_next wraps to 0.
    m_entries[m_next] = e;
    m_next = (m_next + 1) % m_capacity;
}

std::vector<sDeviceMapCall> CallLog::All() const
{
    std::vector<sDeviceMapCall> out;
    out.reserve(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i) {
        // While the ring fills, m_next is 0 and this is plain order. Once full, size 3 and m_next
        // 1 give slots 1, 2, 0.
        const sEntry& e = m_entries[(m_next + i) % m_entries.size()];
        sDeviceMapCall call;
        call.function = m_texts[e.function];
        call.target = m_texts[e.target];
        call.text = m_texts[e.text];
        call.code = e.code;
        call.offset = e.offset;
        call.length = e.length;
        call.error = e.error;
        out.push_back(std::move(call));
    }
    return out;
}

void CallLog::Clear()
{
    m_entries.clear();
    m_next = 0;
    m_texts.assign(1, std::string());
    m_numbers.clear();
}

void CallLog::DropUnusedTexts()
{
    std::vector<std::string> kept{std::string()};
    std::unordered_map<std::string, uint32_t> numbers;
    for (sEntry& e : m_entries) {
        for (uint32_t* n : {&e.function, &e.target, &e.text}) {
            if (*n == 0)
                continue;
            const std::string& text = m_texts[*n];
            auto found = numbers.find(text);
            if (found == numbers.end()) {
                found = numbers.emplace(text, static_cast<uint32_t>(kept.size())).first;
                kept.push_back(text);
            }
            *n = found->second;
        }
    }
    // Swapped in last, because the loop reads the old texts by their old numbers.
    m_texts.swap(kept);
    m_numbers.swap(numbers);
}

} // namespace devmap
