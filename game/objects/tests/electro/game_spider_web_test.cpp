// The musical spider web and its modifiers in the spiders' test level, with
// the game's descriptions of them and the test's performance counter: the
// hops of each colour's rhythm, the seeded choice of the next egg, the
// notes' codes and volumes, the colour counts, the fade the level's script
// asks for (0 ms included), a culled web still sounding, and modifiers of
// no web or of no colour.
#include "jx_objects/electro/game_spider_web.h"
#include "tests/support/game_spider_level.h"

#include "jx_script/binding/jx_script_registrar.h"
#include "jx_script/state/jx_script_state.h"
#include "jx_script_classes/registry/script_classes.h"

#include <algorithm>
#include <cmath>

namespace
{

using namespace game;
using namespace test_objects;

// The notes as they sound: code and volume.
class CWebNotes final : public IPlayerActionHost
{
public:
    // The destructor clears the host without looking at who set it, so only one of these may live
    // at a time. A copy going out of scope would cut off the first one too, hence the deleted
    // copies.
    CWebNotes() { SetPlayerActionHost(this); }
    ~CWebNotes() override { SetPlayerActionHost(nullptr); }
    CWebNotes(const CWebNotes&) = delete;
    CWebNotes& operator=(const CWebNotes&) = delete;

    // Keeps the code as text, so a failed comparison prints a readable note; both vectors grow
    // together, one entry a sound.
    u32 PlaySound(u32 code, f32 volume) override
    {
        m_Codes.push_back(ClubCode(code));
        m_Volumes.push_back(volume);
        return 0;
    }
    std::vector<std::string> m_Codes;
    std::vector<f32> m_Volumes;
};

// Each test gets its own registrars, descriptions and note recorder. The tests load the web, pulse
// its modifiers to add notes, then drive OnBeat and Update by hand, so no real clock is involved.
class SpiderWeb : public SpiderLevel
{
protected:
    // The classes are installed before they are sorted, and both happen before LoadWeb creates a
    // level whose script state the fade test uses.
    SpiderWeb()
    {
        KScript::InstallGameClasses();
        KScript::SortClassRegistrars();
        m_World.m_Data.AddDescriptions(ReadDescriptions("music_box_objects.xml"));
    }
    ~SpiderWeb() override
    {
        // The level belongs to the base class and would otherwise outlive this body, so it is
        // dropped here while the registrars and the note host still exist.
        m_Level.reset();
        KScript::ReleaseClassRegistrars();
    }

    // The web 60:1 at (0, 20) and its red, green and yellow modifiers
    // 61:0 .. 61:2.
    CAssetSpiderWeb& LoadWeb(const std::string& more = "")
    {
        std::string modifiers;
        for (u32 i = 0; i < 3; ++i)
        {
            const std::string id = "61:" + std::to_string(i);
            // The number after the colon is also the colour index, which lets Pulse build the id
            // from the colour: green is 1, so 61:1.
            modifiers +=
                ClubAsset("CAssetSpiderWebModifier", id.c_str(), 10.0f * f32(i), 1.0f,
                          ClubSetting("spider_web", "asset", "60:1") + ClubSetting("index", "int", std::to_string(i)));
        }
        Load(ClubAsset("CAssetSpiderWeb", "60:1", 0.0f, 20.0f) + modifiers + more);
        // Drops whatever sounded during the load, so that the tests count from nothing.
        m_Notes.m_Codes.clear();
        m_Notes.m_Volumes.clear();
        return Get<CAssetSpiderWeb>("60:1");
    }
    // Goes through the modifier as the game would, so the colour counts advance; AddTraveller,
    // used directly in some tests, names the two nodes itself.
    void Pulse(u32 colour) { Get<CAssetSpiderWebModifier>(("61:" + std::to_string(colour)).c_str()).OnPulse(); }
    std::vector<u32> Kinds(const CAssetSpiderWeb& web) const
    {
        std::vector<u32> kinds;
        for (u32 i = 0; i < web.GetTravellerCount(); ++i)
        {
            kinds.push_back(web.GetTraveller(i).m_Kind);
        }
        return kinds;
    }

