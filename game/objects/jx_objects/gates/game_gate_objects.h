// Relays of the level's gates: the timer that activates (and deactivates)
// its list after a delay. The tuners, universes, the indicator and the
// checkpoints are declared with the classes the level and the player call
// (remaining/game_remaining_objects.h); their code lives in this room.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_core/collection/jx_collection_array.h"

namespace game
{

// Activates every activable of "activable_asset" "time" ms after its own
// activation, and deactivates them "time_deactivate" ms after its own
// deactivation (at once for 0).
class CAssetTimerActivable : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetTimerActivable, CAssetActivable)

public:
    CAssetTimerActivable();
    void Init() override;
    void Update(u32 dtMs) override;
    void Activate() override;
    void Deactivate() override;

    // Only the ids that name an activable are kept.
    CKArray<CAssetActivable*> m_Targets;
    u32 m_Time = 0;
    u32 m_TimeDeactivate = 0;
    u32 m_Elapsed = 0;
    bool m_Activating = true;
};

// Keep the classes of this room (and their registrations) in programs that
// link the level objects.
u32 LinkTunerClasses();
u32 LinkActivableIndicatorClass();
u32 LinkCheckpointClasses();
u32 LinkTimerActivableClass();
u32 LinkGateObjectClasses();

} // namespace game
