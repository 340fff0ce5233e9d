/*
 * Drives a model loaded from a path in its settings: activation can switch its visibility, play a
 * sound and start a first animation, which a second may follow. PostLoad loads the model and finds
 * the first animation, then Init reads the remaining settings. Activate reacts at once, or joins
 * the update list so that Update can count out a delay. Update also watches for the end of the
 * first animation, then joins the beats so that OnBeat starts the second one. Culling stops the
 * looping animations and brings them back at the music clock's time.
 */
#include "jx_objects/remaining/game_activable_dae.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/electro/game_electro_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/beat/game_beat_clock.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_player/actions/game_player_actions.h"

#include "kavu/animation/kavu_animation.h"

#include "jx_core/names/jx_crc32.h"

#include <algorithm>
#include <string>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetActivableDae);

// Reading the registration result gives other code a function to call, and that reference makes a
// linker take this object file, with its class registration, out of a static library.
u32 LinkActivableDaeClass()
{
    return s_RegisteredCAssetActivableDae;
}

namespace
{

constexpr u32 kDaeLoopForever = 0;
constexpr u32 kDaeOnce = 1;

// The music clock in whole milliseconds, 0 outside a level.
s32 DaeMusicTimeMs()
{
    const CBeatClock* clock = RunningLevelClock();
    return clock != nullptr ? s32(clock->GetClockMs()) : 0;
}

// Plays first and seeks second, so a loop that was stopped while culled comes back at the music's
// time instead of at its beginning.
void RestartDaeInPhase(Kavu::CAnimation* animation)
{
    if (animation == nullptr)
    {
        return;
    }
    PlayModelAnimation(animation, kDaeLoopForever);
    animation->SetTime(DaeMusicTimeMs());
}

} // namespace

CAssetActivableDae::CAssetActivableDae()
{
    SetActor(AddComponent<CComponentActor>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_MIDDLE, false);
}

// Keeps what follows the last '/' and cuts it at the first '.': "props/gate.v2.dae" gives "gate".
// A name without either character stays whole, and a null path gives an empty name.
std::string CAssetActivableDae::AnimationNameOf(const char* path)
{
    const std::string text = path != nullptr ? path : "";
    const size_t slash = text.rfind('/');
    const std::string base = slash == std::string::npos ? text : text.substr(slash + 1);
    return base.substr(0, base.find('.'));
}

void CAssetActivableDae::Show(bool shown)
{
    m_Shown = shown;
    ShowObjectModel(*this, shown);
}

void CAssetActivableDae::PostLoad()
{
    m_ChangeVisibility = GetSettingBool(KCRC32StringNoCase("change_visibility"), true);
    m_VisibleAtStart = GetSettingBool(KCRC32StringNoCase("visible_at_start"), false);
    const char* path = GetSettingString(KCRC32StringNoCase("dae_path"), "");
    CComponentActor* actor = GetActor();
    if (actor != nullptr && path[0] != 0)
    {
        actor->ReloadModel(("common/assets/" + std::string(path)).c_str(), nullptr, CComponentActor::MODEL_RENDER_FLAGS,
                           false);
        actor->SetOffset(CKVector3(0.0f, 0.0f, 0.0f));
    }
    Show(m_VisibleAtStart);
    // Looked up after the reload, because the animation belongs to the model just loaded.
    m_FirstAnimation = ModelAnimation(*this, AnimationNameOf(path).c_str());
}

void CAssetActivableDae::Init()
{
    CAssetActivable::Init();
    LeaveBeats(*this);
    // Clamped before the cast: a setting of -5 would otherwise become a delay of 4294967291 ms.
    m_DelayMs = u32(std::max(0, GetSettingInt(KCRC32StringNoCase("delay"), 0)));
    m_Loop = GetSettingBool(KCRC32StringNoCase("loop"), true);
    m_SoundCode = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx"));
    m_SecondAnimationName = GetSettingString(KCRC32StringNoCase("second_anim_name"), "");
    if (!m_SecondAnimationName.empty())
    {
        m_SecondAnimation = ModelAnimation(*this, m_SecondAnimationName.c_str());
    }
}

void CAssetActivableDae::ActivatedBy(CAsset* by)
{
    if (by != nullptr && by->IsA(CAssetMetronome::CLASS_ID))
    {
        // The comparison keeps the unsigned subtraction from wrapping: 2500 becomes 1500, while
        // 600 becomes 0 and Activate then reacts at once.
        m_DelayMs = m_DelayMs > METRONOME_HASTE_MS ? m_DelayMs - METRONOME_HASTE_MS : 0;
    }
    Activate();
}

