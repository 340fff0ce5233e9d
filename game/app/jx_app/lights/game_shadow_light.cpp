/*
 * Turns ray hits against the physics geometry into light polygons and hands their vertices to the
 * render side. On the game side the manager calls Update: each ray goes through CastRay, the
 * physics world answers through ReportHit, and the stored hits become game-side vertices that
 * QueueVertices snapshots. On the render side Render draws only from the second array, which the
 * queued commands fill. The manager's recursive lock guards the lists, colour, texture and enabled
 * state. A light is listed from its base constructor on but takes part only after MarkBuilt, and
 * it must leave the lists before its arrays are freed.
 */
#include "jx_app/lights/game_shadow_light.h"

#include "jx_app/lights/game_shadow_light_manager.h"

#include "jx_core/memory/jx_memory.h"
#include "kavu/render/kavu_render_interface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace game
{

namespace
{
constexpr f32 LIGHT_DEPTH_POSITIONAL = 2.0f;
constexpr f32 LIGHT_DEPTH_BEAM = 10.0f;
constexpr f32 LIGHT_DEG_TO_RAD = 0.017453292f;
constexpr s32 LIGHT_SPARE_VERTICES = 9;

u32 LightComponent(f32 value)
{
    const f32 scaled = value * 255.0f;
    return scaled <= 0.0f ? 0u : (scaled >= 255.0f ? 255u : u32(scaled));
}

// The trailing parentheses zero the array, so hits and ray tables read as 0 before the first cast.
f32* LightFloats(s32 count)
{
    return new f32[size_t(count)]();
}

// Turns v counter-clockwise by an angle in radians: (1, 0) turned by pi/2 gives (0, 1).
CKVector2 Rotate(f32 angle, const CKVector2& v)
{
    const f32 c = std::cos(angle), s = std::sin(angle);
    return CKVector2(v.x * c - v.y * s, v.x * s + v.y * c);
}
} // namespace

u32 ColorToARGB(f32 r, f32 g, f32 b, f32 a)
{
    return LightComponent(a) << 24 | LightComponent(r) << 16 | LightComponent(g) << 8 | LightComponent(b);
}

// ---- base ---------------------------------------------------------------------------

CShadow2DLight::CShadow2DLight(CShadow2DLightManager* manager, s32 rayCount, const f32 colour[4], f32 radius,
                               f32 direction, bool textured)
    : m_Manager(manager), m_RayCount(std::max(3, rayCount)), m_Radius(0.0f), m_Direction(direction),
      m_Textured(textured ? 1 : 0)
{
    KSystem::CMutexScope guard(m_Manager->GetLock());
    m_HitX = LightFloats(m_RayCount + 1);
    m_HitY = LightFloats(m_RayCount + 1);
    m_HitFraction = LightFloats(m_RayCount + 1);
    // From here the manager can reach a light whose derived part does not exist yet. Its passes
    // skip the light because IsBuilt stays false until the leaf constructor ends.
    m_Manager->Append(m_Textured ? CShadow2DLightManager::eTextured : CShadow2DLightManager::eUntextured, this);
    m_Radius = std::max(0.01f, radius * m_Manager->GetRadiusScale());
    // The lock is held here and SetColor takes it again: the lock is
    // recursive.
    SetColor(colour);
}

CShadow2DLight::~CShadow2DLight()
{
    // Out of every list (under the lock, so no pass is drawing it), the
    // arrays are the destructor's alone.
    RemoveFromManager();
    delete[] m_HitX;
    delete[] m_HitY;
    delete[] m_HitFraction;
    m_Texture.Release();
}

// Needs a light made with new, and the caller must not touch it afterwards. Without a render
// interface there is no queue to wait for, so the delete happens at once.
void CShadow2DLight::Destroy()
{
    RemoveFromManager();
    // Set after the removal, since RemoveFromManager returns early once it is set. The destructors
    // that run later call RemoveFromManager again and then leave the manager alone.
    m_Detached = true;
    if (Kavu::CRenderInterface::GetInstance() == nullptr)
    {
        delete this;
        return;
    }
    Kavu::SubmitRenderCommand<Kavu::CDeferredDeleteRenderCommand>(
        static_cast<void*>(this), +[](void* p) { delete static_cast<CShadow2DLight*>(p); }, nullptr);
}

void CShadow2DLight::SetColor(const f32 colour[4])
{
    SetColorByValue(colour[0], colour[1], colour[2], colour[3]);
}

void CShadow2DLight::SetColorByValue(f32 r, f32 g, f32 b, f32 a)
{
    // The float components and the packed word change together under the lock. Update fills
    // vertices from the word, so m_Color must not be written without it.
    KSystem::CMutexScope guard(m_Manager->GetLock());
    m_Color[0] = r;
    m_Color[1] = g;
    m_Color[2] = b;
    m_Color[3] = a;
    m_ColorWord = ColorToARGB(r, g, b, a);
}

void CShadow2DLight::SetTexture(const char* name)
{
    // The load runs before the lock is taken, so a slow load does not hold up a pass. Without a
    // texture manager the empty handle still replaces the previous texture.
    Kavu::TTextureHandle texture;
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->LoadTexture(name, &texture);
    }
    KSystem::CMutexScope guard(m_Manager->GetLock());
    m_Texture = texture;
}

