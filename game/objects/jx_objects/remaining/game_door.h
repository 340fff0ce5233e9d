// A solid, animated barrier that vanishes when activated: the model hides
// and the bodies switch off at once. While closed it loops "off" in phase
// with the music. A deactivated door closes again only when it next comes
// into view.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"

namespace game
{

class CAssetDoor : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetDoor, CAssetActivable)

public:
    static constexpr u32 CLOSED_ANIMATION = KCRC32::Hash("off");
    // The model's root sits this far up the asset's up vector.
    static constexpr f32 MODEL_LIFT = 2.0f;

    CAssetDoor();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Activate() override;
};

} // namespace game
