// The UDF volume: the drive scan and its search for file entries that no
// folder reaches, linked into folders by the file identifiers of found
// folders and placed under "! Lost & Found !".
#include "kernel/fs/udf/CKDriveUDF.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/TaskReports.h"
#include "kernel/fs/udf/CKEntryUDF.h"
#include "kernel/fs/udf/UdfDescriptors.h"
#include "kernel/volumes/DriveScanTexts.h"

#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kFoundFlags = EntryFlag::Deleted | EntryFlag::Found;
// The largest count that fits the uint8_t of ReadBlocks; 256 would be cast to 0, which it refuses.
constexpr uint32_t kRunBlocks = 255;

// The search reads the partition block by block: its progress counts them
// and the items found.
CKString ProgressText(uint64_t done, uint64_t total, uint64_t found)
{
    CKString text(GetKernelMessage(KernelMsg::DriveScanSectors));
    text.FormatDec(static_cast<int64_t>(done));
    text.FormatDec(static_cast<int64_t>(total));
    text.FormatDec(static_cast<int64_t>(found));
    return text;
}

CKString Ascii(const char* text)
{
    std::vector<char16_t> units;
    for (const char* c = text; *c; ++c)
        units.push_back(static_cast<char16_t>(*c));
    // The string is built from a bare pointer, so the units need their own terminating zero.
    units.push_back(0);
    return CKString(units.data());
}

void SetText(const CKString& text)
{
    if (Events* sink = GetKernelEvents())
        sink->SetTaskText(text);
}

} // namespace

// An entry found by the search, owned here until it moves into the table. A null entry has been
// dropped or handed over. Parents are indexes into the found list, so its order must not change
// once linking has begun.
struct sUdfFound {
    std::unique_ptr<CKEntryUDF> entry;
    // An entry found at block 812 whose tag says 300 has the shift 512.
    int64_t shift = 0;   // block found − tag location
    int32_t parent = -1; // index among the found; -2: the lost-items folder
    bool hasChild = false;
};

// Mounts again in the mode used before, which leaves a table with only a root. Only mode 2 on a
// volume with plain partition maps goes on to the search.
uint8_t CKDriveUDF::Scan(uint8_t mode)
{
    m_scanMode = mode;
    if (!Mount(m_mountMode))
        return DriveScanResult::MountFailed;
    if (mode != 2 || m_unsupported)
        return 0;
    return SearchLostItems();
}

