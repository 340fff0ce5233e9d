// Loading a variant's models, its tuning and sounds, and letting them go.
#include "jx_player/effects/game_player_particles.h"
#include "jx_player/tuning/game_player_tuning.h"
#include "jx_player/variants/game_player_variants.h"

#include "jx_assets/actor/game_component_actor.h"

#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/sequence/game_animation_sequence.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/scene/kavu_node.h"

#include <cstdio>

namespace game
{

namespace
{

constexpr u32 VARIANT_TRAIL_FLAG = 0x10000000;

// Packs four characters into one number, the first in the top byte: JUMP becomes 0x4A554D50. The
// parameter is an array of five chars, ending null included, so a literal of another length does
// not compile.
constexpr u32 VariantCode(const char (&text)[5])
{
    return (u32(u8(text[0])) << 24) | (u32(u8(text[1])) << 16) | (u32(u8(text[2])) << 8) | u32(u8(text[3]));
}

// A model actor: loaded (or cloned), its render data prepared, under the
// scene's root.
Kavu::CActor* LoadVariantActor(const char* path)
{
    Kavu::CActor* actor = Kavu::LoadActorWithResources(path);
    if (actor == nullptr)
    {
        return nullptr;
    }
    actor->PrepareRender(0);
    actor->AddToScene(nullptr);
    return actor;
}

// Takes the pointer by reference so that the owner's own variable ends as null; a second call on
// it then does nothing.
void DeleteVariantActor(Kavu::CActor*& actor)
{
    if (actor == nullptr)
    {
        return;
    }
    actor->RemoveFromScene();
    delete actor;
    actor = nullptr;
}

Kavu::CAnimation* FindVariantAnimation(Kavu::CActor* actor, const char* name)
{
    if (actor == nullptr)
    {
        return nullptr;
    }
    CActorSequenceModel model(actor);
    return model.FindAnimation(name);
}

// A wall-slide model: hidden, flagged for the trail stage when asked, its
// animation of the same name started once.
Kavu::CActor* LoadWallModel(const char* prefix, const char* suffix, bool trailFlag)
{
    char path[128];
    PlayerVariant::ModelPath(prefix, suffix, path);
    Kavu::CActor* wall = LoadVariantActor(path);
    if (wall == nullptr)
    {
        return nullptr;
    }
    wall->SetVisible(false);
    if (trailFlag)
    {
        for (Kavu::CNode* entity : wall->GetEntities())
        {
            static_cast<Kavu::CEntity*>(entity)->SetRenderFlag(VARIANT_TRAIL_FLAG);
        }
    }
    char animation[64];
    std::snprintf(animation, sizeof(animation), "%s%s", prefix, suffix);
    if (Kavu::CAnimation* start = FindVariantAnimation(wall, animation))
    {
        start->Play(1, false);
    }
    return wall;
}

// Loads the same ghost model once per afterimage and once per mirror mesh. The lists are appended
// to and the slots overwritten, so Destroy has to run before a variant is loaded again.
void LoadAfterimagesAndMirrorMeshes(CAssetPlayer& player, const SPlayerVariantLook& look)
{
    char ghost[128];
    PlayerVariant::ModelPath(look.m_Prefix, "_ghost", ghost);
    for (u32 i = 0; i < CAssetPlayer::AFTERIMAGE_POINTS; ++i)
    {
        Kavu::CActor* actor = LoadVariantActor(ghost);
        // A failed load is stored as null too, which keeps the list index equal to the afterimage
        // number.
        player.m_AfterimageActors.PushBack(actor);
        // With the flag set, points 0 to 3 show and 4 onwards hide, matching the four that
        // SetHiddenFirstFour handles without super power.
        player.SetAfterimageShown(i, !(look.m_HideAfterimagesFrom4 && i >= 4));
    }
    for (u32 i = 0; i < CAssetPlayer::MIRROR_MESHES; ++i)
    {
        Kavu::CActor* mesh = LoadVariantActor(ghost);
        player.m_Look.m_MirrorMeshActors[i] = mesh;
        if (mesh != nullptr)
        {
            mesh->SetVisible(false);
            // Only the root node is listed here; the actor is kept for deletion in
            // m_MirrorMeshActors. Missing meshes are skipped, so an index in this list may differ
            // from the slot number.
            player.m_MirrorMeshes.PushBack(mesh->GetRoot());
        }
    }
}

// Starts from a default set, so the three extra loops keep their defaults unless extraLoops is
// true, as it is for Dub. The normal, wall and alternate jumps share one code.
void SetVariantSounds(CAssetPlayer& player, bool extraLoops)
{
    SPlayerSoundSet set;
    set.m_Jump = VariantCode("JUMP");
    set.m_WallJump = VariantCode("JUMP");
    set.m_Dash = VariantCode("DASH");
    set.m_ChainedDash = VariantCode("DAS2");
    set.m_JumpAlt = VariantCode("JUMP");
    set.m_PoundStart = VariantCode("GROU");
    set.m_Loops[SPlayerSoundSet::eLoopRun] = VariantCode("WALK");
    set.m_Loops[SPlayerSoundSet::eLoopWall] = VariantCode("WALL");
    set.m_PoundImpact = VariantCode("GPIM");
    if (extraLoops)
    {
        set.m_Loops[SPlayerSoundSet::eLoopExtra1] = VariantCode("PML0");
        set.m_Loops[SPlayerSoundSet::eLoopExtra2] = VariantCode("PML1");
        set.m_Loops[SPlayerSoundSet::eLoopExtra3] = VariantCode("PML2");
    }
    player.m_Sounds = set;
    player.m_StoredSounds = set;
    player.m_IdleTime = 0;
}

// The player and the mirror get actors of their own because both copies can show a wall model at
// the same time. A model that fails to load leaves its pointer null.
void LoadWallModels(CAssetPlayer& player, const SPlayerVariantLook& look)
{
    player.m_WallModelLeft = LoadWallModel(look.m_Prefix, "_wall_L", look.m_TrailFlag);
    player.m_WallModelRight = LoadWallModel(look.m_Prefix, "_wall", look.m_TrailFlag);
    player.m_MirrorWallLeft = LoadWallModel(look.m_Prefix, "_wall_L", look.m_TrailFlag);
    player.m_MirrorWallRight = LoadWallModel(look.m_Prefix, "_wall", look.m_TrailFlag);
}

void LoadDeathActor(CAssetPlayer& player, const SPlayerVariantLook& look)
{
    char path[128];
    PlayerVariant::ModelPath(look.m_Prefix, "_respawn", path);
    player.m_Look.m_DeathActor = LoadVariantActor(path);
    if (player.m_Look.m_DeathActor == nullptr)
    {
        return;
    }
    player.m_Look.m_DeathActor->SetVisible(false);
    char animation[64];
    std::snprintf(animation, sizeof(animation), "%s_respawn", look.m_Prefix);
    player.m_Look.m_DeathAnimation = FindVariantAnimation(player.m_Look.m_DeathActor, animation);
}

void ReloadMirrorBody(CAssetPlayer& player, const SPlayerVariantLook& look)
{
    CComponentActor* mirror = player.m_MirrorActor;
    if (mirror == nullptr)
    {
        return;
    }
    char body[128];
    PlayerVariant::ModelPath(look.m_Prefix, "", body);
    mirror->ReloadModel(body, nullptr, 1, true);
    mirror->SetVisible(false);
    if (look.m_TrailFlag)
    {
        mirror->SetEntityFlags(VARIANT_TRAIL_FLAG);
    }
}

} // namespace

// For prefix abc and suffix _wall the path is common/assets/characters/abc/abc_wall.dae. The array
// reference keeps the size of 128 known to sizeof; a longer result is cut at 127 characters.
void PlayerVariant::ModelPath(const char* prefix, const char* suffix, char (&out)[128])
{
    std::snprintf(out, sizeof(out), "common/assets/characters/%s/%s%s.dae", prefix, prefix, suffix);
}

// Models, tuning and sounds are put in place before InitPlayer is called. The player's own body is
// used as it already is; only the mirror's body is reloaded, unlike in InitDisco.
void PlayerVariant::InitStandard(CAssetPlayer& player, const SPlayerVariantLook& look)
{
    LoadAfterimagesAndMirrorMeshes(player, look);
    CPlayerTuning& tuning = CPlayerTuning::Get();
    tuning.ReadBaseSet(player);
    if (look.m_PowerTuning)
    {
        tuning.ReadPowerSet(player);
    }
    const bool dub = look.m_Family == EPlayerLookFamily::Dub;
    SetVariantSounds(player, dub);
    LoadWallModels(player, look);
    ReloadMirrorBody(player, look);
    LoadDeathActor(player, look);
    if (dub)
    {
        // 63 sets the lowest six bits of the mask and clears the others.
        player.m_ActionMask = 63;
    }
    player.InitPlayer();
    CComponentActor* actor = player.GetActor();
    if (look.m_TrailFlag && actor != nullptr)
    {
        actor->SetEntityFlags(VARIANT_TRAIL_FLAG);
    }
    if (look.m_Family == EPlayerLookFamily::Tuto && actor != nullptr && actor->GetModel() != nullptr)
    {
        // This covers the time before the first animation request; ApplyLook hides the tutorial's
        // glow again on each request it handles.
        if (Kavu::CNode* glow = actor->GetModel()->FindEntity("Glow"))
        {
            glow->SetVisible(false, true);
        }
    }
}

// Reloads the player's body as well as the mirror's, before the other models are loaded. Neither
// body is given the trail flag here, while the wall models still follow m_TrailFlag.
void PlayerVariant::InitDisco(CAssetPlayer& player, const SPlayerVariantLook& look)
{
    char body[128];
    ModelPath(look.m_Prefix, "", body);
    if (player.m_MirrorActor != nullptr)
    {
        player.m_MirrorActor->ReloadModel(body, nullptr, 1, true);
    }
    if (CComponentActor* actor = player.GetActor())
    {
        actor->ReloadModel(body, nullptr, 1, true);
    }
    LoadAfterimagesAndMirrorMeshes(player, look);
    CPlayerTuning& tuning = CPlayerTuning::Get();
    tuning.ReadBaseSet(player);
    tuning.ReadDiscoValue(player);
    SetVariantSounds(player, false);
    LoadWallModels(player, look);
    if (player.m_MirrorActor != nullptr)
    {
        player.m_MirrorActor->SetVisible(false);
    }
    LoadDeathActor(player, look);
    player.m_HitDeceleration = player.GetSettingFloat(KCRC32String("rock_propulsor_reject"), 240.0f);
    player.InitPlayer();
}

// Releases the separate actors, effects and light of a variant. Each pointer and id is reset after
// its release, so a second call finds nothing left to free. The player's and mirror's bodies stay
// with their components.
void PlayerVariant::Destroy(CAssetPlayer& player)
{
    for (Kavu::CActor*& ghost : player.m_AfterimageActors)
    {
        DeleteVariantActor(ghost);
    }
    player.m_AfterimageActors.Clear();
    for (Kavu::CActor*& mesh : player.m_Look.m_MirrorMeshActors)
    {
        DeleteVariantActor(mesh);
    }
    player.m_MirrorMeshes.Clear();
    IPlayerParticles& particles = GetPlayerParticles();
    // The addresses are listed so that the loop can zero the player's own fields; id 0 means there
    // is no effect to stop.
    for (u32* id : {&player.m_TrailEffect, &player.m_FeverEffect, &player.m_PowerFeverEffect,
                    &player.m_MirrorTrailEffect, &player.m_MirrorFeverEffect, &player.m_PulseEffect,
                    &player.m_DeathEffect, &player.m_ImpactEffect, &player.m_OffsetEffect})
    {
        if (*id != 0)
        {
            particles.Stop(*id);
            *id = 0;
        }
    }
    DeleteVariantActor(player.m_WallModelLeft);
    DeleteVariantActor(player.m_WallModelRight);
    DeleteVariantActor(player.m_MirrorWallLeft);
    DeleteVariantActor(player.m_MirrorWallRight);
    DeleteVariantActor(player.m_Look.m_DeathActor);
    // The animation was looked up in the death actor deleted above, so the pointer must not
    // outlive it.
    player.m_Look.m_DeathAnimation = nullptr;
    if (player.m_PlayerLight != nullptr)
    {
        player.m_PlayerLight->Destroy();
        player.m_PlayerLight = nullptr;
    }
}

// Hides or shows the body together with the afterimages. The count passed is 4 without super power
// and the full number with it, so normally the points from 4 up are left out.
void PlayerVariant::SetHiddenFirstFour(CAssetPlayer& player, bool hide)
{
    player.m_Shown = !hide;
    if (CComponentActor* actor = player.GetActor())
    {
        actor->SetVisible(player.m_Shown);
    }
    player.ShowAfterimages(player.m_Shown, player.m_SuperPower ? CAssetPlayer::AFTERIMAGE_POINTS : 4);
}

} // namespace game
