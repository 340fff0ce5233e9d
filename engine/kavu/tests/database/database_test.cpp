// Scene databases: placement, splitting and collapsing in the octree and
// quadtree, what CollectVisible appends and marks, the depth bound, full
// databases, and visible sets against a test of every box.
#include "kavu/database/kavu_database.h"
#include "kavu/post/kavu_render_stage.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/scene/kavu_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace Kavu;

namespace
{

// Owns the render data that the databases refer to by pointer. Each item has its own allocation,
// so its address stays the same when the list grows, and the items must outlive their use in a
// database.
class CItems
{
public:
    // Makes a shown item with the given world box. The bucket goes into entry 0, the one Collect
    // reads; a negative value means the item belongs to no bucket there.
    CEntityRenderData* Add(const CKVector3& centre, const CKVector3& half, s8 bucket = 0)
    {
        m_Items.push_back(std::make_unique<CEntityRenderData>(nullptr));
        CEntityRenderData* item = m_Items.back().get();
        item->m_Shown = 1;
        item->m_WorldBox.m_Centre = centre;
        item->m_WorldBox.m_HalfSize = half;
        item->m_Buckets[0] = bucket;
        return item;
    }
    std::vector<std::unique_ptr<CEntityRenderData>> m_Items;
};

// A camera whose frustum is the box x, y in [-r, r], z in [0, r].
std::unique_ptr<CCamera> BoxCamera(f32 r, const CKVector3& offset = CKVector3())
{
    // The caller can move the box with an offset: r = 10 and offset.x = 30 covers x from 20 to 40.
    auto camera = std::make_unique<CCamera>();
    CKMatrix4 projection, view;
    // Dividing by r maps x and y from [-r, r] to [-1, 1] and z from [0, r] to [0, 1]. There is no
    // perspective, so the frustum's sides are parallel to the axes and the expected visibility can
    // be worked out by hand.
    projection.m[0] = projection.m[5] = projection.m[10] = 1.0f / r;
    // The view matrix takes world space to camera space, hence the negated offset.
    view.m[12] = -offset.x;
    view.m[13] = -offset.y;
    view.m[14] = -offset.z;
    camera->GetFrustum().SetProjectionMatrix(projection);
    camera->GetFrustum().SetViewMatrix(view);
    // The planes depend on both matrices, so they are updated last.
    camera->GetFrustum().UpdatePlanes();
    return camera;
}

// Gathers what a database finds visible in bucket 0. Databases may append in different orders, so
// the result is a set; comparing its size with the bucket's catches an item that was appended
// twice.
std::set<IStageRenderData*> Collect(CDatabase& database, CCamera* camera)
{
    CVisibleSet set;
    database.CollectVisible(set, camera, 0);
    const std::vector<IStageRenderData*>& bucket = set.GetBucket(0);
    std::set<IStageRenderData*> out(bucket.begin(), bucket.end());
    EXPECT_EQ(out.size(), bucket.size());
    return out;
}

// A half size: these boxes are one unit wide.
const CKVector3 kSmall(0.5f, 0.5f, 0.5f);

// A leaf holds up to sixteen elements. Fourteen boxes, the straddler and the touching box fill the
// root, and the next insert makes it hand down whatever fits into a child.
TEST(DatabaseOctree, TheSeventeenthElementSplitsAndStraddlersStay)
{
    CDatabaseOctree tree(CKVector3(100, 100, 100), CKVector3(), 0.0005f);
    CItems items;
    std::vector<CEntityRenderData*> inside;
    for (u32 i = 0; i < 14; ++i)
        inside.push_back(items.Add(CKVector3(10.0f + f32(i), 10, 10), kSmall));
    // Spans x from -1 to 1 and so crosses the plane between the children; no child can hold it.
    CEntityRenderData* straddler = items.Add(CKVector3(0, 10, 10), CKVector3(1, 1, 1));
    // Spans 0 to 100 on each axis, exactly the octant of child 7, to pin down that a shared
    // boundary counts as inside.
    CEntityRenderData* touching = items.Add(CKVector3(50, 50, 50), CKVector3(50, 50, 50));
    // Larger than the whole tree. It is accepted all the same and stays at the root.
    CEntityRenderData* huge = items.Add(CKVector3(), CKVector3(500, 500, 500));
    for (CEntityRenderData* e : inside)
        ASSERT_TRUE(tree.Insert(e));
    ASSERT_TRUE(tree.Insert(straddler));
    ASSERT_TRUE(tree.Insert(touching));
    EXPECT_EQ(1, tree.GetRoot()->m_Leaf);
    ASSERT_TRUE(tree.Insert(huge)); // the 17th
    const CDatabaseTree::SNode* root = tree.GetRoot();
    EXPECT_EQ(0, root->m_Leaf);
    // Child 7 is the octant where x, y and z are all positive.
    ASSERT_NE(nullptr, root->m_Children[7]);
    EXPECT_EQ(root, tree.FindNode(straddler));
    EXPECT_EQ(root, tree.FindNode(huge));
    EXPECT_EQ(root->m_Children[7], tree.FindNode(touching)); // touching the boundary fits
    for (CEntityRenderData* e : inside)
        EXPECT_EQ(root->m_Children[7], tree.FindNode(e));
    // The total takes in everything below a node as well as its own elements: 17 at the root, and
    // 14 + 1 = 15 in the child.
    EXPECT_EQ(17, root->m_TotalElementCount);
    EXPECT_EQ(15, root->m_Children[7]->m_TotalElementCount);
    // Inserting again changes nothing.
    EXPECT_TRUE(tree.Insert(huge));
    EXPECT_EQ(17u, tree.GetCount());
}

// Follows a split tree down to one element. An emptied leaf is removed at once, while a leaf that
// still has elements folds into its parent only when the parent's total has dropped to one.
TEST(DatabaseOctree, RemovalDeletesEmptyLeavesAndCollapsesSparseSubtrees)
{
    CDatabaseOctree tree(CKVector3(100, 100, 100), CKVector3(), 0.0005f);
    CItems items;
    std::vector<CEntityRenderData*> positive;
    for (u32 i = 0; i < 16; ++i)
        positive.push_back(items.Add(CKVector3(10.0f + f32(i), 10, 10), kSmall));
    // The seventeenth element, alone in the octant where all axes are negative. It forces the
    // split and gives the root a second child.
    CEntityRenderData* negative = items.Add(CKVector3(-10, -10, -10), kSmall);
    for (CEntityRenderData* e : positive)
        tree.Insert(e);
    tree.Insert(negative);
    const CDatabaseTree::SNode* root = tree.GetRoot();
    ASSERT_NE(nullptr, root->m_Children[0]);
    ASSERT_NE(nullptr, root->m_Children[7]);
    // Leaves two elements in child 7 and three in the tree. Both would fit in one leaf many times
    // over, yet nothing folds.
    for (u32 i = 0; i < 14; ++i)
        tree.Remove(positive[i]);
    EXPECT_EQ(root->m_Children[7], tree.FindNode(positive[14]));
    // The last element of a leaf: the leaf goes, its parent keeps its other child.
    tree.Remove(negative);
    EXPECT_EQ(nullptr, root->m_Children[0]);
    EXPECT_EQ(0, root->m_Leaf);
    EXPECT_FALSE(tree.Contains(negative));
    // Only one element left below the root: the subtree folds into it.
    tree.Remove(positive[14]);
    EXPECT_EQ(1, root->m_Leaf);
    EXPECT_EQ(nullptr, root->m_Children[7]);
    EXPECT_EQ(root, tree.FindNode(positive[15]));
    EXPECT_EQ(1, root->m_TotalElementCount);
    // Moving an element the tree doesn't hold must not insert it either, which the count below
    // confirms.
    tree.Remove(negative); // absent: nothing
    tree.Move(negative);
    EXPECT_EQ(1u, tree.GetCount());
}

// The counterpart of the folding case above: child 7 is down to one element, but the straddler
// keeps the root's total at two. The parent's total decides, not the child's own count.
TEST(DatabaseOctree, WhenOnlyTheOwnNodeFallsBelowTheThresholdNothingCollapses)
{
    CDatabaseOctree tree(CKVector3(100, 100, 100), CKVector3(), 0.0005f);
    CItems items;
    std::vector<CEntityRenderData*> positive;
    for (u32 i = 0; i < 16; ++i)
        positive.push_back(items.Add(CKVector3(10.0f + f32(i), 10, 10), kSmall));
    // Centred on the origin, it reaches into all eight octants and stays at the root.
    CEntityRenderData* straddler = items.Add(CKVector3(0, 0, 0), kSmall);
    for (CEntityRenderData* e : positive)
        tree.Insert(e);
    tree.Insert(straddler);
    for (u32 i = 0; i < 15; ++i)
        tree.Remove(positive[i]);
    const CDatabaseTree::SNode* root = tree.GetRoot();
    // child 7 holds one element, the root two in all: child 7 stays.
    ASSERT_NE(nullptr, root->m_Children[7]);
    EXPECT_EQ(root->m_Children[7], tree.FindNode(positive[15]));
    EXPECT_EQ(root, tree.FindNode(straddler));
}

// The quadtree divides x and z only. Two trees get the same footprints, one with very tall boxes
// far above and below and one with flat boxes at y = 0, and each pair has to end up in matching
// nodes.
TEST(DatabaseQuadtree, HeightNeverPlacesAndBoundsSpanTheHeight)
{
    CDatabaseQuadtree tree(CKVector2(10000, 8000), CKVector2(1500, 50), 0.0005f);
    const CAabb bounds = tree.GetBounds();
    // The two-component centre and half size are x and z. Height is always centred on 0 and
    // reaches 25000 either way, in the root as in the nodes below it.
    EXPECT_EQ(CKVector3(1500, 0, 50), bounds.m_Centre);
    EXPECT_EQ(CKVector3(10000, 25000, 8000), bounds.m_HalfSize);
    // The same x and z with and without height place the same.
    CDatabaseQuadtree flatTree(CKVector2(10000, 8000), CKVector2(1500, 50), 0.0005f);
    CItems tall, flatItems;
    for (u32 i = 0; i < 40; ++i)
    {
        // x runs from 3000 to 4443 and z from 60 to 1260, so all boxes lie on the positive side of
        // the centre at 1500, 50. Forty of them are too many for one leaf and force splits.
        const CKVector3 at(3000.0f + f32(i) * 37.0f, 0, 60.0f + f32(i % 5) * 300.0f);
        // With a half height of 30000, a box centred at -20000 reaches down to -50000, well
        // outside the tree's own height. That must affect neither acceptance nor placement.
        const f32 y = i % 2 == 0 ? -20000.0f : 20000.0f;
        ASSERT_TRUE(tree.Insert(tall.Add(CKVector3(at.x, y, at.z), CKVector3(1, 30000, 1))));
        ASSERT_TRUE(flatTree.Insert(flatItems.Add(at, CKVector3(1, 0, 1))));
    }
    for (u32 i = 0; i < 40; ++i)
    {
        const CDatabaseTree::SNode* a = tree.FindNode(tall.m_Items[i].get());
        const CDatabaseTree::SNode* b = flatTree.FindNode(flatItems.m_Items[i].get());
        ASSERT_TRUE(a != nullptr && b != nullptr);
        // The nodes belong to different trees and can't be compared by address; equal depth and
        // equal centre mean the same cell.
        EXPECT_EQ(b->m_Depth, a->m_Depth) << i;
        EXPECT_EQ(b->m_Box.m_Centre, a->m_Box.m_Centre) << i;
        EXPECT_EQ(25000.0f, a->m_Box.m_HalfSize.y);
    }
    // Guards the comparison: if everything had stayed at the root, the checks above would hold
    // without showing anything.
    EXPECT_GT(tree.FindNode(tall.m_Items[0].get())->m_Depth, 0);
}

// Runs the same four items through each kind of database: one visible, one visible without a
// bucket, one outside the frustum and one not shown.
TEST(Database, CollectionMarksCulledAndSkipsNegativeBuckets)
{
    CDatabaseOctree octree(CKVector3(100, 100, 100), CKVector3(), 0.0005f);
    CDatabaseQuadtree quadtree(CKVector2(100, 100), CKVector2(0, 0), 0.0005f);
    CDatabaseDefault flat;
    CDatabase* databases[] = {&octree, &quadtree, &flat};
    for (CDatabase* database : databases)
    {
        // The items live for one pass while the databases live for all three, which is why each
        // database is reset before the pass ends.
        CItems items;
        CEntityRenderData* seen = items.Add(CKVector3(1, 1, 5), kSmall);
        CEntityRenderData* noBucket = items.Add(CKVector3(-1, 1, 5), kSmall, -1);
        CEntityRenderData* outside = items.Add(CKVector3(50, 1, 5), kSmall);
        CEntityRenderData* hidden = items.Add(CKVector3(0, 0, 5), kSmall);
        hidden->m_Shown = 0;
        // A value that neither outcome would write, to show that collection leaves the mark of a
        // hidden item untouched.
        hidden->m_Culled = 7;
        seen->m_ObjectMatrix.m[10] = -320.0f;
        for (auto& item : items.m_Items)
            database->Insert(item.get());
        auto camera = BoxCamera(10.0f);
        const std::set<IStageRenderData*> visible = Collect(*database, camera.get());
        EXPECT_EQ((std::set<IStageRenderData*>{seen}), visible);
        EXPECT_EQ(0, seen->m_Culled);
        // Inside the frustum, so marked as not culled, although its bucket of -1 keeps it out of
        // the visible set. The mark and the appending are separate.
        EXPECT_EQ(0, noBucket->m_Culled);
        EXPECT_EQ(1, outside->m_Culled);
        EXPECT_EQ(7, hidden->m_Culled);
        EXPECT_EQ(0x2003FFFFu, seen->m_SortKey);
        database->Reset();
        EXPECT_FALSE(database->Contains(seen));
    }
}

// Boxes of no size at one point can't be separated by splitting, so an overfull leaf would go on
// splitting without end. The depth bound stops it, and the deepest node then takes all hundred,
// well over the usual sixteen.
TEST(Database, IdenticalZeroBoxesStayWithinTheDepthBound)
{
    CDatabaseOctree octree(CKVector3(100, 100, 100), CKVector3(), 0.0005f);
    CDatabaseQuadtree quadtree(CKVector2(100, 100), CKVector2(0, 0), 0.0005f);
    for (CDatabaseTree* tree : {static_cast<CDatabaseTree*>(&octree), static_cast<CDatabaseTree*>(&quadtree)})
    {
        CItems items;
        for (u32 i = 0; i < 100; ++i)
            ASSERT_TRUE(tree->Insert(items.Add(CKVector3(3, 3, 3), CKVector3(0, 0, 0))));
        const CDatabaseTree::SNode* node = tree->FindNode(items.m_Items[0].get());
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(tree->GetMaxDepth(), node->m_Depth);
        EXPECT_EQ(100u, node->m_Elements.GetCount());
        auto camera = BoxCamera(10.0f);
        // Collection has to reach the deepest node and return each of its elements once.
        EXPECT_EQ(100u, Collect(*tree, camera.get()).size());
        for (auto& item : items.m_Items)
            tree->Remove(item.get());
        // Removing everything leaves a bare leaf as root, with no chain of empty nodes behind.
        EXPECT_EQ(1, tree->GetRoot()->m_Leaf);
        EXPECT_EQ(0, tree->GetRoot()->m_TotalElementCount);
    }
}

// The last constructor argument limits the tree to eight elements. A refused insert returns false
// and leaves neither the element nor a changed count behind.
TEST(Database, FullDatabasesRefuseInserts)
{
    CDatabaseOctree tree(CKVector3(100, 100, 100), CKVector3(), 0.0005f, 8);
    CItems items;
    for (u32 i = 0; i < 8; ++i)
        EXPECT_TRUE(tree.Insert(items.Add(CKVector3(f32(i), 0, 0), kSmall)));
    CEntityRenderData* extra = items.Add(CKVector3(9, 0, 0), kSmall);
    EXPECT_FALSE(tree.Insert(extra));
    EXPECT_FALSE(tree.Contains(extra));
    EXPECT_EQ(8u, tree.GetCount());
}

// Compares the three databases with a plain test of each box, after inserts, moves and removals.
// The same frustum function makes the expected set, so a difference points to the database and not
// to the visibility test.
TEST(Database, VisibleSetsMatchATestOfEveryBox)
{
    // The seed is fixed, but the distributions and the evaluation order of the arguments may
    // differ between compilers. So no result is written down as a number; the expected sets are
    // computed from the same boxes.
    std::mt19937 random(11);
    std::uniform_real_distribution<f32> position(-900.0f, 900.0f), size(0.1f, 40.0f);
    CItems items;
    for (u32 i = 0; i < 3000; ++i)
    {
        // Sixty of the 3000 boxes are very large and tend to stay high in the trees. At x = 900
        // such a box reaches 1200, beyond the bounds of 1000, so elements that stick out are
        // covered too.
        const f32 s = i % 50 == 0 ? 300.0f : size(random);
        items.Add(CKVector3(position(random), position(random) * 0.2f, position(random)), CKVector3(s, s * 0.5f, s));
    }
    CDatabaseOctree octree(CKVector3(1000, 1000, 1000), CKVector3(), 0.0005f);
    CDatabaseQuadtree quadtree(CKVector2(1000, 1000), CKVector2(0, 0), 0.0005f);
    CDatabaseDefault flat;
    for (auto& item : items.m_Items)
    {
        ASSERT_TRUE(octree.Insert(item.get()));
        ASSERT_TRUE(quadtree.Insert(item.get()));
        ASSERT_TRUE(flat.Insert(item.get()));
    }
    // Some move, some leave.
    for (u32 i = 0; i < 300; ++i)
    {
        // The stride of 7 picks 300 different items, the last at 2093. Every third one leaves,
        // which makes 100 removals and 200 moves.
        CEntityRenderData* item = items.m_Items[i * 7].get();
        if (i % 3 == 0)
        {
            octree.Remove(item);
            quadtree.Remove(item);
            flat.Remove(item);
            // Hides the removed item from the plain test below, which still walks the whole list.
            item->m_Shown = 0;
            continue;
        }
        // The box changes first, then Move places the item again from its new box. The flat
        // database isn't told of the move and must match all the same, so it has to look at the
        // box as it stands.
        item->m_WorldBox.m_Centre = CKVector3(position(random), 0, position(random));
        octree.Move(item);
        quadtree.Move(item);
    }
    u32 seen = 0;
    for (u32 view = 0; view < 12; ++view)
    {
        // Views grow from a reach of 50 to one of 490, so small and large frusta both occur.
        auto camera = BoxCamera(50.0f + f32(view) * 40.0f, CKVector3(position(random), 0, position(random)));
        std::set<IStageRenderData*> expected;
        for (auto& item : items.m_Items)
        {
            if (item->m_Shown != 0 && camera->GetFrustum().IsAabbVisible(item->m_WorldBox))
                expected.insert(item.get());
        }
        EXPECT_EQ(expected, Collect(octree, camera.get())) << "view " << view;
        EXPECT_EQ(expected, Collect(quadtree, camera.get())) << "view " << view;
        EXPECT_EQ(expected, Collect(flat, camera.get())) << "view " << view;
        EXPECT_LE(octree.GetStatistics().m_Tested, octree.GetStatistics().m_Visited);
        seen += u32(expected.size());
    }
    // Keeps the test from passing on views that see next to nothing.
    EXPECT_GT(seen, 100u);
}

// The render data each hit names, in order.
std::vector<CEntityRenderData*> HitData(const CKArray<SDatabaseRayHit>& hits)
{
    // Keeps the order of the hits, which the nearest-first check depends on.
    std::vector<CEntityRenderData*> out;
    for (const SDatabaseRayHit& hit : hits)
        out.push_back(hit.m_RenderData);
    return out;
}

// Casts a ray along z through the same boxes in each kind of database and checks the hits, their
// order, the unsorted flag, a segment that ends early and a complete miss.
TEST(Database, RayCastsFindTheCrossedBoxesNearestFirstInEveryKind)
{
    CItems items;
    CEntityRenderData* far = items.Add(CKVector3(0, 0, 40), CKVector3(2, 2, 2));
    // Off centre, but its x range of -0.5 to 1.5 still holds the ray at x = 0.
    CEntityRenderData* nearBox = items.Add(CKVector3(0.5f, 0, 10), CKVector3(1, 1, 1));
    CEntityRenderData* beside = items.Add(CKVector3(5, 0, 20), CKVector3(1, 1, 1));
    CEntityRenderData* hidden = items.Add(CKVector3(0, 0, 15), CKVector3(1, 1, 1));
    CEntityRenderData* behind = items.Add(CKVector3(0, 0, -10), CKVector3(1, 1, 1));
    CEntityRenderData* holdsOrigin = items.Add(CKVector3(0, 0, 0), CKVector3(0.5f, 0.5f, 0.5f));
    // Many small boxes, some on the segment, to split the trees.
    std::vector<CEntityRenderData*> onLine;
    // Even boxes sit on the ray from z = 50 to 88, and odd ones stand aside at x = 30. The twenty
    // on the ray come after the far box, already in order of distance.
    for (u32 i = 0; i < 40; ++i)
    {
        CEntityRenderData* item = items.Add(CKVector3(i % 2 == 0 ? 0.0f : 30.0f, 0, 50.0f + f32(i)), kSmall);
        if (i % 2 == 0)
            onLine.push_back(item);
    }
    CDatabaseOctree octree(CKVector3(100, 100, 100), CKVector3(), 0.0005f);
    CDatabaseQuadtree quadtree(CKVector2(100, 100), CKVector2(0, 0), 0.0005f);
    CDatabaseDefault flat;
    CDatabase* databases[] = {&octree, &quadtree, &flat};
    for (CDatabase* database : databases)
        for (auto& item : items.m_Items)
            ASSERT_TRUE(database->Insert(item.get()));
    // Hidden only after the inserts, so the cast has to read the flag when it runs and not rely on
    // what held at insertion.
    hidden->m_Shown = 0;

    // In order of entry: the box around the origin, the near box at z = 9, the far one at z = 38,
    // then the line from z = 49.5 on.
    std::vector<CEntityRenderData*> expected = {holdsOrigin, nearBox, far};
    expected.insert(expected.end(), onLine.begin(), onLine.end());
    for (CDatabase* database : databases)
    {
        CKArray<SDatabaseRayHit> hits;
        EXPECT_EQ(database->RayCast(CKVector3(0, 0, 0), CKVector3(0, 0, 100), hits, 0), expected.size());
        EXPECT_EQ(HitData(hits), expected) << "nearest first; hidden, beside and behind left out";
        EXPECT_FLOAT_EQ(hits[0].m_Fraction, 0.0f) << "a box holding the origin is entered at once";
        // The fraction is the entry point along the segment: the near box starts at z = 9 of 100,
        // so 0.09.
        EXPECT_NEAR(hits[1].m_Fraction, 0.09f, 1e-5f);

        database->RayCast(CKVector3(0, 0, 0), CKVector3(0, 0, 100), hits, CDatabase::RAY_UNSORTED);
        std::vector<CEntityRenderData*> unsorted = HitData(hits);
        // Without sorting, the order may differ between databases, so both lists are sorted by
        // address before they are compared.
        std::sort(unsorted.begin(), unsorted.end());
        std::vector<CEntityRenderData*> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(unsorted, sorted) << "flag 8: the same hits in any order";

        // The near box begins at z = 9, past the end at 8.5; only the box around the origin is
        // left.
        EXPECT_EQ(database->RayCast(CKVector3(0, 0, 0), CKVector3(0, 0, 8.5f), hits, 0), 1u)
            << "the segment ends before the near box";
        // This ray misses everything. The array still holds the hit of the cast before, so it also
        // shows that old hits are cleared when nothing is found.
        EXPECT_EQ(database->RayCast(CKVector3(10, 10, 0), CKVector3(10, 10, 100), hits, 0), 0u);
        EXPECT_TRUE(hits.IsEmpty()) << "emptied first";
    }
    (void)beside;
    (void)behind;
}

// Offers ten boxes more than the limit and expects exactly the limit back. The flat database is
// used because it takes no bounds, so the row may run as far along z as the limit requires.
TEST(Database, ARayCastKeepsAtMostItsMaximumOfHits)
{
    CItems items;
    CDatabaseDefault flat;
    for (u32 i = 0; i < CDatabase::RAY_HIT_MAXIMUM + 10; ++i)
        ASSERT_TRUE(flat.Insert(items.Add(CKVector3(0, 0, f32(i)), kSmall)));
    CKArray<SDatabaseRayHit> hits;
    // The segment must reach past the last box, at z = RAY_HIT_MAXIMUM + 9. If the limit is ever
    // raised to near 5000, the end point has to move with it, or there are no surplus hits to
    // drop.
    EXPECT_EQ(flat.RayCast(CKVector3(0, 0, -1), CKVector3(0, 0, 5000), hits, 0), CDatabase::RAY_HIT_MAXIMUM);
}

} // namespace
