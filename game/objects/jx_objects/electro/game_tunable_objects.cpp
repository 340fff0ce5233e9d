/*
 * Implements a bass that throws the player on its beats and a round button that spreads one value
 * over sounds and linked tunables. For the bass the order within a frame matters: Update clears
 * m_Landed, a player contact from above sets it, and OnBeat uses it up for one launch. The bass
 * scales launch, wave and loop volume by m_Level. The button sends m_Value out through ApplyValue,
 * on Enable and in each Update while it is held.
 */
#include "jx_objects/electro/game_electro_objects.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_core/names/jx_crc32.h"

#include "kavu/scene/kavu_node.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetTunable);
JX_REGISTER_ASSET_CLASS(CAssetBass);
JX_REGISTER_ASSET_CLASS(CAssetRoundButton);

// Calling this from elsewhere makes the linker keep the object file, and with it the three static
// registrations above.
u32 LinkTunableObjectClasses()
{
    return s_RegisteredCAssetTunable ^ s_RegisteredCAssetBass ^ s_RegisteredCAssetRoundButton;
}

namespace
{

// Up is the z axis, matching the normal test in OnCollision and the launch in OnBeat.
const CKVector3 kTunableUp(0.0f, 0.0f, 1.0f);
constexpr u32 kRingUseAlpha = KCRC32::Hash("UseAlpha");
constexpr u32 kRingAlpha = KCRC32::Hash("Alpha");
constexpr u32 kRingColour = KCRC32::Hash("DiffuseColor");

Kavu::CNode* TunableModelNode(const CAsset& asset, const char* name)
{
    const CComponentActor* actor = asset.GetActor();
    return actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase(name)) : nullptr;
}

} // namespace

// ---- bass -----------------------------------------------------------------------------

CAssetBass::CAssetBass()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_MIDDLE, true);
}

void CAssetBass::Init()
{
    CAssetTunable::Init();
    m_HitSound = SoundCodeSetting(*this, KCRC32::Hash("id_sfx"));
    // The member's own value is the fallback, so a level without this setting keeps the default.
    m_MaxSpeedBass = GetSettingFloat(KCRC32::Hash("max_speed_bass"), m_MaxSpeedBass);
    m_Level = 1.0f;
}

void CAssetBass::Start()
{
    m_Loop.m_Code = SoundCodeSetting(*this, KCRC32::Hash("ambient_id"));
    m_Loop.m_Range = ObjectLoopRange(GetSettingFloat(KCRC32::Hash("ambient_radius"), 20.0f));
}

void CAssetBass::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
    // Guards the beat registration, so that repeated calls of Enable join once and Disable leaves
    // only after a join.
    if (!m_Enabled)
    {
        JoinBeats(*this);
        m_Enabled = true;
    }
    m_Loop.Restart(GetWorldPosition());
}

void CAssetBass::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
    if (m_Enabled)
    {
        LeaveBeats(*this);
        m_Enabled = false;
    }
    m_Loop.Stop();
}

void CAssetBass::RestartSound()
{
    // Disable has stopped the loop, and restarting it for a disabled bass would make a hidden
    // object sound.
    if (m_Enabled)
    {
        m_Loop.Restart(GetWorldPosition());
    }
}

bool CAssetBass::OnCollision(CContactInfo& contact)
{
    if (PlayerOfContact(contact) == nullptr)
    {
        return true;
    }
    // Bounded twice, because m_PointCount may be larger than the number of points the array can
    // hold.
    for (s32 i = 0; i < contact.m_PointCount && i < s32(CContactInfo::MAX_POINTS); ++i)
    {
        // One point with a steep enough upward normal is sufficient, and later flat ones do not
        // undo it. Touching the side of the bass leaves m_Landed as it was.
        m_Landed = m_Landed || contact.m_Points[i].m_Normal.z > LANDING_NORMAL;
    }
    return true;
}

