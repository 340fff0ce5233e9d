/*
 * Turns lever pushes into changes of the music. A held lever previews its bands on its updates,
 * and at either end of its travel Click asks the shared system to step them. The system keeps each
 * band's level, swaps the ambient stem that belongs to it and passes the new level to the
 * equalizers gathered in Start. Previews also raise m_ChangeRequested, which PostUpdate reads and
 * clears to set the volume of the turning loop. Preview calls count bands from 0, step calls from
 * 1.
 */
#include "jx_objects/mixing/game_equalizer.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_player/actions/game_player_actions.h"

#include "jx_platform/sound/jx_sound_fx.h"

#include "jx_core/names/jx_crc32.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/scene/kavu_node.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetEqualizerCluster);
JX_REGISTER_ASSET_CLASS(CAssetEqualizerButton);
JX_REGISTER_ASSET_CLASS(CAssetEqualizerSystem);

u32 LinkEqualizerClasses()
{
    // Using all three registration values ties a caller to this object file, so a linker taking it
    // from a static library brings the registrations along.
    return s_RegisteredCAssetEqualizerCluster ^ s_RegisteredCAssetEqualizerButton ^ s_RegisteredCAssetEqualizerSystem;
}

namespace
{

constexpr u32 kDiffuseColour = KCRC32::Hash("DiffuseColor");
constexpr u32 kChangeUpKeys[3] = {KCRC32::Hash("change_equa_1"), KCRC32::Hash("change_equa_2"),
                                  KCRC32::Hash("change_equa_3")};
constexpr u32 kChangeDownKeys[3] = {KCRC32::Hash("change_equa_1_down"), KCRC32::Hash("change_equa_2_down"),
                                    KCRC32::Hash("change_equa_3_down")};
// Indexed by band, then level, both from 0: kStemKeys[1][2] is "id_sfx_equa_2_3", the stem of band
// 2 at level 3.
constexpr u32 kStemKeys[3][3] = {
    {KCRC32::Hash("id_sfx_equa_1_1"), KCRC32::Hash("id_sfx_equa_1_2"), KCRC32::Hash("id_sfx_equa_1_3")},
    {KCRC32::Hash("id_sfx_equa_2_1"), KCRC32::Hash("id_sfx_equa_2_2"), KCRC32::Hash("id_sfx_equa_2_3")},
    {KCRC32::Hash("id_sfx_equa_3_1"), KCRC32::Hash("id_sfx_equa_3_2"), KCRC32::Hash("id_sfx_equa_3_3")}};

Kavu::CNode* ModelEntity(const CAsset& asset, const char* name)
{
    const CComponentActor* actor = asset.GetActor();
    return actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase(name)) : nullptr;
}

f32 EffectsMasterVolume()
{
    const CKSoundFXManager* effects = CKSoundFXManager::GetInstance();
    return effects != nullptr ? effects->GetVolume() : 1.0f;
}

} // namespace

// ---- the lever ----------------------------------------------------------------------------

CAssetEqualizerButton::CAssetEqualizerButton()
{
    SetActor(AddComponent<CComponentActor>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_FAR;
    m_RefreshBoundsBeforeCulling = false;
    m_Value = REST;
}

void CAssetEqualizerButton::Init()
{
    // The base goes first, so whatever it leaves in m_Value is replaced by REST below.
    CAssetTuner::Init();
    LeaveBeats(*this);
    for (u32 b = 0; b < 3; ++b)
    {
        m_ChangeUp[b] = GetSettingBool(kChangeUpKeys[b], false);
        m_ChangeDown[b] = GetSettingBool(kChangeDownKeys[b], false);
    }
    m_System = FindAssetAs<CAssetEqualizerSystem>(GetSettingId(KCRC32::Hash("equalizer"), 0));
    m_Value = REST;
    m_SoundCode = SoundCodeSetting(*this, KCRC32::Hash("id_sfx"));
    m_Back = ModelEntity(*this, "back");
    m_Plus = ModelEntity(*this, "plus");
    m_Minus = ModelEntity(*this, "moin");
    m_Ruler = ModelEntity(*this, "regle");
    m_BackMaterial.FindByEntity(GetActor(), "back");
    m_PlusMaterial.FindByEntity(GetActor(), "plus");
    m_MinusMaterial.FindByEntity(GetActor(), "moin");
}

// m_Clicked and m_ClickTimer are kept, so a flash cut short by culling runs out its remaining time
// once updates resume.
void CAssetEqualizerButton::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    LeaveUpdateList(*this);
}

void CAssetEqualizerButton::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
    JoinUpdateList(*this);
}

void CAssetEqualizerButton::OnTriggerEnter(CContactInfo& contact)
{
    if (m_System != nullptr && PlayerOfContact(contact) != nullptr)
    {
        m_System->OnButtonEnter(this);
    }
}

