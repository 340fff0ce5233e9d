// The club rock corner's test level: the level's own loading of a list the
// test writes, at 120 bpm (500 ms beats), fixed 10 ms frames from an injected
// frame source, as C1 ("rock", theme C, level 1) so that the level keeps its
// snake pools. Sounds, achievements and effects are the recorded calls of
// the objects; pooled heads and squares get an empty model so that their
// visibility can be read.
#pragma once

#include "jx_objects/club_rock/game_club_rock_objects.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_four_cc.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/physic/game_component_physic.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_player/actions/game_player_actions.h"

#include "kavu/actor/kavu_actor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace test_objects
{

// The buffer holds the four characters of a code and the terminator.
inline std::string ClubCode(u32 code)
{
    char text[5];
    game::FourCCToText(code, text);
    return text;
}

// The objects' sounds, in order: "play CODE", "play3d CODE x z",
// "loop3d CODE x z", "pause h", "resume h", "stop h" (handles count from 1).
class CClubRockSounds final : public game::IClubRockSounds
{
public:
    // The double registers itself as the one the objects call and unregisters when destroyed. It
    // cannot be copied, since the registration names this object and a copy's destructor would
    // clear it.
    CClubRockSounds() { game::SetClubRockSounds(this); }
    ~CClubRockSounds() override { game::SetClubRockSounds(nullptr); }
    CClubRockSounds(const CClubRockSounds&) = delete;
    CClubRockSounds& operator=(const CClubRockSounds&) = delete;

    u32 Play(u32 code, f32 volume) override
    {
        (void)volume;
        m_Calls.push_back("play " + ClubCode(code));
        // Incremented before it is returned, so the first handle is 1 and 0 is never handed out.
        // The three ways of playing share the counter: "stop 2" belongs to the second sound
        // started, whatever its kind.
        return ++m_NextHandle;
    }
    u32 Play3D(u32 code, const CKVector3& position, f32 range, f32 volume) override
    {
        (void)volume;
        std::ostringstream out;
        // The stream writes floats without trailing zeros, so x = 2 and z = 2.5 end the text with
        // "2 2.5". The height is left out.
        out << "play3d " << ClubCode(code) << " " << position.x << " " << position.z;
        m_Calls.push_back(out.str());
        // Only the latest range is kept; 3D sounds and loops both overwrite it.
        m_Range = range;
        return ++m_NextHandle;
    }
    u32 PlayLoop3D(u32 code, const CKVector3& position, f32 range) override
    {
        std::ostringstream out;
        out << "loop3d " << ClubCode(code) << " " << position.x << " " << position.z;
        m_Calls.push_back(out.str());
        m_Range = range;
        return ++m_NextHandle;
    }
    void Pause(u32 handle) override { m_Calls.push_back("pause " + std::to_string(handle)); }
    void Resume(u32 handle) override { m_Calls.push_back("resume " + std::to_string(handle)); }
    void Stop(u32 handle) override { m_Calls.push_back("stop " + std::to_string(handle)); }
    f32 ListenerHeight() override { return m_ListenerHeight; }

    std::vector<std::string> m_Calls;
    u32 m_NextHandle = 0;
    f32 m_Range = 0.0f;
    f32 m_ListenerHeight = 0.0f;
};

// Achievements as the game keeps them: unlocked once.
class CClubRockHost final : public game::IPlayerActionHost
{
public:
    CClubRockHost() { game::SetPlayerActionHost(this); }
    ~CClubRockHost() override { game::SetPlayerActionHost(nullptr); }
    CClubRockHost(const CClubRockHost&) = delete;
    CClubRockHost& operator=(const CClubRockHost&) = delete;

    // Recorded apart from the objects' sounds above. The result 0 tells the caller that there is
    // no handle.
    u32 PlaySound(u32 code, f32 volume) override
    {
        (void)volume;
        m_Sounds.push_back(ClubCode(code));
        return 0;
    }
    bool IsAchievementUnlocked(s32 number) override { return m_Unlocked.count(number) != 0; }
    void UnlockAchievement(s32 number) override
    {
        // The set answers whether a number is unlocked, while the list keeps order and repeats:
        // unlocking 5 twice leaves one entry in the set and two in the list.
        m_Unlocked.insert(number);
        m_Unlocks.push_back(number);
    }
    // A fixed value, so whatever the game derives from the counter is the same on every run.
    u64 ReadCounter() override { return 777; }

    std::vector<std::string> m_Sounds;
    std::set<s32> m_Unlocked;
    std::vector<s32> m_Unlocks;
};

// Effects by name; each gets the next id and no scene root.
class CClubRockEffects final : public game::IParticleInstances
{
public:
    CClubRockEffects() { game::SetParticleInstances(this); }
    ~CClubRockEffects() override { game::SetParticleInstances(nullptr); }
    CClubRockEffects(const CClubRockEffects&) = delete;
    CClubRockEffects& operator=(const CClubRockEffects&) = delete;

    u32 CreateInstance(const char* path, const CKVector3& offset, Kavu::CNode** root) override
    {
        (void)offset;
        m_Created.push_back(path);
        // The caller may pass null when it wants no root. Otherwise the pointer is written, so it
        // never keeps an old value.
        if (root != nullptr)
        {
            *root = nullptr;
        }
        return ++m_NextId;
    }
    std::vector<std::string> m_Created;
    u32 m_NextId = 0;
};

// The value is put in as it stands, so it must not contain quotes, ampersands or angle brackets.
inline std::string ClubSetting(const char* name, const char* type, const std::string& value)
{
    return std::string("<setting name=\"") + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}

// A level-list element; the path (x, y as the level's x, z) is optional.
inline std::string ClubAsset(const char* type, const char* id, f32 x, f32 z, const std::string& settings = "",
                             const std::vector<std::pair<f32, f32>>& path = {})
{
    std::ostringstream out;
    out << "<asset type=\"" << type << "\" ID=\"" << id << "\" pos_x=\"" << x << "\" pos_y=\"0\" pos_z=\"" << z
        << "\" rot_w=\"1\">";
    if (!settings.empty())
    {
        out << "<settings>" << settings << "</settings>";
    }
    if (!path.empty())
    {
        out << "<path><mesh2D>";
        // Each point closes a segment from the one before it, the first from (0, 0). The path {(2,
        // 0), (2, 3)} gives the segments (0, 0) to (2, 0) and (2, 0) to (2, 3).
        std::pair<f32, f32> prev(0.0f, 0.0f);
        for (const auto& v : path)
        {
            out << "<shape><vertex x=\"" << prev.first << "\" y=\"" << prev.second << "\"/><vertex x=\"" << v.first
                << "\" y=\"" << v.second << "\"/></shape>";
            prev = v;
        }
        out << "</mesh2D></path>";
    }
    out << "</asset>";
    return out.str();
}

// A mask with the steps set.
inline std::string ClubMask(std::initializer_list<u32> steps)
{
    // Always 16 values with a semicolon between them: the steps {0, 2} give
    // "true;false;true;false" and so on. Repeated steps change nothing and steps from 16 up are
    // ignored.
    std::string mask;
    for (u32 i = 0; i < 16; ++i)
    {
        bool on = false;
        for (u32 s : steps)
        {
            on = on || s == i;
        }
        mask += std::string(i > 0 ? ";" : "") + (on ? "true" : "false");
    }
    return mask;
}

// A test calls Load once its doubles and settings are ready, steps the level with Frame or the
// beat helpers, then reads the objects and the recorded calls.
class ClubRockLevel : public ::testing::Test
{
protected:
    static constexpr u32 kFrameMs = 10;

    static std::string ReadDescriptions(const char* name)
    {
        std::ifstream in(std::string(JX_DESCRIPTIONS_DIR) + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // A function that returns a value cannot use ASSERT, so a missing file is reported here by
        // name and the empty text is still returned.
        EXPECT_FALSE(text.str().empty()) << name;
        return text.str();
    }

    // The game's own descriptions of these classes.
    ClubRockLevel()
    {
        game::LinkPlayerClass();
        game::LinkObjectClasses();
        m_World.m_Data.AddDescriptions(ReadDescriptions("common.xml"));
        m_World.m_Data.AddDescriptions(ReadDescriptions("club_rock_objects.xml"));
        // The source gives seconds, 0.01 for a 10 ms frame, and reads m_FrameMs at each call, so a
        // test that changes the member changes the clock and the updates together.
        m_World.m_Services.m_FrameSource = [this] { return m_FrameMs / 1000.0; };
    }
    ~ClubRockLevel() override
    {
        // The level is destroyed while its frame source still works; the source is then dropped
        // because it captures this fixture.
        m_Level.reset();
        m_World.m_Services.m_FrameSource = nullptr;
    }

    // The background at 120 bpm, the player (id 2:2) at x, then the objects;
    // descriptions of the test's own classes first when given.
    game::CLevel& Load(const std::string& objects, const std::string& descriptions = "", f32 playerX = -200.0f)
    {
        // The descriptions have to be known before the level list that names their classes is
        // read.
        if (!descriptions.empty())
        {
            m_World.m_Data.AddDescriptions(descriptions);
        }
        std::ostringstream player;
        player << "<asset type=\"CAssetPlayerElectro\" ID=\"2:2\" pos_x=\"" << playerX
               << "\" pos_y=\"0\" pos_z=\"1\" rot_w=\"1\"/>";
        const std::string text =
            "<level><asset type=\"CAssetBackgroundPhysic\" ID=\"1\" pos_x=\"0\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\">"
            "<settings>" +
            ClubSetting("bpm", "int", "120") + ClubSetting("beat_marging", "int", "100") +
            ClubSetting("music_id", "string", "TMUS") + "</settings></asset>" + player.str() + objects + "</level>";
        // The compiled list is stored as the map file of "rock", which is entry 1 of theme C in
        // m_World, the entry that Select picks. It must be written before Enter loads it.
        m_World.WriteCompiled(test_assets::CLevelWorld::MapFile('C', "rock", "level.xmc"), text);
        m_World.Select('C', 1);
        m_Level = std::make_unique<game::CLevel>();
        m_Level->Enter();
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        GiveModels(m_Level->GetSquareSnakePool());
        GiveModels(m_Level->GetSnakeDeathZonePool());
        return *m_Level;
    }
    template <class T> T& Get(const char* id) const
    {
        game::CAsset* asset = m_Level->GetAssetManager()->FindByNetworkId(game::ParseAssetId(id), 0);
        // The class is checked ahead of the static_cast, which by itself checks nothing, and the
        // id goes into the message.
        EXPECT_TRUE(asset != nullptr && asset->IsA(T::CLASS_ID)) << id;
        return *static_cast<T*>(asset);
    }
    game::CAssetPlayer& Player() const { return *game::AsPlayer(m_Level->GetPlayer()); }
    const game::CBeatClock& Clock() const { return m_Level->GetClock(); }
    // The low four bits of the beat counter, so beat 16 is step 0 again and beat 17 is step 1.
    u32 Step() const { return u32(Clock().GetBeatCounter()) & 15u; }

    void Frame()
    {
        m_Level->Update(m_FrameMs);
        m_Level->PostUpdate(m_FrameMs);
    }
    void NextBeat()
    {
        const s32 beat = Clock().GetBeatCounter();
        // A beat is 50 frames at 10 ms. The limit of 2000 ends the loop when the clock stands
        // still instead of hanging the test.
        for (int i = 0; i < 2000 && Clock().GetBeatCounter() == beat; ++i)
        {
            Frame();
        }
    }
    // Past the count-in, right after the dispatched beat of step 0.
    void ToBarStart()
    {
        for (int i = 0; i < 16 && Clock().IsCountingIn(); ++i)
        {
            NextBeat();
        }
        ASSERT_FALSE(Clock().IsCountingIn());
        // At least one more beat always passes, so a call made on step 0 goes on to the start of
        // the next bar and the helper returns just after a beat was dispatched.
        NextBeat();
        while (Step() != 0)
        {
            NextBeat();
        }
    }
    // Frames until the beat position reaches ms (within the current beat).
    void ToBeatPosition(f32 ms)
    {
        // Stops at the first frame at or past the target: with positions on multiples of ten, 105
        // ends at 110. The target must lie below the beat's 500 ms, or the position wraps before
        // reaching it and the loop runs out after 100 frames.
        for (int i = 0; i < 100 && Clock().GetBeatPositionMs() < ms; ++i)
        {
            Frame();
        }
    }

    // An asset without an actor counts as not shown, just as one without a physics component
    // counts as having no body on.
    static bool Shown(const game::CAsset& asset)
    {
        return asset.GetActor() != nullptr && asset.GetActor()->IsVisible();
    }
    static bool BodyOn(const game::CAsset& asset)
    {
        return asset.GetPhysic() != nullptr && asset.GetPhysic()->IsEnabled();
    }
    template <class T> static u32 FreeIn(game::CAssetSpawnerManager<T>& pool)
    {
        u32 free = 0;
        for (u32 i = 0; i < pool.GetCount(); ++i)
        {
            // A pooled object is free while it is disabled.
            free += pool.Get(i)->m_Disabled ? 1 : 0;
        }
        return free;
    }
    game::CContactInfo PlayerContact(s32 kind = game::eContactBegin, game::SBodyRecord* self = nullptr) const
    {
        game::CContactInfo contact{};
        contact.m_Kind = kind;
        contact.m_OtherAsset = m_Level->GetPlayer();
        contact.m_SelfBody = self;
        return contact;
    }

    // The doubles are declared before the world and the level, so they are registered first and
    // destroyed last, and the objects find them for the whole life of the level.
    CClubRockSounds m_Sounds;
    CClubRockHost m_Host;
    CClubRockEffects m_Effects;
    test_assets::CLevelWorld m_World{{{'C', {"c0", "rock"}}}};
    std::unique_ptr<game::CLevel> m_Level;
    u32 m_FrameMs = kFrameMs;

private:
    template <class T> static void GiveModels(game::CAssetSpawnerManager<T>& pool)
    {
        for (u32 i = 0; i < pool.GetCount(); ++i)
        {
            game::CComponentActor* actor = pool.Get(i)->GetActor();
            // An actor that already has a model is left alone. The others start hidden, so Shown
            // turns true only when the object itself makes them visible.
            if (actor != nullptr && actor->GetModel() == nullptr)
            {
                actor->SetModel(Kavu::CreateEmptyActor("pooled"));
                actor->SetVisible(false);
            }
        }
    }
};

} // namespace test_objects