void CShadow2DLight::SetEnabled(bool enabled)
{
    KSystem::CMutexScope guard(m_Manager->GetLock());
    // No change means no list work, so repeated calls cost nothing.
    if ((m_Enabled != 0) == enabled)
    {
        return;
    }
    // Both list changes below happen under one hold of the lock, so no pass runs while the light
    // is between lists.
    const auto active = m_Textured ? CShadow2DLightManager::eTextured : CShadow2DLightManager::eUntextured;
    if (!enabled)
    {
        if (!m_Manager->Contains(CShadow2DLightManager::eDisabled, this))
        {
            m_Manager->Append(CShadow2DLightManager::eDisabled, this);
        }
        m_Manager->Remove(active, this);
    }
    else
    {
        m_Manager->Append(active, this);
        m_Manager->Remove(CShadow2DLightManager::eDisabled, this);
    }
    m_Enabled = enabled ? 1 : 0;
}

// Tries all three lists, because a light may be active or disabled; Remove ignores a light it does
// not find. That lets the derived destructor and the base destructor both call this.
void CShadow2DLight::RemoveFromManager()
{
    if (m_Detached)
    {
        return;
    }
    KSystem::CMutexScope guard(m_Manager->GetLock());
    m_Manager->Remove(CShadow2DLightManager::eUntextured, this);
    m_Manager->Remove(CShadow2DLightManager::eTextured, this);
    m_Manager->Remove(CShadow2DLightManager::eDisabled, this);
}

// Called by the physics world for fixtures along the ray that CastRay started, with m_CurrentRay
// naming the slot to fill. Returning the fraction shortens the ray to this hit, so a later report
// for the same ray is a nearer one and may overwrite the slot.
f32 CShadow2DLight::ReportHit(const SShadowRayHit& hit)
{
    // The null test on m_OwnerAsset matters: without it, a light with no owner asset would ignore
    // each fixture that has no owner, as null would equal null.
    if (hit.m_Sensor || (m_IgnorePlayer && hit.m_OwnerIsPlayer) || hit.m_OwnerIsGroundTile ||
        (m_OwnerAsset != nullptr && hit.m_Owner == m_OwnerAsset))
    {
        return -1.0f;
    }
    m_HitX[m_CurrentRay] = hit.m_Point.x;
    m_HitY[m_CurrentRay] = hit.m_Point.y;
    m_HitFraction[m_CurrentRay] = hit.m_Fraction;
    // This minimum runs over all rays of the light, not just the current one; a beam uses it to
    // cut its full width.
    if (hit.m_Fraction < m_ClosestFraction)
    {
        m_ClosestFraction = hit.m_Fraction;
        m_ClosestAsset = hit.m_Owner;
    }
    // Also true right after the branch above, so a new closest hit stores its normal here. A later
    // hit at an equal fraction replaces the normal but not the asset.
    if (hit.m_Fraction == m_ClosestFraction)
    {
        m_ClosestNormal = hit.m_Normal;
    }
    return hit.m_Fraction;
}

