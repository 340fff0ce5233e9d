/*
 * Keeps the transforms, parent links and stream records of scene-graph nodes. Setters change the
 * transform parts and mark dirty flags through SetTransformDirty, which also marks the ancestors
 * so that a walk from the top can find the node. Matrices are then rebuilt on one of two routes:
 * UpdateWorldMatrix pulls from a single node up through its parents, while UpdateHierarchy and
 * Visit push down through marked or forced children. Reparenting can rewrite the local parts, and
 * LoadTree builds a whole tree or gives back null.
 */
#include "kavu/scene/kavu_node.h"

#include "jx_core/stream/jx_stream.h"
#include "jx_core/string/jx_string_format.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_display_view.h"
#include "kavu/scene/kavu_factory.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace Kavu
{

namespace
{
// Last id handed out; atomic, so nodes reset on different threads still get different ids.
std::atomic<s32> g_NodeIdCounter{0};
CNode::MovedHandler g_MovedHandler = nullptr;

void WriteDiagnostic(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}
CNode::DiagnosticHandler g_Diagnostic = WriteDiagnostic;

// For a unit quaternion, negating w gives the conjugate with all four signs flipped. q and -q are
// the same rotation, so the result acts as the inverse: (0, 0, 0, 1) becomes (0, 0, 0, -1), still
// no rotation.
CKQuaternion InverseByW(const CKQuaternion& q)
{
    return CKQuaternion(q.x, q.y, q.z, -q.w);
}
} // namespace

void RotateVector(const CKVector3& src, CKVector3& dst, const CKMatrix4x3& m)
{
    // The new vector is complete before dst is assigned, so src and dst may be the same object.
    dst = CKVector3(src.x * m.m[0] + src.y * m.m[3] + src.z * m.m[6], src.x * m.m[1] + src.y * m.m[4] + src.z * m.m[7],
                    src.x * m.m[2] + src.y * m.m[5] + src.z * m.m[8]);
}

CNode::MovedHandler CNode::SetMovedHandler(MovedHandler handler)
{
    MovedHandler old = g_MovedHandler;
    g_MovedHandler = handler;
    return old;
}

CNode::DiagnosticHandler CNode::SetDiagnosticHandler(DiagnosticHandler handler)
{
    DiagnosticHandler old = g_Diagnostic;
    // Null brings back the default writer, so g_Diagnostic can be called without a test.
    g_Diagnostic = handler != nullptr ? handler : WriteDiagnostic;
    return old;
}

CNode::CNode()
{
    Construct(CHILD_LIMIT);
}

CNode::CNode(SRootTag)
{
    Construct(ROOT_CHILD_LIMIT);
}

// The child limit and m_NotifyOnMove are set here and not in Reset, so a later Reset or CopyFrom
// leaves both alone, along with the child list.
void CNode::Construct(u32 childLimit)
{
    m_Children.Reset(0, childLimit);
    m_NotifyOnMove = 0;
    m_Parent = nullptr;
    Reset();
}

CNode::~CNode()
{
    if (CDisplay* display = CDisplay::GetInstance())
    {
        display->ForgetHighlighted(this);
    }
    // A parent must never keep a pointer to a deleted child.
    if (m_Parent != nullptr)
    {
        m_Parent->RemoveChild(this);
        m_Parent = nullptr;
    }
    // Children are not deleted; whoever owns them must destroy them, as STreeGuard::DestroyTree
    // does for a tree that failed to load.
    DetachAllChildren();
}

// Clears m_Parent without leaving the parent's child list, so a node must be detached before it is
// reset.
void CNode::Reset()
{
    m_ObjectOffset.SetIdentity();
    m_LocalMatrix.SetIdentity();
    m_WorldMatrix.SetIdentity();
    m_ObjectMatrix.SetIdentity();
    m_ObjectMatrixInverse.SetIdentity();
    m_Local.Reset();
    m_Base.Reset();
    m_Additive.Reset();
    m_Position = CKVector3();
    m_Up = CKVector3(0.0f, 0.0f, 1.0f);
    m_Parent = nullptr;
    m_SourceNode = this;
    m_LookAtTarget = nullptr;
    m_LookAtAxis = 0;
    m_FileNodeId = 0;
    m_FileTargetId = 0;
    m_InheritMode = 0;
    m_UserValue = 0.0f;
    m_BlendWeightTotal = 0.0f;
    m_AdditiveWeightTotal = 0.0f;
    // m_LocalDirty has to be 0 here, or SetTransformDirty below would skip its marking.
    m_LocalDirty = m_WorldDirty = m_ObjectStale = m_ChildrenMustUpdate = m_SubtreeMarked = 0;
    m_FaceCamera = m_UpdatingChildren = m_AdditivePending = 0;
    m_WorldChanged = 1;
    // Ids start at 1, which leaves 0 free for Save to mean no look-at target.
    m_NodeId = g_NodeIdCounter.fetch_add(1) + 1;
    SetTransformDirty();
}

bool CNode::SetPropertyString(const char* text)
{
    const char* value = text != nullptr ? text : "";
    if (std::strlen(value) > MAX_PROPERTY_LENGTH)
    {
        return false;
    }
    m_Properties.Assign(value);
    return true;
}

void CNode::SetInheritMode(u32 mode)
{
    m_InheritMode = mode;
    m_WorldDirty = 1;
    SetTransformDirty();
}

// ---- transform ---------------------------------------------------------------

void CNode::SetTransformDirty()
{
    // A set m_LocalDirty means the marks were already made, so repeated setters skip the climb to
    // the top. Code that gives a dirty node a new parent must clear the flag first, or the new
    // ancestors stay unmarked.
    if (m_LocalDirty == 0)
    {
        m_ChildrenMustUpdate = 1;
        m_SubtreeMarked = 1;
        for (CNode* up = m_Parent; up != nullptr; up = up->m_Parent)
        {
            up->m_SubtreeMarked = 1;
        }
    }
    m_LocalDirty = 1;
}

void CNode::ComputeLocalMatrix()
{
    m_LocalDirty = 0;
    m_WorldDirty = 1;
    // A point goes through the local transformer, then the base. m_Position is added last, so
    // neither transformer rotates or scales it.
    m_LocalMatrix = m_Local.GetMatrix() * m_Base.GetMatrix();
    m_LocalMatrix.SetTranslation(m_LocalMatrix.GetTranslation() + m_Position);
}

bool CNode::UpdateLocalMatrix()
{
    if (m_LocalDirty == 0)
    {
        return false;
    }
    ComputeLocalMatrix();
    return true;
}

bool CNode::UpdateWorldMatrix()
{
    bool rebuilt = UpdateLocalMatrix();
    // ComputeLocalMatrix sets m_WorldDirty, so a local matrix rebuilt just above cannot leave by
    // this exit. The parent's m_ChildrenMustUpdate signals a parent change this node may not have
    // taken in yet.
    if (m_WorldDirty == 0 && (m_Parent == nullptr || m_Parent->m_ChildrenMustUpdate == 0))
    {
        return rebuilt;
    }
    if (m_Parent != nullptr && m_InheritMode != INHERIT_NONE)
    {
        m_Parent->UpdateWorldMatrix();
        m_WorldMatrix = m_LocalMatrix * m_Parent->m_WorldMatrix;
    }
    else
    {
        m_WorldMatrix = m_LocalMatrix;
    }
    m_WorldDirty = 0;
    // Stays set until a walk from above clears it, so that children reached later still learn of
    // the new matrix.
    m_ChildrenMustUpdate = 1;
    m_ObjectStale = 1;
    m_WorldChanged = 1;
    return true;
}

// The inverse is refreshed only here, and GetObjectMatrixInverse returns the cached copy, so call
// this first when the node may have moved.
const CKMatrix4x3& CNode::GetObjectMatrix()
{
    UpdateWorldMatrix();
    if (m_ObjectStale != 0)
    {
        m_ObjectMatrix = m_ObjectOffset * m_WorldMatrix;
        CKMatrix4x3::Invert(m_ObjectMatrix, m_ObjectMatrixInverse);
        m_ObjectStale = 0;
        m_WorldChanged = 1;
    }
    return m_ObjectMatrix;
}

void CNode::SetObjectOffset(const CKMatrix4x3& matrix)
{
    m_ObjectOffset = matrix;
    m_WorldDirty = m_ChildrenMustUpdate = m_ObjectStale = m_WorldChanged = 1;
    SetTransformDirty();
}

void CNode::SetPosition(const CKVector3& position)
{
    m_Position = position;
    SetTransformDirty();
}

// Folds the pending additive transform into the base, then resets it and its weight so that the
// next bake cannot apply it twice. The node is marked dirty even with nothing pending.
void CNode::BakeAdditiveTransform()
{
    if (m_AdditivePending != 0)
    {
        m_Base = CTransformer(m_Base, m_Additive);
        m_Additive.Reset();
        m_AdditiveWeightTotal = 0.0f;
        m_AdditivePending = 0;
    }
    SetTransformDirty();
}

// Builds a world rotation whose chosen axis points at the target, strips the parent's rotation if
// relative, then strips the base rotation, because the local transformer is applied before both.
void CNode::LookAt(const CKVector3& point, u32 axis, bool relative)
{
    if (axis > 2)
    {
        return;
    }
    UpdateWorldMatrix();
    CKVector3 dir = point - m_WorldMatrix.GetTranslation();
    if (dir.Normalize() == 0.0f)
    {
        return; // the point is where the node stands: no direction to face
    }
    CKVector3 up = m_Up;
    // An up vector almost parallel to dir gives a cross product near zero and no usable side. With
    // up (0, 0, 1) and a point straight above, the dot is 1 and the x axis stands in.
    if (KMath::Fabs(up.Dot(dir)) > 0.99999f)
    {
        up = CKVector3(1.0f, 0.0f, 0.0f);
    }
    CKVector3 side = up.Cross(dir);
    side.Normalize();
    CKVector3 upAxis = dir.Cross(side);
    // Row n is where local axis n ends up, so dir sits in row axis. The minus sign for axis 1
    // keeps the rows right-handed. With up (0, 0, 1) and dir (1, 0, 0), side is (0, 1, 0) and
    // upAxis (0, 0, 1), so axis 0 gives the identity.
    const CKVector3 rows[3][3] = {{dir, side, upAxis}, {-side, dir, upAxis}, {side, upAxis, dir}};
    CKMatrix3 r;
    for (int row = 0; row < 3; ++row)
    {
        r(row, 0) = rows[axis][row].x;
        r(row, 1) = rows[axis][row].y;
        r(row, 2) = rows[axis][row].z;
    }
    CKQuaternion q;
    q.FromMatrix3(r);
    if (relative && m_Parent != nullptr)
    {
        m_Parent->UpdateWorldMatrix();
        CKQuaternion parent;
        parent.FromMatrix4x3(m_Parent->m_WorldMatrix);
        parent.Normalize();
        q = CKQuaternion::Multiply(q, CKQuaternion(-parent.x, -parent.y, -parent.z, parent.w));
    }
    m_Local.SetRotation(CKQuaternion::Multiply(q, InverseByW(m_Base.Rotation())));
    SetTransformDirty();
}

// Starts a walk at this node: its own matrix is pulled through its parents, then Visit takes over
// for the children. The marks are cleared after the loop, once the children have been served.
void CNode::UpdateHierarchy(f32 dt)
{
    (void)dt;
    bool changed = UpdateWorldMatrix();
    if (m_ChildrenMustUpdate != 0 || m_SubtreeMarked != 0)
    {
        const bool all = m_ChildrenMustUpdate != 0;
        m_UpdatingChildren = 1;
        for (u32 i = 0; i < m_Children.GetCount(); ++i)
        {
            CNode* child = m_Children[i];
            if (all || child->m_SubtreeMarked != 0)
            {
                child->Visit(m_WorldMatrix, all && changed);
            }
        }
        m_UpdatingChildren = 0;
    }
    m_SubtreeMarked = 0;
    m_ChildrenMustUpdate = 0;
}

// Brings one node up to date from the parent matrix passed in, then its children. The order
// matters: aiming changes the local rotation, the local matrix feeds the world matrix, and that
// feeds the children. force tells a child that something above it moved.
void CNode::Visit(const CKMatrix4x3& parentWorld, bool force)
{
    // The flag is set while a node's children are being visited, so finding it set means the walk
    // came back to a node from below; stopping here prevents endless recursion.
    if (m_UpdatingChildren != 0)
    {
        g_Diagnostic("Cycle in Scene Graph !");
        return;
    }
    if (m_LookAtTarget != nullptr)
    {
        // The target may sit in a part of the tree the walk has not reached, so its matrix is
        // brought up to date before its position is read.
        m_LookAtTarget->UpdateWorldMatrix();
        LookAt(m_LookAtTarget->GetWorldPosition(), m_LookAtAxis, true);
    }
    if (m_FaceCamera != 0)
    {
        // Facing the camera wins over a look-at target and drops it for good.
        m_LookAtTarget = nullptr;
        CNode* camera = GetDisplayView().m_Camera.load(std::memory_order_acquire);
        if (camera != nullptr && camera != this)
        {
            LookAt(camera->GetWorldPosition(), 2, true);
        }
    }
    if (m_LocalDirty != 0)
    {
        ComputeLocalMatrix();
    }
    if (m_WorldDirty != 0 || force)
    {
        m_WorldMatrix = m_InheritMode == INHERIT_NONE ? m_LocalMatrix : m_LocalMatrix * parentWorld;
        m_WorldDirty = 0;
        m_ChildrenMustUpdate = m_ObjectStale = m_WorldChanged = 1;
        if (m_NotifyOnMove != 0 && g_MovedHandler != nullptr)
        {
            // The handler sees this node's new world matrix, but the children have not been
            // visited yet and still hold their old ones.
            g_MovedHandler(this);
        }
        force = true;
    }
    // Catches a world matrix rebuilt through UpdateWorldMatrix before or during this visit:
    // m_WorldDirty is already clear then, yet the children still need the new matrix.
    if (m_ChildrenMustUpdate != 0)
    {
        force = true;
    }
    if (force)
    {
        m_ChildrenMustUpdate = 0;
    }
    m_UpdatingChildren = 1;
    for (u32 i = 0; i < m_Children.GetCount(); ++i)
    {
        CNode* child = m_Children[i];
        if (force || child->m_SubtreeMarked != 0)
        {
            child->Visit(m_WorldMatrix, force);
        }
    }
    m_UpdatingChildren = 0;
    m_SubtreeMarked = 0;
}

// ---- hierarchy -----------------------------------------------------------------

bool CNode::IsAncestorOf(const CNode* node) const
{
    // The climb starts at node itself, so a node counts as its own ancestor; that is how SetParent
    // refuses a node as its own parent.
    for (const CNode* up = node; up != nullptr; up = up->m_Parent)
    {
        if (up == this)
            return true;
    }
    return false;
}

// Child order is not kept: removing the second of four children leaves first, fourth, third.
void CNode::RemoveChild(CNode* child)
{
    m_Children.RemoveSwap(child);
}

bool CNode::SetParent(CNode* parent, bool keepWorld)
{
    if (parent == nullptr || IsAncestorOf(parent))
    {
        return false;
    }
    // Attaching again to the same parent is exempt, because the node gives up its slot before it
    // is added back.
    if (parent != m_Parent && parent->m_Children.IsFull())
    {
        // Holds the message with a four-digit limit and a 255-byte name: 19 + 4 + 19 + 255
        // characters and the terminator make 298.
        char text[320];
        KStrFormatN(text, sizeof text, "Too many(more than %d) children in node %s", s32(parent->GetChildLimit()),
                    parent->GetName());
        g_Diagnostic(text);
        return false;
    }
    if (m_Parent != nullptr)
    {
        m_Parent->RemoveChild(this);
    }
    m_Parent = nullptr;
    m_WorldDirty = 1;
    SetTransformDirty();
    if (keepWorld)
    {
        parent->UpdateWorldMatrix();
        UpdateWorldMatrix();
        CKMatrix4x3 inverse;
        CKMatrix4x3::Invert(parent->m_WorldMatrix, inverse);
        SetLocalFrom(m_WorldMatrix * inverse);
        m_WorldDirty = 1;
    }
    // The node has already left its old parent, so a failed push leaves it parentless.
    if (parent->m_Children.PushBack(this) == nullptr)
    {
        return false;
    }
    m_Parent = parent;
    m_WorldDirty = 1;
    parent->m_ChildrenMustUpdate = 1;
    // The SetTransformDirty call above ran without a parent and may have left this flag set, which
    // would stop the next call from climbing. That call sets the flag again, so no rebuild is
    // lost.
    m_LocalDirty = 0; // walk the new ancestors
    SetTransformDirty();
    return true;
}

// Solves local = m_Local * m_Base + m_Position for the first and last, leaving the base alone.
// Scale 6 over base scale 2 gives 3; translation 10 with base position 4 gives m_Position 6. No
// component of the base scale may be zero, since each is a divisor.
void CNode::SetLocalFrom(const CKMatrix4x3& local)
{
    CKVector3 translation, scale;
    CKQuaternion rotation;
    local.Decompose(translation, rotation, scale);
    const CKVector3& baseScale = m_Base.Scale();
    CKVector3 localScale(scale.x / baseScale.x, scale.y / baseScale.y, scale.z / baseScale.z);
    m_Local.Set(CKQuaternion::Multiply(rotation, InverseByW(m_Base.Rotation())), localScale, CKVector3());
    m_Position = translation - m_Base.Position();
}

void CNode::Detach(bool keepWorld)
{
    if (m_Parent == nullptr)
    {
        return;
    }
    if (keepWorld)
    {
        // Has to run while m_Parent is still set, so that the matrix being kept includes the
        // parent's.
        UpdateWorldMatrix();
        m_LocalMatrix = m_WorldMatrix;
        SetLocalFrom(m_WorldMatrix);
    }
    m_Parent->RemoveChild(this);
    m_Parent = nullptr;
    m_WorldDirty = 1;
    SetTransformDirty();
}

void CNode::ReplaceParent(CNode* parent, bool keepWorld)
{
    if (parent == m_Parent)
    {
        return;
    }
    // With keepWorld this leaves the local transform equal to the old world transform, which
    // SetParent then multiplies by the inverse of the new parent's world matrix. If SetParent
    // refuses, the node stays detached.
    Detach(keepWorld);
    if (parent != nullptr)
    {
        SetParent(parent, keepWorld);
    }
}

void CNode::DetachAllChildren()
{
    while (m_Children.GetCount() != 0)
    {
        CNode* child = m_Children.Back();
        m_Children.PopBack();
        // Cleared before the marking, so that the climb does not touch the node being left.
        child->m_Parent = nullptr;
        child->m_WorldDirty = 1;
        child->SetTransformDirty();
    }
}

void CNode::SetVisible(bool visible, bool recursive)
{
    // A plain node has no visible state of its own; it just passes the call on to its children.
    if (!recursive)
    {
        return;
    }
    for (CNode* child : m_Children)
    {
        child->SetVisible(visible, true);
    }
}

// ---- record --------------------------------------------------------------------

bool CNode::Save(CKStream* stream)
{
    if (!CNamed::Save(stream))
    {
        return false;
    }
    // An untouched node writes its base as it was read: composing with an
    // identity still reshuffles NaN payloads and drops the sign of zeros.
    CTransformer composed = m_Local.IsIdentity() ? m_Base : CTransformer(m_Local, m_Base);
    // The record has no field for m_Position, so it is folded into the composed translation. Load
    // therefore starts with a zero position and an identity local transformer. An additive
    // transform that was not baked is not written.
    if (m_Position != CKVector3())
    {
        composed.SetPosition(composed.Position() + m_Position);
    }
    u32 target = m_LookAtTarget != nullptr ? u32(m_LookAtTarget->m_NodeId) : 0;
    return composed.Save(stream) && CKMatrix4x3::Write(stream, m_ObjectOffset) &&
           KStreamWriteString(stream, m_Properties.GetText()) && KStreamWriteU32(stream, u32(m_NodeId)) &&
           KStreamWriteU32(stream, target) && KStreamWriteU32(stream, m_LookAtAxis) &&
           KStreamWriteU8(stream, m_FaceCamera) && KStreamWriteU32(stream, m_InheritMode) &&
           KStreamWriteU32(stream, m_Settings.GetCount());
}

namespace
{
// A stream string of at most most bytes into out; false for a longer one or
// a short stream.
bool ReadBoundedString(CKStream* stream, CKStr& out, u32 most)
{
    u32 length;
    // The length is checked against the limit and the bytes left before anything is copied, so a
    // damaged length cannot cause a huge read.
    if (!KStreamReadU32(stream, &length) || length > most || length > KStreamKnownRemaining(stream))
    {
        return false;
    }
    char buffer[256];
    out.Assign("");
    while (length != 0)
    {
        // One byte is kept for the terminator, so 600 bytes arrive as 255, 255 and 90.
        u32 n = length < sizeof buffer - 1 ? length : u32(sizeof buffer - 1);
        if (!stream->Read(buffer, n))
        {
            return false;
        }
        buffer[n] = 0;
        out.Append(buffer);
        length -= n;
    }
    return true;
}

// Settings counts beyond this are taken for damage.
constexpr u32 kMaxSettingsCount = 4096;
} // namespace

bool CNode::Load(CKStream* stream)
{
    // Everything is read into locals first, so a refused record leaves the node unchanged. This
    // tag opens the named record and is not compared with anything; LoadTreeLevel has already read
    // the class tag that picks the class.
    u32 tag;
    CKStr name, fileName, properties;
    if (!KStreamReadU32(stream, &tag) || !ReadBoundedString(stream, name, MAX_NAME_LENGTH) ||
        !ReadBoundedString(stream, fileName, MAX_NAME_LENGTH))
    {
        return false;
    }
    CTransformer base;
    CKMatrix4x3 offset;
    u32 nodeId, targetId, axis, inherit, settings;
    u8 face;
    if (!base.Load(stream) || !CKMatrix4x3::Read(offset, stream) ||
        !ReadBoundedString(stream, properties, MAX_PROPERTY_LENGTH) || !KStreamReadU32(stream, &nodeId) ||
        !KStreamReadU32(stream, &targetId) || !KStreamReadU32(stream, &axis) || !KStreamReadU8(stream, &face) ||
        !KStreamReadU32(stream, &inherit) || !KStreamReadU32(stream, &settings) || settings > kMaxSettingsCount)
    {
        return false;
    }
    SetName(name.GetText());
    if (!fileName.IsEmpty())
    {
        SetFileName(fileName.GetText());
    }
    m_Base = base;
    m_Local.Reset();
    m_Position = CKVector3();
    m_ObjectOffset = offset;
    m_Properties.AssignCopy(properties);
    // The ids are kept as read, and m_LookAtTarget stays null; no pointer is looked up here.
    m_FileNodeId = nodeId;
    m_FileTargetId = targetId;
    m_LookAtTarget = nullptr;
    m_LookAtAxis = axis;
    m_FaceCamera = face != 0 ? 1 : 0;
    m_InheritMode = inherit;
    m_Settings.Reset(s32(settings));
    m_WorldDirty = 1;
    m_ObjectStale = 1;
    SetTransformDirty();
    // Set by hand, because SetTransformDirty leaves it alone when the local matrix was already
    // dirty.
    m_ChildrenMustUpdate = 1;
    BindSettings();
    return true;
}

// ---- trees ---------------------------------------------------------------------

bool CNode::SaveTree(CKStream* stream)
{
    if (!KStreamWriteU32(stream, GetClassTag()) || !Save(stream) || !KStreamWriteU32(stream, m_Children.GetCount()))
    {
        return false;
    }
    for (CNode* child : m_Children)
    {
        if (!child->SaveTree(stream))
            return false;
    }
    return true;
}

namespace
{
// The fewest bytes one node tree can take: tag, the shortest record (a
// lens-flare container's entry count: it writes no node record), the child
// count.
constexpr u32 kSmallestTree = 4 + 4 + 4;

// Owns a partly loaded tree, so each early return in LoadTreeLevel destroys the node and the
// children attached so far. Setting m_Node to null releases it.
struct STreeGuard
{
    CNode* m_Node;
    ~STreeGuard() { DestroyTree(m_Node); }
    static void DestroyTree(CNode* node)
    {
        if (node == nullptr)
            return;
        while (node->GetChildCount() != 0)
        {
            CNode* child = node->GetChild(node->GetChildCount() - 1);
            // Detaching shrinks the list, which ends the loop. Children must go first, since the
            // node's destructor would merely orphan them.
            child->Detach(false);
            DestroyTree(child);
        }
        node->Destroy();
    }
};
} // namespace

CNode* CNode::LoadTree(CKStream* stream)
{
    return LoadTreeLevel(stream, 1);
}

// Loads one node and recurses for its children. The top node has depth 1, so MAX_TREE_DEPTH allows
// 256 levels and bounds the recursion.
CNode* CNode::LoadTreeLevel(CKStream* stream, u32 depth)
{
    u32 tag;
    if (depth > MAX_TREE_DEPTH || !KStreamReadU32(stream, &tag))
    {
        return nullptr;
    }
    CBase* object = CFactory::CreateObject(tag);
    CNode* node = dynamic_cast<CNode*>(object);
    // Either the factory made nothing or it made something that is not a node; deleting a null
    // pointer does nothing, so one path serves both.
    if (node == nullptr)
    {
        delete object;
        return nullptr;
    }
    STreeGuard guard{node};
    u32 count;
    // The count is checked before Reserve: 100 children need at least 1200 more bytes in the
    // stream.
    if (!node->Load(stream) || !KStreamReadU32(stream, &count) || count > node->GetChildLimit() ||
        u64(count) * kSmallestTree > KStreamKnownRemaining(stream))
    {
        return nullptr;
    }
    node->m_Children.Reserve(count);
    for (u32 i = 0; i < count; ++i)
    {
        CNode* child = LoadTreeLevel(stream, depth + 1);
        if (child == nullptr)
        {
            return nullptr;
        }
        node->m_Children.PushBack(child);
        child->m_Parent = node;
        child->m_WorldDirty = 1;
        // Load left the child dirty while it had no parent; clearing the flag lets
        // SetTransformDirty mark the new ancestors, as in SetParent.
        child->m_LocalDirty = 0;
        child->SetTransformDirty();
    }
    // From here the caller owns the tree.
    guard.m_Node = nullptr;
    return node;
}

} // namespace Kavu
