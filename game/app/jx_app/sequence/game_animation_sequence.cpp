/*
 * Turns XML track records into timed playback, driven by the manager's Update. ReadTracks binds
 * each track's animation and textures up front; Play then starts the first track whose condition
 * holds. Each Update moves the node, and once the track is over EndTrack hands on to StartFrom,
 * which picks the next track or lets the sequence stop. State, list and animations move together:
 * a stopped sequence sits in the manager's stopped list with no running animations, while a
 * playing or paused one sits in the playing list.
 */
#include "jx_app/sequence/game_animation_sequence.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_diagnostics/tracer/jx_tracer.h"
#include "jx_script/state/jx_script_state.h"
#include "kavu/animation/kavu_animation.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace game
{

namespace
{

constexpr f32 kSequenceDegToRad = 0.017453292f;
// A condition is an expression wrapped into a global Lua function: "hp > 0" becomes "function
// sequenceCheck () return hp > 0 end". Each check defines it again under the same name, then calls
// it with the second string.
constexpr const char* kSequenceCheckHead = "function sequenceCheck () return ";
constexpr const char* kSequenceCheckCall =
    "if type(sequenceCheck) ~= 'function' then return nil end return sequenceCheck()";

void ReadSequenceText(const CKXmlNode* node, const char* name, char* out, u32 size)
{
    // Emptied first, so that the text is empty if the read writes nothing; the last byte is then
    // forced to zero, which leaves room for 127 characters in a track's 128-byte name.
    out[0] = 0;
    node->GetAttributeText(name, out, size);
    out[size - 1] = 0;
}

std::string ReadSequenceScript(const CKXmlNode* node, const char* name)
{
    CKStrUTF8 value;
    if (!node->GetAttribute(name, value) || value.GetText() == nullptr)
    {
        return std::string();
    }
    std::string text(value.GetText());
    if (text.size() > SSequenceTrack::MAX_SCRIPT)
    {
        text.resize(SSequenceTrack::MAX_SCRIPT);
    }
    return text;
}

bool IsAnimationRunning(const Kavu::CAnimation* animation)
{
    return animation != nullptr && animation->IsPlaying();
}

} // namespace

// ---- sequence ---------------------------------------------------------------------------------

CAnimationSequence::CAnimationSequence(CAnimationSequenceManager* manager, ISequenceModel* model)
    : m_Running(1, MAX_RUNNING), m_Manager(manager), m_Model(model)
{
    if (m_Manager != nullptr)
    {
        // A new sequence is registered as stopped, which matches its initial state.
        m_Manager->MoveTo(this, false);
    }
}

CAnimationSequence::~CAnimationSequence()
{
    Stop();
    if (m_Manager != nullptr)
    {
        // Stop has only moved the sequence to the stopped list, so it must still leave the
        // manager, or the list would keep a pointer to a destroyed object.
        m_Manager->Leave(this);
    }
}

bool CAnimationSequence::Load(const char* path)
{
    // The old tracks go before the file is tried, so a failed load leaves the sequence empty and
    // not with its previous tracks.
    m_Tracks.clear();
    CKFile* file = path != nullptr ? KFileOpen(path, eRead, KFILE_FLAG_QUIET) : nullptr;
    if (file == nullptr)
    {
        return false;
    }
    std::unique_ptr<CKXmlNodeLite> root(new CKXmlNodeLite());
    const bool loaded = root->Load(file);
    file->Close();
    delete file;
    if (!loaded)
    {
        return false;
    }
    ReadTracks(root.get());
    return true;
}

void CAnimationSequence::ReadTracks(const CKXmlNode* root)
{
    m_Tracks.clear();
    if (root == nullptr)
    {
        return;
    }
    m_Tracks.reserve(root->GetChildCount("sequence"));
    for (const CKXmlNode* node = root->GetChild("sequence"); node != nullptr; node = node->GetNextSiblingSameName())
    {
        SSequenceTrack& t = m_Tracks.emplace_back();
        ReadSequenceText(node, "name", t.m_Name, sizeof t.m_Name);
        // The animation is looked up once, here, and the pointer is kept, so it must stay valid as
        // long as the tracks do. Null is allowed: such a track is timed by its own duration.
        t.m_Animation = m_Model != nullptr ? m_Model->FindAnimation(t.m_Name) : nullptr;
        t.m_Duration = node->GetAttributeInt("duration", 0);
        ReadSequenceText(node, "texture_name", t.m_TextureName, sizeof t.m_TextureName);
        ReadSequenceText(node, "texture_entity_name", t.m_TextureEntityName, sizeof t.m_TextureEntityName);
        t.m_TextureHash = KCRC32String(t.m_TextureName);
        t.m_Loop = node->GetAttributeBool("loop", false);
        t.m_Speed = node->GetAttributeFloat("speed", 0.0f);
        t.m_StartAngle = node->GetAttributeFloat("start_angle", 0.0f);
        t.m_EndAngle = node->GetAttributeFloat("end_angle", 0.0f);
        t.m_StartX = node->GetAttributeFloat("start_pos_x", 0.0f);
        t.m_StartY = node->GetAttributeFloat("start_pos_y", 0.0f);
        t.m_EndX = node->GetAttributeFloat("end_pos_x", 0.0f);
        t.m_EndY = node->GetAttributeFloat("end_pos_y", 0.0f);
        t.m_StopAnimationAtEnd = node->GetAttributeBool("stop_animation_at_end", true);
        t.m_AngleInterpolation = node->GetAttributeBool("use_angle_interpolation", false);
        t.m_PositionInterpolation = node->GetAttributeBool("use_position_interpolation", false);
        t.m_UseAnimationDuration = node->GetAttributeBool("use_animation_duration", true);
        t.m_Weight = node->GetAttributeFloat("weight", 1.0f);
        t.m_FadeIn = node->GetAttributeInt("fade_in", 0);
        t.m_FadeOut = node->GetAttributeInt("fade_out", 0);
        t.m_CustomTexture = node->GetAttributeBool("use_custom_texture", false);
        t.m_StartTime = node->GetAttributeInt("start_time", 0);
        t.m_RunScript = node->GetAttributeBool("use_lua_script", false);
        t.m_Script = ReadSequenceScript(node, "lua_script");
        t.m_CheckCondition = node->GetAttributeBool("check_condition", false);
        // The wrapper is built even for a track without a condition; CheckCondition runs it only
        // when check_condition is set.
        t.m_ConditionScript =
            std::string(kSequenceCheckHead) + ReadSequenceScript(node, "lua_condition_script") + " end";
        if (t.m_CustomTexture && m_Model != nullptr)
        {
            t.m_Texture = m_Model->FindTexture(t.m_TextureHash);
            // The texture to put back is the one on the mesh when the tracks are read, not when
            // the track starts. Tracks that share a mesh therefore save the same texture, even if
            // they play back to back.
            t.m_SavedTexture = m_Model->GetDiffuseTexture(t.m_TextureEntityName);
        }
    }
}

KScript::CScriptState* CAnimationSequence::GetScriptState() const
{
    return m_Manager != nullptr ? m_Manager->GetScriptState() : nullptr;
}

bool CAnimationSequence::CheckCondition(const SSequenceTrack& track) const
{
    KScript::CScriptState* state = GetScriptState();
    // Without a Lua state a condition cannot be asked, and the track is allowed to play.
    if (!track.m_CheckCondition || state == nullptr)
    {
        return true;
    }
    KScript::CScriptValue defined;
    KScript::RunScriptString(track.m_ConditionScript.c_str(), state, defined);
    KScript::CScriptValue result;
    KScript::RunScriptString(kSequenceCheckCall, state, result);
    // Only a boolean true lets the track start. An empty condition returns nothing and a number
    // such as 1 is not a boolean, so both skip the track.
    return result.GetType() == KScript::CScriptValue::eBoolean && result.GetBoolean();
}

bool CAnimationSequence::StartTrack(u32 index)
{
    SSequenceTrack& track = m_Tracks[index];
    // Asked before anything else, so a refused track changes no texture, runs no start script and
    // leaves the animations alone.
    if (!CheckCondition(track))
    {
        return false;
    }
    Kavu::CAnimation* animation = track.m_Animation;
    // The animation is listed before it is played, because Stop, Pause and Resume reach animations
    // through m_Running only. The same animation may be listed more than once.
    if (animation != nullptr && m_Running.PushBack(animation) == nullptr)
    {
        KTrace(0, KDebug::eTypeWarning, "animation sequence: more than %u running animations, %s is not started\n",
               MAX_RUNNING, track.m_Name);
        animation = nullptr;
    }
    if (track.m_CustomTexture && track.m_TextureName[0] != 0 && m_Model != nullptr)
    {
        m_Model->SetDiffuseTexture(track.m_TextureEntityName, track.m_Texture);
    }
    if (track.m_RunScript && !track.m_Script.empty())
    {
        if (KScript::CScriptState* state = GetScriptState())
        {
            KScript::CScriptValue ignored;
            KScript::RunScriptString(track.m_Script.c_str(), state, ignored);
        }
    }
    // A track without its animation runs for its own duration.
    m_TrackDuration = track.m_Duration;
    if (animation != nullptr)
    {
        if (track.m_UseAnimationDuration)
        {
            // The fade-out is taken off the time used for the movement: 2000 ms with a fade of 300
            // gives 1700, so the node reaches its end pose as the fade begins. The result can be
            // negative when the fade is longer than the animation; Update takes that as 0.
            m_TrackDuration = animation->GetDuration() - track.m_FadeOut;
        }
        animation->SetSpeed(track.m_Speed);
        const u32 loops = animation->GetLoopCount();
        // An animation that already loops without end (count 0 or all ones) and is asked for from
        // its beginning is carried on and not restarted, which avoids a visible jump between
        // tracks.
        if (animation->IsPlaying() && (loops == 0 || loops == 0xFFFFFFFFu) && track.m_StartTime == 0)
        {
            animation->SetWeight(track.m_Weight);
            if (!track.m_Loop)
            {
                // The endless count is replaced by a finite one, since a track timed by its
                // animation waits until that animation stops playing.
                animation->SetLoopCount(2);
            }
        }
        else
        {
            animation->PlayWithFade(track.m_StartTime, track.m_Loop ? 0 : 1, track.m_Weight, false, track.m_FadeIn,
                                    track.m_FadeOut);
        }
    }
    m_Elapsed = 0;
    return true;
}

bool CAnimationSequence::StartFrom(u32 index)
{
    const u32 count = GetTrackCount();
    // One pass over the tracks at most: a sequence in which none can start
    // ends, looping or not.
    for (u32 tried = 0; tried < count; ++tried)
    {
        // With 3 looping tracks, the end of track 2 asks for index 3, which wraps to 0; tracks 0,
        // 1 and 2 are then tried once each. Without looping, index 3 ends the sequence.
        if (index >= count)
        {
            if (!m_Loop)
            {
                break;
            }
            index = 0;
        }
        if (StartTrack(index))
        {
            m_CurrentTrack = index;
            return true;
        }
        ++index;
    }
    return false;
}

void CAnimationSequence::Play(bool loop)
{
    if (m_State != eStopped)
    {
        Stop();
    }
    if (m_Manager != nullptr)
    {
        m_Manager->MoveTo(this, true);
    }
    m_Loop = loop;
    m_CurrentTrack = 0;
    // Set before the first track is tried: if none starts, Stop must see a state other than
    // stopped, or it would return early and leave the sequence in the playing list.
    m_State = ePlaying;
    if (!StartFrom(0))
    {
        Stop();
    }
}

void CAnimationSequence::Stop()
{
    if (m_State == eStopped)
    {
        return;
    }
    if (m_Manager != nullptr)
    {
        m_Manager->MoveTo(this, false);
    }
    for (u32 i = 0; i < m_Running.GetCount(); ++i)
    {
        m_Running[i]->StopNow();
    }
    m_Running.Clear();
    m_State = eStopped;
}

void CAnimationSequence::Pause()
{
    if (m_State != ePlaying)
    {
        return;
    }
    for (u32 i = 0; i < m_Running.GetCount(); ++i)
    {
        m_Running[i]->Pause();
    }
    // The sequence stays in the manager's playing list while paused, so ResumeAll can find it;
    // Update passes over it because of its state.
    m_State = ePaused;
}

void CAnimationSequence::Resume()
{
    if (m_State != ePaused)
    {
        return;
    }
    for (u32 i = 0; i < m_Running.GetCount(); ++i)
    {
        m_Running[i]->Resume();
    }
    m_State = ePlaying;
}

s32 CAnimationSequence::GetCurrentDuration() const
{
    return m_TrackDuration;
}

void CAnimationSequence::Interpolate(const SSequenceTrack& track, f32 t)
{
    if (track.m_AngleInterpolation && m_Model != nullptr)
    {
        // The angle runs straight between the two values and does not take the shorter way round:
        // from 350 to 10 degrees, t = 0.5 gives 180.
        const f32 angle = (track.m_StartAngle + t * (track.m_EndAngle - track.m_StartAngle)) * kSequenceDegToRad;
        // A turn about the vertical axis, written as a half-angle quaternion: 90 degrees gives sin
        // and cos of 45, about 0.707 each. The transformer is written directly, so the node is
        // marked dirty afterwards.
        GetLocalTransformer().SetRotation(CKQuaternion(0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2)));
        SetTransformDirty();
    }
    if (track.m_PositionInterpolation)
    {
        // The file's x and y are the ground plane: y goes to the node's z, and its height is set
        // to 0.
        const f32 x = track.m_StartX + t * (track.m_EndX - track.m_StartX);
        const f32 z = track.m_StartY + t * (track.m_EndY - track.m_StartY);
        SetPosition(CKVector3(x, 0.0f, z));
    }
}

