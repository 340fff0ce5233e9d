// Collision meshes: COLLADA triangles (compiled documents) become polygon
// fixtures of the level body in real Box2D. Counter-clockwise triangles in
// (x, z) are kept; clockwise, degenerate, tiny and badly indexed ones give
// no fixture; values are split at single spaces only, in inches; arrays of
// any length are read whole.
#include "jx_app/physics/game_physic_manager.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "xmlc/xmlc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

using game::CPhysicManager;

// Builds small COLLADA texts in memory, compiles them and loads them through a real physics
// manager, then counts or inspects the fixtures of the body that comes back. A list of
// SMeshGeometry goes through ColladaText to become one document, CompileMesh turns that into a
// node tree, and Fixtures lists what the loader made of it. The test class starts a new world for
// each test, while loads within one test share a manager. FixtureCount joins these steps for tests
// that need a number alone; the others call the loader themselves and look at the body.
struct SMeshGeometry
{
    std::string m_Positions;
    std::vector<std::string> m_Triangles;
};

std::string ColladaText(const std::vector<SMeshGeometry>& geometries)
{
    std::string text = "<COLLADA><library_geometries>";
    for (const SMeshGeometry& g : geometries)
    {
        // The count attribute is 999 whatever the text holds: the square has 12 values, the long
        // strip 9006. The expected fixtures therefore follow from the text, not from this number.
        text += "<geometry><mesh><source><float_array count=\"999\">" + g.m_Positions + "</float_array></source>";
        for (const std::string& p : g.m_Triangles)
        {
            // Each index string gets a triangles element of its own, so a geometry with two
            // strings tests the joining of lists.
            text += "<triangles><input semantic=\"VERTEX\"/><p>" + p + "</p></triangles>";
        }
        text += "</mesh></geometry>";
    }
    return text + "</library_geometries></COLLADA>";
}

// The compiled bytes and the memory file end with this call; only the root goes to the caller, who
// owns it.
std::unique_ptr<CKXmlNodeLite> CompileMesh(const std::string& text)
{
    std::vector<u8> bytes;
    std::string error;
    // These checks are EXPECT because ASSERT returns without a value and cannot be used in a
    // function that returns one. A failure is recorded and the function still hands back a root.
    EXPECT_TRUE(XmlcCompile(text.data(), text.size(), bytes, error)) << error;
    CKMemoryFile file;
    EXPECT_TRUE(file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "mesh.xmc"));
    std::unique_ptr<CKXmlNodeLite> root(new CKXmlNodeLite());
    EXPECT_TRUE(root->Load(&file));
    return root;
}

// Box2D puts a new fixture at the head of its list, so the order here is newest first, not the
// order of the triangles.
std::vector<const b2Fixture*> Fixtures(const b2Body* body)
{
    std::vector<const b2Fixture*> fixtures;
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
        fixtures.push_back(f);
    return fixtures;
}

class CollisionMesh : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Physics.Init()); }

    size_t FixtureCount(const std::vector<SMeshGeometry>& geometries)
    {
        // The temporary tree lives until the end of this statement, long enough for the load, and
        // is gone when the fixtures are counted.
        b2Body* body = m_Physics.LoadCollisionMesh(CompileMesh(ColladaText(geometries)).get());
        EXPECT_NE(nullptr, body);
        // A null body counts as 0 fixtures, but the check above has then failed already, so a case
        // that expects 0 cannot pass by way of null.
        return body != nullptr ? Fixtures(body).size() : 0;
    }

    CPhysicManager m_Physics;
};

// Corners in inches; (x, z) is the plane, y is dropped.
const char* const kSquareInches = "0 7 0 100 7 0 100 7 100 0 7 100";

TEST_F(CollisionMesh, ACounterClockwiseTriangleBecomesAStaticPolygonInMetres)
{
    b2Body* body = m_Physics.LoadCollisionMesh(CompileMesh(ColladaText({{kSquareInches, {"0 1 2"}}})).get());
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(body, m_Physics.GetLevelBody());
    EXPECT_EQ(b2_staticBody, body->GetType());
    EXPECT_EQ(nullptr, game::GetBodyRecord(body));
    const std::vector<const b2Fixture*> fixtures = Fixtures(body);
    ASSERT_EQ(1u, fixtures.size());
    EXPECT_FLOAT_EQ(1.0f, fixtures[0]->GetFriction());
    EXPECT_FLOAT_EQ(0.0f, fixtures[0]->GetDensity());
    const b2PolygonShape* shape = static_cast<const b2PolygonShape*>(fixtures[0]->GetShape());
    ASSERT_EQ(b2Shape::e_polygon, shape->GetType());
    EXPECT_EQ(3, shape->m_count);
    EXPECT_FLOAT_EQ(0.01f, shape->m_radius);
    // The corners are (0, 0), (2.54, 0) and (2.54, 2.54), the half of the square below its
    // diagonal. (2, 0.5) lies in it and (0.5, 2) lies above the diagonal.
    EXPECT_TRUE(shape->TestPoint(body->GetTransform(), b2Vec2(2.0f, 0.5f)));
    EXPECT_FALSE(shape->TestPoint(body->GetTransform(), b2Vec2(0.5f, 2.0f)));
    // 100 inches are 2.54 m.
    f32 maxX = 0.0f;
    // Box2D orders the corners along the hull from a start of its own choice, so the largest x is
    // searched for instead of read at a fixed index.
    for (s32 i = 0; i < shape->m_count; ++i)
        maxX = std::max(maxX, shape->m_vertices[i].x);
    EXPECT_FLOAT_EQ(2.54f, maxX);
}

