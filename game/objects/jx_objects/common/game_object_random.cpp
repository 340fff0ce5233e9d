/*
 * Seeds the level objects' generator from the player's counter.
 */
#include "jx_objects/common/game_object_random.h"

#include "jx_player/movement/game_player_movement.h"

namespace game
{

u64 ObjectCounter()
{
    return PlayerCounter();
}

void CObjectRandom::SeedFromCounter()
{
    const u64 counter = ObjectCounter();
    // A counter of 0x0000000500000007 gives s0 = 5 and s1 = 7.
    Seed(u32(counter >> 32), u32(counter));
}

} // namespace game
