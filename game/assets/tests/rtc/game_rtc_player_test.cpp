// The cut-scene player over sequences read from compiled text: the frame
// timeline of tracks and waits, Play by name, replays and the held assets,
// the activation of the sequence's script object, Save/Restore, map
// sequences over common ones, the maxima, deleted assets; then the actions
// (control, animation with the level camera, looping sound, dialog) over
// recording services.
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/camera/game_asset_camera_objects.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/rtc/game_rtc_dialog.h"
#include "jx_assets/rtc/game_rtc_player.h"
#include "jx_assets/rtc/game_rtc_services.h"
#include "tests/support/game_asset_fixtures.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_manager.h"
#include "jx_core/names/jx_crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using game::CRTCPlayer;

// The exact player class (the common "player" alias) and an activable that
// counts its activations.
class CAssetPlayer : public game::CAsset
{
    JX_ASSET_CLASS(CAssetPlayer, game::CAsset)
};

class CRtcSwitch : public game::CAssetActivable
{
    JX_ASSET_CLASS(CRtcSwitch, game::CAssetActivable)

public:
    // Counts first and then calls the base class, so the switch still changes its state like any
    // other activable.
    void Activate() override
    {
        ++m_Activations;
        CAssetActivable::Activate();
    }
    void Deactivate() override
    {
        ++m_Deactivations;
        CAssetActivable::Deactivate();
    }
    int m_Activations = 0;
    int m_Deactivations = 0;
};

// Both fixtures call this for every test, while the registry lives as long as the process. The
// static makes the insertion happen once, so repeated runs do not use up its places.
void RegisterRtcTestClasses()
{
    static const bool s_Registered = []
    {
        game::CClassRegistry::Get().Insert(CAssetPlayer::CLASS_ID, &CAssetPlayer::Create);
        game::CClassRegistry::Get().Insert(CRtcSwitch::CLASS_ID, &CRtcSwitch::Create);
        return true;
    }();
    (void)s_Registered;
}

// Stands in for sound, input, text and drawing, and writes what it is asked to do into two lists
// the tests compare. It installs itself as the global service on construction and clears that on
// destruction, so one instance at a time may live.
class CRecordingRtcServices : public game::CRTCServices
{
public:
    CRecordingRtcServices() { game::SetRTCServices(this); }
    ~CRecordingRtcServices() override { game::SetRTCServices(nullptr); }

    u32 PlaySfx(u32 code, f32) override { return Start("sfx", code); }
    u32 PlayLoop(u32 code) override { return Start("loop", code); }
    // A handle stays alive until StopSound or the test itself removes it from the set, so a test
    // decides when a one-shot has ended.
    bool IsSoundAlive(u32 handle) override { return m_Alive.count(handle) != 0; }
    void PauseSound(u32 handle) override { m_Log.push_back("pause " + std::to_string(handle)); }
    void ResumeSound(u32 handle) override { m_Log.push_back("resume " + std::to_string(handle)); }
    void StopSound(u32 handle, u32) override
    {
        m_Alive.erase(handle);
        m_Log.push_back("stop " + std::to_string(handle));
    }
    s32 GetGameMode() override { return m_Mode; }
    char GetThemeLetter() override { return 'A'; }
    s32 GetLevelIndex() override { return 0; }
    // Answers for action 2 alone, so a dialog that asked for another input would never be
    // validated.
    bool WasActionPressed(u32 action) override { return action == 2 && m_Pressed; }
    bool IsKeyboardUsedLast() override { return true; }
    bool FindText(u32 id, std::string& out) override
    {
        auto found = m_Texts.find(id);
        out = found != m_Texts.end() ? found->second : "";
        return found != m_Texts.end();
    }
    u32 GetDialogFontId() override { return 70; }
    f32 GetScreenScale() override { return 1.0f; }
    void GetTextureHandle(const char*, Kavu::TTextureHandle*) override {}
    void DrawSprite(const Kavu::TTextureHandle&, const CKVector2& p, f32 w, f32 h, u32 colour) override
    {
        m_Draws.push_back("sprite " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + " " +
                          std::to_string(int(w)) + "x" + std::to_string(int(h)) + " " + Hex(colour));
    }
    // Logs the text and, if there is a modifier, the alpha it gives to each character. The
    // modifier is called once per character in reading order, as its answers may differ from call
    // to call.
    void DrawText(const char* text, const game::SRTCTextDraw& draw) override
    {
        std::string alphas;
        if (draw.m_Modifier != nullptr)
        {
            for (u32 i = 0; i < game::CountRTCCharacters(text); ++i)
            {
                u32 out = 0;
                // White at full alpha goes in, so the top byte that comes out is the modifier's
                // own alpha.
                draw.m_Modifier->ModifyColor(&out, 0xFFFFFFFFu);
                alphas += " " + std::to_string(out >> 24);
            }
        }
        m_Draws.push_back(std::string("text ") + text + alphas);
    }
    u32 StartEffect(const char* path, const CKVector3&, Kavu::CNode*) override
    {
        m_Log.push_back(std::string("fx ") + path);
        return 1;
    }

