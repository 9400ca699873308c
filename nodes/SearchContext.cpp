/*
 * Pairs each node pointer with the serial it had when set. The getters look that serial up and
 * compare addresses, so they never dereference a node that may be gone.
 */
#include "nodes/SearchContext.h"

#include "kernel/api/Search.h"
#include "nodes/Node.h"
#include "nodes/NodeKernel.h"

SearchContext::~SearchContext() { delete search; }

void SearchContext::SetNode(CNode* node)
{
    m_node = node;
    m_nodeSerial = node ? node->GetSerial() : 0;
}

void SearchContext::SetFolderNode(CNode* folder)
{
    m_folder = folder;
    m_folderSerial = folder ? folder->GetSerial() : 0;
}

CNode* SearchContext::GetNode() const
{
    // A deleted node fails this comparison, and the caller gets null.
    return m_node && livenodes::Find(m_nodeSerial) == m_node ? m_node : nullptr;
}

CNode* SearchContext::GetFolderNode() const
{
    return m_folder && livenodes::Find(m_folderSerial) == m_folder ? m_folder : nullptr;
}
