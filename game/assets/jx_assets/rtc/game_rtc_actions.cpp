/*
 * Builds the actions of a cut-scene track from XML and carries out their effects on actors, input
 * records, the camera, activable assets and the sound and effect services. CreateRTCAction picks
 * the class, then ReadParams fills the object and looks an asset alias up through the track's
 * sequence, so the track has to be set first. Timed actions add up milliseconds in Update and
 * compare them with the duration in IsComplete, while Save and Restore copy progress to and from a
 * saved field. Asset and node pointers are borrowed, and ForgetAsset clears them when their asset
 * goes away.
 */
#include "jx_assets/rtc/game_rtc_actions.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/asset/game_asset.h"
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/rtc/game_rtc_dialog.h"
#include "jx_assets/rtc/game_rtc_sequence.h"
#include "jx_assets/rtc/game_rtc_services.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_node.h"

#include <cstdio>
#include <cstring>

namespace game
{

namespace
{

// A text attribute of at most size - 1 characters; a longer one is not read.
void ReadRtcText(const CKXmlNode& element, const char* name, char* buffer, u32 size)
{
    if (!element.GetAttributeText(name, buffer, size))
    {
        // Some callers pass an uninitialised local array and look only at its content afterwards,
        // so a failed read has to leave an empty string.
        buffer[0] = 0;
    }
}

// Negative times become 0 before the cast; otherwise -1 would wrap to 4294967295 ms, a wait of
// about 49 days.
u32 ReadRtcMs(const CKXmlNode& element, const char* name, s32 fallback)
{
    const s32 value = element.GetAttributeInt(name, fallback);
    return value < 0 ? 0u : u32(value);
}

} // namespace

// ---- base ---------------------------------------------------------------------------------

void CRTCActionBase::ReadParams(const CKXmlNode& element)
{
    // An action without an id gets -1, which is also what a wait without action_id looks for.
    m_Id = element.GetAttributeInt("id", -1);
}

CRTCSequence* CRTCActionBase::GetSequence() const
{
    return m_Track != nullptr ? m_Track->GetSequence() : nullptr;
}

CAsset* CRTCActionBase::ReadAliasedAsset(const CKXmlNode& element) const
{
    char alias[MAX_ALIAS + 1];
    ReadRtcText(element, "asset", alias, sizeof alias);
    // The sequence is reached through m_Track. Without a track the asset stays null for good,
    // since the alias is not looked up again after ReadParams.
    const CRTCSequence* sequence = GetSequence();
    return alias[0] != 0 && sequence != nullptr ? sequence->FindAlias(alias) : nullptr;
}

// The match is exact and case-sensitive. The object comes back with default values and no track;
// the caller owns it and has to call SetTrack before ReadParams. A new action class needs its own
// branch here.
std::unique_ptr<CRTCActionBase> CreateRTCAction(const char* type)
{
    if (type == nullptr)
    {
        return nullptr;
    }
    if (std::strcmp(type, "wait") == 0)
    {
        return std::make_unique<CRTCActionWait>();
    }
    if (std::strcmp(type, "animation") == 0)
    {
        return std::make_unique<CRTCActionAnimation>();
    }
    if (std::strcmp(type, "control") == 0)
    {
        return std::make_unique<CRTCActionControl>();
    }
    if (std::strcmp(type, "activate") == 0)
    {
        return std::make_unique<CRTCActionActivate>();
    }
    if (std::strcmp(type, "sound") == 0)
    {
        return std::make_unique<CRTCActionSound>();
    }
    if (std::strcmp(type, "dialog") == 0)
    {
        return std::make_unique<CRTCActionDialog>();
    }
    if (std::strcmp(type, "fx") == 0)
    {
        return std::make_unique<CRTCActionFx>();
    }
    return nullptr;
}

// ---- wait ---------------------------------------------------------------------------------

void CRTCActionWait::ReadParams(const CKXmlNode& element)
{
    CRTCActionBase::ReadParams(element);
    m_Duration = ReadRtcMs(element, "duration", 0);
    m_TrackId = element.GetAttributeInt("track_id", -1);
    m_ActionId = element.GetAttributeInt("action_id", -1);
}

// Counting stops once the duration is reached, so the counter cannot creep on and overflow: with
// 100 ms, 96 + 16 gives 112 and stays there.
void CRTCActionWait::Update(u32 elapsedMs)
{
    if (m_Duration != 0 && m_Elapsed < m_Duration)
    {
        m_Elapsed += elapsedMs;
    }
}

// Works in one of two ways: a non-zero duration is a plain timer and the two ids are ignored,
// while a duration of 0 waits for an action of another track.
bool CRTCActionWait::IsComplete()
{
    if (m_Duration != 0)
    {
        return m_Elapsed >= m_Duration;
    }
    const CRTCSequence* sequence = GetSequence();
    const CRTCTrack* other = sequence != nullptr ? sequence->FindTrack(m_TrackId) : nullptr;
    // An unknown track, like an unknown action id further down, counts as complete, so a wrong id
    // in the XML cannot hold the track up for ever.
    if (other == nullptr)
    {
        return true;
    }
    for (u32 i = 0; i < other->GetActionCount(); ++i)
    {
        if (other->GetAction(i)->m_Id == m_ActionId)
        {
            // The first action with a matching id decides. If it stands at index 2, the wait still
            // holds while m_Current is 2 and ends when it is 3.
            return other->m_Current > s32(i);
        }
    }
    return true;
}

// A reset also overwrites the saved time, so a later Restore(false) starts from 0 too and not from
// an older save.
void CRTCActionWait::Restore(bool reset)
{
    if (reset)
    {
        m_Elapsed = 0;
        Save();
        return;
    }
    m_Elapsed = m_SavedElapsed;
}

// ---- sound --------------------------------------------------------------------------------

void CRTCActionSound::ReadParams(const CKXmlNode& element)
{
    CRTCActionBase::ReadParams(element);
    m_SoundId = element.GetAttributeFourCC("sound_id", 0);
    m_Loop = element.GetAttributeBool("loop", false);
}

void CRTCActionSound::Start()
{
    CRTCServices& services = GetRTCServices();
    m_Handle = m_Loop ? services.PlayLoop(m_SoundId) : services.PlaySfx(m_SoundId, 1.0f);
}

// Handle 0, the value before Start, is complete without asking the services. A loop keeps the
// action current for as long as its handle is reported alive.
bool CRTCActionSound::IsComplete()
{
    return m_Handle == 0 || !GetRTCServices().IsSoundAlive(m_Handle);
}

void CRTCActionSound::Pause()
{
    GetRTCServices().PauseSound(m_Handle);
}

void CRTCActionSound::Resume()
{
    // The sound may no longer be alive by the time the sequence resumes, so the handle is tested
    // first.
    if (GetRTCServices().IsSoundAlive(m_Handle))
    {
        GetRTCServices().ResumeSound(m_Handle);
    }
}

// ---- animation ----------------------------------------------------------------------------

void CRTCActionAnimation::ReadParams(const CKXmlNode& element)
{
    CRTCActionBase::ReadParams(element);
    ReadRtcText(element, "anim_name", m_AnimName, sizeof m_AnimName);
    m_Asset = ReadAliasedAsset(element);
    const s32 layer = element.GetAttributeInt("layer", 0);
    // A negative layer becomes MAX_LAYERS instead of wrapping or landing on layer 0, so
    // IsLayerValid refuses it for an actor with at most MAX_LAYERS layers.
    m_Layer = layer < 0 ? CComponentActor::MAX_LAYERS : u32(layer);
    m_FadeOutTime = element.GetAttributeInt("fade_out_time", 100);
    ReadRtcText(element, "camera_node_name", m_CameraNodeName, sizeof m_CameraNodeName);
    m_Loop = element.GetAttributeBool("loop", false);
    m_ResetEnd = element.GetAttributeBool("reset_end", true);
    CComponentActor* actor = m_Asset != nullptr ? m_Asset->GetActor() : nullptr;
    if (m_CameraNodeName[0] != 0 && actor != nullptr)
    {
        // The node is looked up by a hash that ignores case, unlike the animation name, which
        // Start hashes with its case. A null m_CameraNode means this action leaves the camera
        // alone.
        m_CameraNode = actor->FindModelNode(KCRC32StringNoCase(m_CameraNodeName));
    }
}

// Guards the layer calls on the actor: when it returns true, m_Asset, its actor and the model are
// non-null, so callers go through the pointers without further tests. It is asked again at each
// use and its result is not kept.
bool CRTCActionAnimation::IsLayerValid() const
{
    const CComponentActor* actor = m_Asset != nullptr ? m_Asset->GetActor() : nullptr;
    return actor != nullptr && actor->GetModel() != nullptr && m_Layer < actor->GetLayerCount();
}

// The camera is looked up at each use and not stored, so ForgetAsset has no camera pointer to
// clear. Null if the alias is missing or names an asset of another type.
CAssetCamera* CRTCActionAnimation::LevelCamera() const
{
    const CRTCSequence* sequence = GetSequence();
    return sequence != nullptr ? dynamic_cast<CAssetCamera*>(sequence->FindAlias("camera")) : nullptr;
}

void CRTCActionAnimation::Start()
{
    if (m_Asset == nullptr)
    {
        return;
    }
    CComponentActor* actor = m_Asset->GetActor();
    const bool valid = IsLayerValid();
    // Recorded before the layer is stopped, since the old animation could not be read afterwards.
    // 0 stands for nothing to bring back, and Stop tests for it.
    m_PreviousAnim = valid ? actor->GetLayerAnimation(m_Layer) : 0;
    m_PreviousLoop = valid && actor->IsAnimationLooping(m_Layer);
    if (valid)
    {
        actor->StopAnimation(m_Layer, 0);
    }
    if (m_CameraNode != nullptr)
    {
        if (CAssetCamera* camera = LevelCamera())
        {
            CCameraRig& rig = camera->GetRig();
            // Node and mode are saved before they are overwritten, and the snap comes after both
            // are set so that it works with the new target.
            m_PreviousTargetNode = camera->m_FollowNode;
            m_PreviousMode = u32(rig.m_Mode);
            camera->m_FollowNode = m_CameraNode;
            rig.m_Mode = CameraFollowNode;
            camera->SnapToTarget();
            rig.m_NoTransition = true;
            rig.m_ClampX = false;
        }
    }
    if (valid)
    {
        actor->PlayAnimation(m_Layer, KCRC32String(m_AnimName), m_Loop, 1.0f, 0);
    }
    // Set even when the layer is not valid; Stop clears it again, so a Start with an asset must be
    // followed by Stop or the asset stays frozen.
    m_Asset->m_Frozen = true;
}

void CRTCActionAnimation::Update(u32 elapsedMs)
{
    (void)elapsedMs;
    if (m_CameraNode == nullptr)
    {
        return;
    }
    if (CAssetCamera* camera = LevelCamera())
    {
        // Written again on each update, so if something clears the flag in between, that lasts no
        // longer than until the next update.
        camera->GetRig().m_NoTransition = true;
    }
}

bool CRTCActionAnimation::IsComplete()
{
    const CComponentActor* actor = m_Asset != nullptr ? m_Asset->GetActor() : nullptr;
    // With no actor or model, or with a layer the actor lacks, there is nothing to wait for and
    // the track may go on.
    if (actor == nullptr || actor->GetModel() == nullptr)
    {
        return true;
    }
    return !IsLayerValid() || actor->IsAnimationFinished(m_Layer);
}

void CRTCActionAnimation::Stop()
{
    if (m_Asset == nullptr)
    {
        return;
    }
    // Without m_ResetEnd the animation and the camera stay as the action left them, and only the
    // freeze is lifted.
    if (m_ResetEnd)
    {
        CComponentActor* actor = m_Asset->GetActor();
        if (IsLayerValid() && !actor->IsAnimationFinished(m_Layer))
        {
            actor->StopAnimation(m_Layer, m_FadeOutTime);
        }
        if (m_PreviousAnim != 0 && actor != nullptr && actor->GetModel() != nullptr && actor->GetLayerCount() > 0)
        {
            actor->PlayAnimation(0, m_PreviousAnim, m_PreviousLoop, 1.0f, 0);
        }
        CAssetCamera* camera = m_CameraNode != nullptr ? LevelCamera() : nullptr;
        if (camera != nullptr)
        {
            // A camera that followed no node before has nothing to snap back
            // to: only its mode comes back.
            camera->m_FollowNode = m_PreviousTargetNode;
            if (m_PreviousTargetNode != nullptr)
            {
                // The snap back runs in follow mode whatever mode was saved, so the saved mode may
                // only be written after it.
                camera->GetRig().m_Mode = CameraFollowNode;
                camera->SnapToTarget();
            }
            camera->GetRig().m_Mode = CameraMode(m_PreviousMode);
        }
    }
    m_Asset->m_Frozen = false;
}

void CRTCActionAnimation::Pause()
{
    if (IsLayerValid() && !m_Asset->GetActor()->IsAnimationFinished(m_Layer))
    {
        m_Asset->GetActor()->PauseAnimation(m_Layer);
    }
}

void CRTCActionAnimation::Resume()
{
    if (IsLayerValid() && !m_Asset->GetActor()->IsAnimationFinished(m_Layer))
    {
        m_Asset->GetActor()->ResumeAnimation(m_Layer);
    }
}

void CRTCActionAnimation::Save()
{
    // An invalid layer saves 0, so a stale time from an earlier save does not survive.
    m_SavedTime = IsLayerValid() ? m_Asset->GetActor()->GetAnimationTime(m_Layer) : 0;
}

void CRTCActionAnimation::Restore(bool reset)
{
    if (!IsLayerValid())
    {
        return;
    }
    if (reset)
    {
        m_Asset->GetActor()->SetAnimationTime(m_Layer, 0);
        // Save reads the time back from the actor, so it has to come after SetAnimationTime.
        Save();
        return;
    }
    m_Asset->GetActor()->SetAnimationTime(m_Layer, m_SavedTime);
}

// The camera node was found in this asset's model and goes with it; Update then no longer touches
// the camera.
void CRTCActionAnimation::ForgetAsset(CAsset* asset)
{
    if (asset == m_Asset)
    {
        m_Asset = nullptr;
        m_CameraNode = nullptr;
    }
}

// ---- control ------------------------------------------------------------------------------

void CRTCActionControl::ReadParams(const CKXmlNode& element)
{
    CRTCActionBase::ReadParams(element);
    m_Asset = ReadAliasedAsset(element);
    m_LeftStickX = element.GetAttributeFloat("left_stick_x", 0.0f);
    m_LeftStickY = element.GetAttributeFloat("left_stick_y", 0.0f);
    m_RightStickX = element.GetAttributeFloat("right_stick_x", 0.0f);
    m_RightStickY = element.GetAttributeFloat("right_stick_y", 0.0f);
    m_ButtonId = element.GetAttributeInt("button_id", -1);
    m_Duration = ReadRtcMs(element, "duration", 1000);
}

// The input is written once and not refreshed by Update, so button and sticks stay in the record
// until Stop takes them back. PressesButton lets through ids 0 to 17, which keeps -1, no button,
// away from the unsigned cast.
void CRTCActionControl::Start()
{
    m_Elapsed = m_SavedElapsed = 0;
    if (m_Asset == nullptr)
    {
        return;
    }
    PlayerInputRecord& input = m_Asset->GetInputRecord();
    if (PressesButton())
    {
        input.SetDown(u32(m_ButtonId), true);
    }
    input.m_LeftStick = CKVector2(m_LeftStickX, m_LeftStickY);
    input.m_RightStick = CKVector2(m_RightStickX, m_RightStickY);
}

void CRTCActionControl::Update(u32 elapsedMs)
{
    // With 1000 ms and steps of 16 ms, 63 updates bring the counter to 1008 and it stops there. A
    // duration of 0 is complete at once.
    if (m_Elapsed < m_Duration)
    {
        m_Elapsed += elapsedMs;
    }
}

// Undoes Start: it releases the same button and centres both sticks, without which the asset would
// go on acting on the input after the action.
void CRTCActionControl::Stop()
{
    m_Elapsed = 0;
    if (m_Asset == nullptr)
    {
        return;
    }
    PlayerInputRecord& input = m_Asset->GetInputRecord();
    if (PressesButton())
    {
        input.SetDown(u32(m_ButtonId), false);
    }
    input.m_LeftStick = CKVector2(0.0f, 0.0f);
    input.m_RightStick = CKVector2(0.0f, 0.0f);
}

// Moves the counter only; the input record keeps what it holds.
void CRTCActionControl::Restore(bool reset)
{
    if (reset)
    {
        m_Elapsed = 0;
        Save();
        return;
    }
    m_Elapsed = m_SavedElapsed;
}

void CRTCActionControl::ForgetAsset(CAsset* asset)
{
    // With a null asset IsComplete returns true and Start and Stop leave early, so the track
    // simply moves on.
    if (asset == m_Asset)
    {
        m_Asset = nullptr;
    }
}

// ---- activate -----------------------------------------------------------------------------

void CRTCActionActivate::ReadParams(const CKXmlNode& element)
{
    CRTCActionBase::ReadParams(element);
    m_Asset = ReadAliasedAsset(element);
    m_Activate = element.GetAttributeBool("activate", true);
}

void CRTCActionActivate::Start()
{
    // The cast gives null both for a missing asset and for one that cannot be activated; the
    // action then does nothing. It keeps the base IsComplete, so it never holds the track up.
    CAssetActivable* activable = dynamic_cast<CAssetActivable*>(m_Asset);
    if (activable == nullptr)
    {
        return;
    }
    if (m_Activate)
    {
        activable->Activate();
        return;
    }
    activable->Deactivate();
}

void CRTCActionActivate::ForgetAsset(CAsset* asset)
{
    if (asset == m_Asset)
    {
        m_Asset = nullptr;
    }
}

// ---- fx -----------------------------------------------------------------------------------

void CRTCActionFx::ReadParams(const CKXmlNode& element)
{
    CRTCActionBase::ReadParams(element);
    ReadRtcText(element, "name_fx", m_NameFx, sizeof m_NameFx);
    m_PosX = element.GetAttributeFloat("pos_x", 0.0f);
    m_PosY = element.GetAttributeFloat("pos_y", 0.0f);
    m_PosZ = element.GetAttributeFloat("pos_z", 0.0f);
    m_ParentAsset = ReadAliasedAsset(element);
    char node[MAX_NAME + 1];
    ReadRtcText(element, "parent_node", node, sizeof node);
    CComponentActor* actor = m_ParentAsset != nullptr ? m_ParentAsset->GetActor() : nullptr;
    // The node is resolved once here and stays null when the parent asset has no actor.
    m_ParentNode = actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase(node)) : nullptr;
}

// Starts the effect and does not wait for it, since the base IsComplete returns true.
void CRTCActionFx::Start()
{
    // The fixed parts take 16 + 5 characters, so the longest name needs 255 + 21 + 1 = 277 of the
    // 287 bytes and is not cut off.
    char path[CRTCActionFx::MAX_NAME + 32];
    std::snprintf(path, sizeof path, "common/vfx/pyro/%s.pyro", m_NameFx);
    m_Instance = GetRTCServices().StartEffect(path, CKVector3(m_PosX, m_PosY, m_PosZ), m_ParentNode);
}

void CRTCActionFx::ForgetAsset(CAsset* asset)
{
    // The node is part of the parent's model, so both are cleared together; a later Start then
    // passes a null node.
    if (asset == m_ParentAsset)
    {
        m_ParentAsset = nullptr;
        m_ParentNode = nullptr;
    }
}

} // namespace game
