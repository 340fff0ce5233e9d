// The class factory, transformers, and the transforms and hierarchy of nodes.
#include "tests/support/scene_test_support.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/display/kavu_display_view.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/scene/kavu_node.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

constexpr f32 kTransformPi = 3.14159265f;

// A positive angle turns x towards y, the sense in which the expected positions below are worked
// out.
CKQuaternion AboutZ(f32 angle)
{
    CKQuaternion q;
    q.SetAxisAngle(CKVector3(0, 0, 1), angle);
    return q;
}

TEST(ClassFactory, CreatesEveryRegisteredClassUnderItsTag)
{
    CFactoryScope factory;
    // The scope's factory is also the global instance, through which the static CreateObject
    // works.
    ASSERT_EQ(CFactory::GetInstance(), factory.Get());
    const CFactory& f = *factory.Get();
    ASSERT_GT(f.GetCount(), 0u);
    // Goes through the table by index, so newly registered classes are covered too. A creator
    // registered under the wrong tag shows up as a mismatch.
    for (u32 i = 0; i < f.GetCount(); ++i)
    {
        // Create returns a new object that the caller must delete.
        std::unique_ptr<CBase> object(f.Create(f.GetEntry(i).m_ClassTag));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetClassTag(), f.GetEntry(i).m_ClassTag) << std::hex << f.GetEntry(i).m_ClassTag;
    }
    // A tag without an entry gives null, which callers have to expect.
    EXPECT_EQ(f.Create(0x36), nullptr);
    EXPECT_EQ(f.Create('ZZZZ'), nullptr);

    // Two tags give vertex buffers of different element size, 44 and 32 bytes, so the tag decides
    // the layout as well as the class.
    std::unique_ptr<CBase> a(f.Create(0x37)), b(f.Create(0x35));
    auto* va = dynamic_cast<CVertexBufferBase*>(a.get());
    auto* vb = dynamic_cast<CVertexBufferBase*>(b.get());
    ASSERT_TRUE(va && vb);
    EXPECT_EQ(va->GetElementSize(), 44u);
    EXPECT_EQ(vb->GetElementSize(), 32u);
}

TEST(ClassFactory, KindChainsOfTheCreatedClasses)
{
    CFactoryScope factory;
    // For each tag, m_Yes lists the kinds the object must answer to, starting with its own, and
    // m_No lists related kinds it must deny. IsKindOf follows these declared chains and not C++
    // inheritance: 'KROO' denies 'KNOD'.
    struct
    {
        u32 m_Tag;
        std::vector<u32> m_Yes;
        std::vector<u32> m_No;
    } cases[] = {
        {'TRAN', {'TRAN', 'TBAS', 'KNBA'}, {'KBAS'}},
        {'KNOD', {'KNOD', 'KNAM', 'KBAS'}, {'KROO'}},
        {'KROO', {'KROO', 'KNAM', 'KBAS'}, {'KNOD'}},
        {'KCAM', {'KCAM', 'KCAB', 'KNOD', 'KNAM', 'KBAS'}, {'KFRU'}},
        {0x37, {0x37, 'KVBB', 'KHBU', 'KBAS'}, {0x35, 'KNAM'}},
        {'VBFL', {'VBFL', 'KVBB', 'KHBU', 'KBAS'}, {0x37}},
        {'KFBU', {'KFBU', 'KFBB', 'KHBU', 'KBAS'}, {'KVBB'}},
        {'KSEQ', {'KSEQ', 'KHBU', 'KBAS'}, {'KFBB'}},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<CBase> object(CFactory::CreateObject(c.m_Tag));
        ASSERT_NE(object, nullptr);
        for (u32 t : c.m_Yes)
            EXPECT_TRUE(object->IsKindOf(t)) << std::hex << c.m_Tag << " " << t;
        for (u32 t : c.m_No)
            EXPECT_FALSE(object->IsKindOf(t)) << std::hex << c.m_Tag << " " << t;
    }
    // The cast is valid because the root class derives from CNode in C++, even though it denies
    // that kind. It raises the child limit to 4096 but keeps the class name of a plain node.
    std::unique_ptr<CBase> root(CFactory::CreateObject('KROO'));
    EXPECT_EQ(static_cast<CNode*>(root.get())->GetChildLimit(), 4096u);
    EXPECT_STREQ(static_cast<CNode*>(root.get())->GetClassName(), "CNode");
    CNode node;
    EXPECT_EQ(node.GetChildLimit(), 1024u);
}

