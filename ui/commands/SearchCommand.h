#pragma once
// CSearchOptions: the file search. It holds the criteria (name masks,
// attributes, a size range, one date range of a chosen kind, four flags)
// and one SearchContext per searched node, hands the criteria to each
// target's kernel Search in its worker thread, and keeps, per target, the
// nodes the kernel reported as hits. Section "search" keeps the four flags
// and the mask history; everything else starts from the defaults.
#include "app/CommandBase.h"
#include "kernel/base/CKDateTime.h"
#include "nodes/CommandContext.h"
#include "ui/commands/SearchHits.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CKString;
class CNode;
class CNodeFolder;
class File;
class Folder;
struct SearchContext;
struct sEntryInfo;

// The open ends of a date range: the Unix epoch in local time, and
// 2999-12-31 23:59:59.
CKDateTime MinSearchDate();
CKDateTime MaxSearchDate();

class CSearchOptions : public CCommandPersistence, public CCommandOptions, public CMultiContext, public ISearchHits {
public:
    static constexpr int64_t kNoSizeLimit = 0x7FFFFFFFFFFFFFFF;
    static constexpr size_t kMaxMaskText = 259;
    static constexpr int32_t kHistoryKeys = 5;

    explicit CSearchOptions(Events* events, std::u16string section = u"search");
    ~CSearchOptions() override;

    void Save() override;
    void Load() override;
    void SetDefaults() override;
    void ClearSearchContexts();

    // Drive, folder and found-files nodes give a target; others are ignored.
    // The node's own failure to give one passes to the caller.
    void AddTarget(CNode* node) override;
    void AddSearchContext(std::unique_ptr<SearchContext> context);
    // Drops every target whose drive node or folder node is the node (a
    // node about to be replaced); the number dropped.
    size_t RemoveSearchContextsOf(const CNode* node);
    void DescribeTargets(std::u16string& text);
    std::u16string JoinMasks() const;
    uint64_t GetFoundCount() override;

    // Tells the views the results go, then opens the progress.
    void BeginProgress(int32_t minimum, int32_t maximum, bool single) override;
    platform::ThreadHandle Start() override;
    void Describe(std::u16string& text) override;
    static uint32_t SearchThreadProc(void* options);

    // The mask text split into the mask list; the text joins the history.
    void PrepareMasks();
    // No date range is handed to the kernel when both ends are the open ones.
    bool HasDateRange() const;

    CNode* FindResultFileNode(File* file, bool add) override;
    CNode* FindResultFolderNode(Folder* folder, bool add) override;

    const std::vector<std::unique_ptr<SearchContext>>& GetSearchContexts() const { return m_targets; }

    // A receiver of WM_APP_SEARCH_DONE that keeps the option set (and will
    // delete it) says so here; the sender deletes one nobody took.
    void Take() { m_taken = true; }
    bool IsTaken() const { return m_taken; }

    std::vector<std::u16string> maskList;
    // Oldest first, the newest last.
    std::vector<std::u16string> maskHistory;
    std::u16string maskText = u"*.*";
    int32_t dateType = 0; // 0 accessed, 1 created, 2 modified
    CKDateTime dateFrom;
    CKDateTime dateTo;
    int64_t maxSize = kNoSizeLimit;
    int64_t minSize = 0;
    uint32_t attributeMask = 0xFFFFFFFF;
    bool recursive = true;
    bool caseSensitive = false;
    bool deletedOnly = false;
    bool existingOnly = false;

    // One level of a hit's folder chain.
    struct sLevel {
        uint64_t id = 0;
        std::u16string name;
        bool operator==(const sLevel& other) const { return id == other.id && name == other.name; }
    };

private:
    // One child of an indexed folder: its kernel entry id and kind, and
    // whether the running target recorded it already.
    struct sChild {
        uint64_t id;
        CNode* node;
        const sEntryInfo* info;
        bool isFolder;
        bool recorded;
    };

    uint32_t Run() noexcept;
    void SearchTarget(size_t index);
    CNode* FindResultNode(void* object, bool isFolder, bool add);
    // The node of a hit in a drive's populated tree: the hit's chain of
    // folders walked down from the root, each level matched by kernel
    // entry id and exact name.
    // While a run indexes, mark is set to the node's recorded flag.
    CNode* FindInTree(CNode* driveNode, void* object, bool isFolder, bool** mark);
    CNode* ChildByEntry(CNodeFolder* folder, uint64_t id, const std::u16string& name, bool isFolder);
    CNode* ChildByEntry(CNodeFolder* folder, uint64_t id, const CKString& name, bool isFolder, bool** mark);
    template <class SameName>
    CNode* ChildByEntry(CNodeFolder* folder, uint64_t id, bool isFolder, const SameName& same, bool** mark);
    // Forgets the children indexed and the last folder chain looked up.
    void DropIndex();

    std::vector<std::unique_ptr<SearchContext>> m_targets;
    // Children of the folders a run looked into, sorted by kernel entry
    // id; built on first use and dropped after each target's run.
    std::unordered_map<const CNodeFolder*, std::vector<sChild>> m_childIndex;
    const CNodeFolder* m_lastIndexFolder = nullptr;
    std::vector<sChild>* m_lastIndex = nullptr;
    // The last hit's folder chain (parent first), the drive's root node it
    // was looked up under and the folder node it led to (null: none).
    std::vector<sLevel> m_chain;
    std::vector<sLevel> m_lastChain;
    const CNodeFolder* m_lastRoot = nullptr;
    CNodeFolder* m_lastFolder = nullptr;
    bool m_indexing = false;
    // The target whose search is running (its index), none outside a run.
    size_t m_running = static_cast<size_t>(-1);
    bool m_taken = false;
};
