/*
 * Builds and frees a tree of property rows and restores which of them are shown expanded. Children
 * are raw pointers that their parent deletes, so deleting a row takes its whole subtree with it.
 * Saved states are matched to children by position, so the children must be added, in the same
 * order, before LoadState runs.
 */
#include "app/controls/PropertyItem.h"

#include "app/Profile.h"

CPropertyItem::CPropertyItem(std::u16string name, std::u16string value, std::u16string description, uint16_t flags)
    : m_name(std::move(name)), m_value(std::move(value)), m_description(std::move(description)), m_flags(flags)
{
}

CPropertyItem::~CPropertyItem()
{
    DeleteChildren();
}

CPropertyItem* CPropertyItem::AddChild(CPropertyItem* child)
{
    if (child)
        m_children.push_back(child);
    return child;
}

void CPropertyItem::DeleteChildren()
{
    for (CPropertyItem* c : m_children)
        delete c;
    m_children.clear();
}

void CPropertyItem::LoadState(CProfile& profile, const std::u16string& key)
{
    if (!key.empty())
        m_key = key;
    if (m_key.empty())
        return;
    std::u16string text = profile.GetString(u"wnd_explorer", m_key, u"");
    if (text.empty())
        return;
    size_t child = 0, start = 0;
    while (child < m_children.size() && start <= text.size()) {
        size_t bar = text.find(u'|', start);
        std::u16string piece = text.substr(start, bar == std::u16string::npos ? std::u16string::npos : bar - start);
        // A closing bar adds no state: "4|0|" sets two children, and a third keeps its flags.
        if (bar == std::u16string::npos && piece.empty())
            break;
        int64_t v = CProfile::ParseInteger(piece);
        CPropertyItem* c = m_children[child++];
        // Only bit 4 comes from the saved number: flags 1 with a saved 6 become 5.
        c->m_flags = static_cast<uint16_t>((c->m_flags & ~kExpanded) | (v & kExpanded));
        if (bar == std::u16string::npos)
            break;
        start = bar + 1;
    }
}
