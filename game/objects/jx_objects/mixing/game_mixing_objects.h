// The mixing world's beat hazards: the tape reels that slide between their
// home and away points on the steps of their mask (the corrupt ones throw an
// effect and shake the camera on each arrival away), and the parasite
// speakers whose laser kills on the masked beats.
//
// What the data may leave out is skipped where it is used: a model without
// its animation or its "laser" node, an effect file that does not exist, a
// level without a camera.
#pragma once

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/mixing/game_beat_travel.h"

#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_core/math/jx_math_vector.h"

#include <string>

namespace Kavu
{
class CAnimation;
}

namespace game
{

// ---- tape reels -----------------------------------------------------------------------

// The travel of the family; placed on its own it has no model and only joins
// and leaves its registries.
class CAssetBobineBase : public CAssetRhythmic, public SBeatTravel
{
public:
    JX_ASSET_CLASS(CAssetBobineBase, CAssetRhythmic)

public:
    // The reel is shown this far along y (depth) from its placement.
    static constexpr f32 DEPTH = 1.6f;

    CAssetBobineBase();

    void OnTriggerEnter(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;

    Kavu::CAnimation* m_Spin = nullptr;
    bool m_ArrivedAway = false;

protected:
    // The model's looping animation (subclasses); none for the base.
    const char* m_SpinName = nullptr;
};

class CAssetBobine : public CAssetBobineBase
{
public:
    JX_ASSET_CLASS(CAssetBobine, CAssetBobineBase)

public:
    static constexpr const char* SPIN = "bobine5x3";
    CAssetBobine();
};

class CAssetBobineLong : public CAssetBobineBase
{
public:
    JX_ASSET_CLASS(CAssetBobineLong, CAssetBobineBase)

public:
    static constexpr const char* SPIN = "bobine2x6";
    CAssetBobineLong();
};

class CAssetBobineBig : public CAssetBobineBase
{
public:
    JX_ASSET_CLASS(CAssetBobineBig, CAssetBobineBase)

public:
    static constexpr const char* SPIN = "bobine10x4";
    CAssetBobineBig();
};

// What the three corrupt reels share: the effect and the camera shake of an
// arrival away. Not a class of the factory: each corrupt reel is one.
class CBobineCorrupt : public CAssetBobineBase
{
public:
    static constexpr const char* EFFECT_FOLDER = "common/vfx/pyro/";

    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;

    CKVector3 m_EffectPosition;
    std::string m_EffectName;
    u32 m_Effect = 0;
    // Arrivals away so far (each makes its effect and its shake).
    u32 m_Arrivals = 0;

protected:
    CBobineCorrupt(const char* spin, const char* defaultEffect);

private:
    const char* m_DefaultEffect;
};

class CAssetBobineCorrupt15x5 : public CBobineCorrupt
{
public:
    JX_ASSET_CLASS(CAssetBobineCorrupt15x5, CBobineCorrupt)

public:
    CAssetBobineCorrupt15x5() : CBobineCorrupt("bobine_corrupt15x5", "yolo") {}
};

class CAssetBobineCorrupt20x8 : public CBobineCorrupt
{
public:
    JX_ASSET_CLASS(CAssetBobineCorrupt20x8, CBobineCorrupt)

public:
    CAssetBobineCorrupt20x8() : CBobineCorrupt("bobine_corrupt20x8", "") {}
};

class CAssetBobineCorrupt14x15 : public CBobineCorrupt
{
public:
    JX_ASSET_CLASS(CAssetBobineCorrupt14x15, CBobineCorrupt)

public:
    CAssetBobineCorrupt14x15() : CBobineCorrupt("bobine_corrupt14x15", "") {}
};

// ---- parasite speakers ----------------------------------------------------------------

// The laser is on (trigger armed, node "laser" shown) from a masked beat to
// the next unmasked one. Placed on its own the base has no model nor trigger.
class CAssetParasiteSpeakerBase : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetParasiteSpeakerBase, CAssetRhythmic)

public:
    static constexpr const char* LASER = "laser";

    CAssetParasiteSpeakerBase();

    void OnTriggerEnter(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override;
    void OnBeat(u32 step) override;

    bool IsLaserOn() const { return m_LaserOn; }

    Kavu::CAnimation* m_Animation = nullptr;

protected:
    CAssetParasiteSpeakerBase(const char* animation);

private:
    void ShowLaser(bool on);

    const char* m_AnimationName = nullptr;
    bool m_LaserOn = false;
};

class CAssetParasiteSpeakerTypeA : public CAssetParasiteSpeakerBase
{
public:
    JX_ASSET_CLASS(CAssetParasiteSpeakerTypeA, CAssetParasiteSpeakerBase)

public:
    CAssetParasiteSpeakerTypeA() : CAssetParasiteSpeakerBase("parasite_speakerA") {}
};

class CAssetParasiteSpeakerTypeB : public CAssetParasiteSpeakerBase
{
public:
    JX_ASSET_CLASS(CAssetParasiteSpeakerTypeB, CAssetParasiteSpeakerBase)

public:
    CAssetParasiteSpeakerTypeB() : CAssetParasiteSpeakerBase("parasite_speakerB") {}
};

class CAssetParasiteSpeakerTypeC : public CAssetParasiteSpeakerBase
{
public:
    JX_ASSET_CLASS(CAssetParasiteSpeakerTypeC, CAssetParasiteSpeakerBase)

public:
    CAssetParasiteSpeakerTypeC() : CAssetParasiteSpeakerBase("parasite_speakerC") {}
};

} // namespace game
