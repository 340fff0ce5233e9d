// A menu-services seam that records what the menu classes ask of the world
// and answers for the machine: sounds with live handles, a display-mode list
// and desktop mode, pads, achievements, the web opener and the minimise.
#pragma once

#include "jx_app/menu/game_menu_services.h"

#include <set>
#include <string>
#include <vector>

namespace ScriptClassesTest
{

// Test double for the menu's services: calls that matter to a test are appended to public vectors
// or counted, and queries are answered from public fields the test fills beforehand. Effects and
// loops draw handles from one counter, but only loops enter the live set, where they stay until
// StopSound or the test removes them. Unlocking an achievement feeds back into the later query in
// the same way. The fade, bloom-look and post-process calls leave no trace.
class CRecordingMenuServices : public game::CMenuServices
{
public:
    struct SStop
    {
        u32 m_Handle;
        u32 m_Fade;
    };

    u32 PlaySfx(u32 id, f32 volume) override
    {
        // The handle returned never joins m_Alive, so IsSoundAlive reports false for a one-shot
        // effect at once.
        m_Sfx.push_back(id);
        m_SfxVolumes.push_back(volume);
        return ++m_NextHandle;
    }
    u32 PlayLoop(u32 id) override
    {
        m_Loops.push_back(id);
        // The request is logged before this test, so a silent loop still shows in m_Loops but uses
        // up no handle. With the default of 0, id 0 is the silent one.
        if (id == m_SilentCode)
        {
            return 0;
        }
        m_Alive.insert(++m_NextHandle);
        return m_NextHandle;
    }
    u32 PlayLoopAtVolume(u32 id, f32) override { return PlayLoop(id); }
    bool IsSoundAlive(u32 handle) override { return m_Alive.count(handle) != 0; }
    void StopSound(u32 handle, u32 fadeMs) override
    {
        // Logged even when the handle is not alive, so repeated stops show up too.
        m_Stops.push_back({handle, fadeMs});
        m_Alive.erase(handle);
    }
    void FadeSound(u32, u32, f32) override {}
    void StopAllMusic() override { ++m_MusicStops; }
    void ApplyEffectsVolume(f32 volume) override { m_EffectsVolumes.push_back(volume); }
    void ApplyMainVolume(f32 volume) override { m_MainVolumes.push_back(volume); }
    void GetAdapterModes(std::vector<game::SMenuDisplayMode>* modes, u32 max) override
    {
        // Appends without clearing the caller's list; max bounds the modes added by this call, not
        // the list's final size.
        for (size_t i = 0; i < m_Modes.size() && i < max; ++i)
            modes->push_back(m_Modes[i]);
    }
    game::SMenuDisplayMode GetDesktopMode() override { return m_Desktop; }
    void ApplyVideoMode(u32 width, u32 height, bool fullScreen) override
    {
        m_Applied.push_back({width, height, fullScreen ? 1u : 0u});
    }
    u32 GetConnectedPadCount() override { return m_Pads; }
    // Indices outside 0 to 24 count as unlocked.
    bool IsAchievementUnlocked(s32 index) override { return index < 0 || index >= 25 || m_Unlocked.count(index); }
    void UnlockAchievement(s32 index) override
    {
        m_UnlockCalls.push_back(index);
        m_Unlocked.insert(index);
    }
    bool OpenWebPage(const char* url) override
    {
        m_Opened.push_back(url);
        m_Steps.push_back("open");
        return true;
    }
    void MinimizeWindow() override { m_Steps.push_back("minimise"); }
    bool IsUserLoggedOn() override { return m_LoggedOn; }
    void RequestProgressionSave() override { ++m_ProgressionSaves; }
    void SelectBloomChain() override {}
    void SetBloomEnabled(bool enabled) override { m_Bloom.push_back(enabled); }
    void SetBloomLook(const game::SBloomLook&) override {}
    void RunPostProcess() override {}

    std::vector<u32> m_Sfx;
    std::vector<f32> m_SfxVolumes;
    std::vector<u32> m_Loops;
    std::vector<SStop> m_Stops;
    std::set<u32> m_Alive;
    u32 m_NextHandle = 100;
    u32 m_SilentCode = 0;
    u32 m_MusicStops = 0;
    std::vector<f32> m_EffectsVolumes;
    std::vector<f32> m_MainVolumes;
    std::vector<game::SMenuDisplayMode> m_Modes;
    game::SMenuDisplayMode m_Desktop;
    std::vector<std::vector<u32>> m_Applied;
    u32 m_Pads = 0;
    std::set<s32> m_Unlocked;
    std::vector<s32> m_UnlockCalls;
    std::vector<std::string> m_Opened;
    // Page openings and minimises share this list so that a test can check their order.
    std::vector<std::string> m_Steps;
    bool m_LoggedOn = true;
    u32 m_ProgressionSaves = 0;
    std::vector<bool> m_Bloom;
};

constexpr u32 FourCC(const char* s)
{
    // The first character lands in the top byte: "ABCD" gives 0x41424344. The u8 casts keep a
    // negative char from sign-extending over the other bytes. The string needs at least three
    // characters before its terminator.
    return (u32(u8(s[0])) << 24) | (u32(u8(s[1])) << 16) | (u32(u8(s[2])) << 8) | u32(u8(s[3]));
}

} // namespace ScriptClassesTest
