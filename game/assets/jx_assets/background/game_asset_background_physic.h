// The level object that carries the level's static collision geometry and
// its musical settings: the tempo and beat window of the level's beat clock,
// the music it starts, the background layers, the sound bank and whether the
// level switches universes.
#pragma once

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/background/game_background_settings.h"
#include "jx_assets/registry/game_class_registry.h"

namespace game
{

class CAssetBackgroundPhysic : public CAsset
{
    JX_ASSET_CLASS(CAssetBackgroundPhysic, CAsset)

public:
    CAssetBackgroundPhysic();
    // Gives back the reference on the level's sound bank.
    ~CAssetBackgroundPhysic() override;

    // The settings, the level's sound bank ("bank_name"), then the tempo and
    // window to the running level's clock.
    void PostLoad() override;
    // The music, unless the level switches universes.
    void Start() override;

    const SBackgroundSettings& GetSettings() const { return m_Settings; }
    bool HasTempo() const { return m_TempoTaken; }
    // The index of the sound bank the level holds, -1 when none.
    s32 GetSoundBank() const { return m_SoundBank; }

private:
    SBackgroundSettings m_Settings;
    bool m_TempoTaken = false;
    s32 m_SoundBank = -1;
};

// Keeps the class (and its registration) in programs that link the level.
u32 LinkBackgroundPhysicClass();

} // namespace game
