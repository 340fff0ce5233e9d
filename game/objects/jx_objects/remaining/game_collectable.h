// The time bonus of the time-attack mode: a pulsing model the player picks
// up once; the pick-up adds its milliseconds to the level's clock.
#pragma once

#include "jx_assets/asset/game_asset.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

class CAssetCollectable : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetCollectable, CAsset)

public:
    static constexpr u32 SCALE_ANIMATION = KCRC32::Hash("scale");
    static constexpr u32 PICK_UP_SOUND = 0x5441434Fu; // "TACO"
    static constexpr s32 DEFAULT_TIME_MS = 1000;

    CAssetCollectable();

    void OnTriggerEnter(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override;

    bool IsCollected() const { return m_Collected; }
    s32 GetAdditionalTime() const { return m_AdditionalTimeMs; }

private:
    bool m_Collected = false;
    u32 m_SoundHandle = 0;
    s32 m_AdditionalTimeMs = DEFAULT_TIME_MS;
};

u32 LinkCollectableClass();

} // namespace game
