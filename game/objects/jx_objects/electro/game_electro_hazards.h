// The electro world's ground that changes under the player: the electric
// grid that shows the steps of its mask as arcs, the falling ground that
// collapses once activated, and the breakable platform broken by ground
// pounds. The quake and the breakable wall are declared with the electro
// objects the player reaches (game_electro_objects.h).
//
// What the data may leave out is skipped where it is used: a model without
// layers, without the arcs "fx01".."fx03" or without a mesh to crack; no
// effect file; no camera.
#pragma once

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/physic/game_contact_assets.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

class CAssetElectricGrid : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetElectricGrid, CAssetRhythmic)

public:
    static constexpr u32 ON = KCRC32::Hash("on");
    static constexpr u32 OFF = KCRC32::Hash("off");
    static constexpr u32 WARM_UP = KCRC32::Hash("warm_up");
    static constexpr const char* ARCS[3] = {"fx01", "fx02", "fx03"};
    static constexpr u32 ENTITY_FLAG = 0x1000000;

    CAssetElectricGrid();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;

    bool m_Electrified = false;
    // What the grid last asked its model for: the animation, whether with
    // blending, whether looping, and whether the arcs show.
    u32 m_Look = 0;
    bool m_LookBlended = false;
    bool m_LookLooping = false;
    bool m_ArcsShown = false;

private:
    void ShowArcs(bool shown);
    void PlayBlended(u32 animation, bool loop);
    void PlayAtOnce(u32 animation, bool loop);
    void ShowOff(bool loop);
};

class CAssetFallingGround : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetFallingGround, CAssetActivable)

public:
    static constexpr u32 DESTROY = KCRC32::Hash("destroy");

    CAssetFallingGround();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void Activate() override;

    bool HasFallen() const { return m_Fallen; }

    u32 m_Delay = 0;
    u32 m_Elapsed = 0;
    bool m_Counting = false;
    // Kept apart from the activation, which a Deactivate clears.
    bool m_Fallen = false;

private:
    void Fall();
};

// Broken by the player's ground pounds: one or two hits ("break_once").
class CAssetBreakable : public CAsset, public IContactBreakable
{
public:
    JX_ASSET_CLASS(CAssetBreakable, CAsset)

public:
    static constexpr const char* EFFECT = "common/vfx/pyro/plateform_break.pyro";
    static constexpr u32 CRACK_SOUND = ('F' << 24) | ('I' << 16) | ('S' << 8) | 'S';
    static constexpr u32 BREAK_SOUND = ('B' << 24) | ('R' << 16) | ('E' << 8) | 'A';
    static constexpr u32 RUMBLE_MS = 200;

    CAssetBreakable();
    ~CAssetBreakable() override;
    CAssetBreakable(const CAssetBreakable&) = delete;
    CAssetBreakable& operator=(const CAssetBreakable&) = delete;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { PauseObjectEffect(m_Effect, true); }
    void Resume() override { PauseObjectEffect(m_Effect, false); }
    void Start() override;
    void Update(u32 dtMs) override;

    u32 GetHitsLeft() const override { return m_HitsLeft; }
    bool IsIntact() const override { return m_Intact; }
    void Break() override;

    u8 m_HitsLeft = 1;
    bool m_BreakPending = false;
    bool m_Intact = true;
    u32 m_Effect = 0;
};

} // namespace game
