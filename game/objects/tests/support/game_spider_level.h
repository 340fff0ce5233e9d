// The spiders' test level: the level's own loading of a list the test
// writes, as A1 ("electro", theme A, level 1) so that the level fills its
// pool of electric spiders, at 120 bpm, with the game's descriptions of the
// player and the spiders, a flat floor from x -100 to 200 at z 0 in a real
// Box2D world, and frames of a time the test sets. Sounds and achievements
// are the club rock fixture's recorded host calls, effects its recorded
// instances; the performance counter the objects draw from is the test's.
#pragma once

#include "tests/support/game_club_rock_fixture.h"

#include "jx_objects/electro/game_spider_objects.h"

#include "jx_player/movement/game_player_movement.h"

namespace test_objects
{

inline u64& SpiderCounter()
{
    static u64 s_Counter = 0;
    return s_Counter;
}

inline u64 ReadSpiderCounter()
{
    return SpiderCounter();
}

// A static wall (or floor slab) of the background's: centre and half sizes.
struct SSpiderWall
{
    f32 m_X;
    f32 m_Z;
    f32 m_HalfX;
    f32 m_HalfZ;
};

class SpiderLevel : public ::testing::Test
{
protected:
    SpiderLevel()
    {
        game::LinkPlayerClass();
        game::LinkObjectClasses();
        for (const char* name : {"common.xml", "players.xml", "spider_objects.xml"})
        {
            m_World.m_Data.AddDescriptions(ReadDescriptions(name));
        }
        m_World.m_Services.m_FrameSource = [this] { return m_FrameMs / 1000.0; };
        SpiderCounter() = 0x0001000200030004ull;
        game::SetPlayerCounterSource(&ReadSpiderCounter);
    }
    ~SpiderLevel() override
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

    // The background with the floor and the walls, the player (2:2) at
    // (playerX, playerZ), then the objects.
    game::CLevel& Load(const std::string& objects, f32 playerX = -80.0f, f32 playerZ = 0.1f,
                       const std::vector<SSpiderWall>& walls = {})
    {
        std::ostringstream text;
        text << "<level><asset type=\"CAssetBackgroundPhysic\" ID=\"1\" pos_x=\"0\" pos_y=\"0\" pos_z=\"0\" "
                "rot_w=\"1\"><settings>"
             << ClubSetting("bpm", "int", "120") << ClubSetting("beat_marging", "int", "100")
             << ClubSetting("music_id", "string", "TMUS")
             << "</settings><component type=\"CComponentPhysic\"><mode name=\"course\">"
                "<shape name=\"floor\" type=\"box\" size_x=\"150\" size_y=\"1\" size_z=\"1\" offset_3D_x=\"-50\" "
                "offset_3D_z=\"1\" is_static=\"true\"/>";
        for (size_t i = 0; i < walls.size(); ++i)
        {
            const SSpiderWall& w = walls[i];
            text << "<shape name=\"wall" << i << "\" type=\"box\" size_x=\"" << w.m_HalfX << "\" size_y=\"1\" size_z=\""
                 << w.m_HalfZ << "\" offset_3D_x=\"" << -w.m_X << "\" offset_3D_z=\"" << -w.m_Z
                 << "\" is_static=\"true\"/>";
        }
        text << "</mode></component></asset><asset type=\"CAssetPlayerElectro\" ID=\"2:2\" pos_x=\"" << playerX
             << "\" pos_y=\"0\" pos_z=\"" << playerZ << "\" rot_w=\"1\"/>" << objects << "</level>";
        m_World.WriteCompiled(test_assets::CLevelWorld::MapFile('A', "electro", "level.xmc"), text.str());
        m_World.Select('A', 1);
        m_Level = std::make_unique<game::CLevel>();
        m_Level->Enter();
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        // The pooled spiders join the lists at the first update.
        Frame();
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
    // Frames until the test holds (at most n).
    template <class F> bool FramesUntil(F&& done, u32 n = 2000)
    {
        for (u32 i = 0; i < n && !done(); ++i)
        {
            Frame();
        }
        return done();
    }
    // The spiders of the pool in use.
    std::vector<game::CAssetSpiderElectric*> LiveSpiders() const
    {
        std::vector<game::CAssetSpiderElectric*> live;
        game::CAssetSpawnerManager<>& pool = m_Level->GetSpiderElectricPool();
        for (u32 i = 0; i < pool.GetCount(); ++i)
        {
            if (!pool.Get(i)->m_Disabled)
            {
                live.push_back(static_cast<game::CAssetSpiderElectric*>(pool.Get(i)));
            }
        }
        return live;
    }
    u32 FreeSpiders() const { return game::CLevel::kSpiderPoolCount - u32(LiveSpiders().size()); }
    u32 Count(const std::string& sound) const
    {
        u32 n = 0;
        for (const std::string& s : m_Host.m_Sounds)
        {
            n += s == sound ? 1 : 0;
        }
        return n;
    }
    // The player stays where it was put (no gravity, no input moves it).
    void HoldPlayer(f32 x, f32 z)
    {
        Player().SetPosition(CKVector3(x, 0.0f, z));
        Player().StopMotion();
    }

    CClubRockHost m_Host;
    CClubRockEffects m_Effects;
    test_assets::CLevelWorld m_World{{{'A', {"a0", "electro"}}}};
    std::unique_ptr<game::CLevel> m_Level;
    u32 m_FrameMs = 16;
};

} // namespace test_objects
