#pragma once
// What the processing dialog asks of a running search about each hit the
// kernel reports (OnFileFound, OnFolderFound). The search command
// implements it; a running command that does not is no search, and its
// hits are dropped.
#include <cstdint>

class CNode;
class File;
class Folder;

class ISearchHits {
public:
    virtual ~ISearchHits() = default;
    // The node that stands for the hit, recorded in its target's found list
    // when add is set; null for an orphan. The caller keeps the facade.
    virtual CNode* FindResultFileNode(File* file, bool add) = 0;
    virtual CNode* FindResultFolderNode(Folder* folder, bool add) = 0;
    // The hits found so far, over all targets.
    virtual uint64_t GetFoundCount() = 0;
};
