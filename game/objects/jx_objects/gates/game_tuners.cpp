/*
 * Holds the objects with which the player tunes a value or switches the level's universe. Both
 * tuners move m_Value between 0 and 1 while m_Held is set, through one shared helper. The universe
 * changer owns an indicator, created in Init and coloured in Start; SwitchTo and ResetUniverse set
 * up a colour blend that Update then carries to the indicator frame by frame.
 */
#include "jx_objects/gates/game_gate_objects.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_core/names/jx_crc32.h"

#include "kavu/scene/kavu_node.h"

#include <algorithm>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetTuner);
JX_REGISTER_ASSET_CLASS(CAssetActivableTuner);
JX_REGISTER_ASSET_CLASS(CAssetUniverse);
JX_REGISTER_ASSET_CLASS(CAssetUniverseChanger);

u32 LinkTunerClasses()
{
    return s_RegisteredCAssetTuner ^ s_RegisteredCAssetActivableTuner ^ s_RegisteredCAssetUniverse ^
           s_RegisteredCAssetUniverseChanger;
}

// RGBA rows indexed by universe. There are three, so an index is checked to be below 3 before it
// is used here.
const f32 UNIVERSE_COLOURS[3][4] = {
    {0.914f, 0.153f, 0.114f, 1.0f},
    {0.153f, 0.608f, 0.992f, 1.0f},
    {0.459f, 0.812f, 0.176f, 1.0f},
};

namespace
{

constexpr u32 kUseHorizontalTuneKey = KCRC32::Hash("use_horizontal_tune");
constexpr u32 kSpeedTuneKey = KCRC32::Hash("speed_tune");
constexpr u32 kUniverseChangerKey = 0x852B1719u;

// One frame of holding: linear, clamped to [0, 1].
f32 TunedValue(f32 value, bool up, f32 speed, u32 dtMs)
{
    // Speed is in units per second: 0.5 over a 16 ms frame moves the value by 0.008. Going up
    // clamps at 1 alone and going down at 0 alone, so the range holds for a start inside it and a
    // speed that is not negative.
    const f32 step = speed * f32(dtMs) / 1000.0f;
    return up ? std::min(1.0f, value + step) : std::max(0.0f, value - step);
}

void CopyColour(const f32 from[4], f32 to[4])
{
    for (u32 i = 0; i < 4; ++i)
    {
        to[i] = from[i];
    }
}

} // namespace

// ---- tuners ----------------------------------------------------------------------------

// The player finds a tuner by walking into its trigger; subclasses shape it
// through their descriptions rather than adding a second one.
CAssetTuner::CAssetTuner()
{
    SetTrigger(AddComponent<CComponentTrigger>());
}

void CAssetTuner::Init()
{
    CAssetRhythmic::Init();
    // The member's present value is the fallback, so a description without the setting keeps the
    // default.
    m_UseHorizontalTune = GetSettingBool(kUseHorizontalTuneKey, m_UseHorizontalTune);
    m_SpeedTune = GetSettingFloat(kSpeedTuneKey, m_SpeedTune);
}

void CAssetTuner::Update(u32 dtMs)
{
    if (m_Held)
    {
        m_Value = TunedValue(m_Value, m_Up, m_SpeedTune, dtMs);
    }
}

CAssetActivableTuner::CAssetActivableTuner()
{
    SetTrigger(AddComponent<CComponentTrigger>());
}

void CAssetActivableTuner::Init()
{
    CAssetActivable::Init();
    m_UseHorizontalTune = GetSettingBool(kUseHorizontalTuneKey, m_UseHorizontalTune);
    m_SpeedTune = GetSettingFloat(kSpeedTuneKey, m_SpeedTune);
}

void CAssetActivableTuner::Update(u32 dtMs)
{
    if (m_Held)
    {
        m_Value = TunedValue(m_Value, m_Up, m_SpeedTune, dtMs);
    }
}

// ---- universe changer ------------------------------------------------------------------

CAssetUniverseChanger::CAssetUniverseChanger()
{
    // The model carries the indicator's node; the trigger is where the
    // player pulses at it.
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
}