// Maps the level to a share of the top speed in straight pieces that meet at 0.5, 0.7 and 0.85 and
// reach 1.0 at level 1. The low range is the steepest: level 0.4 gives 0.15 * 0.8 + 0.5 = 0.62. A
// changed slope needs the offsets after it changed too, or the launch speed jumps at the joint.
f32 CAssetBass::LaunchFactor(f32 level)
{
    if (level <= 0.25f)
    {
        return 2.0f * level;
    }
    if (level <= 0.5f)
    {
        return (level - 0.25f) * 2.0f / 2.5f + 0.5f;
    }
    if (level <= 0.75f)
    {
        return (level - 0.5f) * 1.5f / 2.5f + 0.7f;
    }
    return (level - 0.75f) * 1.5f / 2.5f + 0.85f;
}

void CAssetBass::ThrowPlayer(CAssetPlayer& player)
{
    player.CancelDash();
    player.SetState(PlayerState::Fall);
}

void CAssetBass::OnBeat(u32 step)
{
    // The range test must come first, as step indexes the mask directly.
    if (step >= 16 || !m_BeatMask[step])
    {
        return;
    }
    // The animation restarts on every beat in the mask, whether or not a player is there to be
    // thrown.
    m_Animating = true;
    m_AnimElapsed = 0;
    if (Kavu::CNode* wave = TunableModelNode(*this, "wave"))
    {
        wave->GetLocalTransformer().SetPosition(CKVector3(0.0f, 0.0f, 0.0f));
        wave->SetTransformDirty();
    }
    CAssetPlayer* player = LevelPlayer();
    if (!m_Landed || !(m_Level > 0.0f) || player == nullptr)
    {
        return;
    }
    // Uses up the landing, so that a second beat before the next contact does not throw again.
    m_Landed = false;
    player->PlayBassHit(m_HitSound, m_Level);
    const CKVector3 launch = kTunableUp * (m_MaxSpeedBass * LaunchFactor(m_Level));
    const CKVector3 v = player->m_Velocity;
    // Sideways speed is kept, but the vertical speed is replaced, so a fast fall does not weaken
    // the throw. With a top speed of 50 and level 0.5 the player leaves at 50 * 0.7 = 35.
    player->m_Velocity = CKVector3(v.x + launch.x, v.y + launch.y, launch.z);
    ThrowPlayer(*player);
}

void CAssetBass::ShowBeat()
{
    const f32 elapsed = f32(m_AnimElapsed);
    if (Kavu::CNode* wave = TunableModelNode(*this, "wave"))
    {
        const f32 rise = m_MaxSpeedBass * 25.0f / 82.0f * m_Level;
        // The factor 0.0025 per millisecond reaches the full rise after 400 ms. With a top speed
        // of 82 and level 0.5 the rise is 12.5, so the wave stands at 6.25 after 200 ms.
        wave->GetLocalTransformer().SetPosition(kTunableUp * (rise * elapsed * 0.0025f));
        wave->SetTransformDirty();
    }
    if (Kavu::CNode* tympan = TunableModelNode(*this, "tympan"))
    {
        const f32 k = m_MaxSpeedBass * 0.7f / 100.0f * m_Level;
        // Starts at 1 + k and shrinks evenly to exactly 1 when the animation ends, so the skin
        // returns to its normal size.
        const f32 scale = k + 1.0f - k * elapsed / f32(ANIMATION_MS);
        tympan->GetLocalTransformer().SetScale(CKVector3(scale, scale, scale));
        tympan->SetTransformDirty();
    }
    CObjectMaterial ring;
    ring.FindByEntity(GetActor(), "wave");
    ring.SetSwitch(kRingUseAlpha, true);
    ring.SetSwitch(kRingAlpha, true);
    // Fades from 1 to 0 in whole steps of 1/255: halfway, 127.5 is cut to 127, which gives about
    // 0.498.
    const f32 alpha = f32(s32(255.0f - elapsed * 255.0f / f32(ANIMATION_MS))) / 255.0f;
    ring.SetVector4(kRingColour, 1.0f, 1.0f, 1.0f, alpha);
}

