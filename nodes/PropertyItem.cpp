/*
 * Builds and owns a tree of property rows and carries the expanded state of a row's children to
 * and from the profile. Rows are owned through their parent's list, so the plain pointers handed
 * out last only as long as the row stays there. Saving and loading pair children with stored
 * numbers by position, so the rows must be built in the same order before a load.
 */
#include "nodes/PropertyItem.h"

#include "app/Profile.h"

CPropertyItem::CPropertyItem(std::u16string n, std::u16string v, std::u16string d, uint16_t f)
    : name(std::move(n)), value(std::move(v)), description(std::move(d)), flags(f)
{
}

CPropertyItem::~CPropertyItem() { DeleteChildren(); }

CPropertyItem* CPropertyItem::Add(std::u16string n, std::u16string v, std::u16string d, uint16_t f)
{
    return Adopt(std::make_unique<CPropertyItem>(std::move(n), std::move(v), std::move(d), f));
}

// The row itself stays put when the list grows, so pointers returned earlier remain usable. A null
// child adds nothing.
CPropertyItem* CPropertyItem::Adopt(std::unique_ptr<CPropertyItem> child)
{
    if (!child)
        return nullptr;
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

void CPropertyItem::DeleteChildren()
{
    // Children first, deepest rows before their parents.
    while (!m_children.empty())
        m_children.pop_back();
}

std::vector<CPropertyItem*> CPropertyItem::ChildPointers() const
{
    std::vector<CPropertyItem*> children;
    children.reserve(m_children.size());
    for (const auto& c : m_children)
        children.push_back(c.get());
    return children;
}

CPropertyItem* CPropertyItem::Find(const std::u16string& n) const
{
    for (const auto& c : m_children)
        if (c->name == n)
            return c.get();
    return nullptr;
}

// The key is replaced even when there is no profile to write to.
void CPropertyItem::SavePropertyGroupState(CProfile* profile, const std::u16string& newKey)
{
    if (!newKey.empty())
        key = newKey;
    if (key.empty() || !profile)
        return;
    std::u16string text;
    for (const auto& child : m_children) {
        const std::string number = std::to_string(child->flags);
        text.append(number.begin(), number.end());
        text += u'|';
    }
    profile->WriteString(u"wnd_explorer", key, text);
}

void CPropertyItem::LoadState(CProfile* profile, const std::u16string& newKey)
{
    if (!newKey.empty())
        key = newKey;
    if (key.empty() || !profile)
        return;
    const std::u16string text = profile->GetString(u"wnd_explorer", key, u"");
    if (text.empty())
        return;
    size_t pos = 0;
    size_t index = 0;
    while (index < m_children.size() && pos <= text.size()) {
        size_t end = text.find(u'|', pos);
        if (end == std::u16string::npos)
            end = text.size();
        // Pieces are matched by index: "4|0|" expands the first child and collapses the second.
        const int64_t v = CProfile::ParseInteger(text.substr(pos, end - pos));
        CPropertyItem* child = m_children[index++].get();
        // A stored 5 on a row with flags 2 gives 6: its own colour bit stays and only bit 4 is
        // taken over.
        child->flags = static_cast<uint16_t>((child->flags & ~kExpanded) | (v & kExpanded));
        pos = end + 1;
    }
}
