// Command targets: kept with their serials, answered only while alive.
#include "nodes/CommandContext.h"
#include "nodes/Node.h"

#include <gtest/gtest.h>
#include <memory>

namespace {
// Answers two columns with different texts, so a test can tell which one a description was built
// from: the single context shows "Disk 1", not the longer second name, while the multi context
// shows the second names.
class NamedNode : public CNode {
public:
    NamedNode(std::u16string name, std::u16string full) : CNode(nullptr), m_name(std::move(name)), m_full(std::move(full)) {}
    std::u16string GetColumnText(int32_t id) override
    {
        return id == nodecolumn::kName ? m_name : (id == nodecolumn::kSecondName ? m_full : std::u16string());
    }

private:
    std::u16string m_name, m_full;
};

// Accepts only nodes whose display name starts with "k".
class PickyContext : public CMultiContext {
public:
    void AddTarget(CNode* node) override
    {
        // Searching backwards from position 0 can match only there, so this is a prefix test: "kA"
        // passes and "xB" does not.
        if (node && node->GetColumnText(nodecolumn::kName).rfind(u"k", 0) == 0)
            AppendTarget(node);
    }
};
} // namespace

TEST(CommandContextTest, SingleTargetIsNullOnceDeletedAndDescribesItself)
{
    CSingleContext context;
    std::u16string text;
    context.Describe(text);
    EXPECT_EQ(text, u"- undefined -");
    EXPECT_EQ(context.GetTarget(), nullptr);

    auto node = std::make_unique<NamedNode>(u"Disk 1", u"Disk 1 (64 MB)");
    EXPECT_TRUE(context.SetTarget(node.get()));
    EXPECT_EQ(context.GetTarget(), node.get());
    context.Describe(text);
    EXPECT_EQ(text, u"Disk 1");

    node.reset();
    // A new node may take the freed address; it is still not the target.
    auto other = std::make_unique<NamedNode>(u"Other", u"Other");
    EXPECT_EQ(context.GetTarget(), nullptr);
    context.Describe(text);
    EXPECT_EQ(text, u"- undefined -");

    // The node is still alive here, so the null target comes from Clear and not from a deletion.
    context.SetTarget(other.get());
    context.Clear();
    EXPECT_EQ(context.GetTarget(), nullptr);
}

TEST(CommandContextTest, MultiTargetsFilterDescribeAndForgetDeletedNodes)
{
    auto a = std::make_unique<NamedNode>(u"kA", u"C:\\");
    auto b = std::make_unique<NamedNode>(u"xB", u"D:\\");
    auto c = std::make_unique<NamedNode>(u"kC", u"E:\\");
    CNodes list;
    list.Add(a.get());
    list.Add(b.get());
    list.Add(c.get());

    PickyContext context;
    // A null list is accepted and leaves the context without targets.
    context.SetTargets(nullptr);
    EXPECT_EQ(context.GetTargetCount(), 0);
    context.SetTargets(&list);
    ASSERT_EQ(context.GetTargetCount(), 2);
    EXPECT_EQ(context.GetTarget(0), a.get());
    EXPECT_EQ(context.GetTarget(1), c.get());
    EXPECT_EQ(context.GetTarget(2), nullptr);
    EXPECT_EQ(context.GetTarget(-1), nullptr);

    std::u16string text;
    context.Describe(text);
    EXPECT_EQ(text, u"C:\\; E:\\;");

    // A deleted target keeps its place: index 0 answers null and c stays at index 1. Describe
    // leaves the dead entry out, separator included.
    a.reset();
    EXPECT_EQ(context.GetTarget(0), nullptr);
    EXPECT_EQ(context.GetTarget(1), c.get());
    context.Describe(text);
    EXPECT_EQ(text, u"E:\\;");

    // A second SetTargets replaces the list; the given list keeps its nodes.
    CNodes second;
    second.Add(c.get());
    context.SetTargets(&second);
    EXPECT_EQ(context.GetTargetCount(), 1);
    EXPECT_EQ(list.GetCount(), 3);
    context.Clear();
    EXPECT_EQ(context.GetTargetCount(), 0);
    // The list still counts a, destroyed above, and the unique_ptrs own the other two nodes, so
    // none of its entries may be deleted through it.
    list.RemoveAll(false);
    CMultiContext empty;
    empty.Describe(text);
    EXPECT_EQ(text, u"");
}
