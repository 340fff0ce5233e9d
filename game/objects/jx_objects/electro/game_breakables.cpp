/*
 * Runs two breakable level objects, a platform that takes one or two hits and a wall that takes
 * one. Break plays the rumble, sound and effect at once but only marks the break as pending; the
 * next Update, or Disable if that comes first, hides the model and switches the body off. The
 * intact flag is cleared in Break, so a later Enable cannot bring a broken object back.
 */
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/electro/game_electro_hazards.h"
#include "jx_objects/electro/game_electro_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_player/actions/game_player_actions.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBreakable);

u32 LinkBreakableClasses()
{
    return s_RegisteredCAssetBreakable;
}

namespace
{

void BreakRumble()
{
    GetPlayerActionHost().StartVibration(CAssetBreakable::RUMBLE_MS, 1.0f, 1.0f);
}

void BreakSound(u32 code)
{
    GetPlayerActionHost().PlaySound(code, 1.0f);
}

// Both hide and leave the update list; only an intact one comes back.
void ShowBreakable(CAsset& asset, bool intact, bool on)
{
    // Only switching on is refused for a broken object; switching off still goes through, so it
    // can leave the update list.
    if (on && !intact)
    {
        return;
    }
    ShowObjectModel(asset, on);
    if (on)
    {
        JoinUpdateList(asset);
    }
    else
    {
        LeaveUpdateList(asset);
    }
}

// The break pending since the last hit: hidden, and no collision from now on.
void FinishBreak(CAsset& asset, bool& pending)
{
    // Update and Disable both come here, and the flag lets only the first of them after a break do
    // the work.
    if (!pending)
    {
        return;
    }
    ShowObjectModel(asset, false);
    pending = false;
    EnableObjectBody(asset, false);
}

} // namespace

// ---- the platform --------------------------------------------------------------------------

CAssetBreakable::CAssetBreakable()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_MIDDLE, true);
}

CAssetBreakable::~CAssetBreakable()
{
    StopObjectEffect(m_Effect);
}

void CAssetBreakable::Start()
{
    const bool once = GetSettingBool(KCRC32::Hash("break_once"), true);
    // With two hits, the first takes the count from 2 to 1, applies the break texture and plays
    // the crack sound; the second takes it to 0 and breaks the platform.
    m_HitsLeft = once ? 1 : 2;
    // A platform that breaks at the first hit wears the break texture from the start, as no
    // earlier hit will apply it.
    if (once && GetActor() != nullptr)
    {
        GetActor()->ApplyBreakTexture();
    }
}

void CAssetBreakable::Disable(u32 cullCategory)
{
    (void)cullCategory;
    // Off the update list a pending break would never end: it ends here.
    FinishBreak(*this, m_BreakPending);
    ShowBreakable(*this, m_Intact, false);
}

void CAssetBreakable::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowBreakable(*this, m_Intact, true);
}

void CAssetBreakable::Update(u32 dtMs)
{
    (void)dtMs;
    FinishBreak(*this, m_BreakPending);
}

void CAssetBreakable::Break()
{
    // Has to come before m_Intact is cleared below: it puts an intact platform on the update list,
    // which the pending break needs to be finished by Update. On a broken platform it does
    // nothing.
    Enable(CAssetManager::CATEGORY_MIDDLE);
    if (m_HitsLeft == 0)
    {
        return;
    }
    --m_HitsLeft;
    if (m_HitsLeft == 0)
    {
        m_Intact = false;
        m_BreakPending = true;
    }
    else if (GetActor() != nullptr)
    {
        GetActor()->ApplyBreakTexture();
    }
    BreakRumble();
    m_Effect = SpawnObjectEffectOnce(EFFECT, GetLocalPosition());
    // The count is already lowered here, so 1 left means cracked and 0 means broken.
    BreakSound(m_HitsLeft > 0 ? CRACK_SOUND : BREAK_SOUND);
}

// ---- the wall --------------------------------------------------------------------------------

CAssetBreakableWall::CAssetBreakableWall()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, true);
}

CAssetBreakableWall::~CAssetBreakableWall()
{
    StopObjectEffect(m_Effect);
}

void CAssetBreakableWall::Init()
{
    m_SoundCode = SoundCodeSetting(*this, KCRC32::Hash("id_sfx"));
}

void CAssetBreakableWall::Disable(u32 cullCategory)
{
    (void)cullCategory;
    // Must precede the call below, which takes the wall off the update list and so ends the Update
    // calls that would finish the break.
    FinishBreak(*this, m_BreakPending);
    ShowBreakable(*this, m_Intact, false);
}

void CAssetBreakableWall::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowBreakable(*this, m_Intact, true);
}

void CAssetBreakableWall::Pause()
{
    PauseObjectEffect(m_Effect, true);
}

void CAssetBreakableWall::Resume()
{
    PauseObjectEffect(m_Effect, false);
}

void CAssetBreakableWall::Update(u32 dtMs)
{
    (void)dtMs;
    FinishBreak(*this, m_BreakPending);
}

void CAssetBreakableWall::SpawnBreakEffect()
{
    m_Effect = SpawnObjectEffectOnce(EFFECT, GetWorldPosition());
}

void CAssetBreakableWall::Break()
{
    const CComponentPhysic* physic = GetPhysic();
    // Further hits are ignored while a break waits for its Update, and also whenever the body is
    // switched off, as FinishBreak leaves it. A wall without a physic component is held back by
    // the pending flag alone.
    if (m_BreakPending || (physic != nullptr && !physic->IsEnabled()))
    {
        return;
    }
    m_BreakPending = true;
    SpawnBreakEffect();
    m_Intact = false;
    BreakSound(BREAK_SOUND);
    if (CAssetCamera* camera = FirstCameraAsset())
    {
        camera->StartSecondaryShake();
    }
    // The wall's own sound plays in addition to the common break sound; code 0 means it has none.
    if (m_SoundCode != 0)
    {
        BreakSound(m_SoundCode);
    }
    BreakRumble();
}

} // namespace game
