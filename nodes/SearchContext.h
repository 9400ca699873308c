#pragma once
// One target of the search command: a name and path, the kernel search
// (owned), the node its hits are looked up in (not owned), the folder node
// it starts at for a folder target, and the nodes it found. Nodes can be
// deleted while a search waits (a refresh re-reads the device): the two
// node pointers are answered only while the live-node register still has
// them under the serials they were given with.
#include "nodes/Nodes.h"

#include <memory>
#include <string>

class CNode;
class Search;

struct SearchContext {
    SearchContext() = default;
    virtual ~SearchContext();
    SearchContext(const SearchContext&) = delete;
    SearchContext& operator=(const SearchContext&) = delete;

    // The node hits are looked up in: a drive node (its tree) or a
    // found-files node (FindFoundFile); for a folder target the folder's
    // drive node.
    void SetNode(CNode* node);
    // The folder node of a folder target (null for a whole drive).
    void SetFolderNode(CNode* folder);
    // Null when none was set or the node was deleted since.
    CNode* GetNode() const;
    CNode* GetFolderNode() const;
    // A folder target, even when its folder node is gone since.
    bool IsFolderTarget() const { return m_folder != nullptr; }

    std::u16string name = u"undefined";
    std::u16string path;
    int32_t value = -1;
    Search* search = nullptr;
    CNodes found;

private:
    CNode* m_node = nullptr;
    uint64_t m_nodeSerial = 0;
    CNode* m_folder = nullptr;
    uint64_t m_folderSerial = 0;
};