// Works in four steps: expand the whole tree and note the blocks it reaches, read the partition
// for other file entries, link these by the identifiers of found folders, then move them into the
// table. A stop during the first two discards what was found, since the found list still owns it.
uint8_t CKDriveUDF::SearchLostItems()
{
    CKProgress& progress = GetKernelProgress();
    CKString title(GetKernelMessage(KernelMsg::DriveScanStarted));
    title.FormatStr(GetDisplayName());
    progress.Begin(TaskKind::DriveScan, title, CKString(GetKernelMessage(KernelMsg::DriveScanPreparing)));
    uint8_t result = 0;

    CKEntry* root = GetEntryCount() > 0 ? *GetEntryTable().GetAt(0) : nullptr;
    CKEntryUDF* lost = new (std::nothrow) CKEntryUDF(this, root);
    if (lost) {
        lost->lostItems = true;
        lost->SetName(CKString(u"! Lost & Found !"));
        lost->SetShortName(CKString(u"LOST_FND.!!!"));
        lost->flags = kFoundFlags | EntryFlag::Folder;
        lost->SetChildren(nullptr, 0, 0);
    }
    // The table must hold just the root here, so that the new folder gets index 1. The removal at
    // the end relies on that index.
    if (!root || !lost || AddEntry(lost) != 1) {
        progress.End(GetTaskResultText(KernelMsg::DriveScanDone, true));
        return DriveScanResult::Stopped;
    }
    lost->SetOwnIndex(1);

    bool stop = false;
    progress.Pause();
    root->ExpandChildren(&stop, true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    progress.Resume();
    // A child run is a first entry and a count. The lost-items folder at index 1 lies directly
    // before the root's own children, so the run begins with it and grows by one.
    root->SetChildren(lost, root->GetChildRunCount() + 1, root->GetFolderRunCount() + 1);

    // File entries the tree reaches where their tags say.
    std::set<uint32_t> known;
    for (uint32_t i = 0; i < GetEntryCount(); ++i) {
        const CKEntryUDF* e = static_cast<const CKEntryUDF*>(*GetEntryTable().GetAt(i));
        // Entries still at UINT64_MAX, such as a placeholder root, never came from a file entry
        // block.
        if (e->startLocation != UINT64_MAX && !e->lostItems)
            known.insert(e->icbLocation);
    }

    std::vector<sUdfFound> found;
    if (!stop) {
        SetText(CKString(GetKernelMessage(KernelMsg::DriveScanSearching)));
        const uint32_t bs = BlockBytes();
        const uint64_t total = m_partBlocks;
        const uint64_t budget = GetEntryBudget();
        std::vector<uint8_t> run(static_cast<size_t>(kRunBlocks) * bs);
        bool ignoreAll = false;
        // Goes through the partition in runs of up to 255 blocks: 600 blocks are read as 255, 255
        // and 90.
        for (uint64_t i = 0; i < total && !stop;) {
            const uint32_t n = static_cast<uint32_t>(total - i < kRunBlocks ? total - i : kRunBlocks);
            const uint16_t error = ReadBlocks(i, static_cast<uint8_t>(n), run.data());
            for (uint32_t k = 0; k < n && !stop; ++k) {
                const uint32_t blockNumber = static_cast<uint32_t>(i + k);
                uint8_t* block = run.data() + static_cast<size_t>(k) * bs;
                if (error != 0) {
                    // After a failed run its blocks are read one at a time, so that a bad block
                    // costs only itself and not its whole run.
                    uint16_t one = ReadBlocks(blockNumber, 1, block);
                    while (one != 0) {
                        CKString text(GetKernelMessage(KernelMsg::ReadSectorError));
                        text.FormatStr(GetErrorText(one));
                        text.FormatDec(static_cast<int64_t>(m_partStart) + blockNumber);
                        text.FormatStr(GetDisplayName());
                        // Once all errors are to be ignored, each bad block is only reported, with
                        // no more questions.
                        if (ignoreAll) {
                            progress.Message(MessageClass::BadSectorsRead, text);
                            break;
                        }
                        const uint8_t answer = progress.AskError(ErrorClass::DeviceRead, text, ErrorAnswer::Abort | ErrorAnswer::Retry | ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll);
                        if (answer == ErrorAnswer::Retry) {
                            one = ReadBlocks(blockNumber, 1, block);
                            continue;
                        }
                        if (answer == ErrorAnswer::Abort)
                            stop = true;
                        if (answer == ErrorAnswer::IgnoreAll)
                            ignoreAll = true;
                        break;
                    }
                    // The block was ignored or the search aborted, so the buffer holds nothing
                    // usable.
                    if (one != 0)
                        continue;
                }
                const uint16_t id = udf::TagIdentifier(block);
                // The check gets no block number, so an entry moved away from its tagged place
                // passes as well.
                if ((id != udf::TagId::FileEntry && id != udf::TagId::ExtendedFileEntry) ||
                    !udf::CheckTagAnywhere(block, m_version, bs))
                    continue;
                const uint32_t tag = udf::TagLocation(block);
                // Only an entry at its own place can be one the tree already shows. With another
                // location in its tag it is kept, even if the tree reaches this block.
                if (tag == blockNumber && known.count(blockNumber))
                    continue;
                // Found entries are not in the table yet, so they are counted on top of it.
                if (GetEntryCount() + found.size() >= budget)
                    break;
                CKEntryUDF* e = MakeEntry(block, nullptr, blockNumber);
                if (!e)
                    continue;
                e->flags |= kFoundFlags;
                sUdfFound f;
                // From here the list owns the entry and frees it if it never reaches the table.
                f.entry.reset(e);
                f.shift = static_cast<int64_t>(blockNumber) - static_cast<int64_t>(tag);
                found.push_back(std::move(f));
            }
            i += n;
            if (progress.Update(total, i, total, i, ProgressText(i, total, found.size())))
                stop = true;
        }
        if (stop)
            result |= DriveScanResult::Stopped;
    }

    if (!stop) {
        SetText(CKString(GetKernelMessage(KernelMsg::DriveScanAnalyzing)));
        // Found entries by where their tags say they are and how far from
        // there they were found.
        std::multimap<std::pair<uint64_t, int64_t>, size_t> byPlace;
        for (size_t k = 0; k < found.size(); ++k)
            byPlace.emplace(std::make_pair(found[k].entry->startLocation, found[k].shift), k);
        for (size_t f = 0; f < found.size(); ++f) {
            CKEntryUDF* folder = found[f].entry.get();
            if (!folder->IsFolder())
                continue;
            std::vector<sListedId> ids;
            // The result is ignored on purpose of linking: the identifiers before a damaged one
            // still give names and parents.
            ReadIdentifiers(folder, found[f].shift, ids);
            for (const sListedId& id : ids) {
                // Only entries displaced as far as the folder match. In a folder with shift 512,
                // an identifier naming block 300 finds the entry tagged 300 that lay at block 812.
                auto range = byPlace.equal_range(std::make_pair(static_cast<uint64_t>(id.fid.icbLocation), found[f].shift));
                for (auto it = range.first; it != range.second; ++it) {
                    const size_t c = it->second;
                    // The first folder to claim an entry keeps it, and a folder can't be its own
                    // parent.
                    if (found[c].parent != -1 || c == f)
                        continue;
                    // Never under its own descendant: that would be a cycle.
                    bool ancestor = false;
                    // Ends at a folder without a parent. It can't run in circles, because each
                    // link passed this check before it was made.
                    for (int32_t up = found[f].parent; up >= 0; up = found[static_cast<size_t>(up)].parent)
                        if (static_cast<size_t>(up) == c) {
                            ancestor = true;
                            break;
                        }
                    if (ancestor)
                        continue;
                    found[c].parent = static_cast<int32_t>(f);
                    found[f].hasChild = true;
                    // An unnamed identifier still links the entry but brings no name for it.
                    if (id.fid.named) {
                        found[c].entry->SetName(id.fid.name);
                        found[c].entry->SetShortName(id.fid.name);
                    }
                    // One identifier claims one entry; further ones at the same place stay free
                    // for other folders.
                    break;
                }
            }
        }
        // Folders that lead nowhere go; what has no parent goes under the
        // lost-items folder.
        for (sUdfFound& f : found) {
            if (f.parent != -1)
                continue;
            // No found entry has this one as its parent, so dropping it leaves no link pointing at
            // nothing.
            if (f.entry->IsFolder() && !f.hasChild) {
                f.entry.reset();
                continue;
            }
            char name[32];
            // Block 0x1A2B becomes Unknown_00001A2B.XXX, with the short name 1a2b.XXX.
            std::snprintf(name, sizeof(name), "Unknown_%08X.XXX", f.entry->icbLocation);
            f.entry->SetName(Ascii(name));
            std::snprintf(name, sizeof(name), "%x.XXX", f.entry->icbLocation);
            f.entry->SetShortName(Ascii(name));
            f.parent = -2;
        }
        // Into the table, folder by folder (no recursion): first the child
        // folders, then the files of each.
        std::vector<std::vector<size_t>> children(found.size());
        std::vector<size_t> top;
        for (size_t k = 0; k < found.size(); ++k) {
            if (!found[k].entry)
                continue;
            if (found[k].parent == -2)
                top.push_back(k);
            else if (found[k].parent >= 0 && found[static_cast<size_t>(found[k].parent)].entry)
                children[static_cast<size_t>(found[k].parent)].push_back(k);
        }
        std::vector<std::pair<CKEntry*, const std::vector<size_t>*>> pending{{lost, &top}};
        // Walked by index, since push_back below may move the elements of pending. For the same
        // reason parent is a copy, and kids refers to the lists outside pending.
        for (size_t p = 0; p < pending.size(); ++p) {
            CKEntry* parent = pending[p].first;
            const std::vector<size_t>& kids = *pending[p].second;
            CKEntry* first = nullptr;
            uint32_t count = 0, folders = 0;
            // All children of one parent are added before the next parent's turn, so they lie side
            // by side in the table, as a child run needs, with the folders in front.
            for (int pass = 0; pass < 2; ++pass) {
                for (size_t k : kids) {
                    if (!found[k].entry || found[k].entry->IsFolder() != (pass == 0))
                        continue;
                    // Ownership leaves the found list here, and the null left behind marks the
                    // entry as handled.
                    CKEntryUDF* e = found[k].entry.release();
                    e->SetParent(parent);
                    const int32_t index = AddEntry(e);
                    if (index < 0)
                        continue;
                    e->SetOwnIndex(index);
                    if (!first)
                        first = e;
                    ++count;
                    if (pass == 0) {
                        ++folders;
                        // The folder's own children follow in a later round, which also sets its
                        // child run.
                        pending.push_back({e, &children[k]});
                    } else
                        e->SetChildren(nullptr, 0, 0);
                }
            }
            parent->SetChildren(first, count, folders);
        }
    }
    progress.End(GetTaskResultText(KernelMsg::DriveScanDone, (result & DriveScanResult::Stopped) != 0));

    // An empty lost-items folder goes again.
    if (GetEntryCount() >= 2 && lost->GetChildRunCount() == 0) {
        // Takes back the one that was added for the lost-items folder, so a root with 4 children
        // goes to 3.
        const uint32_t children = root->GetChildRunCount() > 0 ? root->GetChildRunCount() - 1 : 0;
        const uint32_t folders = root->GetFolderRunCount() > 0 ? root->GetFolderRunCount() - 1 : 0;
        DeleteEntryAt(1);
        // The entries behind the deleted one have moved down, so their indexes are set anew from
        // 1. The root's first real child is now at index 1, where the next line picks it up.
        CKEntry::RenumberEntries(this, 1);
        root->SetChildren(children > 0 && GetEntryCount() >= 2 ? *GetEntryTable().GetAt(1) : nullptr, children, folders);
    }
    return result;
}
