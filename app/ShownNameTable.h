#pragma once
// The names shown for kernel names (of volumes, of devices), each kernel
// name to the name given last for it. Thread-safe: the log is written
// from every thread.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CShownNameTable {
public:
    void Set(const std::u16string& kernelName, const std::u16string& shown)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_names[kernelName] = shown;
    }
    // Empty when no name was given.
    std::u16string Find(const std::u16string& kernelName) const
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_names.find(kernelName);
        return it == m_names.end() ? std::u16string() : it->second;
    }
    std::vector<std::pair<std::u16string, std::u16string>> All() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return {m_names.begin(), m_names.end()};
    }
    void Clear()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_names.clear();
    }

private:
    mutable std::mutex m_lock;
    std::map<std::u16string, std::u16string> m_names;
};
