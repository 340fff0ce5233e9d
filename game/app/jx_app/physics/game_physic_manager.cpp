/*
 * Owns the Box2D world and runs a frame as sub-steps, each followed by the queued world changes
 * and then by the queued contact notifications. Box2D forbids changes while it steps, so moves,
 * switches, creations, box replacements and destructions apply at once to an unlocked world and
 * otherwise wait in m_Requests. A released body record belongs to this code and is deleted after
 * its body. Around that sit ray and point queries, group filter bits, debug drawing and the impact
 * effects of materials. Init must have made the world first.
 */
#include "jx_app/physics/game_physic_manager.h"

#include "jx_app/physics/game_physic_owner.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_format.h"
#include "kavu/display/kavu_display.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/material/kavu_material.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace game
{

// Shared by all managers: the first Init fills it and Reset keeps it.
CKHashMap<u32, u32> CPhysicManager::s_Groups;

namespace
{

constexpr f32 SUB_STEP = 1.0f / 60.0f;
// A remainder shorter than this joins the sub-step before it instead of getting a tiny one of its
// own.
constexpr f32 HALF_SUB_STEP = 1.0f / 120.0f;
// Keeps a rounding residue, ten microseconds or less, from starting another sub-step.
constexpr f32 STEP_REST = 0.00001f;

// Indexed by the physical material number, so the order must follow the material constants.
const char* const kPhysicalMaterialNames[] = {"TypeUndefined", "Concrete", "Metal", "Wood",
                                              "Glass",         "Misc",     "Water", "Gravel"};

// The plain stepper, used while m_Stepper is null.
class CBox2DStepper final : public IPhysicWorldStepper
{
public:
    void StepWorld(b2World& world, f32 seconds, s32 velocityIterations, s32 positionIterations) override
    {
        world.Step(seconds, velocityIterations, positionIterations);
    }
    void ClearForces(b2World& world) override { world.ClearForces(); }
};

CBox2DStepper g_Box2DStepper;

CKVector3 PlanePoint(const b2Vec2& v)
{
    return CKVector3(v.x, 0.0f, v.y);
}

bool IsFiniteVector(const CKVector2& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// Box2D's fixture callback over ours.
class CRayCastAdaptor final : public b2RayCastCallback
{
public:
    explicit CRayCastAdaptor(IPhysicRayCallback& callback) : m_Callback(callback) {}

    // The callback's answer goes straight to Box2D: -1 ignores the fixture, 0 ends the cast, the
    // fraction clips the ray there and 1 goes on unclipped. A fixture whose body has no record is
    // reported too, but without an owner being filled in.
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override
    {
        SPhysicRayHit hit;
        hit.m_Point = CKVector2(point.x, point.y);
        hit.m_Normal = CKVector2(normal.x, normal.y);
        hit.m_Fraction = fraction;
        hit.m_Sensor = fixture->IsSensor();
        hit.m_Fixture = fixture;
        hit.m_Body = GetBodyRecord(fixture->GetBody());
        if (hit.m_Body != nullptr && hit.m_Body->m_Component != nullptr)
        {
            hit.m_Asset = hit.m_Body->m_Component->GetPhysicOwner();
        }
        return m_Callback.ReportHit(hit);
    }

private:
    IPhysicRayCallback& m_Callback;
};

class CNearestRayHit final : public IPhysicRayCallback
{
public:
    explicit CNearestRayHit(bool includeSensors) : m_IncludeSensors(includeSensors) {}

    f32 ReportHit(const SPhysicRayHit& hit) override
    {
        if (hit.m_Sensor && !m_IncludeSensors)
        {
            // -1 makes Box2D carry on as if the sensor were not there.
            return -1.0f;
        }
        m_Hit = hit;
        m_Found = true;
        // Clipping the ray at this hit means later reports can only be as near or nearer, so the
        // last one stored is the nearest. After a hit at 0.7, a fixture at 0.9 is no longer
        // reported while one at 0.3 replaces it.
        return hit.m_Fraction;
    }

    bool m_IncludeSensors;
    bool m_Found = false;
    SPhysicRayHit m_Hit;
};

} // namespace

// ---- debug draw ------------------------------------------------------------

u32 CDrawShape::PackColor(const b2Color& color)
{
    // Expects channels from 0 to 1 and cuts the fraction off: (1, 0.5, 0) becomes 0xFFFF7F00. The
    // alpha of the colour is ignored and the result is opaque.
    const u32 r = u32(color.r * 255.0f) & 0xFF;
    const u32 g = u32(color.g * 255.0f) & 0xFF;
    const u32 b = u32(color.b * 255.0f) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

void CDrawShape::DrawOutline(const b2Vec2* vertices, int32 vertexCount, const b2Color& color)
{
    const u32 colour = PackColor(color);
    for (int32 i = 0; i < vertexCount; ++i)
    {
        // The modulo closes the outline: of four vertices, the last joins back to the first.
        const b2Vec2& next = vertices[(i + 1) % vertexCount];
        DrawDebugLine(PlanePoint(vertices[i]), PlanePoint(next), colour);
    }
}

void CDrawShape::DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color)
{
    DrawOutline(vertices, vertexCount, color);
}

void CDrawShape::DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color)
{
    DrawOutline(vertices, vertexCount, color);
}

void CDrawShape::DrawCircle(const b2Vec2& center, float radius, const b2Color& color)
{
    DrawDebugSphere(PlanePoint(center), radius, PackColor(color));
}

void CDrawShape::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2&, const b2Color& color)
{
    DrawDebugSphere(PlanePoint(center), radius, PackColor(color));
}

