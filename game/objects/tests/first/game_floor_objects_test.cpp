// The floor objects in a level the test writes and the level loads (120 bpm,
// 500 ms beats, 10 ms frames) with the game's own descriptions of them:
// piano keys pressed at the sub-beat points, bumpers and oriented bumpers
// throwing the player, dancing grounds bouncing, resting and breaking, and
// the spot bar coming down under ground pounds and resting still. Sounds,
// rumble and achievements are the calls the objects make; the test data has
// no model files, so every step that needs a model node, an animation, an
// effect or a light finds none and is skipped.
#include "jx_objects/first/game_first_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_four_cc.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/settings/game_settings_block.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace game;
using test_assets::CLevelWorld;

// The frame length goes into the level's update calls and, in seconds, into the frame source of
// the services. Both use this constant so that they agree.
constexpr u32 FRAME_MS = 10;

// Reads the whole file in binary mode, so line ends arrive unchanged. A file that cannot be opened
// gives an empty text and no error here.
std::string ReadDescriptions(const char* name)
{
    std::ifstream in(std::string(JX_DESCRIPTIONS_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sounds, rumbles and achievements of the objects, in order; a sound
// also keeps the beat position it played at.
class CObjectCalls final : public IPlayerActionHost
{
public:
    // The code is turned back into its four letters, so that the tests can compare readable lines
    // such as "sound PK01". The buffer has a fifth place for the end of the string.
    u32 PlaySound(u32 code, f32 volume) override
    {
        char text[5];
        FourCCToText(code, text);
        m_Calls.push_back(std::string("sound ") + text);
        // Without a running level there is no clock, and -1 is noted for both the position and the
        // beat, so the two lists keep the same length.
        const CBeatClock* clock = RunningLevelClock();
        m_SoundPositions.push_back(clock != nullptr ? clock->GetBeatPositionMs() : -1.0f);
        m_SoundBeats.push_back(clock != nullptr ? clock->GetBeatCounter() : -1);
        (void)volume;
        // Raised before it is returned, so the first handle is 1 and not 0.
        return ++m_NextHandle;
    }
    void StartVibration(u32 ms, f32 motor0, f32 motor1) override
    {
        m_Calls.push_back("rumble " + std::to_string(ms) + " " + Number(motor0) + " " + Number(motor1));
    }
    // Says no even after an unlock was recorded, so an object that unlocks twice leaves two lines
    // in the list.
    bool IsAchievementUnlocked(s32) override { return false; }
    void UnlockAchievement(s32 number) override { m_Calls.push_back("achievement " + std::to_string(number)); }
    // A constant, as in FixedCounter(), so that whatever is derived from the counter is the same
    // in each run.
    u64 ReadCounter() override { return 12345; }

    // A stream writes 1.0 as "1", where std::to_string would write "1.000000". The expected lines
    // such as "rumble 200 1 1" depend on this.
    static std::string Number(f32 value)
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }

    // All calls share this list in the order they came, while the two lists below hold sounds
    // only. Entry 2 of the positions belongs to entry 2 of the beats, but to entry 2 here only as
    // long as no rumble or achievement came before it.
    std::vector<std::string> m_Calls;
    std::vector<f32> m_SoundPositions;
    std::vector<s32> m_SoundBeats;
    u32 m_NextHandle = 0;
};

u64 FixedCounter()
{
    return 777;
}

// Height is z, and y is always 0. Without settings the element is left out, and the asset keeps
// the defaults of its description. The rotation is pasted in as attribute text, with a plain w of
// 1 as no rotation.
std::string Asset(const char* type, const char* id, f32 x, f32 z, const std::string& settings = "",
                  const char* rotation = "rot_w=\"1\"")
{
    std::ostringstream out;
    out << "<asset type=\"" << type << "\" ID=\"" << id << "\" pos_x=\"" << x << "\" pos_y=\"0\" pos_z=\"" << z << "\" "
        << rotation << ">";
    if (!settings.empty())
    {
        out << "<settings>" << settings << "</settings>";
    }
    out << "</asset>";
    return out.str();
}

// The value is placed between the quotes as it is, so it must not contain quotes or other markup
// characters.
std::string Setting(const char* name, const char* type, const std::string& value)
{
    return std::string("<setting name=\"") + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}

// A contact of the player against the object: n is the normal from the
// object towards the player.
CContactInfo PlayerContact(CAsset& player, const CKVector3& n, s32 kind = eContactBegin)
{
    // The braces set every field to zero first, so what a test does not name is 0 or null. The
    // contact has a single point, and its normal is what the objects judge the direction by.
    CContactInfo contact{};
    contact.m_Kind = kind;
    contact.m_OtherAsset = &player;
    contact.m_PointCount = 1;
    contact.m_Points[0].m_Normal = n;
    return contact;
}

// The normal points from the object to the player and z is up, so a player standing on top gives
// +z. A slanted contact lies between the two, for example (0.8, 0, 0.6).
const CKVector3 FROM_ABOVE(0.0f, 0.0f, 1.0f);
const CKVector3 FROM_THE_SIDE(1.0f, 0.0f, 0.0f);

// Fixture for all floor objects. Load() builds a level from asset texts, Get() fetches an object
// from it by id, and a test then either runs whole frames with Frame() or calls a single object's
// methods directly to control the time exactly. What the objects did to the outside is read from
// m_Calls.
class FloorObjects : public ::testing::Test
{
protected:
    FloorObjects()
    {
        LinkPlayerClass();
        LinkObjectClasses();
        // The host is kept as a plain pointer to a member of this fixture. The member already
        // exists when the constructor's body runs, and the destructor has to take the pointer back
        // before the member dies.
        SetPlayerActionHost(&m_Calls);
        SetPlayerCounterSource(&FixedCounter);
        m_World.m_Data.AddDescriptions(ReadDescriptions("common.xml"));
        // The services expect seconds: 10 ms becomes 0.01. The division is made in floating point,
        // as whole numbers would give 0.
        m_World.m_Services.m_FrameSource = [] { return FRAME_MS / 1000.0; };
    }
    ~FloorObjects() override
    {
        // The level goes first, while the host and the frame source are still in place, so nothing
        // called during its destruction finds them gone. Only then are the pointers cleared, so
        // that none is left behind for the next test.
        m_Level.reset();
        m_World.m_Services.m_FrameSource = nullptr;
        SetPlayerCounterSource(nullptr);
        SetPlayerActionHost(nullptr);
    }

    // The level of the player (far from the objects) and the assets, with
    // the game's descriptions of the objects or the ones given.
    CLevel& Load(const std::string& assets, const std::string& descriptions = ReadDescriptions("floor_objects.xml"))
    {
        // The descriptions are added before the level is entered, since the assets take their
        // defaults from them. A test that passes its own text replaces the file with the floor
        // objects, not the common one from the constructor.
        m_World.m_Data.AddDescriptions(descriptions);
        // At x = -100 and z = 50 the player touches none of the objects, which the tests place
        // between x = 0 and 40. Contacts come only from the tests themselves.
        const std::string player = Asset("CAssetPlayerElectro", "1:1", -100.0f, 50.0f);
        m_World.WriteCompiled(CLevelWorld::MapFile('A', "floor", "level.xmc"),
                              "<level>" + player + assets + "</level>");
        // The level file must be written before this point. Selecting the map, entering and then
        // calling OnLoaded() follow in this order, and the tests get the level only after all
        // three.
        m_World.Select('A', 0);
        m_Level = std::make_unique<CLevel>();
        m_Level->Enter();
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        return *m_Level;
    }
    template <class T> T& Get(const char* id) const
    {
        // The id must name an asset of class T. IsA() is checked before the cast, as static_cast
        // checks nothing itself, and a mismatch is reported with the id.
        CAsset* asset = m_Level->GetAssetManager()->FindByNetworkId(ParseAssetId(id), 0);
        EXPECT_NE(asset, nullptr) << id;
        EXPECT_TRUE(asset != nullptr && asset->IsA(T::CLASS_ID)) << id;
        return *static_cast<T*>(asset);
    }
    CAssetPlayer& Player() const { return *AsPlayer(m_Level->GetPlayer()); }
    // One whole frame of the level, with both halves given the same 10 ms. Each object on the
    // update list gets its turn this way, which is why tests of a single step call the object
    // directly instead.
    void Frame()
    {
        m_Level->Update(FRAME_MS);
        m_Level->PostUpdate(FRAME_MS);
    }
    // Counts by address instead of stopping at the first match, so an asset that was added twice
    // shows up as 2.
    size_t UpdateListCount(CAsset& asset) const
    {
        size_t count = 0;
        for (CAsset* entry : m_Level->GetAssetManager()->GetUpdateList())
        {
            count += entry == &asset ? 1 : 0;
        }
        return count;
    }

    CObjectCalls m_Calls;
    // A single world 'A' with one map named floor. Load() writes its file under the same letter
    // and name and selects map 0, so the three must be changed together.
    CLevelWorld m_World{{{'A', {"floor"}}}};
    std::unique_ptr<CLevel> m_Level;
};

// ---- classes and registries ---------------------------------------------------------------

TEST_F(FloorObjects, EachClassIsItselfAndAnAssetOnlyAndJoinsNoBeatRegistry)
{
    CLevel& level = Load(Asset("CAssetPianoKey", "2:2", 0, 0) + Asset("CAssetDancingGround", "3:3", 10, 0) +
                         Asset("CAssetSpotBar", "4:4", 20, 10) + Asset("CAssetBumper", "5:5", 30, 0) +
                         Asset("CAssetOrientedBumper", "6:6", 40, 2));
    // The two bumpers act only when touched and stay off the update list, while the other three
    // need time to pass and are on it.
    const struct
    {
        const char* m_Id;
        const char* m_Class;
        bool m_OnUpdateList;
    } rows[] = {{"2:2", "CAssetPianoKey", true},
                {"3:3", "CAssetDancingGround", true},
                {"4:4", "CAssetSpotBar", true},
                {"5:5", "CAssetBumper", false},
                {"6:6", "CAssetOrientedBumper", false}};
    const CBeatClock& clock = level.GetClock();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Class);
        CAsset* asset = level.GetAssetManager()->FindByNetworkId(ParseAssetId(row.m_Id), 0);
        ASSERT_NE(asset, nullptr);
        EXPECT_STREQ(asset->GetClassName(), row.m_Class);
        // The class id is the CRC32 of the class name, so renaming a class also changes its id.
        EXPECT_EQ(asset->GetClassId(), KCRC32String(row.m_Class));
        EXPECT_TRUE(asset->IsA(KCRC32String(row.m_Class)));
        EXPECT_TRUE(asset->IsA(CAsset::CLASS_ID));
        EXPECT_FALSE(asset->IsA(KCRC32String("CGameObject")));
        EXPECT_FALSE(asset->IsA(CAssetRhythmic::CLASS_ID));
        EXPECT_FALSE(asset->IsA(CAssetPlayer::CLASS_ID));
        EXPECT_FALSE(asset->m_NeverCulled);
        // Load, cull, uncull and a second cycle: never in a beat registry,
        // on the update list as the class says, and once at most.
        for (int cycle = 0; cycle < 2; ++cycle)
        {
            EXPECT_EQ(UpdateListCount(*asset), row.m_OnUpdateList ? 1u : 0u);
            // Each change is followed by a frame before the list is looked at. The second cycle
            // starts from an object that was already culled once, which would show an entry that
            // was left over or added twice.
            asset->Disable(1);
            Frame();
            EXPECT_EQ(UpdateListCount(*asset), 0u);
            asset->Enable(1);
            Frame();
            EXPECT_EQ(UpdateListCount(*asset), row.m_OnUpdateList ? 1u : 0u);
        }
    }
    // None of the five classes is rhythmic, and both registries of the clock are still empty after
    // two cull cycles. The piano keys are found through a list of the level instead.
    EXPECT_EQ(clock.GetRhythmicCount(), 0u);
    EXPECT_EQ(clock.GetPulseCount(), 0u);
    ASSERT_EQ(level.GetList(CLevel::ePianoKeys).GetCount(), 1u);
    EXPECT_EQ(level.GetList(CLevel::ePianoKeys)[0], &Get<CAssetPianoKey>("2:2"));
}

