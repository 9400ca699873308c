/*
 * Keeps blocks in a map by number and their order of use in a list, with each map entry holding
 * its own list position. AddBlock and FindBlock move a block to the front of the list; Trim drops
 * blocks from the back. Erase keeps the map, the list, the memory total, the modified count and
 * the m_recent shortcut in step, so single blocks must leave through it.
 */
#include "ui/hexedit/HexBlockCache.h"

CHexBlockCache::~CHexBlockCache() = default;

void CHexBlockCache::Erase(std::map<int64_t, Entry>::iterator it)
{
    if (m_recent == it->second.block.get())
        m_recent = nullptr;
    // Subtracts the size recorded on entry, not the current one, which may have grown since; the
    // total thus returns exactly what was added.
    m_memory -= it->second.memory;
    if (it->second.block->IsModified())
        --m_modified;
    m_uses.erase(it->second.use);
    m_blocks.erase(it);
}

CHexBlock* CHexBlockCache::AddBlock(std::unique_ptr<CHexBlock> block)
{
    if (!block)
        return nullptr;
    const int64_t number = block->GetNumber();
    auto it = m_blocks.find(number);
    if (it != m_blocks.end()) {
        if (it->second.block.get() == block.get()) {
            // The map already owns this very block; releasing the second owner prevents a double
            // delete.
            block.release();
            return it->second.block.get();
        }
        Erase(it);
    }
    const uint64_t memory = block->MemoryBytes();
    m_memory += memory;
    if (block->IsModified())
        ++m_modified;
    m_uses.push_front(number);
    CHexBlock* stored = block.get();
    m_blocks.emplace(number, Entry{std::move(block), m_uses.begin(), memory});
    m_recent = stored;
    stored->Pin(); // not the one dropped to make room for itself
    Trim();
    stored->Unpin();
    return stored;
}

bool CHexBlockCache::Contains(int64_t number) const
{
    return m_blocks.count(number) != 0;
}

void CHexBlockCache::Clear()
{
    m_recent = nullptr;
    m_blocks.clear();
    m_uses.clear();
    m_unreadable.clear();
    m_memory = 0;
    m_modified = 0;
}

uint64_t CHexBlockCache::GetCachedBytes() const
{
    return m_blocks.empty() ? 0 : m_blocks.size() * m_blocks.begin()->second.block->GetSize();
}

CHexBlock* CHexBlockCache::FindBlock(int64_t number)
{
    if (m_recent && m_recent->GetNumber() == number)
        return m_recent;
    auto it = m_blocks.find(number);
    if (it == m_blocks.end())
        return nullptr;
    // Splicing moves the node without invalidating the iterator stored in the entry.
    if (it->second.use != m_uses.begin())
        m_uses.splice(m_uses.begin(), m_uses, it->second.use);
    m_recent = it->second.block.get();
    return m_recent;
}

void CHexBlockCache::Trim()
{
    if (m_memory <= m_budget)
        return;
    // From the least recently used on; modified and held blocks stay.
    for (auto use = m_uses.end(); use != m_uses.begin() && m_memory > m_budget;) {
        --use;
        auto it = m_blocks.find(*use);
        const CHexBlock& b = *it->second.block;
        if (b.IsModified() || b.IsPinned())
            continue;
        // Erase destroys this list node, so its successor is taken first; the next step back from
        // there reaches the neighbour used more recently. If the remaining blocks are all modified
        // or held, the total stays above the budget.
        auto next = use;
        ++next;
        Erase(it);
        use = next;
    }
}
