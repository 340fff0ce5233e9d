// The player's ground test of a contact: ground when, for any point, the
// negated normal (towards the player) points up by more than 0.45.
#pragma once

#include "jx_app/physics/game_physic_contact_report.h"

namespace game
{

bool PlayerContactIsGround(const CContactInfo& contact);

} // namespace game
