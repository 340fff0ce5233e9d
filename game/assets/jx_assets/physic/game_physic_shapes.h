// The shape language of the physic components: one `shape` element of a
// component's XML becomes a list of fixture plans (a Box2D shape and its
// fixture definition each) that the component turns into fixtures of one
// body, now or right after the world step. Everything read is in scene
// units; a body point (x, y) is the scene's (x, z).
//
// Builders by "type": player, box, capsule, hexagon, sphere, prism, edge,
// mesh. A shape that a builder refuses (a polygon that Box2D would weld
// below three corners, a box or capsule body of no extent, a circle of no
// radius, an edge without two vertices, a mesh triangle that is clockwise,
// has a short edge or names a point that does not exist, a coordinate that
// is not finite or lies beyond the world's reach) adds no fixture.
#pragma once

#include "jx_app/physics/game_box2d.h"

#include "jx_core/base/jx_types.h"

#include <array>
#include <vector>

class CKXmlNode;

namespace game
{

struct SFixturePlan
{
    enum EShape : u8
    {
        ePolygon,
        eCircle,
        eEdge,
    };

    // Every coordinate of the three shapes set, so that plans copy cleanly.
    SFixturePlan();

    EShape m_Shape = ePolygon;
    b2PolygonShape m_Polygon;
    b2CircleShape m_Circle;
    b2EdgeShape m_Edge;
    // Its shape pointer is set when the fixture is made.
    b2FixtureDef m_Definition;

    const b2Shape* GetShape() const;
};

using TMeshTriangle = std::array<b2Vec2, 3>;

struct SMeshPlan
{
    // x range of every point (from 100000 down and -100000 up).
    f32 m_MinX = 100000.0f;
    f32 m_MaxX = -100000.0f;
    u32 m_TriangleChildren = 0;
    std::vector<TMeshTriangle> m_Triangles;
};

class CPhysicShapes
{
public:
    static constexpr f32 POLYGON_RADIUS = 0.01f;
    static constexpr f32 PLAYER_CORNER_CUT = 0.08f;
    static constexpr f32 GHOST_EDGE_LIFT = 0.02f;
    static constexpr f32 EDGE_LIFT = 0.01f;
    static constexpr f32 MESH_MIN_EDGE = 0.01f;
    static constexpr u32 MESH_SPLIT_TRIANGLES = 100000;
    static constexpr u32 MESH_SLABS = 12;
    static constexpr f32 MESH_SLAB_DEPTH = 10000.0f;
    // Beyond this the broad-phase's boxes lose their meaning.
    static constexpr f32 MAX_COORDINATE = 1000000.0f;

    // The fixtures of a shape of the type (the mesh's are its triangles, all
    // in one list); the number added. fixture carries the density,
    // friction, restitution and filter; sensor is the sensor flag of the
    // fixtures the table marks (polygons and circles of a trigger).
    static u32 Build(const CKXmlNode& shape, bool trigger, const b2FixtureDef& fixture, std::vector<SFixturePlan>& out);
    // The points and accepted triangles of a "mesh" shape.
    static void ReadMesh(const CKXmlNode& shape, SMeshPlan& mesh);
    // Which triangles of the mesh each of the 12 slabs along x takes (a
    // triangle with a corner in a slab's box; on a border: both).
    static void SplitMesh(const SMeshPlan& mesh, std::vector<std::vector<u32>>& slabs);
    // One polygon fixture of the corners; false (nothing added) when Box2D
    // would not keep them.
    static bool AddPolygon(const b2Vec2* corners, s32 count, const b2FixtureDef& fixture,
                           std::vector<SFixturePlan>& out);

    // Attribute readers: a value that is missing or not finite gives the
    // default.
    static f32 ReadFloat(const CKXmlNode& node, const char* name, f32 fallback);

private:
    static bool IsUsable(const b2Vec2& v);
    static u32 BuildPlayer(const CKXmlNode& shape, const b2FixtureDef& fixture, std::vector<SFixturePlan>& out);
    static u32 BuildBox(const CKXmlNode& shape, bool trigger, const b2FixtureDef& fixture,
                        std::vector<SFixturePlan>& out);
    static u32 BuildCapsule(const CKXmlNode& shape, const b2FixtureDef& fixture, std::vector<SFixturePlan>& out);
    static u32 BuildHexagon(const CKXmlNode& shape, bool trigger, const b2FixtureDef& fixture,
                            std::vector<SFixturePlan>& out);
    static u32 BuildSphere(const CKXmlNode& shape, const b2FixtureDef& fixture, std::vector<SFixturePlan>& out);
    static u32 BuildPrism(const CKXmlNode& shape, const b2FixtureDef& fixture, std::vector<SFixturePlan>& out);
    static u32 BuildEdge(const CKXmlNode& shape, const b2FixtureDef& fixture, std::vector<SFixturePlan>& out);
    static u32 BuildMesh(const CKXmlNode& shape, const b2FixtureDef& fixture, std::vector<SFixturePlan>& out);
    static bool AddBox(f32 hx, f32 hy, const b2Vec2& centre, const b2FixtureDef& fixture,
                       std::vector<SFixturePlan>& out);
    static bool AddCircle(f32 radius, const b2Vec2& centre, const b2FixtureDef& fixture,
                          std::vector<SFixturePlan>& out);
    static bool AddEdge(const b2Vec2& a, const b2Vec2& b, const b2FixtureDef& fixture, std::vector<SFixturePlan>& out);
};

} // namespace game
