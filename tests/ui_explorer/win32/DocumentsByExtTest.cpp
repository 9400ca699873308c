// Documents by extension over the file nodes of a FAT16 volume made by
// mkfs.fat and filled by mcopy (two of its documents removed by mdel): the
// entries' texts under filters, their tree items as sub-entries gain and
// lose documents, two filter threads side by side, and a failing filter.
#include "app/AppModules.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "nodes/ScanDriveOptions.h"
#include "tests/app_shell/MainFrameTestEnv.h"
#include "tests/support/Utf8Text.h"
#include "ui/commands/OptionSets.h"
#include "ui/explorer/win32/DocumentsByExt.h"
#include "ui/shell/ApplicationData.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Builds one in-memory tree of document entries from a scanned drive and checks what filtering
// does to it. The fixture loads a device map, waits until the application data offers drive K,
// then walks its folders and files every document under the sub-entry of its extension. The tests
// filter those entries, either directly on the test thread or through StartFilter on a worker, and
// read the outcome from display texts, tree items, exit codes and the shared recorder. The
// recorder and the node list visualiser are installed globally, so teardown has to detach them
// before the objects behind them die.
std::string Fixture(const std::string& name = std::string()) { return kvtest::FixtureFile("ui_explorer_views", name); }

std::string Text(const std::u16string& s) { return kvtest::Utf8(s.c_str()); }

// What the entries report, from any thread.
class CRecorder : public CVisualingThread {
public:
    // StartFilter's workers call in here while another worker may do the same, so both vectors
    // change only under the lock.
    void Message(int32_t level, const std::u16string& text) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        messages.push_back({level, Text(text)});
    }
    void Finish(const std::u16string& text, const std::u16string&) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        finishes.push_back(Text(text));
    }
    // Matches the text anywhere in a message, not just at its beginning, and counts a message once
    // however often the text occurs in it.
    size_t Count(const std::string& start)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        size_t n = 0;
        for (const auto& m : messages)
            n += m.second.find(start) != std::string::npos;
        return n;
    }
    // Public and read without the lock, so a test may look at the vectors directly only after its
    // filter call has returned or its thread has been waited for.
    std::vector<std::pair<int32_t, std::string>> messages;
    std::vector<std::string> finishes;

private:
    std::mutex m_lock;
};

// A visualiser whose stop flag is up: every node list's filter throws.
class CStopped : public CVisualingThread {
public:
    bool IsAborted() override { return true; }
};

// A document whose filter test fails.
class CThrowingNode : public CNode {
public:
    CThrowingNode() : CNode(nullptr) {}
    std::u16string GetName() override { return u"bad.c"; }
    // The exception's text comes back in the recorded warning for the entry that holds this node.
    bool MatchesFilter(const CFileFilter&) override { throw generic_exception(u"node unreadable", kExItemFailed); }
};

class DocumentsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Registers the tree view class, without which creating m_tree below would fail.
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES};
        ::InitCommonControlsEx(&icc);
        ASSERT_TRUE(DeviceMap::LoadText(kvtest::ReadFileBytes(Fixture("docs.map")),
                                        kvtest::NativePathU16(Fixture()).c_str()))
            << DeviceMap::LastError();
        m_previousFactory = SetCommandSetsFactory(&MakeCommandSets);
        m_data = std::make_unique<CApplicationData>();
        SetAppData(m_data.get());
        m_data->StartInit();
        // Initialisation goes on after StartInit returns, so messages are pumped until the root
        // exists, the kernel lock is free and the drive is listed. The order of the conditions
        // keeps Drive() from being tried before there is a root.
        ASSERT_TRUE(PumpUntil([&] { return m_data->GetRootNode() && KernelIdle() && Drive(); }, 20000)) << LogText();
        // Created visible on purpose: tests later check WS_VISIBLE to see whether redrawing was
        // switched back on.
        m_tree.Create(WC_TREEVIEWW, nullptr, nullptr, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE | TVS_HASLINES);
        DocumentsByExt::SetModuleVisualiser(&m_recorder);
        CollectDocuments();
    }
    void TearDown() override
    {
        DocumentsByExt::SetModuleVisualiser(nullptr);
        // Restores the pointer saved at construction, so a visualiser local to a test cannot stay
        // installed after that test.
        SetModuleVisualiser(kModuleNodeLists, m_previousLists);
        // The entries refer to tree items and to nodes of the application data, so they go before
        // the window and before m_data.
        m_all.reset();
        // TearDown also runs when an assertion ended SetUp early, in which case the window may
        // never have been created.
        if (m_tree.IsWindow())
            m_tree.DestroyWindow();
        SetAppData(nullptr);
        m_data.reset();
        SetCommandSetsFactory(m_previousFactory);
        ShellTest::TearDown();
    }
    // Only tries the lock and gives it back on return, so true means that the kernel was free at
    // that moment, not that it stays free.
    static bool KernelIdle()
    {
        CKernelTry hold;
        return hold.Held();
    }
    // Returns the first drive whose name begins with a capital K, or null while the root or its
    // drive list does not exist yet, which lets SetUp poll it.
    CNodeDrive* Drive()
    {
        CNodeRoot* root = m_data->GetRootNode();
        CNodeDrives* drives = root ? root->GetDriveList() : nullptr;
        for (int32_t i = 0; drives && i < drives->GetChildCount(); ++i) {
            auto* d = dynamic_cast<CNodeDrive*>(drives->GetChild(i));
            if (d && !d->GetDriveName().empty() && d->GetDriveName()[0] == u'K')
                return d;
        }
        return nullptr;
    }
    // Descends into folders without adding them, and skips files that have no dot in their name.
    void Collect(CNode* folder)
    {
        for (int32_t i = 0; i < folder->GetChildCount(); ++i) {
            CNode* child = folder->GetChild(i);
            if (child->GetType() == nodetype::kFolder) {
                Collect(child);
                continue;
            }
            const std::u16string name = child->GetName();
            // The last dot decides: "a.b.txt" gives "txt".
            const size_t dot = name.rfind(u'.');
            if (dot == std::u16string::npos)
                continue;
            std::u16string ext = name.substr(dot + 1);
            // Folds ASCII capitals only, so "DOC" and "doc" end up in the same entry.
            for (char16_t& c : ext)
                if (c >= u'A' && c <= u'Z')
                    c = static_cast<char16_t>(c - u'A' + u'a');
            // Get makes the entry on first use. Documents go only into the sub-entries, so the
            // list of m_all itself stays empty and its text reads "all [0]".
            m_all->GetSubEntries().Get(ext).GetDocuments()->Add(child);
        }
    }
    // The drive scanned with its deleted entries; an entry of all its
    // files whose sub-entries are its extensions.
    void CollectDocuments()
    {
        CNodeDrive* d = Drive();
        // A failed assertion leaves only this helper, which is why SetUp calls it last.
        ASSERT_NE(d, nullptr);
        // Held over the scan and the walk, so the nodes cannot change under Collect through other
        // users of the lock.
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        sScanDriveOptions o;
        o.mode = 2;
        d->Scan(&o);
        d->Populate(false);
        m_all = std::make_unique<DocumentsByExt>(u"all");
        ASSERT_NE(d->GetRootFolder(), nullptr);
        Collect(d->GetRootFolder());
    }
    // An unknown extension yields a new empty entry instead of an error, so a misspelt one shows
    // up as a count of zero.
    DocumentsByExt& Entry(const char16_t* ext) { return m_all->GetSubEntries().Get(ext); }
    // Counts direct children only; grandchildren are left out.
    int TreeChildren(HTREEITEM parent)
    {
        int n = 0;
        for (HTREEITEM i = TreeView_GetChild(m_tree, parent); i; i = TreeView_GetNextSibling(m_tree, i))
            ++n;
        return n;
    }
    void ShowInTree()
    {
        // The top item comes first because its handle is the parent of the others.
        m_all->InsertTreeItem(m_tree, TVI_ROOT);
        for (auto& [ext, entry] : m_all->GetSubEntries().Entries())
            entry->InsertTreeItem(m_tree, m_all->GetTreeItem());
    }
    // Polls with a zero timeout while pumping messages: the tree belongs to this thread, so a
    // worker sending it messages would hang if this thread simply blocked. Closes the handle,
    // which the caller must not use again. A null handle gives 99, distinct from the workers' 0
    // and 2.
    static uint32_t Wait(platform::ThreadHandle thread)
    {
        EXPECT_NE(thread, nullptr);
        DWORD code = 99;
        if (!thread)
            return code;
        EXPECT_TRUE(PumpUntil([&] { return platform::WaitThread(thread, 0); }, 20000));
        ::GetExitCodeThread(static_cast<HANDLE>(thread), &code);
        platform::CloseThread(thread);
        return code;
    }

    std::unique_ptr<CApplicationData> m_data;
    std::unique_ptr<DocumentsByExt> m_all;
    CWindow m_tree;
    CRecorder m_recorder;
    CVisualingThread* m_previousLists = GetModuleVisualiser(kModuleNodeLists);
    CommandSetsFactory m_previousFactory = nullptr;
};

} // namespace