TEST(ClassFactory, TableStopsAt256Entries)
{
    CFactoryScope factory;
    // Register returns false once the table is full, which ends the loop. The tags count up from a
    // high start, so that they stay clear of the classes already present.
    u32 added = 0;
    while (factory.Get()->Register(0x70000000 + added, &CreateFactoryObject<CNode>))
        ++added;
    EXPECT_EQ(factory.Get()->GetCount(), CFactory::CAPACITY);
    // More than 200 free places means that the built-in classes take fewer than 56 of the 256.
    EXPECT_GT(added, 200u);
}

TEST(Transformer, MatrixScalesThenRotatesThenTranslates)
{
    CTransformer t;
    EXPECT_TRUE(NearMatrix(t.GetMatrix(), CKMatrix4x3()));
    t.Set(AboutZ(kTransformPi / 2), CKVector3(2, 3, 4), CKVector3(10, 20, 30));
    // Set only marks the matrix stale; GetMatrix rebuilds it on demand and clears the mark.
    EXPECT_TRUE(t.IsMatrixStale());
    const CKMatrix4x3& m = t.GetMatrix();
    EXPECT_FALSE(t.IsMatrixStale());
    // x is scaled by 2 and turned onto y; y by 3 onto -x; z by 4.
    EXPECT_TRUE(Near(CKVector3(1, 0, 0).TransformByMatrix(m), CKVector3(10, 22, 30)));
    // Traced: (0, 1, 0) is scaled to (0, 3, 0), turned to (-3, 0, 0) and moved by (10, 20, 30) to
    // (7, 20, 30).
    EXPECT_TRUE(Near(CKVector3(0, 1, 0).TransformByMatrix(m), CKVector3(7, 20, 30)));
    EXPECT_TRUE(Near(CKVector3(0, 0, 1).TransformByMatrix(m), CKVector3(10, 20, 34)));
}

TEST(Transformer, InterpolateComposeAndRecord)
{
    CTransformer a, b, r;
    a.Set(CKQuaternion(), CKVector3(1, 1, 1), CKVector3(0, 0, 0));
    b.Set(AboutZ(kTransformPi / 2), CKVector3(3, 3, 3), CKVector3(10, 0, 0));
    r.Interpolate(a, b, 0.000001f);
    EXPECT_TRUE(Near(r.Position(), CKVector3(0, 0, 0)));
    r.Interpolate(a, b, 0.999999f);
    EXPECT_TRUE(Near(r.Position(), CKVector3(10, 0, 0)));
    // Exact equality, not nearness: with a weight this close to 1 the rotation of b is taken over
    // as it is.
    EXPECT_TRUE(r.Rotation() == b.Rotation());
    r.Interpolate(a, b, 0.5f);
    EXPECT_TRUE(Near(r.Position(), CKVector3(5, 0, 0)));
    EXPECT_TRUE(Near(r.Scale(), CKVector3(2, 2, 2)));
    CKQuaternion half = AboutZ(kTransformPi / 4);
    CKQuaternion got = r.Rotation();
    // The blended rotation need not have unit length, so it is normalized before the dot product.
    // The absolute value is used because q and -q describe the same rotation.
    got.Normalize();
    EXPECT_NEAR(std::fabs(got.Dot(half)), 1.0f, 1e-4f);

    // The transformer record holds 10 floats; the base form adds the time.
    CKMemoryFile file;
    ASSERT_TRUE(file.Create(256, eReadWrite, KFILE_FLAG_SWAPPED, "transformers"));
    // The record goes through the derived Save and takes 40 bytes.
    ASSERT_TRUE(b.Save(&file));
    EXPECT_EQ(file.GetFileSize(), CTransformer::RECORD_SIZE);
    // The qualified name selects the base class version, which writes 11 floats, 44 bytes, behind
    // the first record for 84 in total.
    ASSERT_TRUE(b.CTransformerBase::Save(&file));
    EXPECT_EQ(file.GetFileSize(), CTransformer::RECORD_SIZE + 44);
    ASSERT_TRUE(file.Seek(0));
    CTransformer c, d;
    // The records must be read in the order they were written, each with the matching Load,
    // because their lengths differ.
    ASSERT_TRUE(c.Load(&file));
    ASSERT_TRUE(d.CTransformerBase::Load(&file));
    for (const CTransformer* t : {&c, &d})
    {
        EXPECT_TRUE(t->Position() == b.Position() && t->Scale() == b.Scale() && t->Rotation() == b.Rotation());
        // Loading replaces the parts but not the cached matrix, so the mark has to be set for the
        // next GetMatrix.
        EXPECT_TRUE(t->IsMatrixStale());
    }

    // Composition works part by part: positions add to 10 + 10 = 20 without being turned or
    // scaled, scales multiply to 3 * 3 = 9, and two quarter turns make a half turn that sends x to
    // -x.
    CTransformer composed(b, b);
    EXPECT_TRUE(Near(composed.Position(), CKVector3(20, 0, 0)));
    EXPECT_TRUE(Near(composed.Scale(), CKVector3(9, 9, 9)));
    EXPECT_TRUE(Near(CKVector3(1, 0, 0).TransformByMatrix(composed.Rotation().ToMatrix4x3()), CKVector3(-1, 0, 0)));
}

