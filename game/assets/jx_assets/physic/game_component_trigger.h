// game::CComponentTrigger: sensor bodies of an asset (spots, loops,
// checkpoints, death zones, generic triggers...). Its bodies are built
// from the shape language like the physic component's, every polygon and
// circle a sensor; the physics contact dispatch turns their overlaps into
// the trigger notifications of both assets.
#pragma once

#include "jx_assets/physic/game_component_physic_base.h"

namespace game
{

class CComponentTrigger : public CComponentPhysicBase
{
    JX_COMPONENT_CLASS(CComponentTrigger, CComponent)

public:
    explicit CComponentTrigger(CAsset* owner) : CComponentPhysicBase(owner) {}

    bool IsTrigger() const override { return true; }

    // A static sensor box at the world origin, (2 x) wide and (2 z) high,
    // named "trigger_box"; it joins the last loaded mode. Null inside the
    // world step or past the maximum.
    CPhysicBody* AddTriggerBox(const CKVector3& halfSize);
    // Every body of every mode whose state differs (only when the value
    // changes).
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_Enabled; }

private:
    bool m_Enabled = true;
};

} // namespace game