void CShadow2DLight::CastRay(s32 ray, const CKVector2& start, const CKVector2& end)
{
    // The slot gets its unblocked result before the cast, because ReportHit is not called when
    // nothing is in the way.
    m_CurrentRay = ray;
    m_HitX[ray] = end.x;
    m_HitY[ray] = end.y;
    m_HitFraction[ray] = 1.0f;
    if (IShadowRayWorld* world = m_Manager->GetRayWorld())
    {
        world->RayCast(*this, start, end);
    }
}

// Zeroed so that a draw before the first copy arrives reads zeros instead of leftover memory.
void* CShadow2DLight::AllocVertices(u32 bytes)
{
    void* block = KMemory::Alloc(bytes, 16);
    std::memset(block, 0, bytes);
    return block;
}

void CShadow2DLight::FreeVertices(void* block)
{
    if (block == nullptr)
    {
        return;
    }
    // A command queued before may still copy into the render-side array:
    // both arrays wait for the render thread's deferred delete (on the
    // render thread itself, that delete is running now).
    if (Kavu::CRenderInterface::GetInstance() == nullptr || Kavu::IsInRenderThread())
    {
        KMemory::Free(block);
        return;
    }
    Kavu::SubmitRenderCommand<Kavu::CDeferredDeleteRenderCommand>(
        block, +[](void* p) { KMemory::Free(p); }, nullptr);
}

void CShadow2DLight::QueueVertices(const void* gameSide, void* renderSide, u32 bytes)
{
    // The game side may refill its array before the render thread gets to the command, hence a
    // private copy. Ownership goes with it: the command frees it in Execute.
    void* copy = KMemory::Alloc(bytes, 16);
    std::memcpy(copy, gameSide, bytes);
    m_Manager->QueueCopy(this, copy, renderSide, bytes);
}

void CShadow2DLight::AddDrawn()
{
    m_Manager->AddDrawn();
}

CShadow2DBeamLightRenderCommand::CShadow2DBeamLightRenderCommand(CShadow2DLight* light, void* copy, void* destination,
                                                                 u32 bytes)
    : CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Light(light), m_Copy(copy), m_Destination(destination),
      m_ByteCount(bytes)
{
}

void CShadow2DBeamLightRenderCommand::Execute()
{
    // Only the copy and the destination are touched, not m_Light. The destination outlives the
    // command because FreeVertices defers its release.
    std::memcpy(m_Destination, m_Copy, m_ByteCount);
    KMemory::Free(m_Copy);
}

CShadow2DPositionalLightRenderCommand::CShadow2DPositionalLightRenderCommand(CShadow2DLight* light, void* copy,
                                                                             void* destination, u32 bytes)
    : CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Light(light), m_Copy(copy), m_Destination(destination),
      m_ByteCount(bytes)
{
}

void CShadow2DPositionalLightRenderCommand::Execute()
{
    std::memcpy(m_Destination, m_Copy, m_ByteCount);
    KMemory::Free(m_Copy);
}

// ---- beam ---------------------------------------------------------------------------

CShadow2DBeamLight::CShadow2DBeamLight(CShadow2DLightManager* manager, const f32 colour[4], f32 length, f32 x, f32 y,
                                       f32 width, f32 angle)
    : CShadow2DLight(manager, 4, colour, length, angle, true), m_Width(width)
{
    m_VertexCount = 2 * m_RayCount;
    // Replaces the radius the base constructor scaled: a beam's length is used without the
    // manager's radius scale.
    m_Radius = std::max(0.01f, length);
    m_Position = CKVector2(x, y);
    m_Starts = new CKVector2[size_t(m_RayCount)];
    m_Ends = new CKVector2[size_t(m_RayCount)];
    const u32 bytes = u32(m_VertexCount) * sizeof(STexturedLightVertex);
    m_GameVertices = static_cast<STexturedLightVertex*>(AllocVertices(bytes));
    m_RenderVertices = static_cast<STexturedLightVertex*>(AllocVertices(bytes));
    // Comes after the position and the ray arrays are set, since it runs BuildRays, which reads
    // and fills them.
    SetDirection(angle);
    MarkBuilt();
}