void CAnimationSequence::Update(u32 elapsedMs)
{
    if (m_State != ePlaying || m_CurrentTrack >= GetTrackCount())
    {
        return;
    }
    SSequenceTrack& track = m_Tracks[m_CurrentTrack];
    const u32 duration = m_TrackDuration > 0 ? u32(m_TrackDuration) : 0;
    // Held at the duration so that t ends at exactly 1: 990 + 33 against 1000 gives 1000. The 23
    // ms left over are dropped, and the next track starts from 0.
    m_Elapsed = m_Elapsed + elapsedMs > duration ? duration : m_Elapsed + elapsedMs;
    // A track of no duration stands at its end at once.
    const f32 t = duration == 0 ? 1.0f : f32(m_Elapsed) / f32(duration);
    Interpolate(track, t);

    // The animation itself decides the end where it gives the duration, and the clock then only
    // drives the movement. A looping track of this kind holds the sequence for as long as its
    // animation plays.
    const bool byAnimation = track.m_UseAnimationDuration && track.m_Animation != nullptr;
    if (byAnimation ? IsAnimationRunning(track.m_Animation) : m_Elapsed < duration)
    {
        return;
    }
    if (!byAnimation && track.m_StopAnimationAtEnd && track.m_Animation != nullptr)
    {
        track.m_Animation->Stop(track.m_FadeOut);
    }
    EndTrack(track);
    // Runs after the next track has started. An animation still fading out stays listed, so that
    // Stop and Pause reach it, and is dropped at a later track change.
    DropFinished();
}