    static std::string Hex(u32 v)
    {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", v);
        return b;
    }
    // Gives out handles from 1 upwards, so 0 is not used, and tests can name the first sound as 1
    // and the second as 2.
    u32 Start(const char* kind, u32 code)
    {
        const u32 handle = ++m_Next;
        // Loops stay alive even when one-shots are set to end at once, since a loop ends by being
        // stopped.
        if (!m_OneShotsEnd || std::string(kind) == "loop")
        {
            m_Alive.insert(handle);
        }
        // A sound code holds four characters, the first in the highest byte. An id longer than
        // that shows up cut in the log: TALKING becomes TALK.
        char text[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
        m_Log.push_back(std::string(kind) + " " + text);
        return handle;
    }

    // Sounds and effects in the order of the calls. Drawing goes to a separate list, so a test can
    // compare this one whole.
    std::vector<std::string> m_Log;
    std::vector<std::string> m_Draws;
    std::set<u32> m_Alive;
    std::map<u32, std::string> m_Texts;
    s32 m_Mode = 0;
    bool m_Pressed = false;
    // One-shots that end as soon as they start.
    bool m_OneShotsEnd = false;
    u32 m_Next = 0;
};

// A manager holding the player "1:1", two switches "3:1" and "4:1" and the
// level camera; sequences come from compiled text.
class RtcPlayer : public ::testing::Test
{
protected:
    // The order matters: classes must be registered before the manager can create assets from the
    // list by name, and the cut-scene player needs the finished manager and camera.
    void SetUp() override
    {
        RegisterRtcTestClasses();
        game::LinkCameraAssetClass();
        m_Physics.Init();
        m_Manager = std::make_unique<game::CAssetManager>();
        m_List = test_assets::Compile("<level><asset type=\"CAssetPlayer\" ID=\"1:1\"/>"
                                      "<asset type=\"CRtcSwitch\" ID=\"3:1\"/><asset type=\"CRtcSwitch\" "
                                      "ID=\"4:1\"/></level>");
        // A failed ASSERT in SetUp keeps the test body from running, so no test meets a missing
        // player.
        ASSERT_NE(m_List.m_Root, nullptr);
        m_Manager->LoadAssets(m_List.Root());
        m_Camera = static_cast<game::CAssetCamera*>(
            m_Manager->CreateAsset("CAssetCamera", CKVector3(0, 0, 0), CKQuaternion(0, 0, 0, 0), false));
        m_Rtc = std::make_unique<CRTCPlayer>(m_Manager.get(), m_Camera);
    }
    // The cut-scene player goes first because it was built on the manager and its camera; the
    // manager follows while physics and services still exist.
    void TearDown() override
    {
        m_Rtc.reset();
        m_Manager.reset();
    }
    // Returns null once the asset is gone, which the test of deleted assets uses.
    game::CAsset* Asset(const char* reference) const
    {
        return m_Manager->FindByNetworkId(game::ParseAssetId(reference), 0);
    }
    // The cast is not checked, so it may be used for 3:1 and 4:1 but not for the player 1:1.
    CRtcSwitch* Switch(const char* reference) const { return static_cast<CRtcSwitch*>(Asset(reference)); }
    // Adds to the sequences already loaded and does not replace them; a test that wants a fresh
    // start clears them first. A failed ASSERT leaves this function alone, and the test goes on.
    void Load(const std::string& sequences, bool common = false)
    {
        test_assets::SDocument doc = test_assets::Compile("<sequences>" + sequences + "</sequences>");
        ASSERT_NE(doc.m_Root, nullptr);
        m_Rtc->LoadSequences(doc.Root(), common);
    }
    // Each track's current action ("0/1"), "-" when nothing is current.
    std::string Trace()
    {
        // A track that has finished shows its number of actions, one past its last index, until
        // the whole sequence ends and the result becomes "-".
        game::CRTCSequence* s = m_Rtc->GetCurrentSequence();
        if (s == nullptr)
        {
            return "-";
        }
        std::string out;
        for (u32 i = 0; i < s->GetTrackCount(); ++i)
        {
            out += (i > 0 ? "/" : "") + std::to_string(s->GetTrack(i)->m_Current);
        }
        return out;
    }
    // Runs a number of equal frames and joins the trace after each, so a whole timeline can be
    // compared as one string.
    std::string Frames(u32 count, u32 ms)
    {
        std::string out;
        for (u32 i = 0; i < count; ++i)
        {
            m_Rtc->UpdateSequence(ms);
            out += (i > 0 ? " " : "") + Trace();
        }
        return out;
    }

