/*
 * Turns a shape element into Box2D fixture plans, without touching the world. Build picks a
 * builder by the element's type; the builder reads its attributes, works out corners or centres
 * and hands them to one of the four Add functions. These refuse bad geometry before Box2D sees it,
 * and otherwise append one plan to the caller's list, so a builder's result is the number of plans
 * added. For meshes, ReadMesh gathers the usable triangles, which BuildMesh turns into one polygon
 * each and SplitMesh sorts into vertical slabs.
 */
#include "jx_assets/physic/game_physic_shapes.h"

#include "jx_core/xml/jx_xml_node.h"

#include <cmath>
#include <cstring>

namespace game
{

namespace
{

// 45 degrees in radians; the constant below is half of it, 22.5 degrees.
constexpr f32 kShapeEighthTurn = 0.7853982f;
constexpr f32 kShapeSixteenthTurn = 0.3926991f;

bool IsShapeType(const char* type, const char* name)
{
    return std::strcmp(type, name) == 0;
}

// Normalize works in place and leaves a vector of nearly no length as it is; AddEdge refuses such
// short edges before it calls this.
b2Vec2 ShapeUnit(const b2Vec2& v)
{
    b2Vec2 u = v;
    u.Normalize();
    return u;
}

} // namespace

// The default constructor of b2Vec2 sets nothing, so without this the corners a shape does not use
// would carry stale memory into each copy of the plan.
SFixturePlan::SFixturePlan()
{
    for (b2Vec2& v : m_Polygon.m_vertices)
    {
        v.SetZero();
    }
    for (b2Vec2& n : m_Polygon.m_normals)
    {
        n.SetZero();
    }
    m_Circle.m_p.SetZero();
    m_Edge.m_vertex0.SetZero();
    m_Edge.m_vertex1.SetZero();
    m_Edge.m_vertex2.SetZero();
    m_Edge.m_vertex3.SetZero();
    m_Edge.m_oneSided = false;
}

// The pointer leads into this plan, so it lasts only while the plan stays in place: a vector that
// grows moves its plans. The Add functions therefore leave the definition's shape pointer as the
// caller gave it.
const b2Shape* SFixturePlan::GetShape() const
{
    switch (m_Shape)
    {
    case eCircle:
        return &m_Circle;
    case eEdge:
        return &m_Edge;
    default:
        return &m_Polygon;
    }
}

f32 CPhysicShapes::ReadFloat(const CKXmlNode& node, const char* name, f32 fallback)
{
    const f32 value = node.GetAttributeFloat(name, fallback);
    // A value that parses to infinity or NaN counts as missing, which keeps it out of the corner
    // arithmetic.
    return std::isfinite(value) ? value : fallback;
}

bool CPhysicShapes::IsUsable(const b2Vec2& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::fabs(v.x) <= MAX_COORDINATE &&
           std::fabs(v.y) <= MAX_COORDINATE;
}

// All or nothing: a refused polygon adds no plan. The corners must pass both tests before Set,
// which expects a valid polygon and builds the convex hull itself.
bool CPhysicShapes::AddPolygon(const b2Vec2* corners, s32 count, const b2FixtureDef& fixture,
                               std::vector<SFixturePlan>& out)
{
    for (s32 i = 0; i < count; ++i)
    {
        if (!IsUsable(corners[i]))
        {
            return false;
        }
    }
    if (!IsPolygonAccepted(corners, count))
    {
        return false;
    }
    SFixturePlan plan;
    plan.m_Shape = SFixturePlan::ePolygon;
    plan.m_Polygon.Set(corners, count);
    plan.m_Polygon.m_radius = POLYGON_RADIUS;
    plan.m_Definition = fixture;
    out.push_back(plan);
    return true;
}

bool CPhysicShapes::AddBox(f32 hx, f32 hy, const b2Vec2& centre, const b2FixtureDef& fixture,
                           std::vector<SFixturePlan>& out)
{
    // A box of no or negative extent would be an inverted polygon.
    if (!(hx > 0.0f) || !(hy > 0.0f))
    {
        return false;
    }
    const b2Vec2 corners[4] = {b2Vec2(centre.x - hx, centre.y - hy), b2Vec2(centre.x + hx, centre.y - hy),
                               b2Vec2(centre.x + hx, centre.y + hy), b2Vec2(centre.x - hx, centre.y + hy)};
    for (const b2Vec2& c : corners)
    {
        if (!IsUsable(c))
        {
            return false;
        }
    }
    if (!IsPolygonAccepted(corners, 4))
    {
        return false;
    }
    SFixturePlan plan;
    plan.m_Shape = SFixturePlan::ePolygon;
    // SetAsBox writes the four corners and normals directly, with no hull to compute; the corner
    // array above serves only for the tests.
    plan.m_Polygon.SetAsBox(hx, hy, centre, 0.0f);
    plan.m_Polygon.m_radius = POLYGON_RADIUS;
    plan.m_Definition = fixture;
    out.push_back(plan);
    return true;
}

bool CPhysicShapes::AddCircle(f32 radius, const b2Vec2& centre, const b2FixtureDef& fixture,
                              std::vector<SFixturePlan>& out)
{
    // Written as a negated comparison so that a NaN radius is refused too.
    if (!(radius > 0.0f) || radius > MAX_COORDINATE || !IsUsable(centre))
    {
        return false;
    }
    SFixturePlan plan;
    plan.m_Shape = SFixturePlan::eCircle;
    plan.m_Circle.m_radius = radius;
    plan.m_Circle.m_p = centre;
    plan.m_Definition = fixture;
    out.push_back(plan);
    return true;
}

bool CPhysicShapes::AddEdge(const b2Vec2& a, const b2Vec2& b, const b2FixtureDef& fixture,
                            std::vector<SFixturePlan>& out)
{
    // Squared lengths are compared, which avoids a square root. An edge whose ends are closer than
    // the weld distance has no reliable direction.
    if (!IsUsable(a) || !IsUsable(b) || b2DistanceSquared(a, b) < BOX2D_WELD_DISTANCE * BOX2D_WELD_DISTANCE)
    {
        return false;
    }
    SFixturePlan plan;
    plan.m_Shape = SFixturePlan::eEdge;
    // Two-sided, as the levels were made; the ghost corners are kept in
    // the shape for its readers only.
    plan.m_Edge.SetTwoSided(a, b);
    // Each ghost corner lies one unit beyond its end, on the line of the edge: for a (0, 0) and b
    // (4, 0) they are (-1, 0) and (5, 0).
    plan.m_Edge.m_vertex0 = a + ShapeUnit(a - b);
    plan.m_Edge.m_vertex3 = b + ShapeUnit(b - a);
    plan.m_Definition = fixture;
    // An edge stays solid even when the fixture passed in asks for a sensor.
    plan.m_Definition.isSensor = false;
    out.push_back(plan);
    return true;
}

u32 CPhysicShapes::BuildPlayer(const CKXmlNode& shape, const b2FixtureDef& fixture, std::vector<SFixturePlan>& out)
{
    const f32 sx = ReadFloat(shape, "size_x", 1.0f);
    const f32 sz = ReadFloat(shape, "size_z", 1.0f);
    const f32 ox = ReadFloat(shape, "offset_3D_x", 0.0f);
    const f32 oz = ReadFloat(shape, "offset_3D_z", 0.0f);
    const f32 c = PLAYER_CORNER_CUT;
    // A box with its four corners cut, listed counter-clockwise; sizes are half extents. The
    // offset is added here, whereas the box, capsule, hexagon and sphere subtract it.
    const b2Vec2 corners[8] = {b2Vec2(ox - sx, oz + sz - c), b2Vec2(ox - sx, oz - sz + c), b2Vec2(ox - sx + c, oz - sz),
                               b2Vec2(ox + sx - c, oz - sz), b2Vec2(ox + sx, oz - sz + c), b2Vec2(ox + sx, oz + sz - c),
                               b2Vec2(ox + sx - c, oz + sz), b2Vec2(ox - sx + c, oz + sz)};
    return AddPolygon(corners, 8, fixture, out) ? 1 : 0;
}

u32 CPhysicShapes::BuildBox(const CKXmlNode& shape, bool trigger, const b2FixtureDef& fixture,
                            std::vector<SFixturePlan>& out)
{
    const f32 sx = ReadFloat(shape, "size_x", 1.0f);
    const f32 sy = ReadFloat(shape, "size_y", 1.0f);
    const f32 sz = ReadFloat(shape, "size_z", 1.0f);
    const f32 ox = ReadFloat(shape, "offset_3D_x", 0.0f);
    const f32 oy = ReadFloat(shape, "offset_3D_y", 0.0f);
    const f32 oz = ReadFloat(shape, "offset_3D_z", 0.0f);
    // A trigger lies in (x, y) and takes size_y as its half height; a solid box lies in (x, z). A
    // trigger returns here, so it gets no lid.
    if (trigger)
    {
        return AddBox(sx, sy, b2Vec2(-ox, -oy), fixture, out) ? 1 : 0;
    }
    u32 made = AddBox(sx, sz, b2Vec2(-ox, -oz), fixture, out) ? 1 : 0;
    if (!shape.GetAttributeBool("use_ghost_edges", true))
    {
        return made;
    }
    // A lid just above the top, so that a body landing on a row of boxes
    // slides over their seams.
    const f32 y = sz - oz + GHOST_EDGE_LIFT;
    // With size_x 2, size_z 1 and offset x 1, the box spans x from -3 to 1 with its top at 1, and
    // the lid runs over the same span, GHOST_EDGE_LIFT higher. The result is then 2.
    made += AddEdge(b2Vec2(-sx - ox, y), b2Vec2(sx - ox, y), fixture, out) ? 1 : 0;
    return made;
}

u32 CPhysicShapes::BuildCapsule(const CKXmlNode& shape, const b2FixtureDef& fixture, std::vector<SFixturePlan>& out)
{
    const f32 r = ReadFloat(shape, "radius", 1.0f);
    const f32 h = ReadFloat(shape, "height", 1.0f);
    const f32 ox = ReadFloat(shape, "offset_3D_x", 0.0f);
    const f32 oz = ReadFloat(shape, "offset_3D_z", 0.0f);
    u32 made = 0;
    // The defaults (r 1, h 1) leave no room for the middle box: none then.
    if (h / 2.0f - r > 0.0f)
    {
        made += AddBox(r, h / 2.0f - r, b2Vec2(-ox, -oz), fixture, out) ? 1 : 0;
    }
    // The end circles are a tenth wider than the box, and their centres are drawn in to match, so
    // the total height stays h. For r 1 and h 4 the box reaches 1 up and down, and circles of
    // radius 1.1 centred 0.9 away reach 2.
    const f32 rc = r + r / 10.0f;
    made += AddCircle(rc, b2Vec2(-ox, -oz - (h / 2.0f - rc)), fixture, out) ? 1 : 0;
    made += AddCircle(rc, b2Vec2(-ox, -oz + (h / 2.0f - rc)), fixture, out) ? 1 : 0;
    return made;
}

u32 CPhysicShapes::BuildHexagon(const CKXmlNode& shape, bool trigger, const b2FixtureDef& fixture,
                                std::vector<SFixturePlan>& out)
{
    const f32 r = ReadFloat(shape, "radius", 1.0f);
    const f32 ox = ReadFloat(shape, "offset_3D_x", 0.0f);
    const f32 oy = trigger ? ReadFloat(shape, "offset_3D_y", 0.0f) : ReadFloat(shape, "offset_3D_z", 0.0f);
    b2Vec2 corners[8];
    for (u32 k = 0; k < 8; ++k)
    {
        // The shape has eight corners. Starting at 22.5 degrees instead of 0 gives it a flat top
        // and bottom: for radius 1 the first corner is about (0.92, 0.38).
        const f32 theta = f32(k) * kShapeEighthTurn + kShapeSixteenthTurn;
        corners[k].Set(r * std::cos(theta) - ox, r * std::sin(theta) - oy);
    }
    return AddPolygon(corners, 8, fixture, out) ? 1 : 0;
}

u32 CPhysicShapes::BuildSphere(const CKXmlNode& shape, const b2FixtureDef& fixture, std::vector<SFixturePlan>& out)
{
    const f32 r = ReadFloat(shape, "radius", 1.0f);
    const f32 ox = ReadFloat(shape, "offset_3D_x", 0.0f);
    const f32 oz = ReadFloat(shape, "offset_3D_z", 0.0f);
    return AddCircle(r, b2Vec2(-ox, -oz), fixture, out) ? 1 : 0;
}

u32 CPhysicShapes::BuildPrism(const CKXmlNode& shape, const b2FixtureDef& fixture, std::vector<SFixturePlan>& out)
{
    const f32 r = ReadFloat(shape, "radius", 1.0f);
    const f32 h = ReadFloat(shape, "height", 1.0f);
    // The origin is at the middle of the base, not at the centre, and no offset is read. For r 1
    // and h 4 the base runs from -0.5 to 0.5 at height 0, the sides stand at -1 and 1 from 0.5 to
    // 3.5, and the top is at 4.
    const b2Vec2 corners[8] = {b2Vec2(r / 2.0f, 0.0f), b2Vec2(r, r / 2.0f),    b2Vec2(r, h - r / 2.0f),
                               b2Vec2(r / 2.0f, h),    b2Vec2(-r / 2.0f, h),   b2Vec2(-r, h - r / 2.0f),
                               b2Vec2(-r, r / 2.0f),   b2Vec2(-r / 2.0f, 0.0f)};
    return AddPolygon(corners, 8, fixture, out) ? 1 : 0;
}

u32 CPhysicShapes::BuildEdge(const CKXmlNode& shape, const b2FixtureDef& fixture, std::vector<SFixturePlan>& out)
{
    const CKXmlNode* first = shape.GetChild("vertex");
    const CKXmlNode* second = first != nullptr ? first->GetNextSiblingSameName() : nullptr;
    // Two vertex children are needed; further ones are ignored.
    if (second == nullptr)
    {
        return 0;
    }
    b2Vec2 a(ReadFloat(*first, "x", 0.0f), ReadFloat(*first, "y", 0.0f));
    b2Vec2 b(ReadFloat(*second, "x", 0.0f), ReadFloat(*second, "y", 0.0f));
    // The ends are put in order from left to right, whichever way the element lists them.
    if (b.x < a.x)
    {
        std::swap(a, b);
    }
    a.y += EDGE_LIFT;
    b.y += EDGE_LIFT;
    // The restitution is cleared in a copy, so the caller's fixture keeps its own for other
    // shapes.
    b2FixtureDef edge = fixture;
    edge.restitution = 0.0f;
    return AddEdge(a, b, edge, out) ? 1 : 0;
}

void CPhysicShapes::ReadMesh(const CKXmlNode& shape, SMeshPlan& mesh)
{
    const u32 count = shape.GetChildCount("point");
    // Points are placed by their index attribute, not by their order. A slot that no point fills
    // stays at (0, 0) and still counts in the extent below; of two points with one index, the
    // later wins.
    std::vector<b2Vec2> points(count, b2Vec2(0.0f, 0.0f));
    for (const CKXmlNode* p = shape.GetChild("point"); p != nullptr; p = p->GetNextSiblingSameName())
    {
        const b2Vec2 v(ReadFloat(*p, "x", 0.0f), ReadFloat(*p, "z", 0.0f));
        const s32 index = p->GetAttributeInt("index", 0);
        // A point whose index lies outside the array is not stored.
        if (index < 0 || u32(index) >= count)
        {
            continue;
        }
        points[u32(index)] = v;
    }
    for (const b2Vec2& v : points)
    {
        mesh.m_MinX = v.x < mesh.m_MinX ? v.x : mesh.m_MinX;
        mesh.m_MaxX = v.x > mesh.m_MaxX ? v.x : mesh.m_MaxX;
    }
    for (const CKXmlNode* t = shape.GetChild("triangle"); t != nullptr; t = t->GetNextSiblingSameName())
    {
        // Counts each triangle child, including those dropped below, so it can exceed the size of
        // m_Triangles.
        ++mesh.m_TriangleChildren;
        const s32 indices[3] = {t->GetAttributeInt("index0", 0), t->GetAttributeInt("index1", 0),
                                t->GetAttributeInt("index2", 0)};
        TMeshTriangle corners;
        bool inside = true;
        for (u32 k = 0; k < 3 && inside; ++k)
        {
            inside = indices[k] >= 0 && u32(indices[k]) < count;
            if (inside)
            {
                corners[k] = points[u32(indices[k])];
            }
        }
        if (!inside)
        {
            continue;
        }
        bool kept = true;
        for (u32 i = 0; i < 3 && kept; ++i)
        {
            const b2Vec2& a = corners[i];
            const b2Vec2& b = corners[(i + 1) % 3];
            const b2Vec2& c = corners[(i + 2) % 3];
            // The cross product is positive only for counter-clockwise corners: (0, 0), (2, 0),
            // (0, 2) gives 4 and is kept, while swapping the last two gives -4 and drops the
            // triangle. The turn through the corners also tests the length of each side.
            kept = b2Cross(b - a, c - a) > 0.0f && b2Distance(a, b) >= MESH_MIN_EDGE;
        }
        if (kept)
        {
            mesh.m_Triangles.push_back(corners);
        }
    }
}

// The result has MESH_SLABS lists of indices into m_Triangles, some possibly empty; what the
// caller had in it is replaced.
void CPhysicShapes::SplitMesh(const SMeshPlan& mesh, std::vector<std::vector<u32>>& slabs)
{
    slabs.assign(MESH_SLABS, std::vector<u32>());
    // The extent is widened by one unit on each side, so points from 0 to 8 give slabs that share
    // the range -1 to 9.
    const f32 minX = mesh.m_MinX - 1.0f;
    const f32 maxX = mesh.m_MaxX + 1.0f;
    const f32 w = (maxX - minX) / f32(MESH_SLABS);
    for (u32 i = 0; i < MESH_SLABS; ++i)
    {
        const f32 low = minX + f32(i) * w;
        const f32 high = minX + f32(i + 1) * w;
        for (u32 t = 0; t < mesh.m_Triangles.size(); ++t)
        {
            for (const b2Vec2& c : mesh.m_Triangles[t])
            {
                // A slab takes a triangle when at least one corner lies in it, borders included,
                // so a wide triangle can be listed in several slabs. One with no corner within the
                // depth is listed in none.
                if (c.x >= low && c.x <= high && c.y >= -MESH_SLAB_DEPTH && c.y <= MESH_SLAB_DEPTH)
                {
                    slabs[i].push_back(t);
                    // One corner is enough; going on would list the triangle twice in the same
                    // slab.
                    break;
                }
            }
        }
    }
}

u32 CPhysicShapes::BuildMesh(const CKXmlNode& shape, const b2FixtureDef& fixture, std::vector<SFixturePlan>& out)
{
    SMeshPlan mesh;
    ReadMesh(shape, mesh);
    u32 made = 0;
    for (const TMeshTriangle& t : mesh.m_Triangles)
    {
        // One fixture per triangle, without slabs; a triangle that AddPolygon refuses is skipped
        // and not counted.
        made += AddPolygon(t.data(), 3, fixture, out) ? 1 : 0;
    }
    return made;
}

// The trigger flag reaches only the box and the hexagon, which choose their plane or offset by it;
// whether a fixture is a sensor comes from the definition passed in.
u32 CPhysicShapes::Build(const CKXmlNode& shape, bool trigger, const b2FixtureDef& fixture,
                         std::vector<SFixturePlan>& out)
{
    char type[128] = {0};
    if (!shape.GetAttributeText("type", type, sizeof type))
    {
        // An empty type matches no name below, so an element without a type adds nothing and gives
        // 0, as does an unknown one. Names must match in letter case.
        type[0] = 0;
    }
    if (IsShapeType(type, "player"))
    {
        return BuildPlayer(shape, fixture, out);
    }
    if (IsShapeType(type, "box"))
    {
        return BuildBox(shape, trigger, fixture, out);
    }
    if (IsShapeType(type, "capsule"))
    {
        return BuildCapsule(shape, fixture, out);
    }
    if (IsShapeType(type, "hexagon"))
    {
        return BuildHexagon(shape, trigger, fixture, out);
    }
    if (IsShapeType(type, "sphere"))
    {
        return BuildSphere(shape, fixture, out);
    }
    if (IsShapeType(type, "prism"))
    {
        return BuildPrism(shape, fixture, out);
    }
    if (IsShapeType(type, "edge"))
    {
        return BuildEdge(shape, fixture, out);
    }
    if (IsShapeType(type, "mesh"))
    {
        return BuildMesh(shape, fixture, out);
    }
    return 0;
}

} // namespace game
