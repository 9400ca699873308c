// The NTFS drive scan: every MFT record as an entry, linked to its parent
// folder by record and sequence number; what has no parent goes under
// "! Lost & Found !".
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/TaskReports.h"
#include "kernel/fs/ntfs/CKEntryNTFS.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/cfcb.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <vector>

using namespace ntfs;

namespace {

// Result bits that are OR-ed together, so one scan can report both. Neither throws away what was
// found: a cancelled scan or one that met an exception still gets its tree built from the entries
// read so far.
constexpr uint8_t kCancelled = 1;
constexpr uint8_t kError = 2;

// Links are node indexes, not pointers, because the vector can still grow while the tree is built.
// A node owns its entry until AddEntry has been given it; the pointer is then set to null, so the
// cleanup at the end of BuildFolderTree frees only what was not handed over.
struct sNode {
    CKEntryNTFS* entry = nullptr;
    int32_t parent = -1; // node index; -1 none yet
};

// Order of siblings in the table: folders before files, then by name, then live before deleted,
// and last by record number so that equal names still get a fixed order. A folder "z" thus comes
// before a file "a", and a live "a" before a deleted "a".
bool ChildBefore(const sNode& a, const sNode& b)
{
    if (a.entry->IsFolder() != b.entry->IsFolder())
        return a.entry->IsFolder();
    const int byName = a.entry->CompareName(*b.entry);
    if (byName != 0)
        return byName < 0;
    if (a.entry->IsDeleted() != b.entry->IsDeleted())
        return !a.entry->IsDeleted();
    return a.entry->GetRecord() < b.entry->GetRecord();
}

} // namespace

// Refused with 1 while a write is in progress (m_writeDepth above 0), before anything is changed.
// Otherwise the volume is mounted again, and only mode 2 goes on to read the whole MFT; every
// other mode ends with the plain mount and 0.
uint8_t CKDriveNTFS::Scan(uint8_t mode)
{
    if (m_writeDepth > 0)
        return 1;
    m_scanMode = 0;
    Mount(m_mountMode);
    if (mode != 2)
        return 0;
    // Set after Mount, with m_scanMode at 0 while it runs. It stays 2 when the scan is cancelled
    // or fails, since the result bits are only passed on here.
    m_scanMode = 2;
    return LostAndFoundScan();
}

CKEntryNTFS* CKDriveNTFS::NewEntry(CKEntry* parent, int64_t record) { return new CKEntryNTFS(this, parent, record); }

CKDriveNTFS::EntryMakerFn CKDriveNTFS::EntryMaker() const { return CKEntryNTFS::Make; }

// Returns whether the record gives an entry worth keeping. The root is kept whatever
// InitEntryFromRecord says, because the tree cannot be built without it.
bool CKDriveNTFS::InitScanEntry(CKEntryNTFS* e, const cfcb& record)
{
    const bool named = InitEntryFromRecord(e, record);
    if (e->GetRecord() != kRootRecord)
        return named;
    // The root carries an empty name, whatever name its record holds. It is also made a folder and
    // cleared of kNotLinked by force, so BuildFolderTree will accept it as the top even if its
    // record is damaged.
    e->SetName(CKString());
    e->flags = (e->flags | EntryFlag::Folder | CKEntryNTFS::kSystemFile) & ~CKEntryNTFS::kNotLinked;
    e->startLocation = static_cast<uint64_t>(-kRootRecord);
    return true;
}