void CAssetEqualizerButton::OnTriggerExit(CContactInfo& contact)
{
    if (m_System != nullptr && PlayerOfContact(contact) != nullptr)
    {
        m_System->OnButtonExit(this);
    }
}

void CAssetEqualizerButton::Release()
{
    m_Held = false;
    m_Value = REST;
    if (m_Ruler != nullptr)
    {
        // The same spot PlaceRuler gives at rest, since (0.5 - 0.5) * 1.4 is 0.
        m_Ruler->SetPosition(CKVector3());
    }
}

void CAssetEqualizerButton::Flash(CObjectMaterial& part, f32 grey)
{
    part.SetVector4(kDiffuseColour, grey, grey, grey, 1.0f);
}

void CAssetEqualizerButton::PlaceRuler()
{
    if (m_Ruler != nullptr)
    {
        // The slide is centred on the rest: a value of 1 puts the ruler at x = 0.7, a value of 0
        // at x = -0.7.
        m_Ruler->SetPosition(CKVector3((m_Value - REST) * RULER_TRAVEL, 0.0f, 0.0f));
    }
}

// Must be called again on every update of the push, because the system forgets the request in each
// PostUpdate. A band in m_ChangeDown moves against the lever: pushing up previews it going down.
void CAssetEqualizerButton::Preview(bool up)
{
    for (u32 b = 0; m_System != nullptr && b < 3; ++b)
    {
        if (m_ChangeUp[b])
        {
            up ? m_System->PreviewUp(b) : m_System->PreviewDown(b);
        }
        if (m_ChangeDown[b])
        {
            up ? m_System->PreviewDown(b) : m_System->PreviewUp(b);
        }
    }
}

// Sound, flash and count happen even without a system; only the band steps need one. Bands run
// 1..3 here, hence the band - 1 on the flags.
void CAssetEqualizerButton::Click(bool up)
{
    GetPlayerActionHost().PlaySound(m_SoundCode, 1.0f);
    Flash(m_BackMaterial, 1.0f);
    Flash(up ? m_PlusMaterial : m_MinusMaterial, 1.0f);
    for (u32 band = 1; m_System != nullptr && band <= 3; ++band)
    {
        // Both flags on one band step it one way, then back.
        if (m_ChangeUp[band - 1])
        {
            up ? m_System->StepUp(band) : m_System->StepDown(band);
        }
        if (m_ChangeDown[band - 1])
        {
            up ? m_System->StepDown(band) : m_System->StepUp(band);
        }
    }
    ++m_Clicks;
    m_Clicked = true;
    // Resetting the value and dropping the hold ends this push. Left at 1 or 0 and still held, the
    // lever would click again as soon as the flash ended.
    m_Value = REST;
    m_ClickTimer = 0;
    m_Held = false;
}

void CAssetEqualizerButton::Update(u32 dtMs)
{
    // Runs before the tests below, so they judge m_Held, m_Up and m_Value as the base leaves them
    // this frame.
    CAssetTuner::Update(dtMs);
    if (m_Clicked)
    {
        m_ClickTimer += dtMs;
        // The limit itself still flashes: with 16 ms updates the timer reads 288 after 18 of them
        // and 304 after 19, and the 19th ends the flash.
        if (m_ClickTimer > FLASH_MS)
        {
            m_Clicked = false;
            Flash(m_BackMaterial, 0.0f);
            Flash(m_PlusMaterial, 0.0f);
            Flash(m_MinusMaterial, 0.0f);
            // Drops any movement the value picked up during the flash, so the next push starts
            // from the centre.
            m_Value = REST;
        }
    }
    if (!m_Held || m_Clicked)
    {
        return;
    }
    // Comes before the end tests because Click clears m_Held; the frame that clicks therefore
    // still requests the turning loop.
    Preview(m_Up);
    if (m_Value >= 1.0f)
    {
        Click(true);
    }
    else if (m_Value <= 0.0f)
    {
        Click(false);
    }
    // After a click m_Value is already REST, so this also snaps the ruler back to the centre.
    PlaceRuler();
}

// ---- the system ---------------------------------------------------------------------------

CAssetEqualizerSystem::CAssetEqualizerSystem()
{
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_FAR;
    m_RefreshBoundsBeforeCulling = false;
}

void CAssetEqualizerSystem::ComputeBounds()
{
    const CKVector3 at = GetWorldPosition();
    m_Bounds.AddPoint(at);
    m_Bounds.AddPoint(at + CKVector3(BOUNDS_REACH, 0.0f, 0.0f));
}

void CAssetEqualizerSystem::StartLoop()
{
    // Started silent and left running; PostUpdate only changes its volume. m_LoopAudible has to be
    // false here to match the volume of 0.
    m_TurnLoop = GetLevelServices()->PlayLoop(TURN_LOOP, 0.0f);
    m_LoopAudible = false;
}