// A chain root -> a -> b with hand-computed world positions.
struct SChain
{
    CRootNode root;
    CNode a, b;
    // Node a doubles sizes, turns by a quarter and stands at (10, 0, 0), while b sits one unit
    // along a's x axis.
    SChain()
    {
        a.SetName("a");
        b.SetName("b");
        EXPECT_TRUE(a.SetParent(&root, false));
        EXPECT_TRUE(b.SetParent(&a, false));
        a.GetBaseTransformer().Set(AboutZ(kTransformPi / 2), CKVector3(2, 2, 2), CKVector3(10, 0, 0));
        // Writing through GetBaseTransformer does not tell the node about the change. Without this
        // call the next walk would have no reason to update it.
        a.SetTransformDirty();
        b.GetBaseTransformer().SetPosition(CKVector3(1, 0, 0));
        b.SetTransformDirty();
    }
    // Detaches the leaf first, so the members are unlinked before they are destroyed.
    ~SChain()
    {
        b.Detach(false);
        a.Detach(false);
    }
};

TEST(NodeTransform, WorldMatricesFollowTheParents)
{
    SChain s;
    // World matrices are refreshed by this walk, so it has to come before reading a world
    // position.
    s.root.UpdateHierarchy(0);
    EXPECT_TRUE(Near(s.a.GetWorldPosition(), CKVector3(10, 0, 0)));
    // (1, 0, 0) is doubled to (2, 0, 0), turned to (0, 2, 0) and moved to (10, 2, 0).
    EXPECT_TRUE(Near(s.b.GetWorldPosition(), CKVector3(10, 2, 0)));
    // The position offset adds to the local translation.
    s.b.SetPosition(CKVector3(0, 1, 0));
    s.root.UpdateHierarchy(0);
    // The local translation is now (1, 1, 0), doubled to (2, 2, 0), turned to (-2, 2, 0) and moved
    // to (8, 2, 0).
    EXPECT_TRUE(Near(s.b.GetWorldPosition(), CKVector3(8, 2, 0)));
    // The local transformer applies before the base one: its scale reaches
    // the axes, not the base translation.
    s.b.GetLocalTransformer().SetScale(CKVector3(3, 3, 3));
    s.b.SetTransformDirty();
    s.root.UpdateHierarchy(0);
    EXPECT_TRUE(Near(s.b.GetWorldPosition(), CKVector3(8, 2, 0)));
    const CKMatrix4x3& bw = s.b.GetWorldMatrix();
    // The x axis gets 3 from b and 2 from a, length 6, and a's quarter turn lays it along y.
    EXPECT_TRUE(Near(CKVector3(bw(0, 0), bw(0, 1), bw(0, 2)), CKVector3(0, 6, 0)));
    // Inherit mode 2: world = local, whatever the parent does.
    s.b.SetInheritMode(CNode::INHERIT_NONE);
    s.root.UpdateHierarchy(0);
    EXPECT_TRUE(NearMatrix(s.b.GetWorldMatrix(), s.b.GetLocalMatrix()));
    // Moves the parent after the mode is set, to show that later changes above do not reach the
    // node either.
    s.a.SetPosition(CKVector3(0, 0, 50));
    s.root.UpdateHierarchy(0);
    EXPECT_TRUE(NearMatrix(s.b.GetWorldMatrix(), s.b.GetLocalMatrix()));
    // The object matrix is offset x world, with its inverse beside it.
    CKMatrix4x3 offset;
    offset.SetTranslation(CKVector3(0, 0, 1));
    s.a.SetObjectOffset(offset);
    CKMatrix4x3 object = s.a.GetObjectMatrix();
    // The offset (0, 0, 1) is doubled by a's scale to (0, 0, 2), then a's position (10, 0, 50) is
    // added.
    EXPECT_TRUE(Near(CKVector3().TransformByMatrix(object), CKVector3(10, 0, 52)));
    EXPECT_TRUE(NearMatrix(object * s.a.GetObjectMatrixInverse(), CKMatrix4x3()));
}

