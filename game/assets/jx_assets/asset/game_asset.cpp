/*
 * Builds and tears down a level object, passes contact and animation events to it and its
 * behaviours, and keeps its two kinds of link to other assets. The child link is bookkeeping
 * through m_OwnerAsset and m_Children and moves no nodes. The attachment link re-parents the scene
 * node and is recorded on both sides, in m_AttachedTo and the parent's m_Attachments, so a change
 * must update both. Setting a position or rotation writes the node and raises dirty flags, which
 * the sync passes read later to move the physics and trigger bodies.
 */
#include "jx_assets/asset/game_asset.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/settings/game_instance_settings.h"

#include "jx_core/names/jx_crc32.h"

#include "kavu/world/kavu_scene.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAsset);

CAsset::CAsset()
{
    m_PathPoints.Init(5, MAX_PATH_SEGMENTS);
    m_PathSegments.Init(5, MAX_PATH_SEGMENTS);
    m_Children.Init(1, MAX_LINKS);
    m_Components.Init(5, MAX_COMPONENTS);
    m_Behaviours.Init(1, MAX_COMPONENTS);
    m_Attachments.Init(1, MAX_LINKS);
    m_Node.SetTransformDirty();
    if (Kavu::CScene* scene = Kavu::CScene::GetInstance())
    {
        scene->RegisterNode(&m_Node);
    }
    // A virtual call made in this constructor would reach CAsset::GetClassId even for a derived
    // object, so the id comes from GetAssetClassBeingCreated.
    SetDescriptionBlockId(GetAssetClassBeingCreated());
    const CAssetManager* manager = CAssetManager::GetInstance();
    const CInstanceSettings* instance = manager != nullptr ? manager->GetInstanceSettings() : nullptr;
    if (instance != nullptr && instance->GetOwnBlock() != nullptr)
    {
        SetOwnSettings(*instance->GetOwnBlock());
    }
}

CAsset::~CAsset()
{
    // The links are cut by hand because calling Detach on each attached asset would remove entries
    // from the very list being walked.
    for (SAttachment& attachment : m_Attachments)
    {
        attachment.m_Asset->m_Node.Detach(false);
        attachment.m_Asset->m_AttachedTo = nullptr;
    }
    m_Attachments.Clear();
    Detach();
    if (Kavu::CScene* scene = Kavu::CScene::GetInstance())
    {
        scene->UnregisterNode(&m_Node);
    }
    // Detach above may have put the node under the scene root, so it is taken off once more before
    // it is destroyed.
    m_Node.Detach(false);
    // The body set goes with its component: the physics world must not reach
    // this owner through it any more.
    SetPhysicBodies(nullptr);
    for (CComponent* component : m_Components)
    {
        delete component;
    }
    m_Components.Clear();
    m_Behaviours.Clear();
    if (m_OwnerAsset != nullptr)
    {
        m_OwnerAsset->m_Children.RemoveSwap(this);
    }
    // Children are not deleted with their owner. They lose the back pointer, so none is left
    // pointing at a destroyed asset.
    for (CAsset* child : m_Children)
    {
        child->m_OwnerAsset = nullptr;
    }
}

bool CAsset::AppendComponent(CComponent* component)
{
    return m_Components.PushBack(component) != nullptr;
}

void CAsset::SetPhysic(CComponentPhysic* physic)
{
    m_Physic = physic;
    SetPhysicBodies(physic);
}

bool CAsset::OnCollision(CContactInfo& contact)
{
    (void)contact;
    return true;
}

void CAsset::OnAnimationEvent(u32 a, u32 b, u32 c, u32 d)
{
    (void)a;
    (void)b;
    (void)c;
    (void)d;
}

void CAsset::DebugDraw()
{
    for (CComponent* component : m_Components)
    {
        component->DebugDraw();
    }
}

void CAsset::LateUpdate(u32 dtMs)
{
    if (m_Actor != nullptr)
    {
        m_Actor->LateUpdate(dtMs);
    }
}

bool CAsset::NotifyCollision(CContactInfo& contact)
{
    bool accepted = OnCollision(contact);
    for (u32 i = 0; i < m_Behaviours.GetCount(); ++i)
    {
        // The behaviour's call stands left of && so that it runs even after a refusal. With
        // results true, false, true, the third is still called and the outcome is false.
        accepted = m_Behaviours[i]->OnCollision(contact) && accepted;
    }
    return accepted;
}

void CAsset::NotifyTriggerEnter(CContactInfo& contact)
{
    OnTriggerEnter(contact);
    for (u32 i = 0; i < m_Behaviours.GetCount(); ++i)
    {
        m_Behaviours[i]->OnTriggerEnter(contact);
    }
}

void CAsset::NotifyTriggerStay(CContactInfo& contact)
{
    OnTriggerStay(contact);
    for (u32 i = 0; i < m_Behaviours.GetCount(); ++i)
    {
        m_Behaviours[i]->OnTriggerStay(contact);
    }
}

void CAsset::NotifyTriggerExit(CContactInfo& contact)
{
    OnTriggerExit(contact);
    for (u32 i = 0; i < m_Behaviours.GetCount(); ++i)
    {
        m_Behaviours[i]->OnTriggerExit(contact);
    }
}

void CAsset::NotifyEnterTrigger(CContactInfo& contact)
{
    OnEnterTrigger(contact);
    for (u32 i = 0; i < m_Behaviours.GetCount(); ++i)
    {
        m_Behaviours[i]->OnEnterTrigger(contact);
    }
}

