// What the level asks of the tutorial controller, which lives above this
// library: its current step (0 before it starts, then 1 to 9).
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

class CAssetManager;

class ITutorialState
{
public:
    virtual s32 GetCurrentStep() const = 0;

protected:
    ~ITutorialState() = default;
};

// The current step of the manager's tutorial controller; 0 without one.
s32 CurrentTutorialStep(const CAssetManager& manager);

} // namespace game