void CDrawShape::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color)
{
    DrawDebugLine(PlanePoint(p1), PlanePoint(p2), PackColor(color));
}

// b2Draw declares this pure, so it needs a body even though transforms are not drawn.
void CDrawShape::DrawTransform(const b2Transform&) {}

void CDrawShape::DrawPoint(const b2Vec2&, float, const b2Color&) {}

void CDrawShape::DrawDebugLine(const CKVector3& a, const CKVector3& b, u32 colour)
{
    if (Kavu::CDisplay* display = Kavu::CDisplay::GetInstance())
    {
        display->DrawLine(a, b, &colour, true);
    }
}

void CDrawShape::DrawDebugSphere(const CKVector3& centre, f32 radius, u32 colour)
{
    if (Kavu::CDisplay* display = Kavu::CDisplay::GetInstance())
    {
        display->DrawWireSphere(centre, radius, &colour, false);
    }
}

// ---- world -------------------------------------------------------------------

CPhysicManager::CPhysicManager() = default;

CPhysicManager::~CPhysicManager()
{
    DestroyWorld();
}

// The order matters. Back pointers are cleared while the body list can still be walked, records of
// queued destructions are saved from the request list, and records are deleted after the world,
// whose bodies point to them.
void CPhysicManager::DestroyWorld()
{
    // Components that outlive the world keep their records, without bodies.
    for (b2Body* body = m_World != nullptr ? m_World->GetBodyList() : nullptr; body != nullptr; body = body->GetNext())
    {
        if (SBodyRecord* record = GetBodyRecord(body))
        {
            // ReleaseBodyRecord will later find no body here and just delete the record.
            record->m_Body = nullptr;
        }
    }
    // Queued bodies die with the world; their records go below or with
    // their components.
    for (SRequest& request : m_Requests)
    {
        // Records are owned by destroy requests alone. The other requests are simply dropped, so a
        // creation still waiting never runs its build callback.
        if (request.m_Kind == eRequestDestroy && request.m_Record != nullptr)
        {
            m_OrphanRecords.push_back(request.m_Record);
        }
    }
    m_Requests.clear();
    delete m_World;
    m_World = nullptr;
    m_LevelBody = nullptr;
    for (SBodyRecord* record : m_OrphanRecords)
    {
        delete record;
    }
    m_OrphanRecords.clear();
}

