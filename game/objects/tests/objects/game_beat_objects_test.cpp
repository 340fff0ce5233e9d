// The bailer, its loop boxes, the beat platforms and the burning spots in a
// small level the tests write and the level's own loading loads: 120 bpm
// (a beat of 500 ms), fixed frames from an injected frame counter, sounds
// as the recorded calls of the level's services. The objects carry no
// model here, so what they show is the look they remember.
#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/first/game_beat_objects.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/level/game_four_cc.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace game;
using test_assets::CLevelWorld;

// A tempo has 16 entries, one for each step of the bar, beginning with step 0. Here the even steps
// are on.
const char* const kAlternate =
    "true;false;true;false;true;false;true;false;true;false;true;false;true;false;true;false";
// One lit step at the very start of the bar, so what precedes it is step 15 of the bar before.
// This tests the wrap from 15 to 0.
const char* const kStepZero =
    "true;false;false;false;false;false;false;false;false;false;false;false;false;false;false;false";
const char* const kEveryStep = "true;true;true;true;true;true;true;true;true;true;true;true;true;true;true;true";

// The value goes into the attribute as it is, without escaping, so it must not contain quotes or
// markup characters.
std::string BeatSetting(const char* name, const char* type, const std::string& value)
{
    return std::string("<setting name=\"") + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}

// The objects stand at y 0 and z 2, differing only in x. The settings element is written even when
// there are none, and std::to_string gives x with six decimals.
std::string Object(const char* type, const char* id, f32 x, const std::string& settings = "")
{
    return std::string("<asset type=\"") + type + "\" ID=\"" + id + "\" pos_x=\"" + std::to_string(x) +
           "\" pos_y=\"0\" pos_z=\"2\" rot_w=\"1\"><settings>" + settings + "</settings></asset>";
}

class BeatObjects : public ::testing::Test
{
protected:
    // A beat of 500 ms takes 50 of these frames and falls on a frame boundary.
    static constexpr u32 kFrameMs = 10;

    BeatObjects()
    {
        LinkPlayerClass();
        LinkObjectClasses();
        // The source gives seconds and reads m_FrameMs at each call, so a test that changes the
        // frame length changes both the clock source and the time passed to Update.
        m_World.m_Services.m_FrameSource = [this] { return m_FrameMs / 1000.0; };
    }
    ~BeatObjects() override
    {
        m_Level.reset();
        // The lambda holds this fixture's pointer, so it is taken away once the level that asks
        // for frames is gone.
        m_World.m_Services.m_FrameSource = nullptr;
    }