void CAssetActivableDae::StartFirstAnimation()
{
    if (m_FirstAnimation != nullptr)
    {
        PlayModelAnimation(m_FirstAnimation, m_Loop ? kDaeLoopForever : kDaeOnce);
        // Once set, this stays set: Disable and Enable use it to stop and restart the first
        // animation only if it was started as a loop.
        m_FirstLooping = m_FirstLooping || m_Loop;
    }
    m_FirstStarted = true;
}

void CAssetActivableDae::React()
{
    if (m_SoundCode != 0)
    {
        m_SoundHandle = GetPlayerActionHost().PlaySound(m_SoundCode, 1.0f);
    }
    StartFirstAnimation();
}

// Ignored while already active, until Deactivate clears the flag. With a delay only the wait is
// set up here; without one the visibility and the reaction happen inside this call.
void CAssetActivableDae::Activate()
{
    if (m_Active)
    {
        return;
    }
    m_Active = true;
    if (m_DelayMs != 0)
    {
        if (!m_OnUpdateList)
        {
            JoinUpdateList(*this);
        }
        m_Waiting = true;
        m_ElapsedMs = 0;
        return;
    }
    // Without a delay, updates are needed only to see the first animation end and hand over to the
    // second.
    if (m_SecondAnimation != nullptr && !m_OnUpdateList)
    {
        JoinUpdateList(*this);
    }
    if (m_ChangeVisibility)
    {
        Show(!m_VisibleAtStart);
    }
    React();
}

void CAssetActivableDae::Update(u32 dtMs)
{
    if (m_Waiting)
    {
        m_ElapsedMs += dtMs;
        // The delay must be exceeded, not just reached: with 100 ms and updates of 50 ms, the
        // third update reacts.
        if (m_ElapsedMs <= m_DelayMs)
        {
            return;
        }
        // With a second animation the object stays on the list, since the code below still has to
        // watch the first one.
        if (m_SecondAnimation == nullptr)
        {
            LeaveUpdateList(*this);
        }
        m_Waiting = false;
        // After a delay the visibility switches whatever change_visibility says.
        Show(!m_VisibleAtStart);
        React();
        return;
    }
    if (IsModelAnimationRunning(m_FirstAnimation))
    {
        return;
    }
    if (!IsModelAnimationRunning(m_SecondAnimation))
    {
        // From here on Resume turns to the second animation instead of the first.
        m_FirstStarted = false;
        m_SecondPending = true;
        JoinBeats(*this);
    }
    // What remains is a wait for the beat, which needs no updates.
    LeaveUpdateList(*this);
}

void CAssetActivableDae::OnBeat(u32 step)
{
    (void)step;
    if (!m_SecondPending)
    {
        return;
    }
    m_SecondPlaying = true;
    PlayModelAnimation(m_SecondAnimation, kDaeLoopForever);
    m_SecondPending = false;
    // One beat is enough, as the second animation loops by itself from then on.
    LeaveBeats(*this);
}

void CAssetActivableDae::Deactivate()
{
    if (!m_Active)
    {
        return;
    }
    m_Active = false;
    if (m_ChangeVisibility)
    {
        Show(m_VisibleAtStart);
    }
}

void CAssetActivableDae::Disable(u32 cullCategory)
{
    (void)cullCategory;
    // Bypasses Show so that m_Shown keeps the visibility asked for while the model is culled.
    ShowObjectModel(*this, false);
    if (m_FirstLooping)
    {
        StopModelAnimation(m_FirstAnimation);
    }
    if (m_SecondPlaying)
    {
        StopModelAnimation(m_SecondAnimation);
    }
}

void CAssetActivableDae::Enable(u32 cullCategory)
{
    (void)cullCategory;
    const bool shown = m_ChangeVisibility ? (!m_VisibleAtStart && m_Active) : m_VisibleAtStart;
    if (!shown)
    {
        return;
    }
    Show(true);
    if (m_FirstLooping)
    {
        RestartDaeInPhase(m_FirstAnimation);
    }
    if (m_SecondPlaying)
    {
        RestartDaeInPhase(m_SecondAnimation);
    }
}

void CAssetActivableDae::Pause()
{
    if (m_Culled)
    {
        return;
    }
    for (Kavu::CAnimation* animation : {m_FirstAnimation, m_SecondAnimation})
    {
        if (IsModelAnimationRunning(animation))
        {
            animation->Pause();
        }
    }
    PauseObjectSound(m_SoundHandle, true);
}

void CAssetActivableDae::Resume()
{
    if (m_Culled || !m_Active)
    {
        return;
    }
    // m_FirstStarted holds until Update sees the first animation end, so it tells which of the two
    // to continue.
    Kavu::CAnimation* animation = m_FirstStarted ? m_FirstAnimation : m_SecondAnimation;
    if (animation != nullptr && animation->GetState() == Kavu::CAnimation::STATE_PAUSED)
    {
        animation->Resume();
    }
    PauseObjectSound(m_SoundHandle, false);
}

} // namespace game
