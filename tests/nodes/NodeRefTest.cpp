// A node kept by reference: answered while it lives, and asked for its
// place in the tree, only while it is still among its parent's children
// (a node taken out waits to be freed); never once it is deleted, even
// when a new node takes its memory.
#include "app/AppModules.h"
#include "nodes/Node.h"
#include "nodes/NodeRef.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

TEST(NodeRef, AnswersTheNodeWhileItLivesAndInParentWhileItIsInTheTree)
{
    std::lock_guard<std::recursive_mutex> kernel(KernelLock());
    EXPECT_EQ(sNodeRef().Live(), nullptr);
    EXPECT_EQ(sNodeRef().InParent(), nullptr);
    EXPECT_TRUE(sNodeRef::Of(nullptr).Empty());

    auto parent = std::make_unique<CNode>(nullptr);
    auto* child = new CNode(parent.get());
    parent->AddChild(child, false, false);
    const sNodeRef top = sNodeRef::Of(parent.get());
    const sNodeRef ref = sNodeRef::Of(child);
    EXPECT_EQ(ref.Live(), child);
    EXPECT_EQ(ref.InParent(), child);
    EXPECT_EQ(top.Live(), parent.get());
    EXPECT_EQ(top.InParent(), nullptr) << "the top has no parent to be in";
    EXPECT_TRUE(ref.Is(child));

    parent->RemoveChild(child, false, false);
    EXPECT_EQ(ref.Live(), child) << "out of the tree, not freed yet";
    EXPECT_EQ(ref.InParent(), nullptr);

    delete child;
    EXPECT_EQ(ref.Live(), nullptr);
    EXPECT_EQ(ref.InParent(), nullptr);
    // A node made now may take the freed memory; its serial differs.
    auto again = std::make_unique<CNode>(nullptr);
    EXPECT_EQ(ref.Live(), nullptr);
    EXPECT_NE(sNodeRef::Of(again.get()).serial, ref.serial);
}
