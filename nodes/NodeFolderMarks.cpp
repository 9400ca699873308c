// The tri-state check marks of folders: derived from the children's marks,
// pushed down to the filtered children and passed up to the folders above
// (and across a root folder to its drive node), each with a loop of its
// own rather than a call per level.
#include "nodes/NodeFolder.h"

#include "app/ApplicationLog.h"

#include <cmath>
#include <typeinfo>

namespace {
int32_t g_markDepth = 0;
}

int32_t CNodeFolder::GetCheckState()
{
    CNodes& filtered = m_children.GetFiltered();
    const int32_t n = filtered.GetCount();
    if (n == 0)
        return m_checkState;
    CNodes& checked = m_children.GetChecked();
    const int32_t c = checked.GetCount();
    if (c == 0)
        return 0;
    // Fully checked only when every child is, none of them partly.
    if (c >= n && (!m_partial || m_partial->empty())) {
        // The checked list may hold children the filter hides now.
        if (c == n)
            return 1;
        int32_t shown = 0;
        for (CNode* node : filtered.Nodes())
            if (checked.Contains(node))
                ++shown;
        return shown == n ? 1 : 2;
    }
    return 2;
}

void CNodeFolder::SetCheckState(int32_t state, bool notify)
{
    if (state != 0 && state != 1)
        state = state == 2 ? 2 : 0;
    const int32_t before = GetCheckState();
    if (before != state && state != 2) {
        // Down the filtered subtree, with a stack of its own.
        const bool outer = ++g_markDepth == 1;
        struct sDepth {
            ~sDepth() { --g_markDepth; }
        } depthHold;
        const std::vector<CNode*> top = m_children.GetFiltered().Nodes();
        const double step = top.empty() ? 0.0 : 100.0 / static_cast<double>(top.size());
        int32_t last = -1;
        if (outer) {
            Message(kLogInfo, u"Setting check state for Files and Folders...");
            BeginProgress(0, 100, true);
        }
        struct sItem {
            CNodeFolder* folder;
            size_t index; // place in the top folder's filtered list
        };
        std::vector<sItem> stack{{this, 0}};
        while (!stack.empty()) {
            const sItem item = stack.back();
            stack.pop_back();
            CNodeFolder* f = item.folder;
            if (IsAborted())
                throw generic_exception(u"Checking Files and Folders terminated by user", kExStopped);
            if (outer && f != this) {
                const int32_t position = static_cast<int32_t>(std::floor(static_cast<double>(item.index) * step));
                if (position != last) {
                    SetProgress(position, true);
                    last = position;
                }
            }
            f->m_checkState = state;
            f->m_children.MarkAll(state == 1);
            f->m_partial.reset();
            const std::vector<CNode*>& kept = f->m_children.GetFiltered().Nodes();
            for (size_t i = kept.size(); i > 0; --i) {
                auto* sub = dynamic_cast<CNodeFolder*>(kept[i - 1]);
                if (sub && sub->GetCheckState() != state)
                    stack.push_back({sub, f == this ? i - 1 : item.index});
                else if (sub)
                    sub->m_checkState = state;
            }
            if (f != this)
                f->InvalidateOwnItem();
        }
        m_checkState = state;
        InvalidateOwnItem();
        if (outer)
            Finish(u"", u"");
    } else if (state == 2) {
        m_checkState = 2;
    }
    if (notify)
        if (CNode* up = GetParentFolder())
            up->OnChildCheckChanged(this, GetCheckState());
}

void CNodeFolder::OnChildCheckChanged(CNode* child, int32_t state)
{
    // Up the folders, one level per turn of the loop.
    CNodeFolder* folder = this;
    for (;;) {
        folder->m_children.SetChecked(child, state != 0);
        if (state == 2) {
            if (!folder->m_partial)
                folder->m_partial = std::make_unique<std::unordered_set<const CNode*>>();
            folder->m_partial->insert(child);
        } else if (folder->m_partial) {
            folder->m_partial->erase(child);
        }
        folder->m_checkState = state;
        const int32_t now = folder->GetCheckState();
        folder->m_checkState = now;
        folder->InvalidateOwnItem();
        CNode* up = folder->GetParentFolder();
        if (!up)
            return;
        if (typeid(*up) != typeid(CNodeFolder)) {
            // Another kind of node (a drive node, the found-files folders)
            // takes it from here.
            up->OnChildCheckChanged(folder, now);
            return;
        }
        child = folder;
        state = now;
        folder = static_cast<CNodeFolder*>(up);
    }
}

void CNodeFolder::GetCheckTotals(sCheckTotals& totals)
{
    totals.state = GetCheckState();
    totals.count = static_cast<int64_t>(m_children.GetCheckedFileCount());
    totals.size = static_cast<int64_t>(m_children.GetCheckedSize());
}
