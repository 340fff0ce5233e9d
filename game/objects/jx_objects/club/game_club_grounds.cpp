/*
 * Lights a ground when the player lands on it from above: a sound loop fades in, the glow colour
 * and particles come on, the linked spots change colour and the linked background swaps its
 * picture. The player's m_InteractiveGround is the state the grounds share; it names the lit one,
 * and a ground that takes over turns the former one off first. Contacts light and turn off grounds
 * directly, while Update catches what they leave open, using the touch and trigger flags they set.
 * Init has to run before any of this, as it finds the materials, the background and the effect.
 */
#include "jx_objects/club/game_club_objects.h"

#include "jx_objects/first/game_spot_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_player/record/game_asset_player.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/scene/kavu_node.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

#include <algorithm>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetInteractiveGround);
JX_REGISTER_ASSET_CLASS(CAssetInteractiveBackground);

// The xor serves to use both registration values in one expression; a reference to this function
// is what makes a linker take this object file out of a static library.
u32 LinkClubGroundClasses()
{
    return s_RegisteredCAssetInteractiveGround ^ s_RegisteredCAssetInteractiveBackground;
}

namespace
{

constexpr u32 kGroundDiffuseColour = KCRC32::Hash("DiffuseColor");
constexpr u32 kGroundDiffuseTexture = KCRC32::Hash("DiffuseTexture");
constexpr f32 kGroundWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

Kavu::CActor* GroundModel(const CAsset& asset)
{
    const CComponentActor* actor = asset.GetActor();
    return actor != nullptr && actor->IsModelLoaded() ? actor->GetModel() : nullptr;
}

// Gives the entity's first material, or null when the model is not loaded, the entity is not found
// or it has no material. Callers must handle null.
Kavu::IMaterial* GroundEntityMaterial(const CAsset& asset, const char* entityName)
{
    Kavu::CActor* model = GroundModel(asset);
    auto* entity = model != nullptr ? static_cast<Kavu::CEntity*>(model->FindEntity(entityName)) : nullptr;
    return entity != nullptr && entity->GetMaterialCount() > 0 ? Kavu::FindMaterial(entity->GetMaterial(0)) : nullptr;
}

// Goes from the effect's handle to the emitter at every call instead of keeping a pointer, so an
// effect that can no longer be found gives null.
Kavu::CEntityParticlePyro* GroundFirstEmitter(u32 effect)
{
    Kavu::CActorParticleSystemPyro* system = FindObjectEffect(effect);
    return system != nullptr && !system->GetEmitters().empty() ? system->GetEmitters()[0] : nullptr;
}

// An int colour part over 255 (255 when unset), kept within 0..1.
f32 GroundColourPart(const CGameObject& object, const char* name)
{
    // Clamping comes before the division, so 300 gives 1.0 and -5 gives 0.0.
    const s32 value = object.GetSettingInt(KCRC32StringNoCase(name), 255);
    return f32(std::max(0, std::min(255, value))) / 255.0f;
}

} // namespace

// ---- the background -------------------------------------------------------------------

CAssetInteractiveBackground::CAssetInteractiveBackground()
{
    SetActor(AddComponent<CComponentActor>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_MIDDLE, false);
}

void CAssetInteractiveBackground::Init()
{
    for (u32 i = 0; i < kPictures; ++i)
    {
        // All pictures are taken up front, so a later swap only has to change a texture key.
        m_Textures[i] = TakeTexture(kTextureNames[i]);
    }
}

void CAssetInteractiveBackground::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
}

void CAssetInteractiveBackground::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
}

void CAssetInteractiveBackground::SetBackground(u8 picture)
{
    // Pictures count from 1, so picture 3 uses m_Textures[2]. Zero, the default of a ground's
    // "index_background", leaves the current picture in place.
    if (picture < 1 || picture > kPictures)
    {
        return;
    }
    m_Picture = picture;
    Kavu::IMaterial* material = GroundEntityMaterial(*this, "bg_swap");
    const Kavu::CTextureDescriptor* texture = m_Textures[picture - 1].GetDescriptor();
    if (material == nullptr)
    {
        return;
    }
    // A picture without a descriptor sets key 0 instead of keeping the former texture.
    material->GetSettings().SetTexture(kGroundDiffuseTexture, texture != nullptr ? texture->GetKey() : 0);
    material->MarkChanged();
}

// ---- the ground -----------------------------------------------------------------------

CAssetInteractiveGround::CAssetInteractiveGround()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_MIDDLE, true);
}

CAssetInteractiveGround::~CAssetInteractiveGround()
{
    // The effect instance created in Init belongs to this ground and ends with it.
    StopObjectEffect(m_EffectInstance);
}