TEST_F(FloorObjects, SoundCodesComeFromTheSettingsText)
{
    Load(Asset("CAssetPianoKey", "2:2", 0, 0, Setting("id_sfx", "string", "AB")) +
         Asset("CAssetPianoKey", "3:3", 5, 0, Setting("id_sfx", "string", "")) + Asset("CAssetPianoKey", "4:4", 9, 0) +
         Asset("CAssetPianoKey", "5:5", 13, 0, Setting("id_sfx", "string", "FX08")));
    // The first letter goes into the highest byte and missing letters are 0: A is 0x41 and B is
    // 0x42, which gives 0x41420000. FX08 fills all four bytes.
    EXPECT_EQ(Get<CAssetPianoKey>("2:2").m_Sound, 0x41420000u);
    EXPECT_EQ(Get<CAssetPianoKey>("3:3").m_Sound, 0u);
    EXPECT_EQ(Get<CAssetPianoKey>("4:4").m_Sound, 0x504B3031u) << "the description's default, PK01";
    EXPECT_EQ(Get<CAssetPianoKey>("5:5").m_Sound, 0x46583038u);
}

// ---- piano keys -----------------------------------------------------------------------------

TEST_F(FloorObjects, ArmedPianoKeysArePressedAtTheSubBeatPointsAndAtTheWrap)
{
    CLevel& level = Load(Asset("CAssetPianoKey", "2:2", 0, 0) + Asset("CAssetPianoKey", "3:3", 2, 0));
    auto& key = Get<CAssetPianoKey>("2:2");
    auto& idle = Get<CAssetPianoKey>("3:3");
    ASSERT_EQ(level.GetClock().GetBeatPeriod(), 500u);
    // Only the first key is armed. The second goes through the same frames and shows that reaching
    // a sub-beat point alone presses nothing.
    key.SetArmed(true);
    // One beat and a bit; the key is armed again after every frame.
    for (int i = 0; i < 53 && level.GetClock().GetBeatCounter() < 1; ++i)
    {
        Frame();
        // A press uses up the arming, so without this line only the point at 130 ms would sound.
        // At 500 ms a beat the loop needs about 50 frames, and the limit of 53 ends it if the beat
        // never comes.
        key.SetArmed(true);
    }
    // Three presses at the sub-beat points and one at the wrap. For the last one the position has
    // already started over near 0 while the beat counter still says 0, which fixes the order of
    // the two steps.
    ASSERT_EQ(m_Calls.m_SoundPositions.size(), 4u);
    const f32 expected[3] = {130.0f, 260.0f, 340.0f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(m_Calls.m_SoundPositions[i], expected[i], 0.01f) << "press " << i;
        EXPECT_EQ(m_Calls.m_SoundBeats[i], 0);
    }
    // The fourth press is the wrap's, before the beat is counted.
    EXPECT_LT(m_Calls.m_SoundPositions[3], 20.0f);
    EXPECT_EQ(m_Calls.m_SoundBeats[3], 0);
    EXPECT_EQ(m_Calls.m_Calls[0], "sound PK01");
    EXPECT_FALSE(idle.IsPressedShown()) << "an unarmed key is never pressed";
}