    // Declared first and so destroyed last: the services outlast the manager and the player.
    CRecordingRtcServices m_Services;
    test_assets::CAssetDataScope m_Data;
    game::CPhysicManager m_Physics;
    test_assets::SDocument m_List;
    std::unique_ptr<game::CAssetManager> m_Manager;
    // Owned by the manager; this is a plain pointer to it.
    game::CAssetCamera* m_Camera = nullptr;
    std::unique_ptr<CRTCPlayer> m_Rtc;
};

const char* const kWait100 = "<action type=\"wait\" duration=\"100\"/>";
const char* const kWait50 = "<action type=\"wait\" duration=\"50\"/>";

TEST_F(RtcPlayer, TimelineOfTracksAndWaits)
{
    struct SRow
    {
        const char* m_Case;
        std::string m_Tracks;
        u32 m_Frames;
        u32 m_Ms;
        const char* m_Expected;
    };
    // In the second row the first frame of 50 ms ends the 50 ms wait but not the 100 ms one,
    // giving 0/1, and the second frame ends both. The two rows about waiting differ in track order
    // alone: tracks are updated in turn, so a wait placed before its target sees the result one
    // frame later than a wait placed after it.
    const SRow rows[] = {
        {"no tracks: complete in the first update", "", 2, 16, "- -"},
        {"two tracks ending in the same frame",
         std::string("<track>") + kWait100 + "</track><track>" + kWait50 + kWait50 + "</track>", 3, 50, "0/1 - -"},
        {"a track that ends early waits at its end",
         std::string("<track>") + kWait50 + "</track><track>" + kWait100 + kWait100 + "</track>", 4, 50,
         "1/0 1/1 1/1 -"},
        {"duration 0: one action per frame, never in the starting call",
         "<track><action type=\"control\" duration=\"0\"/><action type=\"control\" duration=\"0\"/>"
         "<action type=\"wait\" track_id=\"9\"/></track>",
         3, 16, "1 2 -"},
        {"wait on a later track: one frame after that track passed the action",
         "<track id=\"1\"><action type=\"wait\" track_id=\"2\" action_id=\"7\"/></track>"
         "<track id=\"2\"><action type=\"wait\" id=\"7\" duration=\"100\"/></track>",
         3, 60, "0/0 0/1 -"},
        {"wait on an earlier track: in the same frame",
         "<track id=\"2\"><action type=\"wait\" id=\"7\" duration=\"100\"/></track>"
         "<track id=\"1\"><action type=\"wait\" track_id=\"2\" action_id=\"7\"/></track>",
         2, 60, "0/0 -"},
        {"wait on a track that has no such action ends at once",
         std::string("<track id=\"1\">") + kWait100 + "</track>" +
             "<track><action type=\"wait\" track_id=\"1\" action_id=\"8\"/></track>",
         2, 60, "0/1 -"},
        {"unknown action types are skipped",
         std::string("<track><action type=\"Wait\" duration=\"500\"/><action type=\"jump\"/>") + kWait50 + "</track>",
         2, 50, "- -"},
    };
    for (const SRow& row : rows)
    {
        m_Rtc->Stop();
        // Each row names its sequence "s", and a lookup returns the first match, so without
        // clearing every row would replay the first one.
        m_Rtc->GetSequences().Clear();
        Load("<sequence name=\"s\">" + row.m_Tracks + "</sequence>");
        m_Rtc->Play("s");
        EXPECT_EQ(Frames(row.m_Frames, row.m_Ms), row.m_Expected) << row.m_Case;
    }
}

TEST_F(RtcPlayer, PlayFindsNamesInAnyCaseAndReplaysFromTheStart)
{
    Load(std::string("<sequence name=\"Intro\"><asset id=\"3:1\" name=\"door\"/><track>") + kWait100 + kWait100 +
         "</track></sequence><sequence name=\"other\"><track>" + kWait100 + "</track></sequence>");
    m_Rtc->Play("INTRO");
    ASSERT_EQ(m_Rtc->GetCurrent(), 0);
    EXPECT_TRUE(Switch("3:1")->IsHeld());
    // The level camera is held too, although the sequence does not list it.
    EXPECT_TRUE(m_Camera->IsHeld());
    // After 60 ms the first wait still runs, and after 120 ms it has passed its 100 ms.
    EXPECT_EQ(Frames(2, 60), "0 1");
    // The same sequence again: stopped (released), started from its first action.
    m_Rtc->Play("intro");
    EXPECT_EQ(Trace(), "0");
    EXPECT_TRUE(Switch("3:1")->IsHeld());
    // Another one stops this one and releases its assets.
    m_Rtc->Play("other");
    EXPECT_EQ(m_Rtc->GetCurrent(), 1);
    EXPECT_FALSE(Switch("3:1")->IsHeld());
    // No such name: nothing current, complete.
    m_Rtc->Play("none");
    // An index of -1 stands for no sequence, and with nothing current the player counts as
    // complete.
    EXPECT_EQ(m_Rtc->GetCurrent(), -1);
    EXPECT_TRUE(m_Rtc->IsComplete());
    // A missing name changes nothing.
    m_Rtc->Play("other");
    m_Rtc->Play(nullptr);
    EXPECT_EQ(m_Rtc->GetCurrent(), 1);
}

TEST_F(RtcPlayer, CompletionActivatesTheScriptObjectOncePerRun)
{
    Load(std::string("<sequence name=\"s\"><asset id=\"4:1\" name=\"held\"/><track>") + kWait50 +
         "</track><lua_to_activate asset_id=\"3:1\"/></sequence><sequence name=\"t\"/>");
    CRtcSwitch* script = Switch("3:1");
    m_Rtc->Play("s");
    EXPECT_FALSE(m_Rtc->IsComplete());
    // The tracks are advanced directly. UpdateSequence would also end the finished sequence, and
    // the state between completion and stop could not be polled.
    m_Rtc->GetCurrentSequence()->UpdateTracks(50);
    // Complete, not stopped yet: a polling script asks again and again.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(m_Rtc->IsComplete());
    }
    EXPECT_EQ(script->m_Activations, 1);
    // Play while it is complete but not stopped: its assets are released.
    m_Rtc->Play("t");
    EXPECT_FALSE(Switch("4:1")->IsHeld());
    // Leaving the finished sequence through Play must not activate the script object a second
    // time.
    EXPECT_EQ(script->m_Activations, 1);
    // A new run activates again, once.
    m_Rtc->Play("s");
    // This run is not polled at all, so the activation has to come from UpdateSequence too.
    EXPECT_EQ(Frames(1, 50), "-");
    EXPECT_EQ(script->m_Activations, 2);
}