void CAnimationSequence::EndTrack(SSequenceTrack& track)
{
    if (track.m_CustomTexture && track.m_TextureName[0] != 0 && m_Model != nullptr)
    {
        m_Model->SetDiffuseTexture(track.m_TextureEntityName, track.m_SavedTexture);
    }
    if (!StartFrom(m_CurrentTrack + 1))
    {
        Stop();
    }
}

void CAnimationSequence::DropFinished()
{
    for (u32 i = 0; i < m_Running.GetCount();)
    {
        if (!IsAnimationRunning(m_Running[i]))
        {
            // The last entry takes the freed place, so the index stays where it is to look at that
            // entry too.
            m_Running.RemoveAtSwap(i);
            continue;
        }
        ++i;
    }
}

// ---- manager ----------------------------------------------------------------------------------

CAnimationSequenceManager::~CAnimationSequenceManager()
{
    // Ends only because Stop takes the sequence out of m_Playing, which it does for any state but
    // stopped; no stopped sequence may be in this list.
    while (m_Playing.GetCount() != 0)
    {
        m_Playing[0]->Stop();
    }
    for (u32 i = 0; i < m_Stopped.GetCount(); ++i)
    {
        // Sequences may outlive the manager; without the null they would call into it when played
        // or destroyed.
        m_Stopped[i]->m_Manager = nullptr;
    }
}

