// The club's stage objects in a level the test writes and the level loads
// with the game's own descriptions of them: 120 bpm (500 ms beats), fixed
// frames from an injected frame counter, sounds, achievements and pressed
// actions as the calls the objects make, sprites and texts as the level's
// recorded HUD. The test data has no model files, so every step that needs a
// model node, an animation or an effect finds none and is skipped; the
// objects remember what they show.
#include "jx_objects/club/game_club_objects.h"
#include "jx_objects/first/game_spot_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_four_cc.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"
#include "jx_assets/rtc/game_rtc_player.h"
#include "jx_assets/rtc/game_rtc_sequence.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace game;
using test_assets::CLevelWorld;

// Steps of 10 ms give whole frame counts, and the expected times depend on them. A limit such as
// 1666.67 ms is first passed at 1670, so changing this value changes counts such as 350, 1670 and
// 167 in the tests below.
constexpr u32 CLUB_FRAME_MS = 10;

// Reads a description file whole and in binary, so the text reaches the level byte for byte. A
// file that cannot be opened gives an empty string and no failure here; the tests then fail later,
// when their objects are looked up.
std::string ClubDescriptions(const char* name)
{
    std::ifstream in(std::string(JX_DESCRIPTIONS_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value goes into the attribute as it is, without escaping, so it must hold no double quote,
// ampersand or angle bracket. The separators used in the tests, the bar, semicolon and colon, are
// fine.
std::string ClubObjectSetting(const char* name, const char* type, const std::string& value)
{
    return std::string("<setting name=\"") + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}

// The height along y is fixed at 0 and the rotation is the identity, so a test places its objects
// in the x-z plane only. In these tests z points up: a contact normal of (0, 0, 1) is a landing.
std::string ClubObjectAsset(const char* type, const char* id, f32 x, f32 z, const std::string& settings = "")
{
    std::ostringstream out;
    out << "<asset type=\"" << type << "\" ID=\"" << id << "\" pos_x=\"" << x << "\" pos_y=\"0\" pos_z=\"" << z
        << "\" rot_w=\"1\"><settings>" << settings << "</settings></asset>";
    return out.str();
}

// The objects' sounds, achievements and the actions pressed this frame.
class CClubCalls final : public IPlayerActionHost
{
public:
    // Logs the code as its four characters, "sound TRA1" for example; the fifth char of the buffer
    // is for the terminator. Handles count up from 101, so each call gets its own and none of them
    // is 0.
    u32 PlaySound(u32 code, f32 volume) override
    {
        (void)volume;
        char text[5];
        FourCCToText(code, text);
        m_Calls.push_back(std::string("sound ") + text);
        return ++m_NextHandle;
    }
    bool IsAchievementUnlocked(s32 number) override { return m_Unlocked.count(number) != 0; }
    // Writes to the log on every call, even for a number that is already unlocked. A count of 1
    // therefore proves that the object asked once, not merely that the set holds the number once.
    void UnlockAchievement(s32 number) override
    {
        m_Unlocked.insert(number);
        m_Calls.push_back("achievement " + std::to_string(number));
    }
    // An action stays pressed for as long as it is in the set, however often it is asked for. The
    // fixture's Press clears the set after one frame, which is what makes a press last exactly
    // that frame.
    bool WasActionPressed(u32 action) override { return m_Pressed.count(action) != 0; }
    bool IsActionDown(u32) override { return false; }
    bool IsPadUsedLast() override { return m_Pad; }
    u64 ReadCounter() override { return 99; }

    size_t Count(const std::string& call) const { return size_t(std::count(m_Calls.begin(), m_Calls.end(), call)); }

    std::vector<std::string> m_Calls;
    std::set<s32> m_Unlocked;
    std::set<u32> m_Pressed;
    bool m_Pad = true;
    u32 m_NextHandle = 100;
};

// The default normal points up, so a contact made without one counts as a touch from above. The
// rest of the struct is zeroed, so a test that needs the object's own component or body sets it
// afterwards. The asset is held by pointer and must outlive the contact.
CContactInfo ClubContact(CAsset& other, s32 kind, const CKVector3& normal = CKVector3(0.0f, 0.0f, 1.0f))
{
    CContactInfo contact{};
    contact.m_Kind = kind;
    contact.m_OtherAsset = &other;
    contact.m_PointCount = 1;
    contact.m_Points[0].m_Normal = normal;
    return contact;
}

// Holds the recorded calls, a one-level world and the level, and steps them by hand. Nothing is
// loaded by the constructor; each test calls Load with its own assets and then drives the objects
// through Frame and Press or by calling their methods directly.
class ClubObjects : public ::testing::Test
{
protected:
    ClubObjects()
    {
        LinkPlayerClass();
        LinkObjectClasses();
        // The host is global state that the objects call into, so it is set before any level
        // exists and taken back only after the level is gone.
        SetPlayerActionHost(&m_Calls);
        m_World.m_Data.AddDescriptions(ClubDescriptions("common.xml"));
        m_World.m_Data.AddDescriptions(ClubDescriptions("club_objects.xml"));
        // Gives 10 / 1000.0 = 0.01 at every call, so time in the level does not depend on the
        // machine. The lambda captures the fixture, so the destructor has to clear it before the
        // fixture goes.
        m_World.m_Services.m_FrameSource = [this] { return m_FrameMs / 1000.0; };
        // One control action on the asset 2:2, the id under which Load places the player. The four
        // sequences share this track and differ only in name, which is all that CutScene reads
        // back.
        const std::string track = "<asset id=\"2:2\" name=\"hero\"/><track><action type=\"control\" id=\"1\""
                                  " asset=\"hero\" duration=\"100\"/></track>";
        std::string sequences = "<rtc_sequences>";
        for (const char* name : {"bailer", "bailer2", "bailer3", "bailerok"})
        {
            sequences += std::string("<sequence name=\"") + name + "\">" + track + "</sequence>";
        }
        m_World.WriteCompiled(CLevelWorld::MapFile('C', "club", "rtc_sequences.xmc"), sequences + "</rtc_sequences>");
    }
    ~ClubObjects() override
    {
        // The level goes first, while the frame source and the action host still work, because its
        // objects may call either as they are destroyed. Clearing them before this line would
        // leave those calls without a target.
        m_Level.reset();
        m_World.m_Services.m_FrameSource = nullptr;
        SetPlayerActionHost(nullptr);
    }

    // The background at the tempo, the player far from the objects, then
    // the objects.
    CLevel& Load(const std::string& assets, s32 bpm = 120)
    {
        // The background comes first and carries the tempo; 120 bpm gives beats of 60000 / 120 =
        // 500 ms. The player always gets the id 2:2, so a test must not reuse that id for its own
        // assets.
        const std::string text =
            "<level>" +
            ClubObjectAsset("CAssetBackgroundPhysic", "1", 0, 0, ClubObjectSetting("bpm", "int", std::to_string(bpm))) +
            ClubObjectAsset("CAssetPlayerElectro", "2:2", -100.0f, 50.0f) + assets + "</level>";
        m_World.WriteCompiled(CLevelWorld::MapFile('C', "club", "level.xmc"), text);
        m_World.Select('C', 0);
        // The new level is constructed before the assignment destroys the old one, so for a moment
        // both would exist. A test that loads more than once resets m_Level itself first, as the
        // fast tempo test does.
        m_Level = std::make_unique<CLevel>();
        m_Level->Enter();
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        return *m_Level;
    }
    // The class check accepts derived classes, so asking for CAssetVipRoomBase or CAssetDiscoGirl
    // finds their variants too. The id in the message tells which lookup failed.
    template <class T> T& Get(const char* id) const
    {
        CAsset* asset = m_Level->GetAssetManager()->FindByNetworkId(ParseAssetId(id), 0);
        EXPECT_NE(asset, nullptr) << id;
        EXPECT_TRUE(asset != nullptr && asset->IsA(T::CLASS_ID)) << id;
        return *static_cast<T*>(asset);
    }
    CAssetPlayer& Player() const { return *AsPlayer(m_Level->GetPlayer()); }
    CBeatClock& Clock() const { return m_Level->GetClock(); }
    // Both halves of a level step are needed: the crowd, for example, carries the player in
    // PostUpdate, so a frame made of Update alone would not move him.
    void Frame()
    {
        m_Level->Update(m_FrameMs);
        m_Level->PostUpdate(m_FrameMs);
    }
    // One frame with the action pressed in it.
    void Press(u32 action)
    {
        m_Calls.m_Pressed.insert(action);
        Frame();
        m_Calls.m_Pressed.clear();
    }
    // Counts the notes the asset manager holds, not the game's own list. The two can differ for a
    // frame or two, since a note taken off the list lives on until the manager removes it. Entries
    // of the manager's array may be null.
    u32 LiveNotes() const
    {
        u32 n = 0;
        for (CAsset* asset : m_Level->GetAssetManager()->GetAssets())
        {
            n += asset != nullptr && asset->IsA(CAssetGreenScreenMiniGameNote::CLASS_ID) ? 1 : 0;
        }
        return n;
    }
    std::string CutScene() const
    {
        CRTCSequence* sequence = m_Level->GetCutScenePlayer()->GetCurrentSequence();
        return sequence != nullptr ? sequence->GetName() : "";
    }
    // The HUD of one DrawHud call: names of the sprites and texts in order.
    std::vector<test_assets::CRecordingLevelServices::SDrawn> Hud(CAsset& asset)
    {
        // Cleared first, so the result holds the sprites and texts of this call alone. It is
        // returned as a copy, and a later call does not change a list a test has kept.
        m_World.m_Services.m_Draws.clear();
        asset.DrawHud();
        return m_World.m_Services.m_Draws;
    }
    // Sets the flags before the call, so Disable and Enable already find the asset in its new
    // state. All of the asset's culling categories are switched together, which makes it fully
    // culled or fully back.
    static void Cull(CAsset& asset, bool culled)
    {
        asset.m_CulledCategories = culled ? asset.m_CullingCategories : 0;
        asset.m_Culled = culled;
        culled ? asset.Disable(asset.m_CullingCategories) : asset.Enable(asset.m_CullingCategories);
    }
    // Counts entries instead of looking for one, so a receiver registered twice shows up as 2. The
    // cast matters: the clock stores the interface pointer, and that address can differ from the
    // asset's own.
    u32 PulseEntries(CAssetPulse& asset) const
    {
        u32 n = 0;
        for (u32 i = 0; i < Clock().GetPulseCount(); ++i)
        {
            n += Clock().GetPulse(i) == static_cast<IPulseReceiver*>(&asset) ? 1 : 0;
        }
        return n;
    }
    // The same count for the clock's beat list. Objects that should sit off the beats after
    // loading are expected to give 0, the bailer 1.
    u32 BeatEntries(CAssetRhythmic& asset) const
    {
        u32 n = 0;
        for (u32 i = 0; i < Clock().GetRhythmicCount(); ++i)
        {
            n += Clock().GetRhythmic(i) == static_cast<IBeatReceiver*>(&asset) ? 1 : 0;
        }
        return n;
    }

    // The calls and the world are declared before the level and so outlive it even if the members
    // are destroyed without the explicit reset. The world knows one map set, 'C', with the single
    // level "club" that Load selects.
    CClubCalls m_Calls;
    CLevelWorld m_World{{{'C', {"club"}}}};
    std::unique_ptr<CLevel> m_Level;
    u32 m_FrameMs = CLUB_FRAME_MS;
};

// ---- the mini game: charts ------------------------------------------------------------

TEST(GreenScreenChart, EntriesReadTheirTimeSpeedAndCodeFields)
{
    // A field is checked as a whole before its number is used: "12a" and "1 2" give 0, not 12, and
    // a second point or comma makes a speed 0. Only a text that passes is read up to the first
    // character that does not fit, so "6,5" gives 6. The code is whatever follows the second bar.
    const struct
    {
        const char* m_Text;
        f32 m_Time;
        f32 m_Speed;
        const char* m_Code;
    } rows[] = {
        {"1500|6|ZIC2", 1500.0f, 6.0f, "ZIC2"},
        {"0|6.5|AB", 0.0f, 6.5f, "AB"},
        // The comma passes the check, the number stops there.
        {"20|6,5|AB", 20.0f, 6.0f, "AB"},
        {"-40|-3|X", -40.0f, -3.0f, "X"},
        // Two fields: no code; four: the rest is the code.
        {"12|6", 12.0f, 6.0f, ""},
        {"12|6|ABCD|EF", 12.0f, 6.0f, "ABCD|EF"},
        {"12", 12.0f, 0.0f, ""},
        {"-|6|X", 0.0f, 6.0f, "X"},
        {"12a|6|X", 0.0f, 6.0f, "X"},
        {"1 2|6|X", 0.0f, 6.0f, "X"},
        {"12|6.5.1|X", 12.0f, 0.0f, "X"},
        {"12|6,5.1|X", 12.0f, 0.0f, "X"},
        {"12|fast|X", 12.0f, 0.0f, "X"},
        // Long digit runs saturate instead of wrapping.
        {"99999999999999999999999|6", 2147483647.0f, 6.0f, ""},
        {"-99999999999999999999999|6", -2147483648.0f, 6.0f, ""},
        // A speed stays finite: a note's step never overflows.
        {"5|99999999999999999999999999999999999999999999999999|S", 5.0f, 1.0e6f, "S"},
    };
    for (const auto& row : rows)
    {
        CKArray<SGreenScreenEntry> chart;
        // A fresh array for each row, so the count of 1 checked below belongs to this text alone.
        chart.Reset(5, 50);
        ParseGreenScreenChart(row.m_Text, chart, 50);
        ASSERT_EQ(1u, chart.GetCount()) << row.m_Text;
        EXPECT_FLOAT_EQ(row.m_Time, chart[0].m_Time) << row.m_Text;
        EXPECT_FLOAT_EQ(row.m_Speed, chart[0].m_Speed) << row.m_Text;
        EXPECT_EQ(row.m_Code, chart[0].m_Code) << row.m_Text;
    }
}

TEST(GreenScreenChart, EntriesKeepTheirOrderAndStopAtTheMaximum)
{
    CKArray<SGreenScreenEntry> chart;
    chart.Reset(5, 50);
    // The entries stay in the order written, 300 before 100; nothing sorts them by time. The empty
    // text between two semicolons becomes an entry with time 0, so this string gives four entries,
    // with "C" last at index 3.
    ParseGreenScreenChart("300|6|A;100|6|B;;200|6|C;", chart, 50);
    ASSERT_EQ(4u, chart.GetCount()) << "an empty entry counts, a trailing separator does not";
    EXPECT_FLOAT_EQ(300.0f, chart[0].m_Time);
    EXPECT_FLOAT_EQ(100.0f, chart[1].m_Time);
    EXPECT_FLOAT_EQ(0.0f, chart[2].m_Time);
    EXPECT_EQ("C", chart[3].m_Code);

    std::string many;
    // Seventy entries against a maximum of fifty: those numbered 0 to 49 are kept and the rest
    // dropped, so the last kept time is 49.
    for (int i = 0; i < 70; ++i)
    {
        many += std::to_string(i) + "|6|N;";
    }
    CKArray<SGreenScreenEntry> full;
    full.Reset(5, 50);
    ParseGreenScreenChart(many.c_str(), full, 50);
    ASSERT_EQ(50u, full.GetCount());
    EXPECT_FLOAT_EQ(49.0f, full[49].m_Time);
    // A null text is accepted and leaves the array as it was, with its fifty entries.
    ParseGreenScreenChart(nullptr, full, 50);
    EXPECT_EQ(50u, full.GetCount());
}

// ---- the mini game: a whole run -------------------------------------------------------

// The game at (0, 0, 2): zone 1 has a note due at 0 and one at 1500, zone 3
// two notes due together at 1500.
std::string MiniGameLevel()
{
    // Zones 2, 4 and 5 get no setting and so have empty charts. At 100 points a hit, one pass over
    // these four entries is worth at most 400.
    return ClubObjectAsset("CAssetGreenScreenMiniGame", "30:1", 0, 2,
                           ClubObjectSetting("zone1", "string", "0|6|ZIC1;1500|6|ZIC2") +
                               ClubObjectSetting("zone3", "string", "1500|6|ZIC3;1500|6|ZIC4"));
}

// Follows the state number through a whole run: 1 waits for the pulse, 2 is the count-in and the
// lead, 3 plays the music, 4 shows the results and 5 is left. 0 is the state before the first
// activation.
TEST_F(ClubObjects, MiniGameRunsFromWaitingThroughTwoPassesToTheResultsAndIsLeft)
{
    Load(MiniGameLevel());
    auto& game = Get<CAssetGreenScreenMiniGame>("30:1");
    CAssetPlayer& player = Player();
    // Loaded: off the beats and the update list, stage and TV screen off.
    EXPECT_EQ(0, game.GetState());
    EXPECT_EQ(0u, BeatEntries(game));
    EXPECT_FALSE(game.m_OnUpdateList);
    EXPECT_FALSE(game.IsStageVisible());
    EXPECT_EQ(1u, m_World.m_Services.Count("tv_screen off"));
    // Charts, next indices and keys are numbered from 0, while the settings, PressZone and
    // CheckZoneHit number the zones from 1. Zone 3 is therefore chart 2 here.
    ASSERT_EQ(2u, game.GetChart(0).GetCount());
    ASSERT_EQ(2u, game.GetChart(2).GetCount());
    CComponentPhysic* physic = game.GetPhysic();
    ASSERT_NE(nullptr, physic);
    ASSERT_EQ(6u, physic->GetBodyCount()) << "five zones and the exit";
    EXPECT_FALSE(physic->IsEnabled());
    EXPECT_TRUE(Hud(game).empty()) << "nothing drawn before the activation";

    // Showing the stage and activating the game are separate steps. The stage is shown through the
    // level's interface, and the game stays off the update list until Activate.
    LevelRoleOf<ILevelGreenScreenStage>(&game)->SetStageVisible(true);
    EXPECT_TRUE(game.IsStageVisible());
    EXPECT_EQ(1u, m_World.m_Services.Count("tv_screen on"));
    game.Activate();
    EXPECT_EQ(1, game.GetState());
    EXPECT_TRUE(game.m_OnUpdateList);
    EXPECT_TRUE(physic->IsEnabled());
    EXPECT_EQ(1u, m_Calls.Count("sound TRA1"));
    // While the game runs the player may only move, so the pulse and confirm presses reach the
    // game without also making him act. Deactivate gives all actions back.
    EXPECT_EQ(ActionMask::MOVE, player.m_ActionMask);
    EXPECT_FALSE(game.IsArrowShown());
    const auto waiting = Hud(game);
    ASSERT_EQ(2u, waiting.size());
    EXPECT_EQ("start_mask", waiting[0].m_Name);
    EXPECT_FLOAT_EQ(640.0f, waiting[0].m_Size.x);
    EXPECT_EQ("text#" + std::to_string(0x2810004), waiting[1].m_Name);
    EXPECT_NEAR(0.64f, waiting[1].m_Scale, 1e-5f);
    m_Calls.m_Pad = false;
    // The prompt is chosen each time the HUD is drawn, so a change from pad to keyboard shows at
    // once and needs no new activation.
    EXPECT_EQ("text#" + std::to_string(0x2810005), Hud(game)[1].m_Name);
    m_Calls.m_Pad = true;

    // Waiting: frames pass, the chart clock stands.
    for (int i = 0; i < 20; ++i)
    {
        Frame();
    }
    EXPECT_FLOAT_EQ(0.0f, game.GetClock());
    Press(CAssetGreenScreenMiniGame::kActionPulse);
    EXPECT_EQ(2, game.GetState());
    EXPECT_TRUE(game.IsCountingIn());
    EXPECT_EQ(1u, m_Calls.Count("sound CDWN"));

    // The count-in lasts 4 beats - 1666.67 ms = 333.3 ms of chart clock.
    u32 countIn = 0;
    while (game.IsCountingIn() && countIn < 1000)
    {
        // A press counts for one frame only, so it is repeated before every Frame. It is made
        // during the count-in on purpose, to show that the keys stay released even with a player
        // on the zone.
        game.PressZone(1);
        Frame();
        countIn += m_FrameMs;
        for (u32 lane = 0; lane < 5; ++lane)
        {
            EXPECT_FALSE(game.IsKeyShownPressed(lane)) << "keys show released during the count-in";
        }
    }
    // The limit is tested before the clock is stepped. 34 frames bring the clock to 340, the first
    // multiple of 10 past 333.3, and the 35th frame finds it there and ends the count-in: 35 x 10
    // = 350 ms.
    EXPECT_EQ(350u, countIn);
    // The count-in's last frame restarted the clock and stepped it to 10:
    // the entry due at 0 spawned on that first step past it.
    EXPECT_FLOAT_EQ(10.0f, game.GetClock());
    EXPECT_EQ(1u, game.GetNotes().GetCount());
    EXPECT_EQ(1u, LiveNotes());
    EXPECT_EQ(1u, game.GetNextIndex(0));
    // The lead: notes fly, the music starts once the clock reaches 1666.67.
    u32 lead = 0;
    while (game.GetState() == 2 && lead < 3000)
    {
        game.PressZone(1);
        Frame();
        lead += m_FrameMs;
    }
    EXPECT_EQ(3, game.GetState());
    // The clock stands at 10 when this loop begins. After 166 frames it is 1670, past 1666.67, and
    // the next frame sees that and starts the music, so 167 frames or 1670 ms are counted.
    EXPECT_EQ(1670u, lead);
    EXPECT_EQ(1, m_World.m_Services.Count("loop ZI20"));
    // Speed 6 covers the 10-unit lane in 1666.67 ms: the note due at 0
    // arrived with the music, on a pressed zone.
    EXPECT_EQ(100u, game.GetScore());
    EXPECT_EQ(1u, m_Calls.Count("sound ZIC1"));
    const auto playing = Hud(game);
    ASSERT_EQ(3u, playing.size());
    // The score is padded to four digits, so one hit shows as 0100.
    EXPECT_EQ("text#" + std::to_string(0x2810002) + " 0100", playing[0].m_Name);
    EXPECT_FLOAT_EQ(72.0f, playing[0].m_Centre.y);
    EXPECT_FLOAT_EQ(68.0f, playing[2].m_Centre.y);
    EXPECT_EQ(0xFFFFD200u, playing[2].m_Colour);

    // Zone 3's two entries due together spawn in consecutive frames.
    u32 zone3Frames = 0;
    while (game.GetNextIndex(2) < 2 && zone3Frames < 300)
    {
        // Each step may raise the index by one at most: a lane makes no more than one note in a
        // frame, even when several of its entries are due.
        const u32 before = game.GetNextIndex(2);
        Frame();
        ++zone3Frames;
        EXPECT_LE(game.GetNextIndex(2), before + 1);
    }
    EXPECT_EQ(2u, game.GetNextIndex(2));
    // Zone 3 empty when they arrive: missed, gone, no score.
    for (int i = 0; i < 200; ++i)
    {
        // 200 frames are 2000 ms, longer than a note's flight of about 1667 ms, so the notes in
        // the air have arrived by the end. Zone 1 is pressed throughout and zone 3 is not.
        game.PressZone(1);
        Frame();
    }
    EXPECT_EQ(200u, game.GetScore()) << "zone 1's second note scored, zone 3's two missed";
    EXPECT_EQ(0u, m_Calls.Count("sound ZIC3"));
    EXPECT_EQ(0u, game.GetNotes().GetCount());
    EXPECT_EQ(0u, LiveNotes());

    // Two passes of 32 beats, then the results.
    u32 frames = 0;
    // Two passes of 32 beats of 500 ms take 32000 ms, or 3200 frames, so the cap of 5000 only
    // stops a game that never ends. Both zones are pressed before each frame, and the second pass
    // adds 4 x 100 to the 200 from before.
    while (game.GetState() == 3 && frames < 5000)
    {
        game.PressZone(1);
        game.PressZone(3);
        Frame();
        ++frames;
    }
    ASSERT_EQ(4, game.GetState());
    EXPECT_EQ(2u, game.GetPassCount());
    EXPECT_EQ(game.GetScore(), game.GetBestScore());
    EXPECT_EQ(600u, game.GetScore()) << "the second pass scores all four notes";
    const auto results = Hud(game);
    ASSERT_EQ(13u, results.size());
    EXPECT_EQ(0x89000000u, results[0].m_Colour);
    EXPECT_FLOAT_EQ(1280.0f, results[0].m_Size.x);
    EXPECT_EQ(0xD1000000u, results[1].m_Colour);
    EXPECT_EQ("text#" + std::to_string(0x2810001), results[2].m_Name);
    EXPECT_EQ("single_empty", results[3].m_Name);
    // The rating compares the score with 4000 points, which is forty hits: 600 / 4000 = 15%.
    EXPECT_EQ("15%", results[6].m_Name);
    EXPECT_NEAR(0.72f, results[7].m_Scale, 1e-5f);
    EXPECT_EQ("text#" + std::to_string(0x2810003) + " 0600", results[10].m_Name);
    EXPECT_EQ("restart", results[11].m_Name);
    EXPECT_EQ("exit", results[12].m_Name);

    // Confirm: left; the exit opens and the arrow shows the way.
    CPhysicBody* exit = physic->FindBody("exit");
    // The exit body is solid while the game holds the player on the stage. It must be switched off
    // on leaving, or he could not get out.
    ASSERT_NE(nullptr, exit);
    EXPECT_TRUE(exit->m_Enabled);
    Press(CAssetGreenScreenMiniGame::kActionConfirm);
    EXPECT_EQ(5, game.GetState());
    EXPECT_FALSE(exit->m_Enabled);
    EXPECT_TRUE(game.IsArrowShown());
    EXPECT_TRUE(Hud(game).empty());
    Press(CAssetGreenScreenMiniGame::kActionPulse);
    EXPECT_EQ(5, game.GetState()) << "nothing more until deactivated";

    game.Deactivate();
    EXPECT_FALSE(game.IsActive());
    EXPECT_FALSE(game.m_OnUpdateList);
    // Only Deactivate sets the clock back to 0. Restarting from the results leaves it, and a
    // second Activate does too, as the tests below show.
    EXPECT_FLOAT_EQ(0.0f, game.GetClock());
    EXPECT_EQ(ActionMask::ALL, player.m_ActionMask);
    EXPECT_EQ(5, game.GetState()) << "the next activation sets the state";
}

// Uses ScoreHit and a state set by hand to reach the results without playing notes. No zone is
// pressed during the two passes, so the score stays at 7 x 100 = 700 and becomes the best score.
TEST_F(ClubObjects, MiniGameRestartsFromTheResultsAndKeepsItsBestScore)
{
    Load(MiniGameLevel());
    auto& game = Get<CAssetGreenScreenMiniGame>("30:1");
    game.Activate();
    for (int i = 0; i < 7; ++i)
    {
        game.ScoreHit();
    }
    // Straight into play: two passes, then the results with the best score.
    game.m_State = 3;
    for (int i = 0; i < 4000 && game.GetState() == 3; ++i)
    {
        Frame();
    }
    ASSERT_EQ(4, game.GetState());
    EXPECT_EQ(700u, game.GetBestScore());
    // Taken at the results, where the clock stands still: after ten more frames and the restart it
    // must still have this value.
    const f32 clock = game.GetClock();
    for (int i = 0; i < 10; ++i)
    {
        Frame();
    }
    EXPECT_EQ(4, game.GetState()) << "the results wait for an action";
    Press(CAssetGreenScreenMiniGame::kActionPulse);
    EXPECT_EQ(2, game.GetState());
    // A restart clears the score and the passes together, and the best score survives. Were the
    // pass count kept at 2, the next run would have no passes left to play.
    EXPECT_EQ(0u, game.GetScore());
    EXPECT_EQ(0u, game.GetPassCount());
    EXPECT_EQ(700u, game.GetBestScore());
    EXPECT_FLOAT_EQ(clock, game.GetClock()) << "the chart clock is not reset";
    // The play state was set by hand at first, so this restart is the first count-in and its sound
    // is heard once.
    EXPECT_EQ(1u, m_Calls.Count("sound CDWN"));

    // Restarted with the clock past 4 beats - 1666.67: the count-in ends at once.
    while (game.GetState() != 3)
    {
        Frame();
    }
    // Runs the clock to 600 ms, well past the count-in's limit of 333.3 ms. The restart below
    // keeps that clock, so its count-in is already over when the next frame tests it.
    while (game.GetClock() < 600.0f)
    {
        Frame();
    }
    game.m_State = 4;
    Press(CAssetGreenScreenMiniGame::kActionPulse);
    ASSERT_TRUE(game.IsCountingIn());
    Frame();
    EXPECT_FALSE(game.IsCountingIn());
}

TEST_F(ClubObjects, MiniGameRatingIconsFollowTheScore)
{
    Load(MiniGameLevel());
    auto& game = Get<CAssetGreenScreenMiniGame>("30:1");
    // The edges differ. The first icon fills at 25% itself, which is 10 hits, while the second and
    // third need more than 50% and 75%: 20 and 30 hits leave them empty, 21 and 31 fill them. The
    // percentage is cut, not rounded, so 9 hits or 22.5% read 22%, and it may go past 100.
    const struct
    {
        u32 m_Hits;
        const char* m_Icons[3];
        const char* m_Percent;
    } rows[] = {
        {9, {"single_empty", "double_empty", "single_empty"}, "22%"},
        {10, {"single_full", "double_empty", "single_empty"}, "25%"},
        {20, {"single_full", "double_empty", "single_empty"}, "50%"},
        {21, {"single_full", "double_full", "single_empty"}, "52%"},
        {30, {"single_full", "double_full", "single_empty"}, "75%"},
        {31, {"single_full", "double_full", "single_full"}, "77%"},
        {45, {"single_full", "double_full", "single_full"}, "112%"},
    };
    m_Calls.m_Pad = false;
    for (const auto& row : rows)
    {
        // Activating again starts the score from 0. Without that the second row would show the 9
        // hits of the first plus its own 10.
        game.Activate();
        for (u32 i = 0; i < row.m_Hits; ++i)
        {
            game.ScoreHit();
        }
        game.m_State = 4;
        const auto hud = Hud(game);
        ASSERT_EQ(13u, hud.size()) << row.m_Hits;
        for (u32 i = 0; i < 3; ++i)
        {
            EXPECT_EQ(row.m_Icons[i], hud[3 + i].m_Name) << row.m_Hits << " icon " << i;
            // The three icons stand at 520, 640 and 760, evenly about the middle of a 1280 wide
            // screen.
            EXPECT_FLOAT_EQ(520.0f + 120.0f * f32(i), hud[3 + i].m_Centre.x);
        }
        EXPECT_EQ(row.m_Percent, hud[6].m_Name) << row.m_Hits;
        EXPECT_EQ("restart_pc", hud[11].m_Name);
        EXPECT_EQ("exit_pc", hud[12].m_Name);
    }
}

TEST_F(ClubObjects, MiniGameFortyHitsUnlockTheAchievementOnce)
{
    Load(MiniGameLevel());
    auto& game = Get<CAssetGreenScreenMiniGame>("30:1");
    game.Activate();
    // 39 hits make 3900 points, one short of the goal. The fortieth reaches 4000 and unlocks, and
    // the forty-first must not unlock again, though the score goes on rising.
    for (int i = 0; i < 39; ++i)
    {
        game.ScoreHit();
    }
    EXPECT_EQ(0u, m_Calls.Count("achievement 8"));
    game.ScoreHit();
    EXPECT_EQ(4000u, game.GetScore());
    EXPECT_EQ(1u, m_Calls.Count("achievement 8"));
    game.ScoreHit();
    EXPECT_EQ(1u, m_Calls.Count("achievement 8"));
    game.m_State = 4;
    // 41 hits are 4100 / 4000 = 102.5%, shown without the half.
    EXPECT_EQ("102%", Hud(game)[6].m_Name);
}

TEST_F(ClubObjects, MiniGameCountDownShowsFourToOneOverTheLead)
{
    Load(MiniGameLevel());
    auto& game = Get<CAssetGreenScreenMiniGame>("30:1");
    game.Activate();
    Press(CAssetGreenScreenMiniGame::kActionPulse);
    std::vector<std::string> shown;
    while (game.GetState() == 2)
    {
        Frame();
        // Skips the count-in, which has no number to show, and the last frame, in which the state
        // has already moved on to the music.
        if (game.IsCountingIn() || game.GetState() != 2)
        {
            continue;
        }
        const auto hud = Hud(game);
        // The number is the fourth and last thing drawn in the lead. A HUD of another size gives
        // an empty name, which then lands in the list and fails the comparison. Equal names in a
        // row are kept once, so only the changes are compared.
        const std::string sprite = hud.size() == 4 ? hud[3].m_Name : "";
        if (shown.empty() || shown.back() != sprite)
        {
            shown.push_back(sprite);
        }
    }
    // Past the count-in the clock restarts at 0 and runs to 1666.67.
    EXPECT_EQ((std::vector<std::string>{"4", "3", "2", "1"}), shown);
}

TEST_F(ClubObjects, MiniGameActivatedAgainSkipsTheEntriesBehindItsClock)
{
    Load(ClubObjectAsset("CAssetGreenScreenMiniGame", "30:1", 0, 2,
                         ClubObjectSetting("zone2", "string", "100|6|A;1200|6|B;400|6|C;2500|6|D")));
    auto& game = Get<CAssetGreenScreenMiniGame>("30:1");
    game.Activate();
    Press(CAssetGreenScreenMiniGame::kActionPulse);
    // The count-in has to finish first, because its end puts the clock back to 0. Only after that
    // does running to 1000 place the clock between the entries at 100 and 1200.
    while (game.IsCountingIn())
    {
        Frame();
    }
    while (game.GetClock() < 1000.0f)
    {
        Frame();
    }
    // Activating while active: the leading entries below the clock are
    // skipped, counting stops at the first that is not.
    game.Activate();
    EXPECT_EQ(1, game.GetState());
    EXPECT_EQ(1u, game.GetNextIndex(1)) << "400 is below the clock but behind 1200";
    EXPECT_EQ(0u, game.GetNextIndex(0));
}

TEST_F(ClubObjects, MiniGameAtAFastTempoEndsTheCountInOnItsFirstFrames)
{
    // At 144 bpm four beats last 4 x 416.67 = 1666.67 ms and leave a count-in of 0. At 150 bpm
    // they last 1600 ms and the limit is -66.67, so even a clock of 0 is past it and one frame is
    // enough.
    for (s32 bpm : {144, 150})
    {
        Load(MiniGameLevel(), bpm);
        auto& game = Get<CAssetGreenScreenMiniGame>("30:1");
        game.Activate();
        Press(CAssetGreenScreenMiniGame::kActionPulse);
        ASSERT_TRUE(game.IsCountingIn());
        Frame();
        if (bpm == 144)
        {
            // 4 beats - 1666.67 ms is 0 here: the first step past it ends it.
            Frame();
        }
        EXPECT_FALSE(game.IsCountingIn()) << bpm;
        // Drops the level before the next round loads another, so two levels never exist side by
        // side.
        m_Level.reset();
    }
}

TEST_F(ClubObjects, MiniGameMakesNoNotePastFiftyAndItsDeactivationReachesEveryNote)
{
    // Speed 0: the notes never arrive. 50 due in zone 1, 5 more in zone 2.
    std::string slow;
    // Speed 0 keeps the notes in the air, so the live list can only fill. All fifty entries fall
    // due within 49 ms, but a lane makes one note a frame, so zone 1 needs about fifty frames to
    // go through them.
    for (int i = 0; i < 50; ++i)
    {
        slow += std::to_string(i) + "|0|S;";
    }
    Load(ClubObjectAsset("CAssetGreenScreenMiniGame", "30:1", 0, 2,
                         ClubObjectSetting("zone1", "string", slow) +
                             ClubObjectSetting("zone2", "string", "0|0|T;1|0|T;2|0|T;3|0|T;4|0|T")));
    auto& game = Get<CAssetGreenScreenMiniGame>("30:1");
    game.Activate();
    Press(CAssetGreenScreenMiniGame::kActionPulse);
    // The count-in takes the first 35 of these frames; the rest are enough to go through the fifty
    // entries of zone 1.
    for (int i = 0; i < 100; ++i)
    {
        Frame();
    }
    EXPECT_EQ(50u, game.GetNotes().GetCount());
    EXPECT_EQ(50u, LiveNotes()) << "no note beyond the live list";
    // 55 entries were due but only 50 notes exist. The index moves on even when the list is full,
    // so the entries without room are passed over and are not tried again later.
    EXPECT_EQ(50u, game.GetNextIndex(0));
    EXPECT_EQ(5u, game.GetNextIndex(1));
    // A note that is not in the list leaves it as it is.
    CAssetGreenScreenMiniGameNote stray;
    game.RemoveNote(&stray);
    EXPECT_EQ(50u, game.GetNotes().GetCount());

    // Deactivate empties the game's list at once and marks the notes as done. They leave the asset
    // manager only in the frames after, so two are run before the manager is counted.
    game.Deactivate();
    EXPECT_EQ(0u, game.GetNotes().GetCount());
    Frame();
    Frame();
    EXPECT_EQ(0u, LiveNotes()) << "every note was marked done and went";
}

// Flies notes that belong to no asset manager, so PreUpdate is called by hand and can be counted
// exactly.
TEST_F(ClubObjects, MiniGameNoteFliesAtItsHeightAndArrivesEarlyOnARaisedStage)
{
    Load(MiniGameLevel());
    auto& game = Get<CAssetGreenScreenMiniGame>("30:1");
    game.Activate();
    // At speed 6 a note moves 0.06 in a 10 ms step, so 10 units take 167 steps (166 x 0.06 =
    // 9.96). The target's height counts in the distance: at height 6 only 8 units along z are
    // needed, since 6 x 6 + 8 x 8 = 100, which is 134 steps. At height 10 the distance is already
    // covered and the first step ends it.
    const struct
    {
        f32 m_Height;
        u32 m_Frames;
    } rows[] = {{0.0f, 167}, {6.0f, 134}, {10.0f, 1}};
    for (const auto& row : rows)
    {
        CAssetGreenScreenMiniGameNote note;
        const CKVector3 target(3.0f, row.m_Height, 2.0f);
        note.Launch(target, CKVector3(3.0f, row.m_Height, 12.0f), 6.0f, &game, 4, "ZI");
        // A code shorter than four characters fills the remaining bytes with zeros, not spaces:
        // 'Z' is 0x5A and 'I' is 0x49.
        EXPECT_EQ(0x5A490000u, note.GetSoundCode());
        u32 frames = 0;
        while (!note.IsDestroyRequested() && frames < 400)
        {
            note.PreUpdate(10);
            ++frames;
            // The step that ends the flight is left out of the height check; until then the note
            // keeps its flight height whatever the height of the target.
            if (!note.IsDestroyRequested())
            {
                EXPECT_FLOAT_EQ(CAssetGreenScreenMiniGameNote::kFlightHeight, note.GetLocalPosition().y);
            }
        }
        EXPECT_EQ(row.m_Frames, frames) << row.m_Height;
    }
    EXPECT_EQ(0u, game.GetScore()) << "zone 4 was never pressed";
}

TEST_F(ClubObjects, MiniGameZonesAreSetByTheirBodiesContactsWithThePlayerOnly)
{
    Load(MiniGameLevel());
    auto& game = Get<CAssetGreenScreenMiniGame>("30:1");
    game.Activate();
    CComponentPhysic* physic = game.GetPhysic();
    // A lane of -1 means that no key may show as pressed. Beginning and staying contacts press a
    // zone, an ending one does not, and neither the exit body nor an asset other than the player
    // presses anything.
    const struct
    {
        const char* m_Body;
        bool m_Player;
        s32 m_Kind;
        s32 m_Lane;
    } rows[] = {
        {"zone4", true, eContactBegin, 3}, {"zone2", true, eContactStay, 1},    {"zone5", true, eContactEnd, -1},
        {"exit", true, eContactBegin, -1}, {"zone1", false, eContactBegin, -1},
    };
    CAsset stranger;
    for (const auto& row : rows)
    {
        CContactInfo contact = ClubContact(row.m_Player ? static_cast<CAsset&>(Player()) : stranger, row.m_Kind);
        contact.m_Self = physic;
        // The body inside the contact tells which zone was touched; the component is the same for
        // all six bodies.
        contact.m_SelfBody = physic->FindBody(row.m_Body);
        ASSERT_NE(nullptr, contact.m_SelfBody) << row.m_Body;
        EXPECT_TRUE(game.OnCollision(contact));
        // No frame is run here, so the presses are turned into shown keys by hand. Each row
        // expects its own lane alone, which also shows that the press of the row before has not
        // lingered.
        game.RefreshKeys();
        for (s32 lane = 0; lane < 5; ++lane)
        {
            EXPECT_EQ(lane == row.m_Lane, game.IsKeyShownPressed(u32(lane))) << row.m_Body << " " << lane;
        }
    }
    // A pressed zone is hit; another is not; no zone number counts as hit.
    game.PressZone(2);
    EXPECT_TRUE(game.CheckZoneHit(2));
    EXPECT_FALSE(game.CheckZoneHit(3));
    // Numbers outside 1 to 5 name no zone, and the check answers true for them rather than false.
    // A caller that wants a miss must pass a real zone.
    EXPECT_TRUE(game.CheckZoneHit(0));
    EXPECT_TRUE(game.CheckZoneHit(6));
}

// Runs outside the fixture, so no level, clock or player exists and the classes are linked here.
// Getting through each state without a crash is most of the test. The states are set by hand,
// since no press can reach the game.
TEST(ClubObjectsAlone, MiniGameWithoutModelBodiesOrLevelSkipsWhatIsMissing)
{
    LinkObjectClasses();
    CAssetGreenScreenMiniGame game;
    game.Init();
    game.Activate();
    game.m_State = 2;
    for (int i = 0; i < 5; ++i)
    {
        game.Update(10);
    }
    game.m_State = 4;
    game.Update(10);
    game.DrawHud();
    game.Pause();
    game.Resume();
    game.Deactivate();
    EXPECT_FALSE(game.IsActive());
    // A note without an owner stays where it is.
    CAssetGreenScreenMiniGameNote note;
    // A null code is allowed and gives the sound code 0.
    note.Launch(CKVector3(0, 0, 0), CKVector3(0, 0, 10), 6.0f, nullptr, 9, nullptr);
    note.PreUpdate(1000);
    EXPECT_EQ(0u, note.GetSoundCode());
    EXPECT_FALSE(note.IsDestroyRequested());
}

// ---- VIP rooms ------------------------------------------------------------------------

std::string VipRoomLevel()
{
    // Rooms 1 to 3 each list the other two and link to the spot with their own number: 40:2 lists
    // 40:1 and 40:3 and drives 41:2. The rooms use three different classes, so the group has to
    // work across them.
    std::string level;
    for (int i = 1; i <= 3; ++i)
    {
        level += ClubObjectAsset("CAssetActivatingSpot", ("41:" + std::to_string(i)).c_str(), 10.0f * f32(i), 8);
    }
    const char* rooms[3] = {"CAssetVipRoom", "CAssetVipRoom1", "CAssetVipRoom2"};
    const char* others[3] = {"40:2;40:3", "40:1;40:3", "40:1;40:2"};
    for (int i = 0; i < 3; ++i)
    {
        level += ClubObjectAsset(rooms[i], ("40:" + std::to_string(i + 1)).c_str(), 10.0f * f32(i + 1), 0,
                                 ClubObjectSetting("vip_rooms", "asset_list", others[i]) +
                                     ClubObjectSetting("lua_to_activate", "asset", "41:" + std::to_string(i + 1)));
    }
    // Lists holding itself, nothing, and ids of other classes or no asset.
    level += ClubObjectAsset("CAssetVipRoom", "40:4", 50, 0,
                             ClubObjectSetting("vip_rooms", "asset_list", "40:4") +
                                 ClubObjectSetting("lua_to_activate", "asset", "41:1"));
    // Room 40:5 has no settings at all, so its group is empty and it has no linked spot.
    level += ClubObjectAsset("CAssetVipRoom1", "40:5", 60, 0);
    level += ClubObjectAsset("CAssetVipRoom2", "40:6", 70, 0,
                             ClubObjectSetting("vip_rooms", "asset_list", "41:2;99:9;40:5") +
                                 ClubObjectSetting("lua_to_activate", "asset", "2:2"));
    return level;
}

// Pulsing a room opens it, activates its spot and closes the other rooms of its group with their
// spots. The achievement comes when the room and its whole group have been visited, whether they
// are still open or not.
TEST_F(ClubObjects, VipRoomOpensClosesItsGroupAndTheLastVisitUnlocksTheAchievement)
{
    Load(VipRoomLevel());
    CAssetVipRoomBase* rooms[3] = {&Get<CAssetVipRoomBase>("40:1"), &Get<CAssetVipRoomBase>("40:2"),
                                   &Get<CAssetVipRoomBase>("40:3")};
    CAssetActivatingSpot* spots[3] = {&Get<CAssetActivatingSpot>("41:1"), &Get<CAssetActivatingSpot>("41:2"),
                                      &Get<CAssetActivatingSpot>("41:3")};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(spots[i], rooms[i]->GetLinked());
        EXPECT_EQ(2u, rooms[i]->GetGroup().GetCount());
        // The rooms answer pulses only, so they sit neither on the beats nor on the update list.
        EXPECT_EQ(0u, BeatEntries(*rooms[i]));
        EXPECT_TRUE(rooms[i]->IsA(CAssetVipRoomBase::CLASS_ID));
        EXPECT_FALSE(rooms[i]->m_OnUpdateList);
    }
    // Open, open, open again, then the third: the state after each pulse.
    const struct
    {
        int m_Pulsed;
        bool m_Open[3];
        bool m_Achievement;
    } rows[] = {
        {0, {true, false, false}, false}, {1, {false, true, false}, false}, {1, {false, true, false}, false},
        {2, {false, false, true}, true},  {0, {true, false, false}, true},
    };
    for (const auto& row : rows)
    {
        rooms[row.m_Pulsed]->OnPulse();
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(row.m_Open[i], rooms[i]->IsOpen()) << "pulse " << row.m_Pulsed << " room " << i;
            EXPECT_EQ(row.m_Open[i], spots[i]->IsActive()) << "pulse " << row.m_Pulsed << " room " << i;
        }
        EXPECT_EQ(row.m_Achievement ? 1u : 0u, m_Calls.Count("achievement 9")) << "pulse " << row.m_Pulsed;
    }
}

TEST_F(ClubObjects, VipRoomListsOfItselfNothingOrOtherClassesAndCulling)
{
    Load(VipRoomLevel());
    auto& self = Get<CAssetVipRoomBase>("40:4");
    auto& spot = Get<CAssetActivatingSpot>("41:1");
    // The room opens itself first and then closes its group, which holds only itself, so it ends
    // up closed with its spot off. The visit is kept all the same, and with nobody else in the
    // group the achievement follows.
    self.OnPulse();
    EXPECT_FALSE(self.IsOpen()) << "it closes itself in the same pulse";
    EXPECT_FALSE(spot.IsActive());
    EXPECT_TRUE(self.IsVisited());
    EXPECT_EQ(1u, m_Calls.Count("achievement 9"));

    // Makes the achievement look locked again, so that the next room can unlock it. The log of
    // calls is not cleared, so the count goes on from 1 to 2.
    m_Calls.m_Unlocked.clear();
    auto& alone = Get<CAssetVipRoomBase>("40:5");
    alone.OnPulse();
    EXPECT_TRUE(alone.IsOpen());
    EXPECT_EQ(2u, m_Calls.Count("achievement 9")) << "an empty group counts as visited";

    // Ids of a spot and of no asset give no room; the player is no activable.
    auto& mixed = Get<CAssetVipRoomBase>("40:6");
    // The group keeps a place for every id in the list. Those that name no room are null, so code
    // that walks a group has to test each entry.
    ASSERT_EQ(3u, mixed.GetGroup().GetCount());
    EXPECT_EQ(nullptr, mixed.GetGroup()[0]);
    EXPECT_EQ(nullptr, mixed.GetGroup()[1]);
    EXPECT_EQ(&alone, mixed.GetGroup()[2]);
    EXPECT_EQ(nullptr, mixed.GetLinked());
    mixed.OnPulse();
    EXPECT_TRUE(mixed.IsOpen());
    EXPECT_FALSE(alone.IsOpen());
    EXPECT_FALSE(Get<CAssetActivatingSpot>("41:2").IsActive());

    EXPECT_EQ(1u, PulseEntries(mixed));
    // Two rounds, because a registration that was not taken off, or was made twice, would show as
    // a growing count in the second one.
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        Cull(mixed, true);
        EXPECT_EQ(0u, PulseEntries(mixed));
        Cull(mixed, false);
        EXPECT_EQ(1u, PulseEntries(mixed));
    }
    EXPECT_TRUE(mixed.IsOpen());
}

