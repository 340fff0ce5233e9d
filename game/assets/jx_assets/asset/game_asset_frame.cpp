/*
 * Runs the per-frame work of an asset: updating components and behaviours, keeping node, physics
 * body and trigger bodies in step, refreshing bounds, and switching the whole asset on or off.
 * Plain components and behaviours take separate paths, and m_Frozen stops the asset's own hooks
 * and its behaviours but not the plain components. SyncPhysicBody copies the body's place to the
 * node and raises the trigger flags that SyncTriggerBoxes consumes, so it has to run first for
 * triggers to follow in the same frame.
 */
#include "jx_assets/asset/game_asset.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/ops/game_ops.h"

#include "jx_core/names/jx_crc32.h"

#include <cmath>

namespace game
{

namespace
{

constexpr u32 PLAYER_CLASS_ID = KCRC32::Hash("CAssetPlayer");
constexpr f32 TRIGGER_HALF_PI = 1.5707964f;

CKQuaternion WorldRotationOf(Kavu::CNode& node)
{
    // The world matrix is refreshed first and includes the parents' turns, which the local
    // transformer's rotation would leave out.
    node.UpdateWorldMatrix();
    CKQuaternion rotation;
    rotation.FromMatrix4x3(node.GetWorldMatrix());
    return rotation;
}

// The angle of a trigger body that follows the node: its up axis projected
// on the physics plane, a quarter turn back.
f32 TriggerAngleOf(const Kavu::CNode& node)
{
    CKVector3 v = CKVector3(0.0f, 0.0f, 1.0f).TransformByMatrix3(node.GetWorldMatrix().GetMatrix3());
    // An axis almost at right angles to the x-z plane has no usable heading there, so the angle is
    // 0. The negated test also sends a NaN down this path.
    const f32 planar = v.x * v.x + v.z * v.z;
    if (!(planar > 0.00001f))
    {
        return 0.0f;
    }
    const f32 length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // An axis of (0, 0, 1) gives a quarter turn minus a quarter turn, so 0; (1, 0, 0) gives about
    // -1.57. The node's world matrix must be current, as it is read here without a refresh.
    return std::atan2(v.z / length, v.x / length) - TRIGGER_HALF_PI;
}

} // namespace

void CAsset::UpdateComponents(u32 dtMs)
{
    for (u32 i = 0; i < m_Components.GetCount(); ++i)
    {
        if (!m_Components[i]->IsBehaviour())
        {
            m_Components[i]->Update(dtMs);
        }
    }
    if (!m_Frozen)
    {
        PreUpdate(dtMs);
    }
}

void CAsset::UpdateWithBehaviours(u32 dtMs)
{
    if (m_Frozen)
    {
        return;
    }
    Update(dtMs);
    // The asset's own Update sees the input record before the shift, the behaviours see it after.
    m_Input.Shift();
    // A separate loop lets every behaviour tick, enabled or not, before the first one updates.
    for (u32 i = 0; i < m_Behaviours.GetCount(); ++i)
    {
        m_Behaviours[i]->Tick(dtMs);
    }
    for (u32 i = 0; i < m_Behaviours.GetCount(); ++i)
    {
        CComponentBehavior* behaviour = m_Behaviours[i];
        // m_EnabledLastFrame is written at the end of the post pass, so a behaviour switched on
        // while that flag is false waits a frame: the first pass skips it, the post pass sets the
        // flag, and the next pass runs it.
        if (behaviour->m_Enabled && behaviour->m_EnabledLastFrame)
        {
            behaviour->Update(dtMs);
        }
    }
}

void CAsset::PostUpdateWithBehaviours(u32 dtMs)
{
    for (u32 i = 0; i < m_Components.GetCount(); ++i)
    {
        if (!m_Components[i]->IsBehaviour())
        {
            m_Components[i]->PostUpdate(dtMs);
        }
    }
    // Returning here also leaves m_EnabledLastFrame untouched for as long as the asset is frozen.
    if (m_Frozen)
    {
        return;
    }
    PostUpdate(dtMs);
    for (u32 i = 0; i < m_Behaviours.GetCount(); ++i)
    {
        CComponentBehavior* behaviour = m_Behaviours[i];
        if (behaviour->m_Enabled && behaviour->m_EnabledLastFrame)
        {
            behaviour->PostUpdate(dtMs);
        }
        behaviour->m_EnabledLastFrame = behaviour->m_Enabled;
    }
}

void CAsset::NotifyBehavioursEnabled()
{
    for (u32 i = 0; i < m_Behaviours.GetCount(); ++i)
    {
        CComponentBehavior* behaviour = m_Behaviours[i];
        // m_EnableNotified remembers what the behaviour was last told, so OnEnable and OnDisable
        // alternate, and a behaviour switched on and off between two calls hears neither.
        if (behaviour->m_Enabled && !behaviour->m_EnableNotified)
        {
            behaviour->OnEnable();
            behaviour->m_EnableNotified = true;
        }
    }
}

void CAsset::NotifyBehavioursDisabled()
{
    for (u32 i = 0; i < m_Behaviours.GetCount(); ++i)
    {
        CComponentBehavior* behaviour = m_Behaviours[i];
        if (!behaviour->m_Enabled && behaviour->m_EnableNotified)
        {
            behaviour->OnDisable();
            behaviour->m_EnableNotified = false;
        }
    }
}

void CAsset::UpdateBounds()
{
    m_Node.UpdateLocalMatrix();
    m_Bounds.m_Centre = m_Node.GetPosition();
    m_Bounds.m_HalfSize = m_BoxHalfExtents;
    Kavu::CAabb model;
    if (m_Actor != nullptr && m_Actor->GetModelBounds(model))
    {
        m_Bounds.AddAabb(model);
    }
    // The hook comes last so that an override can adjust or replace the box built from the half
    // extents and the model.
    ComputeBounds();
}

void CAsset::SyncPhysicBody()
{
    if (m_Physic == nullptr)
    {
        return;
    }
    m_Physic->CacheBodyTransform();
    // An attached asset takes its place from the parent node, so nothing is copied between node
    // and body, though the dirty flags are still cleared below.
    if (m_AttachedTo == nullptr)
    {
        // Pending moves go to the body before the node is overwritten from the cached position.
        if (m_PhysicsPositionDirty)
        {
            m_Physic->SetPosition(GetWorldPosition());
        }
        if (m_PhysicsRotationDirty)
        {
            m_Physic->SetRotation(WorldRotationOf(m_Node));
        }
        const CKVector2& body = m_Physic->GetCachedPosition();
        // The body is planar: its y becomes the node's z, and m_Depth fills the node's y. A body
        // at (3, 7) with depth 2 puts the node at (3, 2, 7).
        m_Node.SetPosition(CKVector3(body.x, m_Depth, body.y));
        m_TriggerPositionDirty = true;
        const CKQuaternion& cached = m_Physic->GetCachedRotation();
        if (cached != m_BodyRotationSeen)
        {
            CKQuaternion rotation = cached;
            if (IsA(PLAYER_CLASS_ID))
            {
                // The player keeps only its turn about the up axis.
                CKQuaternion current;
                // This reads the node's own rotation, not the body's, so the spin of a player's
                // body does not reach the node.
                m_Node.GetLocalTransformer().GetRotation(current);
                const CKVector3 euler = QuaternionToEuler(current);
                rotation.SetAxisAngle(CKVector3(0.0f, 0.0f, 1.0f), euler.z);
            }
            m_Node.GetLocalTransformer().SetRotation(rotation);
            m_Node.SetTransformDirty();
            m_TriggerRotationDirty = true;
            m_BodyRotationSeen = rotation;
        }
    }
    m_PhysicsPositionDirty = false;
    m_PhysicsRotationDirty = false;
}

void CAsset::SyncTriggerBoxes()
{
    if (m_Trigger == nullptr || (!m_TriggerPositionDirty && !m_TriggerRotationDirty))
    {
        return;
    }
    for (u32 i = 0; i < m_Trigger->GetBodyCount(); ++i)
    {
        const SBodyAttachment attachment = m_Trigger->GetBodyAttachment(i);
        Kavu::CNode* source = &m_Node;
        if (attachment.m_Mode == SBodyAttachment::MODE_MASTER_3D)
        {
            source = nullptr;
            if (m_Actor != nullptr && m_Actor->GetModelRoot() != nullptr)
            {
                // The model node is looked up by name hash, then by node hash, and the model root
                // is the last resort; without a model the body stays where it is.
                source = m_Actor->FindModelNode(attachment.m_NameHash);
                source = source != nullptr ? source : m_Actor->FindModelNode(attachment.m_NodeHash);
                source = source != nullptr ? source : m_Actor->GetModelRoot();
            }
            if (source == nullptr)
            {
                continue;
            }
        }
        source->UpdateWorldMatrix();
        const f32 angle = attachment.m_NoRotation ? 0.0f : TriggerAngleOf(*source);
        const CKVector3 p = source->GetWorldPosition();
        m_Trigger->MoveBody(i, CKVector2(p.x, p.z), angle);
    }
    m_TriggerPositionDirty = false;
    m_TriggerRotationDirty = false;
}

void CAsset::DisableAll()
{
    if (m_Actor != nullptr)
    {
        m_Actor->SetVisible(false);
    }
    if (m_Physic != nullptr)
    {
        m_Physic->SetEnabled(false);
    }
    if (m_Trigger != nullptr)
    {
        m_Trigger->SetEnabled(false);
    }
    CAssetManager* manager = CAssetManager::GetInstance();
    // The flag is tested before it is cleared, so a second call does not unregister again.
    // EnableAll mirrors this and does not register twice.
    if (m_OnUpdateList && manager != nullptr)
    {
        manager->UnregisterFromUpdate(this);
    }
    m_Disabled = true;
    m_OnUpdateList = false;
}

void CAsset::EnableAll()
{
    if (m_Actor != nullptr)
    {
        m_Actor->SetVisible(true);
    }
    if (m_Physic != nullptr)
    {
        m_Physic->SetEnabled(true);
    }
    if (m_Trigger != nullptr)
    {
        m_Trigger->SetEnabled(true);
    }
    CAssetManager* manager = CAssetManager::GetInstance();
    if (!m_OnUpdateList && manager != nullptr)
    {
        manager->RegisterForUpdate(this);
    }
    m_Disabled = false;
    m_OnUpdateList = true;
}

} // namespace game
