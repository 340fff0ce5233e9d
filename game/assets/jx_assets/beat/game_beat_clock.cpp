/*
 * Turns the music clock into beats and calls. AdvanceFrame adds time, Update finds the position
 * inside the beat and counts a beat where it has wrapped, and FinishFrame stores the position for
 * the next comparison, so they run in that order in a frame. After StartTransition, Update takes
 * the count-in path until StartMusic sets the clock back to 0. Receivers registered or
 * unregistered during a dispatch wait in pending lists until the outermost dispatch flushes them.
 */
#include "jx_assets/beat/game_beat_clock.h"

#include "jx_platform/sound/jx_music_clock.h"

#include <algorithm>
#include <cmath>

namespace game
{

u32 CBeatClock::s_EarlyMargin = 0;
u32 CBeatClock::s_LateMargin = 0;

namespace
{

// Slots of 255 are skipped, so {0, 8, 255, 255} matches steps 0 and 8 only.
bool BeatStepUsed(const u8 steps[4], u32 step)
{
    for (int k = 0; k < 4; ++k)
    {
        if (steps[k] != CBeatClock::kNoStep && steps[k] == step)
        {
            return true;
        }
    }
    return false;
}

bool BeatStepsNone(const u8 steps[4])
{
    return steps[0] == CBeatClock::kNoStep && steps[1] == CBeatClock::kNoStep && steps[2] == CBeatClock::kNoStep &&
           steps[3] == CBeatClock::kNoStep;
}

// Fills the gap with the last entry, so the call order can change: A, B, C without A becomes C, B.
// Only the first match goes.
template <class T> void EraseFirstBySwap(std::vector<T*>& array, T* object)
{
    auto it = std::find(array.begin(), array.end(), object);
    if (it == array.end())
    {
        return;
    }
    *it = array.back();
    array.pop_back();
}

template <class T> void EraseAll(std::vector<T*>& array, T* object)
{
    array.erase(std::remove(array.begin(), array.end(), object), array.end());
}

// The receivers of one kind: while they are being called, registrations
// and removals wait in their pending lists, and a deleted receiver leaves a
// hole that the flush after the call closes.
template <class T> bool RegisterReceiver(std::vector<T*>& live, std::vector<T*>& additions, bool dispatching, T* object)
{
    if (object == nullptr)
    {
        return false;
    }
    // During a dispatch true means only that the object is queued; the limit of 500 is checked at
    // the flush. Duplicates are not filtered, so an object registered twice is called twice.
    std::vector<T*>& target = dispatching ? additions : live;
    if (target.size() >= (dispatching ? CBeatClock::kMaxPending : CBeatClock::kMaxRegistered))
    {
        return false;
    }
    target.push_back(object);
    return true;
}

template <class T>
void UnregisterReceiver(std::vector<T*>& live, std::vector<T*>& removals, bool dispatching, T* object)
{
    if (!dispatching)
    {
        EraseFirstBySwap(live, object);
        return;
    }
    // The object stays in the live list until the flush and can still be called in this dispatch,
    // so it must stay alive until then. An object being deleted goes through ForgetReceiver
    // instead.
    if (removals.size() < CBeatClock::kMaxPending)
    {
        removals.push_back(object);
    }
}

template <class T>
void ForgetReceiver(std::vector<T*>& live, std::vector<T*>& removals, std::vector<T*>& additions, bool dispatching,
                    bool& holes, T* object)
{
    if (object == nullptr)
    {
        return;
    }
    EraseAll(removals, object);
    EraseAll(additions, object);
    if (!dispatching)
    {
        EraseAll(live, object);
        return;
    }
    // Setting entries to null instead of erasing them keeps the indices of the running loop
    // steady, so no other receiver is skipped.
    for (T*& r : live)
    {
        if (r == object)
        {
            r = nullptr;
            holes = true;
        }
    }
}

template <class T>
void FlushReceivers(std::vector<T*>& live, std::vector<T*>& removals, std::vector<T*>& additions, bool& holes)
{
    if (holes)
    {
        // T is named because it cannot be deduced from nullptr.
        EraseAll<T>(live, nullptr);
        holes = false;
    }
    // Removals go first, so an object taken out and put back during one dispatch ends up
    // registered, and the freed places are there for the additions. Passing false makes both
    // helpers work on the live list and leave the lists walked here untouched.
    for (T* r : removals)
    {
        UnregisterReceiver(live, removals, false, r);
    }
    for (T* r : additions)
    {
        RegisterReceiver(live, additions, false, r);
    }
    removals.clear();
    additions.clear();
}

bool AppendTempoRequest(std::vector<STempoRequest>& array, u32 code, const u8 steps[4])
{
    if (array.size() >= CBeatClock::kMaxRequests)
    {
        return false;
    }
    STempoRequest r;
    std::copy(steps, steps + 4, r.m_Steps);
    r.m_Code = code;
    array.push_back(r);
    return true;
}

// Runs the requests that use this step and keeps the others in place, in
// order (requests added by the calls stay behind them).
template <class FRun> void RunTempoRequests(std::vector<STempoRequest>& array, u32 step, FRun run)
{
    // Taken once, so a request that run adds is not tested until a later beat.
    const size_t count = array.size();
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const STempoRequest r = array[i];
        if (BeatStepUsed(r.m_Steps, step))
        {
            run(r.m_Code);
            continue;
        }
        array[kept++] = r;
    }
    // With three requests of which only the second is due, kept ends at 2 and slot 2 is erased;
    // requests appended from slot 3 on move up.
    array.erase(array.begin() + std::ptrdiff_t(kept), array.begin() + std::ptrdiff_t(count));
}

} // namespace