TEST(NodeTransform, DirtyMarksWalkTheAncestorsOnceAndClear)
{
    SChain s;
    s.root.UpdateHierarchy(0);
    // A full walk has to leave no marks behind, which is the starting point for the checks below.
    for (CNode* n : {static_cast<CNode*>(&s.root), &s.a, &s.b})
    {
        EXPECT_FALSE(n->IsSubtreeMarked());
        EXPECT_FALSE(n->IsLocalDirty());
        EXPECT_FALSE(n->IsWorldDirty());
    }
    // The changed node becomes dirty itself, while its ancestors merely get a mark that leads the
    // next walk down to it.
    s.b.SetTransformDirty();
    EXPECT_TRUE(s.root.IsSubtreeMarked());
    EXPECT_TRUE(s.a.IsSubtreeMarked());
    EXPECT_TRUE(s.b.IsLocalDirty());
    // A second mark before the update walks no ancestor.
    s.root.UpdateHierarchy(0);
    s.b.SetTransformDirty();
    s.root.UpdateHierarchy(0); // clears root and a again
    s.a.SetTransformDirty();
    s.root.UpdateHierarchy(0);
    // A mark left behind on a or the root would end the walk up too early, and this change would
    // be missed. With clean marks, (2, 0, 0) is doubled, turned and moved to (10, 4, 0).
    s.b.GetBaseTransformer().SetPosition(CKVector3(2, 0, 0));
    s.b.SetTransformDirty();
    s.root.UpdateHierarchy(0);
    EXPECT_TRUE(Near(s.b.GetWorldPosition(), CKVector3(10, 4, 0)));
    for (CNode* n : {static_cast<CNode*>(&s.root), &s.a, &s.b})
    {
        EXPECT_FALSE(n->IsSubtreeMarked());
        EXPECT_FALSE(n->MustUpdateChildren());
    }
}

TEST(NodeTransform, KeepWorldThroughParentingAndDetaching)
{
    SChain s;
    s.root.UpdateHierarchy(0);
    CNode loose;
    loose.SetPosition(CKVector3(3, 4, 5));
    loose.GetLocalTransformer().SetRotation(AboutZ(0.3f));
    // Keeping the world matrix starts from the current one, so it must be up to date before
    // parenting.
    loose.UpdateWorldMatrix();
    CKMatrix4x3 before = loose.GetWorldMatrix();
    // With true, the node's own transform is recomputed to cancel the parent's turn, scale and
    // position.
    ASSERT_TRUE(loose.SetParent(&s.a, true));
    s.root.UpdateHierarchy(0);
    EXPECT_TRUE(NearMatrix(loose.GetWorldMatrix(), before));
    // The world matrix is the same as before, so the node's own offset must have changed.
    EXPECT_FALSE(Near(loose.GetPosition(), CKVector3(3, 4, 5)));

    // Detach (1) and back with SetParent (old, 1) restore the world matrix,
    // also for a node whose base transformer is not the identity.
    CKMatrix4x3 inTree = s.b.GetWorldMatrix();
    s.b.Detach(true);
    EXPECT_EQ(s.b.GetParent(), nullptr);
    // A detached node is out of reach of the root's walk and has to be updated on its own.
    s.b.UpdateWorldMatrix();
    EXPECT_TRUE(NearMatrix(s.b.GetWorldMatrix(), inTree));
    ASSERT_TRUE(s.b.SetParent(&s.a, true));
    s.root.UpdateHierarchy(0);
    EXPECT_TRUE(NearMatrix(s.b.GetWorldMatrix(), inTree));
    // The node on the stack leaves the chain before either is destroyed.
    loose.Detach(false);
}

