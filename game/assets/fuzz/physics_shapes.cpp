// Fuzz target: a component element (a compiled document, as descriptions
// and level lists are) through a physic and a trigger component of one
// asset each, their placement, a mode switch and one world step with a ball
// dropped on them; then the components go with their bodies.
#include "jx_assets/asset/game_asset.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/physics/game_physic_manager.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CKMemoryFile file;
    if (!file.OpenMemory(const_cast<u8*>(data), u32(size), u32(size), eRead, 0, "shapes.xmc"))
        return 0;
    CKXmlNodeLite root;
    if (!root.Load(&file))
        return 0;
    game::CPhysicManager physics;
    if (!physics.Init())
        std::abort();
    {
        game::CAsset solid;
        game::CComponentPhysic* physic = solid.AddComponent<game::CComponentPhysic>();
        solid.SetPhysic(physic);
        physic->Load(&root);
        physic->LoadInstance(&root);
        physic->PostLoad();
        physic->SetMode("walk");
        physic->Update(16);

        game::CAsset zone;
        game::CComponentTrigger* trigger = zone.AddComponent<game::CComponentTrigger>();
        zone.SetTrigger(trigger);
        trigger->Load(&root);
        trigger->PostLoad();
        trigger->SetEnabled(false);
        trigger->SetEnabled(true);

        b2BodyDef definition;
        definition.type = b2_dynamicBody;
        definition.position.Set(0.0f, 2.0f);
        b2Body* ball = physics.GetWorld()->CreateBody(&definition);
        b2CircleShape circle;
        circle.m_radius = 0.5f;
        ball->CreateFixture(&circle, 1.0f);
        physics.Step(16);
        physic->CacheBodyTransform();
        if (physics.GetPendingRequestCount() != 0)
            std::abort();
    }
    // Only the ball is left.
    if (physics.GetWorld()->GetBodyCount() != 1)
        std::abort();
    return 0;
}
