// Fuzz target: the level objects' setting texts. The first byte picks the
// case, the rest is split at newlines into the texts that case's settings
// take; each case runs the class's Init in a level fixture (an asset
// manager and the level's runtime with its beat clock), then beats and
// frames. Cases:
//   'z': the green-screen game's five zone charts ("zone1" .. "zone5"),
//        activated, started with a pulse and played at a fast tempo
//        through its two passes to the results, which are confirmed; the
//        frames stop once the game is over;
//   'r': the club rock corner's texts (snake "sfxs" and path, rocker names
//        and entity lists, references) in a C1 level, then pulses, touches
//        and frames (see object_setting_texts_club_rock.h for the layout).
//        Built where the level's test support is (JX_FUZZ_CLUB_ROCK).
#include "jx_objects/club/game_club_objects.h"

#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/settings/game_settings_block.h"

#include "jx_player/actions/game_player_actions.h"

#include "jx_core/xml/jx_xml_pugi.h"

#if defined(JX_FUZZ_CLUB_ROCK)
#include "object_setting_texts_club_rock.h"
#endif

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Every action is pressed on the frames the fuzz data asks for; nothing is
// unlocked and no sound plays.
class CFuzzHost final : public game::IPlayerActionHost
{
public:
    u32 PlaySound(u32, f32) override { return 0; }
    bool IsAchievementUnlocked(s32) override { return false; }
    void UnlockAchievement(s32) override {}
    bool WasActionPressed(u32) override { return m_Pressed; }
    bool IsActionDown(u32) override { return false; }
    bool IsPadUsedLast() override { return true; }
    u64 ReadCounter() override { return 1; }
    bool m_Pressed = false;
};

std::vector<std::string> SplitTexts(const u8* data, size_t size, size_t count)
{
    std::vector<std::string> texts(count);
    size_t at = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == '\n' && at + 1 < count)
        {
            ++at;
            continue;
        }
        texts[at].push_back(char(data[i]));
    }
    return texts;
}

void ApplySettings(game::CGameObject& object, const std::vector<std::pair<std::string, std::string>>& texts)
{
    CKXmlNodePugi root;
    CKXmlNodePugi* settings = root.AddChild("settings");
    for (const auto& text : texts)
    {
        CKXmlNodePugi* setting = settings->AddChild("setting");
        setting->SetAttribute("name", text.first.c_str());
        setting->SetAttribute("type", "string");
        setting->SetAttribute("value", text.second.c_str());
    }
    game::CSettingsBlock block;
    block.Read(*settings);
    object.SetOwnSettings(block);
}

// The frames of a play: lengths the game's frame timer gives (16 ms to its
// 500 ms cap), short and long in turn, so the count-in shows each of its
// numbers. At 960 beats a minute a pass of the chart is 2 s and a play to
// the results some 25 frames: 40 s of frames at 60 a second made every input
// cost more than a level. Entries due after a pass's end are not played.
constexpr u32 kZoneFrameMs[] = {16, 234, 266, 484};
constexpr u32 kZoneMaxFrames = 1000;
constexpr s32 kZoneBeatsPerMinute = 960;

void RunZoneCharts(const u8* data, size_t size)
{
    const std::vector<std::string> texts = SplitTexts(data, size, 5);
    game::CAssetManager manager;
    game::CLevelRuntime runtime{&manager, nullptr};
    CFuzzHost host;
    game::SetPlayerActionHost(&host);
    auto* miniGame = static_cast<game::CAssetGreenScreenMiniGame*>(manager.CreateAsset(
        game::CAssetGreenScreenMiniGame::CLASS_NAME, CKVector3(0.0f, 0.0f, 2.0f), CKQuaternion(0, 0, 0, 1), false));
    if (miniGame != nullptr)
    {
        std::vector<std::pair<std::string, std::string>> zones;
        for (size_t i = 0; i < texts.size(); ++i)
        {
            zones.emplace_back("zone" + std::to_string(i + 1), texts[i]);
        }
        ApplySettings(*miniGame, zones);
        miniGame->Init();
        for (u32 zone = 0; zone < game::CAssetGreenScreenMiniGame::kZones; ++zone)
        {
            if (miniGame->GetChart(zone).GetCount() > game::CAssetGreenScreenMiniGame::kMaxEntries)
            {
                std::abort();
            }
        }
        game::CBeatClock& clock = runtime.GetClock();
        clock.SetBeatsPerMinute(kZoneBeatsPerMinute);
        miniGame->Activate();
        // The results show for two frames, then are confirmed; the game is
        // over a frame later.
        u32 resultsFrame = 0;
        u32 overFrames = 0;
        for (u32 frame = 0; frame < kZoneMaxFrames && overFrames < 2; ++frame)
        {
            const u32 ms = kZoneFrameMs[frame % (sizeof kZoneFrameMs / sizeof kZoneFrameMs[0])];
            host.m_Pressed = frame == 1 || (resultsFrame != 0 && frame == resultsFrame + 2);
            miniGame->PressZone(1 + frame % 5);
            clock.AdvanceFrame(0.001 * ms, ms, false);
            clock.Update();
            manager.Update(ms);
            miniGame->DrawHud();
            if (miniGame->GetNotes().GetCount() > game::CAssetGreenScreenMiniGame::kMaxNotes)
            {
                std::abort();
            }
            if (miniGame->GetState() == 4 && resultsFrame == 0)
            {
                resultsFrame = frame;
            }
            overFrames += miniGame->GetState() == 5 ? 1 : 0;
        }
        miniGame->Deactivate();
        manager.Update(16);
        manager.Update(16);
    }
    game::SetPlayerActionHost(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    game::LinkObjectClasses();
    if (size == 0)
    {
        return 0;
    }
    switch (data[0])
    {
    case 'z':
        RunZoneCharts(data + 1, size - 1);
        break;
#if defined(JX_FUZZ_CLUB_ROCK)
    case 'r':
        FuzzClubRockSettings(data + 1, size - 1);
        break;
#endif
    default:
        break;
    }
    return 0;
}
