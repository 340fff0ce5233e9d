// The player's particle effects by theme, the trail's emission, the
// afterimages along its recent path, the mirror copy and the super power's
// look.
#include "jx_player/effects/game_player_effect_keys.h"
#include "jx_player/effects/game_player_particles.h"
#include "jx_player/record/game_asset_player.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/settings/game_settings.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/texture/kavu_texture_manager.h"

#include "jx_core/names/jx_crc32.h"

#include <cmath>

namespace game
{

namespace
{

// Pi over two, which in radians is 90 degrees.
constexpr f32 FX_HALF_TURN = 1.5707963f;
// Above this level the fever drives the trail and the mirror's fever effect. The value itself does
// not count, as the tests are strict.
constexpr f32 FX_FEVER_TRAIL = 0.7f;
constexpr f32 FX_TRAIL_SPEED = 5.0f;
constexpr u32 FX_GHOST_STEP_MS = 16;
// Distance along the path between two afterimages, in world units.
constexpr f32 FX_GHOST_SPACING = 0.5f;
constexpr u32 FX_POWER_COLOUR = 0xFF14F7FF;
const CKVector3 FX_ABOVE(0.0f, 0.0f, 0.5f);

// A texture by key from the texture manager (empty when it knows none).
Kavu::TTextureHandle FindTexture(u32 key)
{
    Kavu::TTextureHandle texture;
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->FindHandle(key, &texture);
    }
    return texture;
}

// The entity's first material wears the texture; a texture the manager does
// not know, or a material without the parameter, leaves the entity as it is.
void WearTexture(Kavu::CEntity* entity, const Kavu::TTextureHandle& texture)
{
    // The descriptor test keeps an unknown texture from replacing the one already worn.
    if (entity == nullptr || texture.GetDescriptor() == nullptr || entity->GetMaterialCount() == 0)
    {
        return;
    }
    Kavu::IMaterial* material = Kavu::FindMaterial(entity->GetMaterial(0));
    // The material is marked changed only if it accepted the texture.
    if (material != nullptr && material->GetSettings().SetTexture(KCRC32String("DiffuseTexture"), texture))
    {
        material->MarkChanged();
    }
}

void WearOnFirstMesh(Kavu::CActor* actor, const Kavu::TTextureHandle& texture)
{
    if (actor != nullptr && actor->GetEntities().GetCount() > 0)
    {
        WearTexture(actor->GetEntity(0), texture);
    }
}

void WearOnEveryMesh(Kavu::CActor* actor, const Kavu::TTextureHandle& texture)
{
    // The null test sits in the loop condition, so a missing actor ends the loop before its
    // entities are read.
    for (u32 i = 0; actor != nullptr && i < actor->GetEntities().GetCount(); ++i)
    {
        WearTexture(actor->GetEntity(i), texture);
    }
}

// Falls back to theme 'A' at level 0 when there are no settings.
SPlayerEffectTheme CurrentEffectTheme()
{
    char theme = 'A';
    s32 level = 0;
    if (const CGameSettings* settings = CGameSettings::GetInstance())
    {
        theme = settings->GetThemeLetter();
        level = settings->m_CurrentLevel;
    }
    return SPlayerEffectTheme{theme, level};
}

// Gives a default vector when the actor, its model or the root node is missing, so callers need no
// test.
CKVector3 ActorWorldPosition(const CComponentActor* actor)
{
    Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr;
    Kavu::CNode* root = model != nullptr ? model->GetRoot() : nullptr;
    return root != nullptr ? root->GetWorldPosition() : CKVector3();
}

void ShowFxActor(Kavu::CActor* actor, bool shown)
{
    if (actor != nullptr)
    {
        actor->SetVisible(shown);
    }
}

void PlaceFxActor(Kavu::CActor* actor, const CKVector3& at)
{
    Kavu::CNode* root = actor != nullptr ? actor->GetRoot() : nullptr;
    if (root != nullptr)
    {
        root->SetPosition(at);
    }
}

void ColourFxActor(Kavu::CActor* actor, u32 argb)
{
    if (actor == nullptr)
    {
        return;
    }
    // The list hands out nodes, and the cast relies on each of them being an entity.
    for (Kavu::CNode* entity : actor->GetEntities())
    {
        static_cast<Kavu::CEntity*>(entity)->SetColor(argb);
    }
}

void ShowFxNode(Kavu::CNode* node, bool shown)
{
    if (node != nullptr)
    {
        node->SetVisible(shown, true);
    }
}

f32 PathLength(const CKVector3& a, const CKVector3& b)
{
    const CKVector3 d = b - a;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

} // namespace

// ---- one-shot effects ----

void CAssetPlayer::SpawnActionEffect()
{
    const SPlayerEffectKey key = PlayerEffectKey(eEffectAction, CurrentEffectTheme(), m_SuperPower);
    // Key 0 means there is no template for this effect.
    if (key.m_Key == 0)
    {
        return;
    }
    IPlayerParticles& particles = GetPlayerParticles();
    particles.SpawnAt(key.m_Key, GetWorldPosition() + FX_ABOVE, 0.0f);
    // The mirror copy needs both the cell's flag and an active mirror. The other one-shot effects
    // follow the same rule.
    if (key.m_Mirror && m_MirrorActive)
    {
        particles.SpawnAt(key.m_Key, ActorWorldPosition(m_MirrorActor) + FX_ABOVE, 0.0f);
    }
}

void CAssetPlayer::PlayDeathEffect()
{
    const SPlayerEffectKey key = PlayerEffectKey(eEffectDeath, CurrentEffectTheme(), m_SuperPower);
    IPlayerParticles& particles = GetPlayerParticles();
    // The handle is kept so that PauseEffects can reach the effect. The mirror's copy is not
    // recorded.
    m_DeathEffect = particles.SpawnAt(key.m_Key, GetWorldPosition() + FX_ABOVE, FX_HALF_TURN);
    if (key.m_Mirror && m_MirrorActive)
    {
        particles.SpawnAt(key.m_Key, ActorWorldPosition(m_MirrorActor) + FX_ABOVE, FX_HALF_TURN);
    }
}

void CAssetPlayer::PlaySlamImpactEffect()
{
    const SPlayerEffectKey key = PlayerEffectKey(eEffectImpact, CurrentEffectTheme(), m_SuperPower);
    IPlayerParticles& particles = GetPlayerParticles();
    m_ImpactEffect = particles.SpawnAt(key.m_Key, GetWorldPosition() + FX_ABOVE, FX_HALF_TURN);
    if (key.m_Mirror && m_MirrorActive)
    {
        particles.SpawnAt(key.m_Key, ActorWorldPosition(m_MirrorActor) + FX_ABOVE, FX_HALF_TURN);
    }
}

void CAssetPlayer::PlayPulseEffect()
{
    const SPlayerEffectKey key = PlayerEffectKey(eEffectPulse, CurrentEffectTheme(), m_SuperPower);
    // With the super power the pulse is half as large again, for the player and the mirror alike.
    const f32 scale = m_SuperPower ? 1.5f : 1.0f;
    IPlayerParticles& particles = GetPlayerParticles();
    // Spawned under the offset node rather than at a world position as the action effect is.
    m_PulseEffect = particles.SpawnUnder(key.m_Key, m_FxOffsetNode, scale);
    if (key.m_Mirror && m_MirrorActive)
    {
        particles.SpawnUnder(key.m_Key, m_MirrorFxOffsetNode, scale);
    }
}

void CAssetPlayer::PlayOffsetEffect()
{
    const SPlayerEffectKey key = PlayerEffectKey(eEffectOffset, CurrentEffectTheme(), m_SuperPower);
    IPlayerParticles& particles = GetPlayerParticles();
    m_OffsetEffect = particles.SpawnUnder(key.m_Key, m_FxOffsetNode, 1.0f);
    if (key.m_Mirror && m_MirrorActive)
    {
        particles.SpawnUnder(key.m_Key, m_MirrorFxOffsetNode, 1.0f);
    }
}

// ---- trail ----

void CAssetPlayer::UpdateTrailEffect()
{
    f32 speed = PathLength(CKVector3(), m_Velocity);
    // A physics body's own velocity takes precedence, and m_Velocity serves only while there is
    // none.
    if (CComponentPhysic* physic = GetPhysic(); physic != nullptr && physic->GetMainBody() != nullptr)
    {
        const CKVector2 v = physic->GetLinearVelocity();
        speed = std::sqrt(v.x * v.x + v.y * v.y);
    }
    f32 emission = 0.5f;
    if (m_SuperPower)
    {
        emission = 1.0f;
    }
    else if (m_FeverLevel > FX_FEVER_TRAIL)
    {
        // At fever 0.8 and speed 6 this gives 0.8 in a jump and 0.4 in any other state, while a
        // speed of 5 or less gives 0. Below the fever threshold the trail stays at 0.5 whatever
        // the speed.
        emission = speed > FX_TRAIL_SPEED ? (m_State == PlayerState::Jump ? m_FeverLevel : 0.5f * m_FeverLevel) : 0.0f;
    }
    IPlayerParticles& particles = GetPlayerParticles();
    particles.SetEmission(m_TrailEffect, emission, 1.0f);
    if (m_MirrorActive)
    {
        particles.SetEmission(m_MirrorTrailEffect, emission, 1.0f);
    }
}

void CAssetPlayer::StopTrailEffect()
{
    // A visible player in high fever keeps the trail, so the call has no effect then.
    if (m_FeverLevel > FX_FEVER_TRAIL && m_Shown)
    {
        return;
    }
    IPlayerParticles& particles = GetPlayerParticles();
    particles.SetEmission(m_TrailEffect, 0.0f, 1.0f);
    particles.SetEmission(m_MirrorTrailEffect, 0.0f, 1.0f);
}

// ---- the frame's look ----

void CAssetPlayer::PostUpdate(u32 dtMs)
{
    const CKVector3 at = GetWorldPosition();
    m_GhostTimer += dtMs;
    // Takes samples at a fixed step whatever the frame rate: a 50 ms frame adds three and carries
    // 2 ms over. Samples of one frame share one position, and BuildAfterimagePoints skips the zero
    // lengths between them.
    while (m_GhostTimer >= FX_GHOST_STEP_MS)
    {
        m_GhostTimer -= FX_GHOST_STEP_MS;
        if (m_AfterimagePath.GetCount() >= AFTERIMAGE_PATH)
        {
            m_AfterimagePath.RemoveAt(0);
        }
        m_AfterimagePath.PushBack(at);
    }
    BuildAfterimagePoints();
    PlaceAfterimages();

    PlaceFxActor(m_WallModelLeft, at);
    PlaceFxActor(m_WallModelRight, at);
    if (m_MirrorActive)
    {
        UpdateMirror();
    }
    if (!m_Shown)
    {
        if (CComponentActor* actor = GetActor())
        {
            actor->SetVisible(false);
        }
        // Undoes the visibility PlaceAfterimages has just set, since that method does not look at
        // m_Shown.
        ShowAfterimages(false, AFTERIMAGE_POINTS);
    }
    if (CComponentActor* actor = GetActor())
    {
        actor->SetOffset(CKVector3(0.0f, -0.3f, 0.0f));
    }
    UpdateSpiLoop();
    // Cleared last, so the flag holds through this update and starts the next frame unset.
    m_BassHitThisFrame = false;
}

// Walks the sampled path from its oldest entry and drops a point every half unit of distance, so
// the spacing does not depend on speed. Each point takes five floats, hence the factor of 5 in the
// limits and the indexes.
void CAssetPlayer::BuildAfterimagePoints()
{
    m_AfterimagePoints.Clear();
    const u32 count = m_AfterimagePath.GetCount();
    f32 travelled = 0.0f;
    f32 next = FX_GHOST_SPACING;
    u32 passed = 0;
    for (u32 i = 1; i < count && m_AfterimagePoints.GetCount() < AFTERIMAGE_POINTS * 5; ++i)
    {
        const CKVector3 from = m_AfterimagePath[i - 1];
        const CKVector3 to = m_AfterimagePath[i];
        const f32 length = PathLength(from, to);
        // The angle is pi when the segment runs towards smaller x, which turns the ghost round,
        // and 0 otherwise.
        const f32 angle = to.x < from.x ? 3.14159265f : 0.0f;
        // One long segment can yield several points. The length test also keeps the division below
        // away from zero.
        while (length > 0.0f && travelled + length >= next && m_AfterimagePoints.GetCount() < AFTERIMAGE_POINTS * 5)
        {
            // The fraction of the segment at which the next point lies. A first segment of 1.2
            // gives points at 0.5 and 1.0; the next one, 0.6 long, starts at 1.2 and holds the
            // point for 1.5 halfway, at 0.5.
            const f32 t = (next - travelled) / length;
            const CKVector3 p = from + (to - from) * t;
            for (f32 value : {p.x, p.y, p.z, angle, 1.0f})
            {
                m_AfterimagePoints.PushBack(value);
            }
            next += FX_GHOST_SPACING;
        }
        travelled += length;
        passed = i - 1;
    }
    if (m_AfterimagePoints.GetCount() >= AFTERIMAGE_POINTS * 5)
    {
        for (u32 i = 0; i < passed; ++i)
        {
            m_AfterimagePath.RemoveAt(0);
        }
    }
    m_Look.m_AfterimageCount = m_AfterimagePoints.GetCount() / 5;
}

// Visits every slot, so ghosts beyond the current count are hidden rather than left where they
// were.
void CAssetPlayer::PlaceAfterimages()
{
    const u32 count = m_Look.m_AfterimageCount;
    for (u32 i = 0; i < AFTERIMAGE_POINTS; ++i)
    {
        Kavu::CActor* ghost = i < m_AfterimageActors.GetCount() ? m_AfterimageActors[i] : nullptr;
        const bool shown = i < count;
        SetAfterimageShown(i, shown);
        // Past this test i is below count, so count is at least 1 and the divisions below are
        // defined.
        if (!shown || ghost == nullptr || ghost->GetRoot() == nullptr)
        {
            continue;
        }
        // Points are stored oldest first, and reading them backwards makes ghost 0 the newest,
        // which is the widest and least transparent.
        const f32* point = &m_AfterimagePoints[(count - i - 1) * 5];
        // A quaternion takes half the rotation angle. For pi the sine is 1 and the cosine 0, a
        // half turn about z.
        const f32 half = 0.5f * point[3];
        Kavu::CTransformer& local = ghost->GetRoot()->GetLocalTransformer();
        local.Set(CKQuaternion(0.0f, 0.0f, std::sin(half), std::cos(half)),
                  CKVector3(1.0f - (f32(i) * 0.2f) / f32(count), 1.0f, 1.0f), CKVector3(point[0], point[1], point[2]));
        // The local transform was written directly, so the node has to be told that it changed.
        ghost->GetRoot()->SetTransformDirty();
        // Fades along the trail from 127. With four ghosts the alphas are 127, 95, 63 and 31, and
        // the x scales 1, 0.95, 0.9 and 0.85.
        const u32 alpha = u32(127.0f - 127.0f * f32(i) / f32(count)) & 0xFFu;
        ColourFxActor(ghost, (alpha << 24) | 0x00FFFFFFu);
    }
}

// Keeps the bit mask and the actor in step. The bit is set even when the slot has no actor.
void CAssetPlayer::SetAfterimageShown(u32 index, bool shown)
{
    if (index >= AFTERIMAGE_POINTS)
    {
        return;
    }
    if (shown)
    {
        // One bit per ghost in a 32-bit shift, so AFTERIMAGE_POINTS must not go above 32.
        m_Look.m_AfterimagesShown |= 1u << index;
    }
    else
    {
        m_Look.m_AfterimagesShown &= ~(1u << index);
    }
    ShowFxActor(index < m_AfterimageActors.GetCount() ? m_AfterimageActors[index] : nullptr, shown);
}

void CAssetPlayer::ShowAfterimages(bool shown, u32 count)
{
    for (u32 i = 0; i < count && i < AFTERIMAGE_POINTS; ++i)
    {
        SetAfterimageShown(i, shown);
    }
}

// m_Shown outlasts this call: PostUpdate reads it to keep the player and ghosts hidden, and
// StopTrailEffect to decide whether the trail may stay.
void CAssetPlayer::SetHidden(bool hide)
{
    m_Shown = !hide;
    if (CComponentActor* actor = GetActor())
    {
        actor->SetVisible(m_Shown);
    }
    ShowAfterimages(m_Shown, AFTERIMAGE_POINTS);
}

// ---- mirror ----

void CAssetPlayer::ActivateMirror(s32 axis, f32 value)
{
    m_MirrorValue = value;
    m_MirrorActive = true;
    m_MirrorAxis = axis;
    const bool fever = m_FeverLevel > FX_FEVER_TRAIL;
    // Starts at 0.1 just above the threshold and rises three times as fast as the fever: a level
    // of 0.9 gives 0.7, and the last argument below becomes 1.7.
    const f32 e = fever ? (m_FeverLevel - FX_FEVER_TRAIL) * 3.0f + 0.1f : 0.0f;
    GetPlayerParticles().SetEmission(m_MirrorFeverEffect, e, fever ? e + 1.0f : 1.0f);
    CComponentActor* actor = GetActor();
    if (m_MirrorActor != nullptr && actor != nullptr && actor->GetLayerAnimation(0) != 0)
    {
        // Starts the same animation at the player's current time, so both copies move together
        // from the first frame.
        m_MirrorActor->PlayAnimation(0, actor->GetLayerAnimation(0), actor->IsAnimationLooping(0), 1.0f,
                                     actor->GetAnimationTime(0));
    }
    for (Kavu::CNode* mesh : m_MirrorMeshes)
    {
        ShowFxNode(mesh, true);
    }
}

// Switches off the meshes, walls and looping effects of the copy. The flag goes down as well, so
// PostUpdate stops moving the mirror and the effects stop spawning for it.
void CAssetPlayer::DisableMirror()
{
    m_MirrorActive = false;
    if (m_MirrorActor != nullptr)
    {
        m_MirrorActor->StopAnimation(0, 0);
        m_MirrorActor->SetVisible(false);
    }
    for (Kavu::CNode* mesh : m_MirrorMeshes)
    {
        ShowFxNode(mesh, false);
    }
    ShowFxActor(m_MirrorWallLeft, false);
    ShowFxActor(m_MirrorWallRight, false);
    IPlayerParticles& particles = GetPlayerParticles();
    particles.SetEmission(m_MirrorTrailEffect, 0.0f, 1.0f);
    particles.SetEmission(m_MirrorFeverEffect, 0.0f, 1.0f);
}

// The shift from the player to the reflection, twice the distance to the plane. With the plane at
// x 5 and the player at x 3 the shift is 4, which puts the copy at 7.
CKVector3 CAssetPlayer::GetMirrorOffset()
{
    const CKVector3 at = GetWorldPosition();
    if (m_MirrorAxis == 0)
    {
        return CKVector3(0.0f, 0.0f, 2.0f * (m_MirrorValue - at.z));
    }
    return CKVector3(2.0f * (m_MirrorValue - at.x), 0.0f, 0.0f);
}

// The offset is worked out afresh on each call because it changes as the player moves.
void CAssetPlayer::UpdateMirror()
{
    const CKVector3 offset = GetMirrorOffset();
    if (m_MirrorActor != nullptr)
    {
        // Adds the same drop of 0.3 that PostUpdate gives the player's actor, so the two stay
        // level.
        m_MirrorActor->SetOffset(offset + CKVector3(0.0f, -0.3f, 0.0f));
    }
    const CKVector3 at = GetWorldPosition() + offset;
    PlaceFxActor(m_MirrorWallLeft, at);
    PlaceFxActor(m_MirrorWallRight, at);
}

// ---- pause ----

void CAssetPlayer::PauseEffects(bool paused)
{
    IPlayerParticles& particles = GetPlayerParticles();
    for (u32 id : {m_FeverEffect, m_PowerFeverEffect, m_PulseEffect, m_DeathEffect, m_ImpactEffect, m_OffsetEffect,
                   m_TrailEffect, m_MirrorTrailEffect, m_MirrorFeverEffect})
    {
        if (id != 0)
        {
            particles.SetPaused(id, paused);
        }
    }
    Kavu::CAnimation* death = m_Look.m_DeathAnimation;
    // The death animation is touched only while the player is dead.
    if (m_State != PlayerState::Dead || death == nullptr)
    {
        return;
    }
    if (paused && death->IsPlaying())
    {
        death->Pause();
    }
    else if (!paused)
    {
        death->Resume();
    }
}

// ---- super power ----

void CAssetPlayer::ActiveSuperPower(bool on, f32 factor)
{
    m_SuperPowerFactor = factor;
    // Set before anything else, since the effect keys, the trail and the jump rules all read this
    // flag.
    m_SuperPower = on;
    IPlayerParticles& particles = GetPlayerParticles();
    if (!on)
    {
        particles.SetEmission(m_PowerFeverEffect, 0.0f, 1.0f);
        return;
    }
    const u32 diffuse = KCRC32String("DiffuseTexture");
    const u32 body = KCRC32String("pl_power_idle01_slam_impact");
    if (CComponentActor* actor = GetActor())
    {
        actor->SetPlayerTexture(body, diffuse);
        actor->SetMaterialColor(FX_POWER_COLOUR);
    }
    if (m_MirrorActor != nullptr)
    {
        m_MirrorActor->SetMaterialColor(FX_POWER_COLOUR);
    }
    const Kavu::TTextureHandle wallTexture = FindTexture(PLAYER_POWER_WALL_TEXTURE);
    // Covers the player's walls and the mirror's alike, and any of the four may be null.
    for (Kavu::CActor* wall : {m_WallModelLeft, m_WallModelRight, m_MirrorWallLeft, m_MirrorWallRight})
    {
        WearOnFirstMesh(wall, wallTexture);
        // The first mesh takes the texture and the second only the colour, so a model with a
        // single mesh skips this step.
        if (wall != nullptr && wall->GetEntities().GetCount() > 1)
        {
            static_cast<Kavu::CEntity*>(wall->GetEntities()[1])->SetColor(FX_POWER_COLOUR);
        }
    }
    const Kavu::TTextureHandle ghostTexture = FindTexture(PLAYER_POWER_GHOST_TEXTURE);
    for (u32 i = 0; i < m_AfterimageActors.GetCount(); ++i)
    {
        // Ghosts wear the texture on all their meshes, unlike the walls. The alpha that
        // PlaceAfterimages sets is separate from it.
        WearOnEveryMesh(m_AfterimageActors[i], ghostTexture);
    }
    for (Kavu::CActor* mesh : m_Look.m_MirrorMeshActors)
    {
        WearOnEveryMesh(mesh, ghostTexture);
    }
    particles.SetEmission(m_PowerFeverEffect, 1.0f, 1.0f);
}

} // namespace game
