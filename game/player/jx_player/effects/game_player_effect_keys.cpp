/*
 * Picks the template key for a one-shot player effect from a fixed table. The theme letter and
 * level are first reduced to a column, the effect gives the row, and the cell found there holds a
 * normal key, an optional super power key and a mirror flag. PlayerEffectKey then settles which of
 * the two keys applies. Nothing is remembered between calls apart from the table, which is built
 * on first use.
 */
#include "jx_player/effects/game_player_effect_keys.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

namespace
{

// Columns of the table: disco level, dub level, 'A' and other 'D' levels,
// 'B', 'C', 'Z', any other letter.
enum EEffectColumn : u32
{
    eColumnDiscoLevel,
    eColumnDubLevel,
    eColumnElectro,
    eColumnDub,
    eColumnDisco,
    eColumnTuto,
    eColumnOther,
    // Sizes the table's rows, so a new column goes before it and needs a cell in every row at the
    // same position.
    eColumnCount,
};

struct SEffectCell
{
    u32 m_Key;
    u32 m_PowerKey; // 0: the power changes nothing
    bool m_Mirror;
    // Limits the power key to theme 'A', because the electro column also serves 'D' levels.
    bool m_PowerOnlyInA;
};

// Only theme 'D' looks at the level: 1 and 2 have columns of their own, and the rest share the one
// of 'A'.
u32 EffectColumn(SPlayerEffectTheme theme)
{
    switch (theme.m_Theme)
    {
    case 'D':
        return theme.m_Level == 1 ? eColumnDiscoLevel : theme.m_Level == 2 ? eColumnDubLevel : eColumnElectro;
    case 'A':
        return eColumnElectro;
    case 'B':
        return eColumnDub;
    case 'C':
        return eColumnDisco;
    case 'Z':
        return eColumnTuto;
    default:
        return eColumnOther;
    }
}

// Indexes without a range check, so the effect has to be one of the five rows. PlayerEffectKey
// tests that first.
const SEffectCell& EffectCell(EPlayerEffect effect, u32 column)
{
    // These two come before the table because its initialiser reads them.
    static const u32 pulse = KCRC32String("electro_pulse");
    static const u32 pulsePower = KCRC32String("electro_pulse_power");
    static const SEffectCell table[5][eColumnCount] = {
        // action
        {{0xcccd077f, 0, false, false},
         {0x48c7781e, 0, false, false},
         {0xc1ea5dea, 0xc94075e2, true, false},
         {0x48c7781e, 0, true, false},
         {0xcccd077f, 0, true, false},
         {0x14006efb, 0, false, false},
         {0xc1ea5dea, 0, true, false}},
        // death
        {{0xba6185d2, 0, false, false},
         {0x8050de63, 0, false, false},
         {0x3a09c543, 0x34dae759, true, false},
         {0x8050de63, 0, true, false},
         {0xba6185d2, 0, true, false},
         {0x3a09c543, 0, true, false},
         {0x3a09c543, 0, true, false}},
        // pulse
        {{0x6c20984d, 0, false, false},
         {0x3ff381db, 0, false, false},
         {pulse, pulsePower, true, false},
         {0x3ff381db, 0, true, false},
         {0x6c20984d, 0, true, false},
         {0xd314ef8d, 0, true, false},
         {pulse, 0, true, false}},
        // impact
        {{0x52b46ec1, 0, false, false},
         {0xd6be11a0, 0, false, false},
         {0x5f933454, 0x57391c5c, true, true},
         {0xd6be11a0, 0, true, false},
         {0x52b46ec1, 0, true, false},
         {0x8a790745, 0, false, false},
         {0x5f933454, 0, true, false}},
        // offset
        {{0x9695a2f3, 0, true, false},
         {0x9695a2f3, 0, true, false},
         {0x9695a2f3, pulsePower, true, true},
         {0x9695a2f3, 0, true, false},
         {0x9695a2f3, 0, true, false},
         {0x9695a2f3, 0, true, false},
         {0x9695a2f3, 0, true, false}},
    };
    return table[effect][column];
}

} // namespace

SPlayerEffectKey PlayerEffectKey(EPlayerEffect effect, SPlayerEffectTheme theme, bool superPower)
{
    SPlayerEffectKey result;
    // An effect beyond the last row gives key 0 and no mirror, which SpawnActionEffect takes as
    // nothing to spawn.
    if (effect > eEffectOffset)
    {
        return result;
    }
    const SEffectCell& cell = EffectCell(effect, EffectColumn(theme));
    // With the power on in theme 'D' at level 0, the action effect takes its power key, but the
    // impact keeps the normal one because its cell is limited to 'A'.
    const bool powerApplies = cell.m_PowerKey != 0 && superPower && (!cell.m_PowerOnlyInA || theme.m_Theme == 'A');
    result.m_Key = powerApplies ? cell.m_PowerKey : cell.m_Key;
    result.m_Mirror = cell.m_Mirror;
    return result;
}

} // namespace game
