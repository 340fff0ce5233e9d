/*
 * Turns the component's XML into Box2D bodies sorted into modes, and keeps those bodies on the
 * owner or on model nodes. LoadMode sets the mode being loaded, BuildShape gathers a plan for each
 * shape, and Realise hands the plan to the physics manager, whose callback adds the fixtures and
 * calls Register. Creation may wait until a world step has ended, so a plan carries everything
 * Register needs. Bodies that are already made come in through AddBody and end in Register too.
 * After loading, PostLoad puts the bodies on the owner, and Update then moves the master_3d ones
 * with their nodes.
 */
#include "jx_assets/physic/game_component_physic_base.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/asset/game_asset.h"

#include "jx_app/physics/game_physic_manager.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_node.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/scene/kavu_node.h"

#include <cmath>
#include <cstring>

namespace game
{

namespace
{

// The z axis is the zero direction for angles, and atan2 gives it as half pi, so this is taken
// off.
constexpr f32 kBaseHalfPi = 1.5707964f;
// Compared with squared lengths: an axis whose projection is shorter than about 0.0032 has no
// usable direction.
constexpr f32 kBaseAxisEpsilon = 0.00001f;

// A text attribute; empty when missing or when it does not fit.
std::string BaseText(const CKXmlNode& node, const char* name, u32 size)
{
    std::vector<char> buffer(size, 0);
    if (!node.GetAttributeText(name, buffer.data(), size))
    {
        return std::string();
    }
    // The last byte is written without a check, so size must be at least 1.
    buffer[size - 1] = 0;
    return std::string(buffer.data());
}

// Tells an attribute that is present but empty from one that is missing, which BaseText cannot do.
bool BaseHasAttribute(const CKXmlNode& node, const char* name)
{
    CKStrUTF8 value;
    return node.GetAttribute(name, value);
}

f32 BaseNonNegative(f32 value)
{
    // A NaN fails the comparison and becomes 0 as well.
    return value > 0.0f ? value : 0.0f;
}

} // namespace

// All that is needed to make and register one body, held until the manager can create it. By then
// the loader may be busy with another mode, so the mode and its attachment are stored here. The
// mode pointer stays good while m_Modes grows, because the modes are held by unique_ptr.
struct CComponentPhysicBase::SBodyPlan
{
    b2BodyDef m_Body;
    std::vector<SFixturePlan> m_Fixtures;
    std::string m_Name;
    std::string m_NodeName;
    s32 m_Category = 1;
    CKVector2 m_Offset;
    bool m_NoRotation = false;
    bool m_NoGravity = false;
    CPhysicMode* m_Mode = nullptr;
    s32 m_AttachedMode = ePhysicAttachedNone;
};

CComponentPhysicBase::CComponentPhysicBase(CAsset* owner) : CComponent(owner), CPhysicBodySet(owner) {}

CComponentPhysicBase::~CComponentPhysicBase()
{
    CPhysicManager* physics = CPhysicManager::GetInstance();
    // With no manager left the records are freed by their unique_ptrs in m_Bodies.
    if (physics == nullptr)
    {
        return;
    }
    // Creation requests waiting in the manager capture this component, so they are withdrawn
    // before it goes.
    physics->CancelRequests(this);
    physics->GetContactReport().PurgeComponent(this);
    // The physics manager frees the records: a body that the world holds
    // while a handler of its step takes this component away keeps its
    // cleared record until it goes, right after the step.
    for (std::unique_ptr<CPhysicBody>& record : m_Bodies)
    {
        physics->ReleaseBodyRecord(record.release());
    }
    m_Bodies.clear();
}

// ---- angles ------------------------------------------------------------------

f32 CComponentPhysicBase::UpAxisAngle(const CKMatrix3& rotation)
{
    // Follows the turned z axis, flattened onto the plane. Unturned, it is (0, 0, 1) and gives 0;
    // turned to point along x, it gives minus half pi.
    CKVector3 u = CKVector3(0.0f, 0.0f, 1.0f).TransformByMatrix3(rotation);
    u.y = 0.0f;
    // An axis that stands along y has no direction in the plane, and the angle falls back to 0.
    // The negated test catches NaN too.
    if (!(u.x * u.x + u.z * u.z > kBaseAxisEpsilon))
    {
        return 0.0f;
    }
    return std::atan2(u.z, u.x) - kBaseHalfPi;
}

// Takes the angle from whichever of the x and z axes keeps the longer shadow on the plane, so it
// still works when one of them stands along y. With the x axis at (0.6, 0, 0.8) and the z axis
// along y, it gives atan2(0.8, 0.6), about 0.93, where UpAxisAngle would give 0. On a tie the z
// axis is used.
f32 CComponentPhysicBase::TwoAxisAngle(const CKMatrix3& rotation)
{
    CKVector3 a = CKVector3(1.0f, 0.0f, 0.0f).TransformByMatrix3(rotation);
    CKVector3 u = CKVector3(0.0f, 0.0f, 1.0f).TransformByMatrix3(rotation);
    a.y = 0.0f;
    u.y = 0.0f;
    const f32 la = a.x * a.x + a.z * a.z;
    const f32 lu = u.x * u.x + u.z * u.z;
    if (!(la > kBaseAxisEpsilon) && !(lu > kBaseAxisEpsilon))
    {
        return 0.0f;
    }
    if (la > lu)
    {
        return std::atan2(a.z, a.x);
    }
    return std::atan2(u.z, u.x) - kBaseHalfPi;
}

void CComponentPhysicBase::PlaceBody(b2Body* body, const b2Vec2& position, f32 angle)
{
    CPhysicManager* physics = CPhysicManager::GetInstance();
    // Placements in this component and its base pass through here, so this one test keeps NaN and
    // infinity out of the world. A refused move is silent: the body stays where it is.
    if (body == nullptr || physics == nullptr || !std::isfinite(position.x) || !std::isfinite(position.y) ||
        !std::isfinite(angle))
    {
        return;
    }
    physics->SetBodyTransform(body, position, angle);
}

// ---- loading -----------------------------------------------------------------

u32 CComponentPhysicBase::ReadCategory(const CKXmlNode& node, u32 fallback)
{
    char group[TEXT_SIZE] = {0};
    if (!node.GetAttributeText("group", group, sizeof group))
    {
        // Groups are inherited: a shape without one takes its mesh2D's or its mode's category, and
        // a mode without one takes the component's.
        return fallback;
    }
    return CPhysicManager::GetGroupCategory(group);
}

void CComponentPhysicBase::Load(const CKXmlNode* element)
{
    if (element == nullptr)
    {
        return;
    }
    const u32 category = ReadCategory(*element, 1);
    for (const CKXmlNode* mode = element->GetChild("mode"); mode != nullptr; mode = mode->GetNextSiblingSameName())
    {
        // Modes from an earlier Load count towards the limit too; those beyond it are dropped
        // without notice.
        if (m_Modes.size() >= MAX_MODES)
        {
            return;
        }
        LoadMode(*mode, category);
    }
}

void CComponentPhysicBase::LoadInstance(const CKXmlNode* element)
{
    // Load is virtual, so a derived class runs its own version. The modes are appended, and as
    // FindMode looks from the newest, an instance's mode hides an earlier one of the same name.
    Load(element);
}

void CComponentPhysicBase::LoadMode(const CKXmlNode& element, u32 componentCategory)
{
    const std::string name = BaseText(element, "name", TEXT_SIZE);
    const u32 category = ReadCategory(element, componentCategory);
    const std::string attached = BaseText(element, "attached_mode", TEXT_SIZE);
    // Reset for each mode, so that one without the attribute does not inherit the attachment of
    // the mode before it.
    m_LoadingAttachedMode = ePhysicAttachedNone;
    if (attached == "master_3d")
    {
        m_LoadingAttachedMode = ePhysicAttachedMaster3D;
        // One such mode is enough to turn on the node pass in Update for the whole component.
        m_HasMaster3D = true;
    }
    else if (attached == "master_physic")
    {
        m_LoadingAttachedMode = ePhysicAttachedMasterPhysic;
    }
    m_Modes.push_back(std::make_unique<CPhysicMode>());
    CPhysicMode* mode = m_Modes.back().get();
    mode->m_Key = KCRC32String(name.c_str());
    mode->m_AttachedMode = m_LoadingAttachedMode;
    // Later AddBody calls read this as well, so a body added after loading joins the mode loaded
    // last.
    m_LoadingMode = mode;

    // The main body's name is known before the bodies: they may only come
    // after the step.
    const CKXmlNode* firstShape = element.GetChild("shape");
    // A master attribute wins even when it is empty. Otherwise the first direct shape child names
    // the main body, and with use_master_shape off the mode has no main name and JoinMode picks
    // none.
    if (BaseHasAttribute(element, "master"))
    {
        mode->m_HasMainName = true;
        mode->m_MainHash = KCRC32StringNoCase(BaseText(element, "master", TEXT_SIZE).c_str());
    }
    else if (element.GetAttributeBool("use_master_shape", true) && firstShape != nullptr)
    {
        mode->m_HasMainName = true;
        mode->m_MainHash = KCRC32StringNoCase(BaseText(*firstShape, "name", SHAPE_NAME_SIZE).c_str());
    }

    // The order of these three passes matters for equal names: JoinMode keeps the first match as
    // main body, while FindBody returns the newest.
    BuildShapes(element, category);
    for (const CKXmlNode* r = element.GetChild("resource"); r != nullptr; r = r->GetNextSiblingSameName())
    {
        BuildResource(*r, category);
    }
    for (const CKXmlNode* m = element.GetChild("mesh2D"); m != nullptr; m = m->GetNextSiblingSameName())
    {
        BuildShapes(*m, ReadCategory(*m, category));
    }
}

void CComponentPhysicBase::BuildShapes(const CKXmlNode& parent, u32 category)
{
    for (const CKXmlNode* shape = parent.GetChild("shape"); shape != nullptr; shape = shape->GetNextSiblingSameName())
    {
        BuildShape(*shape, category);
    }
}

void CComponentPhysicBase::BuildShape(const CKXmlNode& shape, u32 defaultCategory)
{
    SBodyPlan plan;
    plan.m_Name = BaseText(shape, "name", SHAPE_NAME_SIZE);
    // Skipped before any member is written, so this shape has no effect on the component's flags.
    if (plan.m_Name == "back_mesh_0")
    {
        return;
    }
    bool isStatic = shape.GetAttributeBool("is_static", false);
    if (m_LoadingAttachedMode == ePhysicAttachedMaster3D)
    {
        m_DrivenBy3D = true;
        // The nodes lead in this mode, so is_static in the XML is overruled and the body gets no
        // density of its own here.
        isStatic = true;
    }
    const bool controller = shape.GetAttributeBool("controller", false);
    // One flag serves the whole component, and the shape read last decides it.
    m_Controller = controller;
    plan.m_Category = s32(ReadCategory(shape, defaultCategory));

    b2FixtureDef fixture;
    // Box2D keeps filter bits in 16 bits, so category bits above those are cut off. The mask is
    // looked up from the full category, and group index 0 leaves the decision to category and
    // mask.
    fixture.filter.categoryBits = u16(plan.m_Category);
    fixture.filter.maskBits = u16(CPhysicManager::GetGroupMask(u32(plan.m_Category)));
    fixture.filter.groupIndex = 0;
    const f32 density = BaseNonNegative(CPhysicShapes::ReadFloat(shape, "density", 10.0f));
    if (IsTrigger())
    {
        fixture.isSensor = true;
        fixture.density = 0.0f;
        // Box2D makes no contact between two bodies when neither is dynamic, so a static trigger
        // notices dynamic bodies alone. A controller's trigger is dynamic and can meet static ones
        // as well.
        plan.m_Body.type = controller ? b2_dynamicBody : b2_staticBody;
    }
    else if (isStatic)
    {
        fixture.density = 0.0f;
        // Kinematic is the Box2D type for bodies moved from outside, and Update moves a master_3d
        // body every frame.
        plan.m_Body.type = m_LoadingAttachedMode == ePhysicAttachedMaster3D ? b2_kinematicBody : b2_staticBody;
    }
    else
    {
        plan.m_Body.type = b2_dynamicBody;
        fixture.density = density;
        fixture.friction = BaseNonNegative(CPhysicShapes::ReadFloat(shape, "friction", 0.0f));
        fixture.restitution = CPhysicShapes::ReadFloat(shape, "restitution", 0.0f);
        if (controller)
        {
            // A controller must answer at any moment, so it may not fall asleep. Contacts cannot
            // tip it over, and as a bullet it is also checked for tunnelling against other dynamic
            // bodies.
            plan.m_Body.allowSleep = false;
            plan.m_Body.fixedRotation = true;
            plan.m_Body.bullet = true;
        }
    }
    if (const CKXmlNode* material = shape.GetChild("material"))
    {
        // A material sets the density again even for triggers and static bodies, and its missing
        // values default to 0.5 instead of 0.
        fixture.density = density;
        fixture.restitution = CPhysicShapes::ReadFloat(*material, "restitution", 0.5f);
        fixture.friction = BaseNonNegative(CPhysicShapes::ReadFloat(*material, "static_friction", 0.5f));
    }
    const bool useGravity = shape.GetAttributeBool("use_gravity", true);
    if (!useGravity)
    {
        // This has to come after the material: a shape of density 5 with a material gets 5 there,
        // and use_gravity off then brings it down to 0.
        fixture.density = 0.0f;
    }
    plan.m_NodeName = BaseText(shape, "node_name", TEXT_SIZE);
    plan.m_NoRotation = shape.GetAttributeBool("no_rotation", false);
    // SetBodyEnabled in the derived class reads this flag and does not move such a body onto the
    // owner.
    plan.m_NoGravity = !useGravity;
    plan.m_Offset = CKVector2(CPhysicShapes::ReadFloat(shape, "offset_3D_x", 0.0f),
                              CPhysicShapes::ReadFloat(shape, "offset_3D_z", 0.0f));
    plan.m_Mode = m_LoadingMode;
    plan.m_AttachedMode = m_LoadingAttachedMode;

    char type[TEXT_SIZE] = {0};
    // A mesh with more triangles than the limit is spread over several bodies. One with exactly
    // the limit still becomes a single body.
    if (shape.GetAttributeText("type", type, sizeof type) && std::strcmp(type, "mesh") == 0 &&
        shape.GetChildCount("triangle") > CPhysicShapes::MESH_SPLIT_TRIANGLES)
    {
        BuildMeshSlabs(shape, fixture, plan);
        return;
    }
    CPhysicShapes::Build(shape, IsTrigger(), fixture, plan.m_Fixtures);
    Realise(std::move(plan));
}

void CComponentPhysicBase::BuildMeshSlabs(const CKXmlNode& shape, const b2FixtureDef& fixture, const SBodyPlan& base)
{
    SMeshPlan mesh;
    CPhysicShapes::ReadMesh(shape, mesh);
    std::vector<std::vector<u32>> slabs;
    CPhysicShapes::SplitMesh(mesh, slabs);
    for (u32 i = 0; i < slabs.size(); ++i)
    {
        // Each slab starts from a copy of the shared settings, so the slabs differ only in name
        // and fixtures.
        SBodyPlan plan = base;
        char name[128];
        // A shape named wall gives wall_0, wall_1 and so on. The suffix is part of the hashed
        // name, so a lookup by name or a mode's master attribute has to include it.
        FormatString128(name, "%s_%d", base.m_Name.c_str(), s32(i));
        plan.m_Name = name;
        for (u32 t : slabs[i])
        {
            CPhysicShapes::AddPolygon(mesh.m_Triangles[t].data(), 3, fixture, plan.m_Fixtures);
        }
        Realise(std::move(plan));
    }
}

void CComponentPhysicBase::BuildResource(const CKXmlNode& resource, u32 category)
{
    CPhysicManager* physics = CPhysicManager::GetInstance();
    // The mesh's body is made at once, not through a queued request as in Realise, so a resource
    // met during a step is left out.
    if (physics == nullptr || physics->IsWorldLocked())
    {
        return;
    }
    const std::string file = BaseText(resource, "filename", TEXT_SIZE);
    b2Body* body = physics->LoadCollisionMesh(file.c_str(), false);
    if (body == nullptr)
    {
        return;
    }
    // A file that gave no triangle leaves no empty body behind.
    if (body->GetFixtureList() == nullptr)
    {
        physics->DestroyBody(body);
        return;
    }
    const CKVector2 offset(CPhysicShapes::ReadFloat(resource, "offset_3D_x", 0.0f),
                           CPhysicShapes::ReadFloat(resource, "offset_3D_z", 0.0f));
    // AddBody hands the body to Register, which destroys it when no room is left, so it must not
    // be used after this call.
    AddBody(body, BaseText(resource, "name", TEXT_SIZE).c_str(), BaseText(resource, "node_name", TEXT_SIZE).c_str(),
            s32(ReadCategory(resource, category)), offset);
}

void CComponentPhysicBase::Realise(SBodyPlan&& plan)
{
    CPhysicManager* physics = CPhysicManager::GetInstance();
    // A shape that made no fixture makes no body.
    if (physics == nullptr || plan.m_Fixtures.empty())
    {
        return;
    }
    // The callback may run after this method has returned, so it shares ownership of the plan
    // instead of pointing at a local.
    auto shared = std::make_shared<SBodyPlan>(std::move(plan));
    physics->CreateBody(
        shared->m_Body,
        [this, shared](b2Body* body)
        {
            for (SFixturePlan& fixture : shared->m_Fixtures)
            {
                // The pointer is taken now that the plan has reached its final place; one taken
                // earlier might not survive the moves. Box2D copies the shape in CreateFixture, so
                // the plan can be freed afterwards.
                fixture.m_Definition.shape = fixture.GetShape();
                // A fixture that would leave the body no turning inertia is
                // left out, as a shape that cannot be built is.
                if (FixtureKeepsInertia(body, fixture.m_Definition))
                {
                    body->CreateFixture(&fixture.m_Definition);
                }
            }
            // Every fixture may have been turned down, and then the body goes without ever getting
            // a record.
            if (body->GetFixtureList() == nullptr)
            {
                CPhysicManager::GetInstance()->DestroyBody(body);
                return;
            }
            // Box2D works out the mass again when a fixture with density is added, so this has to
            // wait until the loop is done.
            KeepDynamicMass(body);
            Register(body, *shared);
        },
        this);
}

CPhysicBody* CComponentPhysicBase::Register(b2Body* body, const SBodyPlan& plan)
{
    // Register owns the body from here on. If the component or the mode is full, the body is
    // destroyed and the caller gets null.
    if (m_Bodies.size() >= MAX_BODIES ||
        (plan.m_Mode != nullptr && plan.m_Mode->m_Bodies.size() >= CPhysicMode::MAX_BODIES))
    {
        CPhysicManager::GetInstance()->DestroyBody(body);
        return nullptr;
    }
    auto record = std::make_unique<CPhysicBody>();
    CPhysicBody* r = record.get();
    r->m_Body = body;
    r->m_Component = this;
    r->m_Owner = this;
    if (b2Fixture* first = body->GetFixtureList())
    {
        // Box2D puts a new fixture at the head of the list, so for a body of several fixtures this
        // is the one added last.
        r->m_Shape = first->GetShape();
        r->m_Kind = first->GetType() == b2Shape::e_polygon  ? ePhysicKindPolygon
                    : first->GetType() == b2Shape::e_circle ? ePhysicKindCircle
                                                            : ePhysicKindOther;
    }
    r->m_Name = plan.m_Name;
    r->m_NameHash = KCRC32StringNoCase(plan.m_Name.c_str());
    // 0 stands for no node name, and FindBodyNode skips that lookup.
    r->m_NodeHash = plan.m_NodeName.empty() ? 0 : KCRC32StringNoCase(plan.m_NodeName.c_str());
    r->m_AttachedMode = plan.m_AttachedMode;
    r->m_Category = plan.m_Category;
    r->m_Offset = plan.m_Offset;
    r->m_NoRotation = plan.m_NoRotation;
    r->m_NoGravity = plan.m_NoGravity;
    // The body keeps the raw pointer. It stays good when the unique_ptr moves into m_Bodies,
    // because the record itself does not move.
    SetBodyRecord(body, r);
    m_Bodies.push_back(std::move(record));
    JoinMode(plan.m_Mode, r);
    return r;
}

void CComponentPhysicBase::JoinMode(CPhysicMode* mode, CPhysicBody* record)
{
    if (mode == nullptr)
    {
        return;
    }
    mode->m_Bodies.push_back(record);
    // The first record with the main name wins and later ones do not replace it. Names are
    // compared by their case-blind hash.
    if (mode->m_MainBody == nullptr && mode->m_HasMainName && record->m_NameHash == mode->m_MainHash)
    {
        mode->m_MainBody = record;
    }
}

CPhysicBody* CComponentPhysicBase::AddBody(b2Body* body, const char* name, const char* nodeName, s32 category,
                                           const CKVector2& offset)
{
    if (body == nullptr)
    {
        return nullptr;
    }
    SBodyPlan plan;
    plan.m_Name = name != nullptr ? name : "";
    plan.m_NodeName = nodeName != nullptr ? nodeName : "";
    plan.m_Category = category;
    plan.m_Offset = offset;
    // The mode and the attachment come from the loader's state, not from the caller, so the body
    // joins the mode set last.
    plan.m_Mode = m_LoadingMode;
    plan.m_AttachedMode = m_LoadingAttachedMode;
    return Register(body, plan);
}

CPhysicBody* CComponentPhysicBase::AddBody(b2Body* body)
{
    // A body added with nothing loaded needs a mode to belong to, so one is made first.
    // OnDefaultMode then lets a derived class take it as the current mode; later calls find
    // m_Modes filled and skip this.
    if (body != nullptr && m_Modes.empty())
    {
        m_Modes.push_back(std::make_unique<CPhysicMode>());
        CPhysicMode* mode = m_Modes.back().get();
        mode->m_Key = KCRC32String("");
        mode->m_HasMainName = true;
        mode->m_MainHash = KCRC32StringNoCase("");
        m_LoadingMode = mode;
        m_LoadingAttachedMode = ePhysicAttachedNone;
        OnDefaultMode(mode);
    }
    return AddBody(body, "", "", 1, CKVector2(0.0f, 0.0f));
}

CPhysicBody* CComponentPhysicBase::AddBox(const CKVector3& centre, const CKVector3& halfSize, const char* name)
{
    CPhysicManager* physics = CPhysicManager::GetInstance();
    // The body is made directly in the world, which Box2D forbids during a step, so the caller
    // gets null then and has to try again later.
    if (physics == nullptr || physics->GetWorld() == nullptr || physics->IsWorldLocked())
    {
        return nullptr;
    }
    b2FixtureDef fixture;
    std::vector<SFixturePlan> plans;
    const b2Vec2 c(centre.x, centre.z);
    // Corners run anticlockwise in the plane, and the heights are ignored. Centre (2, 3) with half
    // sizes 1 and 0.5 gives corners from (1, 2.5) to (3, 3.5).
    const b2Vec2 corners[4] = {b2Vec2(c.x - halfSize.x, c.y - halfSize.z), b2Vec2(c.x + halfSize.x, c.y - halfSize.z),
                               b2Vec2(c.x + halfSize.x, c.y + halfSize.z), b2Vec2(c.x - halfSize.x, c.y + halfSize.z)};
    // AddPolygon serves purely as a test here, and its plans are not used. A flat or degenerate
    // box is turned away before any body exists, so nothing has to be undone.
    if (!(halfSize.x > 0.0f) || !(halfSize.z > 0.0f) || !CPhysicShapes::AddPolygon(corners, 4, fixture, plans))
    {
        return nullptr;
    }
    // The default definition is a static body at the origin. The centre goes into the shape
    // instead, so it remains an offset from the body when the body is placed on the owner.
    b2BodyDef definition;
    b2Body* body = physics->GetWorld()->CreateBody(&definition);
    b2PolygonShape box;
    box.SetAsBox(halfSize.x, halfSize.z, c, 0.0f);
    fixture.shape = &box;
    body->CreateFixture(&fixture);
    return AddBody(body, name, "", 1, CKVector2(0.0f, 0.0f));
}

// Accepts exactly one polygon of four corners, with any number of edges beside it; a circle, a
// chain or another polygon rules the body out. Angles are not checked, so any four-cornered
// polygon passes. A null record or body gives zero boxes and false.
bool CComponentPhysicBase::IsBoxBody(const CPhysicBody* record)
{
    const b2Body* body = record != nullptr ? record->m_Body : nullptr;
    u32 boxes = 0;
    for (const b2Fixture* f = body != nullptr ? body->GetFixtureList() : nullptr; f != nullptr; f = f->GetNext())
    {
        if (f->GetType() == b2Shape::e_polygon && static_cast<const b2PolygonShape*>(f->GetShape())->m_count == 4)
        {
            ++boxes;
        }
        else if (f->GetType() != b2Shape::e_edge)
        {
            return false;
        }
    }
    return boxes == 1;
}

static const b2PolygonShape* FirstPolygonOf(const b2Body& body)
{
    for (const b2Fixture* f = body.GetFixtureList(); f != nullptr; f = f->GetNext())
    {
        if (f->GetType() == b2Shape::e_polygon)
        {
            return static_cast<const b2PolygonShape*>(f->GetShape());
        }
    }
    return nullptr;
}

bool CComponentPhysicBase::ReshapeBox(CPhysicBody* record, const CKVector2& halfSize)
{
    CPhysicManager* physics = CPhysicManager::GetInstance();
    if (physics == nullptr || !IsBoxBody(record))
    {
        return false;
    }
    // IsBoxBody has proved that a polygon exists, so the result needs no null check. The centroid
    // keeps the new box where the old one was, also for a box that AddBox built off the body's
    // origin.
    const b2Vec2 centre = FirstPolygonOf(*record->m_Body)->m_centroid;
    // The record outlives a replacement queued in the step: its body's
    // destruction is queued after it.
    const bool done = physics->ReplaceWithBox(record->m_Body, centre, b2Vec2(halfSize.x, halfSize.y),
                                              [record](b2Fixture*)
                                              { record->m_Shape = record->m_Body->GetFixtureList()->GetShape(); });
    if (done)
    {
        record->m_BoxHalfSize = halfSize;
    }
    return done;
}

// ---- lookups -----------------------------------------------------------------

CPhysicBody* CComponentPhysicBase::FindBody(const char* name) const
{
    const u32 hash = KCRC32StringNoCase(name);
    // Searched from the newest, so a body registered later hides an older one of the same name.
    for (auto it = m_Bodies.rbegin(); it != m_Bodies.rend(); ++it)
    {
        if ((*it)->m_NameHash == hash)
        {
            return it->get();
        }
    }
    return nullptr;
}

CPhysicMode* CComponentPhysicBase::FindMode(const char* name) const
{
    const u32 key = KCRC32String(name);
    for (auto it = m_Modes.rbegin(); it != m_Modes.rend(); ++it)
    {
        // Modes are keyed with KCRC32String, the function LoadMode uses, and not with the NoCase
        // hash that body names get. The two kinds of hash must not be mixed.
        if ((*it)->m_Key == key)
        {
            return it->get();
        }
    }
    return nullptr;
}

SBodyAttachment CComponentPhysicBase::GetBodyAttachment(u32 index) const
{
    SBodyAttachment attachment;
    // An index out of range gives the attachment's default values, so the caller needs no check of
    // its own.
    if (const CPhysicBody* record = GetPhysicBody(index))
    {
        attachment.m_Mode = u32(record->m_AttachedMode);
        attachment.m_NameHash = record->m_NameHash;
        attachment.m_NodeHash = record->m_NodeHash;
        attachment.m_NoRotation = record->m_NoRotation;
    }
    return attachment;
}

void CComponentPhysicBase::MoveBody(u32 index, const CKVector2& position, f32 angle)
{
    if (const CPhysicBody* record = GetPhysicBody(index))
    {
        // The angle is applied as given, even to a record marked no_rotation; SetBodyPosition is
        // the call that heeds that flag.
        PlaceBody(record->m_Body, b2Vec2(position.x, position.y), angle);
    }
}

CPhysicBody* CComponentPhysicBase::GetPhysicBody(u32 index) const
{
    // Records stand in the order they were registered. A creation that waits for the end of a step
    // registers late, so an index need not match the order in the XML.
    return index < m_Bodies.size() ? m_Bodies[index].get() : nullptr;
}

void CComponentPhysicBase::SetBodyPosition(CPhysicBody* record, const b2Vec2& point)
{
    if (record == nullptr || record->m_Body == nullptr)
    {
        return;
    }
    // A record that may not turn is set to 0, and any other keeps the angle it has.
    PlaceBody(record->m_Body, point, record->m_NoRotation ? 0.0f : record->m_Body->GetAngle());
}

Kavu::CNode* CComponentPhysicBase::FindBodyNode(const CPhysicBody& record) const
{
    const CComponentActor* actor = GetOwner()->GetActor();
    Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr;
    if (model == nullptr)
    {
        return nullptr;
    }
    // The body's own name is tried first, then its node_name, and the root stands in when neither
    // is found. With a model loaded, a misspelt name therefore ties the body to the root instead
    // of failing.
    Kavu::CNode* node = record.m_NameHash != 0 ? model->FindNodeByCrc(record.m_NameHash) : nullptr;
    if (node == nullptr && record.m_NodeHash != 0)
    {
        node = model->FindNodeByCrc(record.m_NodeHash);
    }
    return node != nullptr ? node : model->GetRoot();
}

// ---- placement ---------------------------------------------------------------

void CComponentPhysicBase::PostLoad()
{
    Kavu::CNode& node = GetOwner()->GetNode();
    // The matrix is brought up to date first, since the position and angle below are read from it.
    node.UpdateWorldMatrix();
    const CKVector3 position = node.GetWorldPosition();
    const f32 angle = TwoAxisAngle(node.GetWorldMatrix().GetMatrix3());
    for (const std::unique_ptr<CPhysicBody>& record : m_Bodies)
    {
        // All modes are placed, not just the current one. A body still waiting to be created has
        // no record yet and is not reached here.
        PlaceBody(record->m_Body, b2Vec2(position.x, position.z), angle);
    }
}

void CComponentPhysicBase::Update(u32 frameTime)
{
    (void)frameTime;
    // Nothing here needs doing unless some mode is led by the model, and without an actor there
    // are no nodes to follow.
    if (!m_HasMaster3D || GetOwner()->GetActor() == nullptr)
    {
        return;
    }
    Kavu::CNode& owner = GetOwner()->GetNode();
    owner.UpdateWorldMatrix();
    const CKVector3 ownerAt = owner.GetWorldPosition();
    for (const std::unique_ptr<CPhysicBody>& record : m_Bodies)
    {
        if (record->m_AttachedMode != ePhysicAttachedMaster3D || record->m_Shape == nullptr)
        {
            continue;
        }
        Kavu::CNode* node = FindBodyNode(*record);
        if (node == nullptr)
        {
            continue;
        }
        node->UpdateWorldMatrix();
        const CKVector3 position = node->GetWorldPosition();
        // Kept so that the derived class can turn the body's point back into the owner's. An owner
        // at (10, 4) and a node at (12, 5) give (2, 1).
        record->m_NodeOffset = CKVector2(position.x - ownerAt.x, position.z - ownerAt.z);
        // A body marked no_rotation follows the node's place but not its turn.
        const f32 angle = record->m_NoRotation ? 0.0f : TwoAxisAngle(node->GetObjectMatrix().GetMatrix3());
        PlaceBody(record->m_Body, b2Vec2(position.x, position.z), angle);
    }
}

} // namespace game