    CWebNotes m_Notes;
};

TEST_F(SpiderWeb, ARedPulseHopsFromEggOneToTwoOnTheNextQuarterStepAndPicksASeededNeighbour)
{
    // Candidates from node 1 after coming from 0: 2, 4, 5 (thread order);
    // the first draw is rotl16(s0) + s1 with s0, s1 the counter's halves.
    const struct
    {
        // The expected nodes agree with the draw modulo 3 as an index into 2, 4, 5. For
        // 0x0001000200030004 the draw is 0x00050005, or 327685, whose remainder is 1, which gives
        // node 4.
        u64 m_Counter;
        u8 m_Next;
    } rows[] = {{0x0000000000000000ull, 2},
                {0x0000000000000001ull, 4},
                {0x0000000000000002ull, 5},
                {0x0001000200030004ull, 4},
                {0x0000000100000000ull, 4}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Counter);
        auto& web = LoadWeb();
        // Written after the load and before the pulse, so that nothing the load does with the
        // counter can change this row's draw.
        SpiderCounter() = row.m_Counter;
        Pulse(CAssetSpiderWeb::COLOUR_RED);
        ASSERT_EQ(web.GetTravellerCount(), 1u);
        // None of these steps is a multiple of 4, so the new note has to wait, silent and still
        // marked new.
        for (u32 step : {1u, 2u, 3u})
        {
            web.OnBeat(step);
        }
        EXPECT_TRUE(web.GetTraveller(0).m_New) << "no red hop off the quarter steps";
        EXPECT_TRUE(m_Notes.m_Codes.empty());
        web.OnBeat(4);
        const auto& red = web.GetTraveller(0);
        EXPECT_FALSE(red.m_New);
        // The note began on the way from 0 to 1; the hop moves its old target into m_From and
        // draws a new m_To. The sound belongs to the node reached, and nodes count from 0, so node
        // 1 sounds WR02.
        EXPECT_EQ(red.m_From, 1u);
        EXPECT_EQ(red.m_To, row.m_Next);
        EXPECT_EQ(red.m_HopMs, 2000u);
        EXPECT_EQ(m_Notes.m_Codes, std::vector<std::string>{"WR02"});
        EXPECT_EQ(m_Effects.m_Created.back(), CAssetSpiderWeb::EFFECT);
        // Ends this row's level before the next load; the web reference is dead from here on.
        m_Level.reset();
    }
}

TEST_F(SpiderWeb, EachKindHopsOnTheBeatsOfItsRhythmWithItsDurations)
{
    // The n-th pulse of a colour gives the n-th note of that colour; a hop
    // shows as the note leaving its node, the duration as the one it walks.
    const struct
    {
        const char* m_Name;
        u8 m_Colour;
        u32 m_Pulses;
        // A step lasts 500 ms. The second green note shows it: from step 3 to 5 it walks 1000 ms,
        // and from 5 to 11 it walks 3000 ms.
        std::vector<u32> m_Steps;
        std::vector<u32> m_Durations;
    } rows[] = {
        {"red, first", CAssetSpiderWeb::COLOUR_RED, 1, {0, 4, 8, 12}, {2000, 2000, 2000, 2000}},
        {"red, second", CAssetSpiderWeb::COLOUR_RED, 2, {2, 6, 10, 14}, {2000, 2000, 2000, 2000}},
        {"green, first",
         CAssetSpiderWeb::COLOUR_GREEN,
         1,
         {0, 1, 3, 5, 7, 8, 9, 11, 13, 15},
         {500, 1000, 1000, 1000, 500, 500, 1000, 1000, 1000, 1000}},
        {"green, second", CAssetSpiderWeb::COLOUR_GREEN, 2, {3, 5, 11, 13}, {1000, 3000, 1000, 3000}},
        {"yellow", CAssetSpiderWeb::COLOUR_YELLOW, 1, {1, 3, 5, 7, 9, 11, 13, 15}, std::vector<u32>(8, 1000)},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Name);
        auto& web = LoadWeb();
        for (u32 i = 0; i < row.m_Pulses; ++i)
        {
            Pulse(row.m_Colour);
        }
        // The newest note stands last, so the second pulse's note is at index 1. The first note
        // hops along beside it but is not recorded.
        const u32 index = row.m_Pulses - 1;
        ASSERT_EQ(web.GetTravellerCount(), row.m_Pulses);
        std::vector<u32> steps;
        std::vector<u32> durations;
        // Two bars: the second starts from where the first left the note.
        for (u32 bar = 0; bar < 2; ++bar)
        {
            for (u32 step = 0; step < 16; ++step)
            {
                // Copied before the beat, because OnBeat rewrites the traveller in place. A hop
                // always changes the pair, since the old target becomes the new start.
                const u8 from = web.GetTraveller(index).m_From;
                const u8 to = web.GetTraveller(index).m_To;
                web.OnBeat(step);
                const auto& note = web.GetTraveller(index);
                if (note.m_From == from && note.m_To == to)
                {
                    continue;
                }
                EXPECT_EQ(note.m_From, to) << "it hops onto the node it walked to";
                EXPECT_NE(note.m_To, from) << "never straight back";
                // Both bars are checked for the path, but only the second is recorded, when the
                // note is no longer a fresh one.
                if (bar == 1)
                {
                    steps.push_back(step);
                    durations.push_back(note.m_HopMs);
                }
            }
        }
        EXPECT_EQ(steps, row.m_Steps);
        EXPECT_EQ(durations, row.m_Durations);
        m_Level.reset();
    }
}

