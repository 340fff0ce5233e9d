// Kavu::CAnimation: one playing instance of an animation data set on one
// actor, owned by the actor's animation manager: playback state, loops,
// fades, speed and weight, its own channels bound to the actor's nodes and
// materials, root motion and event listeners. Game thread only.
//
// Times are signed 32-bit milliseconds; float-to-integer conversions
// truncate toward zero. Duration is min(data length, range end) -
// max(range start, 0) (0 without data); the channels sample at the data's
// start + the local time.
#pragma once

#include "jx_core/math/jx_math_vector.h"
#include "kavu/animation/kavu_channel_animation.h"
#include "kavu/resource/kavu_named.h"

#include <climits>

namespace Kavu
{

class CAnimationData;
class CAnimationManager;
class CNode;
class CResourceBank;

enum : u32
{
    CLASS_TAG_ANIMATION = 'KANI',
};

// The fade of an animation: flags (bit 0 fade-in running, bit 1 fade-out
// running) and the bounds of both fades in seconds of running time.
struct SAnimationFade
{
    enum : u32
    {
        FADE_IN = 1,
        FADE_OUT = 2,
    };

    u32 m_Flags = 0;
    f32 m_InStart = 0.0f;
    f32 m_InEnd = 0.0f;
    f32 m_OutStart = 0.0f;
    f32 m_OutEnd = 0.0f;

    void Clear() { *this = SAnimationFade(); }
    void SetFadeIn(f32 startSeconds, f32 endSeconds);
    void SetFadeInDuration(f32 startSeconds, f32 durationSeconds)
    {
        SetFadeIn(startSeconds, startSeconds + durationSeconds);
    }
    void SetFadeInMs(s32 startMs, s32 endMs) { SetFadeIn(f32(startMs) / 1000.0f, f32(endMs) / 1000.0f); }
    void SetFadeOut(f32 startSeconds, f32 endSeconds);
    void SetFadeOutDuration(f32 startSeconds, f32 durationSeconds)
    {
        SetFadeOut(startSeconds, startSeconds + durationSeconds);
    }
    void SetFadeOutMs(s32 startMs, s32 endMs) { SetFadeOut(f32(startMs) / 1000.0f, f32(endMs) / 1000.0f); }
    f32 GetFadeInFactor(s32 runningMs) const;
    f32 GetFadeOutFactor(s32 runningMs) const;
    // 1 without a fade; the fade-in's factor while it runs, else the fade-
    // out's.
    f32 GetFadeFactor(s32 runningMs) const;
};

// What binding needs of an actor: its root, its nodes by name hash and its
// resource bank (null: none).
class IAnimationTargets
{
public:
    virtual ~IAnimationTargets() = default;
    virtual CNode* GetRootNode() = 0;
    virtual CNode* FindNode(u32 nameHash) = 0;
    virtual CResourceBank* GetResourceBank() = 0;
};

class CAnimation : public CNamed
{
public:
    static constexpr u32 ClassType = CLASS_TAG_ANIMATION;

    enum EState : s32
    {
        STATE_STOPPED = 0,
        STATE_PLAYING = 1,
        STATE_PAUSED = 2,
        STATE_STARTING = 3,
        STATE_STOPPING = 4,
    };

    explicit CAnimation(CAnimationManager* owner = nullptr);
    ~CAnimation() override;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CNamed::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    // An animation is never stored: nothing is written or read.
    bool Save(CKStream*) override { return true; }
    bool Load(CKStream*) override { return true; }
    const char* GetClassName() const override { return "CAnimation"; }

    // ---- playback ------------------------------------------------------------
    void Play(u32 loopCount, bool holdAtEnd);
    void PlayWithFade(s32 startTime, u32 loopCount, f32 weight, bool holdAtEnd, s32 fadeInMs, s32 autoFadeOutMs);
    void PlayFaded(u32 loopCount, s32 fadeMs) { PlayWithFade(0, loopCount, 1.0f, false, fadeMs, fadeMs); }
    void Stop(s32 fadeMs);
    void StopNow();
    void Pause() { SetState(STATE_PAUSED); }
    void Resume() { SetState(STATE_PLAYING); }
    // Local and running time t, played |t|, every channel seeked to
    // t + data start; the fade is cleared.
    void SetTime(s32 time);
    // One playback step.
    void Update(s32 dtMs);
    // The per-frame bracket around applying the channels: the bound nodes
    // back to identity before, their additive parts folded in after.
    void ResetBoundNodes();
    void CommitBoundNodes();
    void ApplyChannels();

    // ---- data and binding ----------------------------------------------------
    // The data of key in the animation-data manager; 0 only clears the data.
    // A key that is not resident leaves the animation without channels.
    void SetAnimationData(u32 dataKey);
    void RebuildChannels();
    // Node and parameter channels to the targets' nodes, material channels
    // to the newest clone of the bank's material of their name. Channels
    // whose target is missing stay unbound and binding goes on.
    void BindTargets(IAnimationTargets& targets);
    // Material channels only, to the bank's materials.
    void BindMaterials(CResourceBank* bank);
    // A copy for a cloned actor, owned by targetManager: fresh channels
    // bound by the position of their node in the depth-first listing of
    // the new root's tree (every node listed); parameter channels found by
    // their target key under newRoot; key buffers added to bank (those of
    // material channels only with bit 0 of flags). Null without data.
    CAnimation* Clone(CAnimationManager* targetManager, CNode* newRoot, CResourceBank* bank, u32 flags) const;

