// game::CAssetTutoNextStep: a switch of the tutorial level that sends the
// tutorial to a named workshop. Its first activation fades the screen out;
// once the fade has run, it enters the workshop's step and fades back in.
// It works once.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"

#include <string>

namespace game
{

class CAssetTutoSystemV2;

class CAssetTutoNextStep : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetTutoNextStep, CAssetActivable)

public:
    CAssetTutoNextStep();

    void Init() override;
    void Update(u32 dtMs) override;
    void Activate() override;
    void Deactivate() override {}

    // The step a workshop name selects: the outro for any unknown name.
    static s32 StepOfWorkshop(const std::string& name);

    const std::string& GetNextWorkshop() const { return m_NextWorkshop; }

private:
    CAssetTutoSystemV2* m_Controller = nullptr;
    std::string m_NextWorkshop;
};

} // namespace game