    // The level: the background at 120 bpm, the player, then the objects.
    CLevel& Load(const std::string& objects)
    {
        // The background carries the music's settings, so the beat clock takes its tempo from
        // here: 60000 / 120 = 500 ms a beat.
        const std::string text =
            "<level><asset type=\"CAssetBackgroundPhysic\" ID=\"1\" pos_x=\"0\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\">"
            "<settings>" +
            BeatSetting("bpm", "int", "120") + BeatSetting("beat_marging", "int", "100") +
            BeatSetting("music_id", "string", "TMUS") +
            "</settings></asset>"
            "<asset type=\"CAssetPlayerElectro\" ID=\"2:2\" pos_x=\"0\" pos_y=\"0\" pos_z=\"1\" rot_w=\"1\"/>" +
            objects + "</level>";
        m_World.WriteCompiled(CLevelWorld::MapFile('A', "objects", "level.xmc"), text);
        m_World.Select('A', 0);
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
    // Dereferences without a check, so it is for use after Load, which puts a player into the
    // level.
    CAssetPlayer& Player() const { return *AsPlayer(m_Level->GetPlayer()); }
    const CBeatClock& Clock() const { return m_Level->GetClock(); }

    void Frame()
    {
        // Both halves of a frame get the same time. Beats, contacts and deferred work are checked
        // by the tests only after both have run.
        m_Level->Update(m_FrameMs);
        m_Level->PostUpdate(m_FrameMs);
    }
    // Frames up to and including the one in which the next beat falls.
    void NextBeat()
    {
        const s32 beat = Clock().GetBeatCounter();
        // The limit keeps a clock that stands still from hanging the test. It also suffices for
        // frames of 1 ms, as 2000 of them cover four beats.
        for (int i = 0; i < 2000 && Clock().GetBeatCounter() == beat; ++i)
        {
            Frame();
        }
    }
    // Past the count-in (its beats reach no object), right after a
    // dispatched beat of step 0.
    void ToBarStart()
    {
        for (int i = 0; i < 16 && Clock().IsCountingIn(); ++i)
        {
            NextBeat();
        }
        ASSERT_FALSE(Clock().IsCountingIn());
        // The beat that ends the count-in was not given to the objects, so one more is needed
        // before their state follows the clock. After that it is at most 15 beats to step 0.
        NextBeat();
        while (Step() != 0)
        {
            NextBeat();
        }
    }
    // The low four bits are the step in a bar of 16: beat 16 is step 0 again and beat 19 is step
    // 3. The cast keeps this right for a negative counter as well, where -1 is step 15.
    u32 Step() const { return u32(Clock().GetBeatCounter()) & 15u; }

    // What the culling pass does when the object leaves and re-enters its list.
    static void Cull(CAsset& asset, u32 category)
    {
        // The flags are set before Disable is called, so the object already counts as culled when
        // it decides what to leave. Uncull keeps the same order the other way round.
        asset.m_CulledCategories |= category;
        asset.m_Culled = true;
        asset.Disable(category);
    }
    static void Uncull(CAsset& asset, u32 category)
    {
        asset.m_CulledCategories &= ~category;
        // Clears the flag whatever other category bits remain, so use one category at a time for
        // an object, as the tests here do.
        asset.m_Culled = false;
        asset.Enable(category);
    }

    u32 BeatEntries(CAssetRhythmic* object) const
    {
        u32 n = 0;
        for (u32 i = 0; i < Clock().GetRhythmicCount(); ++i)
        {
            // Entries are counted, not just looked for, so that an object registered twice gives 2
            // and fails the test. The cast is needed because the registry holds pointers to the
            // interface part of the object.
            n += Clock().GetRhythmic(i) == static_cast<IBeatReceiver*>(object) ? 1 : 0;
        }
        return n;
    }
    u32 PulseEntries(CAssetRhythmic* object) const
    {
        // A rhythmic object that takes no pulses gives null here and therefore 0 entries, which
        // lets one table cover both kinds.
        auto* pulse = AssetAs<CAssetPulse>(object);
        u32 n = 0;
        for (u32 i = 0; pulse != nullptr && i < Clock().GetPulseCount(); ++i)
        {
            n += Clock().GetPulse(i) == static_cast<IPulseReceiver*>(pulse) ? 1 : 0;
        }
        return n;
    }
    // Goes through the Notify methods, as the contact report would, so the object's own handling
    // of enabled state and trigger lies on the path.
    void PlayerEnters(CAsset& spot, bool enters)
    {
        CContactInfo contact{};
        contact.m_Kind = enters ? eContactBegin : eContactEnd;
        contact.m_OtherAsset = m_Level->GetPlayer();
        enters ? spot.NotifyTriggerEnter(contact) : spot.NotifyTriggerExit(contact);
    }

    CLevelWorld m_World{{{'A', {"objects"}}}};
    std::unique_ptr<CLevel> m_Level;
    // Not constant, because one test drops it to 1 ms to measure a position within a beat.
    u32 m_FrameMs = kFrameMs;
};

// The bailer (20:20) with two good loops and one bad.
std::string BailerLevel()
{
    const std::string toBailer = BeatSetting("bailer", "asset", "20:20");
    // Two good notes are needed, so one good loop alone must leave it closed. Only the first loop
    // has fades; the others keep the defaults.
    return Object("CAssetBailer", "20:20", 30, BeatSetting("nb_good_notes_needed", "int", "2")) +
           Object("CAssetLoop", "21:21", 20,
                  toBailer + BeatSetting("is_good", "bool", "true") + BeatSetting("id_sfx", "string", "L1GD") +
                      BeatSetting("fade_in", "int", "250") + BeatSetting("fade_out", "int", "400")) +
           Object("CAssetLoop", "22:22", 22,
                  toBailer + BeatSetting("is_good", "bool", "true") + BeatSetting("id_sfx", "string", "L2GD")) +
           Object("CAssetLoop", "23:23", 24,
                  toBailer + BeatSetting("is_good", "bool", "false") + BeatSetting("id_sfx", "string", "L3BD"));
}

// ---- conventions ------------------------------------------------------------------------

TEST_F(BeatObjects, EachClassIsItselfAndItsBasesOnly)
{
    // Hashed from the name and listed in every row as a class that the objects must not claim to
    // be.
    const u32 gameObject = KCRC32::Hash("CGameObject");
    const struct
    {
        const char* m_Name;
        std::vector<u32> m_Is;
        std::vector<u32> m_IsNot;
    } rows[] = {
        {"CAssetBailer",
         {CAssetBailer::CLASS_ID, CAssetRhythmic::CLASS_ID, CAssetNeedToFollow::CLASS_ID, CAsset::CLASS_ID},
         {CAssetPulse::CLASS_ID, CAssetActivable::CLASS_ID, CAssetLoop::CLASS_ID, gameObject}},
        {"CAssetLoop",
         {CAssetLoop::CLASS_ID, CAssetPulse::CLASS_ID, CAssetRhythmic::CLASS_ID, CAssetNeedToFollow::CLASS_ID,
          CAsset::CLASS_ID},
         {CAssetActivable::CLASS_ID, CAssetBailer::CLASS_ID, gameObject}},
        {"CAssetPlatform",
         {CAssetPlatform::CLASS_ID, CAssetRhythmic::CLASS_ID, CAssetNeedToFollow::CLASS_ID, CAsset::CLASS_ID},
         {CAssetPulse::CLASS_ID, CAssetBurningSpot::CLASS_ID, gameObject}},
        {"CAssetBurningSpot",
         {CAssetBurningSpot::CLASS_ID, CAssetRhythmic::CLASS_ID, CAssetNeedToFollow::CLASS_ID, CAsset::CLASS_ID},
         {CAssetPulse::CLASS_ID, CAssetPlatform::CLASS_ID, gameObject}},
        {"CAssetActivableIndicator",
         {CAssetActivableIndicator::CLASS_ID, CAsset::CLASS_ID},
         {CAssetRhythmic::CLASS_ID, CAssetExit::CLASS_ID, gameObject}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Name);
        const AssetCreator create = CClassRegistry::Get().Find(KCRC32::Hash(row.m_Name));
        ASSERT_NE(create, nullptr);
        // The creator returns a bare pointer, and the unique_ptr frees it at the end of each row.
        // No level is loaded, so this also shows that the classes can be constructed and destroyed
        // on their own.
        std::unique_ptr<CAsset> asset(create());
        EXPECT_STREQ(asset->GetClassName(), row.m_Name);
        EXPECT_EQ(asset->GetNetworkClassId(), KCRC32::Hash(row.m_Name));
        for (u32 id : row.m_Is)
        {
            EXPECT_TRUE(asset->IsA(id)) << std::hex << id;
        }
        for (u32 id : row.m_IsNot)
        {
            EXPECT_FALSE(asset->IsA(id)) << std::hex << id;
        }
        // These culling and body defaults belong to the rhythmic base, so the indicator, which
        // derives from CAsset directly, is left out.
        if (asset->IsA(CAssetRhythmic::CLASS_ID))
        {
            EXPECT_FALSE(asset->m_NeverCulled);
            EXPECT_TRUE(asset->m_StaticBody);
            EXPECT_FALSE(asset->m_RefreshBoundsBeforeCulling);
        }
    }
}

TEST_F(BeatObjects, TriggerComponentComesWithItsClassIdAndIsOwned)
{
    CAssetLoop loop;
    CComponentTrigger* trigger = loop.GetTrigger();
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->GetClassId(), CComponentTrigger::CLASS_ID);
    EXPECT_TRUE(trigger->IsEnabled());
    // The class id being created is held globally while a component is constructed. It has to be
    // back at 0 afterwards, or the next component would take over this one's id.
    EXPECT_EQ(GetComponentClassBeingCreated(), 0u);
    EXPECT_EQ(loop.GetComponent(1), trigger) << "after the model";
}

