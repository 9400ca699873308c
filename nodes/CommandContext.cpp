/*
 * Keeps the targets of commands as pairs of node pointer and serial, and checks each pair against
 * the live-node register on every read. Setting a target stores both values; GetTarget goes
 * through Live, so a deleted node reads as null instead of a dangling pointer. The describing
 * methods use the same path.
 */
#include "nodes/CommandContext.h"

#include "nodes/Node.h"
#include "nodes/NodeKernel.h"

namespace {
// The node while the register still has it under the same serial.
CNode* Live(CNode* node, uint64_t serial)
{
    if (!node)
        return nullptr;
    // The stored pointer is only compared, not dereferenced, so it may already dangle here.
    return livenodes::Find(serial) == node ? node : nullptr;
}
} // namespace

bool CSingleContext::SetTarget(CNode* node)
{
    m_target = node;
    m_serial = node ? node->GetSerial() : 0;
    return true;
}

void CSingleContext::Describe(std::u16string& text)
{
    CNode* node = GetTarget();
    text = node ? node->GetColumnText(nodecolumn::kName) : std::u16string(u"- undefined -");
}

CNode* CSingleContext::GetTarget() const { return Live(m_target, m_serial); }

void CSingleContext::Clear()
{
    m_target = nullptr;
    m_serial = 0;
}

void CMultiContext::AddTarget(CNode* node) { AppendTarget(node); }

void CMultiContext::AppendTarget(CNode* node)
{
    if (!node)
        return;
    // Both lists grow together: index i must mean the same node in each.
    m_targets.Add(node);
    m_serials.push_back(node->GetSerial());
}

void CMultiContext::SetTargets(const CNodes* list)
{
    if (!list)
        return;
    Clear();
    // Goes through the virtual AddTarget, so an override can refuse nodes of the list.
    for (int32_t i = 0; i < list->GetCount(); ++i)
        AddTarget(list->GetAt(i));
}

void CMultiContext::Describe(std::u16string& text)
{
    text.clear();
    for (int32_t i = 0; i < GetTargetCount(); ++i) {
        CNode* node = GetTarget(i);
        // Deleted nodes keep their index and still count, so a null has to be skipped.
        if (!node)
            continue;
        const std::u16string name = node->GetColumnText(nodecolumn::kSecondName);
        text += name.empty() ? node->GetDisplayName() : name; // a volume without a letter: its name
        text += u"; ";
    }
    // Drops the last blank but keeps the semicolon: "C:; D:; " becomes "C:; D:;".
    while (!text.empty() && text.back() == u' ')
        text.pop_back();
}

CNode* CMultiContext::GetTarget(int32_t index) const
{
    if (index < 0 || index >= GetTargetCount())
        return nullptr;
    return Live(m_targets.GetAt(index), m_serials[static_cast<size_t>(index)]);
}

void CMultiContext::Clear()
{
    m_targets.RemoveAll(false);
    m_serials.clear();
}