CShadow2DBeamLight::~CShadow2DBeamLight()
{
    // Must come first: once the light is off the lists no pass can use the arrays freed below.
    RemoveFromManager();
    delete[] m_Starts;
    delete[] m_Ends;
    FreeVertices(m_GameVertices);
    FreeVertices(m_RenderVertices);
}

void CShadow2DBeamLight::BuildRays()
{
    const f32 step = m_Width / f32(m_RayCount - 1);
    for (s32 i = 0; i < m_RayCount; ++i)
    {
        const f32 across = -m_Width * 0.5f + f32(i) * step;
        const CKVector2 s = Rotate(m_Direction, CKVector2(across, 0.0f));
        const CKVector2 e = Rotate(m_Direction, CKVector2(across, m_Radius));
        m_Starts[i] = CKVector2(m_Position.x + s.x, m_Position.y + s.y);
        m_Ends[i] = CKVector2(m_Position.x + e.x, m_Position.y + e.y);
    }
}

// Takes radians, unlike the cone light, whose SetDirection takes degrees.
void CShadow2DBeamLight::SetDirection(f32 radians)
{
    m_Direction = radians;
    BuildRays();
}

void CShadow2DBeamLight::SetPosition(const CKVector2& position)
{
    m_Position = position;
    BuildRays();
}

void CShadow2DBeamLight::Update(u32 elapsedMs)
{
    // ReportHit only ever lowers the fraction, so without this reset a beam once cut would stay
    // short after the obstacle had gone.
    m_ClosestFraction = 1.0f;
    m_ClosestAsset = nullptr;
    m_ClosestNormal = CKVector2();
    for (s32 i = 0; i < m_RayCount; ++i)
    {
        CastRay(i, m_Starts[i], m_Ends[i]);
    }
    m_Scroll += m_ScrollSpeed * f32(elapsedMs) / 1000.0f;
    if (m_Scroll > 1.0f)
    {
        m_Scroll -= 1.0f;
    }
    // A second loop, because m_ClosestFraction is final only after the last ray is cast. Each ray
    // is then cut at that shared fraction, not at its own hit.
    for (s32 i = 0; i < m_RayCount; ++i)
    {
        const CKVector2& s = m_Starts[i];
        const CKVector2 d(m_Ends[i].x - s.x, m_Ends[i].y - s.y);
        const f32 length = std::sqrt(d.x * d.x + d.y * d.y);
        const f32 u = f32(i) / f32(m_RayCount - 1);
        const CKVector2 c(s.x + d.x * m_ClosestFraction, s.y + d.y * m_ClosestFraction);
        // Each ray gives two vertices: the start at an even index and the cut end at the following
        // odd one. V advances by 1 per 5 units of length, so the texture keeps its scale when the
        // beam is cut. With length 10, fraction 0.5 and scroll 0.25, V runs from -0.25 to 10 * 0.5
        // / 5 - 0.25 = 0.75.
        m_GameVertices[2 * i] = {s.x, LIGHT_DEPTH_BEAM, s.y, u, -m_Scroll, m_ColorWord};
        m_GameVertices[2 * i + 1] = {c.x,        LIGHT_DEPTH_BEAM, c.y, u, length * m_ClosestFraction / 5.0f - m_Scroll,
                                     m_ColorWord};
    }
    QueueVertices(m_GameVertices, m_RenderVertices, u32(m_VertexCount) * sizeof(STexturedLightVertex));
    ++m_Updates;
}

void CShadow2DBeamLight::Render()
{
    AddDrawn();
    if (IShadowLightPainter* painter = m_Manager->GetPainter())
    {
        painter->DrawBeam(m_Texture, m_RenderVertices, u32(m_VertexCount));
    }
    ++m_Draws;
}

// ---- positional ---------------------------------------------------------------------