TEST_F(RtcPlayer, SaveAndRestoreReturnToTheSavedActions)
{
    Load(std::string("<sequence name=\"s\"><track>") + kWait100 + kWait100 + kWait100 + "</track></sequence>");
    m_Rtc->Play("s");
    m_Rtc->UpdateSequence(150);
    // The 150 ms update has ended the first wait, so these 30 ms count for the second one and are
    // what Save has to keep.
    m_Rtc->UpdateSequence(30);
    m_Rtc->Save();
    EXPECT_EQ(m_Rtc->GetSaved(), 0);
    // Moves past the saved point, so the restore below has something to undo.
    m_Rtc->UpdateSequence(100);
    EXPECT_EQ(Trace(), "2");
    // With false the saved state is kept and playing goes on from it, which allows the second
    // Restore further down. With true nothing is current afterwards and the saved state is
    // dropped.
    m_Rtc->Restore(false);
    EXPECT_EQ(Trace(), "1");
    // The saved elapsed time of the wait is back: 30 + 70 ends it.
    EXPECT_EQ(Frames(1, 70), "2");
    m_Rtc->Restore(true);
    EXPECT_EQ(m_Rtc->GetCurrent(), -1);
    EXPECT_EQ(m_Rtc->GetSaved(), -1);
}

TEST_F(RtcPlayer, MapSequencesHideCommonOnesAndCommonOnesGetThePlayer)
{
    // The map's sequences are loaded before the common ones. Both intros stay in the list, and the
    // map's wins because the search returns the first match in any case.
    Load("<sequence name=\"intro\"><asset id=\"3:1\" name=\"player\"/></sequence>");
    Load("<sequence name=\"INTRO\"/><sequence name=\"shared\"><asset id=\"4:1\" name=\"camera\"/></sequence>", true);
    ASSERT_EQ(m_Rtc->GetSequences().GetCount(), 3u);
    EXPECT_EQ(m_Rtc->GetSequences().Find("intro"), 0);
    // The map's sequence names its own "player", which is a switch here. The common one lists no
    // asset and still finds the real player 1:1.
    EXPECT_EQ(m_Rtc->GetSequences().Get(0).FindAlias("player"), Asset("3:1"));
    EXPECT_EQ(m_Rtc->GetSequences().Get(1).FindAlias("player"), Asset("1:1"));
    // The level camera hides an element named "camera".
    EXPECT_EQ(m_Rtc->GetSequences().Get(2).FindAlias("camera"), m_Camera);
    // Both aliases are kept under the name; the level camera is simply found first.
    EXPECT_EQ(m_Rtc->GetSequences().Get(2).CountAliases(KCRC32String("camera")), 2u);
}

TEST_F(RtcPlayer, ElementsPastTheMaximaAreRefused)
{
    std::string many;
    for (int i = 0; i < 300; ++i)
    {
        many += "<sequence name=\"s" + std::to_string(i) + "\"/>";
    }
    Load(many);
    // Of 300 sequences the first 256 are kept, and the rest are dropped without failing the load.
    EXPECT_EQ(m_Rtc->GetSequences().GetCount(), 256u);
    m_Rtc->GetSequences().Clear();
    std::string tracks;
    std::string actions;
    std::string aliases;
    for (int i = 0; i < 130; ++i)
    {
        tracks += "<track/>";
        actions += kWait50;
        aliases += "<asset id=\"3:1\" name=\"a" + std::to_string(i) + "\"/>";
    }
    // The track that holds actions comes after 130 empty ones, so it is itself refused. The limit
    // on actions therefore needs the sequence of its own below.
    Load("<sequence name=\"big\">" + aliases + tracks + "<track>" + actions + "</track></sequence>");
    const game::CRTCSequence& big = m_Rtc->GetSequences().Get(0);
    EXPECT_EQ(big.GetTrackCount(), 128u);
    // The level camera takes one of the 64 places. That leaves 63 for the elements, a0 to a62, and
    // a63 is the first one refused.
    EXPECT_EQ(big.GetAliasCount(), 64u);
    EXPECT_EQ(big.FindAlias("camera"), m_Camera);
    EXPECT_EQ(big.FindAlias("a62"), Asset("3:1"));
    EXPECT_EQ(big.FindAlias("a63"), nullptr);
    m_Rtc->GetSequences().Clear();
    Load("<sequence name=\"long\"><track>" + actions + "</track></sequence>");
    EXPECT_EQ(m_Rtc->GetSequences().Get(0).GetTrack(0)->GetActionCount(), 128u);
}