// ---- disco girls and their bailer -----------------------------------------------------

std::string GirlsLevel(const std::string& more = "")
{
    // The three girls name the same bailer and differ in their sounds. The orange one is given no
    // ambient loop, which covers a girl without a music layer.
    const std::string toBailer = ClubObjectSetting("bailer", "asset", "50:9");
    return ClubObjectAsset("CAssetLvl32Bailer", "50:9", 74, 0) +
           ClubObjectAsset("CAssetDiscoGirlBlue", "50:1", 20, 0,
                           toBailer + ClubObjectSetting("id_ambient", "string", "GRL1") +
                               ClubObjectSetting("id_pulse", "string", "GP01") +
                               ClubObjectSetting("fade_in", "int", "250")) +
           ClubObjectAsset("CAssetDiscoGirlOrange", "50:2", 30, 0,
                           toBailer + ClubObjectSetting("id_pulse", "string", "GP02")) +
           ClubObjectAsset("CAssetDiscoGirlYellow", "50:3", 40, 0,
                           toBailer + ClubObjectSetting("id_ambient", "string", "GRL3") +
                               ClubObjectSetting("id_pulse", "string", "GP03")) +
           more;
}

TEST_F(ClubObjects, GirlsWonOneByOneGatherAtTheBailerWhichOpensOnTheNextApproach)
{
    Load(GirlsLevel());
    auto& bailer = Get<CAssetLvl32Bailer>("50:9");
    CAssetDiscoGirl* girls[3] = {&Get<CAssetDiscoGirl>("50:1"), &Get<CAssetDiscoGirl>("50:2"),
                                 &Get<CAssetDiscoGirl>("50:3")};
    CAssetPlayer& player = Player();
    ASSERT_EQ(3u, bailer.GetGirls().GetCount());
    EXPECT_EQ(1u, BeatEntries(bailer)) << "the bailer stays on the beats";
    // With the bailer at x 74 the places lie 6, 4 and 2 units before him, in the order blue,
    // orange, yellow, so the girls do not stand inside one another.
    const f32 places[3] = {68.0f, 70.0f, 72.0f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(&bailer, girls[i]->GetBailer());
        EXPECT_FLOAT_EQ(places[i], girls[i]->GetPlace().x);
        EXPECT_FLOAT_EQ(-2.5f, girls[i]->GetPlace().z);
        EXPECT_EQ(0u, BeatEntries(*girls[i]));
    }

    // Pushed before any girl came: "bailer" every time.
    CContactInfo push = ClubContact(player, eContactBegin);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(bailer.OnCollision(push));
        EXPECT_EQ("bailer", CutScene());
        EXPECT_FLOAT_EQ(-30.0f, player.m_Velocity.x);
        EXPECT_FLOAT_EQ(18.0f, player.m_Velocity.z);
        EXPECT_EQ(PlayerState::Fall, player.GetState());
    }
    CContactInfo ends = ClubContact(player, eContactEnd);
    // The velocity is zeroed first; otherwise the -30 of the earlier push would hide whether the
    // ending contact pushes.
    player.m_Velocity = CKVector3();
    bailer.OnCollision(ends);
    EXPECT_FLOAT_EQ(0.0f, player.m_Velocity.x) << "only a beginning contact pushes";

    // The first girl: cheer, walk, arrive; the player blocked meanwhile.
    girls[0]->OnPulse();
    EXPECT_EQ(CAssetDiscoGirl::eCheering, girls[0]->GetState());
    EXPECT_TRUE(player.m_InputBlocked);
    EXPECT_EQ(1u, m_Calls.Count("sound GP01"));
    EXPECT_EQ(1, m_World.m_Services.Count("loop GRL1"));
    girls[0]->OnPulse();
    EXPECT_EQ(1u, m_Calls.Count("sound GP01")) << "a girl who is not waiting ignores pulses";
    Frame();
    EXPECT_EQ(CAssetDiscoGirl::eWalking, girls[0]->GetState());
    EXPECT_TRUE(player.m_InputBlocked);
    Frame();
    EXPECT_EQ(CAssetDiscoGirl::eArrived, girls[0]->GetState());
    EXPECT_FALSE(player.m_InputBlocked);
    EXPECT_FLOAT_EQ(68.0f, girls[0]->GetLocalPosition().x);
    EXPECT_EQ(1u, bailer.GetGirlCount());

    // Girls coming: "bailer2" once, then "bailer3".
    bailer.OnCollision(push);
    EXPECT_EQ("bailer2", CutScene());
    bailer.OnCollision(push);
    EXPECT_EQ("bailer3", CutScene());

    // The orange girl has no music layer and still counts.
    girls[1]->OnPulse();
    // Two girls can be on their way at the same time, and the same two frames bring both to their
    // places. The third arrival makes the bailer ready.
    girls[2]->OnPulse();
    Frame();
    Frame();
    EXPECT_EQ(1, m_World.m_Services.Count("loop GRL3"));
    EXPECT_EQ(3u, bailer.GetGirlCount());
    EXPECT_TRUE(bailer.IsReady());
    bailer.OnCollision(push);
    EXPECT_EQ("bailer3", CutScene()) << "ready, it still pushes";

    // The approach opens it once: girls sent away, the body off next frame.
    CAsset stranger;
    CContactInfo other = ClubContact(stranger, eContactBegin);
    // Opening hangs on the trigger, not on the solid contact, and only the player sets it off:
    // another asset entering leaves the bailer closed although he is ready.
    bailer.OnTriggerEnter(other);
    EXPECT_FALSE(bailer.IsOpened());
    CContactInfo approach = ClubContact(player, eContactBegin);
    bailer.OnTriggerEnter(approach);
    EXPECT_TRUE(bailer.IsOpened());
    EXPECT_EQ("bailerok", CutScene());
    // Opening hands the clock a new pair of music codes, a transition sound and the start steps,
    // so it changes the music of the level as well as the way through.
    EXPECT_EQ(JxFourCC('Z', 'I', 'C', '5'), Clock().GetMusicCode());
    EXPECT_EQ(JxFourCC('Z', 'I', 'C', '4'), Clock().GetSecondMusicCode());
    EXPECT_EQ(JxFourCC('T', 'R', 'A', '1'), Clock().GetTransitionSoundCode());
    EXPECT_EQ(4u, Clock().GetStartSteps()[0]);
    EXPECT_EQ(12u, Clock().GetStartSteps()[2]);
    for (CAssetDiscoGirl* girl : girls)
    {
        EXPECT_EQ(CAssetDiscoGirl::eLeaving, girl->GetState());
    }
    // The block is set again for the departure and lifted one frame later, in the update that also
    // switches off the bailer's body and takes him and the girls off the update list.
    EXPECT_TRUE(player.m_InputBlocked);
    Frame();
    EXPECT_FALSE(bailer.GetPhysic()->IsEnabled());
    EXPECT_FALSE(bailer.m_OnUpdateList);
    EXPECT_FALSE(player.m_InputBlocked);
    for (CAssetDiscoGirl* girl : girls)
    {
        EXPECT_FALSE(girl->m_OnUpdateList);
        EXPECT_FALSE(girl->GetActor()->IsVisible());
    }
    // Gone: culling brings her back hidden; the open bailer stays without body.
    Cull(*girls[0], true);
    Cull(*girls[0], false);
    EXPECT_FALSE(girls[0]->GetTrigger()->IsEnabled());
    Cull(bailer, true);
    Cull(bailer, false);
    EXPECT_FALSE(bailer.GetPhysic()->IsEnabled());
    EXPECT_FALSE(bailer.m_OnUpdateList);
    // A second approach after the opening changes nothing.
    bailer.OnTriggerEnter(approach);
    EXPECT_EQ(3u, bailer.GetGirlCount());
}

