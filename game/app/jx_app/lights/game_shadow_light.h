// 2-D shadow lights: lights of the play field that the physics geometry
// blocks. A light casts rays from its origin through the physics world, cuts
// each at the first solid fixture and draws the lit area as a polygon whose
// colour fades with distance. Beams (lasers) are textured rectangles cut as
// a whole at the nearest obstacle; positional lights (points and cones) are
// fans of rays, each cut at its own obstacle.
//
// A light lives in the physics plane; its vertices are placed at (x, d, y)
// in world space, d being 2 for positional lights and 10 for beams. The
// game side fills its own vertex array; a render command copies a snapshot
// into the render-side array, which only the render thread reads. Both
// arrays are freed through the render interface's deferred delete, so a
// command still in flight never writes into freed memory.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <atomic>

namespace game
{

class CPhysicOwner;
class CShadow2DLightManager;

// One fixture a ray crosses, as the physics world reports it.
struct SShadowRayHit
{
    CKVector2 m_Point;
    CKVector2 m_Normal;
    f32 m_Fraction = 1.0f;
    bool m_Sensor = false;
    // The owner asset through the body's record (null: the body has none),
    // and what it is (the physics side answers the class checks).
    CPhysicOwner* m_Owner = nullptr;
    bool m_OwnerIsPlayer = false;
    bool m_OwnerIsGroundTile = false;
};

// Receives the fixtures of one ray; the answer clips the ray as the
// physics engine does (-1 ignore the fixture, 0 stop, the fraction clip).
class IShadowRayCallback
{
public:
    virtual ~IShadowRayCallback() = default;
    virtual f32 ReportHit(const SShadowRayHit& hit) = 0;
};

// The ray queries the lights make through the physics world.
class IShadowRayWorld
{
public:
    virtual ~IShadowRayWorld() = default;
    virtual void RayCast(IShadowRayCallback& callback, const CKVector2& from, const CKVector2& to) = 0;
};

// Body the light follows (a physics body's position and angle).
class IShadowFollowBody
{
public:
    virtual ~IShadowFollowBody() = default;
    virtual CKVector2 GetPosition() const = 0;
    virtual f32 GetAngle() const = 0;
};

struct SLightVertex
{
    f32 m_X, m_Y, m_Z;
    u32 m_Colour;
};
static_assert(sizeof(SLightVertex) == 16, "light vertex layout");

struct STexturedLightVertex
{
    f32 m_X, m_Y, m_Z;
    f32 m_U, m_V;
    u32 m_Colour;
};
static_assert(sizeof(STexturedLightVertex) == 24, "textured light vertex layout");

// A8R8G8B8 of four components (each x 255, truncated).
u32 ColorToARGB(f32 r, f32 g, f32 b, f32 a);

class CShadow2DLight : public IShadowRayCallback
{
public:
    // Under the manager's lock: the light joins its active list.
    CShadow2DLight(CShadow2DLightManager* manager, s32 rayCount, const f32 colour[4], f32 radius, f32 direction,
                   bool textured);
    // Leaves every list; the arrays go through the deferred delete. Owners
    // call RemoveFromManager before deleting (or Destroy): the lists must not
    // hold a light whose destruction has begun.
    ~CShadow2DLight() override;
    // RemoveFromManager, then the light itself is deleted by the render
    // thread's deferred delete, after every command queued for it.
    void Destroy();
    CShadow2DLight(const CShadow2DLight&) = delete;
    CShadow2DLight& operator=(const CShadow2DLight&) = delete;

    f32 ReportHit(const SShadowRayHit& hit) override;
    virtual void SetRadius(f32 radius) { (void)radius; }
    virtual void Update(u32 elapsedMs) = 0;
    // Render thread, inside the manager's pass.
    virtual void Render() = 0;
    virtual void SetDirection(f32 value) = 0;
    virtual void SetFollowBody(IShadowFollowBody* body, f32 offsetX, f32 offsetY) = 0;
    virtual IShadowFollowBody* GetFollowBody() const = 0;
    virtual void SetPosition(const CKVector2& position) = 0;
    void SetPosition(f32 x, f32 y) { SetPosition(CKVector2(x, y)); }
    virtual f32 GetX() const = 0;
    virtual f32 GetY() const = 0;
    virtual CKVector2 GetPosition() { return m_Position; }
    virtual bool IsPointLit(f32 x, f32 y) const { return (void)x, (void)y, false; }

