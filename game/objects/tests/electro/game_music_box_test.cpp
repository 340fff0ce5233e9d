// The music box and its four notes in the spiders' test level, with the
// game's descriptions of them: notes collected in any order, the pulse that
// only a full box takes, the 600 ms wait before the wave with and without a
// camera, the lists it switches (ids of nothing and of non-activables left
// out), and a done box that culling never brings back.
#include "jx_objects/electro/game_music_box.h"
#include "jx_objects/electro/game_spider_web.h"
#include "tests/support/game_spider_level.h"

#include <algorithm>

namespace
{

using namespace game;
using namespace test_objects;

class MusicBox : public SpiderLevel
{
protected:
    MusicBox() { m_World.m_Data.AddDescriptions(ReadDescriptions("music_box_objects.xml")); }

    // The box 50:1 at x 10 with four notes 51:1 .. 51:4; the webs 60:1 and
    // 60:2 are what its lists switch.
    CAssetMusicBoxNote& LoadBox(const std::string& boxSettings = "")
    {
        std::string notes;
        for (u32 i = 1; i <= 4; ++i)
        {
            const std::string id = "51:" + std::to_string(i);
            notes += ClubAsset("CAssetMusicNote", id.c_str(), 20.0f + 5.0f * f32(i), 1.0f,
                               ClubSetting("music_box_note", "asset", "50:1"));
        }
        Load(ClubAsset("CAssetMusicBoxNote", "50:1", 10.0f, 1.0f, boxSettings) + notes +
             ClubAsset("CAssetSpiderWeb", "60:1", 100.0f, 20.0f) + ClubAsset("CAssetSpiderWeb", "60:2", 130.0f, 20.0f));
        return Get<CAssetMusicBoxNote>("50:1");
    }
    CAssetMusicNote& Note(u32 i) const { return Get<CAssetMusicNote>(("51:" + std::to_string(i)).c_str()); }
    void Collect(u32 i)
    {
        CContactInfo contact{};
        contact.m_Kind = eContactBegin;
        contact.m_OtherAsset = m_Level->GetPlayer();
        Note(i).OnTriggerEnter(contact);
    }
    std::vector<std::string> SoundsOf(const char* prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& s : m_Host.m_Sounds)
        {
            if (s.rfind(prefix, 0) == 0)
            {
                found.push_back(s);
            }
        }
        return found;
    }
    bool InPulses(const CAssetMusicBoxNote& box) const
    {
        const CBeatClock& clock = m_Level->GetClock();
        for (u32 i = 0; i < clock.GetPulseCount(); ++i)
        {
            if (clock.GetPulse(i) == static_cast<const IPulseReceiver*>(&box))
            {
                return true;
            }
        }
        return false;
    }
    // The box's electric effects among those the player made too.
    size_t BoxEffects() const
    {
        return size_t(std::count(m_Effects.m_Created.begin(), m_Effects.m_Created.end(), CAssetMusicBoxNote::EFFECT));
    }
    static bool Shown(const CAsset& asset) { return asset.GetActor() != nullptr && asset.GetActor()->IsVisible(); }
    const CBeatClock& Clock() const { return m_Level->GetClock(); }
};

TEST_F(MusicBox, NotesInAnyOrderCountUpAndOnlyTheFourthMakesItPulsable)
{
    auto& box = LoadBox();
    const u32 order[4] = {3, 1, 4, 2};
    const char* sounds[4] = {"COL1", "COL2", "COL3", "COL4"};
    for (u32 n = 0; n < 4; ++n)
    {
        EXPECT_FALSE(box.m_Pulsable) << n;
        Collect(order[n]);
        EXPECT_EQ(box.m_NotesCollected, n + 1);
        EXPECT_TRUE(Note(order[n]).m_Collected);
        EXPECT_FALSE(Shown(Note(order[n])));
        ASSERT_EQ(SoundsOf("COL").size(), n + 1);
        EXPECT_EQ(SoundsOf("COL").back(), sounds[n]);
    }
    EXPECT_TRUE(box.m_Pulsable);
    // A note walked into again, a fifth call and a contact with no player
    // change nothing.
    Collect(2);
    box.AddNote();
    CContactInfo nobody{};
    Note(1).OnTriggerEnter(nobody);
    EXPECT_EQ(box.m_NotesCollected, 4u);
    EXPECT_EQ(SoundsOf("COL").size(), 4u);
    // A collected note stays hidden when culling enables it again.
    Note(1).Disable(1);
    Note(1).Enable(1);
    EXPECT_FALSE(Shown(Note(1)));
}

TEST_F(MusicBox, APulseBeforeTheFourthNoteIsIgnored)
{
    auto& box = LoadBox();
    for (u32 i = 1; i <= 3; ++i)
    {
        Collect(i);
    }
    box.OnPulse();
    Frames(60);
    EXPECT_FALSE(box.IsDone());
    EXPECT_FALSE(box.m_TransitionPending);
    EXPECT_EQ(BoxEffects(), 0u);
    EXPECT_FALSE(Clock().IsInTransition());
}