TEST_F(ClubObjects, BailerNeverOpensWithoutItsThirdGirlAndCullingKeepsItsBody)
{
    Load(GirlsLevel());
    auto& bailer = Get<CAssetLvl32Bailer>("50:9");
    CContactInfo approach = ClubContact(Player(), eContactBegin);
    // Two girls are one short, so the approach that opens a ready bailer does nothing here.
    Get<CAssetDiscoGirl>("50:1").OnPulse();
    Get<CAssetDiscoGirl>("50:2").OnPulse();
    Frame();
    Frame();
    bailer.OnTriggerEnter(approach);
    EXPECT_FALSE(bailer.IsOpened());
    Cull(bailer, true);
    EXPECT_FALSE(bailer.GetPhysic()->IsEnabled());
    // He has not opened, so the end of the culling returns his body and his place on the update
    // list, unlike the opened bailer above.
    Cull(bailer, false);
    EXPECT_TRUE(bailer.GetPhysic()->IsEnabled());
    EXPECT_TRUE(bailer.m_OnUpdateList);
}

TEST_F(ClubObjects, FourthGirlCountsButIsNeverCollectedAndAPlainGirlKeepsHerPlace)
{
    // A plain girl at (80, 0, 0) and a girl naming a spot as her bailer.
    Load(GirlsLevel(
        ClubObjectAsset("CAssetDiscoGirl", "50:4", 80, 0, ClubObjectSetting("bailer", "asset", "50:9")) +
        ClubObjectAsset("CAssetActivatingSpot", "51:1", 90, 0) +
        ClubObjectAsset("CAssetDiscoGirlBlue", "50:5", 90, 0, ClubObjectSetting("bailer", "asset", "51:1"))));
    auto& bailer = Get<CAssetLvl32Bailer>("50:9");
    auto& plain = Get<CAssetDiscoGirl>("50:4");
    auto& lost = Get<CAssetDiscoGirl>("50:5");
    EXPECT_EQ(3u, bailer.GetGirls().GetCount());
    EXPECT_FLOAT_EQ(80.0f, plain.GetPlace().x);
    EXPECT_EQ(nullptr, lost.GetBailer()) << "a spot is no bailer";
    // The plain girl is the third to arrive, and yellow makes it four. The last girl has no
    // bailer, so she arrives without being counted and the count stays at 4. The two frames in
    // each round are her cheer and her walk.
    for (const char* id : {"50:1", "50:2", "50:4", "50:3", "50:5"})
    {
        Get<CAssetDiscoGirl>(id).OnPulse();
        Frame();
        Frame();
    }
    EXPECT_EQ(CAssetDiscoGirl::eArrived, lost.GetState());
    EXPECT_EQ(4u, bailer.GetGirlCount());
    EXPECT_TRUE(bailer.IsReady()) << "the fourth arrival leaves the flag";
    EXPECT_FLOAT_EQ(80.0f, plain.GetLocalPosition().x);
    CContactInfo approach = ClubContact(Player(), eContactBegin);
    bailer.OnTriggerEnter(approach);
    // Three of the five girls were collected and leave; the others stay.
    u32 leaving = 0;
    for (const char* id : {"50:1", "50:2", "50:3", "50:4", "50:5"})
    {
        auto& girl = Get<CAssetDiscoGirl>(id);
        leaving += girl.GetState() == CAssetDiscoGirl::eLeaving ? 1 : 0;
        // Asks the bailer's own list who was collected and expects exactly those to leave.
        // Arriving and being counted is not enough to be sent away.
        const bool collected =
            std::find(bailer.GetGirls().begin(), bailer.GetGirls().end(), &girl) != bailer.GetGirls().end();
        EXPECT_EQ(collected ? CAssetDiscoGirl::eLeaving : CAssetDiscoGirl::eArrived, girl.GetState()) << id;
    }
    EXPECT_EQ(3u, leaving);
    // The culling box grows to the place.
    auto& blue = Get<CAssetDiscoGirl>("50:1");
    blue.ExtendBounds();
    EXPECT_TRUE(blue.m_Bounds.ContainsPoint(CKVector3(68.0f, 0.0f, -2.5f)));
}

