// The bases of the level objects that move to the music: an asset that
// carries what stands on it (its displacement of the frame), a rhythmic one
// with its 16-step mask and the level's beat callbacks, an activable one
// that switches, and a pulse one that answers the player's pulse and the
// level's pulse tick. The bases do almost nothing; their subclasses act.
#pragma once

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/beat/game_beat_clock.h"
#include "jx_assets/registry/game_class_registry.h"

#include "jx_core/math/jx_math_vector.h"

namespace game
{

class CAssetNeedToFollow : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetNeedToFollow, CAsset)

public:
    // Written by moving subclasses each frame; the player follows it.
    CKVector3 m_FollowDelta;
    float m_FollowExtra = 0.0f;
};

class CAssetRhythmic : public CAssetNeedToFollow, public IBeatReceiver
{
public:
    JX_ASSET_CLASS(CAssetRhythmic, CAssetNeedToFollow)

public:
    // Reads the beat mask from "tempo"; subclasses that override it call it first.
    void Init() override;
    void OnBeat(u32 step) override { (void)step; }
    void OnTransition() override {}
    void OnMusicStart() override {}

    bool m_BeatMask[16] = {};
};

class CAssetActivable : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetActivable, CAssetRhythmic)

public:
    bool IsActivable() const override { return true; }

    // What switches, cut-scenes and scripts call: the base ignores the caller.
    virtual void ActivatedBy(CAsset* by)
    {
        (void)by;
        Activate();
    }
    virtual void Activate() { m_Active = true; }
    virtual void Deactivate() { m_Active = false; }
    bool IsActive() const { return m_Active; }

    bool m_Active = false;
};

class CAssetPulse : public CAssetRhythmic, public IPulseReceiver
{
public:
    JX_ASSET_CLASS(CAssetPulse, CAssetRhythmic)

public:
    ~CAssetPulse() override;

    // The rhythmic Init, then the indicator at the model's "dummy_activable".
    void Init() override;
    virtual void OnPulse() {}
    void OnPulseTick() override {}

    bool m_Pulsable = true;
    CAsset* m_Indicator = nullptr;
};

// Keeps the four classes (and their registrations) in programs that link the level.
u32 LinkRhythmicClasses();

} // namespace game
