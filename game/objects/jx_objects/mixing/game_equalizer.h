// What drives and rides the equalizers: the platform on each bar, the
// two-way levers that step the bands and the level's one system that steps
// every equalizer and switches the bands' stems.
//
// A bar node, a lever part or an equalizer system the data does not give is
// skipped where it is used: a platform without its bar stays where it is, a
// lever without a system still clicks.
#pragma once

#include "jx_objects/common/game_object_links.h"
#include "jx_objects/electro/game_electro_objects.h"

namespace Kavu
{
class CNode;
}

namespace game
{

class CAssetEqualizerSystem;

// Rises at once with its bar; when the bar falls it waits, then sinks until
// it meets the bar again.
class CAssetEqualizerCluster : public CAssetNeedToFollow, public CFollowCarrier
{
public:
    JX_ASSET_CLASS(CAssetEqualizerCluster, CAssetNeedToFollow)

public:
    static constexpr u32 FALL_DELAY_MS = 700;
    static constexpr f32 CARRY_LIFT = 1.51f;
    // The culling box reaches this far up.
    static constexpr f32 BOUNDS_REACH = 100.0f;

    CAssetEqualizerCluster();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Init() override {}
    void PreUpdate(u32 dtMs) override;

    Kavu::CNode* m_Bar = nullptr;
    u32 m_FallTimer = 0;
    f32 m_FallSpeed = 20.0f;
};

// A lever resting at 0.5: pushed fully up or down it clicks, steps its
// bands and flashes for 300 ms.
class CAssetEqualizerButton : public CAssetTuner
{
public:
    JX_ASSET_CLASS(CAssetEqualizerButton, CAssetTuner)

public:
    static constexpr f32 REST = 0.5f;
    static constexpr u32 FLASH_MS = 300;
    // How far "regle" slides per unit of value off the rest.
    static constexpr f32 RULER_TRAVEL = 1.4f;

    CAssetEqualizerButton();

    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void Update(u32 dtMs) override;
    void Release() override;

    // A push in either direction changes band index 0..2.
    bool ChangesBand(u32 band) const { return band < 3 && (m_ChangeUp[band] || m_ChangeDown[band]); }

    bool m_ChangeUp[3] = {};
    bool m_ChangeDown[3] = {};
    Kavu::CNode* m_Back = nullptr;
    Kavu::CNode* m_Plus = nullptr;
    Kavu::CNode* m_Minus = nullptr;
    Kavu::CNode* m_Ruler = nullptr;
    CObjectMaterial m_BackMaterial;
    CObjectMaterial m_PlusMaterial;
    CObjectMaterial m_MinusMaterial;
    CAssetEqualizerSystem* m_System = nullptr;
    u32 m_ClickTimer = 0;
    bool m_Clicked = false;
    u32 m_SoundCode = 0;
    // Clicks so far (each played its sound and stepped its bands).
    u32 m_Clicks = 0;

private:
    void Preview(bool up);
    void Click(bool up);
    void Flash(CObjectMaterial& part, f32 grey);
    void PlaceRuler();
};

// The level's bands: their levels, their stems and the turning loop heard
// while a lever is pushed.
class CAssetEqualizerSystem : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetEqualizerSystem, CAsset)

public:
    static constexpr u32 TURN_LOOP = ('F' << 24) | ('X' << 16) | ('0' << 8) | '6';
    static constexpr u32 STEM_FADE_MS = 150;
    static constexpr u8 TOP_LEVEL = 3;
    // The culling box reaches this far along x.
    static constexpr f32 BOUNDS_REACH = 350.0f;

    CAssetEqualizerSystem();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Pause() override {}
    void Resume() override {}
    void Start() override;
    void PostUpdate(u32 dtMs) override;

    // band index 0..2.
    void PreviewUp(u32 band) { Preview(band, true); }
    void PreviewDown(u32 band) { Preview(band, false); }
    // band 1..3.
    void StepUp(u32 band);
    void StepDown(u32 band);
    void OnButtonEnter(CAssetEqualizerButton* button);
    void OnButtonExit(CAssetEqualizerButton* button);

    // The stem of band 1..3 at level 1..3, 0 for any other.
    u32 GetStem(u32 band, u32 level) const;

    u8 m_Level[3] = {};
    u32 m_Stems[3][3] = {};
    CKArray<CAssetEqualizer*> m_Equalizers;
    u32 m_TurnLoop = 0;
    bool m_ChangeRequested = false;
    bool m_LoopAudible = false;

private:
    void Preview(u32 band, bool up);
    void SwitchStem(u32 band, u8 level);
    void StartLoop();
};

u32 LinkEqualizerClasses();

} // namespace game