TEST_F(FloorObjects, APressedKeyStaysDownWhileThePlayerTouchesItAndComesUpOnTheFirstFrameWithout)
{
    Load(Asset("CAssetPianoKey", "2:2", 0, 0));
    auto& key = Get<CAssetPianoKey>("2:2");
    ASSERT_NE(key.GetActor(), nullptr);
    ASSERT_NE(key.GetActor()->GetModel(), nullptr) << "an empty model stands in for the missing file";
    // A key has two actors, one for each look. Pressing hides the usual one and coming up shows it
    // again, so the visibility of GetActor() is the opposite of IsPressedShown().
    ASSERT_NE(key.m_PressedActor, nullptr);
    EXPECT_TRUE(key.GetActor()->IsVisible());
    key.SetArmed(true);
    // Presses the armed key directly, without a clock reaching a sub-beat point, and takes the
    // arming away in the same step.
    key.PlayPendingSound();
    ASSERT_TRUE(key.IsPressedShown());
    EXPECT_FALSE(key.IsArmed());
    EXPECT_FALSE(key.GetActor()->IsVisible()) << "the released look hides";
    // The contact is repeated before every update, because a touch holds the key down for the next
    // update only. Begin and stay count alike.
    for (s32 kind : {eContactBegin, eContactStay, eContactStay})
    {
        CContactInfo touch = PlayerContact(Player(), FROM_ABOVE, kind);
        EXPECT_TRUE(key.OnCollision(touch));
        key.Update(FRAME_MS);
        EXPECT_TRUE(key.IsPressedShown());
    }
    // The contact ends: the end phase does not hold the key down.
    CContactInfo leave = PlayerContact(Player(), FROM_ABOVE, eContactEnd);
    key.OnCollision(leave);
    key.Update(FRAME_MS);
    EXPECT_FALSE(key.IsPressedShown());
    EXPECT_TRUE(key.GetActor()->IsVisible());
    // A key pressed with nobody on it comes up on the next frame.
    key.Press();
    key.Update(FRAME_MS);
    EXPECT_FALSE(key.IsPressedShown());
    // One sound from the armed press and one from Press(). The updates during which the key was
    // held down added none.
    EXPECT_EQ(m_Calls.m_Calls, (std::vector<std::string>{"sound PK01", "sound PK01"}));
}

