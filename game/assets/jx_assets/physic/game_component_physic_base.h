// game::CComponentPhysicBase: the component that gives an asset its Box2D
// bodies, built from the shape language of its `component` element (in the
// asset's description and in its level-list instance): named modes of
// bodies, one body per `shape`, `resource` or `mesh2D` shape, each wrapped
// in a game::CPhysicBody record (the body's user data, which is how the
// contact listener finds the component). Bodies are made in the physics
// manager's world: at once, or, when a contact handler asks inside the
// step, right after it (a shape that makes no fixture makes no body).
//
// game::CComponentPhysic (modes, enabling, motion, ground contact) and
// game::CComponentTrigger (sensor bodies) derive from it.
#pragma once

#include "jx_assets/component/game_component.h"
#include "jx_assets/physic/game_physic_shapes.h"

#include "jx_app/physics/game_physic_owner.h"

#include "jx_core/math/jx_math_vector.h"

#include <memory>
#include <string>
#include <vector>

namespace Kavu
{
class CNode;
}

namespace game
{

class CComponentPhysicBase;
struct CPhysicMode;

enum EPhysicAttachedMode : s32
{
    ePhysicAttachedNone = 0,
    // The bodies drive the model's nodes.
    ePhysicAttachedMasterPhysic = 1,
    // The model's nodes drive the bodies.
    ePhysicAttachedMaster3D = 2,
};

enum EPhysicBodyKind : s32
{
    ePhysicKindOther = 0,
    ePhysicKindPolygon = 1,
    ePhysicKindCircle = 3,
};

class CPhysicBody : public SBodyRecord
{
public:
    // From the body's first listed fixture (Box2D lists the newest first).
    b2Shape* m_Shape = nullptr;
    s32 m_Kind = ePhysicKindOther;
    std::string m_Name;
    u32 m_NameHash = 0;
    u32 m_NodeHash = 0;
    bool m_Enabled = true;
    CKVector2 m_Offset;
    CComponentPhysicBase* m_Owner = nullptr;
    s32 m_AttachedMode = ePhysicAttachedNone;
    s32 m_Category = 1;
    bool m_NoGravity = false;
    bool m_NoRotation = false;
    // Set once the body was reshaped into a box of these half sizes (x, z).
    CKVector2 m_BoxHalfSize;
    // Where a body kept on its node (master_3d) stands from its owner's
    // point (x, z): a main body on a node off that point gives the owner
    // its place less this.
    CKVector2 m_NodeOffset;
};

// How one body follows its asset (read by the trigger synchronisation).
struct SBodyAttachment
{
    static constexpr u32 MODE_MASTER_3D = 2;

    u32 m_Mode = 0;
    u32 m_NameHash = 0;
    u32 m_NodeHash = 0;
    bool m_NoRotation = false;
};

struct CPhysicMode
{
    static constexpr u32 MAX_BODIES = 10000;

    u32 m_Key = 0;
    std::vector<CPhysicBody*> m_Bodies;
    CPhysicBody* m_MainBody = nullptr;
    s32 m_AttachedMode = ePhysicAttachedNone;
    // The main body's name, matched as the mode's bodies arrive (they may
    // arrive after the step that asked for them).
    bool m_HasMainName = false;
    u32 m_MainHash = 0;
};

// Keeps the class id and name of game::CComponent.
class CComponentPhysicBase : public CComponent, public CPhysicBodySet
{
public:
    // Bodies of a component, and modes.
    static constexpr u32 MAX_BODIES = 10000;
    static constexpr u32 MAX_MODES = 10000;
    static constexpr u32 TEXT_SIZE = 128;
    static constexpr u32 SHAPE_NAME_SIZE = 256;

    explicit CComponentPhysicBase(CAsset* owner);
    ~CComponentPhysicBase() override;

    void Load(const CKXmlNode* element) override;
    void LoadInstance(const CKXmlNode* element) override;
    void PostLoad() override;
    void Update(u32 frameTime) override;

    bool IsTrigger() const override { return false; }
    void OnCollision(CContactInfo& contact) override { (void)contact; }