TEST_F(BeatObjects, RegistryMembershipFollowsEachPatternThroughCulling)
{
    Load(BailerLevel() + Object("CAssetPlatform", "30:30", 40, BeatSetting("tempo", "rythm", kAlternate)) +
         Object("CAssetBurningSpot", "31:31", 44, BeatSetting("tempo", "rythm", kStepZero)));
    const struct
    {
        const char* m_Id;
        u32 m_Category;
        u32 m_Beats, m_Pulses;             // after load and when back in view
        u32 m_CulledBeats, m_CulledPulses; // while culled
        bool m_UpdateList, m_CulledUpdateList;
    } rows[] = {
        {"20:20", 1, 1, 0, 1, 0, true, false},  // the bailer stays in the beat registry
        {"21:21", 2, 0, 1, 0, 0, false, false}, // no beats, pulse ticks while enabled
        {"30:30", 2, 1, 0, 0, 0, true, false},  // beat while enabled
        {"31:31", 2, 1, 0, 0, 0, true, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Id);
        auto* object = Find<CAssetRhythmic>(row.m_Id);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(BeatEntries(object), row.m_Beats);
        EXPECT_EQ(PulseEntries(object), row.m_Pulses);
        EXPECT_EQ(object->m_OnUpdateList, row.m_UpdateList);
        // Two rounds, because an entry left behind by the first cull or added twice on return
        // shows up as a wrong count in the second.
        for (int cycle = 0; cycle < 2; ++cycle)
        {
            Cull(*object, row.m_Category);
            EXPECT_EQ(BeatEntries(object), row.m_CulledBeats);
            EXPECT_EQ(PulseEntries(object), row.m_CulledPulses);
            EXPECT_EQ(object->m_OnUpdateList, row.m_CulledUpdateList);
            Uncull(*object, row.m_Category);
            EXPECT_EQ(BeatEntries(object), row.m_Beats) << "cycle " << cycle;
            EXPECT_EQ(PulseEntries(object), row.m_Pulses) << "cycle " << cycle;
        }
    }
}