TEST(NodeHierarchy, RemovalMovesTheLastChildAndRefusalsChangeNothing)
{
    CNode parent;
    CNode kids[4];
    for (CNode& k : kids)
        ASSERT_TRUE(k.SetParent(&parent, false));
    // The last child fills the gap, turning 0, 1, 2, 3 into 0, 3, 2. Child indices therefore do
    // not survive a removal, and a loop that detaches should run from the end.
    kids[1].Detach(false);
    ASSERT_EQ(parent.GetChildCount(), 3u);
    EXPECT_EQ(parent.GetChild(0), &kids[0]);
    EXPECT_EQ(parent.GetChild(1), &kids[3]);
    EXPECT_EQ(parent.GetChild(2), &kids[2]);

    // Null, itself and its own descendant are refused.
    EXPECT_FALSE(kids[0].SetParent(nullptr, false));
    EXPECT_FALSE(kids[0].SetParent(&kids[0], false));
    EXPECT_FALSE(parent.SetParent(&kids[0], false));
    // A refused call must leave both sides of the old link intact. Accepting the last one would
    // have made a cycle that no walk could leave.
    EXPECT_EQ(kids[0].GetParent(), &parent);
    EXPECT_EQ(parent.GetParent(), nullptr);

    // ReplaceParent to the same parent does nothing; to null detaches.
    kids[0].ReplaceParent(&parent, false);
    EXPECT_EQ(parent.GetChildCount(), 3u);
    kids[0].ReplaceParent(nullptr, false);
    EXPECT_EQ(parent.GetChildCount(), 2u);

    // Destroying a node leaves its children parentless and dirty, and takes
    // it out of its own parent's children.
    auto* owner = new CNode;
    CNode orphan;
    ASSERT_TRUE(owner->SetParent(&parent, false));
    ASSERT_TRUE(orphan.SetParent(owner, false));
    // Updating clears the dirty mark first, so that the mark found after the delete must come from
    // the owner's destruction.
    orphan.UpdateWorldMatrix();
    delete owner;
    EXPECT_EQ(orphan.GetParent(), nullptr);
    EXPECT_TRUE(orphan.IsLocalDirty());
    // The third child was the owner, and it removed itself from the list.
    EXPECT_EQ(parent.GetChildCount(), 2u);
    parent.UpdateHierarchy(0);
    parent.DetachAllChildren();
    EXPECT_EQ(kids[2].GetParent(), nullptr);
}

// The handler is passed the text alone, so the collected messages need a place outside the test.
std::vector<std::string> g_Diagnostics;
void CollectDiagnostic(const char* text)
{
    g_Diagnostics.push_back(text);
}

TEST(NodeHierarchy, AFullParentIsReportedAndNotOverfilled)
{
    g_Diagnostics.clear();
    // The setter returns the former handler, which is put back at the end so that later tests do
    // not report into this list.
    CNode::DiagnosticHandler old = CNode::SetDiagnosticHandler(CollectDiagnostic);
    CNode parent;
    parent.SetName("crowd");
    std::vector<std::unique_ptr<CNode>> kids;
    // 1025 attempts against a limit of 1024: the last one alone fails.
    for (u32 i = 0; i < CNode::CHILD_LIMIT + 1; ++i)
    {
        kids.emplace_back(new CNode);
        bool ok = kids.back()->SetParent(&parent, false);
        EXPECT_EQ(ok, i < CNode::CHILD_LIMIT);
    }
    EXPECT_EQ(parent.GetChildCount(), CNode::CHILD_LIMIT);
    // The refused child stays without a parent, and the refusal is reported exactly once, with the
    // parent's name.
    EXPECT_EQ(kids.back()->GetParent(), nullptr);
    ASSERT_EQ(g_Diagnostics.size(), 1u);
    EXPECT_EQ(g_Diagnostics[0], "Too many(more than 1024) children in node crowd");
    parent.DetachAllChildren();
    CNode::SetDiagnosticHandler(old);
}