CShadow2DPositionalLight::CShadow2DPositionalLight(CShadow2DLightManager* manager, s32 rayCount, const f32 colour[4],
                                                   f32 radius, f32 x, f32 y, f32 direction)
    : CShadow2DLight(manager, rayCount, colour, radius, direction, false), m_Own(x, y)
{
    m_VertexCount = m_RayCount + 1;
    m_Sin = LightFloats(m_RayCount);
    m_Cos = LightFloats(m_RayCount);
    m_Angles = LightFloats(m_RayCount);
    m_EndX = LightFloats(m_RayCount);
    m_EndY = LightFloats(m_RayCount);
    // This size must match the one Update queues, or the copy would overrun an array. With 4 rays
    // it is 13 vertices, of which the fan draws 5; the rest stay zero.
    const u32 bytes = u32(m_RayCount + LIGHT_SPARE_VERTICES) * sizeof(SLightVertex);
    m_GameVertices = static_cast<SLightVertex*>(AllocVertices(bytes));
    m_RenderVertices = static_cast<SLightVertex*>(AllocVertices(bytes));
}

CShadow2DPositionalLight::~CShadow2DPositionalLight()
{
    RemoveFromManager();
    delete[] m_Sin;
    delete[] m_Cos;
    delete[] m_Angles;
    delete[] m_EndX;
    delete[] m_EndY;
    FreeVertices(m_GameVertices);
    FreeVertices(m_RenderVertices);
}

// The end offsets are relative to the light and have m_Radius baked in, so they need refilling
// when the radius or an angle changes, but not when the light moves.
void CShadow2DPositionalLight::SetRayAngle(s32 i, f32 degrees)
{
    m_Angles[i] = degrees;
    m_Sin[i] = std::sin(degrees * LIGHT_DEG_TO_RAD);
    m_Cos[i] = std::cos(degrees * LIGHT_DEG_TO_RAD);
    m_EndX[i] = m_Cos[i] * m_Radius;
    m_EndY[i] = m_Sin[i] * m_Radius;
}

// The body is not owned; it must stay alive until it is replaced or cleared with null. While one
// is set, Update overwrites the light's position from it.
void CShadow2DPositionalLight::SetFollowBody(IShadowFollowBody* body, f32 offsetX, f32 offsetY)
{
    m_Body = body;
    m_Offset = CKVector2(offsetX, offsetY);
}

CKVector2 CShadow2DPositionalLight::GetPosition()
{
    m_Position = m_Own;
    return m_Position;
}

void CShadow2DPositionalLight::Update(u32 elapsedMs)
{
    (void)elapsedMs;
    // Without a world nothing is queued, so the render side keeps the vertices it last received.
    if (m_Manager->GetRayWorld() == nullptr)
    {
        return;
    }
    if (m_Body != nullptr)
    {
        const f32 angle = m_Body->GetAngle();
        const CKVector2 p = m_Body->GetPosition();
        // The offset is in the body's own frame and turns with it.
        const CKVector2 o = Rotate(angle, m_Offset);
        m_Own = CKVector2(p.x + o.x, p.y + o.y);
        // The body's angle is in radians and a cone wants degrees. This rebuilds the cone's ray
        // table before the casts below; a point light ignores it.
        SetDirection(angle * 57.29578f);
    }
    for (s32 i = 0; i < m_RayCount; ++i)
    {
        CastRay(i, m_Own, CKVector2(m_Own.x + m_EndX[i], m_Own.y + m_EndY[i]));
    }
    // Vertex 0 is the hub of the fan with the full colour; ray i fills vertex i + 1.
    m_GameVertices[0] = {m_Own.x, LIGHT_DEPTH_POSITIONAL, m_Own.y, m_ColorWord};
    const f32 a = f32(m_ColorWord >> 24) / 255.0f, r = f32((m_ColorWord >> 16) & 0xFF) / 255.0f;
    const f32 g = f32((m_ColorWord >> 8) & 0xFF) / 255.0f, b = f32(m_ColorWord & 0xFF) / 255.0f;
    for (s32 i = 0; i < m_RayCount; ++i)
    {
        // Fades the colour linearly to nothing at full range. A ray stopped at fraction 0.25 keeps
        // 0.75 of each component, so 255 becomes 191.
        const f32 k = 1.0f - m_HitFraction[i];
        m_GameVertices[i + 1] = {m_HitX[i], LIGHT_DEPTH_POSITIONAL, m_HitY[i], ColorToARGB(r * k, g * k, b * k, a * k)};
    }
    QueueVertices(m_GameVertices, m_RenderVertices, u32(m_RayCount + LIGHT_SPARE_VERTICES) * sizeof(SLightVertex));
}