TEST_F(BeatObjects, SoundCodesFromTextAndBack)
{
    Load(Object("CAssetLoop", "21:21", 20, BeatSetting("id_sfx", "string", "FX08")) +
         Object("CAssetLoop", "22:22", 22, BeatSetting("id_sfx", "string", "AB")) +
         Object("CAssetLoop", "23:23", 24, BeatSetting("id_sfx", "string", "")) +
         Object("CAssetLoop", "24:24", 26, BeatSetting("id_sfx", "string", "LONGER")));
    const struct
    {
        const char* m_Id;
        // The first character lies in the highest byte: "FX08" is 46 58 30 38. Short text is
        // filled with zero bytes at the end, so "AB" gives 0x41420000, and longer text is cut
        // after four characters.
        u32 m_Code;
        const char* m_Text;
    } rows[] = {{"21:21", 0x46583038u, "FX08"},
                {"22:22", 0x41420000u, "AB"},
                {"23:23", 0u, ""},
                {"24:24", 0x4C4F4E47u, "LONG"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Id);
        EXPECT_EQ(Find<CAssetLoop>(row.m_Id)->m_SoundCode, row.m_Code);
        EXPECT_STREQ(FourCCToString(row.m_Code), row.m_Text);
    }
}

TEST_F(BeatObjects, AssetListsKeepUnknownEntriesAsNullAndReadOwnSettingsOnly)
{
    std::string many;
    for (int i = 0; i < 105; ++i)
    {
        // The separator comes before each entry but the first, so the text has exactly 105 entries
        // and no empty one that would count as unknown.
        many += (i ? ";" : "") + std::string("30:30");
    }
    m_World.m_Data.AddDescriptions("<root><asset type=\"CAssetPlatform\"><settings>" +
                                   BeatSetting("described_list", "asset_list", "30:30;31:31") +
                                   "</settings></asset></root>");
    Load(Object("CAssetPlatform", "30:30", 40,
                BeatSetting("targets", "asset_list", "31:31;99:99;20:20") + BeatSetting("many", "asset_list", many)) +
         Object("CAssetBurningSpot", "31:31", 44) + Object("CAssetBailer", "20:20", 50));
    const CAsset& owner = *Find("30:30");
    CObjectAssetList list;
    list.Resolve(owner, KCRC32StringNoCase("targets"));
    // Keeping the null preserves the positions, so an index into the list still matches the order
    // in the setting. Get can therefore return null within the count.
    ASSERT_EQ(list.GetCount(), 3u) << "an unknown reference keeps its place";
    EXPECT_EQ(list.Get(0), Find("31:31"));
    EXPECT_EQ(list.Get(1), nullptr);
    EXPECT_EQ(list.Get(2), Find("20:20"));
    std::vector<CAsset*> rhythmic;
    list.ForEach<CAssetRhythmic>([&](CAssetRhythmic& a) { rhythmic.push_back(&a); });
    // ForEach skips the null entry as well as entries of another class and keeps the order of the
    // list.
    EXPECT_EQ(rhythmic, (std::vector<CAsset*>{Find("31:31"), Find("20:20")}));
    std::vector<CAsset*> bailers;
    list.ForEach<CAssetBailer>([&](CAssetBailer& a) { bailers.push_back(&a); });
    EXPECT_EQ(bailers, (std::vector<CAsset*>{Find("20:20")})) << "an entry of another class is skipped";

    // The same list is resolved again. Each call replaces what was there, so the count goes from 3
    // to the limit and then to 0, without adding up.
    list.Resolve(owner, KCRC32StringNoCase("many"));
    EXPECT_EQ(list.GetCount(), CObjectAssetList::kMaxEntries);
    list.Resolve(owner, KCRC32StringNoCase("described_list"));
    EXPECT_EQ(list.GetCount(), 0u) << "the class description is not read for lists";
}

TEST_F(BeatObjects, IndicatorLoopsAndDownscalesOnTheUpdateList)
{
    Load("");
    // Created while the level runs and not read from the map, which is the way a loop with a model
    // gets its indicator.
    auto* indicator = AssetAs<CAssetActivableIndicator>(
        m_Level->GetAssetManager()->CreateActivableIndicator(CKVector3(1, 2, 3), CKQuaternion()));
    ASSERT_NE(indicator, nullptr) << "registered";
    EXPECT_FALSE(indicator->m_OnUpdateList);
    indicator->StartLoop();
    EXPECT_TRUE(indicator->m_Looping);
    // Starting the downscale ends the loop, so the two states exclude each other, and only the
    // downscale needs updates.
    indicator->StartDownscale();
    EXPECT_FALSE(indicator->m_Looping);
    EXPECT_TRUE(indicator->m_OnUpdateList);
    EXPECT_TRUE(indicator->m_Downscaling);
    Frame();
    // Without a model nothing shrinks: the first update ends the downscale.
    EXPECT_FALSE(indicator->m_Downscaling);
    EXPECT_FALSE(indicator->m_OnUpdateList);
    EXPECT_FALSE(m_Level->GetAssetManager()->GetUpdateList().Contains(indicator));
}