bool CPhysicManager::Init()
{
    if (m_World == nullptr)
    {
        // Gravity runs along Box2D's y axis, which is z in the game's (x, 0, y) plane.
        m_World = new b2World(b2Vec2(0.0f, -10.0f));
    }
    // Forces of a frame act in each of its sub-steps; Step clears them once.
    m_World->SetAutoClearForces(false);
    m_World->SetAllowSleeping(true);
    // The world borrows the listener, and the debug draw below, from this object. The destructor
    // therefore deletes the world explicitly, before these members go.
    m_World->SetContactListener(&m_ContactReport);
    m_DebugDraw.SetFlags(0);
    m_DebugDraw.AppendFlags(b2Draw::e_shapeBit | b2Draw::e_jointBit | b2Draw::e_pairBit);
    m_World->SetDebugDraw(&m_DebugDraw);
    if (s_Groups.IsEmpty())
    {
        RegisterGroups();
    }
    return m_World != nullptr;
}

// Bodies and waiting requests go with the old world. Components that survive hold records whose
// m_Body is null and need their bodies built again.
bool CPhysicManager::Reset()
{
    DestroyWorld();
    ClearContacts();
    return Init();
}

void CPhysicManager::Step(u32 elapsedMs)
{
    if (m_World == nullptr)
    {
        return;
    }
    IPhysicWorldStepper& stepper = m_Stepper != nullptr ? *m_Stepper : g_Box2DStepper;
    // Every value is kept as a float before it is compared: a 25 ms frame
    // leaves 0.0083333 s after one 1/60 s, below the float 1/120, and
    // stays one sub-step.
    f32 rest = f32(elapsedMs) / 1000.0f;
    for (u32 n = 0; rest > STEP_REST && n < MAX_SUB_STEPS; ++n)
    {
        f32 h = rest - SUB_STEP < 0.0f ? rest : SUB_STEP;
        rest = rest - h;
        if (rest < HALF_SUB_STEP)
        {
            h = h + rest;
            rest = 0.0f;
        }
        stepper.StepWorld(*m_World, h, VELOCITY_ITERATIONS, POSITION_ITERATIONS);
        // The world is unlocked again. Waiting changes go first, so that notifications meet an
        // up-to-date world, and what those notifications ask for applies at once.
        ApplyRequests();
        m_ContactReport.DispatchContacts();
    }
    // Runs even when the frame was 0 ms long and no sub-step took place.
    stepper.ClearForces(*m_World);
}

// ---- groups ------------------------------------------------------------------

void CPhysicManager::RegisterGroups()
{
    // Each category is a single bit, so that categories can be combined into the masks of
    // GetGroupMask.
    s_Groups.Init(MAX_GROUPS, MAX_GROUPS);
    *s_Groups.Insert(KCRC32String("Default")) = 1;
    *s_Groups.Insert(KCRC32String("Player")) = 2;
    *s_Groups.Insert(KCRC32String("Particles")) = 4;
}

u32 CPhysicManager::GetGroupCategory(const char* groupName)
{
    const u32* category = s_Groups.FindValue(KCRC32String(groupName));
    // An unknown name falls back to 1, the category of "Default".
    return category != nullptr ? *category : 1;
}

u32 CPhysicManager::FindGroupNode(u32 nameHash)
{
    // Takes a name already hashed, and answers 1 as well while the table is still empty before the
    // first Init.
    const u32* category = s_Groups.IsEmpty() ? nullptr : s_Groups.FindValue(nameHash);
    return category != nullptr ? *category : 1;
}

u32 CPhysicManager::GetGroupMask(u32 category)
{
    // Box2D's default filter wants each side's mask to hold the other's category. Categories 2 and
    // 4 accept only 1, so players and particles pass through each other and their own kind; the
    // rest accept all three (7 = 1 | 2 | 4).
    return category == 2 || category == 4 ? 1 : 7;
}

