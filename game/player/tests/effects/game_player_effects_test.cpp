// The player's effects: the trail's emission by fever, speed, state and
// power; the afterimage path and its points; one-shot effects by theme with
// their mirror copies, places and scales; the mirror's emissions and offset;
// the super power's power fever and textures; the SPI1 loop's request.
#include "jx_player/effects/game_player_effect_keys.h"
#include "jx_player/effects/game_player_particles.h"
#include "jx_player/record/game_asset_player.h"

#include "jx_assets/actor/game_component_actor.h"

#include "jx_app/settings/game_settings.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/texture/kavu_texture_manager.h"

#include "jx_core/names/jx_crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace
{

using game::CAssetPlayer;
using game::PlayerState;

// One recorded request, whichever way it came. A placed effect fills the position and turn and
// keeps a null parent with scale 1; a parented one fills the parent and scale instead. Both spawn
// methods fill the fields by position in a brace list, so the member order must match those lists.
struct SSpawn
{
    u32 m_Key;
    CKVector3 m_At;
    f32 m_Turn;
    Kavu::CNode* m_Parent;
    f32 m_Scale;
};

// Records what the player asks of the particle system.
class CRecordedParticles final : public game::IPlayerParticles
{
public:
    // The recorder installs itself as the particle system the player talks to, and its destructor
    // takes it out again, so no pointer to a dead recorder is left for the next test.
    CRecordedParticles() { game::SetPlayerParticles(this); }
    ~CRecordedParticles() override { game::SetPlayerParticles(nullptr); }
    u32 SpawnAt(u32 key, const CKVector3& at, f32 turn) override
    {
        m_Spawns.push_back({key, at, turn, nullptr, 1.0f});
        // The size is read after the push, so the first spawn returns 101 and the second 102.
        // These stay clear of the small ids the tests set by hand. Clearing the list starts the
        // numbering again at 101.
        return u32(100 + m_Spawns.size());
    }
    u32 SpawnUnder(u32 key, Kavu::CNode* parent, f32 scale) override
    {
        m_Spawns.push_back({key, CKVector3(), 0.0f, parent, scale});
        return u32(100 + m_Spawns.size());
    }
    // A later call for the same id replaces the earlier pair, so the map holds the latest request
    // per instance. An id with no entry was not asked for since the map was last cleared.
    void SetEmission(u32 id, f32 multiplier, f32 second) override { m_Emission[id] = {multiplier, second}; }
    void SetPaused(u32 id, bool paused) override { m_Paused[id] = paused; }
    void Stop(u32) override {}

    std::vector<SSpawn> m_Spawns;
    std::map<u32, bool> m_Paused;
    std::map<u32, std::pair<f32, f32>> m_Emission;
};

// Stand-alone instance ids, all different and not 0, because 0 means that no instance was made.
constexpr u32 TRAIL = 5;
constexpr u32 MIRROR_TRAIL = 6;
constexpr u32 MIRROR_FEVER = 7;
constexpr u32 POWER_FEVER = 8;

class PlayerEffects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The ids go straight into the player's fields, as if the effects had already been
        // spawned. The spawn list therefore starts empty and each test counts just its own
        // one-shots.
        m_Player.m_TrailEffect = TRAIL;
        m_Player.m_MirrorTrailEffect = MIRROR_TRAIL;
        m_Player.m_MirrorFeverEffect = MIRROR_FEVER;
        m_Player.m_PowerFeverEffect = POWER_FEVER;
    }
    f32 Emission(u32 id) const
    {
        auto found = m_Particles.m_Emission.find(id);
        // The -1 tells "no emission was ever set" from "emission was set to 0", a difference
        // several tests rest on.
        return found != m_Particles.m_Emission.end() ? found->second.first : -1.0f;
    }
    // The move comes before the update, so each update samples the new position. A 16 ms frame is
    // exactly one path sample: four frames of 1 unit from the origin store x = 1, 2, 3 and 4.
    void Frames(u32 count, const CKVector3& step)
    {
        for (u32 i = 0; i < count; ++i)
        {
            m_Player.SetPosition(m_Player.GetWorldPosition() + step);
            m_Player.PostUpdate(16);
        }
    }

    // Members are built in this order and destroyed in reverse. The recorder is in place before
    // the player exists and goes after it, so an effect call during the player's construction or
    // destruction still has a receiver.
    CRecordedParticles m_Particles;
    game::CGameSettings m_Settings;
    CAssetPlayer m_Player;
};