// Walks the MFT once from record 0, makes a loose entry of each usable record, and leaves all
// linking to BuildFolderTree. Parents can have higher record numbers than their children, so links
// can only be settled once everything has been read.
uint8_t CKDriveNTFS::LostAndFoundScan()
{
    CKProgress& progress = GetKernelProgress();
    // The volume as the other drivers name it here: label and letter
    // ("DATA (E:)"), not the letter alone.
    CKString title(GetKernelMessage(KernelMsg::DriveScanStarted));
    title.FormatStr(GetDisplayName());
    progress.Begin(TaskKind::DriveScan, title, CKString());
    uint8_t result = 0;
    // Declared outside the try block so that the entries survive an exception and still reach
    // BuildFolderTree, which takes them over.
    std::vector<CKEntryNTFS*> found;
    try {
        DeleteAllEntries();
        cfcb record(this);
        uint64_t files = 0;
        uint64_t folders = 0;
        const int64_t count = m_recordCount;
        for (int64_t r = 0; r < count; ++r) {
            // Progress is shown at record 0 and then every 256 records, which also sets how
            // quickly a cancel is noticed. A true result from Update means cancel; the break
            // leaves only the loop, so the tree is still built.
            if (r % 256 == 0) {
                CKString text(GetNtfsMessage(NtfsMsg::MftProgress));
                text.FormatDec(r);
                text.FormatDec(count);
                text.FormatDec(static_cast<int64_t>(files));
                text.FormatDec(static_cast<int64_t>(folders));
                if (progress.Update(static_cast<uint64_t>(count), static_cast<uint64_t>(r), static_cast<uint64_t>(count),
                                    static_cast<uint64_t>(r), text)) {
                    result |= kCancelled;
                    break;
                }
            }
            // A record that does not load is passed over without an error bit; unreadable or
            // unused records are no reason to end the scan.
            if (record.Load(r, false, true) != 0)
                continue;
            // The unique_ptr frees the entry when it is rejected or when push_back throws. It lets
            // go only after the vector holds the pointer, so there is always exactly one owner.
            std::unique_ptr<CKEntryNTFS> e(NewEntry(nullptr, r));
            if (!InitScanEntry(e.get(), record))
                continue;
            (e->IsFolder() ? folders : files)++;
            found.push_back(e.get());
            e.release();
        }
    } catch (const std::exception&) {
        result |= kError;
    }
    // The return value is not used: a cancel at this point no longer stops the work, and the tree
    // is finished.
    progress.Update(1, 1, 1, 1, CKString(GetNtfsMessage(NtfsMsg::FoldersTree)));
    result |= BuildFolderTree(found);
    // The closing text depends on the cancel bit alone; kError reaches the caller through the
    // result.
    progress.End(GetTaskResultText(KernelMsg::DriveScanDone, (result & kCancelled) != 0));
    return result;
}