TEST_F(MusicBox, APulsedBoxWavesAfter600MsAndSwitchesOnlyItsActivables)
{
    const struct
    {
        const char* m_Name;
        bool m_Camera;
    } cases[] = {{"with a camera", true}, {"without a camera: lists and DOOR only", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        m_Host.m_Sounds.clear();
        m_Effects.m_Created.clear();
        m_World.m_Services.m_Log.clear();
        m_World.m_Services.m_SceneCamera = c.m_Camera;
        auto& box = LoadBox(ClubSetting("activable_asset", "asset_list", "60:1;99:9;2:2") +
                            ClubSetting("deactivate_list", "asset_list", "51:1;60:2") +
                            ClubSetting("id_sfx", "string", "MBOX") + ClubSetting("id_sfx_trans", "string", "MTRA"));
        auto& on = Get<CAssetSpiderWeb>("60:1");
        auto& off = Get<CAssetSpiderWeb>("60:2");
        on.m_Active = false;
        for (u32 i = 1; i <= 4; ++i)
        {
            Collect(i);
        }
        box.OnPulse();
        EXPECT_TRUE(box.IsDone());
        EXPECT_FALSE(box.m_Pulsable);
        EXPECT_FALSE(InPulses(box));
        EXPECT_TRUE(Clock().IsInTransition());
        EXPECT_EQ(Clock().GetMusicCode(), StringToFourCC("MBOX"));
        EXPECT_EQ(Clock().GetTransitionSoundCode(), StringToFourCC("MTRA"));

        // Without a "boom" to wait for, the electric effect comes at the
        // next update, which counts its time towards the wave.
        m_FrameMs = 10;
        Frame();
        EXPECT_EQ(BoxEffects(), 1u);
        EXPECT_FALSE(Shown(box));
        EXPECT_TRUE(box.m_WavePending);
        for (u32 t = 20; t <= 600; t += 10)
        {
            Frame();
        }
        EXPECT_TRUE(box.m_WavePending) << "600 ms are not past 600";
        EXPECT_FALSE(on.IsActive());
        EXPECT_TRUE(SoundsOf("DOOR").empty());
        Frame();
        EXPECT_FALSE(box.m_WavePending);
        EXPECT_TRUE(on.IsActive());
        EXPECT_FALSE(off.IsActive());
        EXPECT_EQ(SoundsOf("DOOR").size(), 1u);
        EXPECT_EQ(m_World.m_Services.Count("flash fast"), 1u);
        EXPECT_EQ(m_World.m_Services.Of("shockwave").size(), c.m_Camera ? 1u : 0u);
        if (c.m_Camera)
        {
            EXPECT_EQ(m_World.m_Services.Of("shockwave")[0], "shockwave 10.0 0.0 1.0 6.00 0.40 0.30");
        }
        // Without a "wave" to play the level forgets the box at once, and
        // without "dummy_fx" the wave has no radius.
        EXPECT_FALSE(box.m_WavePlaying);
        EXPECT_EQ(box.GetWaveX(), 0.0f);
        EXPECT_EQ(m_Level->m_MusicBoxNote, nullptr);
        Frames(100);
        EXPECT_EQ(SoundsOf("DOOR").size(), 1u) << "once";
        m_Level.reset();
    }
}

TEST_F(MusicBox, ADoneBoxStaysHiddenAndOutOfThePulsesWhenCullingEnablesIt)
{
    auto& box = LoadBox();
    EXPECT_TRUE(InPulses(box));
    box.Disable(1);
    EXPECT_FALSE(InPulses(box));
    box.Enable(1);
    EXPECT_TRUE(InPulses(box));
    EXPECT_TRUE(Shown(box));
    for (u32 i = 1; i <= 4; ++i)
    {
        Collect(i);
    }
    box.OnPulse();
    Frames(60);
    box.Disable(1);
    box.Enable(1);
    EXPECT_FALSE(Shown(box));
    EXPECT_FALSE(InPulses(box));
    EXPECT_FALSE(box.m_OnUpdateList);
    box.OnPulse();
    EXPECT_EQ(BoxEffects(), 1u) << "a done box takes no second pulse";
}

TEST_F(MusicBox, NotesOfABoxThatIsNoneAreCollectedAlone)
{
    Load(ClubAsset("CAssetMusicNote", "51:1", 20.0f, 1.0f, ClubSetting("music_box_note", "asset", "60:1")) +
         ClubAsset("CAssetMusicNote", "51:2", 25.0f, 1.0f, ClubSetting("music_box_note", "asset", "99:9")) +
         ClubAsset("CAssetSpiderWeb", "60:1", 100.0f, 20.0f));
    for (u32 i = 1; i <= 2; ++i)
    {
        Collect(i);
        EXPECT_TRUE(Note(i).m_Collected);
    }
    EXPECT_TRUE(SoundsOf("COL").empty());
}

TEST_F(MusicBox, LoopsStartInStepWithTheBeatAndAnEmptyAnimationStartsAtZero)
{
    const struct
    {
        u32 m_Position;
        s32 m_Length;
        u32 m_Start;
    } rows[] = {{1234, 500, 234}, {499, 500, 499}, {500, 500, 0}, {300, 1, 0}, {300, 0, 0}, {300, -5, 0}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(PhaseInAnimation(row.m_Position, row.m_Length), row.m_Start) << row.m_Position << " " << row.m_Length;
    }
}

} // namespace