TEST_F(RtcPlayer, ADeletedAssetLeavesItsAliasesAndActions)
{
    Load("<sequence name=\"s\"><asset id=\"3:1\" name=\"door\"/><track>"
         "<action type=\"control\" asset=\"door\" button_id=\"1\" duration=\"100\"/></track>"
         "<lua_to_activate asset_id=\"3:1\"/></sequence>");
    m_Rtc->Play("s");
    // The request only marks the asset, and the manager's update carries it out, so the asset is
    // gone after the next line. It is deleted while the playing sequence holds it, uses it in an
    // action and names it as its script object.
    m_Manager->RequestDestroy(Asset("3:1"));
    m_Manager->Update(16);
    ASSERT_EQ(Asset("3:1"), nullptr);
    const game::CRTCSequence& s = m_Rtc->GetSequences().Get(0);
    EXPECT_EQ(s.FindAlias("door"), nullptr);
    EXPECT_EQ(s.GetLuaToActivate(), nullptr);
    // The control action has nothing left to drive: it ends at once.
    EXPECT_EQ(Frames(1, 16), "-");
}

// ---- actions ------------------------------------------------------------------------------

TEST_F(RtcPlayer, ControlHoldsItsButtonForItsDurationAndOnlyButtonsZeroToSeventeen)
{
    // Loaded as common sequences so that "player" resolves without an asset element.
    Load("<sequence name=\"s\"><track><action type=\"control\" asset=\"player\" button_id=\"7\" duration=\"500\" "
         "left_stick_x=\"1\" right_stick_y=\"-0.5\"/></track></sequence>"
         "<sequence name=\"t\"><track><action type=\"control\" asset=\"player\" button_id=\"18\"/>"
         "<action type=\"control\" asset=\"player\" button_id=\"17\"/></track></sequence>",
         true);
    game::PlayerInputRecord& input = Asset("1:1")->GetInputRecord();
    m_Rtc->Play("s");
    // The first action starts inside Play, so the button is down before any update.
    EXPECT_TRUE(input.IsDown(7));
    EXPECT_EQ(input.m_LeftStick.x, 1.0f);
    EXPECT_EQ(input.m_RightStick.y, -0.5f);
    std::string held;
    for (int frame = 0; frame < 6; ++frame)
    {
        m_Rtc->UpdateSequence(100);
        held += input.IsDown(7) ? "1" : "0";
    }
    // The button is down after 100 to 400 ms and is released in the frame that reaches 500 ms.
    EXPECT_EQ(held, "111100");
    EXPECT_EQ(input.m_LeftStick.x, 0.0f);
    EXPECT_EQ(input.m_RightStick.y, 0.0f);
    // Button 18 lies just past the last valid one, so the first action starts without pressing
    // anything. The long update then ends it and starts the second, whose button 17 is the last
    // valid one.
    m_Rtc->Play("t");
    for (u32 b = 0; b < game::PlayerInputRecord::FLAG_COUNT; ++b)
    {
        EXPECT_FALSE(input.IsDown(b)) << b;
    }
    m_Rtc->UpdateSequence(1000);
    EXPECT_TRUE(input.IsDown(17));
}

TEST_F(RtcPlayer, AnimationCameraNodeAndResetEnd)
{
    Kavu::CNode node;
    Kavu::CNode before;
    for (bool resetEnd : {true, false})
    {
        // A camera without a followed node is a state of its own: a reset has to bring back null
        // just as it brings back a real node.
        for (Kavu::CNode* previous : {static_cast<Kavu::CNode*>(nullptr), &before})
        {
            m_Rtc->GetSequences().Clear();
            Load(std::string("<sequence name=\"s\"><asset id=\"3:1\" name=\"dancer\"/><track>"
                             "<action type=\"animation\" asset=\"dancer\" anim_name=\"dance\" reset_end=\"") +
                 (resetEnd ? "true" : "false") + "\"/></track></sequence>");
            auto* action =
                static_cast<game::CRTCActionAnimation*>(m_Rtc->GetSequences().Get(0).GetTrack(0)->GetAction(0));
            // The test sets the node by hand, as no model is loaded here that could supply one.
            action->m_CameraNode = &node;
            // Set anew in every round, because a round without the reset leaves the camera in its
            // changed state.
            m_Camera->m_FollowNode = previous;
            m_Camera->GetRig().m_Mode = game::CameraFollow;
            m_Camera->GetRig().m_ClampX = true;
            m_Rtc->Play("s");
            EXPECT_EQ(m_Camera->m_FollowNode, &node);
            EXPECT_EQ(m_Camera->GetRig().m_Mode, game::CameraFollowNode);
            EXPECT_FALSE(m_Camera->GetRig().m_ClampX);
            EXPECT_TRUE(Asset("3:1")->m_Frozen);
            // Without a model the animation is over at its first update.
            m_Rtc->UpdateSequence(16);
            EXPECT_FALSE(Asset("3:1")->m_Frozen);
            // With the reset, the camera returns to what it followed before Play; without it, the
            // camera stays on the animation's node in the follow-node mode.
            EXPECT_EQ(m_Camera->m_FollowNode, resetEnd ? previous : &node) << resetEnd;
            EXPECT_EQ(m_Camera->GetRig().m_Mode, resetEnd ? game::CameraFollow : game::CameraFollowNode);
        }
    }
}

