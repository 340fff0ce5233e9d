// Kavu::CNode: the scene-graph node. A named object with a local transform
// built from three transformers (the one set by code, the one loaded from the
// file and the one additive animations blend into) plus a position offset, a
// parent, an ordered list of children, lazily computed local, world and
// object matrices, a free-text property string and a stream record.
//
// Matrices are row-vector 4x3 affine matrices: p' = p * M, A * B applies A
// first. local = local transformer * base transformer (+ position), world =
// local * parent world (or local alone with inherit mode 2).
//
// Node record: named record (u32 tag, name, file name), 40-byte transformer
// record (the composed transform), object-offset matrix (12 floats, column
// by column), property string (u32 length, bytes), u32 node id, u32 target
// id, u32 look-at axis, u8 face camera, u32 inherit mode, u32 settings count.
// Node tree: u32 class tag, the node's record, u32 child count, the
// children's trees.
//
// Reading refuses names over 255 bytes, property strings over 32766 bytes,
// trees deeper than MAX_TREE_DEPTH and child counts that the stream cannot
// hold; a refused tree is deleted whole.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/string/jx_string.h"
#include "kavu/resource/kavu_named.h"
#include "kavu/resource/kavu_settings.h"
#include "kavu/scene/kavu_transformer.h"

namespace Kavu
{

enum : u32
{
    CLASS_TAG_NODE = 'KNOD',
    CLASS_TAG_ROOT_NODE = 'KROO',
};

class CNode;

// What node cloning asks of an actor: whether it lists a node, and taking a
// new node into its list.
class CNodeOwner
{
public:
    virtual ~CNodeOwner() = default;
    virtual bool ContainsNode(const CNode* node) const = 0;
    virtual void AddNode(CNode* node) = 0;
    // The bank that takes what clones of its nodes make (null: none).
    virtual class CResourceBank* GetResourceBank() { return nullptr; }
};

// dst = src by the 3x3 rotation-scale part of matrix.
void RotateVector(const CKVector3& src, CKVector3& dst, const CKMatrix4x3& matrix);

class CNode : public CNamed
{
public:
    static constexpr u32 ClassType = CLASS_TAG_NODE;
    static constexpr u32 CHILD_LIMIT = 1024;
    static constexpr u32 ROOT_CHILD_LIMIT = 4096;
    static constexpr u32 MAX_PROPERTY_LENGTH = 32766;
    static constexpr u32 MAX_TREE_DEPTH = 256;
    // Inherit mode whose world matrix ignores the parent.
    static constexpr u32 INHERIT_NONE = 2;

    CNode();
    // Leaves its parent's children; its own children survive parentless.
    ~CNode() override;

    // Called on every node whose notify flag is set when a visit moves it.
    typedef void (*MovedHandler)(CNode* node);
    static MovedHandler SetMovedHandler(MovedHandler handler);
    // Receives the hierarchy diagnostics (too many children, a cycle); the
    // default writes them to standard error.
    typedef void (*DiagnosticHandler)(const char* text);
    static DiagnosticHandler SetDiagnosticHandler(DiagnosticHandler handler);