    void SetColor(const f32 colour[4]);
    void SetColorByValue(f32 r, f32 g, f32 b, f32 a);
    void SetTexture(const char* name);
    void SetEnabled(bool enabled);
    void RemoveFromManager();
    void SetIgnorePlayer(bool ignore) { m_IgnorePlayer = ignore; }
    // The rays pass through the fixtures of this owner (the light's own
    // asset); null: none.
    void SetOwnerAsset(const CPhysicOwner* owner) { m_OwnerAsset = owner; }

    bool IsEnabled() const { return m_Enabled; }
    // Fully constructed: the manager updates and draws only such lights.
    bool IsBuilt() const { return m_Built.load(std::memory_order_acquire); }
    bool IsTextured() const { return m_Textured; }
    s32 GetRayCount() const { return m_RayCount; }
    s32 GetVertexCount() const { return m_VertexCount; }
    f32 GetRadius() const { return m_Radius; }
    f32 GetDirection() const { return m_Direction; }
    u32 GetColorWord() const { return m_ColorWord; }
    const f32* GetColor() const { return m_Color; }
    f32 GetClosestFraction() const { return m_ClosestFraction; }
    CPhysicOwner* GetClosestAsset() const { return m_ClosestAsset; }
    CKVector2 GetClosestNormal() const { return m_ClosestNormal; }
    f32 GetHitX(s32 ray) const { return m_HitX[ray]; }
    f32 GetHitY(s32 ray) const { return m_HitY[ray]; }
    f32 GetHitFraction(s32 ray) const { return m_HitFraction[ray]; }
    CShadow2DLightManager* GetManager() const { return m_Manager; }
    const Kavu::TTextureHandle& GetTexture() const { return m_Texture; }

protected:
    // Casts start -> end for ray `ray` (nothing without a world); the hit
    // stays at the end with fraction 1 when nothing blocks it.
    void CastRay(s32 ray, const CKVector2& start, const CKVector2& end);
    // The copy of the game-side vertices for the render side.
    void QueueVertices(const void* gameSide, void* renderSide, u32 bytes);
    static void* AllocVertices(u32 bytes);
    static void FreeVertices(void* block);
    void AddDrawn();
    // The end of a leaf constructor.
    void MarkBuilt() { m_Built.store(true, std::memory_order_release); }

    u8 m_Enabled = 1;
    CShadow2DLightManager* m_Manager;
    s32 m_RayCount;
    s32 m_VertexCount = 0;
    f32 m_Radius;
    f32 m_Direction;
    f32 m_Color[4] = {};
    u32 m_ColorWord = 0;
    Kavu::TTextureHandle m_Texture;
    f32* m_HitX;
    f32* m_HitY;
    f32* m_HitFraction;
    s32 m_CurrentRay = 0;
    f32 m_ClosestFraction = 1.0f;
    CPhysicOwner* m_ClosestAsset = nullptr;
    CKVector2 m_ClosestNormal;
    CKVector2 m_Position;
    u8 m_IgnorePlayer = 0;
    const CPhysicOwner* m_OwnerAsset = nullptr;
    u8 m_Textured;

    // Destroy ran: the manager may be gone when the deferred delete runs.
    bool m_Detached = false;

private:
    std::atomic<bool> m_Built{false};
};

class CShadow2DBeamLight : public CShadow2DLight
{
public:
    CShadow2DBeamLight(CShadow2DLightManager* manager, const f32 colour[4], f32 length, f32 x, f32 y, f32 width,
                       f32 angle);
    ~CShadow2DBeamLight() override;

    void Update(u32 elapsedMs) override;
    void Render() override;
    void SetDirection(f32 radians) override;
    void SetFollowBody(IShadowFollowBody*, f32, f32) override {}
    IShadowFollowBody* GetFollowBody() const override { return nullptr; }
    using CShadow2DLight::SetPosition;
    void SetPosition(const CKVector2& position) override;
    f32 GetX() const override { return m_Position.x; }
    f32 GetY() const override { return m_Position.y; }
    bool IsPointLit(f32, f32) const override { return true; }

