/*
 * Drives the bodies and modes that the base class loads: it chooses the current mode, switches its
 * bodies on, and passes velocities, impulses and placements to that mode's main body. Box2D works
 * in a plane here, so a body's x and y are the world's x and z. The base Load has to run first,
 * because SetMode searches the modes it makes. In a master_physic mode Update writes bodies onto
 * the model's nodes, while for master_3d bodies the base Update does the reverse. The owner reads
 * its point back from the cache that SetPosition2D, SetRotation and CacheBodyTransform fill.
 */
#include "jx_assets/physic/game_component_physic.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/asset/game_asset.h"

#include "jx_app/physics/game_physic_manager.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_node.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/scene/kavu_node.h"

#include <cmath>

namespace game
{

namespace
{

// At or below this mass SetBodyEnabled does not move a body. Box2D gives static and kinematic
// bodies zero mass, so they stay where they stand.
constexpr f32 kPhysicMassEpsilon = 0.00001f;
constexpr f32 kPhysicNormalEpsilon = 0.00001f;
// Lower bound for a parent's determinant: a uniform scale of 0.02 gives 0.000008 and is refused,
// 0.03 gives 0.000027 and passes.
constexpr f32 kPhysicInverseEpsilon = 0.00001f;

// A turn about the scene's y axis.
CKQuaternion PhysicTurnAboutDepth(f32 angle)
{
    CKQuaternion q;
    q.SetAxisAngle(CKVector3(0.0f, 1.0f, 0.0f), angle);
    return q;
}

std::string PhysicText(const CKXmlNode& node, const char* name)
{
    char buffer[CComponentPhysicBase::TEXT_SIZE] = {0};
    // A failed read gives an empty string, so the caller cannot tell it from an attribute that is
    // present but empty.
    if (!node.GetAttributeText(name, buffer, sizeof buffer))
    {
        return std::string();
    }
    return std::string(buffer);
}

} // namespace

void CComponentPhysic::Load(const CKXmlNode* element)
{
    CComponentPhysicBase::Load(element);
    if (element == nullptr)
    {
        return;
    }
    std::string initial;
    bool found = false;
    char buffer[TEXT_SIZE] = {0};
    // The element's own mode attribute wins over the first mode child. A child without a name
    // still counts as found: LoadMode keyed it by the same empty name, so SetMode can reach it.
    if (element->GetAttributeText("mode", buffer, sizeof buffer))
    {
        initial = buffer;
        found = true;
    }
    else if (const CKXmlNode* first = element->GetChild("mode"))
    {
        initial = PhysicText(*first, "name");
        found = true;
    }
    if (found)
    {
        SetMode(initial.c_str());
    }
    const bool enabled = element->GetAttributeBool("enabled", true);
    m_Enabled = enabled;
    if (!enabled)
    {
        // SetEnabled acts on a change of the flag, so the flag is set to true first. With false
        // already stored, the call would leave the bodies switched on.
        m_Enabled = true;
        SetEnabled(false);
    }
}

void CComponentPhysic::Update(u32 frameTime)
{
    CComponentPhysicBase::Update(frameTime);
    // Past this point the bodies lead and the model follows. In the other modes the base call
    // above has done all the placing.
    if (m_CurrentMode == nullptr || m_CurrentMode->m_AttachedMode != ePhysicAttachedMasterPhysic)
    {
        return;
    }
    const CComponentActor* actor = GetOwner()->GetActor();
    Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr;
    if (model != nullptr)
    {
        DriveModelNodes(model->GetRoot());
    }
}

CKVector2 CComponentPhysic::MainNodeOffset() const
{
    const CPhysicBody* main = m_CurrentMode != nullptr ? m_CurrentMode->m_MainBody : nullptr;
    // Only a main body that follows a node can stand off its owner. For the rest the owner's point
    // and the body's point are the same.
    return main != nullptr && main->m_AttachedMode == ePhysicAttachedMaster3D ? main->m_NodeOffset : CKVector2();
}

b2Body* CComponentPhysic::GetMainBody() const
{
    // Callers have to expect null: there may be no mode, the mode may have no main body yet
    // because creation can wait for the end of a step, or the record's body may be cleared.
    if (m_CurrentMode == nullptr || m_CurrentMode->m_MainBody == nullptr)
    {
        return nullptr;
    }
    return m_CurrentMode->m_MainBody->m_Body;
}

// ---- modes -------------------------------------------------------------------

void CComponentPhysic::RestNode(Kavu::CNode* node)
{
    // Undoes what DriveModelNodes wrote, so that a node does not keep the last physics pose once
    // its mode is left.
    node->GetBaseTransformer().SetRotation(CKQuaternion());
    node->SetTransformDirty();
    node->SetPosition(CKVector3(0.0f, 0.0f, 0.0f));
}

void CComponentPhysic::PlaceOnNode(CPhysicBody& record, Kavu::CNode& node)
{
    b2Body* body = record.m_Body;
    // Speed left from an earlier use of the mode is dropped, so the body starts at rest on its
    // node. The caller has already checked that the record has a body.
    if (body->GetType() != b2_staticBody)
    {
        body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        body->SetAngularVelocity(0.0f);
    }
    node.UpdateWorldMatrix();
    CKVector3 scale;
    CKQuaternion rotation;
    CKVector3 translation;
    // The scale is split off so that the angle is taken from the pure rotation.
    node.GetWorldMatrix().ExtractScale(scale, rotation, translation);
    const CKVector3 position = node.GetWorldPosition();
    PlaceBody(body, b2Vec2(position.x, position.z), UpAxisAngle(rotation.ToMatrix3()));
}

void CComponentPhysic::SetMode(const char* name)
{
    const u32 key = KCRC32String(name);
    CPhysicMode* found = FindMode(name);
    if (found == m_CurrentMode)
    {
        return;
    }
    bool carry = false;
    b2Vec2 carried(0.0f, 0.0f);
    if (m_CurrentMode != nullptr)
    {
        // The old main body's point is read before any body is switched or moved, so the new mode
        // can start where the old one stood.
        carry = true;
        if (b2Body* main = GetMainBody())
        {
            carried = main->GetPosition();
        }
        for (CPhysicBody* record : m_CurrentMode->m_Bodies)
        {
            if (record->m_AttachedMode != ePhysicAttachedMasterPhysic)
            {
                continue;
            }
            if (Kavu::CNode* node = FindBodyNode(*record))
            {
                RestNode(node);
            }
        }
    }
    // Newest first, as the modes of one name are found; of two modes of a
    // name both are switched on and the last visited becomes current.
    for (u32 i = GetModeCount(); i-- > 0;)
    {
        CPhysicMode* mode = GetMode(i);
        if (mode->m_Key != key)
        {
            for (CPhysicBody* record : mode->m_Bodies)
            {
                // The record's flag is cleared together with the body; otherwise a later
                // SetBodyEnabled(record, true) would see no change and leave the body off.
                if (record->m_Enabled && record->m_Body != nullptr)
                {
                    CPhysicManager::GetInstance()->SetBodyEnabled(record->m_Body, false);
                    record->m_Enabled = false;
                }
            }
            continue;
        }
        m_CurrentMode = mode;
        if (carry && mode->m_MainBody != nullptr && mode->m_MainBody->m_Body != nullptr)
        {
            b2Body* main = mode->m_MainBody->m_Body;
            // Placed before the bodies are switched on: SetBodyEnabled then moves a newly enabled
            // body with mass and gravity onto the owner, so the carried point lasts for a main
            // body that call does not move.
            PlaceBody(main, carried, main->GetAngle());
        }
        for (CPhysicBody* record : mode->m_Bodies)
        {
            SetBodyEnabled(record, true);
            if (record->m_AttachedMode != ePhysicAttachedMasterPhysic || record->m_Body == nullptr)
            {
                continue;
            }
            if (Kavu::CNode* node = FindBodyNode(*record))
            {
                // This has to follow SetBodyEnabled, which may have put the body on the owner; the
                // node's place must be the last one written.
                PlaceOnNode(*record, *node);
            }
        }
    }
}

// ---- enabling ----------------------------------------------------------------

void CComponentPhysic::SetEnabled(bool enabled)
{
    // Only the current mode is switched, as SetMode has turned off the bodies of modes under other
    // names. Without a mode just the flag changes.
    if (enabled != m_Enabled && m_CurrentMode != nullptr)
    {
        for (CPhysicBody* record : m_CurrentMode->m_Bodies)
        {
            SetBodyEnabled(record, enabled);
        }
    }
    m_Enabled = enabled;
}

void CComponentPhysic::SetBodyEnabled(CPhysicBody* record, bool enabled)
{
    CPhysicManager* physics = CPhysicManager::GetInstance();
    // A repeated call with the same state ends here, so enabling a running body again does not
    // throw it back onto its owner or stop it.
    if (record == nullptr || record->m_Enabled == enabled || record->m_Body == nullptr || physics == nullptr)
    {
        return;
    }
    b2Body* body = record->m_Body;
    physics->SetBodyEnabled(body, enabled);
    if (enabled && body->GetMass() > kPhysicMassEpsilon && !record->m_NoGravity)
    {
        // Onto the owner: its world position and turn (the same frame for
        // an owner that hangs under another asset).
        Kavu::CNode& node = GetOwner()->GetNode();
        node.UpdateWorldMatrix();
        const CKVector3 position = node.GetWorldPosition();
        // A controller stays upright, whatever way its owner is turned.
        const f32 angle = IsController() ? 0.0f : UpAxisAngle(node.GetWorldMatrix().GetMatrix3());
        PlaceBody(body, b2Vec2(position.x, position.z), angle);
        // The body starts fresh: damping given earlier through SetDamping is lost here and has to
        // be set again after enabling.
        body->SetLinearDamping(0.0f);
        body->SetAngularDamping(0.0f);
        body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        body->SetAngularVelocity(0.0f);
        body->SetAwake(true);
    }
    record->m_Enabled = enabled;
}

void CComponentPhysic::SetUseGravity(bool use)
{
    if (m_CurrentMode == nullptr)
    {
        return;
    }
    for (CPhysicBody* record : m_CurrentMode->m_Bodies)
    {
        if (record->m_Body != nullptr)
        {
            // The scale is written to the bodies of the current mode alone; those of another mode
            // keep theirs, so a mode change may need this call again.
            record->m_Body->SetGravityScale(use ? 1.0f : 0.0f);
        }
    }
}

void CComponentPhysic::WakeBodies()
{
    if (m_CurrentMode == nullptr)
    {
        return;
    }
    for (CPhysicBody* record : m_CurrentMode->m_Bodies)
    {
        if (record->m_Body != nullptr)
        {
            record->m_Body->SetAwake(true);
        }
    }
}

// ---- motion ------------------------------------------------------------------

CKVector2 CComponentPhysic::GetLinearVelocity() const
{
    const b2Body* body = GetMainBody();
    return body != nullptr ? CKVector2(body->GetLinearVelocity().x, body->GetLinearVelocity().y) : CKVector2();
}

void CComponentPhysic::SetLinearVelocity(const CKVector2& velocity)
{
    if (b2Body* body = GetMainBody())
    {
        body->SetLinearVelocity(b2Vec2(velocity.x, velocity.y));
    }
}

f32 CComponentPhysic::GetAngularVelocity() const
{
    const b2Body* body = GetMainBody();
    return body != nullptr ? body->GetAngularVelocity() : 0.0f;
}

void CComponentPhysic::SetAngularVelocity(f32 velocity)
{
    if (b2Body* body = GetMainBody())
    {
        body->SetAngularVelocity(velocity);
    }
}

void CComponentPhysic::SetDamping(f32 linear, f32 angular)
{
    if (b2Body* body = GetMainBody())
    {
        body->SetLinearDamping(linear);
        body->SetAngularDamping(angular);
    }
}

void CComponentPhysic::ApplyLinearImpulse(const CKVector2& impulse)
{
    if (b2Body* body = GetMainBody())
    {
        // The qualifier is needed because this member hides the free function of the same name.
        // The point passed is the body's origin, which in Box2D need not be its centre of mass.
        game::ApplyLinearImpulse(body, b2Vec2(impulse.x, impulse.y), body->GetPosition());
    }
}

void CComponentPhysic::SetPosition2D(const CKVector2& position)
{
    b2Body* body = GetMainBody();
    if (body == nullptr)
    {
        // Without a body the wish is still kept, so GetCachedPosition answers with the point asked
        // for.
        m_CachedPosition = position;
        return;
    }
    // The caller gives the owner's point, and the body goes there plus its node's offset. With the
    // owner sent to (10, 4) and an offset of (2, 1), the body is placed at (12, 5).
    const CKVector2 offset = MainNodeOffset();
    PlaceBody(body, b2Vec2(position.x + offset.x, position.y + offset.y), body->GetAngle());
    const CPhysicManager* physics = CPhysicManager::GetInstance();
    // Inside the step the move waits for its end: the cache takes the
    // point it will reach.
    if (physics != nullptr && physics->IsWorldLocked())
    {
        m_CachedPosition = position;
        return;
    }
    // Read back from the body instead of copied from the argument, so a move that PlaceBody
    // refuses, such as one to a NaN, leaves the cache at the true place.
    m_CachedPosition = CKVector2(body->GetPosition().x - offset.x, body->GetPosition().y - offset.y);
}

void CComponentPhysic::SetRotation(const CKQuaternion& rotation)
{
    m_CachedRotation = rotation;
    b2Body* body = GetMainBody();
    // The cache above takes the turn even for a controller, whose body keeps its own angle.
    if (IsController() || body == nullptr)
    {
        return;
    }
    PlaceBody(body, body->GetPosition(), UpAxisAngle(rotation.ToMatrix3()));
}

void CComponentPhysic::CacheBodyTransform()
{
    const b2Body* body = GetMainBody();
    if (body == nullptr)
    {
        return;
    }
    // Read back as the owner's point: a node-kept main body off that point
    // would otherwise carry the owner by its offset every frame.
    const CKVector2 offset = MainNodeOffset();
    // A body at (12, 5) with offset (2, 1) gives the owner (10, 4), the inverse of what
    // SetPosition2D adds.
    m_CachedPosition = CKVector2(body->GetPosition().x - offset.x, body->GetPosition().y - offset.y);
    m_CachedRotation = PhysicTurnAboutDepth(-body->GetAngle());
}

// ---- nodes -------------------------------------------------------------------

void CComponentPhysic::DriveModelNodes(Kavu::CNode* node)
{
    if (node == nullptr)
    {
        return;
    }
    const char* name = node->GetName();
    // Marked even when no body bears the node's name, since a driven parent above it may just have
    // moved.
    node->SetTransformDirty();
    // The search covers the bodies of all modes, ignores case and takes the newest match.
    const CPhysicBody* record = FindBody(name != nullptr ? name : "");
    if (record != nullptr && record->m_Body != nullptr)
    {
        const b2Vec2 p = record->m_Body->GetPosition();
        // The plane has no height, so a driven node lies at world y 0.
        const CKVector3 position(p.x, 0.0f, p.y);
        const CKQuaternion rotation = PhysicTurnAboutDepth(record->m_Body->GetAngle());
        Kavu::CNode* parent = node->GetParent();
        CKMatrix4x3 inverse;
        if (parent == nullptr)
        {
            node->SetPosition(position);
            if (!IsController())
            {
                node->GetBaseTransformer().SetRotation(rotation);
                node->SetTransformDirty();
            }
        }
        else
        {
            // A parent that cannot be inverted leaves the node as it is.
            parent->UpdateWorldMatrix();
            // The size of the determinant is tested, not its sign, so a mirrored parent still
            // passes.
            if (std::fabs(parent->GetWorldMatrix().Determinant()) >= kPhysicInverseEpsilon &&
                CKMatrix4x3::Invert(parent->GetWorldMatrix(), inverse))
            {
                // The body's place is in world space and the node's is relative to its parent:
                // under an unturned, unscaled parent at x 5, a body at x 7 gives a local x of 2.
                node->SetPosition(position.TransformByMatrix(inverse));
                if (!IsController())
                {
                    CKQuaternion local;
                    local.FromMatrix3(CKMatrix3::Multiply(rotation.ToMatrix3(), inverse.GetMatrix3()));
                    node->GetBaseTransformer().SetRotation(local);
                    node->SetTransformDirty();
                }
            }
        }
    }
    // Children come after their parent is placed, because each child's local place is worked out
    // from the parent's new world matrix.
    for (u32 i = 0; i < node->GetChildCount(); ++i)
    {
        DriveModelNodes(node->GetChild(i));
    }
}

// ---- contacts ----------------------------------------------------------------

void CComponentPhysic::OnCollision(CContactInfo& contact)
{
    if (contact.m_Kind != eContactBegin && contact.m_Kind != eContactStay)
    {
        return;
    }
    if (m_CollisionCallback != nullptr)
    {
        // Once a contact has counted as ground, the callback is not asked again until the flag is
        // cleared, so it must not rely on seeing every contact.
        if (!m_GroundContact)
        {
            m_GroundContact = m_CollisionCallback(this, contact);
        }
        return;
    }
    const CAsset* other = contact.m_OtherAsset != nullptr ? AssetOf(contact.m_OtherAsset) : nullptr;
    // Without a callback, only an asset that has a physic component of its own can serve as
    // ground.
    if (other == nullptr || other->GetPhysic() == nullptr)
    {
        return;
    }
    // The count is also held to the size of the point array, so a larger count cannot read past
    // its end.
    for (s32 i = 0; i < contact.m_PointCount && i < s32(CContactInfo::MAX_POINTS); ++i)
    {
        CKVector3 n = contact.m_Points[i].m_Normal * -1.0f;
        const f32 length2 = n.x * n.x + n.y * n.y + n.z * n.z;
        // Written as a negated test so that a NaN normal is skipped along with one too short to
        // normalise.
        if (!(length2 > kPhysicNormalEpsilon))
        {
            continue;
        }
        n = n * (1.0f / std::sqrt(length2));
        // After normalising, (0.8, 0, 0.6) counts as ground, while (0.9, 0, 0.436) is too steep.
        // Points can set the flag but not clear it.
        if (n.z > GROUND_NORMAL_MIN)
        {
            m_GroundContact = true;
        }
    }
}

} // namespace game