TEST_F(ClubObjects, GirlSentAwayBeforeSheArrivedSkipsHerCount)
{
    Load(GirlsLevel());
    auto& bailer = Get<CAssetLvl32Bailer>("50:9");
    auto& girl = Get<CAssetDiscoGirl>("50:1");
    girl.OnPulse();
    Frame();
    ASSERT_EQ(CAssetDiscoGirl::eWalking, girl.GetState());
    // Sent away in the middle of her walk, she never reports her arrival to the bailer. The input
    // block she set with her cheer must still be lifted, or the player would stay frozen.
    girl.WalkAway();
    Frame();
    EXPECT_EQ(0u, bailer.GetGirlCount());
    EXPECT_FALSE(girl.m_OnUpdateList);
    EXPECT_FALSE(Player().m_InputBlocked);
}

// ---- interactive grounds --------------------------------------------------------------

std::string GroundsLevel()
{
    // Ground 62:1 has the odd data: two of the three ids in its spot list name no activating spot,
    // and its blue part lies above 255. Ground 62:2 gives no colour and the picture index 0, and
    // 62:3 names a spot where a background is expected.
    return ClubObjectAsset("CAssetActivatingSpot", "61:1", 10, 8) +
           ClubObjectAsset("CAssetInteractiveBackground", "60:1", 0, 20) +
           ClubObjectAsset("CAssetInteractiveGround", "62:1", 10, 0,
                           ClubObjectSetting("id_sfx", "string", "GRA1") +
                               ClubObjectSetting("activating_spot_asset", "asset_list", "61:1;2:2;99:9") +
                               ClubObjectSetting("rg", "int", "51") + ClubObjectSetting("gg", "int", "102") +
                               ClubObjectSetting("bg", "int", "900") +
                               ClubObjectSetting("index_background", "int", "2") +
                               ClubObjectSetting("interactive_background", "asset", "60:1")) +
           ClubObjectAsset("CAssetInteractiveGround", "62:2", 20, 0,
                           ClubObjectSetting("id_sfx", "string", "GRB1") +
                               ClubObjectSetting("index_background", "int", "0") +
                               ClubObjectSetting("interactive_background", "asset", "60:1")) +
           ClubObjectAsset("CAssetInteractiveGround", "62:3", 30, 0,
                           ClubObjectSetting("interactive_background", "asset", "61:1"));
}

