/*
 * Sets up the concrete player variants and passes their work on to the shared PlayerVariant
 * functions. A constructor builds the components, Init describes the look and lets PlayerVariant
 * load it, PlayAnimation adds the look family, and the destructor calls PlayerVariant::Destroy.
 * The dub player has state of its own: Init gathers the level entities whose material uses sphere
 * masking, SetSeeThrough starts or reverses a timed transition, and PostUpdate turns the timer
 * into a radius and writes it to those materials.
 */
#include "jx_player/variants/game_player_variants.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/settings/game_settings.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/scene/kavu_node.h"

#include "jx_core/names/jx_crc32.h"

#include <algorithm>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetPlayerTutoV2);
JX_REGISTER_ASSET_CLASS(CAssetPlayerDisco);
// The two boss classes add no code of their own: constructor, Init and animations come from the
// class they derive from, but they are registered separately.
JX_REGISTER_ASSET_CLASS(CAssetPlayerDiscoBoss);
JX_REGISTER_ASSET_CLASS(CAssetPlayerElectro);
JX_REGISTER_ASSET_CLASS(CAssetPlayerElectroBoss);
JX_REGISTER_ASSET_CLASS(CAssetPlayerElectroL12);
JX_REGISTER_ASSET_CLASS(CAssetPlayerDub);

u32 LinkPlayerVariantClasses()
{
    // Reading the registration variables ties a caller of this function to this object file, which
    // a linker could otherwise drop from a library together with its registrations.
    return s_RegisteredCAssetPlayerTutoV2 + s_RegisteredCAssetPlayerDisco + s_RegisteredCAssetPlayerDiscoBoss +
           s_RegisteredCAssetPlayerElectro + s_RegisteredCAssetPlayerElectroBoss + s_RegisteredCAssetPlayerElectroL12 +
           s_RegisteredCAssetPlayerDub;
}

namespace
{

constexpr f32 DUB_OPEN_RADIUS = 10.0f;

// The three bools are positional, so swapping two at a call still compiles. The electro level 1-2
// call passes true, false, true: m_HideAfterimagesFrom4 and m_PowerTuning on, m_TrailFlag off.
SPlayerVariantLook VariantLook(EPlayerLookFamily family, const char* prefix, bool hideFrom4, bool trailFlag,
                               bool powerTuning)
{
    SPlayerVariantLook look;
    look.m_Family = family;
    look.m_Prefix = prefix;
    look.m_HideAfterimagesFrom4 = hideFrom4;
    look.m_TrailFlag = trailFlag;
    look.m_PowerTuning = powerTuning;
    return look;
}

// The body, the mirror body and the physics component, in this order.
void BuildVariantComponents(CAssetPlayer& player)
{
    player.SetActor(player.AddComponent<CComponentActor>());
    player.m_MirrorActor = player.AddComponent<CComponentActor>();
    player.SetPhysic(player.AddComponent<CComponentPhysic>());
}

// The settings of an entity's first material, null when it has none.
Kavu::CMaterialSettings* FirstMaterialSettings(Kavu::CEntity* entity)
{
    // The count is checked first because the code below asks for material 0.
    if (entity == nullptr || entity->GetMaterialCount() == 0)
    {
        return nullptr;
    }
    Kavu::IMaterial* material = Kavu::FindMaterial(entity->GetMaterial(0));
    return material != nullptr ? &material->GetSettings() : nullptr;
}

bool UsesSphereMasking(Kavu::CEntity* entity)
{
    Kavu::CMaterialSettings* settings = FirstMaterialSettings(entity);
    const Kavu::CParameter* p = settings != nullptr ? settings->FindByHash(KCRC32String("UseSphereMasking")) : nullptr;
    // The value must lie inside the used part of the block: with 16 bytes used, offset 15 passes
    // and offset 16 is refused.
    if (p == nullptr || p->GetType() != Kavu::PARAM_BOOL || p->m_Offset + 1u > settings->GetBlockUsed())
    {
        return false;
    }
    return settings->GetValue(*p)[0] != 0;
}

} // namespace

// ---- tutorial ----

CAssetPlayerTutoV2::CAssetPlayerTutoV2()
{
    BuildVariantComponents(*this);
}

CAssetPlayerTutoV2::~CAssetPlayerTutoV2()
{
    PlayerVariant::Destroy(*this);
}

void CAssetPlayerTutoV2::Init()
{
    PlayerVariant::InitStandard(*this, VariantLook(EPlayerLookFamily::Tuto, "pj", true, true, false));
}

void CAssetPlayerTutoV2::SetHidden(bool hide)
{
    PlayerVariant::SetHiddenFirstFour(*this, hide);
}

void CAssetPlayerTutoV2::PlayAnimation(s32 kind)
{
    PlayerVariant::PlayAnimation(*this, EPlayerLookFamily::Tuto, kind, nullptr);
}

// ---- disco ----

CAssetPlayerDisco::CAssetPlayerDisco()
{
    BuildVariantComponents(*this);
}

CAssetPlayerDisco::~CAssetPlayerDisco()
{
    PlayerVariant::Destroy(*this);
}

void CAssetPlayerDisco::Init()
{
    const SPlayerVariantLook look = VariantLook(EPlayerLookFamily::Disco, "pj_disco", false, false, false);
    PlayerVariant::InitDisco(*this, look);
    CComponentActor* actor = GetActor();
    Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr;
    // Looked up after InitDisco, once the actor can have its model. Without a model the pointer
    // stays null, which PlayAnimation accepts.
    m_GlowEntity = model != nullptr ? static_cast<Kavu::CEntity*>(model->FindEntity("Glow")) : nullptr;
}