void CAssetEqualizerSystem::Start()
{
    for (u32 b = 0; b < 3; ++b)
    {
        for (u32 l = 0; l < 3; ++l)
        {
            m_Stems[b][l] = SoundCodeSetting(*this, kStemKeys[b][l]);
        }
    }
    // Emptied first so that another Start does not list an equalizer twice, which would hand it
    // each step and button twice.
    m_Equalizers.Clear();
    if (CAssetManager* manager = ObjectAssetManager())
    {
        for (CAsset* asset : manager->GetAssets())
        {
            if (auto* equalizer = AssetAs<CAssetEqualizer>(asset))
            {
                m_Equalizers.PushBack(equalizer);
            }
        }
    }
    StartLoop();
}

void CAssetEqualizerSystem::Enable(u32 cullCategory)
{
    (void)cullCategory;
    JoinUpdateList(*this);
    StartLoop();
}

void CAssetEqualizerSystem::Disable(u32 cullCategory)
{
    (void)cullCategory;
    LeaveUpdateList(*this);
    if (m_TurnLoop != 0)
    {
        GetLevelServices()->StopSound(m_TurnLoop, 0);
    }
    // A zero handle makes PostUpdate leave the volume alone. Band levels and their ambient stems
    // are not touched by culling.
    m_TurnLoop = 0;
    m_LoopAudible = false;
}

// The volume is set only when the audible state changes, not every frame. With a request in frames
// 1 to 3 and none in frame 4, it is raised in frame 1 and cut in frame 4.
void CAssetEqualizerSystem::PostUpdate(u32 dtMs)
{
    (void)dtMs;
    if (m_TurnLoop != 0)
    {
        if (m_ChangeRequested && !m_LoopAudible)
        {
            GetLevelServices()->SetVolume(m_TurnLoop, EffectsMasterVolume(), 0);
            m_LoopAudible = true;
        }
        else if (!m_ChangeRequested && m_LoopAudible)
        {
            GetLevelServices()->SetVolume(m_TurnLoop, 0.0f, 0);
            m_LoopAudible = false;
        }
    }
    // Cleared on each pass, even without a loop, so the loop stays audible only while some lever
    // keeps previewing.
    m_ChangeRequested = false;
}

void CAssetEqualizerSystem::Preview(u32 band, bool up)
{
    for (CAssetEqualizer* equalizer : m_Equalizers)
    {
        equalizer->MarkChanging(band, up);
    }
    m_ChangeRequested = true;
}

// Level 0, where every band begins, has no stem and gives 0, which SwitchStem takes as nothing to
// stop.
u32 CAssetEqualizerSystem::GetStem(u32 band, u32 level) const
{
    return band >= 1 && band <= 3 && level >= 1 && level <= 3 ? m_Stems[band - 1][level - 1] : 0;
}

void CAssetEqualizerSystem::SwitchStem(u32 band, u8 level)
{
    // Band 0 wraps to the largest u32, so the single test below rejects it along with bands above
    // 3.
    const u32 index = band - 1;
    if (index >= 3)
    {
        return;
    }
    CLevel* running = CLevel::GetInstance();
    // Read before m_Level is overwritten, or the stem being left could no longer be found. Band 2
    // going from level 1 to 2 stops m_Stems[1][0] and adds m_Stems[1][1], each with a 150 ms fade.
    const u32 old = GetStem(band, m_Level[index]);
    if (running != nullptr && old != 0)
    {
        running->StopAmbientSound(old, STEM_FADE_MS);
    }
    // Stored whether or not a level is running or a stem exists, so the equalizers and later steps
    // still follow the band.
    m_Level[index] = level;
    const u32 stem = GetStem(band, level);
    if (running != nullptr && stem != 0)
    {
        running->AddAmbientSound(stem, STEM_FADE_MS, 1.0f);
    }
    for (CAssetEqualizer* equalizer : m_Equalizers)
    {
        equalizer->SetBandLevel(band, level);
    }
}

void CAssetEqualizerSystem::StepUp(u32 band)
{
    // The range tests must stay ahead of the m_Level read, which they keep inside the array. At
    // TOP_LEVEL nothing happens, so the stem does not restart.
    if (band < 1 || band > 3 || m_Level[band - 1] >= TOP_LEVEL)
    {
        return;
    }
    SwitchStem(band, u8(m_Level[band - 1] + 1));
}

void CAssetEqualizerSystem::StepDown(u32 band)
{
    // Level 1 is the lowest a step down reaches.
    if (band < 1 || band > 3 || m_Level[band - 1] <= 1)
    {
        return;
    }
    SwitchStem(band, u8(m_Level[band - 1] - 1));
}

void CAssetEqualizerSystem::OnButtonEnter(CAssetEqualizerButton* button)
{
    for (CAssetEqualizer* equalizer : m_Equalizers)
    {
        equalizer->AddButton(button);
    }
}

void CAssetEqualizerSystem::OnButtonExit(CAssetEqualizerButton* button)
{
    for (CAssetEqualizer* equalizer : m_Equalizers)
    {
        equalizer->RemoveButton(button);
    }
}

} // namespace game