    const STexturedLightVertex* GetGameVertices() const { return m_GameVertices; }
    const STexturedLightVertex* GetRenderVertices() const { return m_RenderVertices; }
    const CKVector2& GetRayStart(s32 i) const { return m_Starts[i]; }
    const CKVector2& GetRayEnd(s32 i) const { return m_Ends[i]; }
    s32 GetUpdates() const { return m_Updates; }
    s32 GetDraws() const { return m_Draws; }
    f32 m_ScrollSpeed = 1.0f;

private:
    void BuildRays();

    CKVector2* m_Starts;
    CKVector2* m_Ends;
    f32 m_Width;
    f32 m_Scroll = 0.0f;
    STexturedLightVertex* m_GameVertices;
    STexturedLightVertex* m_RenderVertices;
    s32 m_Updates = 0;
    s32 m_Draws = 0;
};

class CShadow2DPositionalLight : public CShadow2DLight
{
public:
    CShadow2DPositionalLight(CShadow2DLightManager* manager, s32 rayCount, const f32 colour[4], f32 radius, f32 x,
                             f32 y, f32 direction);
    ~CShadow2DPositionalLight() override;

    void Update(u32 elapsedMs) override;
    void Render() override;
    void SetFollowBody(IShadowFollowBody* body, f32 offsetX, f32 offsetY) override;
    IShadowFollowBody* GetFollowBody() const override { return m_Body; }
    using CShadow2DLight::SetPosition;
    void SetPosition(const CKVector2& position) override { m_Own = position; }
    f32 GetX() const override { return m_Own.x; }
    f32 GetY() const override { return m_Own.y; }
    CKVector2 GetPosition() override;
    bool IsPointLit(f32 x, f32 y) const override;

    const SLightVertex* GetGameVertices() const { return m_GameVertices; }
    const SLightVertex* GetRenderVertices() const { return m_RenderVertices; }
    f32 GetRayAngle(s32 i) const { return m_Angles[i]; }
    CKVector2 GetRayEnd(s32 i) const { return CKVector2(m_EndX[i], m_EndY[i]); }

protected:
    // The ray table of angles in degrees.
    void SetRayAngle(s32 i, f32 degrees);

    IShadowFollowBody* m_Body = nullptr;
    CKVector2 m_Offset;
    CKVector2 m_Own;
    f32* m_Sin;
    f32* m_Cos;
    f32* m_Angles;
    f32* m_EndX;
    f32* m_EndY;
    SLightVertex* m_GameVertices;
    SLightVertex* m_RenderVertices;
};

class CShadow2DPointLight : public CShadow2DPositionalLight
{
public:
    CShadow2DPointLight(CShadow2DLightManager* manager, s32 rayCount, const f32 colour[4], f32 radius, f32 x, f32 y);
    void SetRadius(f32 radius) override;
    void SetDirection(f32) override {}
    void UpdateRays();
};

class CShadow2DConeLight : public CShadow2DPositionalLight
{
public:
    CShadow2DConeLight(CShadow2DLightManager* manager, s32 rayCount, const f32 colour[4], f32 radius, f32 x, f32 y,
                       f32 direction, f32 halfAngle);
    void SetRadius(f32 radius) override;
    void SetDirection(f32 degrees) override;
    void SetConeAngle(f32 halfAngle);
    f32 GetConeAngle() const { return m_HalfAngle; }

private:
    f32 m_HalfAngle = 0.0f;
};

// Copies a producer's snapshot of a light's vertices into its render-side
// array, then frees the snapshot.
class CShadow2DBeamLightRenderCommand final : public Kavu::CRenderCommand
{
public:
    CShadow2DBeamLightRenderCommand(CShadow2DLight* light, void* copy, void* destination, u32 bytes);
    void Execute() override;
    const char* GetName() const override { return "CShadow2DBeamLightRenderCommand"; }

private:
    CShadow2DLight* m_Light;
    void* m_Copy;
    void* m_Destination;
    u32 m_ByteCount;
};

class CShadow2DPositionalLightRenderCommand final : public Kavu::CRenderCommand
{
public:
    CShadow2DPositionalLightRenderCommand(CShadow2DLight* light, void* copy, void* destination, u32 bytes);
    void Execute() override;
    const char* GetName() const override { return "CShadow2DPositionalLightRenderCommand"; }

private:
    CShadow2DLight* m_Light;
    void* m_Copy;
    void* m_Destination;
    u32 m_ByteCount;
};

} // namespace game