CBeatClock::CBeatClock(IBeatClockHost* host) : m_Host(host)
{
    // Stands in for a null host, so that no call has to test m_Host. The base class keeps no
    // state, so several clocks can share it.
    static IBeatClockHost s_NoHost;
    if (m_Host == nullptr)
    {
        m_Host = &s_NoHost;
    }
    m_Rhythmics.reserve(kMaxRegistered);
    m_Pulses.reserve(kMaxRegistered);
    m_OneShotRequests.reserve(kMaxRequests);
    m_LoopRequests.reserve(kMaxRequests);
    m_StopRequests.reserve(kMaxRequests);
    // A new level counts from 0.
    MusicClock = 0.0;
}

void CBeatClock::SetMargins(u32 early, u32 late)
{
    s_EarlyMargin = early;
    s_LateMargin = late;
}

bool CBeatClock::SetBeatsPerMinute(s32 bpm)
{
    if (bpm < 1 || bpm > 60000)
    {
        return false;
    }
    // Milliseconds in a beat: 120 beats a minute give 500.
    m_BeatPeriod = 60000.0f / float(bpm);
    return true;
}

// Until this is called, a new clock has a window of 125 ms but the margins that were last set,
// since those are static.
void CBeatClock::SetBeatMargin(u32 ms)
{
    m_BeatWindow = ms;
    SetMargins(ms, ms);
}

void CBeatClock::AdvanceFrame(double frameSeconds, u32 elapsedMs, bool paused)
{
    if (paused)
    {
        return;
    }
    // A frame of 250 ms moves the music clock by 100 ms only. With a beat longer than that, a
    // single frame cannot pass over a whole beat unseen.
    MusicClock += std::min(std::max(frameSeconds, 0.0), kMaxFrameSeconds);
    if (elapsedMs >= 100 && !m_CountIn)
    {
        m_Host->RestartLoopingSounds();
    }
}

void CBeatClock::Update()
{
    m_ClockMs = float(MusicClock * 1000.0);
    // With a period of 500 ms, clock times of 490 and 510 give positions 490 and 10; the drop
    // below the previous position is what marks a beat.
    const float position = std::fmod(m_ClockMs, m_BeatPeriod);
    m_BeatPosition = position;
    // The count-in leaves m_OnBeat, the beat offset and the quarter steps as they were. It runs
    // the pulse tick here because UpdateCountInMargins does not.
    if (m_CountIn)
    {
        UpdateCountInMargins(position);
        if (position < m_PreviousBeatPosition)
        {
            OnCountInBeat();
        }
        else if (m_PulseTickPending && position > float(s_LateMargin))
        {
            RunPulseTick();
        }
        return;
    }
    const float window = float(m_BeatWindow);
    // With a period of 500 and a window of 125, positions below 125 or above 375 are on the beat.
    // A window of 0 is never on it.
    m_OnBeat = position < window || position > m_BeatPeriod - window;
    UpdateMargins(position);
    UpdateQuarterSteps(position);
    if (position < m_PreviousBeatPosition)
    {
        OnNormalBeat();
    }
}