    // The body set the physics world walks: the records in creation order.
    u32 GetBodyCount() const override { return u32(m_Bodies.size()); }
    SBodyRecord* GetBodyRecord(u32 index) const override { return GetPhysicBody(index); }
    // How body number index follows the asset, and moving it there.
    virtual SBodyAttachment GetBodyAttachment(u32 index) const;
    void MoveBody(u32 index, const CKVector2& position, f32 angle);

    // Wraps a body into a new record of this component, which joins the
    // mode being loaded, if any. Past the maximum the body is destroyed and
    // null answered.
    CPhysicBody* AddBody(b2Body* body, const char* name, const char* nodeName, s32 category, const CKVector2& offset);
    // A body made by code, of no name and category 1. A component that has
    // no mode yet gets an unnamed one for it, whose main body is the first
    // such body (the physic component makes it current).
    CPhysicBody* AddBody(b2Body* body);
    // A static box of Box2D's default fixture (friction 0.2, density 0,
    // category 1), centre and half size in scene (x, z).
    CPhysicBody* AddBox(const CKVector3& centre, const CKVector3& halfSize, const char* name);
    // A box body (one four-cornered polygon) becomes a box of the half sizes
    // (x, z) about its centre, angle 0, its fixture replaced at once or right
    // after the step. False, nothing changed, for any other body.
    static bool IsBoxBody(const CPhysicBody* record);
    bool ReshapeBox(CPhysicBody* record, const CKVector2& halfSize);
    // The newest record of the name (any letter case); null when none.
    CPhysicBody* FindBody(const char* name) const;
    void SetBodyPosition(CPhysicBody* record, const b2Vec2& point);
    // The record of body number index (creation order), null past them;
    // GetBody gives its Box2D body.
    CPhysicBody* GetPhysicBody(u32 index) const;
    // The model node a record follows or drives: by its name, else its node
    // name, else the model's root; null without a model.
    Kavu::CNode* FindBodyNode(const CPhysicBody& record) const;

    u32 GetModeCount() const { return u32(m_Modes.size()); }
    CPhysicMode* GetMode(u32 index) const { return index < m_Modes.size() ? m_Modes[index].get() : nullptr; }
    // The newest mode of the name (CRC-32, letter case kept).
    CPhysicMode* FindMode(const char* name) const;
    bool IsController() const { return m_Controller; }
    bool IsDrivenBy3D() const { return m_DrivenBy3D; }
    bool HasMaster3D() const { return m_HasMaster3D; }

    // The angle rules of a node's 3x3 world rotation.
    static f32 UpAxisAngle(const CKMatrix3& rotation);
    static f32 TwoAxisAngle(const CKMatrix3& rotation);

protected:
    // The unnamed mode of bodies made by code was just made.
    virtual void OnDefaultMode(CPhysicMode* mode) { (void)mode; }
    CPhysicMode* GetLoadingMode() const { return m_LoadingMode; }
    s32 GetLoadingAttachedMode() const { return m_LoadingAttachedMode; }
    // Moves a body (at once, or right after the step); a position or angle
    // that is not finite is ignored.
    static void PlaceBody(b2Body* body, const b2Vec2& position, f32 angle);

private:
    struct SBodyPlan;

    void LoadMode(const CKXmlNode& mode, u32 componentCategory);
    void BuildShapes(const CKXmlNode& parent, u32 category);
    void BuildShape(const CKXmlNode& shape, u32 category);
    void BuildMeshSlabs(const CKXmlNode& shape, const b2FixtureDef& fixture, const SBodyPlan& base);
    void BuildResource(const CKXmlNode& resource, u32 category);
    // Makes the body of the plan (now or after the step) when it has a
    // fixture.
    void Realise(SBodyPlan&& plan);
    CPhysicBody* Register(b2Body* body, const SBodyPlan& plan);
    static void JoinMode(CPhysicMode* mode, CPhysicBody* record);
    static u32 ReadCategory(const CKXmlNode& node, u32 fallback);

    bool m_Controller = false;
    bool m_DrivenBy3D = false;
    bool m_HasMaster3D = false;
    CPhysicMode* m_LoadingMode = nullptr;
    s32 m_LoadingAttachedMode = ePhysicAttachedNone;
    // In creation order; FindBody answers the newest of a name.
    std::vector<std::unique_ptr<CPhysicBody>> m_Bodies;
    std::vector<std::unique_ptr<CPhysicMode>> m_Modes;
};

} // namespace game