// ---- bumpers --------------------------------------------------------------------------------

TEST_F(FloorObjects, BumperLaunchesStraightUpFromTheFallSpeedBetweenItsBounds)
{
    const std::string tuned = Setting("coeff", "float", "1") + Setting("speed_min", "float", "10") +
                              Setting("speed_max", "float", "50") + Setting("id_1", "string", "SLOW") +
                              Setting("id_2", "string", "FAST") + Setting("speed_sfx", "float", "20");
    Load(Asset("CAssetBumper", "2:2", 0, 0, tuned) + Asset("CAssetBumper", "3:3", 10, 0));
    // The launch is the fall speed times the coefficient, held between the bounds. With a
    // coefficient of 1 and bounds of 10 and 50, a fall of 30 stays 30, 60 becomes 50 and 5 becomes
    // 10. The sound depends on the fall speed against speed_sfx: 30 is above 20 and plays FAST, 5
    // plays SLOW.
    const struct
    {
        const char* m_Bumper;
        f32 m_FallSpeed;
        f32 m_Launch;
        const char* m_Sound;
    } rows[] = {
        {"2:2", -30.0f, 30.0f, "sound FAST"},
        {"2:2", -60.0f, 50.0f, "sound FAST"},
        {"2:2", -5.0f, 10.0f, "sound SLOW"},
        {"2:2", 0.0f, 10.0f, "sound SLOW"},
        // The defaults' minimum (40) is above their maximum (30): always 40.
        {"3:3", -10.0f, 40.0f, "sound BMP2"},
        {"3:3", -100.0f, 40.0f, "sound BMP2"},
    };
    CAssetPlayer& player = Player();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.m_Bumper) + " at " + std::to_string(row.m_FallSpeed));
        m_Calls.m_Calls.clear();
        // The sideways speed of 3, the launched flag and the ground pound are set on purpose. The
        // bounce has to clear all three, and starting from zero would not show it.
        player.m_Velocity = CKVector3(3.0f, 0.0f, row.m_FallSpeed);
        player.m_Launched = true;
        player.SetState(PlayerState::GroundPound);
        CContactInfo landing = PlayerContact(player, FROM_ABOVE);
        EXPECT_TRUE(Get<CAssetBumper>(row.m_Bumper).OnCollision(landing));
        EXPECT_FLOAT_EQ(player.m_Velocity.x, 0.0f);
        EXPECT_FLOAT_EQ(player.m_Velocity.z, row.m_Launch);
        EXPECT_EQ(player.GetState(), PlayerState::Fall);
        EXPECT_FALSE(player.m_Launched);
        EXPECT_EQ(player.m_LastBumper, &Get<CAssetBumper>(row.m_Bumper));
        EXPECT_EQ(m_Calls.m_Calls, std::vector<std::string>{row.m_Sound});
    }
}

