#pragma once
// CNodePositions: where each node stands in a node list, by node pointer.
// One flat table (linear probing, no allocation per node): lists of a
// hundred thousand nodes are filled, searched and emptied without a heap
// call per node. A key added twice keeps its first position.
#include <cstddef>
#include <cstdint>
#include <memory>

class CNode;

class CNodePositions {
public:
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }

    // The position of node; null when it is not held.
    const size_t* Find(const CNode* node) const;
    bool Contains(const CNode* node) const { return Find(node) != nullptr; }
    // False (and no change) when node is held already.
    bool Insert(const CNode* node, size_t position);
    // False when node was not held.
    bool Erase(const CNode* node);
    // Keeps the table's room.
    void Clear();
    // Room for count nodes without growing.
    void Reserve(size_t count);

private:
    struct sSlot {
        const CNode* node;
        size_t position;
    };

    size_t Home(const CNode* node) const;
    void Grow(size_t slots);

    std::unique_ptr<sSlot[]> m_slots;
    size_t m_mask = 0; // slot count - 1; the count is a power of two
    size_t m_size = 0;
};
