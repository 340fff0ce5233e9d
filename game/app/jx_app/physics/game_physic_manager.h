// game::CPhysicManager: the process-wide face of the level's Box2D world. It
// makes the world, steps it in fixed sub-steps from the frame time and
// dispatches the contacts after each one, keeps the named collision groups,
// builds the level's static body from a COLLADA triangle mesh, pushes
// bodies apart or together (radial impulse), casts rays for the 2-D lights
// and draws the world for debugging.
//
// The physics plane is the engine's x-z plane: a Box2D point (x, y) is the
// 3-D point (x, 0, y).
//
// Init runs on the loading thread, Reset on the thread that ends a level,
// Step and the contact dispatch on the main thread inside the asset
// manager's update; these never overlap, so nothing is locked.
#pragma once

#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/system/jx_singleton.h"

#include <functional>
#include <vector>

class CKXmlNode;

namespace Kavu
{
class CMaterial;
class TTextureHandle;
} // namespace Kavu

namespace game
{

class CPhysicOwner;

enum EPhysicalMaterial : s32
{
    ePhysicalMaterialUndefined = 0,
    ePhysicalMaterialConcrete = 1,
    ePhysicalMaterialMetal = 2,
    ePhysicalMaterialWood = 3,
    ePhysicalMaterialGlass = 4,
    ePhysicalMaterialMisc = 5,
    ePhysicalMaterialWater = 6,
    ePhysicalMaterialGravel = 7,
};

// Box2D's debug drawing on the engine display: outlines as debug lines,
// circles as wire spheres.
class CDrawShape : public b2Draw
{
public:
    CDrawShape() = default;
    ~CDrawShape() override = default;

    void DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
    void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
    void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;

    // A Box2D colour as A8R8G8B8 (channels times 255, truncated; alpha 255).
    static u32 PackColor(const b2Color& color);

protected:
    // The display's calls (overridden by tests).
    virtual void DrawDebugLine(const CKVector3& a, const CKVector3& b, u32 colour);
    virtual void DrawDebugSphere(const CKVector3& centre, f32 radius, u32 colour);

private:
    void DrawOutline(const b2Vec2* vertices, int32 vertexCount, const b2Color& color);
};

// How the world advances; tests put in one that records the sub-steps.
class IPhysicWorldStepper
{
public:
    virtual ~IPhysicWorldStepper() = default;
    virtual void StepWorld(b2World& world, f32 seconds, s32 velocityIterations, s32 positionIterations) = 0;
    virtual void ClearForces(b2World& world) = 0;
};

// One fixture a ray met.
struct SPhysicRayHit
{
    CKVector2 m_Point;
    CKVector2 m_Normal;
    // Along the ray: 0 at its start, 1 at its end.
    f32 m_Fraction = 0.0f;
    bool m_Sensor = false;
    b2Fixture* m_Fixture = nullptr;
    // The record of the fixture's body and its asset; null for a body of no
    // asset (the level's collision mesh).
    const SBodyRecord* m_Body = nullptr;
    CPhysicOwner* m_Asset = nullptr;
};

class IPhysicRayCallback
{
public:
    virtual ~IPhysicRayCallback() = default;
    // As Box2D's ray cast: -1 ignores the fixture, 0 ends the cast, a
    // fraction clips the ray there, 1 goes on unclipped.
    virtual f32 ReportHit(const SPhysicRayHit& hit) = 0;
};

struct SPhysicTransform
{
    CKVector2 m_Position;
    f32 m_Angle = 0.0f;
    f32 m_Cos = 1.0f;
    f32 m_Sin = 0.0f;
};

class CPhysicManager : public CKSingleton<CPhysicManager>
{
public:
    static constexpr u32 MAX_GROUPS = 32;
    static constexpr u32 MAX_SUB_STEPS = 10;
    static constexpr s32 VELOCITY_ITERATIONS = 8;
    static constexpr s32 POSITION_ITERATIONS = 3;
    static constexpr f32 INCH = 0.0254f;
    static constexpr f32 MESH_POLYGON_RADIUS = 0.01f;

    CPhysicManager();
    ~CPhysicManager() override;

    bool Init();
    bool Reset();
    void Step(u32 elapsedMs);

    static u32 GetGroupCategory(const char* groupName);
    // The category of the group whose name has this hash; 1 for a name the
    // table does not hold, and while it is empty.
    static u32 FindGroupNode(u32 nameHash);
    static u32 GetGroupMask(u32 category);

    // A new static body from the COLLADA mesh at the path (a compiled
    // document), stored as the level body. Without a world, or while the
    // world is in its step: null.
    // With asLevelBody false the body is the caller's (a component's
    // resource body) and the level body stays as it was.
    b2Body* LoadCollisionMesh(const char* path, bool asLevelBody = true);
    // The same over a loaded document (null: a body without fixtures).
    b2Body* LoadCollisionMesh(const CKXmlNode* document, bool asLevelBody = true);