TEST_F(CollisionMesh, TrianglesBoxTwoWouldRefuseOrThatNameNoVertexGiveNoFixture)
{
    // The square has vertices 0 to 3, so 4 and 9 name nothing. Ten position values make three
    // whole vertices, and index 3 would need the leftover 5. The sliver's corners are far enough
    // apart to stay separate, but its area is about 0.5 x 2.54 x 0.00000005 square metres. Five
    // indices make one triangle and leave two over.
    const struct
    {
        const char* m_What;
        const char* m_Positions;
        const char* m_Indices;
        size_t m_Fixtures;
    } cases[] = {
        {"counter-clockwise", kSquareInches, "0 1 2", 1},
        {"clockwise", kSquareInches, "0 2 1", 0},
        {"two equal corners", kSquareInches, "0 1 1", 0},
        {"collinear corners", "0 0 0 50 0 0 100 0 0", "0 1 2", 0},
        // 0.05 inch apart: Box2D welds corners nearer than 0.0025 m.
        {"tiny", "0 0 0 0.05 0 0 0 0 0.05", "0 1 2", 0},
        {"a sliver of almost no area", "0 0 0 100 0 0 50 0 0.000002", "0 1 2", 0},
        {"an index past the vertices", kSquareInches, "0 1 4", 0},
        {"a negative index", kSquareInches, "-1 1 2", 0},
        {"an index of the incomplete last vertex", "0 0 0 100 0 0 100 0 100 5", "0 1 3", 0},
        {"a bad triangle among good ones", kSquareInches, "0 1 2 0 1 9 0 2 3", 2},
        {"an unfinished triangle", kSquareInches, "0 1 2 0 2", 1},
    };
    for (const auto& c : cases)
    {
        // All cases load into the same manager, yet each expects its own count alone: the
        // clockwise case gives 0 right after a case that gave 1.
        EXPECT_EQ(c.m_Fixtures, FixtureCount({{c.m_Positions, {c.m_Indices}}})) << c.m_What;
    }
}

// With the tab the text has eight values, which is two whole vertices, so index 2 names none and
// the triangle is dropped.
TEST_F(CollisionMesh, ValuesSplitAtSingleSpacesOnlyAndNumbersThatAreNotFiniteReadAsZero)
{
    // Two spaces make an empty value: 0 here, so the third corner is (0, 100).
    EXPECT_EQ(1u, FixtureCount({{"0 0 0 100 0 0  0 100", {"0 1 2"}}}));
    // A tab does not separate: "0\t7" is one value, the vertex count falls.
    EXPECT_EQ(0u, FixtureCount({{"0\t7 0 100 7 0 100 7 100", {"0 1 2"}}}));
    // An overflowing or not-a-number x of the first corner becomes 0.
    for (const char* x : {"1e39", "nan", "-inf"})
    {
        // 1e39 is past the largest 32-bit float, about 3.4e38.
        b2Body* body = m_Physics.LoadCollisionMesh(
            CompileMesh(ColladaText({{std::string(x) + " 0 0 100 0 0 0 0 100", {"0 1 2"}}})).get());
        ASSERT_EQ(1u, Fixtures(body).size()) << x;
        // With the first x read as 0 the corners are (0, 0), (2.54, 0) and (0, 2.54), and the
        // point lies well inside.
        EXPECT_TRUE(Fixtures(body)[0]->TestPoint(b2Vec2(0.2f, 0.2f))) << x;
    }
}

TEST_F(CollisionMesh, IndicesOfAllTriangleListsJoinAndEveryGeometryAddsToOneBody)
{
    EXPECT_EQ(2u, FixtureCount({{kSquareInches, {"0 1 2", "0 2 3"}}}));
    // Triangle 0 1 3 overlaps the two others and still gets its own fixture: one from the first
    // geometry and two from the second make 3.
    EXPECT_EQ(3u, FixtureCount({{kSquareInches, {"0 1 2"}}, {kSquareInches, {"0 2 3", "0 1 3"}}}));
    // A geometry without triangles is passed over.
    b2Body* body = m_Physics.LoadCollisionMesh(
        CompileMesh("<COLLADA><library_geometries><geometry><mesh><source><float_array>" + std::string(kSquareInches) +
                    "</float_array></source></mesh></geometry></library_geometries></COLLADA>")
            .get());
    EXPECT_EQ(0u, Fixtures(body).size());
}

