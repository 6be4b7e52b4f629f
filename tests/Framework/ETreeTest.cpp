/*
 * Checks how a tree of nodes carries pointers to objects and calls a member function on each of
 * them. addChild returns the new node, so deeper levels are built from its result, and a walk
 * covers the node it is started on and everything below. The test objects append to one shared
 * list when called, which turns the order of a walk into something that can be compared.
 */
#include "Framework/ETree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by the tests here, so it is cleared before each recorded walk.
std::vector<std::string> visits;

struct ScriptContext {
    std::string owner;
    void initialise() { visits.push_back("script " + owner); }
};

struct Scene {
    // name is declared before context, so it is already set when context copies it. script points
    // into the scene itself; a copied Scene would still point at the context of its source.
    explicit Scene(std::string n) : name(std::move(n)), context{name} {}
    ~Scene() { ++destroyed; }
    void setUp() { visits.push_back(name); }
    int load()
    {
        visits.push_back("load " + name);
        return 1;
    }

    static int destroyed;
    std::string name;
    ScriptContext context;
    ScriptContext* script = &context;
};
int Scene::destroyed = 0;

} // namespace

TEST(ETreeTest, ForEachWalksDepthFirstParentBeforeChildren)
{
    Scene a("A"), a1("A1"), a2("A2"), a1x("A1x"), b("B");
    ETree<Scene> root;
    ETree<Scene>* nodeA = root.addChild(&a);
    ETree<Scene>* nodeA1 = nodeA->addChild(&a1);
    nodeA1->addChild(&a1x);
    nodeA->addChild(&a2);
    root.addChild(&b);

    visits.clear();
    root.forEach(&Scene::setUp);
    EXPECT_EQ(visits, (std::vector<std::string>{"A", "A1", "A1x", "A2", "B"}));

    visits.clear();
    nodeA1->forEach(&Scene::load); // any node walks its own subtree; results are ignored
    EXPECT_EQ(visits, (std::vector<std::string>{"load A1", "load A1x"}));

    EXPECT_EQ(root.value(), nullptr);
    EXPECT_EQ(root.children().count(), 2);
    EXPECT_EQ(nodeA->value(), &a);
}

TEST(ETreeTest, NodesWithoutValueAreSkippedButTheirChildrenWalked)
{
    Scene a("A"), b("B");
    ETree<Scene> root;
    ETree<Scene>* group = root.addChild(nullptr);
    group->addChild(&a);
    root.addChild(&b);
    visits.clear();
    root.forEach(&Scene::setUp);
    EXPECT_EQ(visits, (std::vector<std::string>{"A", "B"}));
}

TEST(ETreeTest, ForEachMemberCallsTheObjectAFieldPointsTo)
{
    Scene a("A"), a1("A1"), b("B");
    ETree<Scene> root;
    root.addChild(&a)->addChild(&a1);
    root.addChild(&b);
    visits.clear();
    // The second argument picks the pointer field in each scene, the first is called on the object
    // behind it.
    root.forEachMember(&ScriptContext::initialise, &Scene::script);
    EXPECT_EQ(visits, (std::vector<std::string>{"script A", "script A1", "script B"}));
}

TEST(ETreeTest, ChildrenAddedDuringTheWalkAreVisited)
{
    struct Growing {
        std::string name;
        ETree<Growing>* node = nullptr;
        Growing* spawn = nullptr;
        void visit()
        {
            visits.push_back(name);
            // The child joins the very node being visited. Clearing spawn keeps a second visit
            // from adding it again.
            if (spawn != nullptr) {
                node->addChild(spawn);
                spawn = nullptr;
            }
        }
    };
    Growing parent{"parent"}, child{"child"};
    parent.spawn = &child;
    ETree<Growing> root;
    parent.node = root.addChild(&parent);
    visits.clear();
    root.forEach(&Growing::visit);
    EXPECT_EQ(visits, (std::vector<std::string>{"parent", "child"}));
}

TEST(ETreeTest, DestroyingTheRootDeletesNodesButNotValues)
{
    // The counter is static and scenes of other tests raise it too.
    Scene::destroyed = 0;
    {
        Scene a("A"), a1("A1"), b("B");
        {
            ETree<Scene> root;
            ETree<Scene>* nodeA = root.addChild(&a);
            // Makes 60 nodes that share two scenes. If nodes owned their values, the count would
            // already have moved when root goes away.
            for (int i = 0; i < 30; ++i)
                nodeA->addChild(&a1)->addChild(&b); // the same value may appear often
        }
        EXPECT_EQ(Scene::destroyed, 0);
        EXPECT_EQ(a.name, "A");
    }
    EXPECT_EQ(Scene::destroyed, 3);
}