// The player's m_InteractiveGround is what keeps the grounds to one at a time. The lit ground is
// stored there, the next one uses it to switch the old one off, and it goes back to null when a
// ground turns off by itself.
TEST_F(ClubObjects, GroundsLightUnderThePlayerOneAtATime)
{
    Load(GroundsLevel());
    auto& a = Get<CAssetInteractiveGround>("62:1");
    auto& b = Get<CAssetInteractiveGround>("62:2");
    auto& background = Get<CAssetInteractiveBackground>("60:1");
    CAssetPlayer& player = Player();
    EXPECT_EQ(&background, a.GetBackground());
    EXPECT_EQ(nullptr, Get<CAssetInteractiveGround>("62:3").GetBackground()) << "a spot is no background";
    EXPECT_EQ(3u, a.GetSpots().GetCount());
    EXPECT_FLOAT_EQ(1.0f, a.GetShownColour()[0]) << "white while unlit";

    // From the side or below: nothing.
    for (const CKVector3& n : {CKVector3(1.0f, 0.0f, 0.0f), CKVector3(0.0f, 0.0f, 0.9f), CKVector3(0.0f, 0.0f, -1.0f)})
    {
        CContactInfo side = ClubContact(player, eContactBegin, n);
        EXPECT_TRUE(a.OnCollision(side));
        EXPECT_FALSE(a.IsLit());
    }
    // Landing on A.
    CContactInfo onA = ClubContact(player, eContactBegin);
    EXPECT_TRUE(a.OnCollision(onA));
    EXPECT_TRUE(a.IsLit());
    EXPECT_EQ(&a, player.m_InteractiveGround);
    EXPECT_EQ(1, m_World.m_Services.Count("loop GRA1"));
    ASSERT_FALSE(m_World.m_Services.m_VolumeLog.empty());
    EXPECT_EQ(std::to_string(a.GetLoopHandle()) + " 1.000 100", m_World.m_Services.m_VolumeLog.back());
    EXPECT_EQ(2u, background.GetPicture());
    // Colour parts run from 0 to 255 and are shown as fractions: 51 / 255 = 0.2 and 102 / 255 =
    // 0.4. The 900 would be about 3.5 and is held at 1.
    EXPECT_FLOAT_EQ(0.2f, a.GetShownColour()[0]);
    EXPECT_FLOAT_EQ(0.4f, a.GetShownColour()[1]);
    EXPECT_FLOAT_EQ(1.0f, a.GetShownColour()[2]) << "a part over 255 stays at 1";
    // Taken while A is lit, so the stop checked below can be matched to A's loop and not to the
    // one B starts.
    const u32 loopA = a.GetLoopHandle();

    // Landing on B switches A off first.
    CContactInfo onB = ClubContact(player, eContactBegin);
    b.OnCollision(onB);
    EXPECT_FALSE(a.IsLit());
    EXPECT_TRUE(b.IsLit());
    EXPECT_EQ(&b, player.m_InteractiveGround);
    EXPECT_EQ(1, m_World.m_Services.Count("stop " + std::to_string(loopA) + " 100"));
    EXPECT_FLOAT_EQ(1.0f, a.GetShownColour()[0]);
    EXPECT_EQ(2u, background.GetPicture()) << "index 0 leaves the picture";

    // In the air or inside its trigger the player keeps B lit; standing
    // outside it switches B off.
    CContactInfo inside = ClubContact(player, eContactBegin);
    b.OnTriggerEnter(inside);
    player.SetState(PlayerState::Run);
    // Calls the ground's own update instead of a whole frame, so it sees exactly the player state
    // set by hand.
    b.Update(10);
    EXPECT_TRUE(b.IsLit());
    b.OnTriggerExit(inside);
    player.SetState(PlayerState::Jump);
    b.Update(10);
    EXPECT_TRUE(b.IsLit());
    // Both conditions have to fail together: he is outside the trigger and no longer in the air.
    // Running inside it, or jumping outside it, kept the ground lit.
    player.SetState(PlayerState::Idle);
    b.Update(10);
    EXPECT_FALSE(b.IsLit());
    EXPECT_EQ(nullptr, player.m_InteractiveGround);

    // Touched from above while none is lit: it lights in its Update.
    CContactInfo stay = ClubContact(player, eContactStay);
    // A staying contact only notes the touch; the lighting waits for the next Update. This covers
    // a player who is already standing there when the last lit ground goes out.
    a.OnCollision(stay);
    EXPECT_FALSE(a.IsLit());
    a.OnTriggerEnter(inside);
    a.Update(10);
    EXPECT_TRUE(a.IsLit());
    // The contact's end switches it off; a deactivation too.
    CContactInfo leave = ClubContact(player, eContactEnd);
    a.OnCollision(leave);
    EXPECT_FALSE(a.IsLit());
    a.OnCollision(onA);
    a.Deactivate();
    EXPECT_FALSE(a.IsLit());
    EXPECT_EQ(nullptr, player.m_InteractiveGround);
}