void CAssetInteractiveGround::Init()
{
    m_SoundCode = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx"));
    m_Spots.Resolve(*this, KCRC32StringNoCase("activating_spot_asset"));
    m_Lit = false;
    m_EffectColour[0] = GroundColourPart(*this, "r");
    m_EffectColour[1] = GroundColourPart(*this, "g");
    m_EffectColour[2] = GroundColourPart(*this, "b");
    m_GlowColour[0] = GroundColourPart(*this, "rg");
    m_GlowColour[1] = GroundColourPart(*this, "gg");
    m_GlowColour[2] = GroundColourPart(*this, "bg");
    // The same number later picks the background's picture and the colour of the linked spots.
    m_BackgroundIndex = u8(GetSettingInt(KCRC32StringNoCase("index_background"), 0));
    PlayOnLayer0(*this, BASE, false);
    Kavu::CActor* model = GroundModel(*this);
    if (model != nullptr && model->GetRoot() != nullptr)
    {
        Kavu::SetRenderFlagRecursive(model->GetRoot(), kBackgroundRenderFlag);
    }
    if (Kavu::CParticleSystemManager* particles = Kavu::CParticleSystemManager::GetInstance())
    {
        const CKVector3 origin(0.0f, 0.0f, 0.0f);
        // Created at the origin; it gets its real place below when it is attached to the model's
        // "dummy_fx" node.
        m_EffectInstance = particles->CreateInstance(EFFECT, &origin);
    }
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(m_EffectInstance);
    CComponentActor* actor = GetActor();
    Kavu::CNode* dummy = actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase("dummy_fx")) : nullptr;
    Kavu::CEntityParticlePyro* emitter = GroundFirstEmitter(m_EffectInstance);
    if (effect != nullptr && dummy != nullptr && emitter != nullptr)
    {
        effect->SetStartOnEnterScene(true);
        emitter->SetInfiniteEmission(true);
        effect->AddToScene(dummy);
        // The emitter is set to emit without end but at scale 0, so lighting the ground later only
        // means raising the scale, with no effect to start.
        emitter->SetEmissionScale(0.0f);
        const auto part = [](f32 value) { return u32(std::max(0.0f, std::min(1.0f, value)) * 255.0f); };
        // Packed as alpha, red, green, blue from the top byte down, with alpha full: parts 1.0,
        // 0.5 and 0.0 give 0xFFFF7F00, as 127.5 is cut to 127.
        emitter->SetColor(0xFF000000u | part(m_EffectColour[0]) << 16 | part(m_EffectColour[1]) << 8 |
                          part(m_EffectColour[2]));
        if (effect->GetRoot() != nullptr)
        {
            Kavu::SetRenderFlagRecursive(effect->GetRoot(), kBackgroundRenderFlag);
        }
    }
    const u64 background = GetSettingId(KCRC32StringNoCase("interactive_background"));
    // An ID of 0 means no background is linked; LightUp then skips the swap.
    m_Background = background != 0 ? FindAssetAs<CAssetInteractiveBackground>(background) : nullptr;
    m_GlowMaterial = GroundEntityMaterial(*this, "glow");
    m_PlaqueMaterial = GroundEntityMaterial(*this, "plaque");
}

void CAssetInteractiveGround::ShowColour(const f32 (&colour)[4])
{
    // The colour is recorded even when neither material was found.
    std::copy(colour, colour + 4, m_ShownColour);
    for (Kavu::IMaterial* material : {m_GlowMaterial, m_PlaqueMaterial})
    {
        if (material != nullptr)
        {
            material->GetSettings().SetVector4(kGroundDiffuseColour, colour[0], colour[1], colour[2], colour[3]);
            material->MarkChanged();
        }
    }
}

void CAssetInteractiveGround::SetEmission(f32 scale)
{
    if (Kavu::CEntityParticlePyro* emitter = GroundFirstEmitter(m_EffectInstance))
    {
        emitter->SetEmissionScale(scale);
    }
}

// Makes this the player's current ground. It does not turn off a former one, so the caller must do
// that first.
void CAssetInteractiveGround::LightUp()
{
    m_Lit = true;
    if (CAssetPlayer* player = LevelPlayer())
    {
        player->m_InteractiveGround = this;
    }
    CLevelServices* services = GetLevelServices();
    // The loop starts silent and is then faded to full volume, which avoids an abrupt start.
    // Handle 0 means there is no loop to fade or stop.
    m_LoopHandle = services->PlayLoop(m_SoundCode, 0.0f);
    if (m_LoopHandle != 0)
    {
        services->SetVolume(m_LoopHandle, 1.0f, kLoopFadeMs);
    }
    // Spots only: a reference to an asset of another class is skipped.
    m_Spots.ForEach<CAssetActivatingSpot>(
        [this](CAssetActivatingSpot& spot)
        {
            if (spot.GetLight() != nullptr)
            {
                spot.SetColorIndex(m_BackgroundIndex);
            }
        });
    if (m_Background != nullptr)
    {
        m_Background->SetBackground(m_BackgroundIndex);
    }
    ShowColour(m_GlowColour);
    PlayOnLayer0(*this, ON, false);
    SetEmission(1.0f);
}

