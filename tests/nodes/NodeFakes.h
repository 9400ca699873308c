/*
 * Keeps in plain memory what nodes send through their user-interface classes, so that a test can
 * act first and compare afterwards. Texts arrive as UTF-16 and pass through one narrowing helper,
 * which lets tests compare them with ordinary string literals. Menus are filled from the bottom
 * up, each call inserting at the front, and are read back from the top down. The tree owns its
 * items until it is destroyed itself, so nodes must not use their handles after that. Nothing here
 * locks, so a test with worker threads has to order the access itself.
 */
#pragma once
// Recording stand-ins for the windows the nodes talk to: the frame's
// command-state table, a tree control, popup menus and a property sheet.
#include "nodes/Node.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nodetest {

inline std::string U8(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Keeps the last value set for a command; earlier ones are overwritten.
class RecordingUI : public CUpdateUIBase {
public:
    void UIEnable(uint32_t c, bool on) override { enabled[c] = on; }
    void UISetCheck(uint32_t c, int32_t check) override { checked[c] = check; }
    void UISetText(uint32_t c, const std::u16string& t) override { texts[c] = U8(t); }
    void UISetDefault(uint32_t c, bool on) override { defaults[c] = on; }
    void UIUpdateToolBar(bool) override { ++toolBarUpdates; }
    // Commands switched off and commands never mentioned are both left out; the enabled map itself
    // tells them apart.
    std::set<uint32_t> Enabled() const
    {
        std::set<uint32_t> s;
        for (auto& [c, on] : enabled)
            if (on)
                s.insert(c);
        return s;
    }
    std::set<uint32_t> Checked() const
    {
        std::set<uint32_t> s;
        // Any value other than 0 counts as checked.
        for (auto& [c, v] : checked)
            if (v)
                s.insert(c);
        return s;
    }
    std::set<uint32_t> Defaults() const
    {
        std::set<uint32_t> s;
        for (auto& [c, on] : defaults)
            if (on)
                s.insert(c);
        return s;
    }
    std::map<uint32_t, bool> enabled;
    std::map<uint32_t, int32_t> checked;
    std::map<uint32_t, std::string> texts;
    std::map<uint32_t, bool> defaults;
    int toolBarUpdates = 0;
};

// A tree control in memory. Items are heap records; deleted ones are kept
// (marked) so that a late use of a handle is seen, not a crash.
class FakeTree : public INodeTree {
public:
    struct Item {
        Item* parent = nullptr;
        // In display order. Deleting an item takes it out of its parent's list but leaves its own
        // list as it was.
        std::vector<Item*> children;
        std::string text;
        int32_t image = 0;
        bool hasChildren = false;
        bool expanded = false;
        bool deleted = false;
        const void* data = nullptr;
    };
    ~FakeTree() override
    {
        // Goes through the flat list and not the tree, so deleted items are freed too and none is
        // freed twice.
        for (Item* i : all)
            delete i;
    }
    // The top item the root node gets.
    TreeItem AddTop(CNode* node)
    {
        Item* i = New(nullptr, U8(node->GetDisplayName()));
        node->SetTreeItem(this, i);
        return i;
    }
    bool IsWindow() override { return true; }
    // A null parent makes a top item, for which sorted has no effect. The second image number is
    // ignored.
    TreeItem InsertItem(TreeItem parent, const std::u16string& text, int32_t image, int32_t, bool hasChildren,
                        bool sorted) override
    {
        Item* p = static_cast<Item*>(parent);
        Item* i = New(p, U8(text));
        i->image = image;
        i->hasChildren = hasChildren;
        if (sorted && p) {
            auto& v = p->children;
            // New has already appended the item, so it is taken off the end before its place is
            // searched.
            v.pop_back();
            auto at = v.begin();
            // Compares bytes, so capitals come first: "Long Name Folder" stands before "docs". An
            // equal text goes in front of the older one.
            while (at != v.end() && (*at)->text < i->text)
                ++at;
            v.insert(at, i);
        }
        return i;
    }
    void DeleteItem(TreeItem item) override
    {
        Item* i = static_cast<Item*>(item);
        if (i->parent) {
            auto& v = i->parent->children;
            v.erase(std::remove(v.begin(), v.end(), i), v.end());
        }
        MarkDeleted(i);
        // The selection may lie anywhere below the deleted item, which is why the marking comes
        // first. Clearing it is neither recorded nor reported to onSelect.
        if (selected && selected->deleted)
            selected = nullptr;
    }
    void SetItem(TreeItem item, const std::u16string& text, int32_t image, int32_t) override
    {
        static_cast<Item*>(item)->text = U8(text);
        static_cast<Item*>(item)->image = image;
    }
    void SetItemData(TreeItem item, const void* data) override { static_cast<Item*>(item)->data = data; }
    TreeItem GetSelectedItem() override { return selected; }
    void SelectItem(TreeItem item) override
    {
        // Set before the callback runs, so that GetSelectedItem already answers with the new item
        // inside it.
        selected = static_cast<Item*>(item);
        selections.push_back(selected);
        if (onSelect)
            onSelect(selected);
    }
    TreeItem GetParentItem(TreeItem item) override { return static_cast<Item*>(item)->parent; }
    TreeItem GetPrevSiblingItem(TreeItem item) override
    {
        Item* i = static_cast<Item*>(item);
        if (!i->parent)
            return nullptr;
        auto& v = i->parent->children;
        auto it = std::find(v.begin(), v.end(), i);
        // The first child has no previous sibling. The end is reached for a deleted item, which
        // keeps its parent pointer but is no longer in that parent's list.
        return it == v.begin() || it == v.end() ? nullptr : *(it - 1);
    }
    void Expand(TreeItem item, bool expand) override { static_cast<Item*>(item)->expanded = expand; }
    void EnsureVisible(TreeItem) override {}
    void InvalidateItem(TreeItem) override {}
    void LockUpdates(bool) override {}

    Item* selected = nullptr;
    std::vector<Item*> selections;
    std::function<void(Item*)> onSelect;
    // Every item ever made, deleted ones included; this list is what owns them.
    std::vector<Item*> all;

private:
    Item* New(Item* parent, std::string text)
    {
        Item* i = new Item;
        i->parent = parent;
        i->text = std::move(text);
        if (parent)
            parent->children.push_back(i);
        all.push_back(i);
        return i;
    }
    void MarkDeleted(Item* i)
    {
        i->deleted = true;
        for (Item* c : i->children)
            MarkDeleted(c);
    }
};

// A popup menu; entries in display order (top first).
class FakeMenu : public INodeMenu {
public:
    // A separator and a submenu both have command 0; only a submenu has sub set.
    struct Entry {
        uint32_t command = 0; // 0: separator or submenu
        std::string text;
        std::unique_ptr<FakeMenu> sub;
    };
    void InsertItemFirst(uint32_t command, const std::u16string& text) override
    {
        entries.insert(entries.begin(), Entry{command, U8(text), nullptr});
    }
    void InsertSeparatorFirst() override { entries.insert(entries.begin(), Entry{0, "-", nullptr}); }
    INodeMenu& InsertSubMenuFirst(const std::u16string& caption) override
    {
        entries.insert(entries.begin(), Entry{0, U8(caption), std::make_unique<FakeMenu>()});
        // The submenu lives on the heap, so this reference stays valid when later insertions move
        // the entries.
        return *entries.front().sub;
    }
    void SetDefaultItem(uint32_t command) override { defaultItem = command; }
    uint32_t defaultItem = 0;
    // "Scan>[Deleted Partitions:4083|Low Level:4093]", "-", "Properties:4078"
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        for (const Entry& e : entries) {
            // Tested before the command, since a submenu's 0 would otherwise print as a separator.
            if (e.sub) {
                std::string s = e.text + ">[";
                const auto sub = e.sub->Lines();
                for (size_t i = 0; i < sub.size(); ++i)
                    s += (i ? "|" : "") + sub[i];
                out.push_back(s + "]");
            } else if (e.command == 0) {
                out.push_back("-");
            } else {
                out.push_back(e.text + ":" + std::to_string(e.command));
            }
        }
        return out;
    }
    std::vector<Entry> entries;
};

// Keeps the pages in the order they were added; the node pointers are borrowed, not owned.
class FakeSheet : public INodePropertySheet {
public:
    void AddPage(uint32_t dialogId, const std::u16string& title, CNode* node) override
    {
        pages.push_back({dialogId, U8(title), node});
    }
    struct Page {
        uint32_t dialogId;
        std::string title;
        CNode* node;
    };
    std::vector<Page> pages;
};

} // namespace nodetest