// One choice of the axis that has to point at the target, with the directions the three axes
// should then have.
struct SAxisCase
{
    u32 m_Axis;
    CKVector3 m_Axes[3]; // expected world images of x, y, z
};

TEST(NodeLookAt, EachAxisPointsAtTheTarget)
{
    // From the origin toward +y with up +z: dir = y, side = up x dir = -x.
    const SAxisCase cases[] = {
        {0, {CKVector3(0, 1, 0), CKVector3(-1, 0, 0), CKVector3(0, 0, 1)}},
        {1, {CKVector3(1, 0, 0), CKVector3(0, 1, 0), CKVector3(0, 0, 1)}},
        {2, {CKVector3(-1, 0, 0), CKVector3(0, 0, 1), CKVector3(0, 1, 0)}},
    };
    for (const SAxisCase& c : cases)
    {
        CNode node;
        node.LookAt(CKVector3(0, 5, 0), c.m_Axis, false);
        node.UpdateWorldMatrix();
        const CKMatrix4x3& w = node.GetWorldMatrix();
        // Rows 0 to 2 of the matrix hold the world directions of the node's x, y and z axes.
        for (int row = 0; row < 3; ++row)
        {
            EXPECT_TRUE(Near(CKVector3(w(row, 0), w(row, 1), w(row, 2)), c.m_Axes[row]))
                << "axis " << c.m_Axis << " row " << row;
        }
    }
}

TEST(NodeLookAt, RelativeToARotatedParentAndDegenerateTargets)
{
    CNode parent, child;
    parent.GetBaseTransformer().SetRotation(AboutZ(kTransformPi / 2));
    parent.SetTransformDirty();
    ASSERT_TRUE(child.SetParent(&parent, false));
    // With true, the parent's turn is taken out of the result: the child's y axis ends up along
    // world +x although its parent is turned by a quarter.
    child.LookAt(CKVector3(7, 0, 0), 1, true);
    parent.UpdateHierarchy(0);
    const CKMatrix4x3& w = child.GetWorldMatrix();
    EXPECT_TRUE(Near(CKVector3(w(1, 0), w(1, 1), w(1, 2)), CKVector3(1, 0, 0)));

    // Straight along the up vector: (1, 0, 0) serves as up.
    CNode up;
    up.LookAt(CKVector3(0, 0, 9), 2, false);
    up.UpdateWorldMatrix();
    const CKMatrix4x3& u = up.GetWorldMatrix();
    EXPECT_TRUE(Near(CKVector3(u(2, 0), u(2, 1), u(2, 2)), CKVector3(0, 0, 1)));
    // Looking along +z leaves no cross product with the usual up vector, so a substitute is
    // needed; here it shows up as the node's y axis.
    EXPECT_TRUE(Near(CKVector3(u(1, 0), u(1, 1), u(1, 2)), CKVector3(1, 0, 0)));

    // Its own position, or an axis beyond 2: the rotation stays as it was.
    CNode still;
    still.SetPosition(CKVector3(1, 2, 3));
    still.LookAt(CKVector3(1, 2, 3), 0, false);
    still.LookAt(CKVector3(5, 5, 5), 3, false);
    still.UpdateWorldMatrix();
    // Compared exactly, since neither call may touch the rotation. A direction of length zero
    // cannot be normalized, and dividing by that length would put NaNs into the matrix.
    EXPECT_TRUE(still.GetLocalTransformer().Rotation() == CKQuaternion());
    EXPECT_FALSE(std::isnan(still.GetWorldMatrix().m[0]));
    child.Detach(false);
}

