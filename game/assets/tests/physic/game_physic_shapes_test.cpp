// The shape builders as a table: per type and component kind the fixtures
// made, their geometry (offset signs, trigger variants, the ghost edge),
// sensor flags, and the shapes refused (the capsule of the default sizes,
// welded and inverted polygons, edges of one vertex, bad mesh triangles).
#include "jx_assets/physic/game_physic_shapes.h"

#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_raw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using game::CPhysicShapes;
using game::SFixturePlan;

// One fixture as the table states it: the shape kind, the box around its
// corners (or the circle), and whether it is a sensor.
struct SExpected
{
    SFixturePlan::EShape m_Shape;
    f32 m_MinX, m_MinY, m_MaxX, m_MaxY;
    bool m_Sensor;
    // The default of -1 leaves the corner count unchecked. The rows for circles and edges rely on
    // it, because Bounds reports 2 for both and the number would say nothing.
    s32 m_Corners = -1;
};

// One row of the table. The XML is written with single quotes, which BuildFrom turns into double
// ones. The fixtures are listed in the order the builder must produce them, and an empty list
// means that the shape is refused.
struct SShapeCase
{
    const char* m_Name;
    const char* m_Xml;
    bool m_Trigger;
    std::vector<SExpected> m_Fixtures;
};

// Reduces a plan of any kind to a list of points and takes the extremes, so one set of comparisons
// serves polygons, circles and edges alike.
void Bounds(const SFixturePlan& plan, f32& minX, f32& minY, f32& maxX, f32& maxY, s32& corners)
{
    std::vector<b2Vec2> points;
    if (plan.m_Shape == SFixturePlan::eCircle)
    {
        const b2Vec2 c = plan.m_Circle.m_p;
        const f32 r = plan.m_Circle.m_radius;
        // Two opposite corners of the square around the circle are enough for its extremes. For
        // centre (0, 0.6) and radius 1.1 they are (-1.1, -0.5) and (1.1, 1.7).
        points = {b2Vec2(c.x - r, c.y - r), b2Vec2(c.x + r, c.y + r)};
    }
    else if (plan.m_Shape == SFixturePlan::eEdge)
    {
        points = {plan.m_Edge.m_vertex1, plan.m_Edge.m_vertex2};
    }
    else
    {
        points.assign(plan.m_Polygon.m_vertices, plan.m_Polygon.m_vertices + plan.m_Polygon.m_count);
    }
    corners = s32(points.size());
    // The box starts inside out, so the first point replaces both ends. With no points it would
    // stay inverted and fail against any expected box.
    minX = minY = 1e9f;
    maxX = maxY = -1e9f;
    for (const b2Vec2& p : points)
    {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
}

// Parses one shape and runs the builder on it. The checks in here are EXPECT because a function
// that returns a value cannot use the ASSERT macros.
std::vector<SFixturePlan> BuildFrom(const char* xml, bool trigger)
{
    std::string text(xml);
    // Every apostrophe in the text becomes a double quote, so a table row cannot use one inside an
    // attribute value.
    std::replace(text.begin(), text.end(), '\'', '"');
    CKXmlNodeRaw shape;
    EXPECT_TRUE(shape.Parse(CKStrUTF8(text.c_str())));
    b2FixtureDef fixture;
    // The template already carries the sensor flag of a trigger. The edge row passes true here and
    // still expects false, so that builder has to override the template.
    fixture.isSensor = trigger;
    std::vector<SFixturePlan> out;
    const u32 made = CPhysicShapes::Build(shape, trigger, fixture, out);
    // The list starts empty, so the returned count must equal its whole size.
    EXPECT_EQ(made, out.size());
    return out;
}

// The hexagon rows expect eight corners, the outermost at radius times this value on both axes.
// For radius 2 and offset 1 the box runs from -1 - 1.848 = -2.848 to -1 + 1.848 = 0.848.
const f32 kCos8 = 0.9238795f; // cos(pi/8)

// Sizes count from the centre to the side, and the z axis of the shape becomes y in the plane. The
// box with size_x 2 and offset 1 spans -1 - 2 = -3 to -1 + 2 = 1, while the player with size 1 and
// offset 0.5 spans -0.5 to 1.5. The trigger box takes y instead: -7 - 3 = -10 to -7 + 3 = -4.
TEST(PhysicShapes, BuildersMakeTheFixturesOfTheirTable)
{
    // The capsule of radius 0.5 and height 3 has circles of radius 0.55 whose centres lie 1.5 -
    // 0.55 = 0.95 either side of -2. Of the six mesh triangles just 0-1-2 survives: the others are
    // nearly flat, clockwise, 0.005 wide, or name the points 7 and -1, which do not exist.
    const SShapeCase cases[] = {
        {"player adds its offsets",
         "<shape type='player' size_x='1' size_z='2' offset_3D_x='0.5' offset_3D_z='0.25'/>",
         false,
         {{SFixturePlan::ePolygon, -0.5f, -1.75f, 1.5f, 2.25f, false, 8}}},
        {"player in a trigger is a sensor",
         "<shape type='player'/>",
         true,
         {{SFixturePlan::ePolygon, -1.0f, -1.0f, 1.0f, 1.0f, true, 8}}},
        {"box subtracts x and z and gets a lid 0.02 above its top",
         "<shape type='box' size_x='2' size_y='3' size_z='1' offset_3D_x='1' offset_3D_y='7' offset_3D_z='0.5'/>",
         false,
         {{SFixturePlan::ePolygon, -3.0f, -1.5f, 1.0f, 0.5f, false, 4},
          {SFixturePlan::eEdge, -3.0f, 0.52f, 1.0f, 0.52f, false}}},
        {"box in a trigger uses size_y and offset_3D_y, no lid",
         "<shape type='box' size_x='2' size_y='3' size_z='1' offset_3D_x='1' offset_3D_y='7' offset_3D_z='0.5'/>",
         true,
         {{SFixturePlan::ePolygon, -3.0f, -10.0f, 1.0f, -4.0f, true, 4}}},
        {"box without ghost edges",
         "<shape type='box' use_ghost_edges='false'/>",
         false,
         {{SFixturePlan::ePolygon, -1.0f, -1.0f, 1.0f, 1.0f, false, 4}}},
        {"capsule of the default sizes has no middle box",
         "<shape type='capsule'/>",
         false,
         {{SFixturePlan::eCircle, -1.1f, -0.5f, 1.1f, 1.7f, false},
          {SFixturePlan::eCircle, -1.1f, -1.7f, 1.1f, 0.5f, false}}},
        {"capsule box then two circles, offsets subtracted",
         "<shape type='capsule' radius='0.5' height='3' offset_3D_x='1' offset_3D_z='2'/>",
         true,
         {{SFixturePlan::ePolygon, -1.5f, -3.0f, -0.5f, -1.0f, true, 4},
          {SFixturePlan::eCircle, -1.55f, -3.5f, -0.45f, -2.4f, true},
          {SFixturePlan::eCircle, -1.55f, -1.6f, -0.45f, -0.5f, true}}},
        {"hexagon subtracts offset_3D_z",
         "<shape type='hexagon' radius='2' offset_3D_x='1' offset_3D_y='5' offset_3D_z='1'/>",
         false,
         {{SFixturePlan::ePolygon, -1.0f - 2.0f * kCos8, -1.0f - 2.0f * kCos8, -1.0f + 2.0f * kCos8,
           -1.0f + 2.0f * kCos8, false, 8}}},
        {"hexagon in a trigger subtracts offset_3D_y",
         "<shape type='hexagon' radius='2' offset_3D_x='1' offset_3D_y='5' offset_3D_z='1'/>",
         true,
         {{SFixturePlan::ePolygon, -1.0f - 2.0f * kCos8, -5.0f - 2.0f * kCos8, -1.0f + 2.0f * kCos8,
           -5.0f + 2.0f * kCos8, true, 8}}},
        {"sphere subtracts its offsets",
         "<shape type='sphere' radius='0.75' offset_3D_x='1' offset_3D_z='-2'/>",
         false,
         {{SFixturePlan::eCircle, -1.75f, 1.25f, -0.25f, 2.75f, false}}},
        {"prism stands on the origin and takes no offset",
         "<shape type='prism' radius='1' height='3' offset_3D_x='5'/>",
         false,
         {{SFixturePlan::ePolygon, -1.0f, 0.0f, 1.0f, 3.0f, false, 8}}},
        {"edge runs left to right, 0.01 up, never a sensor",
         "<shape type='edge' offset_3D_x='4'><vertex x='3' y='1'/><vertex x='1' y='2'/></shape>",
         true,
         {{SFixturePlan::eEdge, 1.0f, 1.01f, 3.0f, 2.01f, false}}},
        {"edge of one vertex", "<shape type='edge'><vertex x='3' y='1'/></shape>", false, {}},
        {"unknown type", "<shape type='cone'/>", false, {}},
        {"box so small Box2D would weld it", "<shape type='box' size_x='0.001' size_z='0.001'/>", false, {}},
        {"box of negative size", "<shape type='box' size_x='-1' use_ghost_edges='false'/>", false, {}},
        {"sphere of negative radius", "<shape type='sphere' radius='-1'/>", false, {}},
        {"mesh keeps counter-clockwise triangles that Box2D keeps whole",
         "<shape type='mesh'><point index='0' x='0' z='0'/><point index='1' x='1' z='0'/>"
         "<point index='2' x='0' z='1'/><point index='3' x='0.005' z='0'/><point index='9' x='50' z='50'/>"
         "<point index='4' x='0.5' z='0.0000001'/><point index='5' x='0' z='0'/>"
         "<triangle index0='0' index1='1' index2='4'/>"
         "<triangle index0='0' index1='1' index2='2'/>"
         "<triangle index0='0' index1='2' index2='1'/>"
         "<triangle index0='0' index1='3' index2='2'/>"
         "<triangle index0='0' index1='1' index2='7'/>"
         "<triangle index0='-1' index1='1' index2='2'/></shape>",
         true,
         {{SFixturePlan::ePolygon, 0.0f, 0.0f, 1.0f, 1.0f, true, 3}}},
    };
    for (const SShapeCase& c : cases)
    {
        // The index printed by the checks below restarts at 0 in every row, so a failure needs the
        // row's name to be found.
        SCOPED_TRACE(c.m_Name);
        const std::vector<SFixturePlan> made = BuildFrom(c.m_Xml, c.m_Trigger);
        // This must be an ASSERT, since the loop below indexes the expected list with the
        // positions of the made one.
        ASSERT_EQ(c.m_Fixtures.size(), made.size());
        for (size_t i = 0; i < made.size(); ++i)
        {
            const SExpected& e = c.m_Fixtures[i];
            f32 minX, minY, maxX, maxY;
            s32 corners;
            Bounds(made[i], minX, minY, maxX, maxY, corners);
            EXPECT_EQ(e.m_Shape, made[i].m_Shape) << i;
            // The tolerance absorbs float rounding but stays far below the 0.01 lift of the edge
            // and the 0.02 gap of the lid, so losing either one still fails.
            EXPECT_NEAR(e.m_MinX, minX, 1e-4f) << i;
            EXPECT_NEAR(e.m_MinY, minY, 1e-4f) << i;
            EXPECT_NEAR(e.m_MaxX, maxX, 1e-4f) << i;
            EXPECT_NEAR(e.m_MaxY, maxY, 1e-4f) << i;
            EXPECT_EQ(e.m_Sensor, made[i].m_Definition.isSensor) << i;
            if (e.m_Corners >= 0)
            {
                EXPECT_EQ(e.m_Corners, corners) << i;
            }
            if (made[i].m_Shape == SFixturePlan::ePolygon)
            {
                // Box2D keeps this skin around a polygon apart from its vertices, so the boxes
                // compared above do not include it.
                EXPECT_FLOAT_EQ(0.01f, made[i].m_Polygon.m_radius);
            }
        }
    }
}

TEST(PhysicShapes, EdgesAreTwoSidedWithTheirGhostCornersKept)
{
    const std::vector<SFixturePlan> box = BuildFrom("<shape type='box' size_x='2' size_z='1'/>", false);
    ASSERT_EQ(2u, box.size());
    // The box polygon comes first and its lid second. With size_x 2 the lid runs from -2 to 2, and
    // the ghost corners lie one unit further out at -3 and 3.
    const b2EdgeShape& lid = box[1].m_Edge;
    EXPECT_FALSE(lid.m_oneSided);
    EXPECT_NEAR(-3.0f, lid.m_vertex0.x, 1e-5f);
    EXPECT_NEAR(3.0f, lid.m_vertex3.x, 1e-5f);
    EXPECT_NEAR(1.02f, lid.m_vertex0.y, 1e-5f);

    // The edge has length 5 and direction (0.6, 0.8). Its ghost corners continue that line by one
    // unit: the start (0, 0.01) less the direction gives (-0.6, -0.79), and the end at x 3 gives
    // 3.6.
    const std::vector<SFixturePlan> edge =
        BuildFrom("<shape type='edge' restitution='0.8'><vertex x='0' y='0'/><vertex x='3' y='4'/></shape>", false);
    ASSERT_EQ(1u, edge.size());
    EXPECT_NEAR(-0.6f, edge[0].m_Edge.m_vertex0.x, 1e-5f);
    EXPECT_NEAR(-0.79f, edge[0].m_Edge.m_vertex0.y, 1e-5f);
    EXPECT_NEAR(3.6f, edge[0].m_Edge.m_vertex3.x, 1e-5f);
    // The shape asks for 0.8, but the edge must keep the 0 of the default fixture definition.
    EXPECT_FLOAT_EQ(0.0f, edge[0].m_Definition.restitution);
}

TEST(PhysicShapes, SlabsTakeEveryTriangleWithACornerInsideAndBothOnABorder)
{
    // The range is set by hand and is narrower than the triangles, which reach from -0.5 to 10.5.
    // The expected twelve slabs follow these two fields, with one extra slab on each side.
    game::SMeshPlan mesh;
    mesh.m_MinX = 0.0f;
    mesh.m_MaxX = 10.0f;
    // Twelve slabs of width 1 from -1 to 11: the borders are whole numbers.
    mesh.m_Triangles.push_back({b2Vec2(-0.5f, 0.0f), b2Vec2(-0.2f, 0.0f), b2Vec2(-0.4f, 1.0f)});
    // The first corner lies exactly on the border at 3, so the triangle belongs to slab 3 (2 to 3)
    // as well as slab 4 (3 to 4).
    mesh.m_Triangles.push_back({b2Vec2(3.0f, 0.0f), b2Vec2(3.5f, 0.0f), b2Vec2(3.2f, 1.0f)});
    // In x this triangle fits the last slab, 10 to 11, so its y of 20000 alone keeps it out.
    mesh.m_Triangles.push_back({b2Vec2(10.2f, 20000.0f), b2Vec2(10.5f, 20000.0f), b2Vec2(10.3f, 20001.0f)});
    std::vector<std::vector<u32>> slabs;
    CPhysicShapes::SplitMesh(mesh, slabs);
    ASSERT_EQ(12u, slabs.size());
    // A slab holds indexes into the mesh's triangle list, not the triangles themselves.
    EXPECT_EQ(std::vector<u32>{0}, slabs[0]);
    EXPECT_EQ(std::vector<u32>{1}, slabs[3]);
    EXPECT_EQ(std::vector<u32>{1}, slabs[4]);
    // Beyond the slabs' depth: in none.
    EXPECT_TRUE(slabs[11].empty());
}

} // namespace