    void ClearContacts() { m_ContactReport.ClearContacts(); }
    void DrawDebug();
    void WakeAllBodies();
    void GetAssetsAtPoint(const CKVector2& point, std::vector<CPhysicOwner*>& assets) const;
    void ApplyRadialImpulse(const CKVector2& centre, f32 strength, f32 radius, bool attract, const b2Body* excluded);

    // A ray from one point to another; the callback's answer clips it. False
    // (no callback) without a world, or for a ray of no length or with a
    // coordinate that is not a number.
    bool RayCast(const CKVector2& from, const CKVector2& to, IPhysicRayCallback& callback) const;
    // The nearest hit (sensors left out unless asked for); false when none.
    bool RayCastNearest(const CKVector2& from, const CKVector2& to, SPhysicRayHit& hit,
                        bool includeSensors = false) const;
    static SPhysicTransform GetBodyTransform(const b2Body& body);

    static const char* GetPhysicalMaterialName(s32 material);
    static bool IsValidPhysicalMaterial(s32 material);
    static s32 GetPhysicalMaterial(const Kavu::CMaterial* material);
    // Into one static buffer, overwritten by the next call.
    static const char* GetImpactEffectName(s32 material, const char* prefix);
    static void GetImpactTextures(s32 material, Kavu::TTextureHandle* diffuse, Kavu::TTextureHandle* normal,
                                  Kavu::TTextureHandle* diffuse2);

    // A component that goes away: its queued contacts are purged, its
    // record cleared, and its body destroyed now or, inside the step, right
    // after it (the record lives until then).
    void ReleaseBodyRecord(SBodyRecord* record);

    // The body changes Box2D ignores or half-applies while its world is
    // locked (contact handlers run inside the step). Outside the step they
    // apply at once; inside it they are queued and applied in the order
    // asked right after the step, before the queued contacts go out.
    // Requests on a body that a queued destroy removes are dropped with it.
    void SetBodyTransform(b2Body* body, const b2Vec2& position, f32 angle);
    void SetBodyEnabled(b2Body* body, bool enabled);
    void DestroyBody(b2Body* body);
    // build gets the new body (at once, or after the step) to add its
    // fixtures; owner tags the request so that CancelRequests can drop it.
    void CreateBody(const b2BodyDef& definition, std::function<void(b2Body*)> build, const void* owner);
    // The body's first polygon fixture gives way to a box of the half sizes
    // about centre (angle 0) that keeps its filter, friction, restitution,
    // density, sensor flag and user data (a polygon reshaped in place keeps
    // its broad-phase proxy at the old size); edge lids move to the new top.
    // done gets the new box fixture. False (nothing changes) for a body
    // without fixture or a size not above 0.
    bool ReplaceWithBox(b2Body* body, const b2Vec2& centre, const b2Vec2& halfSize,
                        std::function<void(b2Fixture*)> done);
    // Drops the queued creations of an owner that goes away.
    void CancelRequests(const void* owner);
    u32 GetPendingRequestCount() const { return u32(m_Requests.size()); }
    bool IsWorldLocked() const { return m_World != nullptr && m_World->IsLocked(); }

    b2World* GetWorld() const { return m_World; }
    b2Body* GetLevelBody() const { return m_LevelBody; }
    CPhysicContactReport& GetContactReport() { return m_ContactReport; }
    CDrawShape& GetDebugDraw() { return m_DebugDraw; }
    void SetWorldStepper(IPhysicWorldStepper* stepper) { m_Stepper = stepper; }

private:
    enum ERequest : u8
    {
        eRequestTransform,
        eRequestEnable,
        eRequestDestroy,
        eRequestCreate,
        eRequestReplaceBox,
    };
    struct SRequest
    {
        ERequest m_Kind = eRequestTransform;
        b2Body* m_Body = nullptr;
        b2Vec2 m_Position{0.0f, 0.0f};
        f32 m_Angle = 0.0f;
        bool m_Enabled = false;
        SBodyRecord* m_Record = nullptr;
        b2BodyDef m_Definition;
        std::function<void(b2Body*)> m_Build;
        const void* m_Owner = nullptr;
        b2Vec2 m_HalfSize{0.0f, 0.0f};
        std::function<void(b2Fixture*)> m_Replaced;
    };

    static void RegisterGroups();
    void DestroyWorld();
    void ApplyRequests();
    void DestroyNow(b2Body* body, SBodyRecord* record);
    static void ReplaceNow(b2Body* body, const b2Vec2& centre, const b2Vec2& halfSize,
                           const std::function<void(b2Fixture*)>& done);
    static void AddMeshGeometry(b2Body* body, const CKXmlNode& mesh);

    CPhysicContactReport m_ContactReport;
    b2World* m_World = nullptr;
    b2Body* m_LevelBody = nullptr;
    CDrawShape m_DebugDraw;
    IPhysicWorldStepper* m_Stepper = nullptr;
    // Records of components that went away while their bodies stayed.
    std::vector<SBodyRecord*> m_OrphanRecords;
    std::vector<SRequest> m_Requests;
    static CKHashMap<u32, u32> s_Groups;
};

} // namespace game
