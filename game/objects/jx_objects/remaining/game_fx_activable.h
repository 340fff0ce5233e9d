// An activable particle effect carried by a model of its own: the effect
// follows the model's "dummy_fx", emits weakly (or not) while inactive and
// fully once activated; a non-looping activation lets it die out when the
// model's animation ends.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"

#include <string>

namespace Kavu
{
class CActor;
class CActorParticleSystemPyro;
class CAnimation;
class CNode;
} // namespace Kavu

namespace game
{

class CAssetFxActivable : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetFxActivable, CAssetActivable)

public:
    CAssetFxActivable();
    ~CAssetFxActivable() override;
    CAssetFxActivable(const CAssetFxActivable&) = delete;
    CAssetFxActivable& operator=(const CAssetFxActivable&) = delete;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void Activate() override;
    void Deactivate() override;

    // Swaps the effect for the one of that name (stopping the current one).
    void ChangeFx(const char* name);

    // The animation a model path names: the file name without its four-
    // character extension; empty (no animation) for a name of four
    // characters or fewer.
    static std::string AnimationNameOf(const char* path);

    u32 GetEffectId() const { return m_EffectId; }
    Kavu::CActorParticleSystemPyro* GetEffect() const;
    // The emission multiplier last asked of the effect.
    f32 GetEmission() const { return m_Emission; }
    Kavu::CActor* GetModel() const { return m_Model; }
    Kavu::CAnimation* GetAnimation() const { return m_Animation; }
    const std::string& GetEffectName() const { return m_EffectName; }

private:
    void LoadModel();
    void CreateEffect();
    void SetEmission(f32 scale);
    void ShowEffect(bool shown);
    void StartAnimation();
    CKVector3 ModelPosition();

    std::string m_EffectName;
    u32 m_EffectId = 0;
    f32 m_OffsetY = 0.0f;
    std::string m_ModelPath;
    Kavu::CActor* m_Model = nullptr;
    Kavu::CAnimation* m_Animation = nullptr;
    bool m_Loop = false;
    bool m_VisibleAtStart = false;
    f32 m_InactiveMultiplier = 1.0f;
    u32 m_SoundCode = 0;
    Kavu::CNode* m_EffectNode = nullptr;
    bool m_ActiveAtStart = false;
    f32 m_Emission = 0.0f;
};

u32 LinkFxActivableClass();

} // namespace game
