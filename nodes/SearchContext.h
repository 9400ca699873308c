#pragma once
// One target of the search command: a name and path, the kernel search
// (owned), the drive node it runs on (not owned) and the nodes it found.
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

    std::u16string name = u"undefined";
    std::u16string path;
    int32_t value = -1;
    Search* search = nullptr;
    // The node hits are looked up in: a drive node (FindNode) or a
    // found-files node (FindFoundFile).
    CNode* driveNode = nullptr;
    CNodes found;
};