TEST_F(CollisionMesh, LongArraysAreReadWhole)
{
    // A strip of 1500 quads: 3002 vertices and 9000 indices, beyond any small
    // fixed buffer.
    std::string positions;
    std::string indices;
    const u32 quads = 1500;
    for (u32 i = 0; i <= quads; ++i)
    {
        // Column i adds vertex 2i at z 0 and vertex 2i + 1 at z 10. Columns are 10 inches, 0.254
        // m, apart, far above the welding distance.
        positions += std::to_string(i * 10) + " 0 0 " + std::to_string(i * 10) + " 0 10 ";
    }
    // The trailing space goes, as it would end the text with an empty value.
    positions.pop_back();
    for (u32 i = 0; i < quads; ++i)
    {
        // For i = 0 the corners are 0, 2, 3 and 1, which run counter-clockwise; the quad becomes
        // triangles 0 2 3 and 0 3 1.
        const u32 a = 2 * i, b = 2 * i + 2, c = 2 * i + 3, d = 2 * i + 1;
        indices += std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " ";
        indices += std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(d) + " ";
    }
    indices.pop_back();
    EXPECT_EQ(size_t(2 * quads), FixtureCount({{positions, {indices}}}));
}

TEST_F(CollisionMesh, MissingDocumentsGiveABodyWithoutFixtures)
{
    // A path that cannot be opened and a document without geometries both give an empty body, not
    // null.
    b2Body* body = m_Physics.LoadCollisionMesh("no/such/mesh.xmc");
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(0u, Fixtures(body).size());
    body = m_Physics.LoadCollisionMesh(CompileMesh("<COLLADA><asset/></COLLADA>").get());
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(0u, Fixtures(body).size());
}

// A mesh asked for inside the step (from a contact callback): Box2D would
// assert, the manager answers null.
class CMeshInStep final : public b2ContactListener
{
public:
    explicit CMeshInStep(CPhysicManager& physics) : m_Physics(physics) {}
    void BeginContact(b2Contact*) override
    {
        // m_Body is null from the start, so this flag is what proves that the callback ran and the
        // null is an answer.
        m_Answered = true;
        // The cast picks the node overload, since a bare nullptr would fit the path overload as
        // well.
        m_Body = m_Physics.LoadCollisionMesh(static_cast<const CKXmlNode*>(nullptr));
    }
    CPhysicManager& m_Physics;
    bool m_Answered = false;
    b2Body* m_Body = nullptr;
};

TEST_F(CollisionMesh, NoBodyIsMadeWhileTheWorldSteps)
{
    b2World* world = m_Physics.GetWorld();
    CMeshInStep listener(m_Physics);
    world->SetContactListener(&listener);
    b2BodyDef definition;
    definition.type = b2_dynamicBody;
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    world->CreateBody(&definition)->CreateFixture(&box, 1.0f);
    definition.position.Set(0.2f, 0.2f);
    world->CreateBody(&definition)->CreateFixture(&box, 1.0f);
    // The two 1 m boxes overlap from the start, so their contact begins within this first step.
    world->Step(1.0f / 60.0f, 8, 3);
    EXPECT_TRUE(listener.m_Answered);
    EXPECT_EQ(nullptr, listener.m_Body);
    EXPECT_EQ(2, world->GetBodyCount());
    // The listener is a local and ends before the manager does, so the world must stop pointing to
    // it first.
    world->SetContactListener(&m_Physics.GetContactReport());
}

// The game's own demo floor (the text source the data build compiles).
TEST_F(CollisionMesh, TheDemoFloorHoldsABoxOnItsFloorAndItsStep)
{
    std::ifstream in(JX_DEMO_FLOOR_XML);
    ASSERT_TRUE(in.good()) << JX_DEMO_FLOOR_XML;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    b2Body* floor = m_Physics.LoadCollisionMesh(CompileMesh(text).get());
    ASSERT_EQ(4u, Fixtures(floor).size());
    b2BodyDef definition;
    definition.type = b2_dynamicBody;
    b2PolygonShape box;
    box.SetAsBox(0.25f, 0.25f);
    definition.position.Set(0.0f, 2.0f);
    b2Body* onFloor = m_Physics.GetWorld()->CreateBody(&definition);
    onFloor->CreateFixture(&box, 1.0f);
    definition.position.Set(10.0f, 3.0f);
    b2Body* onStep = m_Physics.GetWorld()->CreateBody(&definition);
    onStep->CreateFixture(&box, 1.0f);
    // 120 frames of 16 ms are 1.92 s. Each box falls 1.75 m, which takes about 0.6 s at 10 m/s2,
    // and the rest lets it settle. Resting centres lie one half-height, 0.25 m, above the surface:
    // the floor is at 0 and the step at 1.
    for (s32 i = 0; i < 120; ++i)
        m_Physics.Step(16);
    EXPECT_NEAR(0.25f, onFloor->GetPosition().y, 0.03f);
    EXPECT_NEAR(1.25f, onStep->GetPosition().y, 0.03f);
}

} // namespace