// ---- bodies ------------------------------------------------------------------

void CPhysicManager::DrawDebug()
{
    if (m_World != nullptr)
    {
        m_World->DebugDraw();
    }
}

void CPhysicManager::WakeAllBodies()
{
    const CPhysicOwnerList* owners = CPhysicOwnerList::GetCurrent();
    if (owners == nullptr)
    {
        return;
    }
    for (u32 i = 0; i < owners->GetPhysicOwnerCount(); ++i)
    {
        const CPhysicBodySet* component = owners->GetPhysicOwner(i)->GetPhysicBodies();
        // Only the first body of each owner is woken; an owner without one is passed over.
        if (b2Body* body = component != nullptr ? component->GetBody(0) : nullptr)
        {
            body->SetAwake(true);
        }
    }
}

// Appends to found without clearing it. Only the first body of each owner is tested.
void CPhysicManager::GetAssetsAtPoint(const CKVector2& point, std::vector<CPhysicOwner*>& found) const
{
    const CPhysicOwnerList* owners = CPhysicOwnerList::GetCurrent();
    if (owners == nullptr)
    {
        return;
    }
    const b2Vec2 p(point.x, point.y);
    for (u32 i = 0; i < owners->GetPhysicOwnerCount(); ++i)
    {
        CPhysicOwner* asset = owners->GetPhysicOwner(i);
        const CPhysicBodySet* component = asset->GetPhysicBodies();
        const b2Body* body = component != nullptr ? component->GetBody(0) : nullptr;
        if (body == nullptr)
        {
            continue;
        }
        for (const b2Fixture* fixture = body->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
        {
            if (fixture->GetShape()->TestPoint(body->GetTransform(), p))
            {
                found.push_back(asset);
                // One fixture is enough: without the break, an owner whose fixtures overlap at the
                // point would be listed several times.
                break;
            }
        }
    }
}

void CPhysicManager::ApplyRadialImpulse(const CKVector2& centre, f32 strength, f32 radius, bool attract,
                                        const b2Body* excluded)
{
    // Written as a negation so that a NaN radius is refused too. The radius is a divisor below.
    if (m_World == nullptr || !(radius > 0.0f))
    {
        return;
    }
    const b2Vec2 c(centre.x, centre.y);
    for (b2Body* body = m_World->GetBodyList(); body != nullptr; body = body->GetNext())
    {
        if (body == excluded)
        {
            continue;
        }
        const b2Vec2 position = body->GetPosition();
        b2Vec2 d = position - c;
        const f32 distance = d.Length();
        // A body at the centre has no direction to be pushed in.
        if (!(distance < radius) || !(distance > 0.0f))
        {
            continue;
        }
        d *= 1.0f / distance;
        // The push falls off linearly, from strength near the centre to nothing at the radius:
        // strength 10, radius 4 and distance 1 give 10 * 3 / 4 = 7.5.
        b2Vec2 impulse = (strength * (radius - distance) / radius) * d;
        if (attract)
        {
            impulse = -impulse;
        }
        // Applied at the body's origin, so a body whose centre of mass lies elsewhere may also
        // start to turn. Box2D ignores the impulse for bodies that are not dynamic.
        ApplyLinearImpulse(body, impulse, position);
    }
}

// Takes over the record, which the caller must not use afterwards. It is deleted at once when it
// has no body or the world is unlocked; otherwise it waits with its body for ApplyRequests, or for
// DestroyWorld.
void CPhysicManager::ReleaseBodyRecord(SBodyRecord* record)
{
    if (record == nullptr)
    {
        return;
    }
    if (record->m_Component != nullptr)
    {
        // Notifications already queued would otherwise reach a component that is going away. This
        // must come before the record's pointer is cleared, as it needs that pointer.
        m_ContactReport.PurgeComponent(record->m_Component);
    }
    record->m_Component = nullptr;
    b2Body* body = record->m_Body;
    if (body == nullptr)
    {
        delete record;
        return;
    }
    if (m_World == nullptr)
    {
        // With no world to destroy the body in, the record is parked until the next DestroyWorld
        // deletes it.
        m_OrphanRecords.push_back(record);
        return;
    }
    if (!m_World->IsLocked())
    {
        DestroyNow(body, record);
        return;
    }
    SRequest request;
    request.m_Kind = eRequestDestroy;
    request.m_Body = body;
    request.m_Record = record;
    m_Requests.push_back(std::move(request));
}

// ---- requests of a locked world ------------------------------------------------

void CPhysicManager::DestroyNow(b2Body* body, SBodyRecord* record)
{
    // The destroy ends the body's contacts: a cleared record tells the
    // listener the component is gone.
    if (record != nullptr)
    {
        record->m_Component = nullptr;
    }
    // Ending the contacts calls EndContact, which reads the record through the body's user data.
    // The record must therefore be deleted after this call.
    m_World->DestroyBody(body);
    delete record;
}

void CPhysicManager::SetBodyTransform(b2Body* body, const b2Vec2& position, f32 angle)
{
    if (body == nullptr || m_World == nullptr)
    {
        return;
    }
    if (!m_World->IsLocked())
    {
        // A body already there keeps its fixtures' proxies: moving them
        // anew would make the next step look for contacts it already has
        // (every body a model's node carries is placed each frame, at rest
        // too).
        const b2Transform& current = body->GetTransform();
        if (current.p.x != position.x || current.p.y != position.y || body->GetAngle() != angle)
        {
            body->SetTransform(position, angle);
        }
        return;
    }
    // Box2D does not allow a body to be moved during a step. Several moves of one body are applied
    // in the order asked, so the last one wins.
    SRequest request;
    request.m_Kind = eRequestTransform;
    request.m_Body = body;
    request.m_Position = position;
    request.m_Angle = angle;
    m_Requests.push_back(std::move(request));
}

void CPhysicManager::SetBodyEnabled(b2Body* body, bool enabled)
{
    if (body == nullptr || m_World == nullptr)
    {
        return;
    }
    if (!m_World->IsLocked())
    {
        SetBodyActive(body, enabled);
        return;
    }
    SRequest request;
    request.m_Kind = eRequestEnable;
    request.m_Body = body;
    request.m_Enabled = enabled;
    m_Requests.push_back(std::move(request));
}

// Meant for bodies without a record, as none is freed here. A body that has one goes through
// ReleaseBodyRecord.
void CPhysicManager::DestroyBody(b2Body* body)
{
    if (body == nullptr || m_World == nullptr)
    {
        return;
    }
    if (!m_World->IsLocked())
    {
        DestroyNow(body, nullptr);
        return;
    }
    SRequest request;
    request.m_Kind = eRequestDestroy;
    request.m_Body = body;
    m_Requests.push_back(std::move(request));
}

// The body reaches the caller through build, since in a locked world it does not exist until the
// sub-step is over. The definition is copied into the request, but whatever its pointers refer to
// must live until then. The owner serves as the key for CancelRequests.
void CPhysicManager::CreateBody(const b2BodyDef& definition, std::function<void(b2Body*)> build, const void* owner)
{
    if (m_World == nullptr)
    {
        return;
    }
    if (!m_World->IsLocked())
    {
        b2Body* body = m_World->CreateBody(&definition);
        if (build)
        {
            build(body);
        }
        return;
    }
    SRequest request;
    request.m_Kind = eRequestCreate;
    request.m_Definition = definition;
    request.m_Build = std::move(build);
    request.m_Owner = owner;
    m_Requests.push_back(std::move(request));
}

bool CPhysicManager::ReplaceWithBox(b2Body* body, const b2Vec2& centre, const b2Vec2& halfSize,
                                    std::function<void(b2Fixture*)> done)
{
    // The negated comparisons refuse NaN as well as zero and negative sizes, so a bad box never
    // reaches Box2D.
    if (body == nullptr || m_World == nullptr || body->GetFixtureList() == nullptr || !(halfSize.x > 0.0f) ||
        !(halfSize.y > 0.0f) || !std::isfinite(halfSize.x) || !std::isfinite(halfSize.y) || !std::isfinite(centre.x) ||
        !std::isfinite(centre.y))
    {
        return false;
    }
    if (!m_World->IsLocked())
    {
        ReplaceNow(body, centre, halfSize, done);
        // True means the request was taken. If the body turns out to have no polygon, nothing is
        // replaced and done is not called.
        return true;
    }
    SRequest request;
    request.m_Kind = eRequestReplaceBox;
    request.m_Body = body;
    request.m_Position = centre;
    request.m_HalfSize = halfSize;
    request.m_Replaced = std::move(done);
    m_Requests.push_back(std::move(request));
    return true;
}

namespace
{

b2FixtureDef CopyOfFixture(b2Fixture& old, const b2Shape& shape)
{
    b2FixtureDef fixture;
    // The definition only points at the shape, which must stay alive until CreateFixture has
    // cloned it.
    fixture.shape = &shape;
    fixture.friction = old.GetFriction();
    fixture.restitution = old.GetRestitution();
    fixture.restitutionThreshold = old.GetRestitutionThreshold();
    fixture.density = old.GetDensity();
    fixture.isSensor = old.IsSensor();
    fixture.filter = old.GetFilterData();
    fixture.userData = old.GetUserData();
    return fixture;
}

} // namespace

void CPhysicManager::ReplaceNow(b2Body* body, const b2Vec2& centre, const b2Vec2& halfSize,
                                const std::function<void(b2Fixture*)>& done)
{
    b2Fixture* polygon = nullptr;
    // Edges are collected first and replaced afterwards: destroying a fixture while walking the
    // list would cut the walk off from its next entry.
    std::vector<b2Fixture*> lids;
    for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
    {
        // Box2D puts new fixtures at the head of the list, so this picks the polygon added last.
        // Further polygons are left as they are.
        if (f->GetType() == b2Shape::e_polygon && polygon == nullptr)
        {
            polygon = f;
        }
        else if (f->GetType() == b2Shape::e_edge)
        {
            lids.push_back(f);
        }
    }
    if (polygon == nullptr)
    {
        return;
    }
    // A lid over the top (the seam guard of boxes) moves with it, as high
    // above the new top as it was above the old.
    const b2PolygonShape& oldBox = *static_cast<const b2PolygonShape*>(polygon->GetShape());
    f32 oldTop = oldBox.m_vertices[0].y;
    for (s32 i = 1; i < oldBox.m_count; ++i)
    {
        oldTop = std::max(oldTop, oldBox.m_vertices[i].y);
    }
    for (b2Fixture* lid : lids)
    {
        // With the old top at 1 and the lid at 1.05 the lift is 0.05; a new box centred at 0 with
        // a half height of 2 gets its lid at 2.05. Only the first vertex is read, so the new lid
        // is level and spans the full width of the box.
        const f32 lift = static_cast<const b2EdgeShape*>(lid->GetShape())->m_vertex1.y - oldTop;
        b2EdgeShape edge;
        edge.SetTwoSided(b2Vec2(centre.x - halfSize.x, centre.y + halfSize.y + lift),
                         b2Vec2(centre.x + halfSize.x, centre.y + halfSize.y + lift));
        // Friction, filter, user data and the rest must be read before the next line frees the old
        // fixture.
        const b2FixtureDef definition = CopyOfFixture(*lid, edge);
        body->DestroyFixture(lid);
        body->CreateFixture(&definition);
    }
    b2PolygonShape box;
    box.SetAsBox(halfSize.x, halfSize.y, centre, 0.0f);
    const b2FixtureDef definition = CopyOfFixture(*polygon, box);
    body->DestroyFixture(polygon);
    b2Fixture* replaced = body->CreateFixture(&definition);
    if (done)
    {
        // The old fixture pointer is dead by now. A caller that keeps one has to take the new one
        // from here.
        done(replaced);
    }
}

void CPhysicManager::CancelRequests(const void* owner)
{
    for (SRequest& request : m_Requests)
    {
        if (request.m_Kind == eRequestCreate && request.m_Owner == owner)
        {
            // The entry is blanked rather than erased: it becomes a move without a body, which
            // ApplyRequests skips. Dropping the callback also releases whatever it had captured.
            request.m_Build = nullptr;
            request.m_Owner = nullptr;
            request.m_Body = nullptr;
            request.m_Kind = eRequestTransform;
        }
    }
}

void CPhysicManager::ApplyRequests()
{
    // A request applied here may ask for more (a creation's build, a
    // destroy's contact end): the world is unlocked, so those apply at once
    // and the queue only shrinks.
    std::vector<SRequest> requests;
    // Working on a swapped-out list keeps the loop's references valid even if m_Requests is added
    // to meanwhile.
    requests.swap(m_Requests);
    for (size_t i = 0; i < requests.size(); ++i)
    {
        SRequest& request = requests[i];
        switch (request.m_Kind)
        {
        case eRequestTransform:
            if (request.m_Body != nullptr)
            {
                request.m_Body->SetTransform(request.m_Position, request.m_Angle);
            }
            break;
        case eRequestEnable:
            if (request.m_Body != nullptr)
            {
                SetBodyActive(request.m_Body, request.m_Enabled);
            }
            break;
        case eRequestDestroy:
            if (request.m_Body == nullptr)
            {
                break;
            }
            // Later requests for this body would touch freed memory, so they lose their pointer
            // and are skipped. Of move, destroy and enable for one body, the first two run and the
            // enable does nothing.
            for (size_t j = i + 1; j < requests.size(); ++j)
            {
                if (requests[j].m_Body == request.m_Body)
                {
                    requests[j].m_Body = nullptr;
                }
            }
            DestroyNow(request.m_Body, request.m_Record);
            break;
        case eRequestCreate:
            // Without a build callback nobody would receive the body, so none is created.
            if (request.m_Build)
            {
                b2Body* body = m_World->CreateBody(&request.m_Definition);
                request.m_Build(body);
            }
            break;
        case eRequestReplaceBox:
            if (request.m_Body != nullptr)
            {
                ReplaceNow(request.m_Body, request.m_Position, request.m_HalfSize, request.m_Replaced);
            }
            break;
        }
    }
}

// ---- rays --------------------------------------------------------------------

bool CPhysicManager::RayCast(const CKVector2& from, const CKVector2& to, IPhysicRayCallback& callback) const
{
    // Box2D requires a ray of some length (an assertion).
    if (m_World == nullptr || !IsFiniteVector(from) || !IsFiniteVector(to))
    {
        return false;
    }
    const b2Vec2 a(from.x, from.y);
    const b2Vec2 b(to.x, to.y);
    // Also catches ends so close together that the squared length rounds to 0.
    if (!((b - a).LengthSquared() > 0.0f))
    {
        return false;
    }
    CRayCastAdaptor adaptor(callback);
    m_World->RayCast(&adaptor, a, b);
    // True says that the ray was cast, not that it hit something.
    return true;
}

bool CPhysicManager::RayCastNearest(const CKVector2& from, const CKVector2& to, SPhysicRayHit& hit,
                                    bool includeSensors) const
{
    CNearestRayHit nearest(includeSensors);
    // hit is left as it was when the ray was not cast or met nothing that counts.
    if (!RayCast(from, to, nearest) || !nearest.m_Found)
    {
        return false;
    }
    hit = nearest.m_Hit;
    return true;
}

SPhysicTransform CPhysicManager::GetBodyTransform(const b2Body& body)
{
    const b2Transform& xf = body.GetTransform();
    SPhysicTransform transform;
    transform.m_Position = CKVector2(xf.p.x, xf.p.y);
    transform.m_Angle = body.GetAngle();
    transform.m_Cos = xf.q.c;
    transform.m_Sin = xf.q.s;
    return transform;
}

// ---- materials ---------------------------------------------------------------

const char* CPhysicManager::GetPhysicalMaterialName(s32 material)
{
    if (material < 0 || material > ePhysicalMaterialGravel)
    {
        return nullptr;
    }
    return kPhysicalMaterialNames[material];
}

bool CPhysicManager::IsValidPhysicalMaterial(s32 material)
{
    // Water lies between Misc and Gravel and is refused here, as is the undefined material,
    // although both have names. GetPhysicalMaterial does let Water through.
    return (material >= ePhysicalMaterialConcrete && material <= ePhysicalMaterialMisc) ||
           material == ePhysicalMaterialGravel;
}

// Falls back to concrete for a missing material, a missing parameter, one that is not an integer,
// or a number out of range.
s32 CPhysicManager::GetPhysicalMaterial(const Kavu::CMaterial* material)
{
    if (material == nullptr)
    {
        return ePhysicalMaterialConcrete;
    }
    const Kavu::CMaterialSettings& settings = material->GetSettings();
    const Kavu::CParameter& parameter = settings.FindParameter("PhysicalMaterial");
    if (!parameter.IsValid() || parameter.GetType() != Kavu::PARAM_INT)
    {
        return ePhysicalMaterialConcrete;
    }
    s32 value = 0;
    // The settings hand out raw storage, so the bytes are copied rather than read through a cast
    // pointer. The type check above ensures that they hold an integer.
    std::memcpy(&value, settings.GetValue(parameter), sizeof value);
    return value >= ePhysicalMaterialConcrete && value <= ePhysicalMaterialGravel ? value : ePhysicalMaterialConcrete;
}

const char* CPhysicManager::GetImpactEffectName(s32 material, const char* prefix)
{
    // One buffer serves all calls: the next call overwrites the name, so copy it to keep it.
    // Material 2 with the prefix "bullet" gives "fx_bullet_impact_Metal.pyro".
    static char s_Name[260];
    const char* name = GetPhysicalMaterialName(material);
    KStrFormatN(s_Name, sizeof s_Name, "fx_%s_impact_%s.pyro", prefix != nullptr ? prefix : "",
                name != nullptr ? name : "");
    return s_Name;
}

void CPhysicManager::GetImpactTextures(s32 material, Kavu::TTextureHandle* diffuse, Kavu::TTextureHandle* normal,
                                       Kavu::TTextureHandle* diffuse2)
{
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    const char* name = GetPhysicalMaterialName(material);
    if (textures == nullptr)
    {
        // Without a texture manager the caller's handles stay untouched, so they should be
        // initialised beforehand.
        return;
    }
    char texture[128];
    const struct
    {
        const char* m_Format;
        Kavu::TTextureHandle* m_Handle;
    } slots[] = {{"fx_d_impact_%s_diff", diffuse}, {"fx_d_impact_%s_nmap", normal}, {"fx_d_impact_%s_diff", diffuse2}};
    for (const auto& slot : slots)
    {
        // A caller passes null for a texture it does not need. For Wood the diffuse name comes out
        // as "fx_d_impact_Wood_diff".
        if (slot.m_Handle != nullptr)
        {
            KStrFormatN(texture, sizeof texture, slot.m_Format, name != nullptr ? name : "");
            textures->GetTextureHandle(texture, slot.m_Handle);
        }
    }
}

} // namespace game