TEST_F(RtcPlayer, ALoopingSoundNeverCompletesAndPlaysOnAfterTheSequence)
{
    Load("<sequence name=\"s\"><track><action type=\"sound\" sound_id=\"LOOP\" loop=\"true\"/></track>"
         "<track><action type=\"sound\" sound_id=\"SHOT\"/></track></sequence><sequence name=\"t\"/>");
    m_Rtc->Play("s");
    EXPECT_EQ(m_Services.m_Log, (std::vector<std::string>{"loop LOOP", "sfx SHOT"}));
    // Handle 2 belongs to the shot, the second sound started. Its track can now end, while the
    // loop keeps the first track at action 0.
    m_Services.m_Alive.erase(2); // the one-shot ended
    EXPECT_EQ(Frames(3, 1000), "0/1 0/1 0/1");
    m_Rtc->Pause();
    m_Rtc->Resume();
    m_Rtc->Play("t");
    // Pause and Resume reach handle 1 alone, since the shot is no longer alive. No stop is logged
    // either, although Play has moved on to another sequence.
    EXPECT_EQ(m_Services.m_Log, (std::vector<std::string>{"loop LOOP", "sfx SHOT", "pause 1", "resume 1"}));
    EXPECT_TRUE(m_Services.IsSoundAlive(1));
}

TEST_F(RtcPlayer, ActivateAndFxActions)
{
    Load("<sequence name=\"s\"><asset id=\"3:1\" name=\"on\"/><asset id=\"4:1\" name=\"off\"/><track>"
         "<action type=\"activate\" asset=\"on\"/><action type=\"activate\" asset=\"off\" activate=\"false\"/>"
         "<action type=\"activate\" asset=\"camera\"/><action type=\"fx\" name_fx=\"sparks\"/></track></sequence>");
    m_Rtc->Play("s");
    // Each of the four actions takes one frame, the one aimed at the camera included.
    EXPECT_EQ(Frames(4, 16), "1 2 3 -");
    EXPECT_EQ(Switch("3:1")->m_Activations, 1);
    EXPECT_EQ(Switch("4:1")->m_Deactivations, 1);
    // The action gives just the name of the effect; the folder and the extension are added to it.
    EXPECT_EQ(m_Services.m_Log, (std::vector<std::string>{"fx common/vfx/pyro/sparks.pyro"}));
}

// ---- dialog -------------------------------------------------------------------------------

class RtcDialog : public RtcPlayer
{
protected:
    void SetUp() override
    {
        RtcPlayer::SetUp();
        // The ids in the sequence are read as hexadecimal with or without the prefix: "0x10" finds
        // "Hey" and "11" finds "Bob".
        m_Services.m_Texts = {{0x10, "Hey"}, {0x11, "Bob"}, {0x12, "Later"}, {0x2802015, "OK"}};
    }
    // Plays a one-action sequence and returns that action for inspection. The reference belongs to
    // the loaded sequence, so it holds until the sequences are cleared. The sound has already
    // started when this returns.
    game::CRTCActionDialog& Dialog(const std::string& attributes)
    {
        Load("<sequence name=\"d\"><track><action type=\"dialog\" text_to_draw=\"0x10\" text_name_to_draw=\"11\" "
             "sprite_frame=\"frame\" id_sfx=\"TALKING\" " +
             attributes + "/></track></sequence>");
        m_Rtc->Play("d");
        return *static_cast<game::CRTCActionDialog*>(m_Rtc->GetSequences().Get(0).GetTrack(0)->GetAction(0));
    }
    // The input is down for exactly one update, so two calls in a row count as two separate
    // presses.
    void Press(u32 ms)
    {
        m_Services.m_Pressed = true;
        m_Rtc->UpdateSequence(ms);
        m_Services.m_Pressed = false;
    }
};

TEST_F(RtcDialog, OpensTypesValidatesAndClosesWithItsFadingBox)
{
    game::CRTCActionDialog& d = Dialog("need_open_frame=\"true\" need_close_frame=\"true\" text_fade_to_draw=\"12\"");
    EXPECT_TRUE(d.m_HasFadeBox);
    EXPECT_EQ(m_Services.m_Log, (std::vector<std::string>{"sfx TALK"}));
    m_Rtc->UpdateSequence(50);
    // The frame opens from 0.001 to 1.001 in 100 ms, so 50 ms give 0.501. After 110 ms the scale
    // stops at 1.001 and typing can begin.
    EXPECT_NEAR(d.m_FrameScale, 0.501f, 1e-4f);
    EXPECT_TRUE(d.m_Opening);
    m_Rtc->UpdateSequence(60);
    EXPECT_FALSE(d.m_Opening);
    EXPECT_NEAR(d.m_FrameScale, 1.001f, 1e-4f);
    // One character per 25 ms, at most one a frame.
    std::string visible;
    for (int i = 0; i < 3; ++i)
    {
        m_Rtc->UpdateSequence(30);
        visible += std::to_string(d.m_Visible);
    }
    EXPECT_EQ(visible, "012");
    EXPECT_FALSE(d.m_AllShown);
    m_Rtc->UpdateSequence(30);
    EXPECT_TRUE(d.m_AllShown);
    // All shown: the dialog's sound stops, and input 2 validates.
    m_Rtc->UpdateSequence(30);
    EXPECT_EQ(m_Services.m_Log.back(), "stop 1");
    Press(10);
    EXPECT_EQ(m_Services.m_Log.back(), "sfx MEVA");
    EXPECT_TRUE(d.m_Closing);
    m_Rtc->UpdateSequence(50);
    // Closing runs the same way backwards: 50 of its 100 ms leave half the frame.
    EXPECT_NEAR(d.m_FrameScale, 0.501f, 1e-4f);
    m_Rtc->UpdateSequence(200);
    // After 250 ms of closing the fading box is still at half its height, so the action must not
    // be complete yet. The next 100 ms finish it.
    EXPECT_NEAR(d.m_FadeHeight, 0.501f, 1e-4f);
    EXPECT_FALSE(d.IsComplete());
    EXPECT_EQ(Frames(1, 100), "-");
}

