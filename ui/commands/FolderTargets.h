#pragma once
// What the folders-for-search dialog needs of the node tree, apart from its
// windows: the drives and found partitions whose file trees are read, the
// folder children a tree item lists, the path text of a checked item, and
// the chain of folder nodes a current target stands on.
#include <string>
#include <vector>

class CNode;
class CNodeDrive;
class CNodeFolder;
class CNodeRoot;
struct SearchContext;

namespace foldertargets {

// The lettered drives and then the found partitions of every disk scan
// under "Scan Results" that are ready and whose tree has been read. The
// caller holds the kernel lock.
std::vector<CNodeDrive*> SearchableDrives(CNodeRoot* root);

// The subfolder nodes of a folder (files left out), in child order.
std::vector<CNodeFolder*> SubFolders(CNodeFolder* folder);

// Whether the folder's kernel folder holds a subfolder, deleted ones
// included. The caller holds the kernel lock.
bool HasSubFolders(CNodeFolder* folder);

// "C:\" at the top (depth 0), "C:\name\" one level down, "C:\...\name\"
// deeper; volume is the volume's name in the search's texts
// (drivename::TextName: "C:", "DATA", "NEWVOL 0 (Q)").
std::u16string DisplayPath(const std::u16string& volume, const std::u16string& folderName, int depth);

// The folders a target stands on, its drive's root folder first and the
// target's folder last (the root alone for a whole drive). Empty when the
// target's nodes are gone, or are no drive's folders.
std::vector<CNodeFolder*> TargetChain(const SearchContext& target);

} // namespace foldertargets