TEST_F(ClubObjects, BackgroundShowsPicturesOneToFourOnly)
{
    Load(GroundsLevel());
    auto& background = Get<CAssetInteractiveBackground>("60:1");
    for (u8 picture : {u8(3), u8(0), u8(5), u8(4), u8(255), u8(1)})
    {
        // Read before each call, because a number outside 1 to 4 must leave the picture as it was:
        // after 3 come 0 and 5, and it is still 3.
        const u8 before = background.GetPicture();
        background.SetBackground(picture);
        EXPECT_EQ(picture >= 1 && picture <= 4 ? picture : before, background.GetPicture()) << int(picture);
    }
}

// ---- the crowd ------------------------------------------------------------------------

TEST_F(ClubObjects, CrowdCarriesThePlayerEveryFrameUntilItsZoneIsLeft)
{
    Load(ClubObjectAsset("CAssetCrowd", "70:1", 0, 0));
    auto& crowd = Get<CAssetCrowd>("70:1");
    CAssetPlayer& player = Player();
    EXPECT_TRUE(crowd.m_OnUpdateList);
    EXPECT_EQ(1u, crowd.m_DanceStarts);
    CAsset stranger;
    CContactInfo other = ClubContact(stranger, eContactBegin);
    crowd.OnTriggerEnter(other);
    EXPECT_FALSE(crowd.IsPlayerInside());
    CContactInfo contact = ClubContact(player, eContactBegin);
    crowd.OnTriggerEnter(contact);
    for (int i = 0; i < 5; ++i)
    {
        // Velocity and state are put back to those of a running player before every frame, so each
        // round proves a new push and not what is left of the first.
        player.m_Velocity = CKVector3(1.0f, 0.0f, -2.0f);
        player.SetState(PlayerState::Run);
        Frame();
        EXPECT_EQ(PlayerState::Fall, player.GetState()) << i;
        EXPECT_FLOAT_EQ(14.0f, player.m_Velocity.x) << i;
        EXPECT_FLOAT_EQ(15.0f, player.m_Velocity.z) << i;
    }
    // Another asset leaving the zone must not free the player, so the exit checks who it was, just
    // as the entry does.
    crowd.OnTriggerExit(other);
    EXPECT_TRUE(crowd.IsPlayerInside());
    crowd.OnTriggerExit(contact);
    player.m_Velocity = CKVector3(1.0f, 0.0f, -2.0f);
    // Runs only the crowd's own step. In a whole frame the player's movement could change the
    // velocity too and hide whether the crowd still pushes.
    crowd.PostUpdate(10);
    EXPECT_FLOAT_EQ(1.0f, player.m_Velocity.x);
}

