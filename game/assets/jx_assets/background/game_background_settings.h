// The level-wide settings the background asset carries: tempo and beat
// window for the level's beat clock, the music code, the four background
// layer names, the sound bank and the universe switch.
#pragma once

#include "jx_assets/beat/game_beat_clock.h"
#include "jx_assets/level/game_four_cc.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/names/jx_crc32.h"

#include <string>

namespace game
{

struct SBackgroundSettings
{
    bool m_HideHud = false;
    s32 m_Bpm = 500;
    s32 m_BeatMargin = 125;
    u32 m_MusicCode = 0;
    std::string m_Layers[4];
    std::string m_BankName;
    bool m_MultiUniverse = false;

    // Reads through source.GetSettingBool/Int/String(key hash, default),
    // the asset's settings chain.
    template <class TSource> void Read(const TSource& source);

    // The tempo goes to the clock only from 1 to 60000 beats a minute (any
    // other value would stop or break the clock: the period stays); a
    // negative margin counts as 0. False when the tempo was refused.
    bool ApplyTo(CBeatClock& clock) const;
};

template <class TSource> void SBackgroundSettings::Read(const TSource& source)
{
    using KCRC32::Hash;
    static const char* const kLayerKeys[4] = {"background", "background_layer2", "background_layer3",
                                              "background_layer4"};
    m_HideHud = source.GetSettingBool(Hash("hide_hud"), false);
    m_Bpm = source.GetSettingInt(Hash("bpm"), 500);
    m_BeatMargin = source.GetSettingInt(Hash("beat_marging"), 125);
    m_MusicCode = StringToFourCC(std::string(source.GetSettingString(Hash("music_id"), "")).c_str());
    for (int i = 0; i < 4; ++i)
    {
        m_Layers[i] = source.GetSettingString(KCRC32String(kLayerKeys[i]), "");
    }
    m_BankName = source.GetSettingString(Hash("bank_name"), "");
    m_MultiUniverse = source.GetSettingBool(Hash("use_multi_universe"), false);
}

} // namespace game