// Splits the beat into three zones: just after it up to the late margin, the middle, and the early
// margin before the next one. The offset is refreshed only in the outer two and keeps its last
// value in the middle.
void CBeatClock::UpdateMargins(float position)
{
    if (position <= float(s_LateMargin))
    {
        m_InMidBeat = false;
        m_BeatOffset = s32(position);
        return;
    }
    // Runs once for a beat, on the first frame past the late margin; OnNormalBeat sets the flag
    // again.
    if (m_PulseTickPending)
    {
        RunPulseTick();
    }
    if (position < m_BeatPeriod - float(s_EarlyMargin))
    {
        m_InMidBeat = true;
        return;
    }
    if (m_InMidBeat)
    {
        // Set only on leaving the middle zone, when Update has not yet counted the coming beat:
        // with the counter at 7, beat 8 is expected.
        m_ExpectedBeat = m_BeatCounter + 1;
    }
    m_InMidBeat = false;
    // Negative before the beat: 460 of 500 ms gives -40, while 30 ms after the beat gives 30.
    m_BeatOffset = s32(position) - s32(m_BeatPeriod);
}

void CBeatClock::UpdateCountInMargins(float position)
{
    if (position <= float(s_LateMargin))
    {
        m_InMidBeat = false;
        return;
    }
    if (position < m_BeatPeriod - float(s_EarlyMargin))
    {
        m_InMidBeat = true;
        return;
    }
    if (m_InMidBeat)
    {
        // Once the count-in is counting, the counter is held at 0, so the beats counted in replace
        // it: after two of them the expected beat is 4.
        m_ExpectedBeat = (m_BeatCounter == 0 ? m_CountInBeats : m_BeatCounter) + 2;
    }
    m_InMidBeat = false;
}

void CBeatClock::RunPulseTick()
{
    // A beat leaves m_TickedBeat one behind the counter and the tick catches it up: at beat 5 it
    // is 4, and 5 once the tick has run.
    ++m_TickedBeat;
    const bool outer = !m_DispatchingPulse;
    m_DispatchingPulse = true;
    const size_t count = m_Pulses.size();
    for (size_t i = 0; i < count && i < m_Pulses.size(); ++i)
    {
        if (m_Pulses[i] != nullptr)
        {
            m_Pulses[i]->OnPulseTick();
        }
    }
    // A nested tick must not flush, as that would change the list under the outer loop.
    if (outer)
    {
        m_DispatchingPulse = false;
        FlushPulsePending();
    }
    m_Host->OnPulseTicked();
    // Cleared last, so the receivers and the host hook still see the tick as pending.
    m_PulseTickPending = false;
}

void CBeatClock::UpdateQuarterSteps(float position)
{
    const float thresholds[3] = {m_BeatPeriod * 0.25f, m_BeatPeriod * 0.5f, m_BeatPeriod / 1.5f};
    // For a period of 500 ms the thresholds are 125, 250 and about 333 ms. After a long frame the
    // loop catches up, calling the host once for each threshold passed.
    while (m_SubBeatStep < 3 && position > thresholds[m_SubBeatStep])
    {
        ++m_SubBeatStep;
        m_Host->PlayPendingPianoKeys();
    }
}

void CBeatClock::OnNormalBeat()
{
    m_Host->PlayPendingPianoKeys();
    m_SubBeatStep = 0;
    m_BeatFlip = !m_BeatFlip;
    m_Host->OnNewBeat();
    m_TickedBeat = m_BeatCounter;
    ++m_BeatCounter;
    m_PulseTickPending = true;
    m_BeatParity = !m_BeatParity;
    if (m_BeatHelp && m_FlashPopupComplete && !m_CountIn)
    {
        m_Host->OnBeatRumble();
    }
    // The counter has already moved on, so the first beat after a reset is step 1 and beat 16 is
    // step 0.
    const u32 step = u32(m_BeatCounter) & 15;
    DispatchRhythmic([](IBeatReceiver* r, u32 s) { r->OnBeat(s); }, step);
    m_Host->OnBeatDispatched();
    // Comes after the dispatch, so a sound that a receiver requests in OnBeat for this very step
    // still plays on this beat.
    ProcessTempoRequests(step);
    if ((m_BeatCounter & 7) == 0)
    {
        ProcessAmbientQueues();
    }
}

