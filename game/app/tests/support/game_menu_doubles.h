// Test doubles of the menu classes' services seam: a machine with a given
// mode list and desktop, sounds whose handles count up and can be ended, and
// a record of every outside effect (sounds, fades, web pages, the window,
// achievements, the bloom look).
#pragma once

#include "jx_app/menu/game_menu_services.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace gametest
{

// Stands in for the services that menu code calls. Queries are answered from public fields that a
// test can set beforehand; commands are listed, counted or kept as the last value, to be read
// afterwards. The play calls all go through Start, which records the sound and marks its handle
// alive until StopSound. The object registers itself on construction, so it has to exist before
// the menu code under test asks for a service.
class CMenuServicesDouble : public game::CMenuServices
{
public:
    CMenuServicesDouble() { game::SetMenuServices(this); }
    // Sets null rather than the previous services, so a double made within another's lifetime
    // leaves none registered when it ends.
    ~CMenuServicesDouble() override { game::SetMenuServices(nullptr); }

    u32 PlaySfx(u32 id, f32 volume) override { return Start(id, volume, false); }
    u32 PlayLoop(u32 id) override { return Start(id, 1.0f, true); }
    u32 PlayLoopAtVolume(u32 id, f32 volume) override { return Start(id, volume, true); }
    bool IsSoundAlive(u32 handle) override { return m_Alive.count(handle) != 0; }
    // The handle is dead at once, whatever the fade: after a stop with 500 ms, IsSoundAlive is
    // already false. A repeated stop is recorded again.
    void StopSound(u32 handle, u32 fadeMs) override
    {
        m_Stops.push_back({handle, fadeMs});
        m_Alive.erase(handle);
    }
    // The handle stays alive, even when the target is 0.
    void FadeSound(u32 handle, u32 fadeMs, f32 target) override { m_Fades.push_back({handle, fadeMs, target}); }
    void StopAllMusic() override { ++m_MusicStops; }
    // Ended sounds count too, since m_Sounds keeps them: two earlier plays of an id add 2 to
    // m_LateBankLoads.
    s32 LoadBankOf(u32 id) override
    {
        // Asked for before the sound starts: no sound of the id yet.
        for (const auto& sound : m_Sounds)
            m_LateBankLoads += sound.second.m_Id == id ? 1u : 0u;
        m_BankLoads.push_back(id);
        return -1;
    }
    void ApplyEffectsVolume(f32 volume) override { m_EffectsVolume = volume; }
    void ApplyMainVolume(f32 volume) override { m_MainVolume = volume; }
    void GetAdapterModes(std::vector<game::SMenuDisplayMode>* modes, u32 max) override
    {
        // Replaces the caller's list with at most max modes: five modes and a max of 3 give the
        // first three.
        modes->assign(m_Modes.begin(), m_Modes.begin() + std::min<size_t>(max, m_Modes.size()));
    }
    game::SMenuDisplayMode GetDesktopMode() override { return m_Desktop; }
    void ApplyVideoMode(u32 width, u32 height, bool fullScreen) override
    {
        m_Applied.push_back({width, height, fullScreen ? 1u : 0u});
    }
    u32 GetConnectedPadCount() override { return m_Pads; }
    bool IsAchievementUnlocked(s32 index) override { return m_Unlocked.count(index) != 0; }
    // Unlocking an index twice leaves one entry in m_Unlocked but two in m_UnlockCalls, so a test
    // can see repeats.
    void UnlockAchievement(s32 index) override
    {
        m_Unlocked.insert(index);
        m_UnlockCalls.push_back(index);
    }
    bool OpenWebPage(const char* url) override
    {
        m_Pages.push_back(url);
        return true;
    }
    void MinimizeWindow() override { ++m_Minimised; }
    bool IsUserLoggedOn() override { return m_LoggedOn; }
    void RequestProgressionSave() override { ++m_ProgressionSaves; }
    void SelectBloomChain() override { ++m_ChainSelected; }
    void SetBloomEnabled(bool enabled) override { m_BloomEnabled = enabled ? 1 : 0; }
    void SetBloomLook(const game::SBloomLook& look) override { m_Bloom = look; }
    void RunPostProcess() override { ++m_PostProcessRuns; }

    struct SSound
    {
        u32 m_Id;
        f32 m_Volume;
        bool m_Loop;
    };
    struct SStop
    {
        u32 m_Handle;
        u32 m_FadeMs;
    };
    struct SFade
    {
        u32 m_Handle;
        u32 m_FadeMs;
        f32 m_Target;
    };

    std::map<u32, SSound> m_Sounds; // by handle
    std::set<u32> m_Alive;
    std::vector<SStop> m_Stops;
    std::vector<SFade> m_Fades;
    // Starts at 1, so a handle of 0 never stands for the first sound.
    u32 m_NextHandle = 1;
    u32 m_MusicStops = 0;
    std::vector<u32> m_BankLoads; // the ids whose banks were asked for
    u32 m_LateBankLoads = 0;      // ... after a sound of the id had started
    // Negative until a volume is applied, which tells "never applied" from a volume of 0.
    f32 m_EffectsVolume = -1.0f;
    f32 m_MainVolume = -1.0f;
    std::vector<game::SMenuDisplayMode> m_Modes;
    game::SMenuDisplayMode m_Desktop{1920, 1080, 32};
    std::vector<std::vector<u32>> m_Applied;
    u32 m_Pads = 0;
    std::set<s32> m_Unlocked;
    std::vector<s32> m_UnlockCalls;
    std::vector<std::string> m_Pages;
    u32 m_Minimised = 0;
    bool m_LoggedOn = false;
    u32 m_ProgressionSaves = 0;
    u32 m_ChainSelected = 0;
    // -1 until SetBloomEnabled is called, then 0 or 1.
    s32 m_BloomEnabled = -1;
    game::SBloomLook m_Bloom;
    u32 m_PostProcessRuns = 0;

private:
    u32 Start(u32 id, f32 volume, bool loop)
    {
        const u32 handle = m_NextHandle++;
        m_Sounds[handle] = {id, volume, loop};
        m_Alive.insert(handle);
        return handle;
    }
};

} // namespace gametest