TEST_F(FloorObjects, BumperIgnoresSideAndLaterContactsAndUnlocksItsAchievementFromTheFifthBounce)
{
    Load(Asset("CAssetBumper", "2:2", 0, 0));
    auto& bumper = Get<CAssetBumper>("2:2");
    CAssetPlayer& player = Player();
    player.m_Velocity = CKVector3(0.0f, 0.0f, -20.0f);
    // Four contacts that must not bounce: from the side, on a slope whose normal has a z of 0.6,
    // and from above but in the stay and end phases. A bounce needs the begin phase and a normal
    // close enough to straight up.
    for (const CContactInfo& contact :
         {PlayerContact(player, FROM_THE_SIDE), PlayerContact(player, CKVector3(0.8f, 0.0f, 0.6f)),
          PlayerContact(player, FROM_ABOVE, eContactStay), PlayerContact(player, FROM_ABOVE, eContactEnd)})
    {
        // The entries of an initializer list are constant, while OnCollision() takes a contact it
        // may change, so each one is copied first.
        CContactInfo copy = contact;
        EXPECT_TRUE(bumper.OnCollision(copy)) << "the pad stays solid";
    }
    EXPECT_FLOAT_EQ(player.m_Velocity.z, -20.0f);
    EXPECT_EQ(bumper.m_BouncesInARow, 0u);
    EXPECT_TRUE(m_Calls.m_Calls.empty());
    // Six landings without any other ground between them. The count is not cleared when the
    // achievement is reached, so the sixth landing reports it again.
    for (int bounce = 1; bounce <= 6; ++bounce)
    {
        CContactInfo landing = PlayerContact(player, FROM_ABOVE);
        bumper.OnCollision(landing);
    }
    std::vector<std::string> achievements;
    for (const std::string& call : m_Calls.m_Calls)
    {
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix. It leaves out the sounds of the six bounces.
        if (call.rfind("achievement", 0) == 0)
        {
            achievements.push_back(call);
        }
    }
    EXPECT_EQ(achievements, (std::vector<std::string>{"achievement 11", "achievement 11"}))
        << "the fifth and sixth bounces in a row";
    // Other ground: the player starts the count again.
    bumper.ResetBouncesInARow();
    EXPECT_EQ(bumper.m_BouncesInARow, 0u);
}

