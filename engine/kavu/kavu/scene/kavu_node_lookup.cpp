// Searches, walks, renaming and cloning over a node and its subtree.
#include "kavu/scene/kavu_node.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/scene/kavu_factory.h"

namespace Kavu
{

namespace
{
// Folds just the ASCII letters A to Z; other bytes must match exactly. The terminator is compared
// like any character, so "Hip" and "HipL" differ at the fourth.
bool SameNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        char ca = *a >= 'A' && *a <= 'Z' ? char(*a - 'A' + 'a') : *a;
        char cb = *b >= 'A' && *b <= 'Z' ? char(*b - 'A' + 'a') : *b;
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

// Tests a node before its children and finishes one child's subtree before the next, so among
// duplicates the first in that order wins.
template <class Match> CNode* FindFirst(CNode* node, Match match)
{
    if (match(node))
    {
        return node;
    }
    for (u32 i = 0; i < node->GetChildCount(); ++i)
    {
        if (CNode* found = FindFirst(node->GetChild(i), match))
            return found;
    }
    return nullptr;
}
} // namespace

CNode* CNode::FindChild(const char* name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    return FindFirst(this, [name](CNode* n) { return SameNoCase(n->GetName(), name); });
}

CNode* CNode::FindByNameCrc(u32 hash)
{
    // Compares the stored hash, which AddNamePrefix does not refresh: after the prefix "a_", a
    // node named "Hip" is still found here by its old hash, while FindChild needs "a_Hip".
    return FindFirst(this, [hash](CNode* n) { return n->GetNameHash() == hash; });
}

CNode* CNode::FindByFileNameCrc(u32 hash)
{
    return FindFirst(this, [hash](CNode* n) { return KCRC32String(n->GetFileName()) == hash; });
}

CNode* CNode::FindFirstOfKind(u32 classType)
{
    if (IsKindOf(classType))
    {
        return this;
    }
    // All direct children are tested before any is searched deeper, so a matching second child
    // beats a match below the first. FindFirst would answer the other way round.
    for (CNode* child : m_Children)
    {
        if (child->IsKindOf(classType))
            return child;
    }
    for (CNode* child : m_Children)
    {
        if (CNode* found = child->FindFirstOfKind(classType))
            return found;
    }
    return nullptr;
}

u32 CNode::CollectNodes(CNode** nodes, u32* count, u32 capacity)
{
    // A full array ends the collection without an error. With *count 3, capacity 5 and a subtree
    // of four nodes, two are written, *count becomes 5 and the answer is 2.
    if (*count >= capacity)
    {
        return 0;
    }
    nodes[(*count)++] = this;
    u32 added = 1;
    for (CNode* child : m_Children)
    {
        added += child->CollectNodes(nodes, count, capacity);
    }
    return added;
}

// A false from the callback travels up through each level and ends the whole walk. The callback
// must not add or remove children of nodes being walked, as their lists are being iterated.
bool CNode::Parse(CParsingCallBack* callback)
{
    if (!callback->Visit(this))
    {
        return false;
    }
    for (CNode* child : m_Children)
    {
        if (!child->Parse(callback))
            return false;
    }
    return true;
}

// Counts levels including this one, so a leaf answers 1; GetLevel counts ancestors, so a top node
// answers 0.
u32 CNode::GetDepth() const
{
    u32 deepest = 0;
    for (const CNode* child : m_Children)
    {
        u32 d = child->GetDepth();
        deepest = d > deepest ? d : deepest;
    }
    return deepest + 1;
}

u32 CNode::GetLevel() const
{
    u32 level = 0;
    for (const CNode* up = m_Parent; up != nullptr; up = up->m_Parent)
    {
        ++level;
    }
    return level;
}

void CNode::AddNamePrefix(const char* prefix)
{
    CKStr name(prefix != nullptr ? prefix : "");
    name.Append(GetName());
    // A 250-byte name with a 10-byte prefix would need 260 bytes and stays as it is, but its
    // children are still tried.
    if (name.GetLength() <= MAX_NAME_LENGTH)
    {
        m_Name.AssignCopy(name);
    }
    for (CNode* child : m_Children)
    {
        child->AddNamePrefix(prefix);
    }
}

// Reset comes first and would wipe the values to copy if source were this node. It also clears the
// parent, so this is for a detached node. The look-at target, inherit mode and up vector end at
// Reset's defaults.
void CNode::CopyFrom(CNode* source)
{
    Reset();
    m_Base = source->m_Base;
    m_ObjectOffset = source->m_ObjectOffset;
    m_Local = source->m_Local;
    m_Position = source->m_Position;
    m_WorldDirty = 1;
    SetTransformDirty();
    m_ChildrenMustUpdate = 1;
    SetFileName(source->GetFileName());
    m_FaceCamera = source->m_FaceCamera;
}

CNode* CNode::Clone(CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags, const char* newName)
{
    (void)sourceActor;
    (void)flags;
    // GetClassTag is virtual, so a derived node asks the factory for its own class.
    CBase* object = CFactory::CreateObject(GetClassTag());
    CNode* clone = dynamic_cast<CNode*>(object);
    if (clone == nullptr)
    {
        delete object;
        return nullptr;
    }
    clone->CopyFrom(this);
    // Set after CopyFrom, whose Reset points it at the clone itself. Copying the field rather than
    // this makes a clone of a clone refer to the first original.
    clone->m_SourceNode = m_SourceNode;
    clone->m_Properties.AssignCopy(m_Properties);
    if (newName != nullptr)
    {
        clone->SetName(newName);
    }
    SetupClone(this, clone);
    if (destActor != nullptr)
    {
        destActor->AddNode(clone);
    }
    return clone;
}

void CNode::CloneChildren(CNode* sourceNode, CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags)
{
    if (sourceNode == nullptr)
    {
        return;
    }
    for (u32 i = 0; i < sourceNode->GetChildCount(); ++i)
    {
        CNode* child = sourceNode->GetChild(i);
        // Skipping a child skips everything below it too, even descendants the actor does list.
        if (sourceActor != nullptr && !sourceActor->ContainsNode(child))
        {
            continue;
        }
        CNode* clone = child->Clone(sourceActor, destActor, flags, nullptr);
        if (clone == nullptr)
        {
            continue;
        }
        clone->CloneChildren(child, sourceActor, destActor, flags);
        // SetParent refuses when this node is full. With a destActor the clone is already in its
        // list and stays there without a parent.
        if (!clone->SetParent(this, false) && destActor == nullptr)
        {
            clone->DetachAllChildren();
            clone->Destroy(); // nobody else holds it (its own clones are left to their owner)
        }
    }
}

} // namespace Kavu
