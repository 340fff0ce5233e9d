// What one animation request means for a variant's look: the animation of
// the player and of its mirror copy, and the body's textures.
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

// The variants that share a look: tutorial; electro and electro level 1-2
// (and the electro boss); dub; disco (and the disco boss).
enum class EPlayerLookFamily : u8
{
    Tuto,
    Electro,
    Dub,
    Disco,
};

struct SPlayerAnimName
{
    char m_Name[32] = {};
    bool m_Loop = false;
    bool Plays() const { return m_Name[0] != 0; }
};

// The player's animation of kind (currentAnim: the kind playing before the
// call, which picks the wall fails); no name for kinds 20 and above.
SPlayerAnimName PlayerAnimName(EPlayerLookFamily family, s32 kind, s32 currentAnim, bool superPower);
// The mirror copy's animation, from the player's.
SPlayerAnimName MirrorAnimName(EPlayerLookFamily family, s32 kind, const SPlayerAnimName& player, s32 mirrorAxis);

// Texture keys (name hashes); 0 leaves the texture as it is. Only the disco
// has a hair texture.
struct SPlayerTextures
{
    u32 m_Body = 0;
    u32 m_Hair = 0;
};
SPlayerTextures PlayerTextures(EPlayerLookFamily family, s32 kind, bool superPower);

} // namespace game