TEST_F(FloorObjects, OrientedBumperThrowsAlongItsAxisBetweenItsBounds)
{
    // Unrotated (axis up) and a quarter turn about y (axis along +x).
    Load(Asset("CAssetOrientedBumper", "2:2", 0, 2) +
         Asset("CAssetOrientedBumper", "3:3", 10, 2, "",
               "rot_x=\"0\" rot_y=\"0.70710678\" rot_z=\"0\" rot_w=\"0.70710678\""));
    // The fall speed times 1.3 is held between 40 and 60: 40 gives 52, 100 gives 130 and is cut to
    // 60, 10 gives 13 and is raised to 40. The second bumper's axis points along x. It takes its
    // strength from the same downward speed but sends all of it sideways, so nothing of the fall
    // remains.
    const struct
    {
        const char* m_Bumper;
        f32 m_FallSpeed;
        CKVector3 m_Launch;
    } rows[] = {
        {"2:2", 0.0f, CKVector3(0.0f, 0.0f, 40.0f)},    // standing: the minimum
        {"2:2", -100.0f, CKVector3(0.0f, 0.0f, 60.0f)}, // 130 capped to the maximum
        {"2:2", -40.0f, CKVector3(0.0f, 0.0f, 52.0f)},
        {"2:2", -10.0f, CKVector3(0.0f, 0.0f, 40.0f)}, // 13 raised to the minimum
        {"3:3", 0.0f, CKVector3(40.0f, 0.0f, 0.0f)},
        {"3:3", -100.0f, CKVector3(60.0f, 0.0f, 0.0f)},
    };
    CAssetPlayer& player = Player();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.m_Bumper) + " at " + std::to_string(row.m_FallSpeed));
        m_Calls.m_Calls.clear();
        player.m_Velocity = CKVector3(0.0f, 0.0f, row.m_FallSpeed);
        // The throw before this one left both flags set and the state at Fall. They are put back
        // so that the checks below see this throw's work.
        player.m_Launched = false;
        player.m_LandingSuppressed = false;
        player.SetState(PlayerState::Run);
        CContactInfo enter = PlayerContact(player, FROM_ABOVE);
        // The oriented bumper reacts as a trigger, not as a solid pad, so the contact comes in
        // through OnTriggerEnter() and there is no result to check.
        Get<CAssetOrientedBumper>(row.m_Bumper).OnTriggerEnter(enter);
        EXPECT_NEAR(player.m_Velocity.x, row.m_Launch.x, 0.001f);
        EXPECT_NEAR(player.m_Velocity.y, 0.0f, 0.001f);
        EXPECT_NEAR(player.m_Velocity.z, row.m_Launch.z, 0.001f);
        EXPECT_TRUE(player.m_Launched);
        EXPECT_TRUE(player.m_LandingSuppressed);
        EXPECT_EQ(player.GetState(), PlayerState::Fall);
        EXPECT_EQ(m_Calls.m_Calls, std::vector<std::string>{"sound BMPO"});
    }
    EXPECT_EQ(Get<CAssetOrientedBumper>("2:2").m_Animation, nullptr) << "no launch animation: the step is skipped";
    // Anything but the player passes through.
    CAsset& other = Get<CAssetOrientedBumper>("3:3");
    CContactInfo notPlayer{};
    notPlayer.m_OtherAsset = &other;
    player.m_Velocity = CKVector3(1.0f, 0.0f, 2.0f);
    Get<CAssetOrientedBumper>("2:2").OnTriggerEnter(notPlayer);
    EXPECT_FLOAT_EQ(player.m_Velocity.z, 2.0f);
}

// ---- dancing ground -----------------------------------------------------------------------

TEST_F(FloorObjects, DancingGroundRestsAfterABounceAndDancesAgainOnceTheWaitHasPassed)
{
    Load(Asset("CAssetDancingGround", "2:2", 0, 0));
    auto& ground = Get<CAssetDancingGround>("2:2");
    EXPECT_TRUE(ground.IsOnShown());
    EXPECT_EQ(ground.m_WaitDuration, 1000u);
    EXPECT_EQ(ground.m_DanceAnimation, nullptr) << "the test model has no dance: every dance step is skipped";
    ASSERT_NE(ground.GetActor()->GetModel(), nullptr);
    EXPECT_TRUE(ground.GetActor()->IsVisible());
    // The ground is updated directly from here on and not through Frame(), so the end of the wait
    // can be hit to the millisecond: 1000 ms in total still rests, 1001 dances.
    ground.Bounce();
    EXPECT_FALSE(ground.IsOnShown());
    EXPECT_FALSE(ground.GetActor()->IsVisible()) << "the on look hides";
    // 10 x 100 ms: exactly 1000, not past it.
    for (int i = 0; i < 10; ++i)
    {
        ground.Update(100);
    }
    EXPECT_FALSE(ground.IsOnShown());
    ground.Update(1);
    EXPECT_TRUE(ground.IsOnShown()) << "the first frame past the wait";
    EXPECT_TRUE(ground.GetActor()->IsVisible());
    EXPECT_TRUE(m_Calls.m_Calls.empty()) << "a bounce makes no sound of the ground's";
}

TEST_F(FloorObjects, DancingGroundBreaksOnceAndIsGoneForGood)
{
    Load(Asset("CAssetDancingGround", "2:2", 0, 0, Setting("id_sfx", "string", "CRSH")));
    auto& ground = Get<CAssetDancingGround>("2:2");
    // The bounce puts the ground into its wait, so that the break happens in the middle of it. The
    // wait must end there, or the ground would later show its dancing look again.
    ground.Bounce();
    ground.Break();
    // The break takes two steps. The ground counts as gone at once, which stops a second break,
    // but its body stays until the next frame carries out the request.
    EXPECT_TRUE(ground.IsGone());
    EXPECT_TRUE(ground.IsBreakRequested());
    EXPECT_FALSE(ground.m_Waiting);
    ground.Break();
    EXPECT_EQ(m_Calls.m_Calls, (std::vector<std::string>{"rumble 200 1 1", "sound CRSH"}))
        << "the second break is none";
    // The next frame takes its body and it leaves the update list.
    Frame();
    EXPECT_FALSE(ground.IsBreakRequested());
    ASSERT_NE(ground.GetPhysic(), nullptr);
    EXPECT_FALSE(ground.GetPhysic()->IsEnabled());
    EXPECT_EQ(UpdateListCount(ground), 0u);
    // Gone: enabling, pausing and resuming do nothing, and it never breaks again.
    ground.Enable(1);
    // Enable(), Pause() and Resume() would normally act on the body and the update list. For a
    // ground that is gone they must leave both alone, so culling cannot bring it back.
    ground.Pause();
    ground.Resume();
    EXPECT_FALSE(ground.GetPhysic()->IsEnabled());
    EXPECT_EQ(UpdateListCount(ground), 0u);
    ground.Break();
    EXPECT_EQ(m_Calls.m_Calls.size(), 2u);
}

