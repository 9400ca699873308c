#pragma once
// What the node list view asks of the nodes it shows: the operations of a
// node and of a node list that the view uses, as interfaces over the node
// classes. Column tables (sNodeColumn, the node model's record) belong to
// their node kind; the view's header shows and changes their visible flags.
#include "nodes/NodeTypes.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class CProfile;

// The header text of a column as Windows takes it (UTF-16 either way).
inline const wchar_t* ColumnText(const sNodeColumn& column)
{
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");
    return column.header ? reinterpret_cast<const wchar_t*>(column.header) : L"";
}

class IListNodes;

class IListNode {
public:
    enum : uint32_t { kTypeFile = 1, kTypeFolder = 2 };
    virtual ~IListNode() = default;

    virtual uint32_t GetType() const = 0;
    virtual std::u16string GetColumnText(uint32_t columnId) = 0;
    virtual int32_t GetIcon() = 0;
    // <0 this before other, 0 equal, >0 after, by the column.
    virtual int32_t Compare(IListNode* other, uint32_t columnId) = 0;
    // 0 unchecked, 1 checked, 2 partly checked.
    virtual int32_t GetCheckState() = 0;
    virtual void SetCheckState(int32_t state, bool notifyParent) = 0;
    virtual std::u16string GetEmptyViewText() = 0;
    // The children as a list the view may show (owned by the node).
    virtual IListNodes* GetChildren() = 0;
    // The same, telling a node that cannot be read now (busy: its model is
    // held elsewhere; asked again later) from one without children.
    virtual IListNodes* GetChildrenNow(bool& busy)
    {
        busy = false;
        return GetChildren();
    }
    // The node the "..." row leads to; null at the top.
    virtual IListNode* GetParentNode() = 0;
    // For a folder that is its drive's root folder, its drive node: a view
    // showing the folder names the drive as selected. Null otherwise.
    virtual IListNode* GetRootFolderDrive() { return nullptr; }
    // The column table of this node's kind; null with no columns.
    virtual sNodeColumn* GetColumns(int32_t& count) = 0;
    // Adds the node's own commands to a pop-up menu (items at the top).
    virtual void BuildContextMenu(HMENU) {}
};

class IListNodes {
public:
    virtual ~IListNodes() = default;
    // The filtered sub-list: what the view shows and sorts in place.
    virtual std::vector<IListNode*>& GetFiltered() = 0;
    // The key and direction the list was last sorted by (false: never).
    virtual bool GetSortState(uint32_t& key, bool& ascending) = 0;
    virtual void SetSortState(uint32_t key, bool ascending) = 0;
    // The checked sub-list.
    virtual void SetChecked(IListNode* node, bool checked) = 0;
    virtual bool HasChecked() = 0;
    virtual bool AllChecked() = 0;
    virtual void SetCheckState(int32_t state, bool notifyParents) = 0;
    virtual bool IsFileList() = 0;
    // The view shows this list (and node, or null) and holds no other
    // rows: what the model keeps of deleted nodes may go now.
    virtual void ReleaseDeadRows(IListNode*) {}
};

// The selection a view broadcasts (not owning its nodes).
struct CNodeSelection {
    std::vector<IListNode*> nodes;
};

// The visible flags of a column table in [windows] under the key: "1|0|...".
void SaveColumnsState(CProfile& settings, const std::u16string& key, const sNodeColumn* table, int32_t count);
void LoadColumnsState(CProfile& settings, const std::u16string& key, sNodeColumn* table, int32_t count);
