// The one-shot scenery of the electro level 1-3: an idle pose until another
// object activates it, then a one-off animation once and a second idle
// loop. The intro prop falls ("fall", then "idle"); the destruction prop
// breaks ("idle1", "broke", then "idle2"). A model without a layer plays
// nothing.
#pragma once

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

class CAssetLvl13Prop : public CAssetActivable
{
public:
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void Activate() override;

protected:
    // idle 0: no animation before the activation.
    CAssetLvl13Prop(u32 idle, u32 once, u32 loop);

private:
    u32 m_Idle;
    u32 m_Once;
    u32 m_Loop;
};

class CAssetLvl13Intro : public CAssetLvl13Prop
{
public:
    JX_ASSET_CLASS(CAssetLvl13Intro, CAssetActivable)

public:
    static constexpr u32 FALL = KCRC32::Hash("fall");
    static constexpr u32 IDLE = KCRC32::Hash("idle");
    CAssetLvl13Intro() : CAssetLvl13Prop(0, FALL, IDLE) {}
};

class CAssetLvl13Destruct : public CAssetLvl13Prop
{
public:
    JX_ASSET_CLASS(CAssetLvl13Destruct, CAssetActivable)

public:
    static constexpr u32 IDLE1 = KCRC32::Hash("idle1");
    static constexpr u32 BROKE = KCRC32::Hash("broke");
    static constexpr u32 IDLE2 = KCRC32::Hash("idle2");
    CAssetLvl13Destruct() : CAssetLvl13Prop(IDLE1, BROKE, IDLE2) {}
};

u32 LinkLvl13PropClasses();

} // namespace game