// Works in two phases. The beat counter runs on until a start step is met, or just to the next
// beat when none is set; there the old loops stop and the transition sound starts. The beats after
// that are counted in, and the fourth starts the music.
void CBeatClock::OnCountInBeat()
{
    m_TickedBeat = m_BeatCounter;
    ++m_BeatCounter;
    m_PulseTickPending = true;
    if (m_WaitingStartStep)
    {
        if (!BeatStepsNone(m_StartSteps) && !BeatStepUsed(m_StartSteps, u32(m_BeatCounter) & 15))
        {
            return;
        }
        m_Host->StopLevelLoops(0, false);
        m_TransitionSoundHandle = m_Host->PlaySoundOnce(m_TransitionSoundCode, 1.0f);
        m_TransitionSoundVolume = 1.0f;
        m_WaitingStartStep = false;
        return;
    }
    ++m_CountInBeats;
    // With the counter at 0 and the ticked beat at -1, the pending pulse tick brings the two level
    // again.
    m_BeatCounter = 0;
    m_TickedBeat = -1;
    m_PulseTickPending = true;
    if (m_CountInBeats >= 4)
    {
        StartMusic();
    }
}

// Relies on OnCountInBeat having already set the counter, the ticked beat and the pending tick.
// Receivers hear OnMusicStart while the count-in flag is still set.
void CBeatClock::StartMusic()
{
    DispatchRhythmic([](IBeatReceiver* r, u32) { r->OnMusicStart(); }, 0);
    // FinishFrame copies this 0 into the previous position, so the jump of the clock back to 0 is
    // not taken for another beat.
    m_BeatPosition = 0.0f;
    m_CountIn = false;
    m_InTransition = false;
    MusicClock = 0.0;
    m_ClockMs = 0.0f;
    m_BeatFlip = true;
    m_Host->OnMusicCycleRestart(!m_DontEnableSpecialMovesAfterTransition);
    m_Host->RestartObjectLoops();
    // Clearing comes before the additions, or the new music would be stopped along with the old.
    m_Host->StopLevelLoops(0, true);
    m_Host->AddAmbientSound(m_MusicCode, 0, 1.0f);
    if (m_SecondMusicCode != 0)
    {
        m_Host->AddAmbientSound(m_SecondMusicCode, 0, 1.0f);
    }
}

// Restarts the count and the clock at once, without a count-in. Unlike StartMusic it does not call
// the receivers and neither stops nor adds level music.
void CBeatClock::ResetBeatClock()
{
    m_BeatCounter = 0;
    m_TickedBeat = -1;
    m_PulseTickPending = true;
    m_BeatPosition = 0.0f;
    m_CountIn = false;
    MusicClock = 0.0;
    m_ClockMs = 0.0f;
    m_BeatFlip = true;
    m_Host->OnMusicCycleRestart(!m_DontEnableSpecialMovesAfterTransition);
    m_Host->RestartObjectLoops();
}

void CBeatClock::StartTransition(u32 musicCode, u32 secondMusicCode, u32 transitionCode, const u8 startSteps[4])
{
    m_MusicCode = musicCode;
    m_SecondMusicCode = secondMusicCode;
    m_TransitionSoundCode = transitionCode;
    std::copy(startSteps, startSteps + 4, m_StartSteps);
    m_CountIn = true;
    m_InTransition = true;
    m_WaitingStartStep = true;
    m_CountInBeats = 0;
    // Without start steps the old loops begin to fade now; with them they play on until
    // OnCountInBeat meets one of the steps.
    if (BeatStepsNone(m_StartSteps))
    {
        m_Host->StopLevelLoops(50, false);
    }
    m_Host->OnTransitionScheduled();
    DispatchRhythmic([](IBeatReceiver* r, u32) { r->OnTransition(); }, 0);
    m_BeatPosition = 0.0f;
    m_ClockMs = 0.0f;
}

void CBeatClock::DispatchRhythmic(void (*call)(IBeatReceiver*, u32), u32 step)
{
    // A receiver can cause a nested dispatch, for instance by calling StartTransition. Only the
    // outermost one clears the flag and flushes, so the list is not reordered while a loop is on
    // it.
    const bool outer = !m_DispatchingBeat;
    m_DispatchingBeat = true;
    const size_t count = m_Rhythmics.size();
    for (size_t i = 0; i < count && i < m_Rhythmics.size(); ++i)
    {
        if (m_Rhythmics[i] != nullptr)
        {
            call(m_Rhythmics[i], step);
        }
    }
    if (!outer)
    {
        return;
    }
    m_DispatchingBeat = false;
    FlushRhythmicPending();
}

void CBeatClock::FlushRhythmicPending()
{
    FlushReceivers(m_Rhythmics, m_RhythmicRemovals, m_RhythmicAdditions, m_RhythmicHoles);
}