TEST_F(DocumentsTest, TheTextCountsTheDocumentsAndWhatAFilterFound)
{
    // mdir lists the eight living documents; the scan adds the two removed.
    const std::string listed = kvtest::ReadFileBytes(Fixture("docs.txt"));
    size_t living = 0;
    // Each hit restarts the search one character further on, so every ".doc" in the listing counts
    // once. The eight found here and the two removed make the ten expected below.
    for (size_t at = listed.find(".doc"); at != std::string::npos; at = listed.find(".doc", at + 1))
        ++living;
    EXPECT_EQ(living, 8u);
    ASSERT_EQ(m_all->GetSubEntries().Size(), 3u) << LogText();
    EXPECT_EQ(Text(Entry(u"doc").GetDisplayText()), "doc [10]");
    EXPECT_EQ(Text(Entry(u"txt").GetDisplayText()), "txt [3]");
    EXPECT_EQ(Text(Entry(u"c").GetDisplayText()), "c [1]");
    EXPECT_EQ(Text(m_all->GetDisplayText()), "all [0]");
    EXPECT_EQ(Text(Entry(u"doc").GetFileType().text), "Unknown File Type");
    EXPECT_EQ(Entry(u"doc").GetApplication().image, 33);

    // The cases run in order on the same entry, each filter replacing the one before. The last has
    // neither mask nor flag, which brings back the plain count.
    const struct {
        const char16_t* mask;
        bool deletedOnly;
        const char* text;
    } cases[] = {
        {u"*.doc", true, "doc ['*.doc';deleted; 2 of 10]"},
        {u"*.doc", false, "doc ['*.doc'; 10 of 10]"},
        {u"", true, "doc [deleted; 2 of 10]"},
        // The removed r4.doc lost its first letter with its entry.
        {u"r*.doc", false, "doc ['r*.doc'; 4 of 10]"},
        {u"*.txt", false, "doc [0]"}, // an active filter that found nothing
        {u"", false, "doc [10]"},
    };
    for (const auto& c : cases) {
        CFileFilter f;
        f.mask = c.mask;
        f.deletedOnly = c.deletedOnly;
        Entry(u"doc").ApplyFilter(f);
        EXPECT_EQ(Text(Entry(u"doc").GetDisplayText()), c.text) << Text(c.mask);
    }
    // Each outermost call reported once.
    EXPECT_EQ(m_recorder.Count("Applying file filter."), 6u);
    EXPECT_EQ(m_recorder.finishes.size(), 6u);
    EXPECT_EQ(m_recorder.finishes.back(), "Filtering has been completed. Found 10 items.");
}

TEST_F(DocumentsTest, SubEntriesGainAndLoseTheirItemsAndForgetDeadOnes)
{
    ShowInTree();
    // A sub-entry of "doc": its item goes when doc's item goes.
    DocumentsByExt& inner = Entry(u"doc").GetSubEntries().Get(u"old");
    // Gives the inner entry the same ten documents, so "*.txt" empties it together with its parent
    // and an empty filter fills both again.
    inner.GetDocuments()->Append(Entry(u"doc").GetDocuments());
    inner.InsertTreeItem(m_tree, Entry(u"doc").GetTreeItem());
    ASSERT_EQ(TreeChildren(m_all->GetTreeItem()), 3);

    CFileFilter txt;
    txt.mask = u"*.txt";
    m_all->ApplyFilter(txt);
    EXPECT_EQ(TreeChildren(m_all->GetTreeItem()), 1);
    EXPECT_NE(Entry(u"txt").GetTreeItem(), nullptr);
    EXPECT_EQ(Entry(u"doc").GetTreeItem(), nullptr);
    EXPECT_EQ(Entry(u"c").GetTreeItem(), nullptr);
    EXPECT_EQ(inner.GetTreeItem(), nullptr);
    // Of the five items before, "all", "doc", "txt", "c" and "old", only "all" and "txt" are left.
    EXPECT_EQ(static_cast<int>(TreeView_GetCount(m_tree)), 2);

    // Back to every file: the entries without items get them again, the
    // inner one below its new parent.
    CFileFilter all;
    m_all->ApplyFilter(all);
    EXPECT_EQ(TreeChildren(m_all->GetTreeItem()), 3);
    ASSERT_NE(Entry(u"doc").GetTreeItem(), nullptr);
    EXPECT_NE(inner.GetTreeItem(), nullptr);
    EXPECT_EQ(TreeChildren(Entry(u"doc").GetTreeItem()), 1);
    wchar_t text[64] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = Entry(u"doc").GetTreeItem();
    item.pszText = text;
    item.cchTextMax = 64;
    m_tree.SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(text, L"doc [10]");
    m_all->ClearSubEntries();
    EXPECT_EQ(TreeChildren(m_all->GetTreeItem()), 0);
}

