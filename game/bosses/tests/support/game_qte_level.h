// A small level for the bosses' tests: 120 bpm (a beat of 500 ms, a beat
// window of 100 ms), fixed frames from an injected frame counter, the
// player's input and rumbles through a recording action host, and sounds,
// sprites, texts and videos as the recorded calls of the level's services.
#pragma once

#include "jx_bosses/qte/game_qte_boss_links.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_player/actions/game_player_actions.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/settings/game_asset_data.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/hud/game_hud_notifications.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/ops/game_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace test_bosses
{

using namespace game;
using test_assets::CLevelWorld;

// The player's keys as the test presses them (one frame each), and the
// rumbles asked for.
class CQteKeys final : public IPlayerActionHost
{
public:
    CQteKeys() { SetPlayerActionHost(this); }
    ~CQteKeys() override { SetPlayerActionHost(nullptr); }
    CQteKeys(const CQteKeys&) = delete;
    CQteKeys& operator=(const CQteKeys&) = delete;

    u32 PlaySound(u32, f32) override { return 0; }
    bool WasActionPressed(u32 action) override { return m_Pressed.count(action) != 0; }
    bool IsActionDown(u32 action) override { return m_Pressed.count(action) != 0; }
    bool IsPadUsedLast() override { return m_Pad; }
    void StartVibration(u32 ms, f32 motor0, f32 motor1) override
    {
        m_Rumbles.push_back(std::to_string(ms) + " " + std::to_string(motor0).substr(0, 3) + " " +
                            std::to_string(motor1).substr(0, 3));
    }
    void AddDebugLine(const char*) override {}

    std::set<u32> m_Pressed;
    std::vector<std::string> m_Rumbles;
    bool m_Pad = true;
};

inline std::string QteSetting(const char* name, const char* type, const std::string& value)
{
    return std::string("<setting name=\"") + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}

inline std::string QteObject(const char* type, const char* id, const std::string& settings = "")
{
    return std::string("<asset type=\"") + type + "\" ID=\"" + id +
           "\" pos_x=\"40\" pos_y=\"0\" pos_z=\"2\" rot_w=\"1\"><settings>" + settings + "</settings></asset>";
}

// The descriptions the bosses' data give them: the call-and-response boss's
// phases are disabled at load.
constexpr const char* kQteBossDescriptions = "<descriptions><asset type=\"CAssetBossSimon\">"
                                             "<component type=\"CSimonBossIntro\" enabled=\"false\"/>"
                                             "<component type=\"CSimonBossBattle\" enabled=\"false\"/>"
                                             "<component type=\"CSimonBossOutro\" enabled=\"false\"/>"
                                             "</asset></descriptions>";

class QteLevel : public ::testing::Test
{
protected:
    static constexpr u32 kFrameMs = 10;

    QteLevel()
    {
        LinkPlayerClass();
        LinkObjectClasses();
        LinkQteBossClasses();
        m_World.m_Services.m_FrameSource = [this] { return m_FrameMs / 1000.0; };
        m_World.m_Data.AddDescriptions(kQteBossDescriptions);
    }
    ~QteLevel() override
    {
        m_Level.reset();
        m_World.m_Services.m_FrameSource = nullptr;
    }

    // The level: the background at 120 bpm, the player, then the objects.
    CLevel& Load(const std::string& objects) { return LoadIn('A', 0, "bosses", objects); }
    // The same as level index of the theme (its map by name), the player at
    // the x.
    CLevel& LoadIn(char theme, s32 index, const char* map, const std::string& objects, f32 playerX = 0.0f)
    {
        const std::string text =
            "<level><asset type=\"CAssetBackgroundPhysic\" ID=\"1\" pos_x=\"0\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\">"
            "<settings>" +
            QteSetting("bpm", "int", "120") + QteSetting("beat_marging", "int", "100") +
            QteSetting("music_id", "string", "TMUS") +
            "</settings></asset>"
            "<asset type=\"CAssetPlayerElectro\" ID=\"2:2\" pos_x=\"" +
            std::to_string(playerX) + "\" pos_y=\"0\" pos_z=\"1\" rot_w=\"1\"/>" + objects + "</level>";
        m_World.WriteCompiled(CLevelWorld::MapFile(theme, map, "level.xmc"), text);
        m_World.Select(theme, index);
        m_Level = std::make_unique<CLevel>();
        m_Level->Enter();
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        return *m_Level;
    }
    template <class T = CAsset> T* Find(const char* reference) const
    {
        return AssetAs<T>(m_Level->GetAssetManager()->FindByNetworkId(ParseAssetId(reference), 0));
    }
    CBeatClock& Clock() const { return m_Level->GetClock(); }

    // One frame; the keys pressed count for it only.
    void Frame(std::set<u32> pressed = {})
    {
        m_Keys.m_Pressed = std::move(pressed);
        m_Level->Update(m_FrameMs);
        m_Level->PostUpdate(m_FrameMs);
        m_Keys.m_Pressed.clear();
        m_Elapsed += m_FrameMs;
    }
    // Frames until the condition holds (at most the frame count).
    bool RunUntil(const std::function<bool()>& done, u32 frames = 5000)
    {
        for (u32 i = 0; i < frames; ++i)
        {
            if (done())
            {
                return true;
            }
            Frame();
        }
        return done();
    }
    void RunMs(u32 ms)
    {
        for (u32 t = 0; t < ms; t += m_FrameMs)
        {
            Frame();
        }
    }
    // Past the count-in, right after a dispatched beat of step 0.
    void ToBarStart()
    {
        ASSERT_TRUE(RunUntil([this] { return !Clock().IsCountingIn(); }));
        const s32 beat = Clock().GetBeatCounter();
        ASSERT_TRUE(RunUntil([&] { return Clock().GetBeatCounter() != beat && (Clock().GetBeatCounter() & 15) == 0; }));
    }
    // The sound codes played since the mark.
    std::vector<std::string> Sounds(size_t from = 0) const
    {
        std::vector<std::string> out;
        const auto all = m_World.m_Services.Of("sfx");
        for (size_t i = from; i < all.size(); ++i)
        {
            out.push_back(all[i].substr(4));
        }
        return out;
    }
    size_t SoundCount() const { return m_World.m_Services.Of("sfx").size(); }
    // What a HUD pass of the asset draws.
    std::vector<test_assets::CRecordingLevelServices::SDrawn> Hud(CAsset& asset)
    {
        m_World.m_Services.m_Draws.clear();
        asset.DrawHud();
        return m_World.m_Services.m_Draws;
    }

    CQteKeys m_Keys;
    CLevelWorld m_World{{{'A', {"bosses"}}, {'D', {"map4_1", "demo_qte_boss", "demo_dub_boss"}}}};
    std::unique_ptr<CLevel> m_Level;
    u32 m_FrameMs = kFrameMs;
    u32 m_Elapsed = 0;
};

} // namespace test_bosses