TEST_F(RtcDialog, AFirstPressShowsEverythingASecondValidates)
{
    game::CRTCActionDialog& d = Dialog("");
    m_Rtc->UpdateSequence(30);
    EXPECT_FALSE(d.m_AllShown);
    Press(10);
    EXPECT_TRUE(d.m_AllShown);
    // The count goes one past the three letters of "Hey" when the whole text is shown.
    EXPECT_EQ(d.m_Visible, 4u);
    EXPECT_FALSE(d.IsComplete());
    Press(10);
    // Searched for in the whole log, since the sound need not be the last entry when the action
    // ends in the same update.
    EXPECT_NE(std::find(m_Services.m_Log.begin(), m_Services.m_Log.end(), "sfx MEVA"), m_Services.m_Log.end());
    // Without need_close_frame there is no closing phase, so the second press ends the sequence at
    // once.
    EXPECT_EQ(Trace(), "-");
}

TEST_F(RtcDialog, WithoutValidationItClosesAfterItsTimer)
{
    game::CRTCActionDialog& d =
        Dialog("need_validation=\"false\" timer=\"2000\" need_close_frame=\"true\" need_open_frame=\"true\"");
    // Twenty frames add up to exactly 2000 ms, which must not close the dialog yet. The extra
    // millisecond does.
    for (int i = 0; i < 20; ++i)
    {
        m_Rtc->UpdateSequence(100);
    }
    EXPECT_FALSE(d.m_Closing);
    m_Rtc->UpdateSequence(1);
    EXPECT_TRUE(d.m_Closing);
    // The frame shrinks from its full size, even after an opening.
    EXPECT_NEAR(d.m_FrameScale, 0.991f, 1e-4f);
    EXPECT_EQ(Frames(2, 60), "0 -");
}

TEST_F(RtcDialog, TheModifierRevealsTheTextAndTheNameTakesTheWorldColour)
{
    Dialog("");
    m_Rtc->UpdateSequence(30); // timer 5 after the first tick
    m_Rtc->UpdateSequence(10); // first character shown, the newest fades in
    // Clears the list so that it holds the result of one Draw call.
    m_Services.m_Draws.clear();
    m_Rtc->Draw();
    ASSERT_EQ(m_Services.m_Draws.size(), 4u);
    EXPECT_EQ(m_Services.m_Draws[0], "sprite 0,0 512x256 FFFFFFFF");
    EXPECT_EQ(m_Services.m_Draws[1], "text OK");
    // The first of three letters is partly visible and the other two are still at alpha 0. The
    // lines without numbers are drawn without a modifier.
    EXPECT_EQ(m_Services.m_Draws[2], "text Hey 102 0 0");
    EXPECT_EQ(m_Services.m_Draws[3], "text Bob");
}

TEST_F(RtcDialog, NothingHappensInTimeAttack)
{
    // Must be set before the dialog is played, because the action already starts inside Play.
    m_Services.m_Mode = 2;
    Dialog("need_open_frame=\"true\"");
    EXPECT_TRUE(m_Services.m_Log.empty());
    m_Rtc->Draw();
    EXPECT_TRUE(m_Services.m_Draws.empty());
    EXPECT_EQ(Frames(1, 16), "-");
}

// ---- the demo level's intro ---------------------------------------------------------------

