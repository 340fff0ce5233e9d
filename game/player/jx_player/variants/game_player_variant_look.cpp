// One animation request of a variant: which of the body and the wall-slide
// models shows, the body's textures, and the animation of the player and
// of its mirror copy on their first layer.
#include "jx_player/variants/game_player_variants.h"

#include "jx_assets/actor/game_animation_layer.h"
#include "jx_assets/actor/game_component_actor.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/scene/kavu_node.h"

#include "jx_core/names/jx_crc32.h"

#include <strings.h>

namespace game
{

namespace
{

constexpr s32 LOOKS_FAIL_RIGHT = 12;
constexpr s32 LOOKS_FAIL_LEFT = 13;
constexpr s32 LOOKS_WALL_RIGHT = 20;
constexpr s32 LOOKS_WALL_LEFT = 21;

bool IsFailKind(s32 kind)
{
    return kind == LOOKS_FAIL_RIGHT || kind == LOOKS_FAIL_LEFT;
}

void HideGlowOf(Kavu::CActor* model)
{
    if (model == nullptr)
    {
        return;
    }
    if (Kavu::CNode* glow = model->FindEntity("Glow"))
    {
        glow->SetVisible(false, true);
    }
}

void ShowLooksActor(Kavu::CActor* actor, bool shown)
{
    if (actor != nullptr)
    {
        actor->SetVisible(shown);
    }
}

// The first entity stands for the whole actor; a missing or empty actor counts as hidden.
bool FirstEntityVisible(Kavu::CActor* actor)
{
    if (actor == nullptr || actor->GetEntities().GetCount() == 0)
    {
        return false;
    }
    return static_cast<Kavu::CEntity*>(actor->GetEntities()[0])->IsVisible();
}

// The body and wall models of one copy (the player's or the mirror's).
void ShowBodyOrWall(CComponentActor* body, Kavu::CActor* left, Kavu::CActor* right, s32 kind)
{
    const bool wall = kind == LOOKS_WALL_RIGHT || kind == LOOKS_WALL_LEFT;
    if (body != nullptr)
    {
        body->SetVisible(!wall);
    }
    // The sides are crossed: kind 20, the right wall, shows the left model, and kind 21 shows the
    // right one.
    ShowLooksActor(left, kind == LOOKS_WALL_RIGHT);
    ShowLooksActor(right, kind == LOOKS_WALL_LEFT);
}

// The entity index of a mesh by name, any letter case; -1 when none.
s32 MeshIndex(const CComponentActor* actor, const char* name)
{
    Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr;
    if (model == nullptr)
    {
        return -1;
    }
    for (u32 i = 0; i < model->GetEntities().GetCount(); ++i)
    {
        const char* entityName = model->GetEntities()[i]->GetName();
        if (entityName != nullptr && strcasecmp(entityName, name) == 0)
        {
            return s32(i);
        }
    }
    return -1;
}

void SetMeshTextureNamed(CComponentActor* actor, const char* mesh, u32 texture, u32 parameter)
{
    // MeshIndex gives -1 for a null actor as well, so an inactive mirror can be passed in without
    // a check by the caller.
    const s32 index = MeshIndex(actor, mesh);
    if (index >= 0)
    {
        actor->SetMeshTexture(texture, parameter, u32(index), 0);
    }
}

// Settles what is visible and textured before PlayKind starts the animation. The mirror follows
// only while it is active, and the shown flags in m_Look describe the player's models, not the
// mirror's.
void ApplyLook(CAssetPlayer& player, EPlayerLookFamily family, s32 kind)
{
    CComponentActor* actor = player.GetActor();
    const bool mirror = player.m_MirrorActive;
    ShowBodyOrWall(actor, player.m_WallModelLeft, player.m_WallModelRight, kind);
    if (mirror)
    {
        ShowBodyOrWall(player.m_MirrorActor, player.m_MirrorWallLeft, player.m_MirrorWallRight, kind);
    }
    const bool wall = kind == LOOKS_WALL_RIGHT || kind == LOOKS_WALL_LEFT;
    player.m_Look.m_BodyShown = !wall;
    player.m_Look.m_WallLeftShown = kind == LOOKS_WALL_RIGHT;
    player.m_Look.m_WallRightShown = kind == LOOKS_WALL_LEFT;
    if (family == EPlayerLookFamily::Tuto)
    {
        HideGlowOf(actor != nullptr ? actor->GetModel() : nullptr);
        if (wall)
        {
            HideGlowOf(player.m_WallModelLeft);
            HideGlowOf(player.m_WallModelRight);
        }
    }

    const SPlayerTextures textures = PlayerTextures(family, kind, player.m_SuperPower);
    // Wall kinds 20 and 21 have no textures, so the body keeps its last ones and m_BodyTexture and
    // m_HairTexture still name them.
    if (textures.m_Body == 0)
    {
        return;
    }
    player.m_Look.m_BodyTexture = textures.m_Body;
    player.m_Look.m_HairTexture = textures.m_Hair;
    const u32 diffuse = KCRC32String("DiffuseTexture");
    CComponentActor* mirrorActor = mirror ? player.m_MirrorActor : nullptr;
    if (family != EPlayerLookFamily::Disco)
    {
        for (CComponentActor* copy : {actor, mirrorActor})
        {
            if (copy != nullptr)
            {
                copy->SetPlayerTexture(textures.m_Body, diffuse);
            }
        }
        return;
    }
    // The disco's body and hair are set as separate meshes, found by name; the other families took
    // a single body texture above.
    SetMeshTextureNamed(actor, "Player", textures.m_Body, diffuse);
    SetMeshTextureNamed(mirrorActor, "Player", textures.m_Body, diffuse);
    SetMeshTextureNamed(actor, "hair", textures.m_Hair, diffuse);
    SetMeshTextureNamed(mirrorActor, "hair", textures.m_Hair, diffuse);
}

bool HasLayers(const CComponentActor* actor)
{
    return actor != nullptr && actor->GetModel() != nullptr && actor->GetLayerCount() > 0;
}

Kavu::CAnimation* CurrentLayerInstance(const CComponentActor* actor)
{
    const CAnimationLayer* layer = HasLayers(actor) ? actor->GetLayer(0) : nullptr;
    return layer != nullptr && actor->GetLayerAnimation(0) != 0 ? layer->FindInstance(actor->GetLayerAnimation(0))
                                                                : nullptr;
}

// What plays on layer 0 is rewound and stopped at once.
void StopLayerZero(CComponentActor* actor)
{
    if (!HasLayers(actor))
    {
        return;
    }
    // The instance is fetched before StopAnimation because the lookup goes through the layer's
    // current animation key, which may be gone afterwards.
    if (Kavu::CAnimation* playing = CurrentLayerInstance(actor))
    {
        playing->SetTime(0);
        playing->Stop(0);
    }
    actor->StopAnimation(0, 0);
    actor->SetLayerAnimationSpeed(0, 1.0f);
}

void RewindLayerZero(CComponentActor* actor)
{
    if (Kavu::CAnimation* playing = CurrentLayerInstance(actor))
    {
        playing->SetTime(0);
    }
}

// Clears layer 0 of both copies, sets the glow, derives both names, then starts and rewinds them.
// ApplyLook must have run first, since the wall models' visibility is read here, and m_CurrentAnim
// must still hold the previous kind.
void PlayKind(CAssetPlayer& player, EPlayerLookFamily family, s32 kind, Kavu::CEntity* glow)
{
    CComponentActor* actor = player.GetActor();
    CComponentActor* mirror = player.m_MirrorActive ? player.m_MirrorActor : nullptr;
    StopLayerZero(actor);
    StopLayerZero(mirror);

    Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr;
    // The disco's glow comes in as an argument and is turned on for any kind, then off again below
    // for a fail. The other families only ever turn theirs off here.
    if (family == EPlayerLookFamily::Disco)
    {
        if (glow != nullptr)
        {
            glow->SetVisible(true, true);
        }
    }
    else if (FirstEntityVisible(player.m_WallModelLeft) || FirstEntityVisible(player.m_WallModelRight))
    {
        HideGlowOf(model);
    }
    if (IsFailKind(kind))
    {
        if (family == EPlayerLookFamily::Disco)
        {
            if (glow != nullptr)
            {
                glow->SetVisible(false, true);
            }
        }
        else
        {
            HideGlowOf(model);
        }
    }

    // With kind 12 requested during kind 20, m_CurrentAnim is still 20 and the name is
    // fail_wall_L; had it been updated already, the plain fail would be chosen.
    const SPlayerAnimName name = PlayerAnimName(family, kind, player.m_CurrentAnim, player.m_SuperPower);
    const SPlayerAnimName mirrorName = MirrorAnimName(family, kind, name, player.m_MirrorAxis);
    // A wall kind has no name: the hash is 0, nothing is started and the layer stays stopped while
    // the wall model shows.
    player.m_Look.m_PlayedAnim = name.Plays() ? KCRC32String(name.m_Name) : 0;
    player.m_Look.m_PlayedLoop = name.m_Loop;
    if (name.Plays() && actor != nullptr)
    {
        actor->PlayAnimation(0, player.m_Look.m_PlayedAnim, name.m_Loop, 1.0f, 0);
    }
    // While the mirror is off, its recorded animation and loop flag keep their earlier values.
    if (mirror != nullptr)
    {
        player.m_Look.m_MirrorPlayedAnim = mirrorName.Plays() ? KCRC32String(mirrorName.m_Name) : 0;
        player.m_Look.m_MirrorPlayedLoop = mirrorName.m_Loop;
        if (mirrorName.Plays())
        {
            mirror->PlayAnimation(0, player.m_Look.m_MirrorPlayedAnim, mirrorName.m_Loop, 1.0f, 0);
        }
    }
    if (IsFailKind(kind))
    {
        // A fail queues the kind that came before it: going from 8 to 12 leaves 8 in m_QueuedAnim,
        // unless a request during the fail replaces it.
        player.m_QueuedAnim = player.m_CurrentAnim;
    }
    RewindLayerZero(actor);
    RewindLayerZero(mirror);
}

} // namespace

// An actor without a model or layer counts as finished; otherwise a fail that cannot play would
// hold back every later request.
bool CAssetPlayer::IsAnimationLayerFinished() const
{
    const CComponentActor* actor = GetActor();
    return !HasLayers(actor) || actor->IsAnimationFinished(0);
}

void PlayerVariant::PlayAnimation(CAssetPlayer& player, EPlayerLookFamily family, s32 kind, Kavu::CEntity* glow)
{
    // A dead player ignores the request entirely; it is not queued either.
    if (player.m_State == PlayerState::Dead)
    {
        return;
    }
    // A running fail is left to finish. With kind 12 playing, a request for 8 only becomes the
    // queued kind, while another fail is dropped and the queue stays as it is.
    if (IsFailKind(player.m_CurrentAnim) && !player.IsAnimationLayerFinished())
    {
        if (!IsFailKind(kind))
        {
            player.m_QueuedAnim = kind;
        }
        return;
    }
    ApplyLook(player, family, kind);
    PlayKind(player, family, kind, glow);
    // Written last, because PlayKind still needs the previous kind.
    player.m_CurrentAnim = kind;
}

} // namespace game