void CBeatClock::FlushPulsePending()
{
    FlushReceivers(m_Pulses, m_PulseRemovals, m_PulseAdditions, m_PulseHoles);
}

bool CBeatClock::RegisterRhythmic(IBeatReceiver* object)
{
    return RegisterReceiver(m_Rhythmics, m_RhythmicAdditions, m_DispatchingBeat, object);
}

void CBeatClock::UnregisterRhythmic(IBeatReceiver* object)
{
    UnregisterReceiver(m_Rhythmics, m_RhythmicRemovals, m_DispatchingBeat, object);
}

bool CBeatClock::RegisterPulse(IPulseReceiver* object)
{
    return RegisterReceiver(m_Pulses, m_PulseAdditions, m_DispatchingPulse, object);
}

void CBeatClock::UnregisterPulse(IPulseReceiver* object)
{
    UnregisterReceiver(m_Pulses, m_PulseRemovals, m_DispatchingPulse, object);
}

void CBeatClock::ForgetRhythmic(IBeatReceiver* object)
{
    ForgetReceiver(m_Rhythmics, m_RhythmicRemovals, m_RhythmicAdditions, m_DispatchingBeat, m_RhythmicHoles, object);
}

void CBeatClock::ForgetPulse(IPulseReceiver* object)
{
    ForgetReceiver(m_Pulses, m_PulseRemovals, m_PulseAdditions, m_DispatchingPulse, m_PulseHoles, object);
}

bool CBeatClock::PlaySoundOneShotOnTempo(u32 code, const u8 steps[4])
{
    return AppendTempoRequest(m_OneShotRequests, code, steps);
}

bool CBeatClock::PlaySoundOnTempo(u32 code, const u8 steps[4])
{
    return AppendTempoRequest(m_LoopRequests, code, steps);
}

bool CBeatClock::StopSoundOnTempo(u32 code, const u8 steps[4])
{
    return AppendTempoRequest(m_StopRequests, code, steps);
}

bool CBeatClock::QueueAmbientStart(u32 code, u32 fadeMs, float volume)
{
    if (m_QueuedAmbientStarts.size() >= kMaxQueuedAmbient)
    {
        return false;
    }
    m_QueuedAmbientStarts.push_back({code, fadeMs, volume});
    return true;
}

bool CBeatClock::QueueAmbientStop(u32 handle, u32 fadeMs)
{
    if (m_QueuedAmbientStops.size() >= kMaxQueuedAmbient)
    {
        return false;
    }
    m_QueuedAmbientStops.push_back({handle, fadeMs});
    return true;
}

void CBeatClock::ProcessTempoRequests(u32 step)
{
    IBeatClockHost* host = m_Host;
    // Loops are added before stops are handled, so when both are due for one code on the same step
    // the stop comes last.
    RunTempoRequests(m_OneShotRequests, step, [host](u32 code) { host->PlaySoundOnce(code, 1.0f); });
    RunTempoRequests(m_LoopRequests, step, [host](u32 code) { host->AddAmbientSound(code, 0, 1.0f); });
    RunTempoRequests(m_StopRequests, step, [host](u32 code) { host->StopAmbientSound(code, 0); });
}

void CBeatClock::ProcessAmbientQueues()
{
    if (m_QueuedAmbientStarts.empty() && m_QueuedAmbientStops.empty())
    {
        return;
    }
    std::vector<SQueuedAmbientStart> starts;
    // Swapped out first, so a start that the host queues during these calls waits for the next bar
    // and does not disturb the loop.
    starts.swap(m_QueuedAmbientStarts);
    for (const SQueuedAmbientStart& s : starts)
    {
        m_Host->AddAmbientSound(s.m_Code, s.m_FadeMs, s.m_Volume);
    }
    std::vector<SQueuedAmbientStop> stops;
    stops.swap(m_QueuedAmbientStops);
    for (const SQueuedAmbientStop& s : stops)
    {
        m_Host->StopSoundHandle(s.m_Handle, s.m_FadeMs);
    }
}

void CBeatClock::UpdateHelp(bool pressed, bool blocked)
{
    if (pressed && !blocked)
    {
        m_BeatHelp = !m_BeatHelp;
    }
    // Stays set once help has been on; switching help off does not clear it here.
    if (m_BeatHelp)
    {
        m_BeatHelpUsed = true;
    }
}

} // namespace game
