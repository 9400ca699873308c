#include "nodes/NodePositions.h"

#include <algorithm>

namespace {
// At most three quarters of the slots are used: probe runs stay short.
bool Crowded(size_t used, size_t slots) { return used * 4 > slots * 3; }
} // namespace

size_t CNodePositions::Home(const CNode* node) const
{
    // Nodes are aligned heap blocks: the low bits say nothing; a
    // multiplicative hash spreads the rest.
    const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node)) >> 4;
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 17) & m_mask;
}

const size_t* CNodePositions::Find(const CNode* node) const
{
    if (!m_slots || !node)
        return nullptr;
    for (size_t i = Home(node);; i = (i + 1) & m_mask) {
        const sSlot& slot = m_slots[i];
        if (slot.node == node)
            return &slot.position;
        if (!slot.node)
            return nullptr;
    }
}

bool CNodePositions::Insert(const CNode* node, size_t position)
{
    if (!node)
        return false;
    if (!m_slots || Crowded(m_size + 1, m_mask + 1))
        Grow(std::max<size_t>(16, (m_mask + 1) * 2));
    for (size_t i = Home(node);; i = (i + 1) & m_mask) {
        sSlot& slot = m_slots[i];
        if (slot.node == node)
            return false;
        if (!slot.node) {
            slot = {node, position};
            ++m_size;
            return true;
        }
    }
}

bool CNodePositions::Erase(const CNode* node)
{
    if (!m_slots || !node)
        return false;
    size_t hole = Home(node);
    while (m_slots[hole].node != node) {
        if (!m_slots[hole].node)
            return false;
        hole = (hole + 1) & m_mask;
    }
    // Backward shift: every later slot of the run whose home does not lie
    // between the hole and itself moves into the hole, so lookups never
    // stop early at it.
    for (size_t i = (hole + 1) & m_mask; m_slots[i].node; i = (i + 1) & m_mask) {
        const size_t home = Home(m_slots[i].node);
        const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
        if (stays)
            continue;
        m_slots[hole] = m_slots[i];
        hole = i;
    }
    m_slots[hole] = {nullptr, 0};
    --m_size;
    return true;
}

void CNodePositions::Clear()
{
    if (m_slots)
        std::fill(m_slots.get(), m_slots.get() + m_mask + 1, sSlot{nullptr, 0});
    m_size = 0;
}

void CNodePositions::Reserve(size_t count)
{
    size_t slots = m_slots ? m_mask + 1 : 16;
    while (Crowded(count, slots))
        slots *= 2;
    if (!m_slots || slots > m_mask + 1)
        Grow(slots);
}

void CNodePositions::Grow(size_t slots)
{
    std::unique_ptr<sSlot[]> old = std::move(m_slots);
    const size_t oldCount = old ? m_mask + 1 : 0;
    m_slots.reset(new sSlot[slots]());
    m_mask = slots - 1;
    for (size_t i = 0; i < oldCount; ++i) {
        if (!old[i].node)
            continue;
        size_t at = Home(old[i].node);
        while (m_slots[at].node)
            at = (at + 1) & m_mask;
        m_slots[at] = old[i];
    }
}