void CAsset::NotifyStayInTrigger(CContactInfo& contact)
{
    OnStayInTrigger(contact);
    for (u32 i = 0; i < m_Behaviours.GetCount(); ++i)
    {
        m_Behaviours[i]->OnStayInTrigger(contact);
    }
}

void CAsset::NotifyExitTrigger(CContactInfo& contact)
{
    OnExitTrigger(contact);
    for (u32 i = 0; i < m_Behaviours.GetCount(); ++i)
    {
        m_Behaviours[i]->OnExitTrigger(contact);
    }
}

void CAsset::NotifyAnimationEvent(u32 a, u32 b, u32 c, u32 d)
{
    OnAnimationEvent(a, b, c, d);
    for (u32 i = 0; i < m_Behaviours.GetCount(); ++i)
    {
        m_Behaviours[i]->OnAnimationEvent(a, b, c, d);
    }
}

CKVector3 CAsset::GetLocalPosition()
{
    m_Node.UpdateLocalMatrix();
    return m_Node.GetPosition();
}

CKVector3 CAsset::GetWorldPosition()
{
    m_Node.UpdateWorldMatrix();
    return m_Node.GetWorldPosition();
}

bool CAsset::SetPosition(const CKVector3& position)
{
    m_Node.SetPosition(position);
    // Without this flag SyncPhysicBody would not push the move to the body, and would then
    // overwrite the node from the body's cached position.
    m_PhysicsPositionDirty = true;
    m_TriggerPositionDirty = true;
    return true;
}

void CAsset::SetRotation(const CKQuaternion& rotation)
{
    m_PlacedRotation = rotation;
    // The dot product is the squared length, so (0, 0, 0, 0) gives 0 and the node takes a default
    // quaternion, while m_PlacedRotation keeps the zeros.
    const bool usable = rotation.Dot(rotation) > 0.0f;
    m_Node.GetLocalTransformer().SetRotation(usable ? rotation : CKQuaternion());
    m_Node.SetTransformDirty();
    m_PhysicsRotationDirty = true;
    m_TriggerRotationDirty = true;
}

bool CAsset::AddChild(CAsset* child)
{
    // An asset has at most one owner: a child that already has one is refused and must first be
    // released through RemoveChild.
    if (child == nullptr || child == this || child->m_OwnerAsset != nullptr)
    {
        return false;
    }
    if (m_Children.PushBack(child) == nullptr)
    {
        return false;
    }
    // The back pointer is set only after the list took the child, so a full list leaves the child
    // without an owner.
    child->m_OwnerAsset = this;
    return true;
}

void CAsset::RemoveChild(CAsset* child)
{
    if (child != nullptr && child->m_OwnerAsset == this)
    {
        m_Children.RemoveSwap(child);
        child->m_OwnerAsset = nullptr;
    }
}

Kavu::CNode* CAsset::FindAttachNode(const char* nodeName)
{
    Kavu::CNode* named = nullptr;
    if (nodeName != nullptr && *nodeName != 0 && m_Actor != nullptr)
    {
        named = m_Actor->FindModelNode(KCRC32StringNoCase(nodeName));
    }
    // The result is never null: an empty name, an asset without an actor or a name not found in
    // the model gives the asset's own node.
    return named != nullptr ? named : &m_Node;
}

void CAsset::AttachTo(CAsset* parent, const char* nodeName)
{
    // The old link goes first, so a call refused below still leaves this asset detached; AttachTo
    // with a null parent therefore acts as Detach.
    Detach();
    if (parent == nullptr || parent == this || parent->m_Attachments.IsFull())
    {
        return;
    }
    SAttachment* entry = parent->m_Attachments.AddNew();
    entry->m_Asset = this;
    // The name is stored, not just the node found, so that ReattachAttachments can look it up
    // again.
    entry->m_NodeName = nodeName != nullptr ? nodeName : "";
    m_Node.SetParent(parent->FindAttachNode(nodeName), false);
    m_AttachedTo = parent;
}

void CAsset::Detach()
{
    if (m_AttachedTo == nullptr)
    {
        return;
    }
    m_Node.Detach(false);
    Kavu::CScene* scene = Kavu::CScene::GetInstance();
    if (scene != nullptr && scene->GetRoot() != nullptr)
    {
        m_Node.SetParent(scene->GetRoot(), false);
    }
    CKArray<SAttachment>& list = m_AttachedTo->m_Attachments;
    for (u32 i = 0; i < list.GetCount(); ++i)
    {
        if (list[i].m_Asset == this)
        {
            list.RemoveAtSwap(i);
            // One entry per asset is enough to look for, since AttachTo detaches before it adds a
            // new one.
            break;
        }
    }
    m_AttachedTo = nullptr;
}

void CAsset::DetachAttachments()
{
    // The entries and each m_AttachedTo stay in place; only the nodes are unhooked, and
    // ReattachAttachments relies on the entries to hook them up again.
    for (SAttachment& attachment : m_Attachments)
    {
        attachment.m_Asset->m_Node.Detach(false);
        attachment.m_Asset->m_Node.SetTransformDirty();
    }
}

void CAsset::ReattachAttachments()
{
    for (SAttachment& attachment : m_Attachments)
    {
        attachment.m_Asset->m_Node.SetParent(FindAttachNode(attachment.m_NodeName.c_str()), false);
    }
}

} // namespace game