// ---- bailer and loops -------------------------------------------------------------------

TEST_F(BeatObjects, SecondGoodLoopOpensTheBailerAndLocksItsLoops)
{
    Load(BailerLevel());
    auto* bailer = Find<CAssetBailer>("20:20");
    auto* good1 = Find<CAssetLoop>("21:21");
    auto* good2 = Find<CAssetLoop>("22:22");
    auto* bad = Find<CAssetLoop>("23:23");
    ASSERT_TRUE(bailer && good1 && good2 && bad);
    EXPECT_EQ(bailer->m_Loops.GetCount(), 3u);
    EXPECT_EQ(good1->m_Bailer, bailer);
    EXPECT_STREQ(good1->m_Materials[0].GetShown(), "loopbox01");
    EXPECT_STREQ(good1->m_Materials[1].GetShown(), "") << "Start shows the box only";

    // Two pulses: the layer starts and stops, the counts come back.
    good1->OnPulse();
    EXPECT_STREQ(good1->m_Materials[2].GetShown(), "loopbox02");
    good1->OnPulse();
    EXPECT_EQ(bailer->m_GoodNotesOn, 0u);
    // The loop was switched on once and off once. Only the start appears under this name, so a
    // second entry would mean the layer had been started again by the stop.
    EXPECT_EQ(m_World.m_Services.Of("loop L1GD").size(), 1u);

    good1->OnPulse();
    EXPECT_FALSE(bailer->IsOpening());
    good2->OnPulse();
    EXPECT_TRUE(bailer->m_OpenRequest);
    // The pulse only leaves a request. The body is switched off in the bailer's update, so it is
    // still solid between the second good note and the next frame.
    EXPECT_TRUE(bailer->GetPhysic()->IsEnabled()) << "opens at its next update";
    Frame();
    EXPECT_TRUE(bailer->IsOpened());
    EXPECT_FALSE(bailer->GetPhysic()->IsEnabled());
    EXPECT_FALSE(bailer->m_OnUpdateList);
    // The bad loop is locked as well, although it was not on: opening locks the bailer's whole
    // list, and afterwards pulses can no longer change its counts.
    for (CAssetLoop* loop : {good1, good2, bad})
    {
        EXPECT_FALSE(loop->m_Pulsable);
        for (const CObjectMaterial& part : loop->m_Materials)
        {
            EXPECT_STREQ(part.GetShown(), "loopbox04");
        }
    }
    bad->OnPulse();
    EXPECT_FALSE(bad->m_On) << "a locked loop ignores pulses";
    EXPECT_EQ(m_World.m_Services.Of("loop L3BD").size(), 0u);
    // The good layers keep playing.
    EXPECT_EQ(m_Level->GetRuntime()->GetAmbient().FindAmbient(StringToFourCC("L2GD")) != 0, true);
}

TEST_F(BeatObjects, BadLoopBlocksUntilSwitchedOff)
{
    Load(BailerLevel());
    auto* bailer = Find<CAssetBailer>("20:20");
    Find<CAssetLoop>("23:23")->OnPulse();
    EXPECT_STREQ(Find<CAssetLoop>("23:23")->m_Materials[0].GetShown(), "loopbox03");
    Find<CAssetLoop>("21:21")->OnPulse();
    Find<CAssetLoop>("22:22")->OnPulse();
    // Two good notes are enough by number, but one bad note on holds the bailer shut. Switching
    // that note off is then what opens it, with no further good pulse.
    EXPECT_FALSE(bailer->IsOpening());
    EXPECT_EQ(bailer->m_BadNotesOn, 1u);
    Find<CAssetLoop>("23:23")->OnPulse();
    EXPECT_TRUE(bailer->IsOpening());
    // Layers as the level's ambient sounds, in order, the bad one stopped
    // with its fade.
    EXPECT_EQ(m_World.m_Services.Of("loop L"), (std::vector<std::string>{"loop L3BD", "loop L1GD", "loop L2GD"}));
    // 0 means no ambient sound has this code, so the bad layer has really been stopped and not
    // just marked as off.
    EXPECT_EQ(m_Level->GetRuntime()->GetAmbient().FindAmbient(StringToFourCC("L3BD")), 0u);
}