// Takes over all entries, and the vector is empty on return. The steps depend on each other: sort
// by record, settle the root, link parents, cut cycles, give the rest a lost folder, lay the tree
// out breadth first, and only then fill the table and link the entries in it.
uint8_t CKDriveNTFS::BuildFolderTree(std::vector<CKEntryNTFS*>& entries)
{
    uint8_t result = 0;
    std::vector<sNode> nodes;
    try {
        DeleteAllEntries();
        // With the room reserved, push_back in the loop below cannot throw, so no entry gets lost
        // between clearing its slot and storing its node.
        nodes.reserve(entries.size() + 2);
        for (CKEntryNTFS*& e : entries) {
            sNode n;
            n.entry = e;
            e = nullptr;
            nodes.push_back(n);
        }
        entries.clear();
        // The order by record is what byRecord's binary search relies on. The sort is stable so
        // that of two entries with the same record the one given first stays in front and is kept.
        std::stable_sort(nodes.begin(), nodes.end(),
                         [](const sNode& a, const sNode& b) { return a.entry->GetRecord() < b.entry->GetRecord(); });
        // One entry per record number (the first one given).
        size_t kept = 0;
        // Duplicates are squeezed out in place. Records 7, 7, 9: the second 7 is deleted, 9 moves
        // to index 1, and kept ends at 2.
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (kept > 0 && nodes[kept - 1].entry->GetRecord() == nodes[i].entry->GetRecord()) {
                delete nodes[i].entry;
                nodes[i].entry = nullptr;
                continue;
            }
            nodes[kept++] = nodes[i];
        }
        // The slots cut off hold null or a pointer already copied further forward, so they must
        // not be deleted.
        nodes.resize(kept);
        // The root first; a placeholder when record 5 did not load.
        auto byRecord = [&](int64_t rec) -> int32_t {
            // Gives the node's index, or -1. It is valid only while the nodes are sorted by
            // record, so all lookups must come before the lost folders are appended at the end.
            auto it = std::lower_bound(nodes.begin(), nodes.end(), rec,
                                       [](const sNode& n, int64_t v) { return n.entry->GetRecord() < v; });
            return it != nodes.end() && it->entry->GetRecord() == rec ? static_cast<int32_t>(it - nodes.begin()) : -1;
        };
        int32_t root = byRecord(kRootRecord);
        // A root record that loaded but is not a folder is replaced as well, since nothing could
        // be placed under it.
        if (root < 0 || !nodes[static_cast<size_t>(root)].entry->IsFolder()) {
            CKEntryNTFS* placeholder = NewEntry(nullptr, kRootRecord);
            placeholder->flags = 0x200016;
            placeholder->startLocation = static_cast<uint64_t>(-kRootRecord);
            sNode n;
            n.entry = placeholder;
            if (root >= 0) {
                // The slot is reused, so no index changes. The insert in the other branch shifts
                // the nodes behind it, which is allowed only because no parent index has been set
                // yet; root is looked up again for the same reason.
                delete nodes[static_cast<size_t>(root)].entry;
                nodes[static_cast<size_t>(root)] = n;
            } else {
                nodes.insert(std::lower_bound(nodes.begin(), nodes.end(), kRootRecord,
                                              [](const sNode& a, int64_t v) { return a.entry->GetRecord() < v; }),
                             n);
                root = byRecord(kRootRecord);
            }
        }
        // A parent is the folder whose record the name points to, when its
        // sequence number is the one named, or one more and the folder is
        // no longer in use (removing a record raises it).
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (static_cast<int32_t>(i) == root)
                continue;
            CKEntryNTFS* e = nodes[i].entry;
            const int32_t p = e->parentRecord >= 0 ? byRecord(e->parentRecord) : -1;
            // An entry naming itself as its parent gets no link and ends up among the lost items.
            if (p < 0 || static_cast<size_t>(p) == i)
                continue;
            const CKEntryNTFS* parent = nodes[static_cast<size_t>(p)].entry;
            if (!parent->IsFolder())
                continue;
            // For a name that states sequence 7, a folder with 7 matches, and so does a deleted
            // one with 8. A live folder with 8 does not: its record has been reused by another
            // folder. The cast keeps the sum in 16 bits, so 65535 is followed by 0.
            const bool same = parent->sequence == e->parentSequence ||
                              (parent->IsDeleted() && parent->sequence == static_cast<uint16_t>(e->parentSequence + 1));
            // Names pointing to the root are also accepted with sequence 0.
            if (same || (p == root && e->parentSequence == 0))
                nodes[i].parent = p;
        }
        // Never under its own descendant: an entry on a cycle (or too deep)
        // loses its link and goes to the lost items.
        std::vector<uint8_t> state(nodes.size(), 0); // 0 open, 1 on the path, 2 settled
        for (size_t i = 0; i < nodes.size(); ++i) {
            std::vector<int32_t> path;
            int32_t at = static_cast<int32_t>(i);
            // Climbs from node i until it meets the top, a node already seen, or the depth limit.
            // Settled nodes end the climb, so each node is put on a path only once.
            while (at >= 0 && state[static_cast<size_t>(at)] == 0 && path.size() <= kMaxFolderDepth) {
                state[static_cast<size_t>(at)] = 1;
                path.push_back(at);
                at = nodes[static_cast<size_t>(at)].parent;
            }
            // State 1 means the climb came back to its own path. With A under B, B under C and C
            // under A, the path is A, B, C and at is A again; C, the last one, loses its link, and
            // B and A stay below it.
            if (at >= 0 && (state[static_cast<size_t>(at)] == 1 || path.size() > kMaxFolderDepth))
                nodes[static_cast<size_t>(path.back())].parent = -1;
            for (int32_t k : path)
                state[static_cast<size_t>(k)] = 2;
        }
        // Lost items: one folder per parent record under "! Lost & Found !".
        std::map<int64_t, int32_t> orphanFolders;
        int32_t lost = -1;
        // Taken before any lost folder is appended, so the loop does not treat the new folders as
        // orphans.
        const size_t real = nodes.size();
        for (size_t i = 0; i < real; ++i) {
            if (static_cast<int32_t>(i) == root || nodes[i].parent >= 0)
                continue;
            // "! Lost & Found !" is made at the first orphan, so a volume without lost items does
            // not get one.
            if (lost < 0) {
                sNode n;
                n.entry = CreateOrphanFolder(nodes[static_cast<size_t>(root)].entry, 1);
                n.parent = root;
                nodes.push_back(n);
                lost = static_cast<int32_t>(nodes.size() - 1);
            }
            // Entries that name the same parent record share one folder: two files naming a
            // missing record 812 end up side by side. An entry also comes here when its parent
            // exists but the sequence number did not match.
            const int64_t p = nodes[i].entry->parentRecord;
            auto it = orphanFolders.find(p);
            if (it == orphanFolders.end()) {
                sNode n;
                n.entry = CreateOrphanFolder(nodes[static_cast<size_t>(lost)].entry, p < 0 ? 0 : p);
                n.parent = lost;
                nodes.push_back(n);
                it = orphanFolders.emplace(p, static_cast<int32_t>(nodes.size() - 1)).first;
            }
            nodes[i].parent = it->second;
        }
        // Children of each node as one array, 8 bytes a node (a vector
        // each would cost more than the entries on a million records).
        std::vector<uint32_t> firstChild(nodes.size() + 1, 0);
        // Counts are stored one place up, so that the running sum turns them into start positions.
        // With nodes 1 and 2 under node 0, the counts 0, 2, 0, 0 become 0, 2, 2, 2: node 0 owns
        // children 0 to 1, and the others have empty runs.
        for (size_t i = 0; i < nodes.size(); ++i)
            if (static_cast<int32_t>(i) != root && nodes[i].parent >= 0)
                ++firstChild[static_cast<size_t>(nodes[i].parent) + 1];
        for (size_t i = 1; i < firstChild.size(); ++i)
            firstChild[i] += firstChild[i - 1];
        std::vector<int32_t> children(firstChild.back());
        {
            // A working copy with the next free place of each run; firstChild itself must keep the
            // starts for childrenOf.
            std::vector<uint32_t> fill(firstChild.begin(), firstChild.end() - 1);
            for (size_t i = 0; i < nodes.size(); ++i)
                if (static_cast<int32_t>(i) != root && nodes[i].parent >= 0)
                    children[fill[static_cast<size_t>(nodes[i].parent)]++] = static_cast<int32_t>(i);
        }
        auto childrenOf = [&](int32_t n) {
            return std::make_pair(children.begin() + firstChild[static_cast<size_t>(n)],
                                  children.begin() + firstChild[static_cast<size_t>(n) + 1]);
        };
        // The table: the root, then each folder's children as one run,
        // folders first, breadth first.
        std::vector<int32_t> order;
        order.reserve(nodes.size());
        order.push_back(root);
        // The list is its own queue and grows while it is read, hence the index. Each node has one
        // parent and the cycles are cut, so none is reached twice.
        for (size_t q = 0; q < order.size(); ++q) {
            const auto run = childrenOf(order[q]);
            // Sorts the run inside children itself, so the linking pass below sees the same order
            // as the table.
            std::sort(run.first, run.second, [&](int32_t a, int32_t b) {
                return ChildBefore(nodes[static_cast<size_t>(a)], nodes[static_cast<size_t>(b)]);
            });
            for (auto it = run.first; it != run.second; ++it)
                order.push_back(*it);
        }
        std::vector<int32_t> place(nodes.size(), -1);
        for (size_t k = 0; k < order.size(); ++k) {
            CKEntryNTFS* e = nodes[static_cast<size_t>(order[k])].entry;
            const int32_t index = AddEntry(e);
            // Cleared once AddEntry has had the entry, so the cleanup loop does not delete it a
            // second time.
            nodes[static_cast<size_t>(order[k])].entry = nullptr;
            if (index < 0) {
                result |= kError;
                break;
            }
            e->SetOwnIndex(index);
            place[static_cast<size_t>(order[k])] = index;
        }
        // Linking is a second pass because a folder's children stand behind it in the table and
        // have no place until all entries are added.
        if ((result & kError) == 0) {
            for (size_t k = 0; k < order.size(); ++k) {
                const sNode& n = nodes[static_cast<size_t>(order[k])];
                CKEntry* e = *GetEntryTable().GetAt(static_cast<uint32_t>(place[static_cast<size_t>(order[k])]));
                CKEntry* parent = n.parent >= 0 && static_cast<int32_t>(order[k]) != root
                                      ? *GetEntryTable().GetAt(static_cast<uint32_t>(place[static_cast<size_t>(n.parent)]))
                                      : nullptr;
                e->SetParent(parent);
                if (parent != nullptr)
                    e->flags &= ~CKEntryNTFS::kNotLinked;
                if (!e->IsFolder())
                    continue;
                const auto run = childrenOf(order[k]);
                uint32_t folderCount = 0;
                for (auto it = run.first; it != run.second; ++it)
                    if ((*GetEntryTable().GetAt(static_cast<uint32_t>(place[static_cast<size_t>(*it)])))->IsFolder())
                        ++folderCount;
                CKEntry* first = run.first == run.second
                                     ? nullptr
                                     : *GetEntryTable().GetAt(static_cast<uint32_t>(place[static_cast<size_t>(*run.first)]));
                // The children of a folder lie next to each other in the table, so the first one
                // and the count describe them all. Two folders and three files give a count of 5
                // and a folder count of 2.
                e->SetChildren(first, static_cast<uint32_t>(run.second - run.first), folderCount);
            }
        }
    } catch (const std::exception&) {
        result |= kError;
    }
    // Frees whatever did not reach the table after an error; deleting the null of a handed-over
    // node does nothing. The loop after it covers the entries left in the vector when reserve
    // itself threw.
    for (sNode& n : nodes)
        delete n.entry;
    for (CKEntryNTFS* e : entries)
        delete e;
    entries.clear();
    // Leaves the volume with a root even when nothing could be added.
    if (GetEntryCount() == 0)
        CreatePlaceholderRoot();
    return result;
}
