// The trigger contacts the actions use (pulse target, tuners, universe
// changer) and the beat-help hint the HUD pass draws.
#include "jx_player/record/game_asset_player.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_runtime.h"

#include "jx_app/game/game_screen.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

namespace
{

constexpr u32 TUNER_CLASS = KCRC32::Hash("CAssetTuner");
constexpr u32 ACTIVABLE_TUNER_CLASS = KCRC32::Hash("CAssetActivableTuner");
constexpr u32 UNIVERSE_CHANGER_CLASS = KCRC32::Hash("CAssetUniverseChanger");
constexpr u32 HINT_TEXT_KEYBOARD = 42000454;
constexpr u32 HINT_TEXT_PAD = 42000455;

// Does nothing for an asset that offers no tuner interface, null included if PlayerTunerOf maps it
// to null.
void ReleaseTunerOf(CAsset* asset)
{
    if (IPlayerTuner* tuner = PlayerTunerOf(asset))
    {
        tuner->ReleasePlayerTune();
    }
}

// A contact may come without another asset. Both trigger handlers leave early on the null this
// gives.
CAsset* TriggerAssetOf(const CContactInfo& contact)
{
    return contact.m_OtherAsset != nullptr ? AssetOf(contact.m_OtherAsset) : nullptr;
}

} // namespace

// Remembers what the player stands in, by class, for the actions to use later. OnExitTrigger
// undoes it by comparing pointers, so an object that was not stored here is ignored there.
void CAssetPlayer::OnEnterTrigger(CContactInfo& contact)
{
    CAsset* other = TriggerAssetOf(contact);
    if (other == nullptr)
    {
        return;
    }
    if (other->IsA(CAssetPulse::CLASS_ID))
    {
        auto* pulse = static_cast<CAssetPulse*>(other);
        // Entering a pulse that is not pulsable also clears an earlier target.
        m_PulseTarget = pulse->m_Pulsable ? pulse : nullptr;
    }
    // Two tuners at most: a third is ignored.
    if (other->IsA(TUNER_CLASS) && (m_TunerA == nullptr || m_TunerB == nullptr))
    {
        // The newest tuner takes slot A, and the one before it is released and moves to slot B.
        // Slot B is thus filled only while A is, which OnExitTrigger relies on.
        if (m_TunerA != nullptr)
        {
            ReleaseTunerOf(m_TunerA);
            m_TunerB = m_TunerA;
        }
        m_TunerA = other;
        m_NearTuner = true;
    }
    // Only one activable tuner is held, and a second is ignored until the first is left.
    if (other->IsA(ACTIVABLE_TUNER_CLASS) && m_ActivableTuner == nullptr)
    {
        m_ActivableTuner = other;
        m_NearTuner = true;
    }
    if (other->IsA(UNIVERSE_CHANGER_CLASS))
    {
        m_UniverseChanger = other;
    }
    if (m_TunerA == nullptr && m_ActivableTuner == nullptr)
    {
        m_NearTuner = false;
    }
}

void CAssetPlayer::OnExitTrigger(CContactInfo& contact)
{
    CAsset* other = TriggerAssetOf(contact);
    if (other == nullptr)
    {
        return;
    }
    if (other == m_PulseTarget)
    {
        m_PulseTarget = nullptr;
    }
    if (other == m_TunerA)
    {
        ReleaseTunerOf(m_TunerA);
        // Moves the older tuner up, so A is the filled slot whenever just one remains. If B was
        // empty, both end up null.
        m_TunerA = m_TunerB;
        m_TunerB = nullptr;
    }
    else if (other == m_TunerB)
    {
        ReleaseTunerOf(m_TunerB);
        m_TunerB = nullptr;
    }
    if (other == m_ActivableTuner)
    {
        ReleaseTunerOf(m_ActivableTuner);
        m_ActivableTuner = nullptr;
    }
    if (other == m_UniverseChanger)
    {
        m_UniverseChanger = nullptr;
    }
    // The flag falls only when the last tuner of either kind is gone.
    if (m_TunerA == nullptr && m_TunerB == nullptr && m_ActivableTuner == nullptr)
    {
        m_NearTuner = false;
    }
}

// The hint gives way to the level's own beat help, and without a level only m_HelpShown decides.
void CAssetPlayer::DrawHud()
{
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    const bool levelHelp = level != nullptr && level->GetClock().m_BeatHelp;
    if (!m_HelpShown || levelHelp)
    {
        return;
    }
    IPlayerActionHost& host = GetPlayerActionHost();
    // Follows the device used last, so the text can change between two frames.
    const u32 text = host.IsPadUsedLast() ? HINT_TEXT_PAD : HINT_TEXT_KEYBOARD;
    const f32 screenScale = GetScreenScale();
    // Places the hint at 94 percent of the virtual width and about 93 percent of the height, then
    // converts to screen units.
    const CKVector2 at = VirtualToScreen(CKVector2(VIRTUAL_WIDTH - VIRTUAL_WIDTH * 0.06f, VIRTUAL_HEIGHT / 1.08f));
    // Clamped before the conversion below, since turning a negative float into an unsigned number
    // is undefined. An alpha of 0.5 becomes 127.
    const f32 alpha = m_HelpAlpha < 0.0f ? 0.0f : (m_HelpAlpha > 1.0f ? 1.0f : m_HelpAlpha);
    m_HelpModes[0] = m_HelpModes[1] = 2;
    m_HelpScale[0] = m_HelpScale[1] = 0.55f * screenScale / 1.5f;
    host.DrawHintText(text, at.x, at.y, m_HelpScale[0], u32(alpha * 255.0f));
    m_HelpModes[0] = m_HelpModes[1] = 1;
    // The draw used two thirds of this size: at a screen scale of 1.5 it drew at 0.55 and leaves
    // 0.825 behind.
    m_HelpScale[0] = m_HelpScale[1] = 0.55f * screenScale;
}

} // namespace game