TEST_F(BeatObjects, ReportsWhileTheBailerIsCulledStillCount)
{
    Load(BailerLevel());
    auto* bailer = Find<CAssetBailer>("20:20");
    Cull(*bailer, 1);
    EXPECT_FALSE(bailer->GetPhysic()->IsEnabled());
    // Three pulses are on, off, on, which leaves one good note. The middle report must not be lost
    // while the bailer is culled, or the count would end at 2.
    Find<CAssetLoop>("21:21")->OnPulse();
    Find<CAssetLoop>("21:21")->OnPulse();
    Find<CAssetLoop>("21:21")->OnPulse();
    EXPECT_EQ(bailer->m_GoodNotesOn, 1u) << "the count follows the loops, no wrap below 0";
    Find<CAssetLoop>("22:22")->OnPulse();
    // The request is stored although the bailer is off the update list. It waits there until the
    // bailer is enabled again and has its next update.
    EXPECT_TRUE(bailer->m_OpenRequest);
    Frame();
    EXPECT_FALSE(bailer->IsOpened()) << "off the update list while culled";
    Uncull(*bailer, 1);
    Frame();
    EXPECT_TRUE(bailer->IsOpened());
    EXPECT_FALSE(bailer->GetPhysic()->IsEnabled());
    // Enabling usually turns the body back on, so the bailer has to remember that it is open, and
    // it has no reason to return to the update list either.
    Cull(*bailer, 1);
    Uncull(*bailer, 1);
    EXPECT_FALSE(bailer->GetPhysic()->IsEnabled()) << "an opened bailer stays open";
    EXPECT_FALSE(bailer->m_OnUpdateList);
}

TEST_F(BeatObjects, ClosedBailerThrowsThePlayerBack)
{
    Load(BailerLevel());
    CContactInfo contact{};
    contact.m_Kind = eContactBegin;
    contact.m_OtherAsset = m_Level->GetPlayer();
    EXPECT_TRUE(Find("20:20")->NotifyCollision(contact));
    EXPECT_EQ(Player().m_Velocity.x, CAssetBailer::kRejectSpeedX);
    EXPECT_EQ(Player().m_Velocity.z, CAssetBailer::kRejectSpeedZ);
    EXPECT_EQ(Player().GetState(), PlayerState::Fall);
    // Velocity is cleared so that a second throw would be visible. If contacts that merely go on
    // threw too, the player would be pushed again in each step spent touching.
    Player().m_Velocity = CKVector3();
    contact.m_Kind = eContactStay;
    Find("20:20")->NotifyCollision(contact);
    EXPECT_EQ(Player().m_Velocity.x, 0.0f) << "only when the contact begins";
}

TEST_F(BeatObjects, LoopNamingNoBailerOrAnotherClassKeepsNone)
{
    Load(Object("CAssetPlatform", "30:30", 40) +
         Object("CAssetLoop", "21:21", 20,
                BeatSetting("bailer", "asset", "30:30") + BeatSetting("id_sfx", "string", "L1GD")) +
         Object("CAssetLoop", "22:22", 22, BeatSetting("bailer", "asset", "99:99")));
    // One loop names a platform, the other an id nothing has. Both end up with a null bailer, and
    // pulsing and locking have to work without reporting to one.
    for (const char* id : {"21:21", "22:22"})
    {
        auto* loop = Find<CAssetLoop>(id);
        EXPECT_EQ(loop->m_Bailer, nullptr) << id;
        EXPECT_EQ(loop->m_Indicator, nullptr) << "no model, no indicator";
        loop->OnPulse();
        EXPECT_TRUE(loop->m_On);
        loop->Lock();
        EXPECT_FALSE(loop->m_Pulsable) << "locking without an indicator skips that step";
    }
}

TEST_F(BeatObjects, SixteenthLoopIsNotListedButCounts)
{
    std::string loops;
    for (int i = 0; i < 16; ++i)
    {
        // The ids run from 40:40 to 55:55, so 55:55 is the sixteenth loop and the one that finds
        // the bailer's list full.
        const std::string id = std::to_string(40 + i) + ":" + std::to_string(40 + i);
        loops += Object("CAssetLoop", id.c_str(), f32(i),
                        BeatSetting("bailer", "asset", "20:20") + BeatSetting("is_good", "bool", "true"));
    }
    Load(Object("CAssetBailer", "20:20", 30, BeatSetting("nb_good_notes_needed", "int", "16")) + loops);
    auto* bailer = Find<CAssetBailer>("20:20");
    EXPECT_EQ(bailer->m_Loops.GetCount(), CAssetBailer::kMaxLoops);
    Find<CAssetLoop>("55:55")->OnPulse();
    // The loop reports through its own pointer to the bailer, not through the list, so its note
    // counts. The bailer needs 16 notes and stays closed.
    EXPECT_EQ(bailer->m_GoodNotesOn, 1u);
}

// ---- beat platform ----------------------------------------------------------------------

