// Solid bodies that come and go (a gate, a bridge): activation flips them
// away from their state at start. The switch waits for the next update, so
// that an activation from a contact never changes bodies inside the step.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"

namespace game
{

class CAssetActivablePhysic : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetActivablePhysic, CAssetActivable)

public:
    static constexpr u32 ENABLE_AT_START = KCRC32::Hash("physic_enable_at_start");

    CAssetActivablePhysic();

    void Init() override;
    void Update(u32 dtMs) override;
    void Activate() override;
    void Deactivate() override;

    bool IsEnabledAtStart() const { return m_EnabledAtStart; }
    bool IsChangePending() const { return m_ChangePending; }

private:
    void Request(bool enabled);

    bool m_EnabledAtStart = false;
    bool m_ChangePending = false;
    bool m_Target = false;
};

u32 LinkActivablePhysicClass();

} // namespace game