TEST_F(ClubObjects, CrowdRestartsItsDanceOnResumeAndAtTheBeatPositionAfterCulling)
{
    Load(ClubObjectAsset("CAssetCrowd", "70:1", 0, 0));
    auto& crowd = Get<CAssetCrowd>("70:1");
    // Runs 230 ms, which is no whole number of 500 ms beats, before the dance is started again.
    for (int i = 0; i < 23; ++i)
    {
        Frame();
    }
    crowd.Pause();
    EXPECT_TRUE(crowd.m_DancePaused);
    crowd.Resume();
    EXPECT_FALSE(crowd.m_DancePaused);
    EXPECT_EQ(2u, crowd.m_DanceStarts);
    // Resume starts the dance from 0, while the end of culling starts it at the clock's beat
    // position, cut to whole milliseconds. Both count as a new start, so the counter goes from 1
    // to 2 to 3.
    EXPECT_EQ(0, crowd.m_DanceTimeMs);
    Cull(crowd, true);
    EXPECT_FALSE(crowd.m_OnUpdateList);
    EXPECT_FALSE(crowd.GetTrigger()->IsEnabled());
    crowd.Pause();
    EXPECT_FALSE(crowd.m_DancePaused) << "a culled crowd ignores the pause";
    Cull(crowd, false);
    EXPECT_EQ(3u, crowd.m_DanceStarts);
    EXPECT_EQ(s32(Clock().GetBeatPosition()), crowd.m_DanceTimeMs);
    EXPECT_TRUE(crowd.m_OnUpdateList);
    EXPECT_TRUE(crowd.GetTrigger()->IsEnabled());
}