void CAssetPlayerDisco::PlayAnimation(s32 kind)
{
    PlayerVariant::PlayAnimation(*this, EPlayerLookFamily::Disco, kind, m_GlowEntity);
}

// ---- electro ----

CAssetPlayerElectro::CAssetPlayerElectro()
{
    BuildVariantComponents(*this);
}

CAssetPlayerElectro::~CAssetPlayerElectro()
{
    PlayerVariant::Destroy(*this);
}

void CAssetPlayerElectro::Init()
{
    PlayerVariant::InitStandard(*this, VariantLook(EPlayerLookFamily::Electro, "pj", true, true, false));
}

void CAssetPlayerElectro::SetHidden(bool hide)
{
    PlayerVariant::SetHiddenFirstFour(*this, hide);
}

void CAssetPlayerElectro::PlayAnimation(s32 kind)
{
    PlayerVariant::PlayAnimation(*this, EPlayerLookFamily::Electro, kind, nullptr);
}

// ---- electro level 1-2 ----

CAssetPlayerElectroL12::CAssetPlayerElectroL12()
{
    BuildVariantComponents(*this);
}

CAssetPlayerElectroL12::~CAssetPlayerElectroL12()
{
    PlayerVariant::Destroy(*this);
}

void CAssetPlayerElectroL12::Init()
{
    PlayerVariant::InitStandard(*this, VariantLook(EPlayerLookFamily::Electro, "pj", true, false, true));
}

void CAssetPlayerElectroL12::SetHidden(bool hide)
{
    PlayerVariant::SetHiddenFirstFour(*this, hide);
}

void CAssetPlayerElectroL12::PlayAnimation(s32 kind)
{
    PlayerVariant::PlayAnimation(*this, EPlayerLookFamily::Electro, kind, nullptr);
}

// ---- dub ----

CAssetPlayerDub::CAssetPlayerDub()
{
    BuildVariantComponents(*this);
}

CAssetPlayerDub::~CAssetPlayerDub()
{
    PlayerVariant::Destroy(*this);
}

void CAssetPlayerDub::Init()
{
    const SPlayerVariantLook look = VariantLook(EPlayerLookFamily::Dub, "pj_dub", false, false, true);
    // InitStandard runs InitPlayer last; the masked entities come just
    // before it in the dub's order, which nothing between the two reads.
    PlayerVariant::InitStandard(*this, look);
    CollectMaskedEntities();
}

void CAssetPlayerDub::CollectMaskedEntities()
{
    // Clearing first keeps a second Init from listing entities twice. The list holds plain
    // pointers into the level's actor and does not own them, so it is usable only while those
    // entities live.
    m_MaskedEntities.Clear();
    const CGameSettings* settings = CGameSettings::GetInstance();
    const CLevel* level = CLevel::GetInstance();
    Kavu::CActor* scene = level != nullptr ? level->GetLevelActor() : nullptr;
    if (settings == nullptr || settings->GetThemeLetter() != 'B' || scene == nullptr)
    {
        return;
    }
    for (Kavu::CNode* node : scene->GetEntities())
    {
        // Entities past the limit are not collected, so PostUpdate leaves their materials alone.
        if (m_MaskedEntities.GetCount() >= MAX_MASKED_ENTITIES)
        {
            return;
        }
        Kavu::CEntity* entity = static_cast<Kavu::CEntity*>(node);
        if (UsesSphereMasking(entity))
        {
            m_MaskedEntities.PushBack(entity);
        }
    }
}

void CAssetPlayerDub::SetSeeThrough(bool seeThrough)
{
    // Repeating the current value must not touch the timer: mirroring it again would turn 200 into
    // 300 and make the radius jump.
    if (seeThrough == m_SeeThrough)
    {
        return;
    }
    m_SeeThrough = seeThrough;
    // Mirroring the timer keeps the radius continuous. After 200 of 500 ms of opening the radius
    // is 4; the timer becomes 300, and closing gives 10 * (1 - 0.6) = 4. From rest, 500 becomes 0
    // and the full transition runs.
    m_SeeThroughTimer = SEE_THROUGH_MS - std::min(m_SeeThroughTimer, SEE_THROUGH_MS);
}

void CAssetPlayerDub::PostUpdate(u32 dtMs)
{
    CAssetPlayer::PostUpdate(dtMs);
    f32 radius = m_SeeThrough ? DUB_OPEN_RADIUS : 0.0f;
    // A timer at SEE_THROUGH_MS means the transition is over and the resting radius above stands.
    if (m_SeeThroughTimer < SEE_THROUGH_MS)
    {
        m_SeeThroughTimer = std::min(m_SeeThroughTimer + dtMs, SEE_THROUGH_MS);
        const f32 t = f32(m_SeeThroughTimer) / f32(SEE_THROUGH_MS);
        radius = m_SeeThrough ? DUB_OPEN_RADIUS * t : DUB_OPEN_RADIUS * (1.0f - t);
    }
    // Stored before the early return, so GetMaskRadius is right even when no entity is masked.
    m_Look.m_MaskRadius = radius;
    if (m_MaskedEntities.GetCount() == 0)
    {
        return;
    }
    const CKVector3 at = GetWorldPosition();
    const u32 centre = KCRC32String("SphereCenter");
    const u32 radiusKey = KCRC32String("Radius");
    for (Kavu::CEntity* entity : m_MaskedEntities)
    {
        if (Kavu::CMaterialSettings* settings = FirstMaterialSettings(entity))
        {
            settings->SetVector3(centre, at.x, at.y, at.z);
            settings->SetFloat(radiusKey, radius);
        }
    }
}

void CAssetPlayerDub::PlayAnimation(s32 kind)
{
    PlayerVariant::PlayAnimation(*this, EPlayerLookFamily::Dub, kind, nullptr);
}

} // namespace game