TEST(NodeLookAt, TargetsAndFaceCameraTurnNodesDuringTheWalk)
{
    CRootNode root;
    CNode target, follower, facing, camera;
    for (CNode* n : {&target, &follower, &facing, &camera})
        ASSERT_TRUE(n->SetParent(&root, false));
    target.SetPosition(CKVector3(0, 4, 0));
    follower.SetLookAtTarget(&target, 1);
    camera.SetPosition(CKVector3(3, 0, 0));
    facing.SetFaceCamera(true);
    // The display view is shared by the whole program and holds a pointer to a local node here, so
    // it is reset before the test ends.
    GetDisplayView().m_Camera = &camera;
    camera.UpdateWorldMatrix(); // the scene updates its cameras first
    root.UpdateHierarchy(0);
    const CKMatrix4x3& f = follower.GetWorldMatrix();
    EXPECT_TRUE(Near(CKVector3(f(1, 0), f(1, 1), f(1, 2)), CKVector3(0, 1, 0)));
    const CKMatrix4x3& c = facing.GetWorldMatrix();
    // The facing node stands at the origin and the camera at (3, 0, 0), so its z axis turns to +x.
    EXPECT_TRUE(Near(CKVector3(c(2, 0), c(2, 1), c(2, 2)), CKVector3(1, 0, 0)));
    // A face-camera node standing at the camera keeps a sound matrix.
    facing.SetPosition(CKVector3(3, 0, 0));
    root.UpdateHierarchy(0);
    for (f32 v : facing.GetWorldMatrix().m)
        EXPECT_FALSE(std::isnan(v));
    GetDisplayView().m_Camera = nullptr;
    root.DetachAllChildren();
}

// The handler gets just the node, so the moves are collected outside the test.
std::vector<CNode*> g_Moved;
void RecordMove(CNode* node)
{
    g_Moved.push_back(node);
}

TEST(NodeTransform, MovedNodesNotifyAndAdditiveTransformsBake)
{
    g_Moved.clear();
    CNode::MovedHandler old = CNode::SetMovedHandler(RecordMove);
    CRootNode root;
    CNode quiet, loud;
    ASSERT_TRUE(quiet.SetParent(&root, false));
    ASSERT_TRUE(loud.SetParent(&root, false));
    loud.SetNotifySceneOnMove(true);
    root.UpdateHierarchy(0);
    // Both children were updated, but the one without the notify flag is not reported.
    EXPECT_EQ(g_Moved, std::vector<CNode*>{&loud});
    g_Moved.clear();
    // Nothing has changed since the last walk, so no move may be reported.
    root.UpdateHierarchy(0);
    EXPECT_TRUE(g_Moved.empty());

    loud.GetBaseTransformer().SetPosition(CKVector3(1, 0, 0));
    loud.GetAdditiveTransformer().Set(AboutZ(kTransformPi / 2), CKVector3(1, 1, 1), CKVector3(0, 2, 0));
    loud.BakeAdditiveTransform(); // not pending: only marks dirty
    EXPECT_TRUE(Near(loud.GetBaseTransformer().Position(), CKVector3(1, 0, 0)));
    loud.SetAdditivePending();
    // The total is not a factor in the bake: the whole offset (0, 2, 0) is added to (1, 0, 0), and
    // the total goes back to zero.
    loud.m_AdditiveWeightTotal = 0.5f;
    loud.BakeAdditiveTransform();
    EXPECT_TRUE(Near(loud.GetBaseTransformer().Position(), CKVector3(1, 2, 0)));
    EXPECT_TRUE(loud.GetAdditiveTransformer().IsIdentity());
    EXPECT_EQ(loud.m_AdditiveWeightTotal, 0.0f);
    EXPECT_FALSE(loud.IsAdditivePending());
    root.UpdateHierarchy(0);
    // Baking marks the node dirty, so the next walk reports it as moved again.
    EXPECT_EQ(g_Moved, std::vector<CNode*>{&loud});
    CNode::SetMovedHandler(old);
    root.DetachAllChildren();
}

TEST(NodeTransform, ResetDrawsAFreshIdAndKeepsTheNotifyFlag)
{
    CNode node;
    s32 first = node.GetNodeId();
    node.SetNotifySceneOnMove(true);
    node.SetPosition(CKVector3(1, 1, 1));
    node.SetUserValue(3.0f);
    node.Reset();
    // Ids grow with each draw. Code that remembered the id from before a reset will not find it on
    // this node any more.
    EXPECT_GT(node.GetNodeId(), first);
    // The notify flag survives, while the position and user value return to their defaults.
    EXPECT_TRUE(node.NotifiesSceneOnMove());
    EXPECT_TRUE(node.HasWorldChanged());
    EXPECT_EQ(node.GetUserValue(), 0.0f);
    EXPECT_TRUE(Near(node.GetPosition(), CKVector3()));
    EXPECT_TRUE(Near(node.GetUpVector(), CKVector3(0, 0, 1)));
    // A node that is not a clone is its own source, so the source is not null here.
    EXPECT_EQ(node.GetSourceNode(), &node);
}

} // namespace
