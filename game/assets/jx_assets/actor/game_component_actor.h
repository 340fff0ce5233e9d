// game::CComponentActor: the component that shows the asset's model. What
// the asset's passes use of it is here: visibility, the model's nodes and
// bounds, and the late pass.
#pragma once

#include "jx_assets/component/game_component.h"

#include "jx_core/base/jx_types.h"

namespace Kavu
{
class CAabb;
class CNode;
} // namespace Kavu

namespace game
{

class CComponentActor : public CComponent
{
    JX_COMPONENT_CLASS(CComponentActor, CComponent)

public:
    explicit CComponentActor(CAsset* owner) : CComponent(owner) {}

    void SetVisible(bool visible) { m_Visible = visible; }
    bool IsVisible() const { return m_Visible; }
    // The model's root node; null without a model.
    virtual Kavu::CNode* GetModelRoot() const { return nullptr; }
    // A node of the model by the CRC-32 of its name; null when none.
    virtual Kavu::CNode* FindModelNode(u32 nameHash) const
    {
        (void)nameHash;
        return nullptr;
    }
    // False without a model.
    virtual bool GetModelBounds(Kavu::CAabb& bounds) const
    {
        (void)bounds;
        return false;
    }
    // Each playing layer refreshes from its animation; a pending root pose
    // is applied.
    virtual void LateUpdate(u32 dtMs) { (void)dtMs; }

private:
    bool m_Visible = true;
};

} // namespace game