    // ---- object slots ----------------------------------------------------
    bool IsKindOf(u32 classType) const override { return classType == ClassType || CNamed::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CNode"; }
    virtual void SetPosition(const CKVector3& position);
    // Turns the axis (0 x, 1 y, 2 z) toward point; with relative, in the
    // parent's space. Nothing for a point at the node's own position or
    // another axis.
    virtual void LookAt(const CKVector3& point, u32 axis, bool relative);
    virtual void Update(f32 dt) { (void)dt; }
    virtual void Render() {}
    virtual void PrepareRender(u32 argument) { (void)argument; }
    virtual void SetVisible(bool visible, bool recursive);
    virtual void BindSettings() {}
    virtual bool NeedsUpdate() const { return false; }
    virtual void SetUserValue(f32 value) { m_UserValue = value; }
    virtual void UpdateRenderData() {}
    virtual void Destroy() { delete this; }
    // A node of the same class with this node's transform, file name and
    // properties; registered with destActor when given. Null when the class
    // factory cannot make the class.
    virtual CNode* Clone(CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags, const char* newName);
    // Clones of sourceNode's children (those sourceActor lists, when given)
    // become this node's children.
    virtual void CloneChildren(CNode* sourceNode, CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags);
    virtual void Reset();

    // ---- transform ---------------------------------------------------------
    void SetTransformDirty();
    bool UpdateLocalMatrix();
    bool UpdateWorldMatrix();
    const CKMatrix4x3& GetObjectMatrix();
    const CKMatrix4x3& GetObjectMatrixInverse() const { return m_ObjectMatrixInverse; }
    void SetObjectOffset(const CKMatrix4x3& matrix);
    void BakeAdditiveTransform();
    // The per-frame walk from this node down the dirty part of its subtree.
    void UpdateHierarchy(f32 dt);

    // ---- hierarchy ---------------------------------------------------------
    // False (nothing changes) for null, itself, one of its own descendants or
    // a parent whose children are at their limit. With keepWorld the local
    // transformer and position are rewritten so that the world transform
    // stays (for uniform scales), whatever the base transformer holds.
    bool SetParent(CNode* parent, bool keepWorld);
    void Detach(bool keepWorld);
    void ReplaceParent(CNode* parent, bool keepWorld);
    void DetachAllChildren();

    // ---- look-up and traversal (depth first, this node first) -------------
    class CParsingCallBack
    {
    public:
        virtual ~CParsingCallBack() = default;
        // False stops the walk.
        virtual bool Visit(CNode* node) = 0;
    };
    CNode* FindChild(const char* name);
    CNode* FindByNameCrc(u32 hash);
    CNode* FindByFileNameCrc(u32 hash);
    // This node, then its direct children, then each child's search.
    CNode* FindFirstOfKind(u32 classType);
    // Appends this node and its descendants at nodes[*count]; the caller's
    // array holds at least capacity entries (no more are written). Answers
    // the number of nodes appended.
    u32 CollectNodes(CNode** nodes, u32* count, u32 capacity);
    bool Parse(CParsingCallBack* callback);
    u32 GetDepth() const;
    u32 GetLevel() const;
    // Name hashes stay as they were; a name that would exceed 255 bytes is
    // kept.
    void AddNamePrefix(const char* prefix);
    void CopyFrom(CNode* source);

    // ---- trees ---------------------------------------------------------------
    bool SaveTree(CKStream* stream);
    // Null when the stream is short, a tag has no node class, or a count or
    // a name is refused.
    static CNode* LoadTree(CKStream* stream);

    // ---- fields ------------------------------------------------------------
    CNode* GetParent() const { return m_Parent; }
    u32 GetChildCount() const { return m_Children.GetCount(); }
    CNode* GetChild(u32 index) const { return index < m_Children.GetCount() ? m_Children[index] : nullptr; }
    u32 GetChildLimit() const { return m_Children.GetMaximum(); }
    CNode* GetSourceNode() const { return m_SourceNode; }
    const char* GetPropertyString() const { return m_Properties.GetText(); }
    // False (unchanged) beyond MAX_PROPERTY_LENGTH bytes.
    bool SetPropertyString(const char* text);
    CBaseSettings& GetSettings() { return m_Settings; }

    CTransformer& GetLocalTransformer() { return m_Local; }
    CTransformer& GetBaseTransformer() { return m_Base; }
    CTransformer& GetAdditiveTransformer() { return m_Additive; }
    const CKVector3& GetPosition() const { return m_Position; }
    const CKMatrix4x3& GetObjectOffset() const { return m_ObjectOffset; }
    const CKMatrix4x3& GetLocalMatrix() const { return m_LocalMatrix; }
    const CKMatrix4x3& GetWorldMatrix() const { return m_WorldMatrix; }
    CKVector3 GetWorldPosition() const { return m_WorldMatrix.GetTranslation(); }
    const CKVector3& GetUpVector() const { return m_Up; }
    void SetUpVector(const CKVector3& up) { m_Up = up; }

    CNode* GetLookAtTarget() const { return m_LookAtTarget; }
    void SetLookAtTarget(CNode* target, u32 axis)
    {
        m_LookAtTarget = target;
        m_LookAtAxis = axis;
    }
    u32 GetLookAtAxis() const { return m_LookAtAxis; }
    u32 GetFileNodeId() const { return m_FileNodeId; }
    s32 GetNodeId() const { return m_NodeId; }
    u32 GetFileTargetId() const { return m_FileTargetId; }
    f32 GetUserValue() const { return m_UserValue; }
    u32 GetInheritMode() const { return m_InheritMode; }
    void SetInheritMode(u32 mode);

    bool IsLocalDirty() const { return m_LocalDirty != 0; }
    bool IsWorldDirty() const { return m_WorldDirty != 0; }
    bool IsObjectMatrixStale() const { return m_ObjectStale != 0; }
    bool MustUpdateChildren() const { return m_ChildrenMustUpdate != 0; }
    bool IsSubtreeMarked() const { return m_SubtreeMarked != 0; }
    bool IsFaceCamera() const { return m_FaceCamera != 0; }
    void SetFaceCamera(bool on) { m_FaceCamera = on ? 1 : 0; }
    bool HasWorldChanged() const { return m_WorldChanged != 0; }
    void ClearWorldChanged() { m_WorldChanged = 0; }
    bool NotifiesSceneOnMove() const { return m_NotifyOnMove != 0; }
    void SetNotifySceneOnMove(bool on) { m_NotifyOnMove = on ? 1 : 0; }
    bool IsAdditivePending() const { return m_AdditivePending != 0; }
    void SetAdditivePending() { m_AdditivePending = 1; }
    f32 m_BlendWeightTotal;
    f32 m_AdditiveWeightTotal;

protected:
    // The root variant: room for ROOT_CHILD_LIMIT children.
    struct SRootTag
    {
    };
    explicit CNode(SRootTag);

    void Construct(u32 childLimit);
    // Removes the child by moving the last child into its place.
    void RemoveChild(CNode* child);
    bool IsAncestorOf(const CNode* node) const;
    void Visit(const CKMatrix4x3& parentWorld, bool force);
    void ComputeLocalMatrix();
    // Local transformer and position such that, composed with the base
    // transformer, they give local (uniform scales assumed).
    void SetLocalFrom(const CKMatrix4x3& local);
    static CNode* LoadTreeLevel(CKStream* stream, u32 depth);

    CBaseSettings m_Settings;
    CKStr m_Properties;
    CTransformer m_Local;
    CKVector3 m_Position;
    CTransformer m_Base;
    CTransformer m_Additive;
    CKMatrix4x3 m_ObjectOffset;
    CKMatrix4x3 m_LocalMatrix;
    CKMatrix4x3 m_WorldMatrix;
    CKMatrix4x3 m_ObjectMatrix;
    CKMatrix4x3 m_ObjectMatrixInverse;
    CKVector3 m_Up;
    CKArray<CNode*> m_Children;
    CNode* m_Parent;
    CNode* m_SourceNode;
    CNode* m_LookAtTarget;
    u32 m_LookAtAxis;
    u32 m_FileNodeId;
    s32 m_NodeId;
    u32 m_FileTargetId;
    f32 m_UserValue;
    u32 m_InheritMode;
    u8 m_LocalDirty;
    u8 m_WorldDirty;
    u8 m_ObjectStale;
    u8 m_ChildrenMustUpdate;
    u8 m_SubtreeMarked;
    u8 m_FaceCamera;
    u8 m_UpdatingChildren;
    u8 m_WorldChanged;
    u8 m_NotifyOnMove;
    u8 m_AdditivePending;
};

// The node at the top of an actor or of the scene. Not a kind of 'KNOD'.
class CRootNode : public CNode
{
public:
    static constexpr u32 ClassType = CLASS_TAG_ROOT_NODE;

    CRootNode() : CNode(SRootTag{}) {}

    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || classType == CLASS_TAG_NAMED || classType == CLASS_TAG_BASE;
    }
    u32 GetClassTag() const override { return ClassType; }
};

} // namespace Kavu
