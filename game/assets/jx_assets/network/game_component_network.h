// game::CComponentNetwork: a class name and id only. An asset keeps a
// reference for a network component, which stays null: no component of this
// class is ever made, and nothing here can make one.
#pragma once

#include "jx_assets/component/game_component.h"

namespace game
{

class CComponentNetwork : public CComponent
{
    JX_COMPONENT_CLASS(CComponentNetwork, CComponent)

private:
    CComponentNetwork() = delete;
};

} // namespace game