TEST_F(SpiderWeb, ThreePulsesOfAColourGiveOneThenTwoThenOneAgain)
{
    const struct
    {
        u8 m_Colour;
        // The kinds present after the first, second and third pulse. Red and green give their
        // second note a kind of its own, 4 and 5, while yellow repeats 2; the third pulse clears
        // the colour and starts again with one.
        std::vector<u32> m_Kinds[3];
    } rows[] = {
        {CAssetSpiderWeb::COLOUR_RED, {{0}, {0, 4}, {0}}},
        {CAssetSpiderWeb::COLOUR_GREEN, {{1}, {1, 5}, {1}}},
        {CAssetSpiderWeb::COLOUR_YELLOW, {{2}, {2, 2}, {2}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(u32(row.m_Colour));
        auto& web = LoadWeb();
        // A note of another colour is never cleared by this one's.
        Pulse((row.m_Colour + 1) % 3);
        // The neighbour colour's kind is 1 for the red row, 2 for green and 0 for yellow. None of
        // these occurs in its own row, so the count of exactly 1 below is unambiguous.
        const u32 other = web.GetTraveller(0).m_Kind;
        for (const auto& kinds : row.m_Kinds)
        {
            Pulse(row.m_Colour);
            std::vector<u32> want = kinds;
            std::vector<u32> got = Kinds(web);
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(std::count(got.begin(), got.end(), other), 1) << "the other colour's note stays";
            // Only the other colour's note is taken out; the rest is sorted because the order of
            // the notes is not part of the rule.
            got.erase(std::find(got.begin(), got.end(), other));
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want);
        }
        m_Level.reset();
    }
}

TEST_F(SpiderWeb, YellowHopsOnOddStepsAndEveryColourSoundsTheUnpaddedNoteOfEggTen)
{
    auto& web = LoadWeb();
    Pulse(CAssetSpiderWeb::COLOUR_YELLOW);
    u32 hops = 0;
    for (u32 step = 0; step < 16; ++step)
    {
        // A hop sounds one note, so a longer list after the beat means that the note hopped.
        const size_t before = m_Notes.m_Codes.size();
        web.OnBeat(step);
        hops += m_Notes.m_Codes.size() != before ? 1 : 0;
        EXPECT_EQ(m_Notes.m_Codes.size() != before, step % 2 == 1) << step;
    }
    EXPECT_EQ(hops, 8u);

    const struct
    {
        u32 m_Kind;
        u32 m_Node;
        // The number is the node plus one, with two digits: node 0 gives 01 and node 9 gives 10.
        // Kinds 0 and 4 share the letters WR, and 1 and 5 share WG.
        const char* m_Code;
    } codes[] = {{0, 0, "WR01"}, {4, 9, "WR10"}, {1, 8, "WG09"}, {5, 9, "WG10"}, {2, 9, "WY10"}, {2, 4, "WY05"}};
    for (const auto& c : codes)
    {
        EXPECT_EQ(ClubCode(CAssetSpiderWeb::NoteCode(c.m_Kind, c.m_Node)), c.m_Code);
    }
    // Reaching node 9 along the thread (7, 9) sounds "WG10".
    web.Deactivate();
    // Deactivating has removed the yellow note, so the green one added next is traveller 0 and the
    // only one that can sound.
    web.Activate();
    m_Notes.m_Codes.clear();
    web.AddTraveller(CAssetSpiderWeb::COLOUR_GREEN, 7, 9);
    web.OnBeat(0);
    EXPECT_EQ(m_Notes.m_Codes, std::vector<std::string>{"WG10"});
    EXPECT_EQ(web.GetTraveller(0).m_From, 9u);
    EXPECT_TRUE(web.GetTraveller(0).m_To == 6u) << "from 9 the only way not back is 6";
}

TEST_F(SpiderWeb, TheEffectWalksTheThreadAboveItAndIsNotClampedPastTheHop)
{
    auto& web = LoadWeb();
    // With a counter of 0 the first hop leads from node 1 to node 2, as in the first row of the
    // seeded test, which fixes the two ends used below.
    SpiderCounter() = 0;
    Pulse(CAssetSpiderWeb::COLOUR_RED);
    // Step 0 is a quarter step, so the note hops at once and starts its walk of 2000 ms.
    web.OnBeat(0);
    const CKVector3 from = web.GetEggNode(1).m_Position;
    const CKVector3 to = web.GetEggNode(2).m_Position;
    EXPECT_FLOAT_EQ(from.x, -0.06f);
    EXPECT_FLOAT_EQ(from.z, 22.75f);
    const struct
    {
        // The times add up while m_Along is the total share of the hop: 500 / 2000 is 0.25, and
        // after 3000 ms it is 1.5. No beat comes in between, so the note runs on beyond node 2.
        u32 m_Dt;
        f32 m_Along;
    } rows[] = {{500, 0.25f}, {500, 0.5f}, {1000, 1.0f}, {1000, 1.5f}};
    for (const auto& row : rows)
    {
        web.Update(row.m_Dt);
        const CKVector3 at = web.GetTraveller(0).m_At;
        EXPECT_NEAR(at.x, from.x + (to.x - from.x) * row.m_Along, 1e-4f) << row.m_Along;
        EXPECT_NEAR(at.z, from.z + (to.z - from.z) * row.m_Along, 1e-4f) << row.m_Along;
        EXPECT_NEAR(at.y, 5.0f, 1e-4f);
    }
}

TEST_F(SpiderWeb, TheScriptFadesLaterNotesToSilenceOverTwoSecondsAndAZeroFadeLandsAtOnce)
{
    auto& web = LoadWeb();
    KScript::CScriptValue value;
    // Calls the fade through the script binding, so the method's registration is tested along with
    // the web.
    KScript::RunScriptString("game.CLevel.GetInstance():SetVolumeSpiderWeb(0, 2000)", m_Level->GetScript(), value);
    EXPECT_TRUE(web.m_Fading);
    // Yellow hops on step 1, so repeating that one step below sounds a note each time and samples
    // the volume.
    Pulse(CAssetSpiderWeb::COLOUR_YELLOW);
    // From full volume each 500 ms of the 2000 takes off a quarter; the fifth value shows that it
    // stays at 0 instead of going below.
    const f32 want[] = {0.75f, 0.5f, 0.25f, 0.0f, 0.0f};
    for (f32 volume : want)
    {
        // The update has to come before the beat, as the note takes the volume reached by then.
        web.Update(500);
        web.OnBeat(1);
        ASSERT_FALSE(m_Notes.m_Volumes.empty());
        EXPECT_NEAR(m_Notes.m_Volumes.back(), volume, 1e-5f);
    }
    EXPECT_FALSE(web.m_Fading);

    KScript::RunScriptString("game.CLevel.GetInstance():SetVolumeSpiderWeb(0.6, 0)", m_Level->GetScript(), value);
    // Neither the fade nor the update has any time in it, yet the target must be reached here,
    // without a division by the zero duration.
    web.Update(0);
    EXPECT_FLOAT_EQ(web.GetNoteVolume(), 0.6f);
    EXPECT_FALSE(web.m_Fading);
    web.Update(16);
    EXPECT_FLOAT_EQ(web.GetNoteVolume(), 0.6f);
    // Odd arguments reach the fade without harm; a volume that is no
    // number leaves the notes as they were.
    KScript::RunScriptString("local l = game.CLevel.GetInstance() pcall(l.SetVolumeSpiderWeb, l, 0/0, 2^40)",
                             m_Level->GetScript(), value);
    // The call passed 0/0, which is not a number, and a time too large for 32 bits; the volume
    // must still be the 0.6 set before.
    web.Update(16);
    EXPECT_FLOAT_EQ(web.GetNoteVolume(), 0.6f);
    // The pcall keeps a raised script error from ending the chunk. Here no particular volume is
    // required, only a finite one.
    KScript::RunScriptString("local l = game.CLevel.GetInstance() pcall(l.SetVolumeSpiderWeb, l) "
                             "pcall(l.SetVolumeSpiderWeb, l, -1, -5)",
                             m_Level->GetScript(), value);
    web.Update(16);
    EXPECT_TRUE(std::isfinite(web.GetNoteVolume()));
}

TEST_F(SpiderWeb, ACulledWebKeepsSoundingAndDeactivatingRemovesEveryNoteButKeepsTheCounts)
{
    auto& web = LoadWeb();
    Pulse(CAssetSpiderWeb::COLOUR_RED);
    Pulse(CAssetSpiderWeb::COLOUR_RED);
    web.Disable(1);
    EXPECT_FALSE(web.GetActor()->IsVisible());
    EXPECT_TRUE(web.m_OnUpdateList);
    web.OnBeat(0);
    // Exactly one of the two red notes sounds: the first hops on step 0, the second not before
    // step 2.
    EXPECT_EQ(m_Notes.m_Codes.size(), 1u);
    web.Enable(1);
    EXPECT_TRUE(web.GetActor()->IsVisible());

    web.Deactivate();
    EXPECT_EQ(web.GetTravellerCount(), 0u);
    EXPECT_FALSE(web.m_OnUpdateList);
    // The count outlives the notes, so the next pulse is the third: it clears a set that is
    // already empty and adds a single plain red note.
    EXPECT_EQ(web.m_Counts[CAssetSpiderWeb::COLOUR_RED], 2u);
    web.Activate();
    Pulse(CAssetSpiderWeb::COLOUR_RED);
    EXPECT_EQ(Kinds(web), std::vector<u32>{CAssetSpiderWeb::KIND_RED}) << "the empty set cleared first";
}

TEST_F(SpiderWeb, ModifiersOfNoWebOrNoColourAddNothing)
{
    // The first modifier points at another modifier, the second at an id that nothing here
    // carries, and the last two at the real web with indices outside the colours 0 to 2.
    auto& web =
        LoadWeb(ClubAsset("CAssetSpiderWebModifier", "62:1", 40.0f, 1.0f, ClubSetting("spider_web", "asset", "61:0")) +
                ClubAsset("CAssetSpiderWebModifier", "62:2", 45.0f, 1.0f, ClubSetting("spider_web", "asset", "99:9")) +
                ClubAsset("CAssetSpiderWebModifier", "62:3", 50.0f, 1.0f,
                          ClubSetting("spider_web", "asset", "60:1") + ClubSetting("index", "int", "7")) +
                ClubAsset("CAssetSpiderWebModifier", "62:4", 55.0f, 1.0f,
                          ClubSetting("spider_web", "asset", "60:1") + ClubSetting("index", "int", "-1")));
    for (const char* id : {"62:1", "62:2", "62:3", "62:4"})
    {
        Get<CAssetSpiderWebModifier>(id).OnPulse();
    }
    EXPECT_EQ(web.GetTravellerCount(), 0u);
    // The egg nodes run from 0 to 9, so a bad start in the first call and a bad end in the second
    // must each be refused.
    web.AddTraveller(CAssetSpiderWeb::COLOUR_RED, 10, 1);
    web.AddTraveller(CAssetSpiderWeb::COLOUR_RED, 0, 200);
    EXPECT_EQ(web.GetTravellerCount(), 0u);
}

} // namespace
