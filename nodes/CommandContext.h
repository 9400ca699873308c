#pragma once
// The targets of a command: one node (CSingleContext) or a list of nodes
// (CMultiContext). Neither owns its nodes. A node can be deleted while a
// command holds it (a refresh re-reads the device), so each target is kept
// with its serial and answered only while the live-node register still
// has it. Callers hold the kernel lock while they use what they were given.
#include "nodes/Nodes.h"

#include <cstdint>
#include <string>
#include <vector>

class CNode;

class CSingleContext {
public:
    virtual ~CSingleContext() = default;

    // The base accepts any node; commands accept only the kinds they work on.
    virtual bool SetTarget(CNode* node);
    // The target's display name, or "- undefined -" without one.
    virtual void Describe(std::u16string& text);

    // The target, or null when none was set or it was deleted since.
    CNode* GetTarget() const;
    void Clear();

private:
    CNode* m_target = nullptr;
    uint64_t m_serial = 0;
};

class CMultiContext {
public:
    CMultiContext() = default;
    virtual ~CMultiContext() = default;
    CMultiContext(const CMultiContext&) = delete;
    CMultiContext& operator=(const CMultiContext&) = delete;

    // The base appends the node; commands accept only the kinds they work on.
    virtual void AddTarget(CNode* node);
    // Replaces the targets by the accepted nodes of the list; null changes nothing.
    virtual void SetTargets(const CNodes* list);
    // "%s; " of each target's column 2, trailing blanks removed.
    virtual void Describe(std::u16string& text);

    // The target at index, or null when out of range or deleted since.
    CNode* GetTarget(int32_t index) const;
    int32_t GetTargetCount() const { return static_cast<int32_t>(m_serials.size()); }
    void Clear();

protected:
    // Appends without asking AddTarget (for overrides that accepted the node).
    void AppendTarget(CNode* node);

private:
    CNodes m_targets; // the nodes as given, never owned
    std::vector<uint64_t> m_serials;
};