TEST_F(FloorObjects, DancingGroundWhoseBodyIsOffDoesNotBreak)
{
    Load(Asset("CAssetDancingGround", "2:2", 0, 0));
    auto& ground = Get<CAssetDancingGround>("2:2");
    ground.Disable(1);
    // With the body off the call is refused without a rumble or a sound. The break after Enable()
    // then works, so the refused one left nothing behind that blocks it.
    ground.Break();
    EXPECT_FALSE(ground.IsGone());
    EXPECT_TRUE(m_Calls.m_Calls.empty());
    ground.Enable(1);
    ground.Break();
    EXPECT_TRUE(ground.IsGone());
}

// ---- spot bar ---------------------------------------------------------------------------------

class SpotBar : public FloorObjects
{
protected:
    // The bar starts at a height of 10. With four steps of 4 its resting heights are 6, 2, -2 and
    // -6, the numbers used in the tests below.
    CAssetSpotBar& LoadBar()
    {
        Load(Asset("CAssetSpotBar", "2:2", 0, 10));
        return Get<CAssetSpotBar>("2:2");
    }
    // The state is set before the contact is delivered, because the bar looks at it when it is
    // hit. The result is true for hits without effect too: the bar stays solid whatever happens.
    void Pound(CAssetSpotBar& bar, const CKVector3& n = FROM_ABOVE, PlayerState state = PlayerState::GroundPound)
    {
        Player().SetState(state);
        CContactInfo hit = PlayerContact(Player(), n);
        EXPECT_TRUE(bar.OnCollision(hit));
    }
    f32 Height(CAssetSpotBar& bar) { return bar.GetLocalPosition().z; }
};

TEST_F(SpotBar, EachPoundFromAboveLowersItOneStepAndItStopsAtTheTarget)
{
    CAssetSpotBar& bar = LoadBar();
    ASSERT_NE(bar.GetPhysic(), nullptr);
    // Four steps of 4 units each make the 16 units of the whole way.
    EXPECT_EQ(bar.m_StepsToDo, 4u);
    EXPECT_FLOAT_EQ(bar.m_StepLength, 4.0f);
    Pound(bar);
    EXPECT_EQ(bar.m_StepsDone, 1u);
    EXPECT_FLOAT_EQ(bar.m_Target.z, 6.0f);
    EXPECT_EQ(m_Calls.m_Calls, (std::vector<std::string>{"rumble 200 1 1", "sound SFX1"}));
    // 45 units a second: 0.45 a frame of 10 ms.
    Frame();
    EXPECT_NEAR(Height(bar), 10.0f - 0.45f, 0.001f);
    EXPECT_NEAR(bar.m_FrameDelta.z, -0.45f, 0.001f);
    // The lowest height is tracked over all frames, since looking only at the end would miss a bar
    // that went too far and came back. The 4 units take nine frames at 0.45, the last one
    // shortened, and 21 are run.
    f32 lowest = Height(bar);
    for (int i = 0; i < 20; ++i)
    {
        Frame();
        lowest = std::min(lowest, Height(bar));
    }
    EXPECT_FLOAT_EQ(lowest, 6.0f) << "never past the target";
    EXPECT_FLOAT_EQ(Height(bar), 6.0f);
    // The motion of the frame must fall back to 0 at rest, because it is what a player on the bar
    // is carried by.
    EXPECT_FLOAT_EQ(bar.m_FrameDelta.z, 0.0f);
    EXPECT_FALSE(bar.m_LightsOn);
}

TEST_F(SpotBar, ABodyThatSlidesWithTheBarHasNoSpeedLeftOnceTheBarRests)
{
    // A bar whose body is a moving one: while it slides the body goes at the
    // bar's speed; at rest it must not keep pushing whoever stands on it.
    Load(Asset("CAssetSpotBar", "2:2", 0, 10),
         "<descriptions><asset type=\"CAssetSpotBar\"><component type=\"CComponentPhysic\"><mode name=\"bar\">"
         "<shape name=\"bar\" type=\"box\" size_x=\"6\" size_z=\"0.5\" no_rotation=\"true\"/>"
         "</mode></component></asset></descriptions>");
    auto& bar = Get<CAssetSpotBar>("2:2");
    ASSERT_NE(bar.GetPhysic(), nullptr);
    ASSERT_NE(bar.GetPhysic()->GetMainBody(), nullptr);
    Pound(bar);
    // The bar's own step is called directly, so the speed given to the body can be read before a
    // whole frame has passed over it.
    bar.PreUpdate(FRAME_MS);
    // The body reports its speed in the axes of the physics, where y is the height. The bar's way
    // down along z, 0.45 in 10 ms, appears here as -45 in y.
    EXPECT_NEAR(bar.GetPhysic()->GetLinearVelocity().y, -45.0f, 0.001f);
    for (int i = 0; i < 20; ++i)
    {
        bar.PreUpdate(FRAME_MS);
    }
    EXPECT_FLOAT_EQ(Height(bar), 6.0f);
    EXPECT_FLOAT_EQ(bar.GetPhysic()->GetLinearVelocity().x, 0.0f);
    EXPECT_FLOAT_EQ(bar.GetPhysic()->GetLinearVelocity().y, 0.0f);
}