TEST_F(PlayerEffects, TrailEmissionFollowsFeverSpeedStateAndPower)
{
    struct SCase
    {
        f32 m_Fever;
        f32 m_Speed;
        PlayerState m_State;
        bool m_Power;
        f32 m_Emission;
    };
    // At fever 0.9 and speed 6, running gives half of what jumping gives (0.45 against 0.9), and
    // speed 5 gives nothing. At 0.7 and below the rows give a flat 0.5 whatever the speed, and the
    // power doubles that to 1.
    const SCase cases[] = {
        {0.9f, 6.0f, PlayerState::Run, false, 0.45f}, {0.9f, 6.0f, PlayerState::Jump, false, 0.9f},
        {0.9f, 5.0f, PlayerState::Run, false, 0.0f},  {0.7f, 6.0f, PlayerState::Run, false, 0.5f},
        {0.2f, 0.0f, PlayerState::Idle, false, 0.5f}, {0.2f, 0.0f, PlayerState::Idle, true, 1.0f},
    };
    for (const SCase& c : cases)
    {
        m_Player.m_FeverLevel = c.m_Fever;
        m_Player.m_Velocity = CKVector3(0.0f, 0.0f, c.m_Speed);
        m_Player.m_State = c.m_State;
        m_Player.m_SuperPower = c.m_Power;
        m_Player.UpdateTrailEffect();
        EXPECT_FLOAT_EQ(c.m_Emission, Emission(TRAIL)) << c.m_Fever << " " << c.m_Speed;
    }
    // The mirror trail follows only while the mirror is on.
    EXPECT_EQ(-1.0f, Emission(MIRROR_TRAIL));
    m_Player.m_MirrorActive = true;
    // The last table row left the power on, so it is cleared to get back to the first row's
    // conditions. The velocity now lies along x instead of z, and the same 0.45 shows that either
    // axis counts as speed.
    m_Player.m_SuperPower = false;
    m_Player.m_FeverLevel = 0.9f;
    m_Player.m_Velocity = CKVector3(6.0f, 0.0f, 0.0f);
    m_Player.m_State = PlayerState::Run;
    m_Player.UpdateTrailEffect();
    EXPECT_FLOAT_EQ(0.45f, Emission(MIRROR_TRAIL));
}

TEST_F(PlayerEffects, StoppingTheTrailKeepsItWhileTheFeverIsHighAndShown)
{
    m_Player.m_FeverLevel = 0.9f;
    m_Player.StopTrailEffect();
    // Still -1: with a high fever and a visible player the stop asks nothing of the particle
    // system, rather than setting the same emission again.
    EXPECT_EQ(-1.0f, Emission(TRAIL));
    m_Player.m_Shown = false;
    m_Player.StopTrailEffect();
    EXPECT_EQ(0.0f, Emission(TRAIL));
    // The mirror trail is stopped along with the main one, although this test never switches the
    // mirror on.
    EXPECT_EQ(0.0f, Emission(MIRROR_TRAIL));
    // The zeros from the hidden case are wiped, so the 0 found below can come only from the change
    // of state.
    m_Particles.m_Emission.clear();
    m_Player.m_Shown = true;
    m_Player.m_FeverLevel = 0.7f;
    m_Player.SetState(PlayerState::Fall);
    EXPECT_EQ(0.0f, Emission(TRAIL));
}