TEST_F(BeatObjects, AlternatingPlatformBodyAndTextureBeatByBeat)
{
    Load(Object("CAssetPlatform", "30:30", 40, BeatSetting("tempo", "rythm", kAlternate)));
    auto* platform = Find<CAssetPlatform>("30:30");
    EXPECT_STREQ(platform->GetShown(), CAssetPlatform::kOn) << "Start shows step 0";
    ToBarStart();
    // 32 beats are two bars, so the step from 15 back to 0 is passed as well and the pattern is
    // seen to repeat.
    for (int beat = 0; beat < 32; ++beat)
    {
        const u32 step = Step();
        SCOPED_TRACE(step);
        const bool solid = step % 2 == 0;
        EXPECT_EQ(platform->IsSolid(), solid);
        EXPECT_STREQ(platform->GetShown(), solid ? CAssetPlatform::kOn : CAssetPlatform::kOff);
        NextBeat();
    }
}

TEST_F(BeatObjects, PlatformEnabledMidBarTakesTheCurrentStep)
{
    Load(Object("CAssetPlatform", "30:30", 40, BeatSetting("tempo", "rythm", kAlternate)));
    auto* platform = Find<CAssetPlatform>("30:30");
    ToBarStart();
    Cull(*platform, 2);
    EXPECT_FALSE(platform->IsSolid());
    // From step 0 these counts lead to steps 3, 4 and 6, where the platform is off, on and on. So
    // it comes back into view once against and twice with the pattern's even steps.
    for (u32 beats : {3u, 1u, 2u})
    {
        for (u32 i = 0; i < beats; ++i)
        {
            NextBeat();
        }
        EXPECT_FALSE(platform->IsSolid()) << "no beats while culled";
        Uncull(*platform, 2);
        const bool solid = Step() % 2 == 0;
        // Checked right after enabling, without waiting for a beat: the platform must read the
        // clock itself, or it would show an old step for up to 500 ms.
        EXPECT_EQ(platform->IsSolid(), solid) << Step();
        EXPECT_STREQ(platform->GetShown(), solid ? CAssetPlatform::kOn : CAssetPlatform::kOff);
        Cull(*platform, 2);
    }
}

TEST(BeatPlatform, PushOutOfAnUnrotatedPlatform)
{
    const CKVector3 at(10.0f, 0.0f, 5.0f);
    const f32 turn = 0.3f;
    // rotated by nothing more than the rounding
    const CKQuaternion rotated(0.0f, std::sin(turn / 2), 0.0f, std::cos(turn / 2));
    // A w rounded just past 1 still reads as no rotation.
    const CKQuaternion overOne(0.0f, 0.0f, 0.0f, std::nextafter(1.0f, 2.0f));
    const struct
    {
        const char* m_Case;
        CKQuaternion m_Rotation;
        // The platform's centre is at z 5 and the push is 1.275, giving 6.275 above and 3.725
        // below. A player at 4.95 still goes up while one at 4.8 goes down, so the dividing line
        // lies a little under the centre.
        CKVector3 m_Player;
        bool m_Moved;
        f32 m_Z;
    } rows[] = {
        {"0.5 above", CKQuaternion(), CKVector3(10.0f, 0.0f, 5.5f), true, 6.275f},
        {"0.2 below", CKQuaternion(), CKVector3(10.0f, 0.0f, 4.8f), true, 3.725f},
        {"0.1 below stays on top", CKQuaternion(), CKVector3(11.0f, 0.0f, 4.95f), true, 6.275f},
        {"standing on it", CKQuaternion(), CKVector3(10.0f, 0.0f, 6.275f), false, 0.0f},
        {"beside it", CKQuaternion(), CKVector3(13.0f, 0.0f, 5.5f), false, 0.0f},
        {"rotated", rotated, CKVector3(10.0f, 0.0f, 5.5f), false, 0.0f},
        {"w past 1", overOne, CKVector3(10.0f, 0.0f, 5.5f), true, 6.275f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Case);
        f32 z = 0.0f;
        // PushOutZ is static and works on plain values, so these cases need no level. z is
        // compared only where a push is reported.
        EXPECT_EQ(CAssetPlatform::PushOutZ(at, row.m_Rotation, row.m_Player, &z), row.m_Moved);
        if (row.m_Moved)
        {
            EXPECT_FLOAT_EQ(z - at.z, row.m_Z - at.z);
        }
    }
    EXPECT_EQ(CAssetPlatform::RotationAngle(overOne), 0.0f);
    // The arc cosine of a value beyond -1 or 1 is not a number, and a comparison with it is false.
    // The angle has to be limited first, on the negative side too.
    EXPECT_FALSE(std::isnan(CAssetPlatform::RotationAngle(CKQuaternion(0, 0, 0, -1.0000001f))));
}