TEST_F(SpotBar, SideHitsAndHitsWithoutAPoundDoNothingAndASecondHitWhileSlidingAddsAStep)
{
    CAssetSpotBar& bar = LoadBar();
    Pound(bar, FROM_THE_SIDE);
    // A z of 0.9 is still not steep enough to count as a hit from above, which makes the bar
    // stricter than a plain test for an upward normal.
    Pound(bar, CKVector3(0.44f, 0.0f, 0.9f));
    Pound(bar, FROM_ABOVE, PlayerState::Run);
    Player().SetState(PlayerState::GroundPound);
    // The player is in the ground pound and on top, so only the phase is wrong. Each pound counts
    // once, at the begin of the contact, and not again while it lasts.
    CContactInfo staying = PlayerContact(Player(), FROM_ABOVE, eContactStay);
    bar.OnCollision(staying);
    EXPECT_EQ(bar.m_StepsDone, 0u);
    EXPECT_TRUE(m_Calls.m_Calls.empty());
    Pound(bar);
    // After three frames the bar is at 8.65, still on its way from 10 to 6.
    for (int i = 0; i < 3; ++i)
    {
        Frame();
    }
    Pound(bar);
    EXPECT_EQ(bar.m_StepsDone, 2u);
    // The second step is taken from the old target and not from the present height: 6 - 4 = 2,
    // where 8.65 - 4 would give 4.65. Pounding quickly therefore loses nothing of the way.
    EXPECT_FLOAT_EQ(bar.m_Target.z, 2.0f);
    for (int i = 0; i < 40; ++i)
    {
        Frame();
        // Checked in every frame, with a small margin for rounding. The remaining 6.65 units take
        // 15 of the 40 frames.
        ASSERT_GE(Height(bar), 2.0f - 0.0001f);
    }
    EXPECT_FLOAT_EQ(Height(bar), 2.0f);
}

TEST_F(SpotBar, FourPoundsTakeItSixteenLowerAndSwitchItsLightsOnAndItCarriesThePlayer)
{
    CAssetSpotBar& bar = LoadBar();
    // One hit more than there are steps. Twelve frames after each hit are enough for the nine a
    // step needs, so every hit finds the bar at rest, and the lights must come on with the fourth
    // hit and stay on.
    for (int hit = 1; hit <= 5; ++hit)
    {
        Pound(bar);
        for (int i = 0; i < 12; ++i)
        {
            Frame();
        }
        EXPECT_EQ(bar.m_LightsOn, hit >= 4) << "hit " << hit;
    }
    EXPECT_EQ(bar.m_StepsDone, 4u);
    EXPECT_FLOAT_EQ(Height(bar), 10.0f - 16.0f);
    // Only the sounds are counted, since each effective hit also leaves a rumble in the same list.
    size_t sounds = 0;
    for (const std::string& call : m_Calls.m_Calls)
    {
        sounds += call == "sound SFX1" ? 1 : 0;
    }
    EXPECT_EQ(sounds, 4u) << "the fifth hit does nothing";
    // The model of the test has no spot nodes and no light manager runs:
    // the lights' steps are skipped.
    EXPECT_EQ(bar.m_SpotNodes[0], nullptr);
    EXPECT_EQ(bar.m_Lights[0], nullptr);
    // Standing on it: its carrier for the frame, with its motion and height.
    CContactInfo standing = PlayerContact(Player(), FROM_ABOVE, eContactStay);
    // The contact only notes that the player is on top, and PreUpdate() then makes the bar the
    // carrier and clears the note. The contact has to come again for each frame in which the
    // player is to be carried.
    bar.OnCollision(standing);
    bar.PreUpdate(FRAME_MS);
    // The player keeps the carrier as a pointer to the interface, so the bar's address is
    // converted to the same type before the two are compared.
    EXPECT_EQ(Player().m_CarrierSpotBar, static_cast<IPlayerCarrier*>(&bar));
    EXPECT_FLOAT_EQ(bar.GetCarryHeight(), bar.GetWorldPosition().z);
    EXPECT_FALSE(bar.m_PlayerOnTop) << "cleared every frame";
}

} // namespace