// ---- the models ----------------------------------------------------------------------

std::string ClubDataFile(const std::string& path)
{
    std::ifstream in(std::string(JX_DATA_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// A parse error is reported with its text but does not stop the test; the scene is returned with
// whatever was read.
JxScene::SScene ClubModelScene(const std::string& path)
{
    JxScene::SScene scene;
    std::string error;
    EXPECT_TRUE(JxScene::ParseScene(ClubDataFile(path), &scene, &error)) << path << ": " << error;
    return scene;
}

// The club's models, animations and animation descriptions written into the
// level's data root by the tools' writers, as the build writes them.
class ClubModels : public ClubObjects
{
protected:
    ClubModels()
    {
        const struct
        {
            const char* m_Model;
            std::vector<const char*> m_Animations;
        } models[] = {
            {"obj_green_screen",
             {"hit_akaaemgkgaee", "hit_eiomagcgkiee", "hit_ggeeemcgmoae", "hit_cekiaggkagaa", "hit_akaaemgkgaea",
              "arrow"}},
            {"obj_green_screen_note", {}},
            {"obj_vip_room", {"off", "open", "close"}},
            {"obj_disco_girl", {"idle", "happy", "walk"}},
            {"obj_lvl32_bailer", {"bailer_idle", "bailer_keimoimmimea", "bailer_iomcmeackoae", "bailer_gmgkmgocemea"}},
            {"obj_interactive_ground", {"base", "on", "off"}},
            {"obj_interactive_background", {}},
            {"obj_crowd", {"crowd"}},
            {"obj_activable_indicator", {"loop", "downscale"}},
        };
        for (const auto& m : models)
        {
            const std::string model = m.m_Model;
            const std::string out = "common/assets/objects/" + model + "/";
            const JxScene::SScene scene = ClubModelScene("packages/scenes/objects/" + model + ".xml");
            m_World.m_Root.Write(out + model + ".kwo", JxScene::WriteKwo(scene));
            m_World.m_Root.Write(out + model + ".geo", JxScene::WriteGeo(scene));
            for (const char* animation : m.m_Animations)
            {
                const JxScene::SScene bank =
                    ClubModelScene("packages/scenes/objects/anims/" + model + "_" + animation + ".xml");
                // The source scenes carry the model's name in front of the animation's, while the
                // written file is named by the animation alone, in a folder under its model.
                m_World.m_Root.Write(out + "anims/" + animation + ".ani", JxScene::WriteAni(bank));
            }
            // The animation description is written only for models that have animations; the note
            // and the interactive background get just their .kwo and .geo.
            if (!m.m_Animations.empty())
            {
                m_World.WriteCompiled(out + model + ".xmc", ClubDataFile("packages/data/common/assets/objects/" +
                                                                         model + "/" + model + ".xml"));
            }
        }
        m_World.m_Data.AddDescriptions(ClubDescriptions("beat_objects.xml"));
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    ~ClubModels() override
    {
        // Members of this class are destroyed before the base destructor runs. Without this reset
        // the level would outlive the managers below, and its models would be released after them.
        m_Level.reset();
        m_Resources.reset();
    }

    Kavu::CFactory m_Factory;
    // What the animation files fill: key buffers and animation data.
    Kavu::CAnimationKeyBufferManager m_KeyBuffers{256, 256};
    Kavu::CAnimationDataManager m_AnimationData{256, 256};
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
};

// Checks that names in the data and names in the code agree. An animation or node renamed on one
// side only leaves the objects silent elsewhere, since they skip what they do not find.
TEST_F(ClubModels, ModelsHoldTheEntitiesNodesAndAnimationsTheObjectsUse)
{
    Load(MiniGameLevel() + GirlsLevel() + GroundsLevel() + ClubObjectAsset("CAssetCrowd", "70:1", 0, 0) +
         ClubObjectAsset("CAssetVipRoom", "40:1", 100, 0));
    auto& game = Get<CAssetGreenScreenMiniGame>("30:1");
    EXPECT_TRUE(game.HasStageEntities());
    ASSERT_NE(nullptr, game.GetActor());
    ASSERT_EQ(6u, game.GetActor()->GetLayerCount()) << "five hit layers and the arrow's";
    game.Activate();
    // Layers 0 to 4 belong to the hits of zones 1 to 5, and layer 5 to the arrow.
    EXPECT_EQ(KCRC32::Hash("arrow"), game.GetActor()->GetLayerAnimation(5));
    game.PressZone(2);
    // The check is also what starts the hit animation, so asking has a visible effect. Zone 2
    // plays the second hit animation on layer 1.
    EXPECT_TRUE(game.CheckZoneHit(2));
    EXPECT_EQ(CAssetGreenScreenMiniGame::kHitAnimations[1], game.GetActor()->GetLayerAnimation(1));

    auto& girl = Get<CAssetDiscoGirl>("50:1");
    EXPECT_EQ(CAssetDiscoGirl::IDLE, Layer0Animation(girl));
    EXPECT_NE(nullptr, girl.m_Indicator) << "the indicator stands at dummy_activable";
    girl.OnPulse();
    EXPECT_EQ(CAssetDiscoGirl::HAPPY, Layer0Animation(girl));

    auto& bailer = Get<CAssetLvl32Bailer>("50:9");
    EXPECT_EQ(CAssetLvl32Bailer::IDLE, Layer0Animation(bailer));
    CContactInfo push = ClubContact(Player(), eContactBegin);
    bailer.OnCollision(push);
    EXPECT_EQ(CAssetLvl32Bailer::PUSH, Layer0Animation(bailer));

    auto& ground = Get<CAssetInteractiveGround>("62:1");
    EXPECT_TRUE(ground.HasColourMaterials());
    EXPECT_EQ(CAssetInteractiveGround::BASE, Layer0Animation(ground));
    // Lights and turns off the ground directly, without a contact, so only the change of animation
    // is looked at.
    ground.LightUp();
    EXPECT_EQ(CAssetInteractiveGround::ON, Layer0Animation(ground));
    ground.TurnOff();
    EXPECT_EQ(CAssetInteractiveGround::OFF, Layer0Animation(ground));

    // The crowd's dance instance of the model's animations.
    EXPECT_NE(nullptr, Get<CAssetCrowd>("70:1").GetAnimation());
    auto& room = Get<CAssetVipRoomBase>("40:1");
    EXPECT_NE(nullptr, room.m_Indicator);
    room.OnPulse();
    EXPECT_EQ(CAssetVipRoomBase::OPEN, Layer0Animation(room));
}

} // namespace
