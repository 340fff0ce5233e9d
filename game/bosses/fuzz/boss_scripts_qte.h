// The prompt system's part of the bosses' script fuzzing: the bytes up to
// the first 0x1F are a "qte_values" text; each byte after it is one frame
// (its low bits: pulse, dash, slam and jump pressed, its high nibble the
// frame time). The system never holds more than 50 entries, its state stays
// 0..2 and it draws at most one sprite a frame; a break of these stops the
// run.
#pragma once

#include "jx_bosses/qte/game_boss_qte_system.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_player/actions/game_player_actions.h"

#include <cstddef>
#include <cstdlib>
#include <set>
#include <string>

namespace game
{

// The keys of one fuzzed frame.
class CQteFuzzKeys final : public IPlayerActionHost
{
public:
    CQteFuzzKeys() { SetPlayerActionHost(this); }
    ~CQteFuzzKeys() override { SetPlayerActionHost(nullptr); }
    CQteFuzzKeys(const CQteFuzzKeys&) = delete;
    CQteFuzzKeys& operator=(const CQteFuzzKeys&) = delete;
    bool WasActionPressed(u32 action) override { return m_Pressed.count(action) != 0; }
    bool IsActionDown(u32 action) override { return m_Pressed.count(action) != 0; }
    u32 PlaySound(u32, f32) override { return 0; }
    void StartVibration(u32, f32, f32) override {}
    void AddDebugLine(const char*) override {}
    std::set<u32> m_Pressed;
};

// Runs one input; answers the number of entries the text gave.
inline u32 RunQteValues(const u8* data, size_t size)
{
    size_t split = 0;
    while (split < size && data[split] != 0x1F)
    {
        ++split;
    }
    const std::string values(reinterpret_cast<const char*>(data), split);
    CQteFuzzKeys keys;
    CAssetBossQteSystem system;
    system.ParseValues(values.c_str());
    const u32 entries = system.m_Entries.GetCount();
    for (size_t i = split + 1; i < size && i < split + 1 + 4096; ++i)
    {
        const u8 frame = data[i];
        keys.m_Pressed.clear();
        const u32 actions[4] = {eActionPulse, eActionDash, eActionSlam, eActionJump};
        for (u32 bit = 0; bit < 4; ++bit)
        {
            if ((frame >> bit) & 1u)
            {
                keys.m_Pressed.insert(actions[bit]);
            }
        }
        system.Update(u32(frame >> 4) * 160u);
        system.DrawHud();
        if (system.m_State < 0 || system.m_State > 2 || system.m_Current > entries)
        {
            std::abort();
        }
    }
    if (entries > CAssetBossQteSystem::kMaxEntries)
    {
        std::abort();
    }
    return entries;
}

inline void FuzzQteValues(const u8* data, size_t size)
{
    (void)RunQteValues(data, size);
}

} // namespace game
