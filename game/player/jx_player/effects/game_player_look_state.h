// What the player's look keeps beside the record: which afterimage actors
// are shown, the death effect actor with its animation, the meshes of the
// four wall models that the super power retextures.
#pragma once

#include "jx_core/base/jx_types.h"

namespace Kavu
{
class CActor;
class CAnimation;
} // namespace Kavu

namespace game
{

struct SPlayerLookState
{
    // Bit i: afterimage actor i is shown.
    u32 m_AfterimagesShown = 0;
    // Afterimage points of the last PostUpdate.
    u32 m_AfterimageCount = 0;
    Kavu::CActor* m_DeathActor = nullptr;
    Kavu::CAnimation* m_DeathAnimation = nullptr;
    // The radius the dub variant last gave its masked materials.
    f32 m_MaskRadius = 0.0f;

    bool IsAfterimageShown(u32 index) const { return index < 32 && (m_AfterimagesShown >> index & 1u) != 0; }
};

} // namespace game
