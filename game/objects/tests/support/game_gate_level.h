// The gates' test level: the level's own loading of a list the test writes
// (theme A level 1, or the dub boss's D2 without its boss), at 120 bpm, with
// the game's descriptions of the player, the spiders and the gate objects, a
// flat floor from x -100 to 200 at z 0 in a real Box2D world, and frames of
// a time the test sets on an injected counter.
#pragma once

#include "tests/support/game_club_rock_fixture.h"

#include "jx_objects/electro/game_spider_objects.h"

#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/physics/game_physic_manager.h"

#include "jx_app/physics/game_box2d.h"

namespace test_objects
{

inline u64& GateCounter()
{
    static u64 s_Counter = 0;
    return s_Counter;
}

inline u64 ReadGateCounter()
{
    return GateCounter();
}

class GateLevel : public ::testing::Test
{
protected:
    GateLevel()
    {
        game::LinkPlayerClass();
        game::LinkObjectClasses();
        for (const char* name : {"common.xml", "players.xml", "spider_objects.xml", "passage_objects.xml"})
        {
            m_World.m_Data.AddDescriptions(ReadDescriptions(name));
        }
        m_World.m_Services.m_FrameSource = [this] { return m_FrameMs / 1000.0; };
        GateCounter() = 0x0001000200030004ull;
        game::SetPlayerCounterSource(&ReadGateCounter);
    }
    ~GateLevel() override
    {
        m_Level.reset();
        m_World.m_Services.m_FrameSource = nullptr;
        game::SetPlayerCounterSource(nullptr);
    }

    static std::string ReadDescriptions(const char* name)
    {
        std::ifstream in(std::string(JX_DESCRIPTIONS_DIR) + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_FALSE(text.str().empty()) << name;
        return text.str();
    }

    // The background with the floor, the player (2:2) at (playerX, 0.1),
    // then the objects; loaded and initialised, no frame run yet.
    game::CLevel& Load(const std::string& objects, char theme = 'A', f32 playerX = -80.0f)
    {
        std::ostringstream text;
        text << "<level><asset type=\"CAssetBackgroundPhysic\" ID=\"1\" pos_x=\"0\" pos_y=\"0\" pos_z=\"0\" "
                "rot_w=\"1\"><settings>"
             << ClubSetting("bpm", "int", "120") << ClubSetting("beat_marging", "int", "100")
             << ClubSetting("music_id", "string", "TMUS")
             << "</settings><component type=\"CComponentPhysic\"><mode name=\"course\">"
                "<shape name=\"floor\" type=\"box\" size_x=\"150\" size_y=\"1\" size_z=\"1\" offset_3D_x=\"-50\" "
                "offset_3D_z=\"1\" is_static=\"true\"/></mode></component></asset>"
                "<asset type=\"CAssetPlayerElectro\" ID=\"2:2\" pos_x=\""
             << playerX << "\" pos_y=\"0\" pos_z=\"0.1\" rot_w=\"1\"/>" << objects << "</level>";
        const bool dub = theme == 'D';
        m_World.WriteCompiled(test_assets::CLevelWorld::MapFile(theme, dub ? "dub" : "electro", "level.xmc"),
                              text.str());
        m_World.Select(theme, dub ? 2 : 1);
        m_Level.reset();
        m_Level = std::make_unique<game::CLevel>();
        m_Level->Enter();
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        return *m_Level;
    }
    template <class T> T& Get(const char* id) const
    {
        game::CAsset* asset = m_Level->GetAssetManager()->FindByNetworkId(game::ParseAssetId(id), 0);
        EXPECT_TRUE(asset != nullptr && asset->IsA(T::CLASS_ID)) << id;
        return *static_cast<T*>(asset);
    }
    game::CAssetPlayer& Player() const { return *game::AsPlayer(m_Level->GetPlayer()); }

    void Frame()
    {
        m_Level->Update(m_FrameMs);
        m_Level->PostUpdate(m_FrameMs);
    }
    void Frames(u32 n)
    {
        for (u32 i = 0; i < n; ++i)
        {
            Frame();
        }
    }
    // The player stays where it was put (no gravity, no input moves it).
    void HoldPlayer(f32 x, f32 z)
    {
        Player().SetPosition(CKVector3(x, 0.0f, z));
        Player().StopMotion();
    }
    static game::CContactInfo ContactWith(game::CAsset& other)
    {
        game::CContactInfo contact{};
        contact.m_Kind = game::eContactBegin;
        contact.m_OtherAsset = &other;
        return contact;
    }
    // A free dynamic 0.2 box at (x, z) that touches what it overlaps at the
    // next world step.
    static b2Body* Probe(f32 x, f32 z)
    {
        b2World* world = game::CPhysicManager::GetInstance()->GetWorld();
        b2BodyDef definition;
        definition.type = b2_dynamicBody;
        definition.position.Set(x, z);
        definition.gravityScale = 0.0f;
        b2Body* body = world->CreateBody(&definition);
        b2PolygonShape box;
        box.SetAsBox(0.2f, 0.2f);
        body->CreateFixture(&box, 1.0f);
        return body;
    }
    static bool Touches(const b2Body* probe, const b2Body* other)
    {
        for (const b2ContactEdge* edge = probe->GetContactList(); edge != nullptr; edge = edge->next)
        {
            if (edge->other == other && edge->contact->IsTouching())
            {
                return true;
            }
        }
        return false;
    }
    static void StepWorld() { game::CPhysicManager::GetInstance()->GetWorld()->Step(1.0f / 60.0f, 8, 3); }

    CClubRockHost m_Host;
    CClubRockEffects m_Effects;
    test_assets::CLevelWorld m_World{{{'A', {"a0", "electro"}}, {'D', {"d0", "d1", "dub"}}}};
    std::unique_ptr<game::CLevel> m_Level;
    u32 m_FrameMs = 16;
};

} // namespace test_objects