TEST_F(BeatObjects, PlatformPutsACaughtPlayerOnTop)
{
    Load(Object("CAssetPlatform", "30:30", 40, BeatSetting("tempo", "rythm", kAlternate)));
    auto* platform = Find<CAssetPlatform>("30:30");
    const CKVector3 centre = platform->GetWorldPosition();
    // Half a unit beside and above the centre puts the player inside the platform. The offset in x
    // makes sure the push changes the height alone.
    Player().SetPosition(CKVector3(centre.x + 0.5f, 0.0f, centre.z + 0.5f));
    CContactInfo contact{};
    // A platform that becomes solid around the player gives no new approach from outside, so a
    // contact that merely goes on has to push as well.
    contact.m_Kind = eContactStay;
    contact.m_OtherAsset = m_Level->GetPlayer();
    EXPECT_TRUE(platform->NotifyCollision(contact));
    EXPECT_FLOAT_EQ(Player().GetWorldPosition().z, centre.z + CAssetPlatform::kPushOut);
    EXPECT_FLOAT_EQ(Player().GetWorldPosition().x, centre.x + 0.5f);
}

// ---- burning spot -----------------------------------------------------------------------

TEST_F(BeatObjects, StepZeroSpotWarnsDuringStepFifteenAndBurnsOnZero)
{
    Load(Object("CAssetBurningSpot", "31:31", 44, BeatSetting("tempo", "rythm", kStepZero)));
    auto* spot = Find<CAssetBurningSpot>("31:31");
    EXPECT_STREQ(spot->GetShown(), CAssetBurningSpot::kOff);
    // Frames of 1 ms let the moment of the warning be read to the millisecond; with 10 ms it could
    // only be placed within a whole frame.
    m_FrameMs = 1;
    ToBarStart();
    for (int beat = 0; beat < 32; ++beat)
    {
        const u32 step = Step();
        SCOPED_TRACE(step);
        EXPECT_EQ(spot->m_Lit, step == 0);
        EXPECT_STREQ(spot->GetShown(), step == 0 ? CAssetBurningSpot::kOn : CAssetBurningSpot::kOff);
        // Where in the beat the warning shows, if it does.
        s32 warnedAt = -1;
        const s32 counter = Clock().GetBeatCounter();
        while (Clock().GetBeatCounter() == counter)
        {
            Frame();
            // Keeps the first frame that shows the warning, as later frames of the same beat show
            // it too.
            if (warnedAt < 0 && std::string(spot->GetShown()) == CAssetBurningSpot::kMiddle)
            {
                warnedAt = s32(Clock().GetBeatPosition());
            }
        }
        if (step == 15)
        {
            // The warning belongs to the unlit step just before a lit one. With only step 0 lit
            // that is step 15, and it starts 130 ms into the beat, with one frame's tolerance.
            EXPECT_GE(warnedAt, 130);
            EXPECT_LE(warnedAt, 131);
        }
        else
        {
            EXPECT_EQ(warnedAt, -1);
        }
    }
}

TEST_F(BeatObjects, SpotOnEveryStepNeverWarnsAndKillsOnceUntilReentry)
{
    Load(Object("CAssetBurningSpot", "31:31", 44, BeatSetting("tempo", "rythm", kEveryStep)));
    auto* spot = Find<CAssetBurningSpot>("31:31");
    ToBarStart();
    const u32 deaths = Player().m_FailCount;
    PlayerEnters(*spot, true);
    Frame();
    EXPECT_EQ(Player().m_FailCount, deaths + 1) << "dies on the next frame";
    // Puts the player back into a living state while still inside the spot, so that a second death
    // would be possible and would be counted.
    Player().SetState(PlayerState::Run);
    for (int beat = 0; beat < 32; ++beat)
    {
        EXPECT_TRUE(spot->m_Lit);
        EXPECT_STREQ(spot->GetShown(), CAssetBurningSpot::kOn);
        NextBeat();
    }
    EXPECT_EQ(Player().m_FailCount, deaths + 1) << "once until the player leaves";
    // Leaving is what arms the spot again. Without it the entry that follows would count as the
    // same stay and not kill.
    PlayerEnters(*spot, false);
    PlayerEnters(*spot, true);
    Frame();
    EXPECT_EQ(Player().m_FailCount, deaths + 2);
}

TEST_F(BeatObjects, PlayerInsideDiesOnTheBeatTheSpotLights)
{
    Load(Object("CAssetBurningSpot", "31:31", 44, BeatSetting("tempo", "rythm", kStepZero)));
    auto* spot = Find<CAssetBurningSpot>("31:31");
    ToBarStart();
    // Moves on to step 1, where the spot is out, so that the player can enter unharmed and stay
    // inside until it lights.
    NextBeat();
    const u32 deaths = Player().m_FailCount;
    PlayerEnters(*spot, true);
    while (Step() != 0)
    {
        // Checked before each frame of the 15 beats left in the bar, so a death during the warning
        // in step 15 would fail here.
        EXPECT_EQ(Player().m_FailCount, deaths) << Step();
        Frame();
    }
    // No extra frame is run after step 0 is reached: for a player already inside, the death comes
    // with the beat itself.
    EXPECT_EQ(Player().m_FailCount, deaths + 1) << "in the frame of the burning beat";
}

} // namespace
