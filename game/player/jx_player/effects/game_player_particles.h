// Where the player's particle effects come from: effect templates by their
// name keys, one-shot instances at a place or under a node, the emission
// multipliers of an instance's emitters, pause and stop. The default goes to
// the game's particle-system manager; tests put a recorder in its place.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"

namespace Kavu
{
class CNode;
}

namespace game
{

class IPlayerParticles
{
public:
    virtual ~IPlayerParticles() = default;
    // An instance of the template with this key at a world position, turned
    // by turn radians about its axis; 0 when refused.
    virtual u32 SpawnAt(u32 key, const CKVector3& at, f32 turn) = 0;
    // An instance attached under parent (at the origin when parent is null),
    // scaled by scale; 0 when refused.
    virtual u32 SpawnUnder(u32 key, Kavu::CNode* parent, f32 scale) = 0;
    // The emitters' emission multiplier and the second multiplier beside it.
    virtual void SetEmission(u32 id, f32 multiplier, f32 second) = 0;
    virtual void SetPaused(u32 id, bool paused) = 0;
    // Resets every emitter and stops the instance (the manager deletes it).
    virtual void Stop(u32 id) = 0;
};

// Null gives back the default.
void SetPlayerParticles(IPlayerParticles* particles);
IPlayerParticles& GetPlayerParticles();

} // namespace game