TEST_F(PlayerEffects, AStandingPlayerHasAPathButNoAfterimages)
{
    Frames(10, CKVector3());
    EXPECT_EQ(10u, m_Player.m_AfterimagePath.GetCount());
    // Path samples are taken by time, but images are placed by distance. Ten samples at one spot
    // have no length between them and so give no image.
    EXPECT_EQ(0u, m_Player.m_Look.m_AfterimageCount);
    EXPECT_EQ(0u, m_Player.m_Look.m_AfterimagesShown);
    // The path keeps the 15 newest positions; 24 ms give one and keep 8.
    Frames(10, CKVector3());
    EXPECT_EQ(CAssetPlayer::AFTERIMAGE_PATH, m_Player.m_AfterimagePath.GetCount());
    m_Player.m_AfterimagePath.Clear();
    m_Player.m_GhostTimer = 0;
    m_Player.PostUpdate(24);
    EXPECT_EQ(1u, m_Player.m_AfterimagePath.GetCount());
    EXPECT_EQ(8u, m_Player.m_GhostTimer);
}

TEST_F(PlayerEffects, AfterimagesEveryHalfUnitOfPathNewestFirstAndFading)
{
    std::vector<std::unique_ptr<Kavu::CActor>> ghosts;
    for (u32 i = 0; i < CAssetPlayer::AFTERIMAGE_POINTS; ++i)
    {
        ghosts.emplace_back(Kavu::CreateEmptyActor("ghost"));
        m_Player.m_AfterimageActors.PushBack(ghosts.back().get());
    }
    // Four frames of 1 unit: 3 units of path, six points.
    Frames(4, CKVector3(1.0f, 0.0f, 0.0f));
    ASSERT_EQ(6u, m_Player.m_Look.m_AfterimageCount);
    // One bit per image, bit 0 for the newest: six images set the six lowest bits. The 3 units
    // from x = 4 back to x = 1, at half a unit each, give images at 4, 3.5, 3, 2.5, 2 and 1.5.
    EXPECT_EQ(0x3Fu, m_Player.m_Look.m_AfterimagesShown);
    CKVector3 newest, scale;
    ghosts[0]->GetRoot()->GetLocalTransformer().GetPosition(newest);
    EXPECT_FLOAT_EQ(4.0f, newest.x);
    CKVector3 oldest;
    ghosts[5]->GetRoot()->GetLocalTransformer().GetPosition(oldest);
    EXPECT_FLOAT_EQ(1.5f, oldest.x);
    ghosts[5]->GetRoot()->GetLocalTransformer().GetScale(scale);
    // The shrink is spread over the current count: image 5 of 6 loses 5/6 of 0.2 and ends at about
    // 0.833. With more images the same index would shrink less.
    EXPECT_FLOAT_EQ(1.0f - 5.0f * 0.2f / 6.0f, scale.x);

    // A long run is capped at 30 points; once they exist, the path
    // positions already passed go.
    u32 most = 0;
    for (u32 i = 0; i < 14; ++i)
    {
        Frames(1, CKVector3(3.0f, 0.0f, 0.0f));
        ASSERT_LE(m_Player.m_Look.m_AfterimageCount, CAssetPlayer::AFTERIMAGE_POINTS);
        if (m_Player.m_Look.m_AfterimageCount == CAssetPlayer::AFTERIMAGE_POINTS)
        {
            EXPECT_TRUE(m_Player.m_Look.IsAfterimageShown(29));
            EXPECT_LT(m_Player.m_AfterimagePath.GetCount(), 6u);
        }
        // The checks for a full set sit inside a condition, so the highest count is kept and
        // compared after the loop. Without it, a run that stayed below 30 would pass without those
        // checks being made.
        most = std::max(most, m_Player.m_Look.m_AfterimageCount);
    }
    EXPECT_EQ(CAssetPlayer::AFTERIMAGE_POINTS, most);

    // Hidden: everything goes, and stays gone at the next frame.
    m_Player.SetHidden(true);
    // The step is long enough for new images if the player were visible, so an empty mask here
    // shows that hiding also holds back new ones.
    Frames(1, CKVector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(0u, m_Player.m_Look.m_AfterimagesShown);
    // The ghosts belong to this test body while the player belongs to the fixture and outlives
    // them, so its plain pointers must be dropped before the body ends.
    m_Player.m_AfterimageActors.Clear();
}

TEST(PlayerEffectKeys, ThemesLevelsPowerAndMirrorCopies)
{
    using game::PlayerEffectKey;
    // A 'D' level other than 1 and 2 is the 'A' column, power included...
    EXPECT_EQ(PlayerEffectKey(game::eEffectAction, {'A', 0}, true).m_Key,
              PlayerEffectKey(game::eEffectAction, {'D', 3}, true).m_Key);
    // This guards the equality above, which would also hold if the power flag were ignored
    // altogether.
    EXPECT_NE(PlayerEffectKey(game::eEffectAction, {'A', 0}, true).m_Key,
              PlayerEffectKey(game::eEffectAction, {'A', 0}, false).m_Key);
    // ...but the impact's and offset's power keys are the 'A' theme's only.
    EXPECT_NE(PlayerEffectKey(game::eEffectImpact, {'A', 0}, true).m_Key,
              PlayerEffectKey(game::eEffectImpact, {'D', 3}, true).m_Key);
    EXPECT_EQ(KCRC32String("electro_pulse_power"), PlayerEffectKey(game::eEffectOffset, {'A', 0}, true).m_Key);
    // Here the power is on and the key is still the plain pulse, because the letter is not 'A'.
    EXPECT_EQ(KCRC32String("electro_pulse"), PlayerEffectKey(game::eEffectPulse, {'Q', 0}, true).m_Key);
    // The disco and dub levels and the tutorial's action have no mirror copy.
    EXPECT_FALSE(PlayerEffectKey(game::eEffectAction, {'D', 1}, false).m_Mirror);
    EXPECT_FALSE(PlayerEffectKey(game::eEffectAction, {'Z', 0}, false).m_Mirror);
    // The same letter 'Z' has no mirror copy for the action but has one for the pulse, so the flag
    // depends on effect and theme together.
    EXPECT_TRUE(PlayerEffectKey(game::eEffectPulse, {'Z', 0}, false).m_Mirror);
    // The tutorial's death is the other letters'.
    EXPECT_EQ(PlayerEffectKey(game::eEffectDeath, {'Q', 0}, false).m_Key,
              PlayerEffectKey(game::eEffectDeath, {'Z', 0}, false).m_Key);
}

TEST_F(PlayerEffects, OneShotsAboveThePlayerTurnedOrUnderTheOffsetNode)
{
    m_Settings.SetThemeLetter('B');
    m_Player.SetPosition(CKVector3(2.0f, 0.0f, 1.0f));
    m_Player.SpawnActionEffect();
    m_Player.PlayDeathEffect();
    ASSERT_EQ(2u, m_Particles.m_Spawns.size());
    EXPECT_EQ(0x48c7781eu, m_Particles.m_Spawns[0].m_Key);
    // The player stands at z = 1, so the effect appears half a unit above his position.
    EXPECT_FLOAT_EQ(1.5f, m_Particles.m_Spawns[0].m_At.z);
    EXPECT_FLOAT_EQ(0.0f, m_Particles.m_Spawns[0].m_Turn);
    // The death effect gets a quarter turn in radians, while the action effect before it got none.
    EXPECT_FLOAT_EQ(1.5707963f, m_Particles.m_Spawns[1].m_Turn);
    // The player keeps the id the spawn returned. The action effect took 101, so the death effect,
    // second in the list, is 102.
    EXPECT_EQ(102u, m_Player.m_DeathEffect);

    // With the mirror, a second instance at the mirror copy.
    m_Player.m_MirrorActive = true;
    m_Particles.m_Spawns.clear();
    m_Player.PlaySlamImpactEffect();
    EXPECT_EQ(2u, m_Particles.m_Spawns.size());

    // The power's pulse is half as large again, under "dummy_fx_offset".
    Kavu::CNode offset;
    m_Player.m_FxOffsetNode = &offset;
    m_Player.m_MirrorActive = false;
    m_Player.m_SuperPower = true;
    m_Settings.SetThemeLetter('A');
    m_Particles.m_Spawns.clear();
    m_Player.PlayPulseEffect();
    ASSERT_EQ(1u, m_Particles.m_Spawns.size());
    EXPECT_EQ(KCRC32String("electro_pulse_power"), m_Particles.m_Spawns[0].m_Key);
    // A parent is recorded only by the parented spawn, so this also proves which of the two calls
    // was used.
    EXPECT_EQ(&offset, m_Particles.m_Spawns[0].m_Parent);
    EXPECT_FLOAT_EQ(1.5f, m_Particles.m_Spawns[0].m_Scale);
}

TEST_F(PlayerEffects, MirrorFeverEmissionOffsetAndSwitchingOff)
{
    game::CComponentActor* mirror = m_Player.AddComponent<game::CComponentActor>();
    m_Player.m_MirrorActor = mirror;
    m_Player.m_FeverLevel = 0.9f;
    m_Player.ActivateMirror(0, 3.0f);
    EXPECT_FLOAT_EQ(0.7f, m_Particles.m_Emission[MIRROR_FEVER].first);
    EXPECT_FLOAT_EQ(1.7f, m_Particles.m_Emission[MIRROR_FEVER].second);
    m_Player.SetPosition(CKVector3(2.0f, 0.0f, 1.0f));
    // A frame of 0 ms refreshes the mirror's offset without advancing any timer.
    m_Player.PostUpdate(0);
    // Axis 0 reflects about the height 3: the player at z = 1 has his copy at 2 * 3 - 1 = 5, which
    // is an offset of 4.
    EXPECT_FLOAT_EQ(4.0f, mirror->GetOffset().z);
    EXPECT_FLOAT_EQ(0.0f, mirror->GetOffset().x);
    // Any other axis reflects about the vertical line x = value.
    m_Player.m_FeverLevel = 0.5f;
    m_Player.ActivateMirror(1, 5.0f);
    EXPECT_FLOAT_EQ(0.0f, m_Particles.m_Emission[MIRROR_FEVER].first);
    EXPECT_FLOAT_EQ(1.0f, m_Particles.m_Emission[MIRROR_FEVER].second);
    m_Player.PostUpdate(0);
    // The player is still at x = 2, so about x = 5 the copy stands at 2 * 5 - 2 = 8, an offset of
    // 6.
    EXPECT_FLOAT_EQ(6.0f, mirror->GetOffset().x);

    m_Player.DisableMirror();
    EXPECT_FALSE(m_Player.m_MirrorActive);
    EXPECT_EQ(0.0f, Emission(MIRROR_TRAIL));
    EXPECT_EQ(0.0f, Emission(MIRROR_FEVER));
}

TEST_F(PlayerEffects, SuperPowerSwitchesThePowerFeverAndSpiLoopFollowsItsRequest)
{
    m_Player.ActiveSuperPower(true, 2.0f);
    EXPECT_TRUE(m_Player.m_SuperPower);
    EXPECT_FLOAT_EQ(2.0f, m_Player.m_SuperPowerFactor);
    EXPECT_EQ(1.0f, Emission(POWER_FEVER));
    m_Player.ActiveSuperPower(false, 1.0f);
    EXPECT_EQ(0.0f, Emission(POWER_FEVER));

    m_Player.RequestSpiLoop();
    m_Player.PostUpdate(16);
    EXPECT_TRUE(m_Player.m_SpiLoopPlaying);
    EXPECT_FALSE(m_Player.m_SpiLoopRequested);
    // A request lasts for one update, which uses it up. The loop plays on only if it is asked for
    // again before the next update; the third update below has no request and stops it.
    m_Player.RequestSpiLoop();
    m_Player.PostUpdate(16);
    EXPECT_TRUE(m_Player.m_SpiLoopPlaying);
    m_Player.PostUpdate(16);
    EXPECT_FALSE(m_Player.m_SpiLoopPlaying);
}

TEST_F(PlayerEffects, PauseAndResumeReachEveryEffectInstance)
{
    m_Player.m_FeverEffect = 9;
    m_Player.m_PulseEffect = 10;
    m_Player.Pause();
    EXPECT_TRUE(m_Player.m_Paused);
    const std::map<u32, bool> paused = {
        {TRAIL, true}, {MIRROR_TRAIL, true}, {MIRROR_FEVER, true}, {POWER_FEVER, true}, {9, true}, {10, true}};
    // Comparing the whole map catches an unexpected id as well as a missing one.
    EXPECT_EQ(paused, m_Particles.m_Paused);
    m_Player.Resume();
    EXPECT_FALSE(m_Particles.m_Paused[TRAIL]);
    EXPECT_FALSE(m_Particles.m_Paused[10]);
    // An instance id of 0 (none made) is never asked.
    EXPECT_EQ(0u, m_Particles.m_Paused.count(0));
}

// ---- the super power's textures ------------------------------------------------

class CPowerMaterials final : public Kavu::CMaterialManager
{
public:
    CPowerMaterials() : Kavu::CMaterialManager(64, 16) {}
    Kavu::CMaterial* CreateMaterial(const char*, u32) override { return new Kavu::CMaterial(); }
};

// A mesh entity whose material is given by key (no geometry needed).
class CMeshDouble final : public Kavu::CEntity
{
public:
    // The double holds just a material key; the player's texture switch reaches the material
    // through it.
    explicit CMeshDouble(u32 material) : m_Material(material) {}
    u32 GetMaterialCount() override { return 1; }
    u32 GetMaterial(u32 index) override { return index == 0 ? m_Material : 0; }
    u32 m_Material;
};

struct CTextureDescriptorProbe
{
    Kavu::CTextureDescriptor* m_Descriptor;
    // The probe keeps a bare pointer and not a handle, so looking at the count does not change it.
    // It is valid only while something else holds the texture.
    u32 Count() const { return m_Descriptor->GetRefCount(); }
};

class PlayerPowerTextures : public PlayerEffects
{
protected:
    void SetUp() override
    {
        PlayerEffects::SetUp();
        m_Textures.GetTextureHandle("pl_walk_jump", &m_Plain);
        // The ghost texture is deliberately not fetched here, because the test first needs a power
        // switch at which it is unknown.
        m_Textures.GetTextureHandle("pl_power_wall", &m_Wall);
        for (Kavu::CActor** wall : {&m_Player.m_WallModelLeft, &m_Player.m_WallModelRight, &m_Player.m_MirrorWallLeft,
                                    &m_Player.m_MirrorWallRight})
        {
            *wall = Model("wall", 2);
        }
        m_Player.m_AfterimageActors.PushBack(Model("ghost", 1));
        m_Player.m_Look.m_MirrorMeshActors[0] = Model("mirror_mesh", 1);
    }
    void TearDown() override
    {
        // The models belong to this fixture, whose members are destroyed before the base's player.
        // The player's plain pointers to them must therefore be cleared here first.
        m_Player.m_WallModelLeft = m_Player.m_WallModelRight = nullptr;
        m_Player.m_MirrorWallLeft = m_Player.m_MirrorWallRight = nullptr;
        m_Player.m_AfterimageActors.Clear();
        m_Player.m_Look.m_MirrorMeshActors[0] = nullptr;
    }
    // A model of meshes that each wear "pl_walk_jump" on a material of their own.
    Kavu::CActor* Model(const char* name, u32 meshes)
    {
        Kavu::CActor* model = Kavu::CreateEmptyActor(name);
        for (u32 i = 0; i < meshes; ++i)
        {
            // The model count changes only once a model is finished, so the first wall's meshes
            // get "wall0_0" and "wall0_1" and the next wall's "wall1_0". Distinct names give
            // distinct materials, so a texture set on one mesh leaves the others alone.
            const std::string material = std::string(name) + std::to_string(m_Models.size()) + "_" + std::to_string(i);
            const u32 key = m_Materials.CreateByName(material.c_str(), Kavu::CLASS_TAG_MATERIAL);
            Kavu::CMaterialSettings& settings = m_Materials.Find(key)->GetSettings();
            // A new material has no parameters, so the texture slot has to be added before a
            // texture can be set in it.
            EXPECT_NE(nullptr, settings.AddParameter(1, "DiffuseTexture", Kavu::PARAM_TEXTURE));
            settings.SetTexture(KCRC32String("DiffuseTexture"), m_Plain);
            CMeshDouble* mesh = new CMeshDouble(key);
            mesh->SetParent(model->GetRoot(), false);
            model->AddNode(mesh);
        }
        m_Models.emplace_back(model);
        return model;
    }
    static u32 Worn(Kavu::CActor* model, u32 mesh)
    {
        Kavu::IMaterial* material = Kavu::FindMaterial(model->GetEntity(mesh)->GetMaterial(0));
        Kavu::CMaterialSettings& settings = material->GetSettings();
        u32 key = 0;
        // The parameter's value is raw bytes that begin with the texture's key; copying them
        // avoids reading through a wrongly typed pointer. The parameter must exist, as it does on
        // meshes made by Model.
        std::memcpy(&key, settings.GetValue(*settings.FindByHash(KCRC32String("DiffuseTexture"))), 4);
        return key;
    }

    // The manager outlives the materials, whose settings hold references on
    // its textures until they go.
    Kavu::CTextureManager m_Textures;
    CPowerMaterials m_Materials;
    Kavu::TTextureHandle m_Plain;
    Kavu::TTextureHandle m_Wall;
    // Declared last and so destroyed first: the meshes go while the materials they name still
    // exist.
    std::vector<std::unique_ptr<Kavu::CActor>> m_Models;
};

TEST_F(PlayerPowerTextures, WallsFirstMeshesAfterimagesAndMirrorMeshesWearThePowerTextures)
{
    const u32 plain = m_Plain.GetDescriptor()->GetKey();
    ASSERT_EQ(game::PLAYER_POWER_WALL_TEXTURE, m_Wall.GetDescriptor()->GetKey());
    // The ghost texture is not known yet: those meshes stay as they are.
    m_Player.ActiveSuperPower(true, 1.0f);
    for (Kavu::CActor* wall :
         {m_Player.m_WallModelLeft, m_Player.m_WallModelRight, m_Player.m_MirrorWallLeft, m_Player.m_MirrorWallRight})
    {
        EXPECT_EQ(game::PLAYER_POWER_WALL_TEXTURE, Worn(wall, 0));
        EXPECT_EQ(plain, Worn(wall, 1));
    }
    EXPECT_EQ(plain, Worn(m_Player.m_AfterimageActors[0], 0));
    EXPECT_EQ(plain, Worn(m_Player.m_Look.m_MirrorMeshActors[0], 0));
    // The four wall meshes hold the texture by themselves.
    CTextureDescriptorProbe wall{m_Wall.GetDescriptor()};
    // With the test's own handle released, the four references left are one for each wall's first
    // mesh.
    m_Wall.Release();
    EXPECT_EQ(4u, wall.Count());

    Kavu::TTextureHandle ghost;
    m_Textures.GetTextureHandle("pl_power_ghost", &ghost);
    ASSERT_EQ(game::PLAYER_POWER_GHOST_TEXTURE, ghost.GetDescriptor()->GetKey());
    // Switching on again without switching off dresses the meshes that were skipped before, now
    // that their texture can be found.
    m_Player.ActiveSuperPower(true, 1.0f);
    EXPECT_EQ(game::PLAYER_POWER_GHOST_TEXTURE, Worn(m_Player.m_AfterimageActors[0], 0));
    EXPECT_EQ(game::PLAYER_POWER_GHOST_TEXTURE, Worn(m_Player.m_Look.m_MirrorMeshActors[0], 0));
    // Setting the wall texture a second time on the same meshes must not add references, so the
    // count stays at four.
    EXPECT_EQ(4u, wall.Count());
    // Three holders: the local handle, the afterimage's mesh and the mirror's mesh.
    EXPECT_EQ(3u, ghost.GetDescriptor()->GetRefCount());
}

} // namespace