TEST_F(DocumentsTest, TwoFilterThreadsReportOnceEach)
{
    ShowInTree();
    CFileFilter deleted;
    deleted.deletedOnly = true;
    // Both threads are started before either is waited for, so their reports can overlap in the
    // recorder.
    platform::ThreadHandle a = Entry(u"doc").StartFilter(deleted);
    platform::ThreadHandle b = Entry(u"txt").StartFilter(deleted);
    EXPECT_EQ(Wait(a), 0u);
    EXPECT_EQ(Wait(b), 0u);
    EXPECT_EQ(m_recorder.Count("Applying file filter."), 2u);
    EXPECT_EQ(m_recorder.finishes.size(), 2u);
    EXPECT_EQ(Text(Entry(u"doc").GetDisplayText()), "doc [deleted; 2 of 10]");
    EXPECT_NE(TreeView_GetItemState(m_tree, Entry(u"doc").GetTreeItem(), TVIS_BOLD) & TVIS_BOLD, 0u);
    // Turning redraw off with WM_SETREDRAW takes WS_VISIBLE from the window style, so the bit
    // being set shows that redrawing is on again.
    EXPECT_NE(::GetWindowLongW(m_tree, GWL_STYLE) & WS_VISIBLE, 0);
}

TEST_F(DocumentsTest, AFailingFilterEndsItsProgressReportsResult2AndUnlocksTheTree)
{
    ShowInTree();
    // Must outlive the worker: the thread is waited for before the previous visualiser is put
    // back.
    CStopped stopped;
    SetModuleVisualiser(kModuleNodeLists, &stopped);
    platform::ThreadHandle t = m_all->StartFilter(CFileFilter());
    EXPECT_EQ(Wait(t), 2u);
    // The progress ended; the failure came out as a warning of the entry.
    EXPECT_EQ(m_recorder.finishes.size(), 1u);
    EXPECT_GE(m_recorder.Count("File Filtering terminated by user"), 1u);
    EXPECT_NE(::GetWindowLongW(m_tree, GWL_STYLE) & WS_VISIBLE, 0);

    // A failing sub-entry is logged and the others go on; the outermost
    // call passes the failure on after its progress ended.
    SetModuleVisualiser(kModuleNodeLists, m_previousLists);
    CThrowingNode bad;
    Entry(u"c").GetDocuments()->Add(&bad);
    CFileFilter txt;
    txt.mask = u"*.txt";
    EXPECT_EQ(Wait(m_all->StartFilter(txt)), 2u);
    // The recorder is not reset in between: one finish from the stopped run and one from this run.
    EXPECT_EQ(m_recorder.finishes.size(), 2u);
    EXPECT_EQ(m_recorder.Count("File filter failed for \"c\": node unreadable"), 1u);
    EXPECT_EQ(Text(Entry(u"txt").GetDisplayText()), "txt ['*.txt'; 3 of 3]");
    EXPECT_EQ(Entry(u"doc").GetTreeItem(), nullptr);
    EXPECT_NE(::GetWindowLongW(m_tree, GWL_STYLE) & WS_VISIBLE, 0);
    // The node lives on the stack while the entry lasts until TearDown, so it has to leave the
    // list before the test returns.
    Entry(u"c").GetDocuments()->Remove(&bad, false);
    // A worker without an entry reports nothing and fails.
    EXPECT_EQ(DocumentsByExt::FilterThreadProc(nullptr), 2u);
}