std::string ReadDataFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not an error, so the caller has to check
    // for it.
    std::ifstream in(std::string(JX_DATA_THEMES_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A0 headless with its cut-scene files compiled from the data texts; the
// intro is played as its script plays it. The player's line takes the
// two-number id the intro names it by.
class RtcDemoIntro : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterRtcTestClasses();
        game::LinkCameraAssetClass();
        game::LinkCameraObjectClasses();
        // The list may name the player's electro variant: the test player
        // stands in for it too; a switch stands in for the metronome (its
        // model is not loaded here).
        if (game::CClassRegistry::Get().Find(KCRC32::Hash("CAssetPlayerElectro")) == nullptr)
        {
            game::CClassRegistry::Get().Insert(KCRC32::Hash("CAssetPlayerElectro"), &CAssetPlayer::Create);
        }
        if (game::CClassRegistry::Get().Find(KCRC32::Hash("CAssetMetronome")) == nullptr)
        {
            game::CClassRegistry::Get().Insert(KCRC32::Hash("CAssetMetronome"), &CRtcSwitch::Create);
        }
        const std::string map = "theme_A/maps/demo_beat/";
        for (const char* list : {"level", "cameras", "sound", "rtc_sequences"})
        {
            std::string text = ReadDataFile(map + list + ".xml");
            ASSERT_FALSE(text.empty()) << list;
            const std::string oldId = "type=\"CAssetPlayer\" ID=\"2\"";
            // Lists without this line pass through unchanged.
            if (size_t at = text.find(oldId); at != std::string::npos)
            {
                text.replace(at, oldId.size(), "type=\"CAssetPlayer\" ID=\"2:2\"");
            }
            m_World.WriteCompiled(test_assets::CLevelWorld::MapFile('A', "demo_beat", std::string(list) + ".xmc"),
                                  text);
        }
        m_World.WriteCompiled("themes/common/rtc_sequences.xmc", ReadDataFile("common/rtc_sequences.xml"));
        m_World.Select('A', 0);
        // One-shots count as ended right away, so sound actions complete without the test having
        // to remove their handles.
        m_Services.m_OneShotsEnd = true;
        m_Services.m_Texts = {{0x02810010, "Mixa"}, {0x02810011, "Go!"}, {0x02810012, "Echo"}, {0x02810013, "go"}};
    }

    // Declared before the world and so destroyed after it.
    CRecordingRtcServices m_Services;
    test_assets::CLevelWorld m_World{{{'A', {"demo_beat"}}}};
};

TEST_F(RtcDemoIntro, TheIntroRunsItsThreeTracksAndEndsWithTheFixedCamera)
{
    game::CLevel level;
    level.Enter();
    ASSERT_TRUE(level.IsLoaded());
    level.OnLoaded();
    CRTCPlayer* rtc = level.GetCutScenePlayer();
    ASSERT_NE(rtc, nullptr);
    // The map's intro, then the common sequences with the level's player.
    ASSERT_EQ(rtc->GetSequences().GetCount(), 3u);
    EXPECT_EQ(rtc->GetSequences().Find("player_wait"), 1);
    EXPECT_EQ(rtc->GetSequences().Get(1).FindAlias("player"), level.GetPlayer());
    const game::CRTCSequence& intro = rtc->GetSequences().Get(0);
    EXPECT_EQ(intro.FindAlias("hero"), level.GetPlayer());
    // An alias gives a plain asset, so the checked cast also proves that the view can be
    // activated.
    auto* view = dynamic_cast<game::CAssetActivable*>(intro.FindAlias("view"));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(intro.FindAlias("dancer"), nullptr);
    rtc->Play("intro");
    EXPECT_TRUE(level.GetPlayer()->IsHeld());
    EXPECT_TRUE(intro.FindAlias("dancer")->m_Frozen);
    // 17 ms frames: the stick is pushed from the end of the 500 ms wait for
    // 800 ms; the dialog then opens, shows both boxes and closes by itself;
    // the third track follows it with the sound, the spark and the view.
    u32 ms = 0;
    u32 pushedFrom = 0;
    u32 pushedUntil = 0;
    u32 endedAt = 0;
    bool fadingBoxDrawn = false;
    // The limit of 600 frames, about ten seconds, ends the loop if the sequence never does;
    // endedAt then stays 0 and the checks below fail.
    for (u32 frame = 0; frame < 600 && endedAt == 0; ++frame)
    {
        level.Update(17);
        ms += 17;
        const bool pushed = level.GetPlayer()->GetInputRecord().m_LeftStick.x == 1.0f;
        // Keeps the first frame in which the stick is pushed, while the next line keeps
        // overwriting the last.
        pushedFrom = pushed && pushedFrom == 0 ? ms : pushedFrom;
        pushedUntil = pushed ? ms : pushedUntil;
        m_Services.m_Draws.clear();
        level.DrawCutScene();
        for (const std::string& draw : m_Services.m_Draws)
        {
            fadingBoxDrawn = fadingBoxDrawn || draw == "text go";
        }
        endedAt = rtc->GetCurrent() == -1 ? ms : 0;
    }
    // The 500 ms wait ends in the 30th frame, 30 x 17 = 510. The push is due to end at 510 + 800 =
    // 1310, so it still holds at 1309 and is over in the next frame, 1326.
    EXPECT_EQ(pushedFrom, 510u);
    EXPECT_EQ(pushedUntil, 1309u);
    EXPECT_TRUE(fadingBoxDrawn);
    // Dialog from 1326 ms: 2500 ms to its own close, 300 ms of closing.
    EXPECT_GT(endedAt, 1326u + 2500u + 300u);
    // Six frames of slack cover the rounding of steps up to whole frames and the actions of the
    // third track that follow the dialog.
    EXPECT_LT(endedAt, 1326u + 2500u + 300u + 17u * 6u);
    // The order shows that the third track waited: the dialog's own sound starts and stops before
    // the cut sound and the spark.
    EXPECT_EQ(m_Services.m_Log,
              (std::vector<std::string>{"sfx DIAL", "stop 1", "sfx DCUT", "fx common/vfx/pyro/spark.pyro"}));
    EXPECT_TRUE(view->IsActive());
    // The end of the sequence must give back what Play had taken: the player is free again and the
    // dancer is no longer frozen.
    EXPECT_FALSE(level.GetPlayer()->IsHeld());
    EXPECT_FALSE(intro.FindAlias("dancer")->m_Frozen);
}

} // namespace
