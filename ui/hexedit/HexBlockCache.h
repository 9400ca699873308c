#pragma once
// CHexBlockCache: the blocks a view context has read, by block number
// (ascending, which the save relies on), and the blocks it could not read.
//
// Memory stays within a fixed budget: past it, blocks without change marks
// are dropped, least recently used first, never one whose line a caller
// holds (HexLinePtr) and never a modified one (its changes live only here).
// A dropped block is read again when it is needed. Blocks that could not be
// read are remembered, so each is asked for once, until Clear.
#include "ui/hexedit/HexBlock.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>

class CHexBlockCache {
public:
    // The default budget: what the cached blocks, their lines and marks may
    // take together.
    static constexpr uint64_t kDefaultBudget = 16ull << 20;

    explicit CHexBlockCache(uint64_t budgetBytes = kDefaultBudget) : m_budget(budgetBytes) {}
    virtual ~CHexBlockCache();
    CHexBlockCache(const CHexBlockCache&) = delete;
    CHexBlockCache& operator=(const CHexBlockCache&) = delete;

    // Stores the block under its number; a block stored there before is
    // deleted (unless it is this one). Then trims to the budget. Returns
    // the stored block.
    virtual CHexBlock* AddBlock(std::unique_ptr<CHexBlock> block);
    virtual bool Contains(int64_t number) const;
    // Any stored block has a change mark (counted, no marks are walked).
    virtual bool IsModified() const { return m_modified > 0; }
    // Deletes every block and forgets the unreadable ones.
    virtual void Clear();
    // Stored blocks x the block size of the first; 0 when empty.
    virtual uint64_t GetCachedBytes() const;
    virtual uint64_t GetCount() const { return m_blocks.size(); }

    // The stored block (now the most recently used) or null; a miss adds nothing.
    CHexBlock* FindBlock(int64_t number);

    // Blocks that could not be read.
    void MarkUnreadable(int64_t number) { m_unreadable.insert(number); }
    bool IsUnreadable(int64_t number) const { return m_unreadable.count(number) != 0; }
    void ForgetUnreadable() { m_unreadable.clear(); }

    // Called by the blocks' owner when a block gains or loses its marks.
    void OnModifiedChanged(bool modified) { modified ? ++m_modified : --m_modified; }

    // Every stored block in ascending order of number.
    template <typename F> void ForEach(F f)
    {
        for (auto& [number, entry] : m_blocks)
            f(*entry.block);
    }

    uint64_t GetBudget() const { return m_budget; }
    uint64_t GetMemoryBytes() const { return m_memory; }
    // Drops unmodified, unheld blocks, oldest use first, until the memory
    // fits the budget.
    void Trim();

private:
    struct Entry {
        std::unique_ptr<CHexBlock> block;
        std::list<int64_t>::iterator use;
        uint64_t memory; // what the block took when it came in
    };
    void Erase(std::map<int64_t, Entry>::iterator it);

    uint64_t m_budget;
    uint64_t m_memory = 0;
    int64_t m_modified = 0;
    std::map<int64_t, Entry> m_blocks;
    std::list<int64_t> m_uses; // most recent at the front
    std::set<int64_t> m_unreadable;
    // The block found last (it heads the use list): a paint asks for the
    // same block row after row.
    CHexBlock* m_recent = nullptr;
};
