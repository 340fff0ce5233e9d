// The level's list of ambient sounds and music loops: handle, code and base
// volume of each, in three parallel lists of equal length (at most 100).
// It plays the sounds the beat clock asks for, so the clock's music starts,
// tempo requests and bar-of-eight queue go through it.
#pragma once

#include "jx_assets/beat/game_beat_clock.h"

#include "jx_core/base/jx_types.h"

#include <vector>

namespace game
{

// The sound world as the level uses it.
class ILevelSoundOut
{
public:
    virtual ~ILevelSoundOut() = default;
    // A 2-D sound; its handle, 0 when it did not start.
    virtual u32 PlayOnce(u32 code, float volume) = 0;
    virtual u32 PlayLoop(u32 code, float volume) = 0;
    virtual void SetVolume(u32 handle, float volume, u32 fadeMs) = 0;
    virtual void Stop(u32 handle, u32 fadeMs) = 0;
    // The instance's base volume (variant times category), 1 when unknown.
    virtual float GetBaseVolume(u32 handle) const = 0;
};

class CLevelAmbientSounds : public IBeatClockHost
{
public:
    static constexpr u32 kMaxEntries = 100;

    explicit CLevelAmbientSounds(ILevelSoundOut* out) : m_Out(out) {}

    // Immediate start: silent, then faded to the volume; recorded only when
    // it plays. False when it did not start or the list is full.
    bool AddAmbient(u32 code, u32 fadeMs, float volume);
    // A start the bar-of-eight queue or a music start makes: recorded even
    // when it failed (handle 0, base volume 1), so the lists stay parallel.
    void AddRecorded(u32 code, u32 fadeMs, float volume);
    // The first entry of the code leaves the lists (order kept); its handle,
    // 0 when absent. The sound stops with the fade unless keepPlaying.
    u32 RemoveAmbient(u32 code, u32 fadeMs, bool keepPlaying = false);
    u32 FindAmbient(u32 code) const;
    // A loop started elsewhere joins the list as it is (a cross-fade's new
    // loop); false when the list is full.
    bool AdoptLoop(u32 handle, u32 code, float baseVolume);
    void StopAll(u32 fadeMs);
    void Clear();
    u32 GetCount() const { return u32(m_Handles.size()); }
    u32 GetCode(u32 i) const { return m_Codes[i]; }
    u32 GetHandle(u32 i) const { return m_Handles[i]; }
    float GetBaseVolume(u32 i) const { return m_Volumes[i]; }

    // The clock's sound requests.
    u32 PlaySoundOnce(u32 code, float volume) override;
    void AddAmbientSound(u32 code, u32 fadeMs, float volume) override { AddRecorded(code, fadeMs, volume); }
    void StopAmbientSound(u32 code, u32 fadeMs) override { RemoveAmbient(code, fadeMs); }
    void StopSoundHandle(u32 handle, u32 fadeMs) override;
    void StopLevelLoops(u32 fadeMs, bool clear) override;

private:
    void Append(u32 handle, u32 code, float volume);

    ILevelSoundOut* m_Out;
    std::vector<u32> m_Handles;
    std::vector<u32> m_Codes;
    std::vector<float> m_Volumes;
};

} // namespace game