    // ---- root motion, events ----------------------------------------------------
    CKVector3 GetMotionTranslation(s32 dtMs) const;
    CKQuaternion GetMotionRotation(s32 dtMs) const;
    // The first event channel of that name (an empty one counts as
    // "unknown"), ignoring case, gets the listener, which is armed.
    bool SetEventListener(const char* eventName, CAnimationEventListener* listener);
    void SetNonInterpolated(bool on);
    bool IsNonInterpolated() const;

    // ---- accessors ---------------------------------------------------------------
    EState GetState() const { return m_State; }
    static const char* GetStateName(EState state);
    bool IsActive() const { return m_State != STATE_STOPPED; }
    bool IsPlaying() const
    {
        return m_State == STATE_PLAYING || m_State == STATE_STARTING || m_State == STATE_STOPPING;
    }
    f32 GetWeight() const { return m_State != STATE_STOPPED ? m_Weight : 0.0f; }
    // The weight the caller asked for, whatever the state.
    f32 GetWeightRaw() const { return m_Weight; }
    void SetWeight(f32 weight) { m_Weight = weight; }
    f32 GetEffectiveWeight() const { return m_EffectiveWeight; }
    void SetEffectiveWeight(f32 weight) { m_EffectiveWeight = weight; }
    f32 GetSpeed() const { return m_Speed; }
    void SetSpeed(f32 speed) { m_Speed = speed; }
    u32 GetLoopCount() const { return m_LoopCount; }
    void SetLoopCount(u32 count) { m_LoopCount = count; }
    u32 GetLoopIndex() const { return m_LoopIndex; }
    s32 GetLocalTime() const { return m_LocalTime; }
    s32 GetRunningTime() const { return m_RunningTime; }
    s32 GetPlayedTime() const { return m_PlayedTime; }
    s32 GetStopTime() const { return m_StopTime; }
    const SAnimationFade& GetFade() const { return m_Fade; }
    f32 GetFadeFactor(s32 runningMs) const { return m_Fade.GetFadeFactor(runningMs); }
    void SetRange(s32 start, s32 end)
    {
        m_RangeStart = start;
        m_RangeEnd = end;
    }
    s32 GetRangeStart() const { return m_RangeStart > 0 ? m_RangeStart : 0; }
    s32 GetRangeEnd() const;
    s32 GetDuration() const;
    s32 GetDataStart() const;
    s32 GetDataEnd() const;
    s32 GetDataLength() const;
    u32 GetFrameRate() const;
    bool IsAdditive() const;
    // The mark that blends an animation with the additive ones (the second
    // of the manager's two groups) whatever its data says.
    void SetSecondGroup(bool on) { m_SecondGroup = on ? 1 : 0; }
    bool IsInSecondGroup() const { return m_SecondGroup != 0 || IsAdditive(); }
    u32 GetCurrentFrame() const;
    // t itself when not negative, else the same time one Duration later by
    // one modulo; 0 when Duration is 0.
    s32 WrapTime(s32 time) const;
    bool HasPassesLeft(u32 passes) const;
    u32 GetChannelCount() const { return m_Channels.GetCount(); }
    CChannelAnimation* GetChannel(u32 i) const { return m_Channels[i]; }
    const CChannelSet& GetChannelSet() const { return m_ChannelAnimationsByType; }
    CAnimationData* GetData() const { return m_Data; }
    CNode* GetRootNode() const { return m_RootNode; }
    void SetRootNode(CNode* root) { m_RootNode = root; }
    void SetUseEffectiveWeight(bool on) { m_UseEffectiveWeight = on ? 1 : 0; }
    bool IsApplyOnce() const { return m_ApplyOnce != 0; }
    void SetApplyOnce(bool on) { m_ApplyOnce = on ? 1 : 0; }
    bool IsHoldAtEnd() const { return m_HoldAtEnd != 0; }
    bool IsLayer() const { return m_Layer != 0; }
    void SetLayer(bool on) { m_Layer = on ? 1 : 0; }
    s32 GetAutomaticFadeOut() const { return m_AutomaticFadeOut; }
    CAnimationManager* GetOwner() const { return m_Owner; }
    void SetOwner(CAnimationManager* owner) { m_Owner = owner; }
    bool AreChannelsValid() const;
    bool AreKeyBuffersResident() const;
    // Back to the state of a new animation (data and channels kept).
    void ResetPlayback();

private:
    void SetState(EState state);
    // Local time and loop index; true when the last pass has ended.
    bool ComputeLocalTime();
    void DeleteChannels();
    void CreateChannelsFromData();
    // Whether the reset and commit bracket applies this frame.
    bool Contributes() const { return m_ApplyOnce != 0 || m_EffectiveWeight >= ANIMATION_EPSILON; }

    CKArray<CChannelAnimation*> m_Channels;
    CAnimationData* m_Data;
    s32 m_LocalTime;
    s32 m_RunningTime;
    s32 m_PlayedTime;
    f32 m_EffectiveWeight;
    f32 m_Weight;
    f32 m_Speed;
    u32 m_LoopCount;
    u32 m_LoopIndex;
    SAnimationFade m_Fade;
    s32 m_RangeStart;
    s32 m_RangeEnd;
    EState m_State;
    s32 m_StopTime;
    s32 m_AutomaticFadeOut;
    CNode* m_RootNode;
    u8 m_ApplyOnce;
    u8 m_UseEffectiveWeight;
    u8 m_HoldAtEnd;
    u8 m_Layer;
    u8 m_SecondGroup = 0;
    CChannelSet m_ChannelAnimationsByType;
    CAnimationManager* m_Owner;
};

} // namespace Kavu
