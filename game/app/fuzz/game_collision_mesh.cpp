// Fuzz target: a collision mesh. A compiled document loads or is refused;
// either way the level body is made, and every fixture it gets is a
// counter-clockwise triangle with finite corners that Box2D accepts, which
// the world then steps with a box dropped on it.
#include "jx_app/physics/game_physic_manager.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CKMemoryFile file;
    if (!file.OpenMemory(const_cast<u8*>(data), u32(size), u32(size), eRead, 0, "mesh.xmc"))
        return 0;
    CKXmlNodeLite root;
    const bool loaded = root.Load(&file);
    game::CPhysicManager physics;
    if (!physics.Init())
        std::abort();
    b2Body* body = physics.LoadCollisionMesh(loaded ? &root : nullptr);
    if (body == nullptr || body != physics.GetLevelBody() || body->GetType() != b2_staticBody)
        std::abort();
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
    {
        const b2PolygonShape* shape = static_cast<const b2PolygonShape*>(f->GetShape());
        if (shape->GetType() != b2Shape::e_polygon || shape->m_count != 3)
            std::abort();
        const b2Vec2* v = shape->m_vertices;
        for (s32 i = 0; i < 3; ++i)
            if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y))
                std::abort();
        if (!(b2Cross(v[1] - v[0], v[2] - v[0]) > 0.0f))
            std::abort();
    }
    b2BodyDef definition;
    definition.type = b2_dynamicBody;
    definition.position.Set(0.0f, 2.0f);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    physics.GetWorld()->CreateBody(&definition)->CreateFixture(&box, 1.0f);
    physics.Step(50);
    return 0;
}
