// The level's musical clock: it advances with real time (capped per frame),
// finds the position inside the beat, counts beats, hands every registered
// rhythmic object its step and every pulse object its tick once the beat
// window has closed, counts four beats in before a new music loop, and plays
// the sounds that scripts asked for on given steps or on the next bar of
// eight. Everything runs on the main thread inside the level's update.
//
// What the clock needs of the level (sounds, the player, the renderer, the
// bosses) goes through IBeatClockHost, so the clock can be driven alone.
#pragma once

#include "jx_core/base/jx_types.h"

#include <vector>

namespace game
{

// Receives beats: implemented by the rhythmic base class of level objects.
class IBeatReceiver
{
public:
    virtual void OnBeat(u32 step) = 0;
    virtual void OnTransition() = 0;
    virtual void OnMusicStart() = 0;

protected:
    ~IBeatReceiver() = default;
};

// Receives the pulse tick: implemented by the pulse base class.
class IPulseReceiver
{
public:
    virtual void OnPulseTick() = 0;

protected:
    ~IPulseReceiver() = default;
};

// What the clock asks of the level; every call has a harmless default.
class IBeatClockHost
{
public:
    virtual ~IBeatClockHost() = default;
    // A sound played once; its handle (0 when it did not start).
    virtual u32 PlaySoundOnce(u32 code, float volume)
    {
        (void)code;
        (void)volume;
        return 0;
    }
    // An ambient loop started and recorded in the level's ambient lists.
    virtual void AddAmbientSound(u32 code, u32 fadeMs, float volume)
    {
        (void)code;
        (void)fadeMs;
        (void)volume;
    }
    virtual void StopAmbientSound(u32 code, u32 fadeMs)
    {
        (void)code;
        (void)fadeMs;
    }
    virtual void StopSoundHandle(u32 handle, u32 fadeMs)
    {
        (void)handle;
        (void)fadeMs;
    }
    // Every level music and ambient loop; clear also empties the lists.
    virtual void StopLevelLoops(u32 fadeMs, bool clear)
    {
        (void)fadeMs;
        (void)clear;
    }
    // The loops of the level's objects (ambient sounds, metronomes, basses,
    // cursors, faders, spots) restart with the music.
    virtual void RestartObjectLoops() {}
    // After a long frame every looping effect restarts to stay in phase.
    virtual void RestartLoopingSounds() {}
    // A transition was scheduled: the player's loop fades, the level
    // animation stops.
    virtual void OnTransitionScheduled() {}
    // The music cycle restarts: level animation from 0, the player's beat
    // tracking and action sounds, its special moves when enable is set.
    virtual void OnMusicCycleRestart(bool enableSpecialMoves) { (void)enableSpecialMoves; }
    // A new beat, before the dispatch: the renderer's beat toggle.
    virtual void OnNewBeat() {}
    // The beat rumble is due (help on, no pop-up, no count-in): the host adds
    // the player's own conditions.
    virtual void OnBeatRumble() {}
    // After the dispatch: the player's squash, the camera's sway phase.
    virtual void OnBeatDispatched() {}
    // After each pulse tick: the bosses' hooks.
    virtual void OnPulseTicked() {}
    // A quarter step was reached or a beat fell: pending piano keys play.
    virtual void PlayPendingPianoKeys() {}
};

// A sound to play on one of up to four steps (255 = none).
struct STempoRequest
{
    u8 m_Steps[4];
    u32 m_Code;
};

struct SQueuedAmbientStart
{
    u32 m_Code;
    u32 m_FadeMs;
    float m_Volume;
};

struct SQueuedAmbientStop
{
    u32 m_Handle;
    u32 m_FadeMs;
};

class CBeatClock
{
public:
    static constexpr u32 kMaxRegistered = 500;
    static constexpr u32 kMaxPending = 2048;
    static constexpr u32 kMaxRequests = 100;
    static constexpr u32 kMaxQueuedAmbient = 64;
    static constexpr u8 kNoStep = 255;
    // The longest frame the clock advances by, in seconds.
    static constexpr double kMaxFrameSeconds = 0.1;