void CAnimationSequenceManager::Leave(CAnimationSequence* sequence)
{
    m_Playing.RemoveSwap(sequence);
    m_Stopped.RemoveSwap(sequence);
}

void CAnimationSequenceManager::MoveTo(CAnimationSequence* sequence, bool playing)
{
    // Leaving both lists first keeps a sequence in one list, once.
    Leave(sequence);
    (playing ? m_Playing : m_Stopped).PushBack(sequence);
}

bool CAnimationSequenceManager::IsPlaying(const CAnimationSequence* sequence) const
{
    return m_Playing.Contains(const_cast<CAnimationSequence*>(sequence));
}

bool CAnimationSequenceManager::IsStopped(const CAnimationSequence* sequence) const
{
    return m_Stopped.Contains(const_cast<CAnimationSequence*>(sequence));
}

void CAnimationSequenceManager::Update(u32 elapsedMs)
{
    // A sequence that ends moves to the stopped list while the walk runs.
    const CKArray<CAnimationSequence*> playing(m_Playing);
    for (u32 i = 0; i < playing.GetCount(); ++i)
    {
        // The copy may hold a sequence that an earlier one stopped or destroyed during this walk.
        // The pointer is looked up in the live list before it is used. A sequence started
        // meanwhile waits for the next update.
        if (IsPlaying(playing[i]))
        {
            playing[i]->Update(elapsedMs);
        }
    }
}

void CAnimationSequenceManager::PauseAll()
{
    // Pausing does not move sequences between the lists, so the live list can be walked directly.
    for (u32 i = 0; i < m_Playing.GetCount(); ++i)
    {
        m_Playing[i]->Pause();
    }
}

void CAnimationSequenceManager::ResumeAll()
{
    for (u32 i = 0; i < m_Playing.GetCount(); ++i)
    {
        m_Playing[i]->Resume();
    }
}

} // namespace game
