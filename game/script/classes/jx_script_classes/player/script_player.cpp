/*
 * Lets Lua scripts steer the level's player. Most functions pass their arguments straight to the
 * player object; the others first pack texts into sound codes or gather a long argument list into
 * an array. Declare then registers them through AssetMethod, which puts the asset guard in front,
 * so the bodies here use the player pointer without testing it.
 */
#include "jx_script_classes/player/script_player.h"

#include "jx_assets/settings/game_settings_block.h"

namespace KScript
{

namespace
{

using game::CAssetPlayer;
using Player = CAssetPlayer*;
using Text = const char*;

// Must equal the number of text parameters of PlayerChangeSounds and the number of codes
// SetUniverseSoundSet reads.
constexpr u32 kPlayerSoundSlots = 11;

void PlayerBlockInputs(Player p, s32 ms)
{
    p->BlockInputsPlayer(ms);
}
void PlayerDisableSpecialMoves(Player p, bool disable)
{
    p->DisableSpecialMoves(disable);
}
void PlayerActiveSuperPower(Player p, bool on, f32 factor)
{
    p->ActiveSuperPower(on, factor);
}
// The axis comes in unsigned and is converted for the player's signed parameter; small values pass
// unchanged.
void PlayerActivateMirror(Player p, u32 axis, f32 plane)
{
    p->ActivateMirror(s32(axis), plane);
}
void PlayerDisableMirror(Player p)
{
    p->DisableMirror();
}
bool PlayerIsSpecialMovesDisabled(Player p)
{
    return p->IsSpecialMovesDisabled();
}
void PlayerEnableFeverSystem(Player p, bool enable)
{
    p->EnableFeverSystem(enable);
}
// The text is tested before packing, so a missing one adds no pulse.
void PlayerAddPulseId(Player p, Text code)
{
    if (code != nullptr)
    {
        p->AddPulseId(game::StringToFourCC(code));
    }
}
void PlayerResetPulseIds(Player p)
{
    p->ResetPulseIds();
}
void PlayerBlockPlayerInput(Player p, bool block)
{
    p->BlockPlayerInput(block);
}
void PlayerHide(Player p, bool hide)
{
    p->Hide(hide);
}
void PlayerForcePosition(Player p, f32 x, f32 z)
{
    p->ForcePosition(x, z);
}
void PlayerSetPositionRespawn(Player p, f32 x, f32 z)
{
    p->SetPositionRespawn(x, z);
}
void PlayerChangeFadeTimes(Player p, u32 t0, u32 t1, u32 t2, u32 t3, u32 t4, u32 t5, u32 t6, u32 t7, u32 t8, u32 t9)
{
    // FADE_TIMES ties this list to the player class: if it fell below ten the line would no longer
    // compile, and if it grew the extra times would be 0.
    const u32 given[CAssetPlayer::FADE_TIMES] = {t0, t1, t2, t3, t4, t5, t6, t7, t8, t9};
    s32 times[CAssetPlayer::FADE_TIMES] = {};
    for (u32 i = 0; i < CAssetPlayer::FADE_TIMES; ++i)
    {
        // Converted one by one because the player takes signed times; values up to 2147483647 are
        // kept.
        times[i] = s32(given[i]);
    }
    p->ChangeFadeInFadeOutLoops(times);
}

// The eleven texts packed; false (nothing to change) when one is missing.
bool PlayerPackSounds(const Text texts[kPlayerSoundSlots], u32 codes[kPlayerSoundSlots])
{
    for (u32 i = 0; i < kPlayerSoundSlots; ++i)
    {
        if (texts[i] == nullptr)
        {
            // Codes packed before the gap stay in the array: with the fourth text missing, the
            // first three are already written. The caller must drop the array on false, as
            // PlayerChangeSounds does.
            return false;
        }
        codes[i] = game::StringToFourCC(texts[i]);
    }
    return true;
}
// The universe is a template argument because each has a script name of its own, while the pulse
// functions below take it from the script.
template <u32 Universe>
void PlayerChangeSounds(Player p, Text a, Text b, Text c, Text d, Text e, Text f, Text g, Text h, Text i, Text j,
                        Text k)
{
    // Position decides the slot: the first text becomes code 0 and the eleventh code 10.
    const Text texts[kPlayerSoundSlots] = {a, b, c, d, e, f, g, h, i, j, k};
    u32 codes[kPlayerSoundSlots] = {};
    if (PlayerPackSounds(texts, codes))
    {
        // Reached only with a full set, so a universe's sounds are replaced together or not at
        // all.
        p->SetUniverseSoundSet(Universe, codes);
    }
}
void PlayerResetPulseUniverseIds(Player p, u8 universe)
{
    p->ResetPulseUniverseIds(universe);
}
void PlayerAddPulseIdUniverse(Player p, u8 universe, Text code)
{
    if (code != nullptr)
    {
        p->AddPulseIdUniverse(universe, game::StringToFourCC(code));
    }
}

} // namespace

// Uses AssetMethod where CLevel uses ObjectMethod: this binding declares no LiveObject, so the
// guard has to vouch for the player. A method added without it would lose that check.
void LuaClass<CAssetPlayer>::Declare(LuaDeclarer<CAssetPlayer>& d)
{
    AssetMethod<CAssetPlayer, &PlayerBlockInputs>(d, "BlockInputsPlayer");
    AssetMethod<CAssetPlayer, &PlayerDisableSpecialMoves>(d, "DisableSpecialMoves");
    AssetMethod<CAssetPlayer, &PlayerActiveSuperPower>(d, "ActiveSuperPower");
    AssetMethod<CAssetPlayer, &PlayerActivateMirror>(d, "ActivateMirror");
    AssetMethod<CAssetPlayer, &PlayerDisableMirror>(d, "DisableMirror");
    AssetMethod<CAssetPlayer, &PlayerIsSpecialMovesDisabled>(d, "IsSpecialMovesDisabled");
    AssetMethod<CAssetPlayer, &PlayerEnableFeverSystem>(d, "EnableFeverSystem");
    AssetMethod<CAssetPlayer, &PlayerAddPulseId>(d, "AddPulseId");
    AssetMethod<CAssetPlayer, &PlayerResetPulseIds>(d, "ResetPulseIds");
    AssetMethod<CAssetPlayer, &PlayerBlockPlayerInput>(d, "BlockPlayerInput");
    AssetMethod<CAssetPlayer, &PlayerHide>(d, "Hide");
    AssetMethod<CAssetPlayer, &PlayerForcePosition>(d, "ForcePosition");
    AssetMethod<CAssetPlayer, &PlayerSetPositionRespawn>(d, "SetPositionRespawn");
    AssetMethod<CAssetPlayer, &PlayerChangeFadeTimes>(d, "ChangeFadeInFadeOutLoops");
    AssetMethod<CAssetPlayer, &PlayerChangeSounds<1>>(d, "ChangeActionsSoundsUniverse1");
    AssetMethod<CAssetPlayer, &PlayerChangeSounds<2>>(d, "ChangeActionsSoundsUniverse2");
    AssetMethod<CAssetPlayer, &PlayerChangeSounds<3>>(d, "ChangeActionsSoundsUniverse3");
    AssetMethod<CAssetPlayer, &PlayerResetPulseUniverseIds>(d, "ResetPulseUniverseIds");
    AssetMethod<CAssetPlayer, &PlayerAddPulseIdUniverse>(d, "AddPulseIdUniverse");
    // Registers a name with no function behind it.
    d.Placeholder("__dummy");
}

} // namespace KScript