    explicit CBeatClock(IBeatClockHost* host);

    // The beat margins are shared by all levels: a level without a
    // background asset keeps the previous level's (0 for the first).
    static u32 GetEarlyMargin() { return s_EarlyMargin; }
    static u32 GetLateMargin() { return s_LateMargin; }
    static void SetMargins(u32 early, u32 late);

    // The tempo of the background asset: beats per minute from 1 to 60000;
    // any other value leaves the period as it is (false).
    bool SetBeatsPerMinute(s32 bpm);
    // The on-beat window and both margins.
    void SetBeatMargin(u32 ms);

    // The frame clock: adds the frame's time (capped) to the music clock
    // unless paused; a long frame (elapsed >= 100 ms) outside pause and
    // count-in restarts the looping sounds.
    void AdvanceFrame(double frameSeconds, u32 elapsedMs, bool paused);
    // The beat clock of one frame (only while the level plays), then, after
    // the asset manager's update, the end of the frame.
    void Update();
    void FinishFrame() { m_PreviousBeatPosition = m_BeatPosition; }

    // Registries; false when refused (full).
    bool RegisterRhythmic(IBeatReceiver* object);
    void UnregisterRhythmic(IBeatReceiver* object);
    bool RegisterPulse(IPulseReceiver* object);
    void UnregisterPulse(IPulseReceiver* object);
    // A deleted object leaves the registries and the pending lists at once
    // (during a dispatch its entry is skipped).
    void ForgetRhythmic(IBeatReceiver* object);
    void ForgetPulse(IPulseReceiver* object);
    u32 GetRhythmicCount() const { return u32(m_Rhythmics.size()); }
    u32 GetPulseCount() const { return u32(m_Pulses.size()); }
    IBeatReceiver* GetRhythmic(u32 i) const { return m_Rhythmics[i]; }
    IPulseReceiver* GetPulse(u32 i) const { return m_Pulses[i]; }

    void ResetBeatClock();
    void StartTransition(u32 musicCode, u32 secondMusicCode, u32 transitionCode, const u8 startSteps[4]);

    // Tempo requests and queued ambient sounds; false when refused (full).
    bool PlaySoundOneShotOnTempo(u32 code, const u8 steps[4]);
    bool PlaySoundOnTempo(u32 code, const u8 steps[4]);
    bool StopSoundOnTempo(u32 code, const u8 steps[4]);
    bool QueueAmbientStart(u32 code, u32 fadeMs, float volume);
    bool QueueAmbientStop(u32 handle, u32 fadeMs);

    // The help action of a frame: a press flips the beat help unless the
    // tutorial blocks it; while help is on it counts as used.
    void UpdateHelp(bool pressed, bool blocked);

    u32 GetBeatPeriod() const { return u32(m_BeatPeriod); }
    u32 GetBeatPosition() const { return u32(m_BeatPosition); }
    float GetBeatPeriodMs() const { return m_BeatPeriod; }
    float GetBeatPositionMs() const { return m_BeatPosition; }
    float GetClockMs() const { return m_ClockMs; }
    u32 GetBeatWindow() const { return m_BeatWindow; }
    s32 GetBeatOffset() const { return m_BeatOffset; }
    bool IsOnBeat() const { return m_OnBeat; }
    bool IsInMidBeat() const { return m_InMidBeat; }
    bool GetBeatParity() const { return m_BeatParity; }
    bool GetBeatFlip() const { return m_BeatFlip; }
    s32 GetBeatCounter() const { return m_BeatCounter; }
    s32 GetTickedBeat() const { return m_TickedBeat; }
    s32 GetExpectedBeat() const { return m_ExpectedBeat; }
    bool IsPulseTickPending() const { return m_PulseTickPending; }
    bool IsCountingIn() const { return m_CountIn; }
    // From StartTransition until the music restarts after its count-in.
    bool IsInTransition() const { return m_InTransition; }
    bool IsWaitingStartStep() const { return m_WaitingStartStep; }
    s32 GetCountInBeats() const { return m_CountInBeats; }
    u8 GetSubBeatStep() const { return m_SubBeatStep; }
    u32 GetMusicCode() const { return m_MusicCode; }
    u32 GetTransitionSoundHandle() const { return m_TransitionSoundHandle; }
    u32 GetSecondMusicCode() const { return m_SecondMusicCode; }
    u32 GetTransitionSoundCode() const { return m_TransitionSoundCode; }
    const u8* GetStartSteps() const { return m_StartSteps; }
    u32 GetPendingRequestCount() const
    {
        return u32(m_OneShotRequests.size() + m_LoopRequests.size() + m_StopRequests.size());
    }
    u32 GetQueuedAmbientCount() const { return u32(m_QueuedAmbientStarts.size() + m_QueuedAmbientStops.size()); }