void CAssetBass::Update(u32 dtMs)
{
    // Only the contacts of the coming physics step count for the next beat.
    m_Landed = false;
    if (m_Animating)
    {
        m_AnimElapsed += dtMs;
        if (m_AnimElapsed > ANIMATION_MS)
        {
            // Clamping before ShowBeat makes the last frame land on the end pose, scale 1 and
            // alpha 0, however long the frame was.
            m_AnimElapsed = ANIMATION_MS;
            m_Animating = false;
        }
        ShowBeat();
    }
    m_Loop.SetVolume(m_Level * ObjectEffectsVolume());
}

// ---- round button ---------------------------------------------------------------------

CAssetRoundButton::CAssetRoundButton()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, true);
    // The loop starts silent, and Update fades it in while the knob is being turned.
    m_Loop.m_Volume = 0.0f;
}

void CAssetRoundButton::Init()
{
    CAssetTuner::Init();
    // The knob takes no beats.
    LeaveBeats(*this);
    m_Tunables.Resolve(*this, KCRC32::Hash("tunable_assets"));
    m_LeftSound = SoundCodeSetting(*this, KCRC32::Hash("id_sfx_left"));
    m_RightSound = SoundCodeSetting(*this, KCRC32::Hash("id_sfx_right"));
    m_LeftMaxVolume = GetSettingFloat(KCRC32::Hash("left_sound_max_volume"), 1.0f);
    m_RightMaxVolume = GetSettingFloat(KCRC32::Hash("right_sound_max_volume"), 1.0f);
    m_Value = GetSettingFloat(KCRC32::Hash("default_value"), 0.0f);
    m_Loop.m_Code = SoundCodeSetting(*this, KCRC32::Hash("id_loop_sfx"));
}

void CAssetRoundButton::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectParts(*this, true);
    JoinUpdateList(*this);
    if (m_Loop.m_Code != 0)
    {
        m_Loop.Restart(GetWorldPosition());
    }
    // Update applies the value only while the knob is held, so the default value has to reach the
    // gauge, sounds and tunables from here.
    ApplyValue();
}

void CAssetRoundButton::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectParts(*this, false);
    LeaveUpdateList(*this);
    m_Loop.Stop();
}

void CAssetRoundButton::Update(u32 dtMs)
{
    // Runs first, so that a change it makes to the hold or the value takes effect in the same
    // frame.
    CAssetTuner::Update(dtMs);
    if (!m_Held)
    {
        m_Loop.FadeTo(0.0f, LOOP_FADE_MS);
        return;
    }
    ApplyValue();
    // Held against either end stop, at 0 or 1, the knob counts as not turning and its loop fades
    // out.
    const bool turning = m_Value > 0.0f && m_Value < 1.0f;
    m_Loop.FadeTo(turning ? ObjectEffectsVolume() : 0.0f, LOOP_FADE_MS);
}

void CAssetRoundButton::SetAmbientVolume(u32 code, f32 volume) const
{
    CLevel* level = CLevel::GetInstance();
    CLevelRuntime* runtime = level != nullptr ? level->GetRuntime() : nullptr;
    const u32 handle = runtime != nullptr && code != 0 ? runtime->GetAmbient().FindAmbient(code) : 0;
    // A handle other than 0 can only have come from a runtime, and that from a level, so level is
    // not null inside.
    if (handle != 0)
    {
        level->SetVolume(handle, volume, 0);
    }
}

void CAssetRoundButton::ApplyValue()
{
    if (Kavu::CNode* gauge = TunableModelNode(*this, "jauge"))
    {
        CKQuaternion turn;
        turn.SetAxisAngle(kTunableUp, m_Value * GAUGE_TURN);
        gauge->GetLocalTransformer().SetRotation(turn);
        gauge->SetTransformDirty();
    }
    // A linear crossfade between the two sounds: a value of 0.25 with both maxima at 1.0 gives
    // 0.75 on the left and 0.25 on the right. The maxima do not affect the tunables, which receive
    // the plain value.
    SetAmbientVolume(m_LeftSound, (1.0f - m_Value) * m_LeftMaxVolume);
    SetAmbientVolume(m_RightSound, m_Value * m_RightMaxVolume);
    const f32 value = m_Value;
    m_Tunables.ForEach<CAssetTunable>([value](CAssetTunable& tunable) { tunable.ChangeLevel(value); });
}

} // namespace game