void CShadow2DPositionalLight::Render()
{
    AddDrawn();
    if (IShadowLightPainter* painter = m_Manager->GetPainter())
    {
        painter->DrawFan(m_RenderVertices, u32(m_RayCount + 1));
    }
}

// Tests against the hits of the latest Update, so the answer is as old as that call. Points at the
// radius or beyond are rejected first.
bool CShadow2DPositionalLight::IsPointLit(f32 x, f32 y) const
{
    const f32 dx = x - m_Own.x, dy = y - m_Own.y;
    if (dx * dx + dy * dy >= m_Radius * m_Radius)
    {
        return false;
    }
    // Even-odd crossings over the polygon of the hit points and the position.
    const s32 count = m_RayCount + 1;
    // Index m_RayCount stands for the light's own position, which closes the polygon.
    auto px = [&](s32 i) { return i < m_RayCount ? m_HitX[i] : m_Own.x; };
    auto py = [&](s32 i) { return i < m_RayCount ? m_HitY[i] : m_Own.y; };
    bool inside = false;
    for (s32 i = 0, j = count - 1; i < count; j = i++)
    {
        const f32 xi = px(i), yi = py(i), xj = px(j), yj = py(j);
        // The first test passes only when the edge's ends lie on different sides of y, so yj - yi
        // is never zero in the division. For an edge from (0, 0) to (4, 4) and the point (1, 2),
        // the edge is met at x = 2; 1 < 2, so it counts as a crossing.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
        {
            inside = !inside;
        }
    }
    return inside;
}

CShadow2DPointLight::CShadow2DPointLight(CShadow2DLightManager* manager, s32 rayCount, const f32 colour[4], f32 radius,
                                         f32 x, f32 y)
    : CShadow2DPositionalLight(manager, rayCount, colour, radius, x, y, 0.0f)
{
    UpdateRays();
    MarkBuilt();
}

void CShadow2DPointLight::UpdateRays()
{
    for (s32 i = 0; i < m_RayCount; ++i)
    {
        // Dividing by the count minus one makes the last ray repeat the first direction, which
        // closes the fan: 5 rays give 0, 90, 180, 270 and 360 degrees. The base constructor forces
        // at least 3 rays, so the divisor is never zero.
        SetRayAngle(i, f32(i) * 360.0f / f32(m_RayCount - 1));
    }
}

void CShadow2DPointLight::SetRadius(f32 radius)
{
    m_Radius = std::max(0.01f, radius);
    UpdateRays();
}

CShadow2DConeLight::CShadow2DConeLight(CShadow2DLightManager* manager, s32 rayCount, const f32 colour[4], f32 radius,
                                       f32 x, f32 y, f32 direction, f32 halfAngle)
    : CShadow2DPositionalLight(manager, rayCount, colour, radius, x, y, direction)
{
    SetConeAngle(halfAngle);
    SetDirection(direction);
    MarkBuilt();
}

void CShadow2DConeLight::SetConeAngle(f32 halfAngle)
{
    // The half angle is kept within 0..180 degrees; at 180 the cone covers the full circle.
    m_HalfAngle = std::min(180.0f, std::max(0.0f, halfAngle));
    SetDirection(m_Direction);
}

void CShadow2DConeLight::SetDirection(f32 degrees)
{
    m_Direction = degrees;
    for (s32 i = 0; i < m_RayCount; ++i)
    {
        // Sweeps from direction + half angle down to direction - half angle. Direction 90, half
        // angle 30 and 4 rays give 120, 100, 80 and 60 degrees.
        SetRayAngle(i, degrees + m_HalfAngle - 2.0f * m_HalfAngle * f32(i) / f32(m_RayCount - 1));
    }
}

void CShadow2DConeLight::SetRadius(f32 radius)
{
    m_Radius = std::max(0.01f, radius);
    // The ray ends contain the old radius, so the table is rebuilt with the direction unchanged.
    SetDirection(m_Direction);
}

} // namespace game