    bool m_BeatHelp = false;
    bool m_BeatHelpUsed = false;
    bool m_FlashPopupComplete = true;
    bool m_DontEnableSpecialMovesAfterTransition = false;

private:
    bool m_InTransition = false;

    void UpdateMargins(float position);
    void UpdateCountInMargins(float position);
    void RunPulseTick();
    void UpdateQuarterSteps(float position);
    void OnNormalBeat();
    void OnCountInBeat();
    void StartMusic();
    void DispatchRhythmic(void (*call)(IBeatReceiver*, u32), u32 step);
    void FlushRhythmicPending();
    void FlushPulsePending();
    void ProcessTempoRequests(u32 step);
    void ProcessAmbientQueues();

    IBeatClockHost* m_Host;

    float m_ClockMs = 0.0f;
    float m_BeatPeriod = 500.0f;
    float m_BeatPosition = 0.0f;
    u32 m_BeatWindow = 125;
    s32 m_BeatOffset = 0;
    bool m_OnBeat = false;
    bool m_InMidBeat = false;
    bool m_BeatParity = false;
    s32 m_BeatCounter = 0;
    s32 m_TickedBeat = 0;
    s32 m_ExpectedBeat = 0;
    float m_PreviousBeatPosition = 0.0f;
    bool m_PulseTickPending = false;
    u8 m_SubBeatStep = 0;
    bool m_BeatFlip = false;
    bool m_CountIn = false;
    bool m_WaitingStartStep = false;
    s32 m_CountInBeats = 0;
    u8 m_StartSteps[4] = {kNoStep, kNoStep, kNoStep, kNoStep};
    u32 m_MusicCode = 0;
    u32 m_SecondMusicCode = 0;
    u32 m_TransitionSoundCode = 0;
    u32 m_TransitionSoundHandle = 0;
    float m_TransitionSoundVolume = 0.0f;

    std::vector<IBeatReceiver*> m_Rhythmics;
    std::vector<IPulseReceiver*> m_Pulses;
    bool m_DispatchingBeat = false;
    bool m_DispatchingPulse = false;
    // Entries set to null by ForgetRhythmic/ForgetPulse during a dispatch.
    bool m_RhythmicHoles = false;
    bool m_PulseHoles = false;
    std::vector<IBeatReceiver*> m_RhythmicRemovals;
    std::vector<IBeatReceiver*> m_RhythmicAdditions;
    std::vector<IPulseReceiver*> m_PulseRemovals;
    std::vector<IPulseReceiver*> m_PulseAdditions;

    std::vector<STempoRequest> m_OneShotRequests;
    std::vector<STempoRequest> m_LoopRequests;
    std::vector<STempoRequest> m_StopRequests;
    std::vector<SQueuedAmbientStart> m_QueuedAmbientStarts;
    std::vector<SQueuedAmbientStop> m_QueuedAmbientStops;

    static u32 s_EarlyMargin;
    static u32 s_LateMargin;
};

} // namespace game
