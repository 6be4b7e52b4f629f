/*
 * Checks the order, count and unlinking of KObjectList, whose links live in the listed objects
 * themselves through the KObjectListable base.
 */
#include "Engine/System/KObjectListable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Node : KObjectListable {
    explicit Node(int v) : value(v) {}
    int value;
};

// Walks from head by next until null, so a broken forward link shows as missing or extra values.
std::vector<int> values(const KObjectList<Node>& list)
{
    std::vector<int> out;
    for (Node* n = list.head(); n; n = KObjectList<Node>::next(n))
        out.push_back(n->value);
    return out;
}

TEST(KObjectListTest, AppendsAtTailAndUnlinksAnywhere)
{
    Node a(1), b(2), c(3);
    KObjectList<Node> list;
    list.append(&a);
    list.append(&b);
    list.append(&c);
    EXPECT_EQ(values(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.count(), 3);

    // Takes out the middle, then the head, then the last node, which is head and tail at once.
    list.remove(&b);
    EXPECT_EQ(values(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(KObjectList<Node>::previous(&c), &a);

    list.remove(&a);
    list.remove(&c);
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);
    EXPECT_EQ(list.count(), 0);
}

TEST(KObjectListTest, RemovingAnUnlinkedObjectChangesNothing)
{
    Node a(1), stray(9);
    KObjectList<Node> list;
    list.append(&a);
    // An object that was not appended is ignored, and the count does not drop.
    list.remove(&stray);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(values(list), (std::vector<int>{1}));
}

} // namespace
