/*
 * Turns an animation request, given as a family and a kind number, into animation names and
 * texture hashes without touching an actor. PlayerAnimName picks the player's name from the kind;
 * MirrorAnimName takes that result and keeps, flips or re-suffixes it for the mirror copy.
 * PlayerTextures works separately from the same family and kind. No state is kept between calls,
 * and a kind outside the table gives an empty name or zero hashes, meaning nothing to play or
 * change.
 */
#include "jx_player/variants/game_player_look_tables.h"

#include "jx_core/names/jx_crc32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace game
{

namespace
{

// The fail kinds index the name table in PlayerAnimName; wall kinds 20 and 21 lie past its 20
// entries and so have no name.
constexpr s32 LOOK_FAIL_RIGHT = 12;
constexpr s32 LOOK_FAIL_LEFT = 13;
constexpr s32 LOOK_WALL_RIGHT = 20;
constexpr s32 LOOK_WALL_LEFT = 21;
// The hair texture of the disco's third idle, known by its hash only.
constexpr u32 LOOK_DISCO_IDLE03_HAIR = 0xD41EA544;

bool EndsWithLeft(const char* name)
{
    const size_t n = std::strlen(name);
    // The length test keeps name + n - 2 from pointing before the start of a string shorter than
    // two characters.
    return n >= 2 && std::strcmp(name + n - 2, "_L") == 0;
}

void SetLookName(SPlayerAnimName& out, const char* text)
{
    std::snprintf(out.m_Name, sizeof(out.m_Name), "%s", text);
}

// "walk" <-> "walk_L".
void OppositeName(const char* name, SPlayerAnimName& out)
{
    const size_t n = std::strlen(name);
    if (EndsWithLeft(name))
    {
        std::snprintf(out.m_Name, sizeof(out.m_Name), "%.*s", int(n - 2), name);
        return;
    }
    std::snprintf(out.m_Name, sizeof(out.m_Name), "%.20s_L", name);
}

// "walk" -> "walk_mirror", "walk_L" -> "walk_mirror_L".
void MirroredName(const char* name, SPlayerAnimName& out)
{
    const size_t n = std::strlen(name);
    if (EndsWithLeft(name))
    {
        // At most 20 characters of the stem plus the nine of _mirror_L make 29, so the suffix fits
        // the 32-byte name.
        std::snprintf(out.m_Name, sizeof(out.m_Name), "%.*s_mirror_L", int(std::min<size_t>(n - 2, 20)), name);
        return;
    }
    std::snprintf(out.m_Name, sizeof(out.m_Name), "%.20s_mirror", name);
}

bool IsWallKind(s32 kind)
{
    return kind == LOOK_WALL_RIGHT || kind == LOOK_WALL_LEFT;
}

} // namespace

SPlayerAnimName PlayerAnimName(EPlayerLookFamily family, s32 kind, s32 currentAnim, bool superPower)
{
    static const char* const names[20] = {"base",   "base_L", "idle01", "idle01_L", "impact", "impact_L", "slam",
                                          "slam_L", "walk",   "walk_L", "jump",     "jump_L", "fail",     "fail_L",
                                          "dash",   "dash_L", "idle02", "idle02_L", "idle03", "idle03_L"};
    SPlayerAnimName out;
    if (kind < 0 || kind >= 20)
    {
        return out;
    }
    const bool tuto = family == EPlayerLookFamily::Tuto;
    if (kind >= 16 && tuto)
    {
        SetLookName(out, kind % 2 == 0 ? "idle01" : "idle01_L");
    }
    else if (kind == LOOK_FAIL_RIGHT && IsWallKind(currentAnim))
    {
        // The side is crossed when failing off a wall: kind 12 after 20 or 21 gives the _L name,
        // and kind 13 gives the plain one.
        SetLookName(out, "fail_wall_L");
    }
    else if (kind == LOOK_FAIL_LEFT && IsWallKind(currentAnim))
    {
        SetLookName(out, "fail_wall");
    }
    else
    {
        SetLookName(out, names[kind]);
    }
    const bool slam = kind == 6 || kind == 7;
    const bool slamLoops = superPower && (tuto || family == EPlayerLookFamily::Electro);
    out.m_Loop = kind <= 1 || kind == 8 || kind == 9 || (slam && slamLoops);
    return out;
}

SPlayerAnimName MirrorAnimName(EPlayerLookFamily family, s32 kind, const SPlayerAnimName& player, s32 mirrorAxis)
{
    SPlayerAnimName out;
    if (!player.Plays())
    {
        return out;
    }
    const bool slam = kind == 6 || kind == 7;
    out.m_Loop = player.m_Loop && !slam;
    const bool wallFail = std::strncmp(player.m_Name, "fail_wall", 9) == 0;
    const bool reflected = family == EPlayerLookFamily::Disco || kind >= 16;
    // For the disco's kind 8, walk, a nonzero axis gives walk_L and axis 0 gives walk_mirror; a
    // wall fail on axis 0 keeps its name.
    if (!reflected || (family == EPlayerLookFamily::Disco && wallFail && mirrorAxis == 0))
    {
        SetLookName(out, player.m_Name);
    }
    else if (mirrorAxis != 0)
    {
        OppositeName(player.m_Name, out);
    }
    else
    {
        MirroredName(player.m_Name, out);
    }
    return out;
}

SPlayerTextures PlayerTextures(EPlayerLookFamily family, s32 kind, bool superPower)
{
    SPlayerTextures out;
    if (kind < 0 || kind >= 20)
    {
        return out;
    }
    const char* group = kind <= 7 ? "idle01_slam_impact" : kind <= 13 ? "walk_jump" : "dash_idle02";
    bool power = superPower && family != EPlayerLookFamily::Disco;
    if (kind >= 18)
    {
        group = family == EPlayerLookFamily::Tuto ? "dash_idle02" : "idle03";
        // For kind 18 with super power, Electro gives pl_power_idle03, Dub pl_idle03 and Tuto
        // pl_dash_idle02.
        power = power && family == EPlayerLookFamily::Electro;
    }
    char name[64];
    std::snprintf(name, sizeof(name), power ? "pl_power_%s" : "pl_%s", group);
    out.m_Body = KCRC32String(name);
    if (family == EPlayerLookFamily::Disco)
    {
        std::snprintf(name, sizeof(name), "pl_hair_%s", group);
        out.m_Hair = kind >= 18 ? LOOK_DISCO_IDLE03_HAIR : KCRC32String(name);
    }
    return out;
}

} // namespace game
