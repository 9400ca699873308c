// Tri-state check marks over a tool-made FAT16 tree: pushed down, passed
// up, the totals of the checked files, and a list's Select All.
#include "tests/nodes/FileNodeTestEnv.h"

using namespace filetest;

namespace {
int64_t Bytes(const std::string& path) { return std::stoll(Pairs(Text("fat16.size")).at(path)); }
} // namespace

TEST_F(FileNodeTest, MarksTravelDownAndUpWithTheirTotals)
{
    CNodeDrive* drive = Drive("F:");
    CNodeFolder* top = Scanned("F:");
    ASSERT_NE(top, nullptr);
    CNodeFolder* docs = FolderAt(top, "docs");
    CNodeFolder* deep = FolderAt(top, "docs/sub/deep");
    CNodeFolder* sub = FolderAt(top, "docs/sub");
    CNodeFolder* empty = FolderAt(top, "empty");
    auto* a = dynamic_cast<CNodeFile*>(At(top, "docs/sub/deep/a.bin"));
    auto* b = dynamic_cast<CNodeFile*>(At(top, "docs/sub/deep/b.bin"));
    auto* report = dynamic_cast<CNodeFile*>(At(top, "docs/report.txt"));
    ASSERT_TRUE(docs && deep && sub && empty && a && b && report);
    auto state = [](CNode* n) { return n->GetCheckState(); };

    // A folder without children keeps its own mark.
    empty->SetCheckState(1, true);
    EXPECT_EQ(state(empty), 1);
    EXPECT_EQ(state(top), 2);
    EXPECT_EQ(state(drive), 2) << "the drive follows its root folder";
    empty->SetCheckState(0, true);
    EXPECT_EQ(state(top), 0);
    EXPECT_EQ(state(drive), 0);

    // One file of two: its folder and every folder above partly checked.
    a->SetCheckState(1, true);
    EXPECT_EQ(state(a), 1);
    EXPECT_EQ(state(b), 0);
    for (CNode* n : {static_cast<CNode*>(deep), static_cast<CNode*>(sub), static_cast<CNode*>(docs),
                     static_cast<CNode*>(top)})
        EXPECT_EQ(state(n), 2) << U8(n->GetName());
    sCheckTotals t;
    top->GetCheckTotals(t);
    EXPECT_EQ(t.state, 2);
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(t.size, Bytes("docs/sub/deep/a.bin"));

    // Every other child of docs checked while sub is partly checked: docs
    // stays partly checked (all children marked, one of them partly).
    for (CNode* c : docs->CNode::GetChildren().Nodes())
        if (c != sub)
            c->SetCheckState(1, true);
    EXPECT_EQ(state(sub), 2);
    EXPECT_EQ(state(docs), 2);
    // The last unchecked file: everything below docs fully checked, docs 1
    // although it was 2.
    b->SetCheckState(1, true);
    EXPECT_EQ(state(deep), 1);
    EXPECT_EQ(state(sub), 1);
    EXPECT_EQ(state(docs), 1);
    EXPECT_EQ(state(top), 2);
    sCheckTotals docsTotals;
    docs->GetCheckTotals(docsTotals);
    EXPECT_EQ(docsTotals.count, 5) << "report, zero, the deleted notes and the two in deep";
    EXPECT_EQ(docsTotals.size, Bytes("docs/report.txt") + Bytes("docs/zero.txt") + Bytes("docs/notes.md") +
                                   Bytes("docs/sub/deep/a.bin") + Bytes("docs/sub/deep/b.bin"));

    // The whole volume: every file counted once with its bytes.
    top->SetCheckState(1, true);
    EXPECT_EQ(state(top), 1);
    EXPECT_EQ(state(drive), 1);
    sCheckTotals all;
    drive->GetCheckTotals(all);
    int64_t files = 0, bytes = 0;
    for (const auto& [path, size] : Pairs(Text("fat16.size"))) {
        ++files;
        bytes += std::stoll(size);
    }
    EXPECT_EQ(all.count, files);
    EXPECT_EQ(all.size, bytes);
    // One file off: the totals follow at once, up the whole chain.
    report->SetCheckState(0, true);
    EXPECT_EQ(state(docs), 2);
    EXPECT_EQ(state(top), 2);
    sCheckTotals less;
    drive->GetCheckTotals(less);
    EXPECT_EQ(less.count, files - 1);
    EXPECT_EQ(less.size, bytes - Bytes("docs/report.txt"));

    // Unchecking the top clears everything below.
    top->SetCheckState(0, true);
    for (CNode* n : {static_cast<CNode*>(a), static_cast<CNode*>(deep), static_cast<CNode*>(docs),
                     static_cast<CNode*>(top), static_cast<CNode*>(drive)})
        EXPECT_EQ(state(n), 0);
    sCheckTotals none;
    top->GetCheckTotals(none);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.size, 0);

    // A list's Select All with its parents told (the list view's Ctrl+A).
    CNodes& photos = FolderAt(top, "photos")->CNode::GetChildren();
    photos.SetCheckState(1, true);
    EXPECT_EQ(state(FolderAt(top, "photos")), 1);
    EXPECT_EQ(state(FolderAt(top, "photos/old")), 1);
    EXPECT_EQ(state(top), 2);
    photos.SetCheckState(0, true);
    EXPECT_EQ(state(top), 0);

    // Marks follow the filter: checking under a filter marks what it shows.
    CFileFilter jpg;
    jpg.mask = u"*.jpg";
    top->ApplyFilter(jpg);
    top->SetCheckState(1, true);
    sCheckTotals shown;
    top->GetCheckTotals(shown);
    EXPECT_EQ(shown.count, 6);
    EXPECT_EQ(state(top), 1);
}
