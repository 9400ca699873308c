// The found-files folder over a real device scan of the FAT32 disk: the
// groups, their texts, search hits, marks and recovery.
#include "tests/nodes/FileNodeTestEnv.h"

#include "kernel/api/Scanner.h"
#include "kernel/base/FileSignatureTypes.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeOrphans.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/SearchContext.h"

using namespace filetest;

namespace {
constexpr uint64_t kJpeg = 1ull << 4;
} // namespace

// Scans the disk that holds G: for the signature types and builds a found-files node of its own
// over the result, so each test starts with fresh groups and marks.
class FoundFilesTest : public FileNodeTest {
protected:
    void SetUp() override
    {
        FileNodeTest::SetUp();
        scan = ScanDiskOf(Drive("G:"), kAllFileSignatureBits);
        ASSERT_NE(scan, nullptr);
        Scanner* scanner = scan->GetScanner();
        // The lock is held over both the folder lookup and the populate, which work on the
        // scanner's data. It lasts to the end of SetUp and is released before a test body runs.
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        top = std::make_unique<CNodeOrphans>(scanner, kAllFileSignatureBits,
                                             scanner->GetFoundFilesFolder(kAllFileSignatureBits), scan);
        top->Populate(true);
    }
    void TearDown() override
    {
        // The node was built from the scan and its scanner, so it goes first, before the base
        // class takes down what they belong to.
        top.reset();
        scan = nullptr;
        FileNodeTest::TearDown();
    }
    // Looks only at direct children and wants the exact mask, not an overlap, so a node that
    // covers several types is not taken for a group. Gives null when no group has the mask.
    CNodeOrphans* Group(uint64_t bit)
    {
        for (CNode* c : top->CNode::GetChildren().Nodes())
            if (auto* g = dynamic_cast<CNodeOrphans*>(c); g && g->GetTypeMask() == bit)
                return g;
        return nullptr;
    }

    CNodeSuperScan* scan = nullptr;
    std::unique_ptr<CNodeOrphans> top;
};

TEST_F(FoundFilesTest, GroupsTextsAndLookups)
{
    EXPECT_TRUE(top->IsTop());
    EXPECT_FALSE(top->IsRoot());
    EXPECT_EQ(top->GetChildCount(), 57);
    const uint32_t found = scan->GetScanner()->GetFoundFileCount();
    EXPECT_EQ(found, 3u) << "the three pictures; a PNG has no signature type";
    EXPECT_EQ(U8(top->GetDisplayName()), "Files detected by signature [" + std::to_string(found) + "]");
    EXPECT_EQ(U8(top->GetName()), "Files detected by signature");
    EXPECT_EQ(top->GetFileCount(true), found);
    CNodeOrphans* jpeg = Group(kJpeg);
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(U8(jpeg->GetDisplayName()), "JPG [3]") << "the deleted picture counts too";
    EXPECT_EQ(U8(jpeg->GetColumnText(nodecolumn::kTotalSize)), "3");
    EXPECT_EQ(U8(jpeg->GetColumnText(nodecolumn::kDescription)), U8(nodetext::Of(GetFileSignatureText(kJpeg, 1))));
    for (int32_t id : {16, 17, 18, 27})
        EXPECT_EQ(U8(jpeg->GetColumnText(id)), "N/A");
    EXPECT_EQ(U8(jpeg->GetColumnText(nodecolumn::kType)), "Virtual Folder");
    EXPECT_EQ(U8(jpeg->GetColumnText(nodecolumn::kLocation)), "");
    EXPECT_EQ(jpeg->GetIcon(), 44);
    // Every group exists, the empty ones too.
    for (CNode* c : top->CNode::GetChildren().Nodes()) {
        if (c != jpeg) {
            EXPECT_EQ(static_cast<CNodeOrphans*>(c)->GetFileCount(true), 0u) << U8(c->GetDisplayName());
        }
    }
    // Search hits map back by entry id; a hit no group holds maps to nothing.
    std::lock_guard<std::recursive_mutex> kernel(KernelLock());
    // The caller owns the returned file object and frees it here. The node found for it is
    // therefore compared by id and not by pointer.
    std::unique_ptr<File> hit(scan->GetScanner()->GetFoundFile(0));
    ASSERT_NE(hit, nullptr);
    CNode* node = top->FindFoundFile(hit.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(static_cast<CNodeFile*>(node)->GetId(), hit->GetId());
    EXPECT_EQ(top->FindFoundFile(nullptr), nullptr);
    EXPECT_EQ(top->FindFoundFolder(nullptr), nullptr);
    std::unique_ptr<SearchContext> context(top->GetSearchContext());
    EXPECT_EQ(context->GetNode(), top.get());
    EXPECT_EQ(U8(context->name), U8(top->GetDisplayName()));
    // A forced populate starts from an empty node.
    top->Populate(true);
    EXPECT_EQ(top->GetChildCount(), 57);
    EXPECT_EQ(top->GetFileCount(true), found);
}

TEST_F(FoundFilesTest, MarksAndRecovery)
{
    CNodeOrphans* jpeg = Group(kJpeg);
    ASSERT_NE(jpeg, nullptr);
    CNode* first = jpeg->GetChild(0);
    // One marked picture of three makes its group partly checked (2), and the top follows. Marking
    // the group afterwards must lift it from 2 to 1 and bring the count to 3.
    first->SetCheckState(1, true);
    EXPECT_EQ(jpeg->GetCheckState(), 2);
    EXPECT_EQ(top->GetCheckState(), 2);
    jpeg->SetCheckState(1, true);
    EXPECT_EQ(jpeg->GetCheckState(), 1);
    sCheckTotals t;
    top->GetCheckTotals(t);
    EXPECT_EQ(t.count, 3);

    // Checked only: the checked group alone; a recovered file loses its mark.
    sOut checked("foundchecked");
    sRecoverOptions c = Options(checked);
    c.checkedOnly = true;
    top->Recover(&c);
    EXPECT_EQ(checked.Files().size(), 3u);
    // With its three files recovered and unmarked, the group falls back to 0, so a second
    // checked-only run would find nothing to do in it.
    EXPECT_EQ(jpeg->GetCheckState(), 0);

    // Everything: each type into a folder of its own, the pictures as written.
    sOut out("found");
    sRecoverOptions o = Options(out);
    top->Recover(&o);
    const auto files = out.Files();
    const auto sha = Pairs(Text("fat32.sha1"));
    // Found files don't carry their original names, so the pictures are matched by content. The
    // set holds three different hashes, which also shows that none was written twice in place of
    // another.
    std::set<std::string> jpegs;
    for (const auto& [p, s] : files) {
        EXPECT_EQ(p.rfind("JPG files/", 0), 0u) << p;
        jpegs.insert(s);
    }
    EXPECT_EQ(jpegs, (std::set<std::string>{sha.at("images/one.jpg"), sha.at("images/two.jpg"),
                                            sha.at("images/three.jpg")}));
    // The walk changes the destination as it enters the type folders and has to put it back to the
    // chosen path at the end.
    EXPECT_EQ(o.destination, o.path);

    // Onto a volume of the scanned disk: refused, nothing made.
    sRecoverOptions same;
    // G: lies on the disk the scan read. The refusal has to come from the top node and from a
    // single group alike, and before the first file, which is why the count stays 0.
    same.path = u"G:\\found";
    same.BeginRun();
    EXPECT_THROW(top->Recover(&same), generic_exception);
    EXPECT_THROW(jpeg->Recover(&same), generic_exception);
    EXPECT_EQ(same.recoveredCount, 0u);
}