// Clears the player's current ground without checking that it is this one, so it must run before
// another ground's LightUp, never after it.
void CAssetInteractiveGround::TurnOff()
{
    m_Lit = false;
    CAssetPlayer* player = LevelPlayer();
    if (player != nullptr)
    {
        player->m_InteractiveGround = nullptr;
    }
    if (m_LoopHandle != 0)
    {
        GetLevelServices()->StopSound(m_LoopHandle, kLoopFadeMs);
    }
    // With the handle cleared, a second call does not stop the same loop again.
    m_LoopHandle = 0;
    ShowColour(kGroundWhite);
    PlayOnLayer0(*this, OFF, false);
    SetEmission(0.0f);
}

bool CAssetInteractiveGround::OnCollision(CContactInfo& contact)
{
    // A contact that has no points or comes from the side or below is ignored, whatever its kind.
    // An end reported without points therefore does not turn the ground off here; Update does
    // that.
    CAssetPlayer* player = PlayerOfContact(contact);
    // The normal points from the ground towards the player: from above, its
    // up component is high.
    if (player == nullptr || contact.m_PointCount < 1 || !(contact.m_Points[0].m_Normal.z > kFromAbove))
    {
        return true;
    }
    CAsset* current = player->m_InteractiveGround;
    if (contact.m_Kind == eContactBegin)
    {
        // If this is already the current ground, landing again only keeps it lit and does not
        // restart the loop or the animation.
        m_Lit = true;
        if (current == nullptr)
        {
            LightUp();
        }
        else if (current != this)
        {
            if (auto* other = AssetAs<CAssetInteractiveGround>(current))
            {
                // The other ground goes first, because its TurnOff clears the player's pointer
                // that LightUp then sets.
                other->TurnOff();
            }
            LightUp();
        }
    }
    else if (contact.m_Kind == eContactEnd && current == this)
    {
        // Only the current ground reacts to an end. Stepping from A to B, the beginning on B turns
        // A off, and A's later end finds B as current and changes nothing.
        TurnOff();
    }
    if (contact.m_Kind == eContactBegin || contact.m_Kind == eContactStay)
    {
        // Kept for the next Update, which may light this ground without a new landing.
        m_Touched = true;
    }
    return true;
}

void CAssetInteractiveGround::Update(u32 dtMs)
{
    (void)dtMs;
    CAssetPlayer* player = LevelPlayer();
    // Once the player has left the trigger, the ground goes out only when he is idle or running,
    // so it stays lit through a jump.
    if (m_Lit && !m_PlayerInTrigger && player != nullptr &&
        (player->GetState() == PlayerState::Idle || player->GetState() == PlayerState::Run))
    {
        TurnOff();
    }
    if (m_Lit)
    {
        m_Touched = false;
        return;
    }
    // Covers a player who touches two grounds and leaves the lit one: no new contact begins on
    // this one, but the ongoing touch lights it as soon as no ground is current.
    if (m_Touched && player != nullptr && player->m_InteractiveGround == nullptr)
    {
        LightUp();
    }
    // The touch counts for one update only; a contact that lasts has to set it again.
    m_Touched = false;
}

void CAssetInteractiveGround::OnTriggerEnter(CContactInfo& contact)
{
    if (PlayerOfContact(contact) != nullptr)
    {
        // The trigger only records presence; Update decides what follows from it.
        m_PlayerInTrigger = true;
    }
}

void CAssetInteractiveGround::OnTriggerExit(CContactInfo& contact)
{
    if (PlayerOfContact(contact) != nullptr)
    {
        m_PlayerInTrigger = false;
    }
}

void CAssetInteractiveGround::Deactivate()
{
    m_Active = false;
    // Without this the loop would play on and the player would still point to an inactive ground.
    if (m_Lit)
    {
        TurnOff();
    }
}

void CAssetInteractiveGround::Disable(u32 cullCategory)
{
    (void)cullCategory;
    if (Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(m_EffectInstance))
    {
        // The effect is stopped as well as hidden, which is why Enable has to start it again.
        effect->Deactivate();
        effect->SetVisible(false);
    }
    ShowObjectParts(*this, false);
    LeaveUpdateList(*this);
}

void CAssetInteractiveGround::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectParts(*this, true);
    JoinUpdateList(*this);
    if (Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(m_EffectInstance))
    {
        effect->SetVisible(true);
        effect->Start();
    }
}

void CAssetInteractiveGround::Pause()
{
    // A culled ground is left alone here and in Resume; Enable starts its effect itself.
    if (m_Culled)
    {
        return;
    }
    PauseObjectEffect(m_EffectInstance, true);
    PauseLayer0(*this);
}

void CAssetInteractiveGround::Resume()
{
    if (m_Culled)
    {
        return;
    }
    PauseObjectEffect(m_EffectInstance, false);
    ResumeLayer0(*this);
}

} // namespace game