CAssetUniverseChanger::~CAssetUniverseChanger()
{
    // The manager may already be gone when the changer is destroyed, so it is tested first.
    if (CAssetManager* manager = CAssetManager::GetInstance())
    {
        manager->ReleaseOwnedIndicator(&m_Indicator);
    }
}

void CAssetUniverseChanger::Init()
{
    // No "tempo" mask: the changer does not act on beats.
    const s32 universe = GetSettingInt(kUniverseChangerKey, 0);
    // Values outside a byte become 255, which has no colour and which SwitchTo refuses. A bare
    // cast would turn 256 into 0, a real universe.
    m_Current = u8(universe >= 0 && universe <= 255 ? universe : 255);
    m_Initial = m_Current;
    CComponentActor* actor = GetActor();
    CAssetManager* manager = CAssetManager::GetInstance();
    Kavu::CNode* anchor = actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase("dummy_activable")) : nullptr;
    // The last test keeps a second Init from making another indicator over the one already owned.
    if (anchor == nullptr || manager == nullptr || m_Indicator != nullptr)
    {
        return;
    }
    // The world matrix is brought up to date first, since the indicator is placed from the
    // position read out of it.
    anchor->UpdateWorldMatrix();
    manager->CreateOwnedIndicator(anchor->GetWorldPosition(), &m_Indicator);
}

void CAssetUniverseChanger::Start()
{
    CAssetActivableIndicator* indicator = AssetAs<CAssetActivableIndicator>(m_Indicator);
    // An indicator whose universe has no row in the table keeps the colour it was made with.
    if (indicator != nullptr && m_Current < 3)
    {
        indicator->SetColor(UNIVERSE_COLOURS[m_Current]);
    }
}

// Returns false with nothing changed when the level is already in this universe or the changer's
// own does not exist; true means the blend has been started.
bool CAssetUniverseChanger::SwitchTo(u8 levelUniverse)
{
    // A changer of a universe that does not exist switches nothing.
    if (levelUniverse == m_Current || m_Current >= 3)
    {
        return false;
    }
    if (CLevel* level = CLevel::GetInstance())
    {
        level->ChangeUniverse(this, m_Current);
    }
    m_Blending = true;
    m_BlendElapsed = 0;
    CopyColour(UNIVERSE_COLOURS[m_Current], m_BlendFrom);
    if (levelUniverse < 3)
    {
        CopyColour(UNIVERSE_COLOURS[levelUniverse], m_BlendTo);
    }
    return true;
}

// Blends back to the colour of the universe read in Init. The level is not told from here.
void CAssetUniverseChanger::ResetUniverse()
{
    m_Blending = true;
    m_BlendElapsed = 0;
    if (m_Current < 3)
    {
        CopyColour(UNIVERSE_COLOURS[m_Current], m_BlendFrom);
    }
    if (m_Initial < 3)
    {
        CopyColour(UNIVERSE_COLOURS[m_Initial], m_BlendTo);
    }
    // Assigned last, because the blend's starting colour is taken from the old m_Current above.
    m_Current = m_Initial;
}

void CAssetUniverseChanger::Update(u32 dtMs)
{
    if (!m_Blending)
    {
        return;
    }
    m_BlendElapsed += dtMs;
    if (m_BlendElapsed >= BLEND_MS)
    {
        // A long frame can overshoot, so the time is capped and the final pass below still runs,
        // leaving the indicator on the end colour.
        m_BlendElapsed = BLEND_MS;
        m_Blending = false;
    }
    const f32 t = f32(m_BlendElapsed) / f32(BLEND_MS);
    f32 colour[4];
    for (u32 i = 0; i < 3; ++i)
    {
        // Exact at both ends.
        colour[i] = t >= 1.0f ? m_BlendTo[i] : m_BlendFrom[i] + t * (m_BlendTo[i] - m_BlendFrom[i]);
    }
    colour[3] = 1.0f;
    if (CAssetActivableIndicator* indicator = AssetAs<CAssetActivableIndicator>(m_Indicator))
    {
        indicator->SetColor(colour);
    }
}

} // namespace game
